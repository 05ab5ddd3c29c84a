#include "foundation/IniNumbers.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace ininum {
namespace {

// The "C" locale, made once; strtod_l and uselocale take it so that a process-wide
// locale with a decimal comma never changes how a value reads.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

// Digits of the given base from pos; the magnitude saturates just above 32 bits, enough to
// tell every clamp.  Returns false when there was no digit.
bool ReadMagnitude(std::string_view text, std::size_t& pos, int base, std::uint64_t& magnitude) {
    constexpr std::uint64_t kCap = 0x1FFFFFFFFull;
    magnitude = 0;
    const std::size_t start = pos;
    while (pos < text.size()) {
        const int d = DigitValue(text[pos]);
        if (d >= base) break;
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        if (magnitude > kCap) magnitude = kCap;
        ++pos;
    }
    return pos > start;
}

bool HexPrefixAt(std::string_view text, std::size_t pos) {
    return pos + 2 < text.size() && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X') &&
           DigitValue(text[pos + 2]) < 16;
}

}  // namespace

std::string FormatDecimal(int value) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, r.ptr);
}

std::string FormatHex(unsigned value) {
    char buf[16] = {'0', 'x'};
    auto r = std::to_chars(buf + 2, buf + sizeof buf, value, 16);
    return std::string(buf, r.ptr);
}

std::string FormatFixed(double value, int precision) {
    // DBL_MAX in fixed notation with 16 decimals needs 327 bytes; the limit of a number
    // text is 2048.
    char buf[512];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
    if (r.ec != std::errc()) return std::string();
    return std::string(buf, r.ptr);
}

int ParseStrtol(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size() && IsCSpace(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    int base = 10;
    if (HexPrefixAt(text, pos)) {
        base = 16;
        pos += 2;
    } else if (pos < text.size() && text[pos] == '0') {
        base = 8;
    }
    std::uint64_t magnitude = 0;
    if (!ReadMagnitude(text, pos, base, magnitude)) return 0;
    if (negative) {
        constexpr std::uint64_t kMinMagnitude = 0x80000000ull;
        return magnitude >= kMinMagnitude ? std::numeric_limits<int>::min() : -static_cast<int>(magnitude);
    }
    return magnitude > 0x7FFFFFFFull ? std::numeric_limits<int>::max() : static_cast<int>(magnitude);
}

unsigned ParseScanfHex(std::string_view text) {
    // The literal "0x" of the format: no white space before it, lower-case x only.
    if (text.size() < 2 || text[0] != '0' || text[1] != 'x') return 0;
    std::size_t pos = 2;
    // %x itself skips white space, takes a sign and an optional 0x / 0X.
    while (pos < text.size() && IsCSpace(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    if (HexPrefixAt(text, pos)) pos += 2;
    std::uint64_t magnitude = 0;
    if (!ReadMagnitude(text, pos, 16, magnitude)) return 0;
    const auto value = magnitude > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned>(magnitude);
    return negative ? 0u - value : value;
}

double ParseAtof(const std::string& text) { return strtod_l(text.c_str(), nullptr, CLocale()); }

int VScanInCLocale(const char* text, const char* format, va_list args) {
    const locale_t previous = uselocale(CLocale());
    const int stored = std::vsscanf(text, format, args);
    uselocale(previous);
    return stored < 0 ? 0 : stored;
}

}  // namespace ininum
