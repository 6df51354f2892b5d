/*
 * Draws and drives a one-column list whose rows all share one height, so every position is
 * computed from the row height and the vertical scroll bar's value, which counts rows. rowAt,
 * visualRect and paintRows all derive geometry from firstVisibleRow and m_rowHeight.
 * updateGeometries sizes the scroll bars and places the header above the viewport whenever the
 * rows, column width, font or model change. Input events pass through guarded, which emits the
 * view's signals, runs Qt's default handling and hands any exception to the failure handler
 * instead of letting it reach the event loop.
 */
#include "ReportView.h"

#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace cindervale {

// Runs body and swallows anything it throws. Because the function is noexcept, an exception
// leaving it would end the program, which is why the failure handler's own call sits in a second
// try.
template <class Body> void ReportView::guarded(const char* handler, Body&& body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        try {
            if (m_onFailure)
                m_onFailure(handler);
        } catch (...) {
            // The failure handler failed as well: nothing is left to report it with.
        }
    }
}

// The header is a child of the view, so Qt deletes it with the view. updateRowHeight runs last
// because it reads the style and font and then lays out the header and scroll bars.
ReportView::ReportView(QWidget* parent)
    : QAbstractItemView(parent), m_header(new QHeaderView(Qt::Horizontal, this))
{
    m_header->setSectionsMovable(false);
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The horizontal scroll range and the header's placement depend on the column width, so
    // dragging the header edge recomputes them and repaints.
    connect(m_header, &QHeaderView::sectionResized, this, [this] {
        guarded("ColumnResize", [&] {
            updateGeometries();
            viewport()->update();
        });
    });
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectRows);
    setEditTriggers(NoEditTriggers);
    setHorizontalScrollMode(ScrollPerPixel);
    // Per-item vertical scrolling makes the scroll bar's value a row number, which firstVisibleRow
    // returns as is.
    setVerticalScrollMode(ScrollPerItem);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    updateRowHeight();
}

void ReportView::setModel(QAbstractItemModel* model)
{
    QAbstractItemView::setModel(model);
    m_header->setModel(model);
    // Removing rows can shrink the scroll range below the current value, so the lambda reruns
    // updateGeometries afterwards and the bar and painted rows follow. The view is the
    // connection's context, so the connection ends when the view is destroyed.
    if (model) {
        // The geometry follows once removed rows are gone.
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] {
            guarded("RowsRemoved", [&] {
                updateGeometries();
                viewport()->update();
            });
        });
    }
    updateGeometries();
}

void ReportView::setColumnWidth(int width)
{
    // Only section 0 is used. updateGeometries then resets the horizontal range: for example, a
    // width of 600 in a 400-pixel viewport gives a range of 0 to 200.
    m_header->resizeSection(0, width);
    updateGeometries();
}

int ReportView::columnWidth() const
{
    return m_header->sectionSize(0);
}

int ReportView::rowCount() const
{
    // With no model the count is 0, which paints an empty list.
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int ReportView::visibleRowCount() const
{
    // The result is at least 1, so page steps and paging moves are never zero, even in a viewport
    // shorter than a row. A 100-pixel viewport with 18-pixel rows gives 5; the partly shown sixth
    // row is not counted.
    return std::max(1, viewport()->height() / m_rowHeight);
}

int ReportView::firstVisibleRow() const
{
    return verticalScrollBar()->value();
}

int ReportView::rowAt(const QPoint& point) const
{
    // Points above or left of the viewport, or right of the column's end in content coordinates (x
    // plus the horizontal scroll), hit no row.
    if (point.y() < 0 || point.x() + horizontalOffset() >= columnWidth() || point.x() < 0)
        return -1;
    // The sum is worked out in 64 bits so it cannot overflow before the compare. With row 100 at
    // the top and 18-pixel rows, y 40 gives row 102; a row past the last one gives -1.
    const qint64 row = qint64(firstVisibleRow()) + point.y() / m_rowHeight;
    return row < rowCount() ? int(row) : -1;
}

QModelIndex ReportView::indexAt(const QPoint& point) const
{
    const int row = rowAt(point);
    return row < 0 ? QModelIndex() : model()->index(row, 0, rootIndex());
}

QRect ReportView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.column() != 0)
        return {};
    // The offset is measured from the top row: row 10 with row 0 on top and 18-pixel rows gives y
    // 180. 64 bits keep a far-away row's product from overflowing before the range check.
    const qint64 y = (qint64(index.row()) - firstVisibleRow()) * m_rowHeight;
    if (y < -m_rowHeight || y > viewport()->height() + m_rowHeight)
        return {}; // far off screen: callers only need to know it is not visible
    return QRect(-horizontalOffset(), int(y), columnWidth(), m_rowHeight);
}

