#include "app/UiDialogUnits.h"

#include <cstdint>

int MulDiv(int number, int numerator, int denominator) {
    if (denominator == 0) return 0;
    const std::int64_t product = static_cast<std::int64_t>(number) * numerator;
    const std::int64_t half = (denominator < 0 ? -denominator : denominator) / 2;
    const bool negative = (product < 0) != (denominator < 0);
    const std::int64_t magnitude = (product < 0 ? -product : product);
    const std::int64_t div = denominator < 0 ? -static_cast<std::int64_t>(denominator) : denominator;
    const std::int64_t q = (magnitude + half) / div;
    return static_cast<int>(negative ? -q : q);
}

int DluToPixelsX(int dluX) { return MulDiv(dluX, kDluBaseUnitX, 4); }
int DluToPixelsY(int dluY) { return MulDiv(dluY, kDluBaseUnitY, 8); }

UiRect MapDialogRect(const UiRect& dlu) {
    return {DluToPixelsX(dlu.left), DluToPixelsY(dlu.top), DluToPixelsX(dlu.right),
            DluToPixelsY(dlu.bottom)};
}
