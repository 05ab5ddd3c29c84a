/*
 * Checks the free helpers of GlobalFunc against fixed inputs: parsing compiler date and time texts
 * into a SYSTEMTIME, version text, byte and bit order, digit conversion, random numbers, narrow
 * and wide text, and command-line splitting. File helpers run inside a TempFolder, which the
 * module-path test shows is also the program folder. They cover existence checks, saving, reading,
 * directory creation and full-path expansion, including folders with non-ASCII names and a deleted
 * current directory. Tests that change the current directory restore it before any expectation
 * runs. Case tables use SCOPED_TRACE to name the failing input.
 */
#include "foundation/GlobalFunc.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/build_info.h"
#include "platform/program_folder.h"
#include "platform/text.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode, so CR LF and zero bytes come back unchanged; a file that
// cannot be opened gives an empty string.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives the wide path the helpers take, converted by plat::FromFsPath from the path's native
// bytes; the program folder below is set through the same conversion.
std::wstring W(const fs::path& p) { return plat::FromFsPath(p.string()); }

// Each case pairs a compiler date text with a time text and the fields expected. The date is a
// month name, a day padded with a blank to two places, and a year, so "Jan  5 2019" gives day 5.
// Every month name appears.
TEST(GlobalFunc, BuildTimeFromTheCompilerTexts) {
    struct Case {
        const char* date;
        const char* time;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {"Jan 25 2019", "17:24:54", 2019, 1, 25, 17, 24, 54},
        {"Jan  5 2019", "00:00:00", 2019, 1, 5, 0, 0, 0},
        {"Feb 28 2024", "01:02:03", 2024, 2, 28, 1, 2, 3},
        {"Mar  1 2020", "23:59:59", 2020, 3, 1, 23, 59, 59},
        {"Apr 30 2021", "12:00:00", 2021, 4, 30, 12, 0, 0},
        {"May 15 2022", "08:30:00", 2022, 5, 15, 8, 30, 0},
        {"Jun  9 2023", "09:09:09", 2023, 6, 9, 9, 9, 9},
        {"Jul 31 2025", "10:11:12", 2025, 7, 31, 10, 11, 12},
        {"Aug 10 2026", "13:14:15", 2026, 8, 10, 13, 14, 15},
        {"Sep 11 2027", "16:17:18", 2027, 9, 11, 16, 17, 18},
        {"Oct 12 2028", "19:20:21", 2028, 10, 12, 19, 20, 21},
        {"Nov 13 2029", "22:23:24", 2029, 11, 13, 22, 23, 24},
        {"Dec 25 2026", "17:24:54", 2026, 12, 25, 17, 24, 54},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.date);
        // dayOfWeek and milliseconds start non-zero so the expectations below show the parser
        // clears the fields it does not read.
        SYSTEMTIME t;
        t.dayOfWeek = 3;
        t.milliseconds = 7;
        GetBuildTimeFromTexts(c.date, c.time, &t);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, c.second);
        EXPECT_EQ(t.dayOfWeek, 0);
        EXPECT_EQ(t.milliseconds, 0);
    }
}

// The record is left uninitialised here, so these zero expectations hold only if the call itself
// writes the zeros for texts shorter than the fixed layout or for null texts.
TEST(GlobalFunc, BuildTimeOfShortTextsStaysZero) {
    SYSTEMTIME t;
    GetBuildTimeFromTexts("Jan", "17:2", &t);
    EXPECT_EQ(t.year, 0);
    EXPECT_EQ(t.month, 0);
    EXPECT_EQ(t.hour, 0);
    GetBuildTimeFromTexts(nullptr, nullptr, &t);
    EXPECT_EQ(t.day, 0);
    GetBuildTimeFromTexts("Jan 25 2019", "17:24:54", nullptr);  // no record: nothing happens
}

// Parses this build's own compiler texts, so only plausible ranges can be checked, not exact
// values.
TEST(GlobalFunc, ProgramBuildTimeParsesThisBuildsTexts) {
    SYSTEMTIME t;
    GetProgramBuildTime(&t);
    EXPECT_GE(t.year, 2000);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_GE(t.day, 1);
    EXPECT_LE(t.day, 31);
    EXPECT_LE(t.hour, 23);
}

