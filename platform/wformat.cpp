/*
 * Interprets a printf-style wide format against a list of typed arguments, writing through a Sink
 * that stops at maxChars and remembers that it cut. FormatBoundedArgs parses each % directive into
 * a Spec and hands it, with the next argument, to the integer, float, text or character writer;
 * each builds a body and PutPadded adds the width. Arguments are taken left to right, and a
 * missing one arrives as null and prints as zero or "(null)". Widths and precisions from the
 * format or from '*' are capped at kMaxFieldChars.
 */
#include "platform/wformat.h"

#include <charconv>
#include <cmath>
#include <cwctype>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace plat {
namespace {

// Widths and precisions beyond this are taken as this, so that no argument can make one
// conversion pad or zero-fill without end.
constexpr int kMaxFieldChars = 4096;

// Only the upper bound is applied; both callers make the value non-negative first.
int ClampField(std::int64_t v) {
    return v > kMaxFieldChars ? kMaxFieldChars : static_cast<int>(v);
}

// A floating argument given to an integer conversion: its integral part, 0 when it has none
// that fits (the cast itself would be undefined).
std::int64_t IntegralPart(double d) {
    // The negated test also sends NaN to 0, since every comparison with NaN is false; 9.2e18 keeps
    // the cast inside the int64 range.
    if (!(d > -9.2e18 && d < 9.2e18)) return 0;
    return static_cast<std::int64_t>(d);
}

// None, L and I32 all fall to 32 bits in Truncate and SignExtend; Ll, I64 and Z keep all 64.
enum class Len { None, Hh, H, L, Ll, I64, I32, Z };

struct Spec {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    // -1 means not given; a precision of 0 is a real value and makes a zero integer print no
    // digits.
    int width = -1;
    int precision = -1;
    Len len = Len::None;
    wchar_t conv = 0;
};

// Appends until out holds max_ characters, then drops the rest and sets cut_, so the output never
// grows past the bound and the caller can still report the cut.
class Sink {
public:
    Sink(std::wstring& out, std::size_t max) : out_(out), max_(max) {}
    void Put(wchar_t c) {
        if (out_.size() < max_) out_.push_back(c);
        else cut_ = true;
    }
    void Put(std::wstring_view s) { for (wchar_t c : s) Put(c); }
    void Pad(int n, wchar_t c) { for (int k = 0; k < n; ++k) Put(c); }
    bool Cut() const { return cut_; }

private:
    std::wstring& out_;
    std::size_t max_;
    bool cut_ = false;
};

void PutPadded(Sink& sink, const Spec& s, std::wstring_view body) {
    // Width counts the whole body, sign and prefix included; a body as wide or wider gets no
    // padding.
    int pad = s.width > static_cast<int>(body.size()) ? s.width - static_cast<int>(body.size()) : 0;
    if (!s.left) sink.Pad(pad, L' ');
    sink.Put(body);
    if (s.left) sink.Pad(pad, L' ');
}

std::uint64_t Truncate(std::uint64_t v, Len len) {
    switch (len) {
        // Example: %hx of 0x12345 keeps 0x2345.
        case Len::Hh: return v & 0xFFu;
        case Len::H: return v & 0xFFFFu;
        case Len::Ll:
        case Len::I64:
        case Len::Z: return v;
        default: return v & 0xFFFFFFFFu;  // int and long are 32 bits on the original platform
    }
}

// Reinterprets the low bits as signed: %hhd of 255 gives -1 and %d of 0xFFFFFFFF gives -1, while
// %lld of 0xFFFFFFFF gives 4294967295.
std::int64_t SignExtend(std::uint64_t v, Len len) {
    switch (len) {
        case Len::Hh: return static_cast<std::int8_t>(v);
        case Len::H: return static_cast<std::int16_t>(v);
        case Len::Ll:
        case Len::I64:
        case Len::Z: return static_cast<std::int64_t>(v);
        default: return static_cast<std::int32_t>(v);
    }
}

void PutInteger(Sink& sink, const Spec& s, const FmtArg* a) {
    std::uint64_t raw = 0;
    if (a) {
        // A float given to an integer conversion uses its integral part and a pointer its address,
        // instead of reading bits of the wrong kind.
        if (a->kind == FmtArg::Kind::Float) raw = static_cast<std::uint64_t>(IntegralPart(a->d));
        else if (a->kind == FmtArg::Kind::Pointer) raw = reinterpret_cast<std::uintptr_t>(a->p);
        else raw = static_cast<std::uint64_t>(a->i);
    }
    bool neg = false;
    std::uint64_t mag = 0;
    unsigned base = 10;
    bool upper = false;
    switch (s.conv) {
        case L'd':
        case L'i': {
            std::int64_t v = SignExtend(raw, s.len);
            neg = v < 0;
            // Negated in unsigned arithmetic, so INT64_MIN still yields its magnitude
            // 9223372036854775808 without signed overflow.
            mag = neg ? (0 - static_cast<std::uint64_t>(v)) : static_cast<std::uint64_t>(v);
            break;
        }
        case L'u': mag = Truncate(raw, s.len); break;
        case L'o': mag = Truncate(raw, s.len); base = 8; break;
        case L'x': mag = Truncate(raw, s.len); base = 16; break;
        case L'X': mag = Truncate(raw, s.len); base = 16; upper = true; break;
        default: break;
    }
    std::wstring digits;
    const wchar_t* set = upper ? L"0123456789ABCDEF" : L"0123456789abcdef";
    while (mag) {
        digits.insert(digits.begin(), set[mag % base]);
        mag /= base;
    }
    // Zero with precision 0 prints no digits; otherwise at least one '0'.
    if (digits.empty() && s.precision != 0) digits = L"0";
    // Precision is a minimum digit count: %.4d of 7 gives 0007.
    if (s.precision > static_cast<int>(digits.size()))
        digits.insert(0, static_cast<std::size_t>(s.precision) - digits.size(), L'0');
    std::wstring prefix;
    if (neg) prefix = L"-";
    else if (s.plus && (s.conv == L'd' || s.conv == L'i')) prefix = L"+";
    else if (s.space && (s.conv == L'd' || s.conv == L'i')) prefix = L" ";
    // No 0x is put before a value of zero.
    if (s.alt && base == 16 && digits != L"0") prefix += upper ? L"0X" : L"0x";
    // '#' with octal adds a leading 0 only when the digits do not already start with one,
    // including the empty digits of zero at precision 0.
    if (s.alt && base == 8 && (digits.empty() || digits[0] != L'0')) digits.insert(0, 1, L'0');
    // The '0' flag yields to '-' and to a precision; the zeros go between prefix and digits, so
    // %+06d of 42 gives +00042.
    if (s.zero && !s.left && s.precision < 0) {
        int total = static_cast<int>(prefix.size() + digits.size());
        if (s.width > total) digits.insert(0, static_cast<std::size_t>(s.width - total), L'0');
    }
    PutPadded(sink, s, prefix + digits);
}

void PutFloat(Sink& sink, const Spec& s, const FmtArg* a) {
    double v = 0;
    // An integer given to a float conversion is converted by value, unsigned ones through uint64
    // so large values stay positive.
    if (a) v = a->kind == FmtArg::Kind::Float ? a->d
             : a->kind == FmtArg::Kind::Unsigned ? static_cast<double>(static_cast<std::uint64_t>(a->i))
                                                 : static_cast<double>(a->i);
    // std::to_chars ignores the process locale, so the point is always '.'.
    std::chars_format form = std::chars_format::fixed;
    const wchar_t lower = static_cast<wchar_t>(std::towlower(s.conv));
    if (lower == L'e') form = std::chars_format::scientific;
    else if (lower == L'g') form = std::chars_format::general;
    else if (lower == L'a') form = std::chars_format::hex;
    // Precision is capped at 64 so any result fits body; the default is 6.
    const int precision = s.precision >= 0 ? (s.precision > 64 ? 64 : s.precision) : 6;
    // signbit rather than v < 0, so -0.0 and a negative NaN keep their '-'.
    const bool neg = std::signbit(v);
    const double mag = neg ? -v : v;
    char body[400];
    std::to_chars_result r{};
    if (std::isinf(mag) || std::isnan(mag)) {
        const char* t = std::isnan(mag) ? "nan" : "inf";
        r.ptr = body + std::strlen(t);
        std::memcpy(body, t, std::strlen(t));
    } else if (form == std::chars_format::fixed && mag >= 1e300) {
        r = std::to_chars(body, body + sizeof body, mag, std::chars_format::scientific, precision);
    } else {
        r = std::to_chars(body, body + sizeof body, mag, form, precision);
    }
    std::wstring digits;
    for (const char* q = body; q < r.ptr; ++q) {
        wchar_t c = static_cast<wchar_t>(static_cast<unsigned char>(*q));
        // An uppercase conversion uppercases every character: %E of 1.5 gives 1.500000E+00 and %F
        // of infinity gives INF.
        digits.push_back(std::iswupper(s.conv) ? static_cast<wchar_t>(std::towupper(c)) : c);
    }
    // '#' forces a decimal point, placed before any exponent: %#.0e of 3 turns 3e+00 into 3.e+00.
    if (s.alt && digits.find(L'.') == std::wstring::npos && lower != L'a') {
        auto e = digits.find_first_of(L"eE");
        digits.insert(e == std::wstring::npos ? digits.size() : e, 1, L'.');
    }
    std::wstring prefix = neg ? L"-" : s.plus ? L"+" : s.space ? L" " : L"";
    // No zero padding for inf and nan; unlike the integer path, a precision does not switch it
    // off.
    if (s.zero && !s.left && std::isfinite(mag)) {
        int total = static_cast<int>(prefix.size() + digits.size());
        if (s.width > total) digits.insert(0, static_cast<std::size_t>(s.width - total), L'0');
    }
    PutPadded(sink, s, prefix + digits);
}

void PutText(Sink& sink, const Spec& s, const FmtArg* a) {
    std::wstring body;
    if (!a || (a->kind == FmtArg::Kind::Wide && !a->ws) || (a->kind == FmtArg::Kind::Narrow && !a->ns)) {
        body = L"(null)";
    } else if (a->kind == FmtArg::Kind::Wide) {
        // Copied by its stored length, so a std::wstring argument keeps any embedded NULs.
        body.assign(a->ws, a->wlen);
    } else if (a->kind == FmtArg::Kind::Narrow) {
        body.reserve(a->nlen);
        // Narrow bytes widen as Latin-1, one character each, as NarrowToWide does.
        for (std::size_t k = 0; k < a->nlen; ++k) body.push_back(static_cast<wchar_t>(static_cast<unsigned char>(a->ns[k])));
    } else {
        body = L"(null)";  // a number passed for a text: never dereference it
    }
    // For text, precision is a maximum length: %.3s of "abcdef" gives abc.
    if (s.precision >= 0 && body.size() > static_cast<std::size_t>(s.precision)) body.resize(static_cast<std::size_t>(s.precision));
    PutPadded(sink, s, body);
}

void PutChar(Sink& sink, const Spec& s, const FmtArg* a, bool narrow) {
    std::uint64_t v = a ? static_cast<std::uint64_t>(a->i) : 0;
    // Narrow keeps the low byte, wide the low 16 bits: %hc of 0x141 prints 'A'.
    wchar_t c = narrow ? static_cast<wchar_t>(v & 0xFF) : static_cast<wchar_t>(v & 0xFFFF);
    PutPadded(sink, s, std::wstring_view(&c, 1));
}

}  // namespace