void ReportView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const int top = firstVisibleRow();
    const int shown = visibleRowCount();
    int target = top;
    // With 20 rows shown, row 50 and the top at 10: PositionAtTop gives 50, PositionAtBottom 31,
    // PositionAtCenter 40 and EnsureVisible 31. A row that is already shown leaves the top
    // unchanged.
    switch (hint) {
    case PositionAtTop:
        target = row;
        break;
    case PositionAtBottom:
        target = row - shown + 1;
        break;
    case PositionAtCenter:
        target = row - shown / 2;
        break;
    case EnsureVisible:
        if (row < top)
            target = row;
        else if (row >= top + shown)
            target = row - shown + 1;
        break;
    }
    // A negative target near the start becomes 0. A target past the end is limited by the range
    // updateGeometries set, since the scroll bar clamps its value to its range.
    verticalScrollBar()->setValue(std::max(0, target));
}

int ReportView::selectedRow() const
{
    if (!selectionModel())
        return -1;
    const QModelIndexList rows = selectionModel()->selectedIndexes();
    // Selection is single and by rows of one column, so the first selected index is the whole
    // selection.
    return rows.isEmpty() ? -1 : rows.constFirst().row();
}

void ReportView::selectRow(int row)
{
    if (!model() || row < 0 || row >= rowCount())
        return;
    const QModelIndex index = model()->index(row, 0, rootIndex());
    // This also makes the row current, so keyboard moves continue from it; the view does not
    // scroll to it here.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
}

QModelIndex ReportView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows == 0)
        return {};
    // Without a current row the start is -1: Down gives row 0, and Up gives -2, which is clamped
    // to 0.
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    int row = current;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        row = current - 1;
        break;
    case MoveDown:
    case MoveNext:
        row = current + 1;
        break;
    case MovePageUp:
        row = current - visibleRowCount();
        break;
    case MovePageDown:
        row = current + visibleRowCount();
        break;
    case MoveHome:
        row = 0;
        break;
    case MoveEnd:
        row = rows - 1;
        break;
    default:
        break;
    }
    // Keeps every move inside the list: page down from row 5 with 20 shown gives 25, or row 11 in
    // a list of 12 rows. Actions not listed, such as left and right, keep the current row, or give
    // row 0 when there is none.
    row = std::clamp(row, 0, rows - 1);
    return model()->index(row, 0, rootIndex());
}

int ReportView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int ReportView::verticalOffset() const
{
    // Qt expects pixels here, so the row-counting scroll value is scaled: top row 30 with 18-pixel
    // rows gives 540.
    return firstVisibleRow() * m_rowHeight;
}

bool ReportView::isIndexHidden(const QModelIndex&) const
{
    // No row is ever hidden, which lets row positions stay pure arithmetic.
    return false;
}

void ReportView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    // Only the row at the rectangle's top-left corner is selected, in line with single-row
    // selection; a corner outside every row selects nothing.
    const QModelIndex index = indexAt(rect.normalized().topLeft());
    if (index.isValid())
        selectionModel()->select(index, command);
}

QRegion ReportView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int top = firstVisibleRow();
    // One extra row below covers the partly shown bottom row. Each range is clipped to these rows,
    // so the work stays the same however many rows are selected.
    const int bottom = top + visibleRowCount() + 1;
    for (const QItemSelectionRange& range : selection) {
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first > last)
            continue;
        const QRect a = visualRect(model()->index(first, 0, rootIndex()));
        const QRect b = visualRect(model()->index(last, 0, rootIndex()));
        region += a.united(b);
    }
    return region;
}

void ReportView::updateGeometries()
{
    // The margins are set first because they shrink the viewport, and visibleRowCount below reads
    // its new height.
    const int headerHeight = m_header->isHidden() ? 0 : m_header->sizeHint().height();
    setViewportMargins(0, headerHeight, 0, 0);
    const QRect area = viewport()->geometry();
    m_header->setGeometry(area.left(), area.top() - headerHeight, area.width(), headerHeight);
    m_header->setOffset(horizontalOffset());

    const int rows = rowCount();
    const int shown = visibleRowCount();
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setPageStep(shown);
    // Ending the range at rows minus shown lets the last row sit at the bottom: 1000 rows with 20
    // shown gives 0 to 980, and the last page shows rows 980 to 999.
    verticalScrollBar()->setRange(0, std::max(0, rows - shown));

    horizontalScrollBar()->setSingleStep(std::max(1, m_rowHeight));
    horizontalScrollBar()->setPageStep(area.width());
    // When the column is narrower than the viewport the range is 0, and there is no horizontal
    // scrolling.
    horizontalScrollBar()->setRange(0, std::max(0, columnWidth() - area.width()));
    QAbstractItemView::updateGeometries();
}

// Nothing is moved pixel by pixel: painting derives every position from the scroll values, so the
// whole viewport is repainted. Only the header needs the new horizontal offset, and dy has no use.
void ReportView::scrollContentsBy(int dx, int dy)
{
    if (dx != 0)
        m_header->setOffset(horizontalOffset());
    Q_UNUSED(dy);
    viewport()->update();
}

