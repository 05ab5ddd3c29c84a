/*
 * Tests the debug log. StartDebugLog opens a UTF-16LE file in the program folder, here folder_,
 * named by the virtual clock's start time. ReportDebugMsg formats each message into that file and
 * into the debugger-output hook, and CloseDebugLog ends the run. The DebugLog fixture captures
 * debugger output through a mutex-guarded hook and turns the log flag on. TearDown closes the log
 * and clears the flag and the hook so no run leaks into the next test. The helpers read raw bytes,
 * build the expected mark-plus-UTF-16LE bytes, decode a file back to wide text, and count whole CR
 * LF lines.
 */
#include "foundation/logger.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "foundation/define.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/program_folder.h"
#include "platform/text.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// The virtual clock's local time names the file.
const char* const kLogName = "XDLOG_20260102030405.debug";
// This is the name a second file gets when kLogName already exists in the same second: the
// start-time name with "_1" added before the extension.
const char* const kClashName = "XDLOG_20260102030405_1.debug";

// The file is read in binary so that no newline translation can alter the CR LF pairs the tests
// compare.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the file must hold for this text: the byte-order mark, then UTF-16LE.
std::string Utf16LeFile(const std::wstring& text) {
    // Each code unit is written low byte first; for example, U+4E2D becomes 0x2D then 0x4E.
    std::string out = "\xFF\xFE";
    // ToUtf16 splits a character outside the BMP into two units, so U+1D11E from the line-ending
    // cases takes four bytes here.
    for (char16_t u : plat::ToUtf16(text)) {
        out.push_back(static_cast<char>(u & 0xFF));
        out.push_back(static_cast<char>(u >> 8));
    }
    return out;
}

// This is the inverse of Utf16LeFile. The mark is checked with EXPECT, not ASSERT, so decoding
// still runs and a bad file shows up as a text mismatch too.
std::wstring FileText(const fs::path& p) {
    std::string bytes = ReadBytes(p);
    EXPECT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    std::u16string units;
    // Bytes are paired low byte first from offset 2; a trailing odd byte is dropped because the
    // loop needs k + 1 in range.
    for (std::size_t k = 2; k + 1 < bytes.size(); k += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) |
                                              (static_cast<unsigned char>(bytes[k + 1]) << 8)));
    return plat::FromUtf16(units);
}

// Every line of the text is whole: it ends in "\r\n" and matches the pattern.  Returns the
// number of lines, -1 when one is not whole.
long WholeLines(const std::wstring& text, const std::wregex& pattern) {
    // Empty text gives 0. Text after the last CR LF makes find return npos and the whole result
    // -1, so a line cut off at the end fails the check.
    long count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L"\r\n", start);
        if (end == std::wstring::npos || !std::regex_match(text.substr(start, end - start), pattern)) return -1;
        ++count;
        start = end + 2;
    }
    return count;
}

std::set<std::string> FilesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// Each test gets a fresh temp folder and a virtual clock that stands still unless moved, which is
// why every start within one test produces kLogName unless that name is taken.
class DebugLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The hook can be called from several worker threads at once in the thread tests, so each
        // append takes outLock_.
        plat::SetDebugOutputHook([this](const std::wstring& text) {
            std::lock_guard<std::mutex> lock(outLock_);
            debugOut_.push_back(text);
        });
        g_bDebugLogEnabled = 1;
    }
    void TearDown() override {
        // The log is closed here as well, so a test that stops at a failed ASSERT still ends its
        // run before the flag and hook are reset.
        CloseDebugLog();
        g_bDebugLogEnabled = 0;
        // The empty hook detaches the lambda, which captures this, before the fixture is
        // destroyed.
        plat::SetDebugOutputHook({});
    }
    // A copy is returned under the lock, so callers can inspect the output while other threads may
    // still be reporting.
    std::vector<std::wstring> DebugOut() {
        std::lock_guard<std::mutex> lock(outLock_);
        return debugOut_;
    }
    // One run of the log with a single message; returns the file's text and removes it.
    std::wstring LogOnce(const std::wstring& message) {
        StartDebugLog();
        ReportDebugMsg(L"%s", message);
        CloseDebugLog();
        std::wstring text = FileText(folder_ / kLogName);
        // The file is removed so the next call in a loop gets kLogName again rather than the "_1"
        // name.
        fs::remove(folder_ / kLogName);
        return text;
    }

    dctest::TempFolder folder_;
    plat::ScopedVirtualClock clock_;
    std::mutex outLock_;
    std::vector<std::wstring> debugOut_;
};

