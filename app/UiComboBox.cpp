#include "app/UiComboBox.h"

#include <QAbstractItemView>
#include <QLayout>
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
    // The list inside takes the new height at once, so the selection scrolls into view.
    if (QLayout* layout = popup->layout()) layout->activate();
    view()->scrollTo(view()->currentIndex());
}
