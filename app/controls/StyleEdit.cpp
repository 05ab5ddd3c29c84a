/*
 * A line edit whose background and text colours are pushed into its palette, then repainted, each
 * time a colour changes.
 */
#include "app/controls/StyleEdit.h"

#include <QPalette>

// Applies the default colours at construction, before any setter runs.
CStyleEdit::CStyleEdit(QWidget* parent) : QLineEdit(parent) { CtlColor(); }

COLORREF CStyleEdit::PaintedBkColor() const { return m_bTransparent ? RGB(255, 255, 255) : m_crBk; }

void CStyleEdit::CtlColor() {
    QPalette pal = palette();
    // The same colours go into all three groups, so the edit looks the same when inactive or
    // disabled.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, ToQColor(PaintedBkColor()));
        pal.setColor(group, QPalette::Text, ToQColor(m_crText));
    }
    setPalette(pal);
}

void CStyleEdit::SetFontStyle(int size, int /*unused*/, int weight, int italic) {
    m_lf = MakeStyleLogFont(size, weight, italic);
    m_font = FontFromLogFont(m_lf);
    setFont(m_font);
    update();
}

void CStyleEdit::SetBkColor(COLORREF colour) {
    m_crBk = colour;
    CtlColor();
    // repaint rather than update redraws the edit at once.
    repaint();
}

void CStyleEdit::SetTextColor(COLORREF colour) {
    m_crText = colour;
    CtlColor();
    repaint();
}
