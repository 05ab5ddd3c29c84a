#pragma once
// CColorListCtrl: a report list that draws its cells itself, so that every column and
// every cell can carry its own background and text colour, and whose row height can be
// set.  Built on Qt's model/view: the texts live in a table model, a delegate draws each
// cell with DrawItem and measures the rows with MeasureItem.  A whole list is handed over
// in one call (SetAllItems), so tens of thousands of rows cost one model reset instead of
// one item per cell.
//
// The pages set no colours: every cell is drawn in the control's background colour with
// the default (black) text, centred.  Colour lookups search from the first entry, so of
// two entries for the same column or cell the earlier one wins.
#include <QString>
#include <QTableView>
#include <string>
#include <vector>

#include "app/controls/ColorRef.h"

struct ColorEntry {
    int row = 0;     // item index; not used by column entries
    int column = 0;  // sub-item index
    COLORREF colour = 0;
};
static_assert(sizeof(ColorEntry) == 12);

class ColorListModel;
class QPainter;

class CColorListCtrl : public QTableView {
    Q_OBJECT
public:
    // Characters of a cell's text that are drawn (the text is read into a 256-character
    // buffer, its terminator included).
    static constexpr int kMaxDrawnChars = 255;
    // Pixels a report row adds to its text line.
    static constexpr int kRowPadding = 4;

    explicit CColorListCtrl(QWidget* parent = nullptr);
    ~CColorListCtrl() override;

    // ---- the list control's calls: rows and columns from 0, widths in pixels ----
    // format: uistyle::LVCFMT_LEFT / RIGHT / CENTER (the heading's alignment).
    int InsertColumn(int index, const std::wstring& heading, int format, int width);
    bool DeleteColumn(int index);
    int GetColumnCount() const;
    int GetColumnWidth(int index) const { return columnWidth(index); }
    std::wstring GetColumnHeading(int index) const;
    // A new row with the text of column 0; its index, -1 without columns.
    int InsertItem(int row, const std::wstring& text);
    bool SetItemText(int row, int column, const std::wstring& text);
    std::wstring GetItemText(int row, int column) const;
    bool DeleteAllItems();
    int GetItemCount() const;
    // Replaces every row: `cells` holds the texts row by row, GetColumnCount() to a row (a
    // short last row is completed with empty texts).
    void SetAllItems(std::vector<QString> cells);

    // ---- drawing ----
    // Makes the control draw its own cells (the owner-drawn style); the constructor does.
    void PreSubclassWindow();
    // Draws the cell of `row` and `column` into `label`, its rectangle.
    void DrawItem(QPainter* dc, const QRect& label, int row, int column, bool selected) const;
    // The row height: m_nRowHeight when it is above 0, else *itemHeight stays.
    void MeasureItem(int* itemHeight) const;
    // The background of cells without a colour of their own.
    COLORREF GetBkColor() const;

    // ---- colours and sizes; each lookup is TRUE with the colour in *colour ----
    bool FindColumnBkColor(int column, COLORREF* colour) const;
    bool FindColumnTextColor(int column, COLORREF* colour) const;
    bool FindItemBkColor(int column, int row, COLORREF* colour) const;
    bool FindItemTextColor(int column, int row, COLORREF* colour) const;
    void SetColumnBkColor(int column, COLORREF colour);
    void SetColumnTextColor(int column, COLORREF colour);
    void SetItemBkColor(int column, int row, COLORREF colour);
    void SetItemTextColor(int column, int row, COLORREF colour);
    void SetParams(int a, int b);
    // 0 gives the rows the system's height again.
    void SetRowHeight(int height);
    // A report row's height without one of its own: the text line and a margin.
    int SystemRowHeight() const;

    int m_nRowHeight = 0;
    int m_nParamA = 15;
    int m_nParamB = 0;
    COLORREF m_crDefaultText = 0;
    std::vector<ColorEntry> m_listColumnBk;
    std::vector<ColorEntry> m_listItemBk;
    std::vector<ColorEntry> m_listColumnText;
    std::vector<ColorEntry> m_listItemText;

protected:
    void changeEvent(QEvent* event) override;

private:
    void DeleteColorLists();
    // Measures the rows again (the rows are all of one height).
    void ApplyRowHeight();

    ColorListModel* m_model;
    bool m_bOwnerDraw = false;
};
