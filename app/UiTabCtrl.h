#pragma once
// UiTabCtrl: a tab control as the pages expect one: a strip of items at the top and a
// framed display area, with the pages as its child windows, placed by their owner inside
// its client rectangle (the whole control; the strip is kTabItemHeight pixels high, so a
// page placed 20 or more pixels below the top stays clear of it).  Showing and hiding the
// pages is the owner's work, as on the original.
#include <QTabBar>
#include <QWidget>
#include <string>

#include "app/UiDialogUnits.h"

class UiTabCtrl : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabItemHeight = 20;

    explicit UiTabCtrl(QWidget* parent = nullptr);

    int InsertItem(int index, const std::wstring& text);
    int GetItemCount() const;
    std::wstring GetItemText(int index) const;
    // -1 when there are no items.
    int GetCurSel() const;
    // Selects an item without a selection-change notification (as the original); returns
    // the previous selection, -1 for an index out of range.
    int SetCurSel(int index);
    // The client rectangle: the whole control, in its own coordinates.
    UiRect GetClientRect() const;
    QTabBar* TabBar() const { return bar_; }

signals:
    // The user picked another item (the original's TCN_SELCHANGE).
    void selChanged(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QTabBar* bar_;
    bool programmatic_ = false;
};
