/*
 * A report list on QTableView whose cells are drawn and measured by the control itself, so colours
 * can be chosen per column and per cell. The texts sit in one row-major vector inside a table
 * model. The control's list-style calls check and clamp indexes, then forward to the model, which
 * raises the matching begin/end or dataChanged notifications. A delegate routes every paint and
 * size request back to DrawItem and MeasureItem. Colours live in four append-only vectors that
 * DrawItem searches on each paint.
 */
#include "app/controls/ColorListCtrl.h"

#include <QAbstractTableModel>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>

#include "app/UiStyles.h"

using namespace uistyle;

namespace {

Qt::Alignment HeadingAlignment(int format) {
    // Only the low two bits pick the alignment; any value that is neither right nor centre,
    // including left, gives left alignment.
    switch (format & 0x3) {
        case LVCFMT_RIGHT: return Qt::AlignRight | Qt::AlignVCenter;
        case LVCFMT_CENTER: return Qt::AlignHCenter | Qt::AlignVCenter;
        default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

// The first entry of the list that matches.
template <class Match>
bool FindEntry(const std::vector<ColorEntry>& list, Match&& match, COLORREF* colour) {
    // The search stops at the first match, so entries added later for the same key never take
    // effect. A null colour pointer still reports whether an entry exists.
    const auto it = std::find_if(list.begin(), list.end(), match);
    if (it == list.end()) return false;
    if (colour) *colour = it->colour;
    return true;
}

// Hands each cell to the control's own drawing and measuring.
class ColorListDelegate : public QStyledItemDelegate {
public:
    explicit ColorListDelegate(CColorListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        // The view's own item painting is bypassed entirely; only the selected state is passed on
        // to DrawItem.
        list_->DrawItem(painter, option.rect, index.row(), index.column(),
                        (option.state & QStyle::State_Selected) != 0);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        int height = size.height();
        // The style's measured height is kept unless the control has a row height of its own.
        list_->MeasureItem(&height);
        size.setHeight(height);
        return size;
    }

private:
    CColorListCtrl* list_;
};

}  // namespace

// The texts of the list, row by row; the headings with their formats.
class ColorListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A flat table: any valid parent has no children.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : static_cast<int>(columns_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || !index.isValid()) return {};
        return Text(index.row(), index.column());
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
        const Column& c = columns_[static_cast<std::size_t>(section)];
        if (role == Qt::DisplayRole) return c.heading;
        if (role == Qt::TextAlignmentRole) return static_cast<int>(HeadingAlignment(c.format));
        return {};
    }

    // Out-of-range cells return a reference to one shared empty string, so callers never index
    // past cells_.
    const QString& Text(int row, int column) const {
        static const QString kNone;
        if (row < 0 || row >= rows_ || column < 0 || column >= columnCount()) return kNone;
        return cells_[Cell(row, column)];
    }
    QString Heading(int column) const {
        return column >= 0 && column < columnCount() ? columns_[static_cast<std::size_t>(column)].heading : QString();
    }

    // The cells are rebuilt in the wider layout before columns_ grows, because Cell() still uses
    // the old column count. For 2 rows and 2 columns with a column inserted at 1, old cell (r,0)
    // moves to r*3+0, (r,1) to r*3+2, and r*3+1 stays empty.
    void InsertColumn(int index, const QString& heading, int format) {
        const int columns = columnCount();
        beginInsertColumns(QModelIndex(), index, index);
        // The vector starts filled with empty strings, so the new column's cells are empty.
        std::vector<QString> cells(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns + 1));
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < columns; ++c)
                cells[static_cast<std::size_t>(r) * static_cast<std::size_t>(columns + 1) +
                      static_cast<std::size_t>(c < index ? c : c + 1)] = std::move(cells_[Cell(r, c)]);
        cells_ = std::move(cells);
        columns_.insert(columns_.begin() + index, Column{heading, format});
        endInsertColumns();
    }
    // The caller guarantees 0 <= index < columnCount(). The remaining cells are pushed in row
    // order, which leaves them packed with the new, smaller stride.
    void RemoveColumn(int index) {
        const int columns = columnCount();
        beginRemoveColumns(QModelIndex(), index, index);
        std::vector<QString> cells;
        cells.reserve(static_cast<std::size_t>(rows_) * static_cast<std::size_t>(columns - 1));
        for (int r = 0; r < rows_; ++r)
            for (int c = 0; c < columns; ++c)
                if (c != index) cells.push_back(std::move(cells_[Cell(r, c)]));
        cells_ = std::move(cells);
        columns_.erase(columns_.begin() + index);
        endRemoveColumns();
    }
    void InsertRow(int row, const QString& first) {
        beginInsertRows(QModelIndex(), row, row);
        // A row starts at row * columnCount(); with row == rows_ this position is the end of the
        // vector, so the row is appended.
        const auto at = cells_.begin() + static_cast<std::ptrdiff_t>(Cell(row, 0));
        cells_.insert(at, static_cast<std::size_t>(columnCount()), QString());
        cells_[Cell(row, 0)] = first;
        ++rows_;
        endInsertRows();
    }
    void SetText(int row, int column, const QString& text) {
        // No bounds check here; CColorListCtrl::SetItemText checks them first.
        cells_[Cell(row, column)] = text;
        const QModelIndex i = index(row, column);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
    void ReplaceRows(std::vector<QString> cells) {
        beginResetModel();
        const std::size_t columns = columns_.size();
        // The row count is rounded up: 7 cells with 3 columns give 3 rows, and the resize below
        // pads the vector to 9 with empty texts. With no columns every cell is dropped.
        rows_ = columns == 0 ? 0 : static_cast<int>((cells.size() + columns - 1) / columns);
        cells.resize(static_cast<std::size_t>(rows_) * columns);
        cells_ = std::move(cells);
        endResetModel();
    }

private:
    struct Column {
        QString heading;
        int format = LVCFMT_LEFT;
    };
    std::size_t Cell(int row, int column) const {
        return static_cast<std::size_t>(row) * columns_.size() + static_cast<std::size_t>(column);
    }

    std::vector<Column> columns_;
    std::vector<QString> cells_;
    int rows_ = 0;
};