// GetVersionString writes only when plat::FileVersionText has text; with none, the earlier content
// of the output survives.
TEST(GlobalFunc, VersionStringKeepsTheOutputOnlyWhenThereIsNoVersion) {
    std::wstring version = L"before";
    GetVersionString(version);
    if (plat::FileVersionText().empty()) {
        EXPECT_EQ(version, L"before");
    } else {
        EXPECT_EQ(version, plat::FileVersionText());
    }
}

// The narrow text is the wide version's characters 0, 2 and 3 with a '.' after the first; a
// version beginning "2.31" gives "2.31". The buffer size decides how much fits. Eight bytes take
// all four characters and the terminator. Four bytes take three characters and the terminator,
// dropping the last digit. Three bytes are refused.
TEST(GlobalFunc, VersionTextAIsAlwaysTerminated) {
    std::wstring v;
    GetVersionString(v);
    ASSERT_GE(v.size(), 4u);
    // The '#' fill makes a missing terminator show up in the string comparison.
    std::array<char, 8> big;
    big.fill('#');
    GetVersionTextA(big.data(), big.size());
    EXPECT_EQ(std::string(big.data()), plat::WideToNarrow(std::wstring{v[0], L'.', v[2], v[3]}));
    std::array<char, 4> four;
    four.fill('#');
    GetVersionTextA(four.data(), four.size());
    EXPECT_EQ(four[3], '\0');
    EXPECT_EQ(std::string(four.data()), plat::WideToNarrow(std::wstring{v[0], L'.', v[2]}));
    std::array<char, 3> small{'#', '#', '#'};
    GetVersionTextA(small.data(), small.size());  // too small: untouched
    EXPECT_EQ(small[0], '#');
}

// Each word becomes two bytes, high byte first. 0x4142 gives 'A' then 'B', and 0x2000 gives a
// blank then a zero byte, hence "ABCD \0". A null source, a null destination or a negative count
// must write nothing, which the 0xEE fill shows.
TEST(GlobalFunc, WordsToBigEndianBytesPutsTheHighByteFirst) {
    const std::uint16_t words[] = {0x4142, 0x4344, 0x2000};
    std::array<std::uint8_t, 6> out;
    out.fill(0xEE);
    WordsToBigEndianBytes(words, 3, out.data());
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string("ABCD \0", 6));
    out.fill(0xEE);
    WordsToBigEndianBytes(nullptr, 3, out.data());
    WordsToBigEndianBytes(words, 3, nullptr);
    WordsToBigEndianBytes(words, -1, out.data());
    EXPECT_EQ(out[0], 0xEE);
}

// With only a TempFolder made, GetModulePath replaces "old" with the folder's wide path. The
// narrow form compared with the folder plus "/" shows that the path ends in a separator.
// SetProgramFolder changes what the next call returns.
TEST(GlobalFunc, ModulePathIsTheProgramFolder) {
    dctest::TempFolder folder;
    std::wstring path = L"old";
    GetModulePath(path);
    EXPECT_EQ(path, folder.wide());
    std::string narrow;
    GetModulePathA(narrow);
    EXPECT_EQ(narrow, folder.path().string() + "/");
    plat::SetProgramFolder(L"/");
    GetModulePath(path);
    EXPECT_EQ(path, L"/");
}

// Fixture giving each file test its own TempFolder, which also serves as the program folder.
class GlobalFuncFiles : public ::testing::Test {
protected:
    dctest::TempFolder folder_;
};

