#pragma once
// Dialog units to pixels.  The dialog templates give every position and size in dialog
// units of their font ("MS Shell Dlg" 8); we convert them with fixed base units instead of
// measuring a font, so the layout is the same on every machine and in headless tests.
//
// The base units are those of an 8-point dialog font at 96 dots per inch: an average
// character 6 pixels wide and 13 pixels high.  A horizontal dialog unit is a quarter of
// the width, a vertical one an eighth of the height, rounded as the original platform's
// MulDiv rounds (half away from zero).
#include <QRect>

constexpr int kDluBaseUnitX = 6;
constexpr int kDluBaseUnitY = 13;
// The pixel height of the templates' 8-point font at the same 96 dots per inch.
constexpr int kDialogFontPixelHeight = 11;

// A rectangle as the original platform keeps it: right and bottom are exclusive.
struct UiRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    constexpr int Width() const { return right - left; }
    constexpr int Height() const { return bottom - top; }
    constexpr bool operator==(const UiRect&) const = default;

    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
    // A control's place in a template: position and size.
    static constexpr UiRect FromXywh(int x, int y, int cx, int cy) { return {x, y, x + cx, y + cy}; }
};

// number * numerator / denominator, rounded half away from zero (0 for denominator 0).
int MulDiv(int number, int numerator, int denominator);

int DluToPixelsX(int dluX);
int DluToPixelsY(int dluY);

// Converts each edge on its own, as the original platform's MapDialogRect does, so a
// control's width is the difference of its mapped edges, not its mapped width.
UiRect MapDialogRect(const UiRect& dlu);
