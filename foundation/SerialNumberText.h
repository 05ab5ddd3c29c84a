#pragma once
// The serial-number texts of the production runs: quotes as the INI keeps them, the
// six-digit counter at their end, and the blank-padded field a drive receives.
#include <cstddef>
#include <optional>
#include <string>

namespace serialtext {

// Characters of the counter at the end of a serial number.
inline constexpr std::size_t kCounterDigits = 6;

// Double quotes at both ends removed (all of them, as a trim does).
std::string Unquoted(const std::string& serial);

// `serial` in double quotes.
std::string Quoted(const std::string& serial);

// The serial number after `serial`: its last six characters (all of it when shorter) read
// as "%d" reads a number (leading white space, a sign, digits up to the first other
// character), plus one, written with at least six digits, zero-padded, after the part
// before them.  None when those characters do not start with a number.
std::optional<std::string> NextSerialNumber(const std::string& serial);

// Whether the last six characters of `serial` are all decimal digits.
bool EndsInCounter(const std::string& serial);

// `text` over `width` blanks: its first `width` bytes, the rest of the field blank.
std::string BlankPadded(const std::string& text, std::size_t width);

}  // namespace serialtext
