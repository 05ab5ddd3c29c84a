/*
 * Lays out a row of label panes inside a widget docked at the bottom of a dialog, plus a progress
 * bar to place in a pane. SetIndicators rebuilds the panes and SetPaneInfo sets a pane's width,
 * style and frame. Every change ends in RecalcLayout, and so does every resize. RecalcLayout moves
 * each label to the rectangle GetItemRect computes from the widths of the panes before it. The
 * labels are Qt children of the bar; SetIndicators deletes the old ones itself before making new
 * ones.
 */
#include "app/UiStatusBar.h"

#include <QPainter>
#include <algorithm>

UiStatusBar::UiStatusBar(QWidget* parent) : QWidget(parent) {
    setProperty("dc.dockBottom", true);
}

bool UiStatusBar::SetIndicators(const std::vector<unsigned>& ids) {
    // Calling again replaces the panes rather than adding to them. New panes start at width 0 with
    // SBPS_NORMAL, so they take no room until SetPaneInfo gives them a width.
    for (auto& p : panes_) delete p.label;
    panes_.clear();
    for (unsigned id : ids) {
        Pane pane;
        pane.id = id;
        pane.label = new QLabel(this);
        // The size is read before push_back, so the first pane is named "UiStatusPane0".
        pane.label->setObjectName(QStringLiteral("UiStatusPane%1").arg(panes_.size()));
        // Pane text is shown literally and is never read as rich-text markup.
        pane.label->setTextFormat(Qt::PlainText);
        pane.label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        pane.label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        pane.label->setIndent(2);
        pane.label->show();
        panes_.push_back(pane);
    }
    RecalcLayout();
    return true;
}

void UiStatusBar::SetPaneInfo(int index, unsigned id, unsigned style, int width) {
    // An out-of-range index is ignored, and a negative width is stored as 0.
    if (index < 0 || index >= GetCount()) return;
    Pane& p = panes_[index];
    p.id = id;
    p.style = style;
    p.width = std::max(0, width);
    p.label->setFrameStyle((style & SBPS_NOBORDERS) ? QFrame::NoFrame : (QFrame::Panel | QFrame::Sunken));
    RecalcLayout();
}

void UiStatusBar::GetPaneInfo(int index, unsigned& id, unsigned& style, int& width) const {
    // On an out-of-range index the outputs are left untouched, so callers must initialise them
    // first.
    if (index < 0 || index >= GetCount()) return;
    id = panes_[index].id;
    style = panes_[index].style;
    width = panes_[index].width;
}

bool UiStatusBar::SetPaneText(int index, const std::wstring& text) {
    if (index < 0 || index >= GetCount()) return false;
    panes_[index].label->setText(QString::fromStdWString(text));
    return true;
}

std::wstring UiStatusBar::GetPaneText(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    return panes_[index].label->text().toStdWString();
}

// Left is the sum of the earlier panes' stored widths. A stretch pane gets the larger of its own
// width and what the others leave. Example: widths 100 and 80, then a stretch pane of width 0, in
// a 400-wide bar: left 180, width max(0, 400-180) = 220, rectangle 180..400.
UiRect UiStatusBar::GetItemRect(int index) const {
    if (index < 0 || index >= GetCount()) return {};
    int left = 0;
    for (int i = 0; i < index; ++i) left += panes_[i].width;
    int width = panes_[index].width;
    if (panes_[index].style & SBPS_STRETCH) {
        int others = 0;
        for (int i = 0; i < GetCount(); ++i)
            if (i != index) others += panes_[i].width;
        width = std::max(width, this->width() - others);
    }
    return {left, kTopBorder, left + width, height()};
}

void UiStatusBar::SetMinHeight(int height) {
    minHeight_ = std::max(0, height);
    // Only a parented bar is resized. BarHeight never drops below 20, so SetMinHeight(12) still
    // gives 20.
    if (parentWidget()) resize(width(), BarHeight());
    RecalcLayout();
}

int UiStatusBar::BarHeight() const { return std::max(minHeight_, kDefaultHeight); }

void UiStatusBar::RecalcLayout() {
    for (int i = 0; i < GetCount(); ++i) panes_[i].label->setGeometry(GetItemRect(i).ToQRect());
}

void UiStatusBar::resizeEvent(QResizeEvent*) { RecalcLayout(); }

void UiStatusBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setPen(palette().color(QPalette::Mid));
    // This one-pixel line is the top border; panes start kTopBorder pixels below it.
    p.drawLine(0, 0, width(), 0);
}

UiProgressCtrl::UiProgressCtrl(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setRange(0, 100);
    setValue(0);
}

bool UiProgressCtrl::Create(const UiRect& rect, QWidget* parent, int id) {
    if (!parent) return false;
    setParent(parent);
    setProperty("dc.ctrlId", id);
    setGeometry(rect.ToQRect());
    show();
    return true;
}

void UiProgressCtrl::SetRange(int lower, int upper) { setRange(lower, upper); }

// The position is clamped to the current range. With 0..100, SetPos(150) sets 100 and returns the
// old value.
int UiProgressCtrl::SetPos(int pos) {
    const int previous = value();
    setValue(std::clamp(pos, minimum(), maximum()));
    return previous;
}