// Each case gives the path passed, whether it names an existing regular file, and the path left
// afterwards. Backslashes turn into '/'. Directories and '.' entries count as not found. '*' and
// '?' are matched literally, so they find only a file whose name holds that character.
TEST_F(GlobalFuncFiles, IsFileExistTestsThePathLiterally) {
    fs::create_directory(folder_ / "sub");
    std::ofstream(folder_ / "sub" / "aXb.ini") << "x";
    std::ofstream(folder_ / "star*name.ini") << "x";
    struct Case {
        std::wstring path;
        int found;
        std::wstring after;
    } cases[] = {
        {W(folder_ / "sub"), 0, W(folder_ / "sub")},                                  // a directory
        {W(folder_ / "sub") + L"/", 0, W(folder_ / "sub") + L"/"},
        {W(folder_.path()) + L"\\sub\\.", 0, W(folder_.path()) + L"/sub/."},          // "." entry
        {W(folder_ / "sub" / "aXb.ini"), 1, W(folder_ / "sub" / "aXb.ini")},          // a file
        {W(folder_.path()) + L"\\sub\\aXb.ini", 1, W(folder_ / "sub" / "aXb.ini")},   // '\\' taken as '/'
        {W(folder_ / "sub" / "a*b.ini"), 0, W(folder_ / "sub" / "a*b.ini")},          // no wildcard match
        {W(folder_ / "sub" / "a?b.ini"), 0, W(folder_ / "sub" / "a?b.ini")},
        {W(folder_ / "star*name.ini"), 1, W(folder_ / "star*name.ini")},              // '*' is a name character
        {W(folder_ / "missing.ini"), 0, W(folder_ / "missing.ini")},
        {W(folder_.path()) + L"/\x4E2D.ini", 0, W(folder_.path()) + L"/\x4E2D.ini"},  // cannot be a file name here
        {L"", 0, L""},
    };
    // Taken by reference because IsFileExist rewrites its argument in place.
    for (auto& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.path));
        EXPECT_EQ(IsFileExist(c.path), c.found);
        EXPECT_EQ(c.path, c.after);
    }
}

// A relative name is resolved against the current directory, and the argument is rewritten to the
// absolute path. The directory is restored before the expectations so a failure cannot leave the
// process inside the temporary folder.
TEST_F(GlobalFuncFiles, IsFileExistGivesTheAbsolutePathOfARelativeName) {
    std::ofstream(folder_ / "rel.txt") << "x";
    const fs::path before = fs::current_path();
    fs::current_path(folder_.path());
    std::wstring path = L"rel.txt";
    int found = IsFileExist(path);
    fs::current_path(before);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(path, W(folder_ / "rel.txt"));
}

// A zero or negative length, a null buffer and an empty path are all refused before any file is
// opened, so out.bin never appears. A save through a regular file used as a folder fails.
TEST_F(GlobalFuncFiles, SaveBufferToFileWritesOrTouchesNothing) {
    const fs::path file = folder_ / "out.bin";
    const std::uint8_t data[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(SaveBufferToFile(W(file), data, 0), 0);
    EXPECT_EQ(SaveBufferToFile(W(file), data, -4), 0);
    EXPECT_EQ(SaveBufferToFile(W(file), nullptr, 10), 0);
    EXPECT_EQ(SaveBufferToFile(L"", data, 10), 0);
    EXPECT_FALSE(fs::exists(file));

    EXPECT_EQ(SaveBufferToFile(W(file), data, 10), 1);
    EXPECT_EQ(SaveBufferToFile(W(file), data + 7, 3), 1);  // an existing file is emptied first
    EXPECT_EQ(ReadBytes(file), std::string("\x08\x09\x0A", 3));

    std::ofstream(folder_ / "plain") << "x";
    EXPECT_EQ(SaveBufferToFile(W(folder_ / "plain" / "inside.bin"), data, 10), 0);
}

// Byte i is i * 0x11 % 256, giving 00 up to FF for i = 0..15 and 272 % 256 = 0x10 for i = 16. Each
// byte is two upper-case hex digits and a blank. CR LF follows a sixteenth byte only when more
// bytes come, so 17 bytes give one break and exactly 16 give none. A zero count fails without
// creating the file.
TEST_F(GlobalFuncFiles, SaveHexTextFileBreaksTheLineAfterEvery16Bytes) {
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 17; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 0x11 % 256));
    const fs::path file = folder_ / "hex.txt";
    ASSERT_EQ(SaveHexTextFile(W(file), bytes.data(), 17), 1);
    EXPECT_EQ(ReadBytes(file),
              "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF \r\n"
              "10 ");
    ASSERT_EQ(SaveHexTextFile(W(file), bytes.data(), 16), 1);
    EXPECT_EQ(ReadBytes(file), "00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF ");
    EXPECT_EQ(SaveHexTextFile(W(folder_ / "none.txt"), bytes.data(), 0), 0);
    EXPECT_FALSE(fs::exists(folder_ / "none.txt"));
}

