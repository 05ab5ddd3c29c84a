#pragma once
// CStyleComboBox: a combo box with the pages' font.  Its colours are stored but, as on the
// original (whose message map is empty), they do not change how it paints.
#include <QFont>

#include "app/UiComboBox.h"

#include "app/controls/ColorRef.h"
#include "app/controls/StyleFont.h"

class CStyleComboBox : public UiComboBox {
    Q_OBJECT
public:
    // The closed combo box is this much taller than its selection field.
    static constexpr int kSelectionFieldFrame = 6;

    explicit CStyleComboBox(QWidget* parent = nullptr);

    void SetFontStyle(int size, int unused, int weight, int italic);
    void SetBkColor(COLORREF colour);
    void SetTextColor(COLORREF colour);
    // Index -1: the height of the selection field (the closed box); other indexes set the
    // height of the list's items.
    void SetItemHeight(int index, int height);

    COLORREF BkColor() const { return m_crBk; }
    COLORREF TextColor() const { return m_crText; }
    const UiLogFont& LogFont() const { return m_lf; }

private:
    QFont m_font;
    UiLogFont m_lf;
    COLORREF m_crBk = 0xFFFFFF;
    COLORREF m_crText = 0x7F0000;
    [[maybe_unused]] int m_nUnused = 0;  // a flag nothing reads
};
