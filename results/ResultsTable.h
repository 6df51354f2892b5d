#pragma once

#include "ReportTable.h"

namespace cindervale::results {

class ResultsModel;

// The results list as a one-column report table, read straight from the store.
class ResultsTable final : public ReportTable
{
public:
    explicit ResultsTable(const ResultsModel& model) : m_model(model) {}

    int columnCount() const override { return 1; }
    qsizetype rowCount() const override;
    QString cellText(qsizetype row, int column) const override;
    bool isChecked(qsizetype row) const override;
    qsizetype cellLength(qsizetype row, int column) const override;
    void appendCell(QString& out, qsizetype row, int column) const override;
    bool anyChecked() const override;

private:
    int checkedRow(qsizetype row, int column) const;

    const ResultsModel& m_model;
};

} // namespace cindervale::results