// SafeFileLength gives 0 for folders and missing files. SafeReadFile succeeds only when the file
// holds at least the count asked, so 6 from a 5-byte file fails. GetFileModifiedTime resets the
// time to 0 when the file is missing.
TEST_F(GlobalFuncFiles, SafeReadsNeedTheWholeFile) {
    const fs::path file = folder_ / "five.bin";
    std::ofstream(file, std::ios::binary) << "12345";
    EXPECT_EQ(SafeFileLength(W(file)), 5u);
    EXPECT_EQ(SafeFileLength(W(folder_.path())), 0u);  // a folder has no file length
    EXPECT_EQ(SafeFileLength(W(folder_ / "missing")), 0u);
    char buf[8] = {};
    EXPECT_EQ(SafeReadFile(W(file), buf, 5), 1);
    EXPECT_EQ(std::string(buf, 5), "12345");
    EXPECT_EQ(SafeReadFile(W(file), buf, 6), 0);  // shorter than asked
    EXPECT_EQ(SafeReadFile(W(file), nullptr, 5), 0);
    EXPECT_EQ(SafeReadFile(W(file), buf, 0), 0);

    std::int64_t time = -1;
    EXPECT_EQ(GetFileModifiedTime(W(file), &time), 1);
    EXPECT_GT(time, 0);
    EXPECT_EQ(GetFileModifiedTime(W(folder_ / "missing"), &time), 0);
    EXPECT_EQ(time, 0);
}

// The last level counts as a file name and is not created, while every folder above it is. A
// second call over existing folders still succeeds. When a level cannot be made, here because
// "plain" is a regular file, the call returns 0 and the ScopedMainWindow host records one message
// box naming the blocking level with a trailing '/'.
TEST_F(GlobalFuncFiles, CheckAndCreateDirectoryCreatesEveryLevelButTheLast) {
    const std::wstring path = W(folder_ / "a" / "b" / "c" / "name.txt");
    EXPECT_EQ(CheckAndCreateDirectory(path), 1);
    EXPECT_TRUE(fs::is_directory(folder_ / "a" / "b" / "c"));
    EXPECT_FALSE(fs::exists(folder_ / "a" / "b" / "c" / "name.txt"));
    EXPECT_EQ(CheckAndCreateDirectory(path), 1);  // everything exists already

    std::ofstream(folder_ / "plain") << "x";
    dctest::ScopedMainWindow window;
    EXPECT_EQ(CheckAndCreateDirectory(W(folder_ / "plain" / "sub" / "f.txt")), 0);
    ASSERT_EQ(window.host.Boxes().size(), 1u);
    EXPECT_EQ(window.host.Boxes()[0].text, L"Create Directory (" + W(folder_ / "plain") + L"/): Failed !");

    // A Unicode level becomes its UTF-8 name; a level no name can spell (a NUL) fails.
    EXPECT_EQ(CheckAndCreateDirectory(W(folder_.path()) + L"/\x4E2D/f.txt"), 1);
    EXPECT_TRUE(fs::is_directory(folder_ / "\xE4\xB8\xAD"));
    // The explicit length keeps the embedded NUL inside the wide string; without it the text would
    // stop after "/a".
    EXPECT_EQ(CheckAndCreateDirectory(W(folder_.path()) + std::wstring(L"/a\0b/f.txt", 11)), 0);
    // The level holding a NUL fails and adds a second message box.
    EXPECT_EQ(window.host.Boxes().size(), 2u);
}

// The current directory is deleted while the process stands in it, so a relative path has no base
// and the call must return 0. The level name carries the process id so concurrent runs cannot
// collide. Any stray folder in the root is removed before the expectations.
TEST_F(GlobalFuncFiles, CheckAndCreateDirectoryWithoutACurrentDirectoryCreatesNothing) {
    const fs::path before = fs::current_path();
    const fs::path gone = folder_ / "gone";
    fs::create_directory(gone);
    fs::current_path(gone);
    fs::remove(gone);
    const std::string level = "dctest_cwd_gone_" + std::to_string(::getpid());
    int result = CheckAndCreateDirectory(plat::NarrowToWide(level + "/f.txt"));
    fs::current_path(before);
    std::error_code ec;
    bool madeInRoot = fs::exists(fs::path("/") / level, ec);
    fs::remove(fs::path("/") / level, ec);
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(madeInRoot) << "a relative path is never taken from the root";
}