int FormatBoundedArgs(std::wstring& out, std::size_t maxChars, const wchar_t* fmt, const FmtArg* args,
                      std::size_t count) {
    // out is always rebuilt from empty; a null fmt leaves it empty and returns 0.
    out.clear();
    Sink sink(out, maxChars);
    if (!fmt) return 0;
    std::size_t next = 0;
    // Each call hands out the next argument once; past the end it returns null, so a short list
    // never reads outside args.
    auto take = [&]() -> const FmtArg* { return next < count ? &args[next++] : nullptr; };
    for (const wchar_t* p = fmt; *p; ++p) {
        if (*p != L'%') {
            sink.Put(*p);
            continue;
        }
        const wchar_t* start = p;
        ++p;
        if (*p == L'%') {
            sink.Put(L'%');
            continue;
        }
        Spec s;
        for (;; ++p) {
            if (*p == L'-') s.left = true;
            else if (*p == L'+') s.plus = true;
            else if (*p == L' ') s.space = true;
            else if (*p == L'#') s.alt = true;
            else if (*p == L'0') s.zero = true;
            else break;
        }
        if (*p == L'*') {
            const FmtArg* w = take();
            // The argument is an int; a negative one means left-aligned.
            std::int64_t v = w ? static_cast<std::int32_t>(w->i) : 0;
            if (v < 0) { s.left = true; v = -v; }
            s.width = ClampField(v);
            ++p;
        } else if (*p >= L'0' && *p <= L'9') {
            s.width = 0;
            // Digits are capped as they accumulate, so a very long width in the format cannot
            // overflow int.
            while (*p >= L'0' && *p <= L'9') { s.width = s.width * 10 + (*p - L'0'); if (s.width > kMaxFieldChars) s.width = kMaxFieldChars; ++p; }
        }
        if (*p == L'.') {
            ++p;
            s.precision = 0;
            if (*p == L'*') {
                const FmtArg* w = take();
                std::int64_t v = w ? static_cast<std::int32_t>(w->i) : 0;
                // A negative precision from '*' counts as not given.
                s.precision = v < 0 ? -1 : ClampField(v);
                ++p;
            } else {
                while (*p >= L'0' && *p <= L'9') { s.precision = s.precision * 10 + (*p - L'0'); if (s.precision > kMaxFieldChars) s.precision = kMaxFieldChars; ++p; }
            }
        }
        bool hMod = false, wMod = false;
        if (p[0] == L'I' && p[1] == L'6' && p[2] == L'4') { s.len = Len::I64; p += 3; }
        else if (p[0] == L'I' && p[1] == L'3' && p[2] == L'2') { s.len = Len::I32; p += 3; }
        else if (p[0] == L'I') { s.len = Len::I64; p += 1; }
        else if (p[0] == L'h' && p[1] == L'h') { s.len = Len::Hh; p += 2; }
        else if (p[0] == L'h') { s.len = Len::H; hMod = true; p += 1; }
        else if (p[0] == L'l' && p[1] == L'l') { s.len = Len::Ll; p += 2; }
        else if (p[0] == L'l' || p[0] == L'w') { s.len = Len::L; wMod = true; p += 1; }
        else if (p[0] == L'z' || p[0] == L'j' || p[0] == L't') { s.len = Len::Z; p += 1; }
        else if (p[0] == L'L') { p += 1; }
        s.conv = *p;
        switch (s.conv) {
            case L'd': case L'i': case L'u': case L'o': case L'x': case L'X':
                PutInteger(sink, s, take());
                break;
            case L'f': case L'F': case L'e': case L'E': case L'g': case L'G': case L'a': case L'A':
                PutFloat(sink, s, take());
                break;
            case L's':
            case L'S':
                // The argument carries its own width (wide or narrow), so both read it right.
                PutText(sink, s, take());
                break;
            case L'c':
                // In a wide format %c is a wide character unless h makes it narrow.
                PutChar(sink, s, take(), hMod);
                break;
            case L'C':
                // %C is narrow unless l or w makes it wide.
                PutChar(sink, s, take(), !wMod);
                break;
            case L'p': {
                // Printed as 16 uppercase hex digits with the spec's flags and width kept: a
                // pointer 0x1234 gives 0000000000001234.
                Spec ps = s;
                ps.conv = L'X';
                ps.len = Len::I64;
                ps.precision = 16;
                PutInteger(sink, ps, take());
                break;
            }
            case L'n':
                // The argument is still consumed, so the directives after it take the right ones.
                take();  // never write through an argument
                break;
            case 0:
                // a lone '%' at the end: print what was there
                for (const wchar_t* q = start; *q; ++q) sink.Put(*q);
                // Step back so the loop's ++p lands on the terminator and the loop condition ends
                // it, instead of reading past the end.
                --p;
                break;
            default:
                // An unknown conversion is printed as written, from '%' through the conversion
                // character, and takes no argument: %q prints %q.
                for (const wchar_t* q = start; q <= p; ++q) sink.Put(*q);
                break;
        }
        if (!*p) break;
    }
    // -1 whenever any character was dropped, even though out then holds exactly maxChars; Format
    // passes the largest size_t, so it never cuts.
    return sink.Cut() ? -1 : static_cast<int>(out.size());
}

}  // namespace plat
