#pragma once
// The one conversion between the 8-bit texts of the device libraries and INI files and
// the program's wide text.  The 8-bit code page is taken as Latin-1: every byte maps to
// one character and back, so device bytes survive a round trip unchanged.
#include <optional>
#include <string>
#include <string_view>

namespace plat {

std::wstring NarrowToWide(std::string_view text);
// Characters outside 8 bits become '?'.
std::string WideToNarrow(std::wstring_view text);

// File names: the program's paths are Unicode text, the file system's names UTF-8 bytes.
// Every name the system gives has a wide form that turns back into the same bytes: a byte
// that is no part of a UTF-8 character stands as the lone surrogate U+DC00 + byte
// (U+DC80..U+DCFF), a code no character uses.  These two are the only conversion of a
// file name; device texts keep the 8-bit conversion above.
// A path holding a NUL, or a surrogate or code that no byte stands for, names no file:
// ToFsPath gives nullopt for it (and for an empty path).
std::optional<std::string> ToFsPath(std::wstring_view path);
std::wstring FromFsPath(std::string_view name);

// UTF-8 bytes of a wide text; a lone surrogate or a value beyond Unicode becomes '?'.
std::string ToUtf8(std::wstring_view text);

// UTF-16 code units of a wide text (for files that are written as UTF-16LE).
std::u16string ToUtf16(std::wstring_view text);
std::wstring FromUtf16(std::u16string_view text);
// The code units as UTF-16LE bytes, low byte first.
std::string Utf16LeBytes(std::u16string_view units);

}  // namespace plat
