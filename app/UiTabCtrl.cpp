/*
 * Builds the tab control from a QTabBar child at the top left and a tab-widget frame painted below
 * it. The bar's currentChanged is forwarded as selChanged only while programmatic_ is false.
 * InsertItem and SetCurSel set that flag around their own calls, so only user picks notify.
 * InsertItem and resizeEvent keep the bar kTabItemHeight high and no wider than its contents.
 */
#include "app/UiTabCtrl.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionTabWidgetFrame>
#include <algorithm>

namespace {
// Tabs of one fixed height, whatever the style would make them.
class FixedHeightTabBar : public QTabBar {
public:
    using QTabBar::QTabBar;

protected:
    // Keeps the style's width but forces the height, so the strip matches the frame that
    // paintEvent starts at kTabItemHeight.
    QSize tabSizeHint(int index) const override {
        QSize s = QTabBar::tabSizeHint(index);
        s.setHeight(UiTabCtrl::kTabItemHeight);
        return s;
    }
};
}  // namespace

UiTabCtrl::UiTabCtrl(QWidget* parent) : QWidget(parent), bar_(new FixedHeightTabBar(this)) {
    bar_->setObjectName(QStringLiteral("UiTabBar"));
    bar_->setDrawBase(false);
    bar_->setExpanding(false);
    // The 2-pixel inset pairs with the 4 pixels resizeEvent takes off the width, leaving 2 on each
    // side.
    bar_->move(2, 0);
    connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
        if (!programmatic_) emit selChanged(index);
    });
}

int UiTabCtrl::InsertItem(int index, const std::wstring& text) {
    // An insert can move the current index and emit currentChanged; the flag keeps that from
    // reaching selChanged.
    programmatic_ = true;
    const int at = bar_->insertTab(index, QString::fromStdWString(text));
    programmatic_ = false;
    bar_->resize(bar_->sizeHint().width(), kTabItemHeight);
    // Raising keeps pages added later as children of the control from covering the strip.
    bar_->raise();
    return at;
}

int UiTabCtrl::GetItemCount() const { return bar_->count(); }

std::wstring UiTabCtrl::GetItemText(int index) const { return bar_->tabText(index).toStdWString(); }

int UiTabCtrl::GetCurSel() const { return bar_->currentIndex(); }

int UiTabCtrl::SetCurSel(int index) {
    if (index < 0 || index >= bar_->count()) return -1;
    const int previous = bar_->currentIndex();
    programmatic_ = true;
    bar_->setCurrentIndex(index);
    programmatic_ = false;
    return previous;
}

UiRect UiTabCtrl::GetClientRect() const { return {0, 0, width(), height()}; }

void UiTabCtrl::resizeEvent(QResizeEvent*) {
    // Example: a 300-wide control with a 400-wide hint gives a 296-wide bar.
    bar_->resize(std::min(bar_->sizeHint().width(), std::max(0, width() - 4)), kTabItemHeight);
}

void UiTabCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    // The frame starts one pixel above the strip's bottom (y 19), so its top edge overlaps the
    // tabs' lower edge.
    opt.rect = QRect(0, kTabItemHeight - 1, width(), height() - kTabItemHeight + 1);
    opt.tabBarSize = bar_->size();
    opt.shape = QTabBar::RoundedNorth;
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
}
