#include "platform/text.h"

#include <gtest/gtest.h>

TEST(FileNames, UnicodePathsBecomeUtf8NamesAndBack) {
    struct Case {
        std::wstring path;
        std::string name;
    } cases[] = {
        {L"/tmp/a.ini", "/tmp/a.ini"},
        {L"/tmp/\u00e9t\u00e9/x", "/tmp/\xc3\xa9t\xc3\xa9/x"},
        {L"/\u4e2d\u6587/\u65e5\u5fd7.debug", "/\xe4\xb8\xad\xe6\x96\x87/\xe6\x97\xa5\xe5\xbf\x97.debug"},
        {std::wstring(1, static_cast<wchar_t>(0x1F600)), "\xf0\x9f\x98\x80"},
    };
    for (const auto& c : cases) {
        auto name = plat::ToFsPath(c.path);
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, c.name);
        EXPECT_EQ(plat::FromFsPath(c.name), c.path);
    }
}

TEST(FileNames, PathsThatNameNoFileAndBytesThatAreNotUtf8) {
    EXPECT_FALSE(plat::ToFsPath(L"").has_value());
    EXPECT_FALSE(plat::ToFsPath(std::wstring(L"a\0b", 3)).has_value());
    // A name that is not UTF-8 keeps every byte as one character.
    EXPECT_EQ(plat::FromFsPath("a\xff\xc3(b"), (std::wstring{L'a', 0xFF, 0xC3, L'(', L'b'}));
    EXPECT_EQ(plat::FromFsPath("\xe4\xb8"), (std::wstring{0xE4, 0xB8}));  // cut sequence
    EXPECT_EQ(plat::FromFsPath("\xc0\x80"), (std::wstring{0xC0, 0x80}));  // overlong
}

TEST(Utf8, EncodingBoundariesAndWhatHasNoEncoding) {
    const struct {
        std::wstring text;
        std::string bytes;
    } cases[] = {
        {{L'A', 0x7F}, "A\x7F"},
        {{0x80, 0x7FF}, "\xC2\x80\xDF\xBF"},
        {{0x800, 0x2103, 0xFFFF}, "\xE0\xA0\x80\xE2\x84\x83\xEF\xBF\xBF"},
        {{static_cast<wchar_t>(0x10000), static_cast<wchar_t>(0x10FFFF)}, "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        {{0xD800, L'x', 0xDFFF}, "?x?"},  // a lone surrogate is no character
        {{static_cast<wchar_t>(0x110000)}, "?"},
        {std::wstring(L"a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) EXPECT_EQ(plat::ToUtf8(c.text), c.bytes);
}
