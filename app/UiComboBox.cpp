#include "app/UiComboBox.h"

#include <QAbstractItemView>
#include <QScreen>
#include <algorithm>

void UiComboBox::showPopup() {
    QComboBox::showPopup();
    QWidget* popup = view() ? view()->window() : nullptr;
    const int listHeight = droppedHeight_ - height();
    if (!popup || popup == window() || droppedHeight_ <= 0 || listHeight <= 0) return;
    const int h = std::min(popup->height(), listHeight);
    QPoint at = mapToGlobal(QPoint(0, height()));
    const QScreen* screen = this->screen();
    if (screen && at.y() + h > screen->availableGeometry().bottom() + 1) at = mapToGlobal(QPoint(0, -h));
    popup->setGeometry(at.x(), at.y(), popup->width(), h);
    view()->scrollTo(view()->currentIndex());
}