// A program folder or current folder whose name is not plain ASCII: not UTF-8 (Latin-1
// E9) or UTF-8 ("zo\u00eb").  The wide path of the name the system gives names that folder
// again for every file helper, and no second, misnamed folder is made.
TEST_F(GlobalFuncFiles, FoldersWhoseNamesAreNotPlainAsciiAreFoundAgain) {
    const std::vector<std::string> leaves = {"caf\xE9", "zo\xC3\xAB"};
    const fs::path before = fs::current_path();
    for (const std::string& leaf : leaves) {
        SCOPED_TRACE(leaf);
        const fs::path dir = folder_ / leaf;
        fs::create_directory(dir);
        // The program folder is set from the folder's native bytes through plat::FromFsPath with a
        // trailing '/'. Every helper below must turn that wide text back into the same bytes.
        plat::SetProgramFolder(plat::FromFsPath(dir.string() + "/"));
        std::wstring module;
        GetModulePath(module);
        const std::uint8_t data[] = {1, 2, 3};
        EXPECT_EQ(SaveBufferToFile(module + L"config.bin", data, 3), 1);
        EXPECT_EQ(ReadBytes(dir / "config.bin"), std::string("\x01\x02\x03", 3));
        std::wstring found = module + L"config.bin";
        EXPECT_EQ(IsFileExist(found), 1);
        char back[3] = {};
        EXPECT_EQ(SafeReadFile(found, back, 3), 1) << "the path IsFileExist gives opens the file";

        // The relative calls run with the non-ASCII folder as the current directory, and their
        // results are kept so the directory can be restored before asserting.
        fs::current_path(dir);
        const int made = CheckAndCreateDirectory(L"sub/deeper/f.txt");
        std::wstring relative = L"config.bin";
        const int foundRelative = IsFileExist(relative);
        const int readRelative = SafeReadFile(relative, back, 3);
        fs::current_path(before);
        EXPECT_EQ(made, 1);
        EXPECT_TRUE(fs::is_directory(dir / "sub" / "deeper"));
        EXPECT_EQ(foundRelative, 1);
        EXPECT_EQ(readRelative, 1) << "the absolute path of a relative name opens the file";
        EXPECT_EQ(relative, module + L"config.bin");
    }
    // Only the two leaf folders may exist at the end, so no helper made a second folder under a
    // differently encoded name.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder_.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>(leaves.begin(), leaves.end()));
}

// Relative paths get the program folder, with its trailing separator, in front; absolute ones are
// kept. Backslashes become '/' in both cases. The rewrite happens in place, which is why c is not
// const.
TEST_F(GlobalFuncFiles, FullPathGetsTheProgramFolderInFront) {
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"cfg/a.ini", folder_.wide() + L"cfg/a.ini"},
        {L"cfg\\a.ini", folder_.wide() + L"cfg/a.ini"},
        {L"/etc/a.ini", L"/etc/a.ini"},
        {L"\\etc\\a.ini", L"/etc/a.ini"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(IsFullPathEnsured(c.in), 1);
        EXPECT_EQ(c.in, c.out);
    }
}

// The extension is compared without case and must end the path, so "dir.ini/file" and "a.bin.bak"
// are neither kind. A name that is only ".ini" still counts as an ini file.
TEST(GlobalFunc, FileKindByExtension) {
    struct Case {
        const wchar_t* path;
        int bin, ini;
    } cases[] = {
        {L"fw.bin", 1, 0}, {L"FW.Bin", 1, 0}, {L"cfg.INI", 0, 1}, {L"dir.ini/file", 0, 0},
        {L"a.bin.bak", 0, 0}, {L"noext", 0, 0}, {L".ini", 0, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsBinFile(c.path), c.bin) << plat::WideToNarrow(c.path);
        EXPECT_EQ(IsIniFile(c.path), c.ini) << plat::WideToNarrow(c.path);
    }
}