CColorListCtrl::CColorListCtrl(QWidget* parent) : QTableView(parent), m_model(new ColorListModel(this)) {
    setModel(m_model);
    verticalHeader()->hide();
    // One height for every row, so the view never measures a row of its own.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setShowGrid(false);
    setWordWrap(false);
    // Installs the drawing delegate and applies the first row height.
    PreSubclassWindow();
}

CColorListCtrl::~CColorListCtrl() { DeleteColorLists(); }

void CColorListCtrl::DeleteColorLists() {
    m_listColumnBk.clear();
    m_listItemBk.clear();
    m_listColumnText.clear();
    m_listItemText.clear();
}

void CColorListCtrl::PreSubclassWindow() {
    // The guard makes repeated calls harmless: the delegate is installed only once.
    if (m_bOwnerDraw) return;
    m_bOwnerDraw = true;
    setItemDelegate(new ColorListDelegate(this));
    ApplyRowHeight();
}

// ---- the list control's calls ----

int CColorListCtrl::InsertColumn(int index, const std::wstring& heading, int format, int width) {
    // Out-of-range indexes are clamped rather than rejected: -5 becomes 0 and 99 becomes the
    // column count. The clamped index is returned.
    index = std::clamp(index, 0, GetColumnCount());
    m_model->InsertColumn(index, QString::fromStdWString(heading), format);
    // The width is set after the model has the column; before that the view has no such section.
    setColumnWidth(index, width);
    return index;
}

bool CColorListCtrl::DeleteColumn(int index) {
    if (index < 0 || index >= GetColumnCount()) return false;
    m_model->RemoveColumn(index);
    return true;
}

int CColorListCtrl::GetColumnCount() const { return m_model->columnCount(); }

std::wstring CColorListCtrl::GetColumnHeading(int index) const { return m_model->Heading(index).toStdWString(); }

int CColorListCtrl::InsertItem(int row, const std::wstring& text) {
    // A row needs a column 0 for its text, so without columns nothing is inserted.
    if (GetColumnCount() == 0) return -1;
    row = std::clamp(row, 0, GetItemCount());
    m_model->InsertRow(row, QString::fromStdWString(text));
    return row;
}

bool CColorListCtrl::SetItemText(int row, int column, const std::wstring& text) {
    if (row < 0 || row >= GetItemCount() || column < 0 || column >= GetColumnCount()) return false;
    m_model->SetText(row, column, QString::fromStdWString(text));
    return true;
}

std::wstring CColorListCtrl::GetItemText(int row, int column) const {
    return m_model->Text(row, column).toStdWString();
}

bool CColorListCtrl::DeleteAllItems() {
    // Only the rows go; the columns and their headings stay.
    m_model->ReplaceRows({});
    return true;
}

int CColorListCtrl::GetItemCount() const { return m_model->rowCount(); }

void CColorListCtrl::SetAllItems(std::vector<QString> cells) { m_model->ReplaceRows(std::move(cells)); }

// ---- drawing ----

COLORREF CColorListCtrl::GetBkColor() const { return FromQColor(palette().color(QPalette::Base)); }

