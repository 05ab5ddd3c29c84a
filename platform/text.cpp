/*
 * Converts the program's wide text to and from three byte forms: Latin-1 for device and INI texts,
 * UTF-8 for file names, and UTF-16 for UTF-16LE files. The file-name pair round-trips any byte
 * string: FromFsPath decodes with DecodeUtf8 and escapes each byte that starts no valid character
 * as U+DC80..U+DCFF, and ToFsPath turns those escapes back into the raw bytes while encoding
 * everything else with ToUtf8. The UTF-16 functions join and split surrogate pairs, and
 * Utf16LeBytes lays the units out low byte first.
 */
#include "platform/text.h"

namespace plat {

std::wstring NarrowToWide(std::string_view text) {
    std::wstring out;
    out.reserve(text.size());
    // The double cast stops a byte such as 0xE9 from sign-extending into a huge wchar_t; it
    // becomes U+00E9.
    for (char c : text) out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    return out;
}

std::string WideToNarrow(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    // Casting through unsigned makes a negative wchar_t land above 0xFF, so it becomes '?' too.
    for (wchar_t c : text) out.push_back(static_cast<unsigned>(c) <= 0xFF ? static_cast<char>(c) : '?');
    return out;
}

std::string ToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        // Each wide unit is taken as a whole code point. Example: U+00E9 is below 0x800, so it
        // gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
        if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = U'?';
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

// A file-name byte that is not UTF-8 stands as this code plus the byte (0x80..0xFF).
constexpr char32_t kByteEscape = 0xDC00;
constexpr char32_t kFirstEscaped = kByteEscape + 0x80;
constexpr char32_t kLastEscaped = kByteEscape + 0xFF;

}  // namespace

std::optional<std::string> ToFsPath(std::wstring_view path) {
    if (path.empty()) return std::nullopt;
    std::string name;
    name.reserve(path.size());
    for (wchar_t wc : path) {
        const auto c = static_cast<char32_t>(wc);
        // An escape goes back out as its raw byte: U+DCE9 becomes 0xE9. Nothing below U+DC80 is an
        // escape, since a byte under 0x80 always decodes as itself.
        if (c >= kFirstEscaped && c <= kLastEscaped) {
            name.push_back(static_cast<char>(c - kByteEscape));
        } else if (c == 0 || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            return std::nullopt;
        } else {
            name += ToUtf8(std::wstring_view(&wc, 1));
        }
    }
    return name;
}

namespace {
// The code point of the UTF-8 sequence at name[k], and its length; 0 when it is not one.
std::size_t DecodeUtf8(std::string_view name, std::size_t k, char32_t& c) {
    const auto b = static_cast<unsigned char>(name[k]);
    if (b < 0x80) {
        c = b;
        return 1;
    }
    // Lead bytes 0x80..0xC1 and 0xF5..0xFF get length 0 and fail here, as does a sequence that
    // would run past the end.
    std::size_t length = b >= 0xC2 && b <= 0xDF ? 2 : b >= 0xE0 && b <= 0xEF ? 3 : b >= 0xF0 && b <= 0xF4 ? 4 : 0;
    if (length == 0 || k + length > name.size()) return 0;
    // The lead byte keeps 7 - length payload bits: for length 3 the mask is 0x7F >> 3 = 0x0F, so
    // 0xE2 contributes 2.
    c = b & (0x7F >> length);
    for (std::size_t j = 1; j < length; ++j) {
        const auto cb = static_cast<unsigned char>(name[k + j]);
        if ((cb & 0xC0) != 0x80) return 0;
        c = (c << 6) | (cb & 0x3F);
    }
    // Overlong forms and encoded surrogates are refused, so each accepted sequence is the only
    // UTF-8 spelling of its code point and ToFsPath rebuilds the same bytes. Example: 0xE0 0x80
    // 0x80 decodes to 0, below 0x800, and fails.
    const char32_t minimum = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    return length;
}
}  // namespace

std::wstring FromFsPath(std::string_view name) {
    std::wstring out;
    out.reserve(name.size());
    for (std::size_t k = 0; k < name.size();) {
        char32_t c = 0;
        const std::size_t length = DecodeUtf8(name, k, c);
        // A bad byte is escaped alone and decoding resumes at the next byte: 0xE9 0x41 gives
        // U+DCE9 then 'A', because a 3-byte sequence cannot start with only two bytes left.
        if (length == 0) {
            out.push_back(static_cast<wchar_t>(kByteEscape + static_cast<unsigned char>(name[k])));  // not UTF-8
            ++k;
        } else {
            out.push_back(static_cast<wchar_t>(c));
            k += length;
        }
    }
    return out;
}

std::string Utf16LeBytes(std::u16string_view units) {
    std::string bytes;
    bytes.reserve(units.size() * 2);
    for (char16_t u : units) {
        // Low byte first, so u'A' (0x0041) becomes 0x41 0x00.
        bytes.push_back(static_cast<char>(u & 0xFF));
        bytes.push_back(static_cast<char>(u >> 8));
    }
    return bytes;
}

std::u16string ToUtf16(std::wstring_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        auto c = static_cast<char32_t>(wc);
        // Example: U+1F600 minus 0x10000 is 0xF600, giving units 0xD83D and 0xDE00. Values below
        // 0x10000, lone surrogates included, pass through as one unit.
        if (c >= 0x10000 && c <= 0x10FFFF) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else if (c > 0x10FFFF) {
            out.push_back(u'?');
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::wstring FromUtf16(std::u16string_view text) {
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t k = 0; k < text.size(); ++k) {
        char32_t c = text[k];
        // Only a high surrogate directly followed by a low one is joined (0xD83D 0xDE00 gives
        // 0x10000 + 0xF400 + 0x200 = U+1F600); an unpaired surrogate is kept as its own value.
        if (c >= 0xD800 && c <= 0xDBFF && k + 1 < text.size() && text[k + 1] >= 0xDC00 && text[k + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[k + 1] - 0xDC00);
            ++k;
        }
        out.push_back(static_cast<wchar_t>(c));
    }
    return out;
}

}  // namespace plat
