#pragma once
// UiListCtrl: a list control in report view (columns of texts), with the calls the pages
// make on one.  Rows and columns count from 0; a column's width is in pixels.
#include <QTableWidget>
#include <string>

#include "app/UiDialogUnits.h"

class UiListCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit UiListCtrl(QWidget* parent = nullptr);

    // format: uistyle::LVCFMT_LEFT / RIGHT / CENTER.  Returns the new column's index.
    int InsertColumn(int index, const std::wstring& heading, int format, int width);
    bool DeleteColumn(int index);
    int GetColumnCount() const { return columnCount(); }
    int GetColumnWidth(int index) const { return columnWidth(index); }
    bool SetColumnWidth(int index, int width);

    // A new row with the text of column 0; returns its index (-1 on failure).
    int InsertItem(int row, const std::wstring& text);
    bool SetItemText(int row, int column, const std::wstring& text);
    std::wstring GetItemText(int row, int column) const;
    bool DeleteAllItems();
    int GetItemCount() const { return rowCount(); }

    // uistyle::LVS_EX_FULLROWSELECT, LVS_EX_GRIDLINES, LVS_EX_FLATSB.
    void SetExtendedStyle(unsigned style);
    unsigned GetExtendedStyle() const { return extendedStyle_; }
    // The original's client rectangle: inside the frame, the header included, without the
    // scroll bars that show.
    UiRect GetClientRect() const;

private:
    unsigned extendedStyle_ = 0;
};
