/*
 * Adapts QTableWidget to the report-view list calls the pages make: headed columns with an
 * alignment and a pixel width, rows of text cells, and extended style bits. A column's format is
 * stored on its header item under kAlignmentRole, and SetItemText reads it back so each cell takes
 * its column's alignment. Out-of-range indexes are clamped on insert, refused with false or -1
 * elsewhere, and read back as empty text.
 */
#include "app/UiListCtrl.h"

#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>

#include "app/UiStyles.h"

using namespace uistyle;

namespace {
Qt::Alignment AlignmentOf(int format) {
    // Only the low two bits pick the alignment; any value that is neither right nor center falls
    // back to left.
    switch (format & 0x3) {
        case LVCFMT_RIGHT: return Qt::AlignRight | Qt::AlignVCenter;
        case LVCFMT_CENTER: return Qt::AlignHCenter | Qt::AlignVCenter;
        default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}
// A role past Qt::UserRole keeps the stored format apart from Qt's own item roles.
constexpr int kAlignmentRole = Qt::UserRole + 1;
}  // namespace

UiListCtrl::UiListCtrl(QWidget* parent) : QTableWidget(parent) {
    verticalHeader()->hide();
    // A report view's rows are one line of text high.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setShowGrid(false);
    setWordWrap(false);
}

int UiListCtrl::InsertColumn(int index, const std::wstring& heading, int format, int width) {
    // An index past the end appends and a negative one prepends: index 9 with 3 columns inserts at
    // 3 and returns 3.
    index = std::clamp(index, 0, columnCount());
    insertColumn(index);
    auto* header = new QTableWidgetItem(QString::fromStdWString(heading));
    header->setTextAlignment(AlignmentOf(format));
    // Kept on the header so cells created later in this column can look up their alignment.
    header->setData(kAlignmentRole, format);
    setHorizontalHeaderItem(index, header);
    setColumnWidth(index, width);
    return index;
}

bool UiListCtrl::DeleteColumn(int index) {
    if (index < 0 || index >= columnCount()) return false;
    removeColumn(index);
    return true;
}

bool UiListCtrl::SetColumnWidth(int index, int width) {
    if (index < 0 || index >= columnCount()) return false;
    setColumnWidth(index, width);
    return true;
}

int UiListCtrl::InsertItem(int row, const std::wstring& text) {
    // Column 0 carries the row's text, so with no columns nothing is inserted.
    if (columnCount() == 0) return -1;
    row = std::clamp(row, 0, rowCount());
    insertRow(row);
    // The row's other cells stay without items until SetItemText creates them.
    SetItemText(row, 0, text);
    return row;
}

bool UiListCtrl::SetItemText(int row, int column, const std::wstring& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return false;
    auto* cell = item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        setItem(row, column, cell);
    }
    cell->setText(QString::fromStdWString(text));
    const auto* header = horizontalHeaderItem(column);
    // A column with no header item aligns its cells left.
    cell->setTextAlignment(AlignmentOf(header ? header->data(kAlignmentRole).toInt() : LVCFMT_LEFT));
    return true;
}

std::wstring UiListCtrl::GetItemText(int row, int column) const {
    const auto* cell = item(row, column);
    return cell ? cell->text().toStdWString() : std::wstring();
}

bool UiListCtrl::DeleteAllItems() {
    // Drops every row but keeps the columns and their headings.
    setRowCount(0);
    return true;
}

void UiListCtrl::SetExtendedStyle(unsigned style) {
    extendedStyle_ = style;
    // Only these two bits change the view; any other bit is just stored and returned by
    // GetExtendedStyle.
    setSelectionBehavior((style & LVS_EX_FULLROWSELECT) ? QAbstractItemView::SelectRows
                                                        : QAbstractItemView::SelectItems);
    setShowGrid((style & LVS_EX_GRIDLINES) != 0);
}

UiRect UiListCtrl::GetClientRect() const {
    // From the frame, not the viewport: the viewport of a list on a page that was never
    // shown is not laid out yet.
    const QRect inside = contentsRect();
    const QScrollBar* v = verticalScrollBar();
    const QScrollBar* h = horizontalScrollBar();
    // isVisibleTo tells whether the bar would show once the list is shown, and sizeHint gives its
    // thickness without a layout pass: a contents width of 200 with a 17-pixel bar gives 183.
    const int width = inside.width() - (v && v->isVisibleTo(this) ? v->sizeHint().width() : 0);
    const int height = inside.height() - (h && h->isVisibleTo(this) ? h->sizeHint().height() : 0);
    return {0, 0, width, height};
}
