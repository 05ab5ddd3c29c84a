/*
 * Two checks on identity texts: that every character is printable ASCII, and that no two texts are
 * equal.
 */
#include "app/pages/UpdateInfoSerial.h"

#include <algorithm>

namespace updateinfo {

bool IsPrintableAscii(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0x20 && c <= 0x7E; });
}

// The vector is taken by value, so sorting it leaves the caller's list as it was. Sorting puts
// equal texts side by side, so one pass over adjacent pairs finds any duplicate.
bool HasDuplicates(std::vector<std::wstring> texts) {
    std::sort(texts.begin(), texts.end());
    return std::adjacent_find(texts.begin(), texts.end()) != texts.end();
}

}  // namespace updateinfo