// Digits out of range map to '0' rather than wrapping, and non-digit characters parse as 0.
// TcharsToByte puts the first hex digit in the high nibble, so 'A' and '5' give 0xA5.
// CStringToUShort reads hex digits, so "f" gives 0xF.
TEST(GlobalFunc, DigitAndHexHelpers) {
    EXPECT_EQ(DigitToCharA(0), '0');
    EXPECT_EQ(DigitToCharW(9), L'9');
    EXPECT_EQ(DigitToCharA(10), '0');
    EXPECT_EQ(HexNibbleToCharA(10), 'A');
    EXPECT_EQ(HexNibbleToCharW(15), L'F');
    EXPECT_EQ(HexNibbleToCharA(16), '0');
    EXPECT_EQ(TcharToDec(L'7'), 7);
    EXPECT_EQ(TcharToDec(L'a'), 0);
    EXPECT_EQ(TcharToHex(L'f'), 15);
    EXPECT_EQ(TcharToHex(L'B'), 11);
    EXPECT_EQ(TcharToHex(L'g'), 0);
    EXPECT_EQ(TcharsToByte(L'A', L'5'), 0xA5);
    EXPECT_EQ(CStringToUShort(L"12ab9"), 0x12AB);  // four digits at most
    EXPECT_EQ(CStringToUShort(L"f"), 0xF);
    EXPECT_EQ(IsDecDigit(L'5') + IsDecDigit(L'a'), 1);
    EXPECT_EQ(IsHexDigit(L'a') + IsHexDigit(L'F') + IsHexDigit(L'g'), 2);
}

