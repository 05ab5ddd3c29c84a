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

TEST(FileNames, PathsThatNameNoFile) {
    const std::wstring paths[] = {
        L"",
        std::wstring(L"a\0b", 3),
        {L'a', 0xD800, L'b'},                       // a surrogate that stands for no byte
        {L'a', 0xDC7F},                             // just below the bytes' codes
        {L'a', static_cast<wchar_t>(0x110000)},     // beyond Unicode
    };
    for (const std::wstring& path : paths) EXPECT_FALSE(plat::ToFsPath(path).has_value()) << path.size();
}

// A name the system gives, UTF-8 or not, turns into a wide path and back into the same
// bytes; the wide form of a byte that is not UTF-8 is no character a valid name decodes to.
TEST(FileNames, EveryNameTheSystemGivesTurnsBackIntoItsBytes) {
    const struct {
        std::string name;
        std::wstring path;
    } cases[] = {
        {"/tmp/caf\xE9/x", {L'/', L't', L'm', L'p', L'/', L'c', L'a', L'f', 0xDCE9, L'/', L'x'}},  // Latin-1
        {"/tmp/caf\xC3\xA9/x", L"/tmp/caf\u00e9/x"},                                              // UTF-8
        {"a\xff\xc3(b", {L'a', 0xDCFF, 0xDCC3, L'(', L'b'}},
        {"\xe4\xb8", {0xDCE4, 0xDCB8}},              // a cut sequence
        {"\xc0\x80", {0xDCC0, 0xDC80}},              // overlong
        {"\xed\xa0\x80", {0xDCED, 0xDCA0, 0xDC80}},  // an encoded surrogate
        {"\xf4\x90\x80\x80", {0xDCF4, 0xDC90, 0xDC80, 0xDC80}},  // beyond Unicode
    };
    for (const auto& c : cases) {
        EXPECT_EQ(plat::FromFsPath(c.name), c.path) << c.name;
        EXPECT_EQ(plat::ToFsPath(c.path), c.name);
    }
    for (int b = 0; b < 256; ++b) {
        const std::string name = "x" + std::string(1, static_cast<char>(b == 0 ? 1 : b)) + "y";
        EXPECT_EQ(plat::ToFsPath(plat::FromFsPath(name)), name) << b;
    }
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
