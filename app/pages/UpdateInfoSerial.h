#pragma once
// The serial-number counter of the "UpdateInfo" page and the checks a batch of identity
// writes passes before any drive is written.  Qt-free.
#include <optional>
#include <string>
#include <vector>

namespace updateinfo {

// Double quotes at both ends removed (all of them, as a trim does).
std::string Unquoted(const std::string& serial);

// The serial number after `serial`: its last six characters (all of it when shorter) read
// as "%d" reads a number (leading white space, a sign, digits up to the first other
// character), plus one, written with at least six digits, zero-padded, after the part
// before them.  None when those characters do not start with a number.
std::optional<std::string> NextSerialNumber(const std::string& serial);

// `text` over `width` blanks: its first `width` bytes, the rest of the field blank.
std::string BlankPadded(const std::string& text, std::size_t width);

// Whether every character is printable ASCII (0x20 to 0x7E), as a drive's identity texts
// must be.
bool IsPrintableAscii(const std::wstring& text);

// Whether two of the texts are equal.
bool HasDuplicates(std::vector<std::wstring> texts);

}  // namespace updateinfo