// 0x51 is 0101 0001, three set bits. GetByteLowestBit gives the index of the lowest set bit, 2 for
// 0x0C, and 8 when no bit is set. ReverseBits mirrors the bit order, so 0xA0 (1010 0000) becomes
// 0x05.
TEST(GlobalFunc, BitAndByteOrderHelpers) {
    EXPECT_EQ(GetByteBitCount(0xFF), 8);
    EXPECT_EQ(GetByteBitCount(0x00), 0);
    EXPECT_EQ(GetByteBitCount(0x51), 3);
    EXPECT_EQ(GetByteLowestBit(0x00), 8);
    EXPECT_EQ(GetByteLowestBit(0x80), 7);
    EXPECT_EQ(GetByteLowestBit(0x0C), 2);
    EXPECT_EQ(ReverseBits(0x01), 0x80);
    EXPECT_EQ(ReverseBits(0xA0), 0x05);
    EXPECT_EQ(ReverseBytesDword(0x11223344u), 0x44332211u);
    EXPECT_EQ(ReverseBytesWord(0x1122), 0x2211);

    // The swaps work in place on whole groups and return how many groups they handled; trailing
    // bytes that fill no group stay put. Seven bytes hold one 4-byte group, then three 2-byte
    // groups with byte 7 left over. A null buffer gives 0.
    std::array<std::uint8_t, 7> b{1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(LittleToBigDwords(b.data(), 7), 1u);  // only whole groups
    EXPECT_EQ(b, (std::array<std::uint8_t, 7>{4, 3, 2, 1, 5, 6, 7}));
    EXPECT_EQ(LittleToBigWords(b.data(), 7), 3u);
    EXPECT_EQ(b, (std::array<std::uint8_t, 7>{3, 4, 1, 2, 6, 5, 7}));
    EXPECT_EQ(LittleToBigWords(nullptr, 8), 0u);
}

// Each case gives two byte counts and the number of 16-bit units scanned. On these cases that
// number is the smaller count halved, less one unit kept as terminator, never below zero: 8 and 12
// give 8 / 2 - 1 = 3. Only zero units become blanks, as the mixed buffer shows, and its last unit
// stays 0.
TEST(GlobalFunc, ReplaceNullWithSpaceNeverRunsPastTheBuffer) {
    struct Case {
        unsigned a, b, n;
    } cases[] = {{0, 8, 0}, {1, 1, 0}, {2, 9, 0}, {3, 3, 0}, {4, 4, 1}, {12, 8, 3}, {8, 12, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << "," << c.b);
        std::array<std::uint16_t, 8> units{};
        EXPECT_EQ(ReplaceNullWithSpace(units.data(), c.a, c.b), c.n);
        for (unsigned i = 0; i < units.size(); ++i) EXPECT_EQ(units[i], i < c.n ? 0x20 : 0);
    }
    std::array<std::uint16_t, 4> mixed{0x41, 0, 0x42, 0};
    EXPECT_EQ(ReplaceNullWithSpace(mixed.data(), 8, 8), 3u);
    EXPECT_EQ(mixed, (std::array<std::uint16_t, 4>{0x41, 0x20, 0x42, 0}));
}

// 0 and 1 both give 1. For larger n, each of 2000 draws must lie in 1..n. With n = 2 both values
// must appear. For n of 40000 and above some draw must pass n / 2, which a generator whose range
// stops well below n would fail.
TEST(GlobalFunc, RandomNumberStaysWithinOneToN) {
    EXPECT_EQ(GetRandomNumber(0), 1u);
    EXPECT_EQ(GetRandomNumber(1), 1u);
    for (unsigned n : {2u, 7u, 40000u, UINT_MAX}) {
        std::set<unsigned> seen;
        for (int k = 0; k < 2000; ++k) {
            unsigned v = GetRandomNumber(n);
            ASSERT_GE(v, 1u) << n;
            ASSERT_LE(v, n) << n;
            seen.insert(v);
        }
        if (n == 2) {
            EXPECT_EQ(seen.size(), 2u);
        }
        if (n >= 40000) {
            EXPECT_GT(*seen.rbegin(), n / 2) << "the upper half of the range is reached";
        }
    }
}

// Narrow bytes map one-to-one to wide code units and back, so 0x80 and 0xFF survive a round trip.
// charToWchar returns the count written including the terminator, 4 for "abc". TcharToChar also
// leaves its result in g_szTempBufferA, which ZeroGlobalBuffers clears.
TEST(GlobalFunc, NarrowConversions) {
    std::string bytes = "a\x80\xFF";
    EXPECT_EQ(stdStringToCString(bytes), std::wstring(L"a\x80\xFF"));
    EXPECT_EQ(CStringToStdString(stdStringToCString(bytes)), bytes);

    wchar_t out[4];
    EXPECT_EQ(charToWchar("abc", out, 4), 4);
    EXPECT_EQ(std::wstring(out), L"abc");
    EXPECT_EQ(charToWchar("abcd", out, 4), 0);  // the terminator would not fit
    EXPECT_EQ(charToWchar(nullptr, out, 4), 0);

    char first = 0;
    EXPECT_EQ(TcharToChar(L"Zed", &first), 'Z');
    EXPECT_EQ(first, 'Z');
    EXPECT_EQ(g_szTempBufferA[0], 'Z');
    ZeroGlobalBuffers();
    EXPECT_EQ(g_szTempBufferA[0], 0);
    EXPECT_EQ(SafeCheck(L"anything"), 0);
}

// Outside quotes, blanks and tabs separate arguments. Quotes group text and are removed.
// Backslashes matter only before a quote. The output starts with a stale entry and the count at
// -1, so both must be fully replaced, including by an empty list for an empty or blank line.
TEST(GlobalFunc, CommandLineSplitFollowsTheRuntimeRules) {
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"prog -vxlog", {"prog", "-vxlog"}},
        {"  prog\t a  b ", {"prog", "a", "b"}},
        {"prog \"a b\" c", {"prog", "a b", "c"}},
        {"prog \"-vxlog\"", {"prog", "-vxlog"}},
        {"a\\\\\"b c\"", {"a\\b c"}},         // 2n backslashes: n, and the quote acts
        {"a\\\\\\\"b c", {"a\\\"b", "c"}},    // 2n + 1: n and a literal quote
        {"a\\\\b c\\", {"a\\\\b", "c\\"}},    // not before a quote: literal
        {"\"a\"\"b\" c", {"a\"b", "c"}},       // "" inside quotes
        {"a\"b c\"d", {"ab cd"}},
        {"\"\" x", {"", "x"}},
        {"", {}},
        {" \t ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        int count = -1;
        std::vector<std::string> args{"stale"};
        parseCommandLineA(c.line, count, args);
        EXPECT_EQ(args, c.args);
        EXPECT_EQ(count, static_cast<int>(c.args.size()));
    }
}

}  // namespace
