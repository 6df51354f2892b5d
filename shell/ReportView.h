#pragma once

#include <QAbstractItemView>

#include <functional>

class QHeaderView;

namespace cindervale {

// A report-style list of one column with a header, built for millions of rows: every row has
// the same height, so geometry is arithmetic and the view keeps nothing per row. Scrolling to
// any row, inserting a file's rows or removing one row costs the same for ten rows or ten million.
class ReportView : public QAbstractItemView
{
    Q_OBJECT

public:
    explicit ReportView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;

    QHeaderView* header() const { return m_header; }
    // Shows the one column with the given header text and width in pixels.
    void setColumnWidth(int width);
    int columnWidth() const;
    int rowHeight() const { return m_rowHeight; }
    // The row under a point of the viewport, or -1.
    int rowAt(const QPoint& viewportPoint) const;
    // The first row shown at the top of the viewport.
    int firstVisibleRow() const;
    // The selected row, or -1.
    int selectedRow() const;
    void selectRow(int row);

    // Where a failure inside one of the list's own event handlers goes, with the handler's name
    // ("MouseDown", "KeyDown", ...). It is called from inside the catch, so it can read the
    // failure. Without one the failure is dropped; either way the handler returns.
    void setFailureHandler(std::function<void(const char* handler)> handler)
    {
        m_onFailure = std::move(handler);
    }

    QModelIndex indexAt(const QPoint& point) const override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

signals:
    // Button pressed over the list (any button), before the item under it is selected.
    void buttonPressed(QMouseEvent* event);
    // An item was clicked: emitted on the press that selects it.
    void itemClicked(int row);
    void pointerMoved(QMouseEvent* event);
    void buttonReleased(QMouseEvent* event);
    // A double-click anywhere in the list, on a row or not.
    void listDoubleClicked();
    void keyPressed(QKeyEvent* event);
    // The context menu was asked for over a row (a right-click, or the menu key): the row, and
    // where on the screen the menu belongs.
    void rowMenuRequested(int row, QPoint screenPos);
    // Data dragged over or dropped on the list; the receiver accepts or ignores the event.
    void dragMovedOver(QDragMoveEvent* event);
    void dropped(QDropEvent* event);

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void reset() override;

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Keeps failures of the list's own work (and of Qt's, below it) out of the event loop.
    template <class Body> void guarded(const char* handler, Body&& body) noexcept;
    void paintRows(QPaintEvent* event);
    void updateRowHeight();
    int rowCount() const;
    int visibleRowCount() const;

    QHeaderView* m_header = nullptr;
    int m_rowHeight = 18;
    std::function<void(const char*)> m_onFailure;
};

} // namespace cindervale