void CColorListCtrl::DrawItem(QPainter* dc, const QRect& label, int row, int column, bool selected) const {
    // Only the first kMaxDrawnChars characters are drawn.
    const QString text = m_model->Text(row, column).left(kMaxDrawnChars);
    // Qt's cell rectangle already spans the whole cell, column 0 included: it needs no
    // widening to the left as the list control's label rectangle does.
    COLORREF colour = 0;
    // A selected cell takes the system highlight and ignores every background entry, but its text
    // colour still comes from the colour lists.
    if (selected) {
        dc->fillRect(label, ToQColor(GetSysColor(COLOR_HIGHLIGHT)));
    } else {
        dc->fillRect(label, ToQColor(GetBkColor()));
        // The layers are painted in turn: base colour, then the column's colour, then the cell's,
        // so a cell colour covers a column colour.
        if (FindColumnBkColor(column, &colour)) dc->fillRect(label, ToQColor(colour));
        if (FindItemBkColor(column, row, &colour)) dc->fillRect(label, ToQColor(colour));
    }
    dc->setFont(font());
    QRect textRect = label;
    // The text line is centred vertically by moving the top down by half the spare height; with
    // AlignTop below, a 20-pixel cell and a 14-pixel line start the text 3 pixels down.
    textRect.setTop(label.top() + (label.height() - dc->fontMetrics().height()) / 2);
    COLORREF textColour = m_crDefaultText;
    if (FindColumnTextColor(column, &colour)) textColour = colour;
    // The precedence matches the backgrounds: a cell's text colour beats its column's, which beats
    // m_crDefaultText.
    if (FindItemTextColor(column, row, &colour)) textColour = colour;
    dc->setPen(ToQColor(textColour));
    dc->drawText(textRect, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, text);
}

void CColorListCtrl::MeasureItem(int* itemHeight) const {
    // With m_nRowHeight at 0 or below, or a null pointer, the height passed in is left unchanged.
    if (itemHeight && m_nRowHeight > 0) *itemHeight = m_nRowHeight;
}

// With a 13-pixel text line a row is 17 pixels high.
int CColorListCtrl::SystemRowHeight() const { return fontMetrics().height() + kRowPadding; }

void CColorListCtrl::ApplyRowHeight() {
    int height = SystemRowHeight();
    // An explicit row height replaces the system height; otherwise the system height stays.
    MeasureItem(&height);
    verticalHeader()->setDefaultSectionSize(height);
}

void CColorListCtrl::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    // A new font changes the text line height, so the rows are measured again.
    if (event->type() == QEvent::FontChange) ApplyRowHeight();
}

// ---- colours and sizes ----

bool CColorListCtrl::FindColumnBkColor(int column, COLORREF* colour) const {
    return FindEntry(m_listColumnBk, [column](const ColorEntry& e) { return e.column == column; }, colour);
}

bool CColorListCtrl::FindColumnTextColor(int column, COLORREF* colour) const {
    return FindEntry(m_listColumnText, [column](const ColorEntry& e) { return e.column == column; }, colour);
}

bool CColorListCtrl::FindItemBkColor(int column, int row, COLORREF* colour) const {
    // The lookup takes (column, row) while the entry stores row first; the lambda compares each
    // field by name.
    return FindEntry(m_listItemBk, [&](const ColorEntry& e) { return e.column == column && e.row == row; }, colour);
}

bool CColorListCtrl::FindItemTextColor(int column, int row, COLORREF* colour) const {
    return FindEntry(m_listItemText, [&](const ColorEntry& e) { return e.column == column && e.row == row; },
                     colour);
}

// Column entries store row 0, which the column lookups never read.
void CColorListCtrl::SetColumnBkColor(int column, COLORREF colour) { m_listColumnBk.push_back({0, column, colour}); }

void CColorListCtrl::SetColumnTextColor(int column, COLORREF colour) {
    m_listColumnText.push_back({0, column, colour});
}

void CColorListCtrl::SetItemBkColor(int column, int row, COLORREF colour) {
    // Entries are only appended; neither repeats nor stale rows are removed.
    m_listItemBk.push_back({row, column, colour});
}

void CColorListCtrl::SetItemTextColor(int column, int row, COLORREF colour) {
    m_listItemText.push_back({row, column, colour});
}

void CColorListCtrl::SetParams(int a, int b) {
    // The values are only stored; nothing in this control reads them.
    m_nParamA = a;
    m_nParamB = b;
}

void CColorListCtrl::SetRowHeight(int height) {
    // Applied immediately; 0 or less falls back to SystemRowHeight().
    m_nRowHeight = height;
    ApplyRowHeight();
}
