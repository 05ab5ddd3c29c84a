#pragma once
// Number texts of INI values, read and written the way the C library does in the "C"
// locale, whatever locale the process runs in.
#include <cstdarg>
#include <string>
#include <string_view>

namespace ininum {

// "%d", "0x%x" and "%.<precision>f".
std::string FormatDecimal(int value);
std::string FormatHex(unsigned value);
std::string FormatFixed(double value, int precision);

// strtol with base 0 (white space, sign, 0x / leading-0 octal / decimal, stops at the first
// byte that does not fit), clamped to the 32-bit range.
int ParseStrtol(std::string_view text);
// sscanf(text, "0x%x"): the text must begin with "0x"; 0 when nothing is stored.  A number
// beyond 32 bits gives 0xFFFFFFFF.
unsigned ParseScanfHex(std::string_view text);
// atof.
double ParseAtof(const std::string& text);

// vsscanf in the "C" locale.
int VScanInCLocale(const char* text, const char* format, va_list args);

}  // namespace ininum