void ReportView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    // The base call comes first so Qt's own handling sees the new rows; then the vertical range
    // widens to cover them.
    updateGeometries();
    viewport()->update();
}

void ReportView::reset()
{
    // A reset can change the row count completely, so the scroll ranges are rebuilt from it.
    QAbstractItemView::reset();
    updateGeometries();
    viewport()->update();
}

void ReportView::paintEvent(QPaintEvent* event)
{
    // A failure while painting is not reported: a box would be painted over the list and ask for
    // another paint, and so another box. The rows left unpainted are painted next time.
    try {
        paintRows(event);
    } catch (...) {
    }
}

void ReportView::paintRows(QPaintEvent* event)
{
    QPainter painter(viewport());
    painter.fillRect(event->rect(), viewport()->palette().brush(QPalette::Base));
    if (!model())
        return;
    const int rows = rowCount();
    const int top = firstVisibleRow();
    // Going one row past the shown count paints the partly visible bottom row. With no rows, last
    // is -1 and only the background is painted.
    const int last = std::min(rows - 1, top + visibleRowCount());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QModelIndex current = currentIndex();
    for (int row = top; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        option.rect = visualRect(index);
        // Rows outside the damaged area are skipped, so a small update paints only the rows it
        // touches.
        if (!option.rect.intersects(event->rect()))
            continue;
        option.state = QStyle::State_Enabled;
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (hasFocus() && index == current)
            option.state |= QStyle::State_HasFocus;
        if (isActiveWindow())
            option.state |= QStyle::State_Active;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void ReportView::mousePressEvent(QMouseEvent* event)
{
    guarded("MouseDown", [&] {
        // buttonPressed is emitted before Qt's handling selects the row, so receivers see the
        // selection as it was; itemClicked then follows with the row under the press.
        emit buttonPressed(event);
        QAbstractItemView::mousePressEvent(event);
        const int row = rowAt(event->position().toPoint());
        if (row >= 0)
            emit itemClicked(row);
    });
}

void ReportView::mouseMoveEvent(QMouseEvent* event)
{
    guarded("MouseMove", [&] {
        emit pointerMoved(event);
        // Moves with a button held belong to the window's own drag handling, not to rubber-band
        // selection.
        if (event->buttons() == Qt::NoButton)
            QAbstractItemView::mouseMoveEvent(event);
    });
}

void ReportView::mouseReleaseEvent(QMouseEvent* event)
{
    guarded("MouseUp", [&] {
        // Qt finishes the click first, so receivers of buttonReleased see the selection it left.
        QAbstractItemView::mouseReleaseEvent(event);
        emit buttonReleased(event);
    });
}

void ReportView::mouseDoubleClickEvent(QMouseEvent* event)
{
    guarded("DblClick", [&] {
        QAbstractItemView::mouseDoubleClickEvent(event);
        // This is emitted whether or not the double-click hit a row.
        emit listDoubleClicked();
    });
}

void ReportView::contextMenuEvent(QContextMenuEvent* event)
{
    guarded("ContextMenu", [&] {
        const int row = rowAt(event->pos());
        if (row < 0)
            return;
        // The event is accepted only over a row; elsewhere it is left as it came and no signal is
        // sent.
        event->accept();
        emit rowMenuRequested(row, event->globalPos());
    });
}

void ReportView::keyPressEvent(QKeyEvent* event)
{
    guarded("KeyDown", [&] {
        emit keyPressed(event);
        QAbstractItemView::keyPressEvent(event);
    });
}

void ReportView::changeEvent(QEvent* event)
{
    guarded("Change", [&] {
        // Row height depends on the font and on the style's check indicator, so both kinds of
        // change re-measure it before Qt handles the event.
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
            updateRowHeight();
        QAbstractItemView::changeEvent(event);
    });
}

void ReportView::dragEnterEvent(QDragEnterEvent* event)
{
    // Enter and move go to the same signal under the same handler name, since a QDragEnterEvent is
    // a kind of QDragMoveEvent.
    guarded("OLEDragOver", [&] { emit dragMovedOver(event); });
}

void ReportView::dragMoveEvent(QDragMoveEvent* event)
{
    guarded("OLEDragOver", [&] { emit dragMovedOver(event); });
}

void ReportView::dropEvent(QDropEvent* event)
{
    guarded("OLEDragDrop", [&] { emit dropped(event); });
}

void ReportView::updateRowHeight()
{
    m_header->setFont(font());
    const int check = style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this);
    // The row height is the taller of the text and a check indicator, plus 4 pixels: a 15-pixel
    // font with a 13-pixel indicator gives 19.
    m_rowHeight = std::max(fontMetrics().height(), check) + 4;
    updateGeometries();
}

} // namespace cindervale
