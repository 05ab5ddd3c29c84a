/*
 * A combo box that applies the styled font description and stores background and text colours for
 * callers to read back.
 */
#include "app/controls/StyleComboBox.h"

#include <QAbstractItemView>
#include <QString>

CStyleComboBox::CStyleComboBox(QWidget* parent) : UiComboBox(parent) {}

void CStyleComboBox::SetFontStyle(int size, int /*unused*/, int weight, int italic) {
    // The second argument takes no part in the font.
    m_lf = MakeStyleLogFont(size, weight, italic);
    m_font = FontFromLogFont(m_lf);
    setFont(m_font);
    update();
}

void CStyleComboBox::SetBkColor(COLORREF colour) {
    m_crBk = colour;
    update();
}

void CStyleComboBox::SetTextColor(COLORREF colour) {
    m_crText = colour;
    update();
}

void CStyleComboBox::SetItemHeight(int index, int height) {
    // Heights of zero or less are ignored.
    if (height <= 0) return;
    if (index == -1) {
        // An 18-pixel selection field makes the closed box 24 pixels high.
        setFixedHeight(height + kSelectionFieldFrame);
    } else if (view()) {
        // The style sheet applies to every item of the popup list, whatever index was passed.
        view()->setStyleSheet(QStringLiteral("QAbstractItemView::item { min-height: %1px; }").arg(height));
    }
}
