/*
 * A push button that paints itself: its background, a bevel or a flat hover/pressed panel, then
 * either its centred icon or its text, and finally a focus rectangle. The icon setters, the look
 * setters (transparent, flat, border) and sizeHint only store state and ask for a repaint or
 * relayout. paintEvent reads that state together with the button's live down/checked, hover,
 * enabled and focus state on every paint. The icon's presence drives both the size hint and the
 * choice between drawing the icon and drawing the text.
 */
#include "app/controls/ButtonST.h"

#include <QIcon>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <qdrawutil.h>

CButtonST::CButtonST(QWidget* parent) : QPushButton(parent) {
    // Hover tracking makes the widget repaint on enter and leave, so the flat border that depends
    // on underMouse() appears and disappears.
    setAttribute(Qt::WA_Hover);
    setAutoDefault(false);
}

void CButtonST::SetIcon(const UiIcon& icon) {
    m_icon = icon;
    // sizeHint depends on the icon, so layouts must be told it may have changed.
    updateGeometry();
    update();
}

void CButtonST::SetIcon(int iconId) { SetIcon(LoadIconResource(iconId)); }

void CButtonST::DrawTransparent(bool repaint) {
    m_bDrawTransparent = true;
    setAttribute(Qt::WA_NoSystemBackground);
    if (repaint) this->repaint();
}

void CButtonST::SetFlat(bool flat, bool repaint) {
    m_bIsFlat = flat;
    if (repaint) update();
}

void CButtonST::DrawBorder(bool enable, bool repaint) {
    m_bDrawBorder = enable;
    if (repaint) update();
}

void CButtonST::SetTooltipText(const std::wstring& text) { setToolTip(QString::fromStdWString(text)); }

QSize CButtonST::sizeHint() const {
    // With a 16x16 icon and a margin of 3 the hint is 22x22; without an icon the ordinary push
    // button hint is used.
    if (HasIcon()) return m_icon.Size() + QSize(2 * kImageMargin, 2 * kImageMargin);
    return QPushButton::sizeHint();
}

void CButtonST::SizeToContent() {
    if (HasIcon()) resize(sizeHint());
}

void CButtonST::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const bool pressed = isDown() || isChecked();
    const bool hot = isEnabled() && underMouse();

    if (!m_bDrawTransparent) p.fillRect(rect(), palette().button());
    if (!m_bIsFlat) {
        QStyleOptionButton opt;
        initStyleOption(&opt);
        // Text and icon are cleared so the style draws only the frame; this widget draws the
        // content itself below.
        opt.text.clear();
        opt.icon = QIcon();
        style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
    } else if (pressed) {
        qDrawShadePanel(&p, rect(), palette(), true, 1);
    } else if (hot && m_bDrawBorder) {
        qDrawShadePanel(&p, rect(), palette(), false, 1);
    }

    // Pressed content moves one pixel right and down to look pushed in.
    const QPoint shift = pressed ? QPoint(1, 1) : QPoint(0, 0);
    if (HasIcon()) {
        const QPixmap pm = isEnabled() ? m_icon.pixmap
                                       : QIcon(m_icon.pixmap).pixmap(m_icon.Size(), QIcon::Disabled);
        const QPoint at((width() - pm.width()) / 2, (height() - pm.height()) / 2);
        p.drawPixmap(at + shift, pm);
    } else {
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
        // Without an icon the text is drawn with its mnemonic underline, in the disabled text
        // colour when the button is disabled.
        p.drawText(rect().translated(shift), Qt::AlignCenter | Qt::TextShowMnemonic, text());
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        // The focus frame sits 2 pixels inside the edge so it stays clear of the bevel.
        focus.rect = rect().adjusted(2, 2, -2, -2);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
    }
}
