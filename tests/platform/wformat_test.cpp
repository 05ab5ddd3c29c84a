/*
 * Tests plat::Format, a printf-like wide formatter, across several behaviours. It uses Windows
 * conventions: %s takes wide text, %S narrow text, and %I64 marks 64-bit integers. Missing or
 * mismatched arguments do not crash, widths and precisions have bounds, and a bounded variant cuts
 * its output and reports that it did. Floats always print a point, whatever the C locale is. The
 * last test switches to a comma locale through a scoped helper, formats, and restores the locale
 * before it asserts.
 */
#include "platform/wformat.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cwchar>

#include <cstdint>
#include <string>

#include "platform/text.h"
#include "tests/support/CommaLocale.h"

using plat::Format;

TEST(WFormat, WindowsConventions) {
    std::string narrow = "nar";
    std::wstring wide = L"wid";
    EXPECT_EQ(Format(L"%s|%S|%hs|%ls", wide, narrow, "abc", L"xyz"), L"wid|nar|abc|xyz");
    EXPECT_EQ(Format(L"%I64u %I64x %I64d", std::uint64_t{1} << 40, std::uint64_t{0xABCDEF012345}, std::int64_t{-5}),
              L"1099511627776 abcdef012345 -5");
    EXPECT_EQ(Format(L"%c%C%hc", L'A', 'b', 'c'), L"Abc");
    EXPECT_EQ(Format(L"%04d|%-4d|%4s|%08X|%#x", 7, 7, L"ab", 0xBEEFu, 255), L"0007|7   |  ab|0000BEEF|0xff");
    EXPECT_EQ(Format(L"%.2f GB", 1.0), L"1.00 GB");
    // -1 printed through %u and %x shows the value is taken as a 32-bit int: 4294967295 is 2^32 -
    // 1.
    EXPECT_EQ(Format(L"%d %u %x", -1, -1, -1), L"-1 4294967295 ffffffff");  // int is 32 bits
    // %hx keeps only the low 16 bits, so 0x12345 prints as 2345.
    EXPECT_EQ(Format(L"%02x %hx", std::uint8_t{0xA}, 0x12345), L"0a 2345");
    EXPECT_EQ(Format(L"100%%"), L"100%");
}

TEST(WFormat, CallerTextIsNeverAFormat) {
    // The second argument holds conversion specs, yet it is copied as plain text and never parsed
    // as a format.
    EXPECT_EQ(Format(L"%s -> %s\n", L"F", L"50%s %d %n"), L"F -> 50%s %d %n\n");
}

TEST(WFormat, MissingOrWrongArgumentsDoNotCrash) {
    // With no arguments at all, %s yields (null) and %d yields 0; an int passed to %s also gives
    // (null).
    EXPECT_EQ(Format(L"%s %d"), L"(null) 0");
    EXPECT_EQ(Format(L"%s", 5), L"(null)");
    EXPECT_EQ(Format(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)");
    EXPECT_EQ(Format(L"abc%"), L"abc%");
    // A float given to an integer conversion: its integral part, or 0 when it has none.
    EXPECT_EQ(Format(L"%d %d %d %d", 2.7, -2.7, 1e300, std::nan("")), L"2 -2 0 0");
}

TEST(WFormat, StarWidthAndPrecisionAreBoundedLikeLiteralOnes) {
    struct Case {
        const wchar_t* fmt;
        int field;
        std::size_t size;
        bool left;
    } cases[] = {
        {L"%*d", 1000000000, 4096, false},
        {L"%*d", INT_MIN, 4096, true},  // its magnitude does not fit an int
        {L"%*d", -3, 3, true},
        {L"%.*d", 1000000000, 4096, false},
        {L"%.*d", -1, 1, false},        // a negative precision is none
        {L"%5000d", 0, 4096, false},
    };
    for (const auto& c : cases) {
        // The star cases pass the field value before the number 7. find(L'7') shows where the
        // digit landed: index 0 for left placement, the last index when padding came first. Worked
        // case: width -3 gives "7  ", which is size 3 with the 7 at 0.
        std::wstring out = std::wcschr(c.fmt, L'*') ? Format(c.fmt, c.field, 7) : Format(c.fmt, 7);
        SCOPED_TRACE(testing::Message() << plat::WideToNarrow(c.fmt) << " " << c.field);
        EXPECT_EQ(out.size(), c.size);
        EXPECT_EQ(out.find(L'7'), c.left ? 0 : c.size - 1);
    }
}

// A limit of 5 characters: longer output is cut to the first 5 and -1 is returned, while output of
// exactly 5 fits and returns its length.
TEST(WFormat, BoundedCutsAndReports) {
    std::wstring out;
    EXPECT_EQ(plat::FormatBounded(out, 5, L"%s", L"abcdefgh"), -1);
    EXPECT_EQ(out, L"abcde");
    EXPECT_EQ(plat::FormatBounded(out, 5, L"%s", L"abcde"), 5);
}

TEST(WFormat, FloatsFollowPrintfAndIgnoreTheLocale) {
    struct Case {
        const wchar_t* fmt;
        double v;
        const wchar_t* want;
    } cases[] = {
        {L"%f", 1.5, L"1.500000"},     {L"%.2f", 1023.995, L"1024.00"}, {L"%8.3f", -2.25, L"  -2.250"},
        {L"%08.2f", -2.25, L"-0002.25"}, {L"%+.1f", 3.0, L"+3.0"},      {L"%e", 12345.0, L"1.234500e+04"},
        {L"%G", 0.0001, L"0.0001"},    {L"%g", 1e20, L"1e+20"},         {L"%.0f", 2.5, L"2"},
        {L"%#.0f", 2.0, L"2."},        {L"%-6.1f|", 1.0, L"1.0   |"},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::Format(c.fmt, c.v), c.want) << plat::Format(L"%s", c.fmt).size();
}

// A comma locale must not change the point (the C library's printf would).
TEST(WFormat, FloatsKeepThePointInACommaLocale) {
    dctest::ScopedCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << dctest::kNoCommaLocale;
    const std::wstring gigabytes = plat::Format(L"%.2f GB", 1.0);
    const std::wstring temperature = plat::Format(L"Max Temp: %-.2f\u2103|%8.3f|%e", 12.3456, -2.25, 12345.0);
    // The locale is restored before any expectation runs, so a failing check never leaves the
    // process in the comma locale.
    comma.Restore();
    EXPECT_EQ(gigabytes, L"1.00 GB");
    EXPECT_EQ(temperature, L"Max Temp: 12.35\u2103|  -2.250|1.234500e+04");
}
