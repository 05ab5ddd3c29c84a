#pragma once
// Wide printf with the conventions of the original platform's wide formatter:
// in a wide format %s is wide text and %S / %hs narrow, %I64u / %I64x / %I64d are
// 64-bit, int is 32 bits.  Arguments are captured with their types, so a mismatch
// prints something sensible instead of reading garbage, and a caller's text is only
// ever an argument, never a format.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>

namespace plat {

struct FmtArg {
    enum class Kind { Signed, Unsigned, Float, Wide, Narrow, Pointer };
    Kind kind = Kind::Signed;
    std::int64_t i = 0;   // signed and unsigned integers, as raw 64-bit bits
    double d = 0.0;
    const wchar_t* ws = nullptr;
    std::size_t wlen = 0;
    const char* ns = nullptr;
    std::size_t nlen = 0;
    const void* p = nullptr;
};

template <class T>
FmtArg MakeFmtArg(const T& v) {
    FmtArg a;
    using D = std::decay_t<T>;
    if constexpr (std::is_same_v<D, bool>) {
        a.kind = FmtArg::Kind::Signed;
        a.i = v ? 1 : 0;
    } else if constexpr (std::is_enum_v<D>) {
        a.kind = FmtArg::Kind::Signed;
        a.i = static_cast<std::int64_t>(v);
    } else if constexpr (std::is_integral_v<D> && std::is_signed_v<D>) {
        a.kind = FmtArg::Kind::Signed;
        a.i = static_cast<std::int64_t>(v);
    } else if constexpr (std::is_integral_v<D>) {
        a.kind = FmtArg::Kind::Unsigned;
        a.i = static_cast<std::int64_t>(static_cast<std::uint64_t>(v));
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = FmtArg::Kind::Float;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_same_v<D, std::wstring> || std::is_same_v<D, std::wstring_view>) {
        a.kind = FmtArg::Kind::Wide;
        a.ws = v.data();
        a.wlen = v.size();
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        a.kind = FmtArg::Kind::Narrow;
        a.ns = v.data();
        a.nlen = v.size();
    } else if constexpr (std::is_same_v<D, const wchar_t*> || std::is_same_v<D, wchar_t*>) {
        const wchar_t* text = v;
        a.kind = FmtArg::Kind::Wide;
        a.ws = text;
        a.wlen = text ? std::char_traits<wchar_t>::length(text) : 0;
    } else if constexpr (std::is_same_v<D, const char*> || std::is_same_v<D, char*> ||
                         std::is_same_v<D, const unsigned char*> || std::is_same_v<D, unsigned char*>) {
        const void* raw = v;
        a.kind = FmtArg::Kind::Narrow;
        a.ns = static_cast<const char*>(raw);
        a.nlen = a.ns ? std::char_traits<char>::length(a.ns) : 0;
    } else if constexpr (std::is_pointer_v<D>) {
        a.kind = FmtArg::Kind::Pointer;
        a.p = static_cast<const void*>(v);
    } else {
        static_assert(sizeof(D) == 0, "type cannot be formatted");
    }
    return a;
}

// Formats into at most maxChars characters.  Returns the length written, or -1 when
// the text was cut to fit (as the bounded formatter of the original platform does).
int FormatBoundedArgs(std::wstring& out, std::size_t maxChars, const wchar_t* fmt,
                      const FmtArg* args, std::size_t count);

template <class... A>
int FormatBounded(std::wstring& out, std::size_t maxChars, const wchar_t* fmt, const A&... args) {
    const FmtArg list[sizeof...(A) + 1] = {MakeFmtArg(args)..., FmtArg{}};
    return FormatBoundedArgs(out, maxChars, fmt, list, sizeof...(A));
}

// Unbounded convenience form (CString::Format).
template <class... A>
std::wstring Format(const wchar_t* fmt, const A&... args) {
    std::wstring out;
    const FmtArg list[sizeof...(A) + 1] = {MakeFmtArg(args)..., FmtArg{}};
    FormatBoundedArgs(out, static_cast<std::size_t>(-1), fmt, list, sizeof...(A));
    return out;
}

}  // namespace plat
