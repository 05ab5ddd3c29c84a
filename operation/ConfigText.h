#pragma once
// Letter case, blanks and quotes of configuration and property texts.  ASCII only: names
// and keys of these files must compare the same whatever the C locale.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wformat.h"

namespace cfgtext {

template <class C>
void AsciiLower(std::basic_string<C>& text) {
    for (C& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<C>(c - 'A' + 'a');
}

template <class C>
void AsciiUpper(std::basic_string<C>& text) {
    for (C& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<C>(c - 'a' + 'A');
}

inline std::wstring Lowered(std::wstring text) {
    AsciiLower(text);
    return text;
}

inline bool EqualNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t k = 0; k < a.size(); ++k) {
        wchar_t x = a[k], y = b[k];
        if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
        if (x != y) return false;
    }
    return true;
}

inline bool IsWhite(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == L'\v' || c == L'\f';
}

// The text without white space at its two ends.
inline std::wstring TrimWhite(std::wstring_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && IsWhite(text[first])) ++first;
    while (last > first && IsWhite(text[last - 1])) --last;
    return std::wstring(text.substr(first, last - first));
}

// The text without any of the given characters.
inline std::wstring Without(std::wstring_view text, std::wstring_view drop) {
    std::wstring out;
    for (wchar_t c : text)
        if (drop.find(c) == std::wstring_view::npos) out.push_back(c);
    return out;
}

// The value with every double quote at its two ends removed (inner ones stay).
template <class C>
std::basic_string<C> TrimQuotes(const std::basic_string<C>& value) {
    const std::size_t begin = value.find_first_not_of(C('"'));
    if (begin == std::basic_string<C>::npos) return std::basic_string<C>();
    return value.substr(begin, value.find_last_not_of(C('"')) - begin + 1);
}

// A record's text up to its terminator, or the whole record when a fill left none.
template <class C, std::size_t N>
std::basic_string<C> BoundedText(const std::array<C, N>& record) {
    return std::basic_string<C>(record.begin(), std::find(record.begin(), record.end(), C(0)));
}

// A number as the configuration's text: a 32-bit one as "0x%X" or "%u", a 64-bit one in
// decimal.
inline std::wstring FormatNumber(std::uint32_t value, int hex) {
    return hex ? plat::Format(L"0x%X", value) : plat::Format(L"%u", value);
}
inline std::wstring FormatNumber(std::uint64_t value) { return plat::Format(L"%I64u", value); }

// The item name of an FW_SECTION key "0x<hex>_<decimal>_<name>" as ParseConfigKey reads
// it (operation/ConfigItem.h), so that the updates and the image agree on which keys form
// an item.  A key not of that form (TEST_PARAMETER's FLASH_TYPE) is its own name.
std::wstring ConfigKeyItemName(std::wstring_view key);

}  // namespace cfgtext