// A fresh file holds only the two mark bytes, and its mode has no group or other write bit (mask
// 022).
TEST_F(DebugLog, FileIsNamedByStartTimeAndBeginsWithTheByteOrderMark) {
    StartDebugLog();
    EXPECT_EQ(FilesIn(folder_.path()), std::set<std::string>{kLogName});
    EXPECT_EQ(ReadBytes(folder_ / kLogName), "\xFF\xFE");
    struct stat st {};
    ASSERT_EQ(::stat((folder_ / kLogName).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 022, 0u) << "the log is not writable by others";
}

// Only a line feed at the very end is converted: "abc\r\n" keeps its CR and gains another, and an
// inner "\n" stays bare.
TEST_F(DebugLog, OnlyTheFinalLineFeedBecomesCarriageReturnLineFeed) {
    struct Case {
        const wchar_t* message;
        const wchar_t* written;
    } cases[] = {
        {L"abc\n", L"abc\r\n"},
        {L"abc\r\n", L"abc\r\r\n"},
        {L"abc", L"abc"},
        {L"a\nb\n", L"a\nb\r\n"},
        {L"\n", L"\r\n"},
        {L"", L""},
        {L"设备列表: 中文\n", L"设备列表: 中文\r\n"},
        {L"\U0001D11E\n", L"\U0001D11E\r\n"},  // outside the BMP: a surrogate pair
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.message));
        StartDebugLog();
        ReportDebugMsg(L"%s", c.message);
        CloseDebugLog();
        EXPECT_EQ(ReadBytes(folder_ / kLogName), Utf16LeFile(c.written));
        // Removing the file lets the next case start under the same name.
        fs::remove(folder_ / kLogName);
    }
}

TEST_F(DebugLog, MessagesFollowEachOtherWithoutSeparator) {
    StartDebugLog();
    // A message without a trailing line feed gets none added, so the next message continues on the
    // same line.
    ReportDebugMsg(L"%s -> [DUT %d] ", L"Op::Step", 2);
    ReportDebugMsg(L"done\n");
    ReportDebugMsg(L"[FW_INFO] -> [DUT %d] %s\n", 0, L"ok");
    CloseDebugLog();
    EXPECT_EQ(FileText(folder_ / kLogName), L"Op::Step -> [DUT 2] done\r\n[FW_INFO] -> [DUT 0] ok\r\n");
}

TEST_F(DebugLog, PercentInAnArgumentIsWrittenUnchanged) {
    StartDebugLog();
    // The argument's "%s%d%n%%" is inserted once and never formatted again. The debugger gets the
    // bare "\n", while the file gets "\r\n".
    ReportDebugMsg(L"%s -> open %s fail, %d\n", L"CIniFile::Load", L"/tmp/50%s%d%n%%.ini", 3);
    CloseDebugLog();
    const std::wstring expected = L"CIniFile::Load -> open /tmp/50%s%d%n%%.ini fail, 3";
    EXPECT_EQ(FileText(folder_ / kLogName), expected + L"\r\n");
    ASSERT_FALSE(DebugOut().empty());
    EXPECT_EQ(DebugOut().back(), expected + L"\n");
}

