#include "ResultsOutput.h"

#include "ClipboardCopy.h"
#include "CommonDialog.h"
#include "EventPacer.h"
#include "FileSystem.h"
#include "OutputBuffer.h"
#include "Platform.h"
#include "ResultsModel.h"
#include "ResultsTable.h"
#include "SaveFileOutput.h"
#include "StepRunner.h"
#include "WindowPointer.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

namespace cindervale::results {

namespace {

const QString kSaveTitle = QStringLiteral("Save");
const QString kSaveFilter = QStringLiteral("Text Files (*.txt)|*.txt|All Files (*.*)|*.*|");
const QString kCopiedMessage = QStringLiteral("Results have been copied to the clipboard.") +
                               QStringLiteral("\r\r") +
                               QStringLiteral("Click a text area where you normally type and press Ctrl+V to "
                                              "paste the clipboard.");

} // namespace

QString OverwriteQuestion(const QString& path)
{
    return QStringLiteral("Are you sure you wish to overwrite ") + path + QStringLiteral(" ?");
}

namespace {

// Clears a flag when the operation that set it ends, however it ends.
class FlagScope
{
public:
    explicit FlagScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~FlagScope() { m_flag = false; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
};

} // namespace

ResultsOutput::ResultsOutput(ResultsModel& model, ResultsContext context)
    : m_model(model), m_context(std::move(context)), m_opener(&SaveFileOutput::open)
{}

void ResultsOutput::setOutputFileOpener(OutputFileOpener opener)
{
    m_opener = opener ? std::move(opener) : OutputFileOpener(&SaveFileOutput::open);
}

void ResultsOutput::saveAsText()
{
    save(false);
}

void ResultsOutput::saveAsCommaDelimited()
{
    save(true);
}

void ResultsOutput::save(bool commaDelimited)
{
    // A second save, a copy or a clear started from the events a save lets through would
    // interleave with it, so they wait for the save to end.
    if (m_saving)
        return;
    const FlagScope savingScope(m_saving);
    StepRunner run(m_context.reporter,
                   location::Form1(commaDelimited ? "PushButton12_Click" : "PushButton6_Click"));

    // Both saves start from an empty name: the dialog keeps the name of its last use, and a
    // Cancel hands that name back as if it had been chosen.
    run.step(106, [&] { m_context.dialog.fileName.clear(); });
    run.step(108, [&] { m_context.dialog.flags = platform::kDialogFlags; });
    run.step(110, [&] { m_context.dialog.dialogTitle = kSaveTitle; });
    run.step(112, [&] { m_context.dialog.filter = kSaveFilter; });
    run.step(114, [&] {
        const std::optional<QString> chosen =
            m_context.platform.saveFileName(m_context.owner, m_context.dialog.dialogTitle,
                                            m_context.dialog.filter, m_context.dialog.fileName);
        if (chosen)
            m_context.dialog.fileName = *chosen;
    });
    QString target;
    run.assign(116, target, [&] { return m_context.dialog.fileName; });
    if (run.test(118, [&] { return target.isEmpty(); }))
        return;
    int answer = 0;
    if (run.test(120, [&] { return platform::FileExists(QFile::encodeName(target).toStdString()); })) {
        run.assign(122, answer, [&] {
            return m_context.platform.messageBox(OverwriteQuestion(target), platform::kStyleYesNo,
                                                 m_context.applicationTitle());
        });
    } else {
        run.assign(124, answer, [] { return int(platform::kAnswerYes); });
    }
    if (run.test(126, [&] { return answer != platform::kAnswerYes; }))
        return;

    run.step(128, [&] { m_context.pointer.setPointerValue(platform::kPointerHourglass); });

    // A target that cannot be opened is reported once; the writing steps do not run against it.
    std::unique_ptr<OutputFile> file;
    std::optional<OutputBuffer> out;
    if (run.step(130, [&] {
            file = m_opener(target);
            out.emplace(*file, commaDelimited ? std::string_view(",") : std::string_view("\r\n"));
        })) {
        platform::EventPacer pacer(m_context.platform);
        pacer.setEveryTick(m_eventsOnEveryItem);
        // Rows go out in runs between passes of the pending events; with events on every row a
        // run is one row.
        const std::int64_t runRows = m_eventsOnEveryItem ? 1 : 4096;
        // Step 132 takes the row count once. Like any counted loop, one whose count cannot be
        // taken runs its body once.
        std::int64_t count = 1;
        run.assign(132, count, [&] { return std::int64_t(m_model.rowCount()); });
        // The first failing write ends the writing: the partial output is dropped with the
        // temporary file, and any earlier file under the target's name stays as it was (unless
        // that file had to be written in place: it then holds what was written).
        for (std::int64_t i = 1; i <= count && !out->failed();) {
            const std::int64_t last = std::min(count, i + runRows - 1);
            // One tick per 64 rows keeps the pacer's clock checks a few microseconds apart.
            run.step(134, [&] {
                for (std::int64_t row = i; row <= last; row += 64)
                    pacer.tick();
            });
            std::int64_t done = i; // rows i to done are written or reported
            run.step(136, [&] {
                const std::int64_t shown = m_model.rowCount();
                // A row gone meanwhile fails on its own, as reading it does.
                if (i > shown)
                    throw IndexOutOfBoundsFailure();
                done = std::min(last, shown);
                out->appendRows(m_model.store(), static_cast<std::size_t>(i - 1),
                                static_cast<std::size_t>(done));
                // The comma-delimited line is written as one; its failures surface at its write.
                if (!commaDelimited)
                    out->throwIfFailed();
            });
            i = done + 1;
        }
        if (commaDelimited) {
            // The line is one write in form; a failure in any part of it is the failure of that write.
            const bool written = run.step(140, [&] {
                out->throwIfFailed();
                out->append("\r\n");
                out->flush();
                out->throwIfFailed();
            });
            if (written)
                run.step(142, [&] { file->commit(); });
        } else if (!out->failed()) {
            run.step(140, [&] {
                out->flush();
                out->throwIfFailed();
                file->commit();
            });
        }
        out.reset();
        file.reset();
    }

    if (commaDelimited)
        run.step(144, [&] { m_context.pointer.setPointerValue(platform::kPointerDefault); });
    else
        run.step(142, [&] { m_context.pointer.setPointerValue(platform::kPointerArrow); });
}

void ResultsOutput::copyToClipboard()
{
    if (m_saving)
        return;
    StepRunner run(m_context.reporter, location::Form1("PushButton2_Click"));
    run.step(106, [&] {
        const ResultsTable table(m_model);
        platform::EventPacer pacer(m_context.platform);
        pacer.setEveryTick(m_eventsOnEveryItem);
        CopyListToClipboard(table, m_context.platform, pacer);
    });
    run.step(108, [&] {
        m_context.platform.messageBox(kCopiedMessage, platform::kStyleOk, m_context.applicationTitle());
    });
}

void ResultsOutput::clearResults()
{
    if (m_saving)
        return;
    StepRunner run(m_context.reporter, location::Form1("PushButton9_Click"));
    run.step(100, [&] { m_model.clear(); });
}

void ResultsOutput::removeRow(int selectedRow)
{
    if (m_context.pointer.isBusy() || m_saving)
        return;
    const int rows = m_model.rowCount();
    if (rows == 0)
        return;
    // With rows but none selected there is nothing to remove.
    if (selectedRow < 0 || selectedRow >= rows)
        return;
    m_model.removeRow(selectedRow);
}

} // namespace cindervale::results
