#include "app/pages/UpdateInfoSerial.h"

#include <algorithm>
#include <cstdio>

namespace updateinfo {

namespace {

constexpr std::size_t kCounterDigits = 6;

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "%d" on at most six characters: no overflow is possible.
std::optional<int> ScanDecimal(const std::string& text) {
    std::size_t at = 0;
    while (at < text.size() && IsCSpace(text[at])) ++at;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
    if (at >= text.size() || !IsDigit(text[at])) return std::nullopt;
    int value = 0;
    for (; at < text.size() && IsDigit(text[at]); ++at) value = value * 10 + (text[at] - '0');
    return negative ? -value : value;
}

}  // namespace

std::string Unquoted(const std::string& serial) {
    const std::size_t first = serial.find_first_not_of('"');
    if (first == std::string::npos) return std::string();
    return serial.substr(first, serial.find_last_not_of('"') - first + 1);
}

std::optional<std::string> NextSerialNumber(const std::string& serial) {
    const std::size_t split = serial.size() > kCounterDigits ? serial.size() - kCounterDigits : 0;
    const std::optional<int> number = ScanDecimal(serial.substr(split));
    if (!number) return std::nullopt;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%06d", *number + 1);
    return serial.substr(0, split) + digits;
}

std::string BlankPadded(const std::string& text, std::size_t width) {
    std::string field(width, ' ');
    std::copy_n(text.begin(), std::min(text.size(), width), field.begin());
    return field;
}

bool IsPrintableAscii(const std::wstring& text) {
    return std::all_of(text.begin(), text.end(), [](wchar_t c) { return c >= 0x20 && c <= 0x7E; });
}

bool HasDuplicates(std::vector<std::wstring> texts) {
    std::sort(texts.begin(), texts.end());
    return std::adjacent_find(texts.begin(), texts.end()) != texts.end();
}

}  // namespace updateinfo