TEST_F(DebugLog, LongMessagesAreCutAt4094Characters) {
    struct Case {
        std::wstring message;
        std::wstring written;
    } cases[] = {
        {std::wstring(5000, L'x'), std::wstring(4094, L'x')},
        {std::wstring(4094, L'x') + L"\n", std::wstring(4094, L'x')},  // the line feed is past the cut
        {std::wstring(4093, L'x') + L"\n", std::wstring(4093, L'x') + L"\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.size());
        EXPECT_EQ(LogOnce(c.message), c.written);
        // The debugger output is cut the same way but keeps its raw "\n"; for example, 4093 plus
        // "\n" gives 4094 characters.
        EXPECT_EQ(DebugOut().back().size(), std::min<std::size_t>(c.message.size(), 4094));
    }
}

TEST_F(DebugLog, OffMeansNoFileButDebuggerOutputStill) {
    // This undoes the 1 set in SetUp, so the start must create no file while reports still reach
    // the debugger.
    g_bDebugLogEnabled = 0;
    StartDebugLog();
    ReportDebugMsg(L"%s -> hello\n", L"A::B");
    CloseDebugLog();
    EXPECT_TRUE(FilesIn(folder_.path()).empty());
    ASSERT_FALSE(DebugOut().empty());
    EXPECT_EQ(DebugOut().back(), L"A::B -> hello\n");
}

TEST_F(DebugLog, TwoStartsInTheSameSecondKeepBothFiles) {
    StartDebugLog();
    ReportDebugMsg(L"first\n");
    CloseDebugLog();
    StartDebugLog();  // same virtual second: same name
    ReportDebugMsg(L"second\n");
    CloseDebugLog();
    EXPECT_EQ(FilesIn(folder_.path()), (std::set<std::string>{kLogName, kClashName}));
    EXPECT_EQ(FileText(folder_ / kLogName), L"first\r\n");
    EXPECT_EQ(FileText(folder_ / kClashName), L"second\r\n");
}

TEST_F(DebugLog, AFileLeftUnderTheNameIsNeitherEmptiedNorMadeWritable) {
    const fs::path leftover = folder_ / kLogName;
    // The leftover is made read-only so the test also checks that the log never changes another
    // file's permissions.
    std::ofstream(leftover) << "another run";
    fs::permissions(leftover, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    StartDebugLog();
    ReportDebugMsg(L"ours\n");
    CloseDebugLog();
    EXPECT_EQ(ReadBytes(leftover), "another run");
    EXPECT_EQ(fs::status(leftover).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(FileText(folder_ / kClashName), L"ours\r\n");
}

TEST_F(DebugLog, ASymbolicLinkUnderTheNameIsNotFollowed) {
    dctest::TempFolder elsewhere(false);
    const fs::path target = elsewhere / "precious.txt";
    std::ofstream(target) << "keep me";
    // If the logger wrote through this link, it would overwrite precious.txt in the other folder;
    // instead the log must go to the "_1" name.
    fs::create_symlink(target, folder_ / kLogName);
    StartDebugLog();
    ReportDebugMsg(L"ours\n");
    CloseDebugLog();
    EXPECT_EQ(ReadBytes(target), "keep me");
    EXPECT_EQ(FileText(folder_ / kClashName), L"ours\r\n");
}

TEST_F(DebugLog, AnUnwritableFolderGivesNoFileAndNoCrash) {
    const fs::path notAFolder = folder_ / "plain-file";
    std::ofstream(notAFolder) << "x";  // a folder below a file cannot exist, even for root
    // Opening a log under a regular file fails, so the run must carry on without a file.
    plat::SetProgramFolder(plat::NarrowToWide(notAFolder.string() + "/"));
    StartDebugLog();
    ReportDebugMsg(L"%s -> still seen\n", L"A::B");
    CloseDebugLog();
    // folder_ is put back as the program folder before the checks.
    plat::SetProgramFolder(folder_.wide());
    EXPECT_EQ(FilesIn(folder_.path()), std::set<std::string>{"plain-file"});
    ASSERT_FALSE(DebugOut().empty());
    EXPECT_EQ(DebugOut().back(), L"A::B -> still seen\n");
}

TEST_F(DebugLog, AProgramFolderWhoseNameIsNotUtf8GetsTheLog) {
    // The byte 0xE9 alone is not valid UTF-8.
    const fs::path latin1 = folder_ / "caf\xE9";
    fs::create_directory(latin1);
    // FromFsPath keeps the non-UTF-8 byte, so the wide folder name maps back to the same bytes on
    // disk.
    plat::SetProgramFolder(plat::FromFsPath(latin1.string() + "/"));
    StartDebugLog();
    ReportDebugMsg(L"in the folder\n");
    CloseDebugLog();
    plat::SetProgramFolder(folder_.wide());
    EXPECT_EQ(FilesIn(folder_.path()), std::set<std::string>{"caf\xE9"});
    EXPECT_EQ(FileText(latin1 / kLogName), L"in the folder\r\n");
}

// A file name's byte that is no part of a UTF-8 character stands in the program's text as a
// lone surrogate; in the file it is an escape, and any other lone surrogate U+FFFD, so that
// the file is UTF-16 throughout and a reader does not stop there.  The debugger output and
// the name itself keep the surrogate (it opens the file).
TEST_F(DebugLog, ANameByteThatIsNotUtf8IsWrittenAsValidText) {
    struct Case {
        const char* what;
        std::wstring message;
        const wchar_t* written;
    } cases[] = {
        {"a Latin-1 byte in a path", plat::FromFsPath("/tmp/caf\xE9/llf_config.ini") + L" fail\n",
         L"/tmp/caf\\xe9/llf_config.ini fail\r\n"},
        {"bytes one after another", plat::FromFsPath("\xFF\xFE\x80name"), L"\\xff\\xfe\\x80name"},
        {"a lead byte cut short", plat::FromFsPath("a\xC3") + L"b", L"a\\xc3b"},
        {"a high surrogate alone", std::wstring(L"x") + wchar_t(0xD800) + L"y", L"x\uFFFDy"},
        {"a surrogate pair in wide text", std::wstring{wchar_t(0xD834), wchar_t(0xDD1E)}, L"\uFFFD\uFFFD"},
        {"a low surrogate no byte stands for", std::wstring{wchar_t(0xDC20)}, L"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        debugOut_.clear();
        StartDebugLog();
        ReportDebugMsg(L"%s", c.message);
        CloseDebugLog();
        EXPECT_EQ(ReadBytes(folder_ / kLogName), Utf16LeFile(c.written));
        fs::remove(folder_ / kLogName);
        ASSERT_FALSE(DebugOut().empty());
        // Only the part before the line feed is compared, because the debugger text must carry the
        // original surrogates, which the file replaces.
        const std::wstring raw = c.message.substr(0, c.message.find(L'\n'));
        EXPECT_EQ(DebugOut().back().substr(0, raw.size()), raw) << "the debugger output is not the file";
    }
}

// The reporting thread keeps running past CloseDebugLog. Its reports after the close must not
// reach the file, and the run must not crash.
TEST_F(DebugLog, ALateThreadKeepsLoggingSafelyAfterClose) {
    StartDebugLog();
    std::atomic<int> sent{0};
    std::atomic<bool> stop{false};
    std::thread late([&] {
        while (!stop.load()) {
            ReportDebugMsg(L"%s -> late %d\n", L"CTestThread::Run", sent.load());
            sent.fetch_add(1);
        }
    });
    while (sent.load() < 50) std::this_thread::yield();
    CloseDebugLog();
    // The size is taken right after the close; 50 more reports afterwards must leave it unchanged.
    std::uintmax_t sizeAtClose = fs::file_size(folder_ / kLogName);
    int atClose = sent.load();
    while (sent.load() < atClose + 50) std::this_thread::yield();
    stop.store(true);
    late.join();

    EXPECT_EQ(fs::file_size(folder_ / kLogName), sizeAtClose) << "writes after close are dropped";
    // At least the 50 earlier lines are whole, so the close cut no line in half.
    EXPECT_GE(WholeLines(FileText(folder_ / kLogName), std::wregex(L"CTestThread::Run -> late [0-9]+")), 50);
}

TEST_F(DebugLog, MessagesOfSeveralThreadsNeverMixWithinALine) {
    StartDebugLog();
    constexpr int kThreads = 4, kEach = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int m = 0; m < kEach; ++m) ReportDebugMsg(L"%s -> thread %d message %d\n", L"T::Run", t, m);
        });
    for (auto& th : threads) th.join();
    CloseDebugLog();
    // Four threads of 200 messages give 800 lines, and each must be whole and unmixed.
    EXPECT_EQ(WholeLines(FileText(folder_ / kLogName), std::wregex(L"T::Run -> thread [0-9] message [0-9]+")),
              kThreads * kEach);
}

TEST_F(DebugLog, ALevelOutsideTheMaskIsNotWritten) {
    StartDebugLog();
    // The mask is process-wide, so it is set back to 0xFF before the close; a level 0x02 message
    // is dropped under mask 0x01.
    Logger::ChangeLevelMask(0x01);
    Logger(0x02, __FILE__, __LINE__).Print(L"%s\n", L"hidden");
    Logger(0x01, __FILE__, __LINE__).Print(L"%s\n", L"shown");
    Logger::ChangeLevelMask(0xFF);
    CloseDebugLog();
    EXPECT_EQ(FileText(folder_ / kLogName), L"shown\r\n");
}

// An empty text gives no buffer and no report. 4094 characters fit, while 4095 fail with one
// debugger line and no file line.
TEST_F(DebugLog, AllocateStrBufferCopiesUpTo4094CharactersAndReportsOnlyToTheDebugger) {
    StartDebugLog();
    struct Case {
        std::wstring text;
        bool made;
    } cases[] = {
        {L"", false},
        {L"50%s %d", true},
        {std::wstring(4094, L'y'), true},
        {std::wstring(4095, L'y'), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.size());
        // The output count is taken before the call, so only this call's report is counted.
        std::size_t before = DebugOut().size();
        auto buffer = AllocateStrBuffer(c.text);
        ASSERT_EQ(buffer.has_value(), c.made);
        if (c.made) {
            EXPECT_EQ(*buffer, c.text);
        }
        bool failureReported = c.text.size() > 4094;
        ASSERT_EQ(DebugOut().size(), before + (failureReported ? 1 : 0));
        if (failureReported) {
            EXPECT_EQ(DebugOut().back(), L"AllocateStrBuffer -> print string to buffer fail, ret: -1\n");
        }
    }
    CloseDebugLog();
    EXPECT_EQ(FileText(folder_ / kLogName), L"") << "the failure is not a log line";
}

}  // namespace
