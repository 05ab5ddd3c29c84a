#pragma once
// CStyleEdit: a one-line edit that paints its own colours.  It is always "transparent"
// (there is no setter for that), which on the original means the white stock brush: a
// white background with the text colour, also when read-only or disabled.  A background
// colour set with SetBkColor is kept but does not show while the edit is transparent.
#include <QFont>
#include <QLineEdit>

#include "app/controls/ColorRef.h"
#include "app/controls/StyleFont.h"

class CStyleEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CStyleEdit(QWidget* parent = nullptr);

    void SetFontStyle(int size, int unused, int weight, int italic);
    void SetBkColor(COLORREF colour);
    void SetTextColor(COLORREF colour);

    COLORREF BkColor() const { return m_crBk; }
    COLORREF TextColor() const { return m_crText; }
    bool IsTransparent() const { return m_bTransparent != 0; }
    const UiLogFont& LogFont() const { return m_lf; }
    // The background the edit paints with (white while transparent, else its colour).
    COLORREF PaintedBkColor() const;

private:
    // What the original answers when asked for the edit's colours (reflected WM_CTLCOLOR).
    void CtlColor();

    QFont m_font;
    UiLogFont m_lf;
    COLORREF m_crBk = 0xFFFFFF;
    COLORREF m_crText = 0;
    int m_bTransparent = 1;
};
