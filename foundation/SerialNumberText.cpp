/*
 * Text helpers for serial numbers: removing and adding quotes, stepping the six-digit counter at
 * the end, and padding to a fixed field. NextSerialNumber reads the counter with a local scanner
 * that follows "%d" and writes it back with "%06d". The scanner sees at most six characters, so
 * its value stays within 999999.
 */
#include "foundation/SerialNumberText.h"

#include <algorithm>
#include <cstdio>

namespace serialtext {

namespace {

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
    // Empty text, or text made only of quotes, gives the empty text. Otherwise the result runs
    // from the first to the last character that is not a quote: "\"AB\"\"" gives AB.
    if (first == std::string::npos) return std::string();
    return serial.substr(first, serial.find_last_not_of('"') - first + 1);
}

std::string Quoted(const std::string& serial) { return '"' + serial + '"'; }

std::optional<std::string> NextSerialNumber(const std::string& serial) {
    // Example: "SN000123" splits after "SN", "000123" reads as 123, and the result is "SN000124".
    // A four-character serial is read whole, with split 0.
    const std::size_t split = serial.size() > kCounterDigits ? serial.size() - kCounterDigits : 0;
    const std::optional<int> number = ScanDecimal(serial.substr(split));
    if (!number) return std::nullopt;
    char digits[16];
    // 999999 + 1 is written with seven digits, so the serial grows by one character. A result
    // below six digits, such as a negative one, is zero-padded.
    std::snprintf(digits, sizeof digits, "%06d", *number + 1);
    return serial.substr(0, split) + digits;
}

bool EndsInCounter(const std::string& serial) {
    // A serial shorter than six characters never ends in a counter.
    return serial.size() >= kCounterDigits && std::all_of(serial.end() - kCounterDigits, serial.end(), IsDigit);
}

std::string BlankPadded(const std::string& text, std::size_t width) {
    std::string field(width, ' ');
    std::copy_n(text.begin(), std::min(text.size(), width), field.begin());
    return field;
}

}  // namespace serialtext
