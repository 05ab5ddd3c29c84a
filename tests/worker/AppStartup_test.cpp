/*
 * Tests process startup and shutdown through the debug-log switch check, `StartProcessResources`
 * and `ReleaseProcessResources`. The switch is on only when exactly one argument follows the
 * program name and that argument is -vxlog in any letter case. Starting makes the three locks, the
 * UI string table and, with the switch on, a debug log file whose name comes from the virtual
 * clock. Releasing undoes all of that, and a message reported after the release is dropped. The
 * log is written as UTF-16LE after a two-byte byte-order mark, and each \n becomes \r\n.
 */
#include "app/AppStartup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/GlobalFunc.h"
#include "foundation/LangStringTable.h"
#include "foundation/ProcessLocks.h"
#include "foundation/define.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// Splits the line as the program's own parser does and widens each piece; the count out-parameter
// is not returned, only the arguments.
std::vector<std::wstring> ArgsOf(const char* commandLine) {
    int count = 0;
    std::vector<std::string> narrow;
    parseCommandLineA(commandLine, count, narrow);
    std::vector<std::wstring> args;
    for (const auto& a : narrow) args.push_back(plat::NarrowToWide(a));
    return args;
}

// The prefix test `rfind(name, 0) == 0` keeps only XDLOG_ files, so anything else the temporary
// folder holds does not count as a log.
std::vector<std::string> LogFiles(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) {
        std::string name = e.path().filename().string();
        if (name.rfind("XDLOG_", 0) == 0) names.push_back(name);
    }
    return names;
}

// The quoted -vxlog counts because the parser strips the quotes. A slash prefix, a suffix, a
// missing dash or any second argument turns the switch off. An empty line gives no arguments at
// all.
TEST(AppStartup, OnlyTheSingleArgumentVxlogInAnyCaseSwitchesTheLogOn) {
    struct Case {
        const char* commandLine;
        bool on;
    } cases[] = {
        {"drivecrafts -vxlog", true},
        {"drivecrafts -VxLoG", true},
        {"drivecrafts -VXLOG", true},
        {"drivecrafts \"-vxlog\"", true},  // quotes are removed, it stays one argument
        {"\"/opt/drive crafts/drivecrafts\" -vxlog", true},
        {"drivecrafts /vxlog", false},
        {"drivecrafts -vxlog2", false},
        {"drivecrafts vxlog", false},
        {"drivecrafts -vxlog x", false},
        {"drivecrafts x -vxlog", false},
        {"drivecrafts \"-vxlog x\"", false},
        {"drivecrafts", false},
        {"", false},
    };
    // The command line is streamed after the check so a failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(IsDebugLogSwitch(ArgsOf(c.commandLine)), c.on) << c.commandLine;
}

class AppStartupRun : public ::testing::Test {
protected:
    // `g_bDebugLogEnabled` is process-wide, so it is reset here so that one test's switch cannot
    // reach the next test.
    void TearDown() override { g_bDebugLogEnabled = 0; }

    dctest::TempFolder folder_;
    plat::ScopedVirtualClock clock_;
};

TEST_F(AppStartupRun, StartWithTheSwitchMakesEverythingAndTheLogFile) {
    // Checked before the start so that the later `true` results show `StartProcessResources` made
    // the locks, not an earlier test.
    ASSERT_FALSE(g_csSerialNum.IsInitialized());
    StartProcessResources(ArgsOf("drivecrafts -vxlog"));
    EXPECT_TRUE(g_csSerialNum.IsInitialized());
    EXPECT_TRUE(g_csGenConfig.IsInitialized());
    EXPECT_TRUE(g_csTraceData.IsInitialized());
    EXPECT_EQ(LangStringTable::GetString(g_pUiStrings, kLanguageEnglish, 0), std::wstring(L"Device List:"));
    EXPECT_EQ(g_bDebugLogEnabled, 1);
    // The file name is fixed only because `clock_` replaces the real time.
    ASSERT_EQ(LogFiles(folder_.path()), std::vector<std::string>{"XDLOG_20260102030405.debug"});
    ReportDebugMsg(L"%s -> up\n", L"CDriveCraftsApp::InitInstance");

    ReleaseProcessResources();
    EXPECT_FALSE(g_csSerialNum.IsInitialized());
    EXPECT_FALSE(g_csGenConfig.IsInitialized());
    EXPECT_FALSE(g_csTraceData.IsInitialized());
    // After the release the string table answers with an empty string instead of the English text.
    EXPECT_EQ(LangStringTable::GetString(g_pUiStrings, kLanguageEnglish, 0), std::wstring());
    {
        // A late thread's lock and message after the exit: the lock still works, the
        // message is dropped.
        plat::CriticalSectionLock lock(g_csTraceData);
        ReportDebugMsg(L"%s -> too late\n", L"CTestThread::Run");
    }
    const fs::path log = folder_ / "XDLOG_20260102030405.debug";
    std::ifstream in(log, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::u16string units;
    // Index 0 and 1 hold the byte-order mark, so reading starts at 2. Each pair of bytes is joined
    // low byte first, and an odd trailing byte is dropped by the `k + 1` bound.
    for (std::size_t k = 2; k + 1 < bytes.size(); k += 2)
        units.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[k]) |
                                              (static_cast<unsigned char>(bytes[k + 1]) << 8)));
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    // Only the message sent before the release appears, with its \n stored as \r\n; the late
    // message added nothing.
    EXPECT_EQ(plat::FromUtf16(units), L"CDriveCraftsApp::InitInstance -> up\r\n");
}

TEST_F(AppStartupRun, StartWithoutTheSwitchMakesNoLogFile) {
    // Three arguments turn the switch off, yet every other resource is still made.
    StartProcessResources(ArgsOf("drivecrafts -vxlog extra"));
    EXPECT_EQ(g_bDebugLogEnabled, 0);
    EXPECT_TRUE(g_csTraceData.IsInitialized());
    EXPECT_EQ(LangStringTable::GetString(g_pUiStrings, kLanguageEnglish, 17), std::wstring(L"Pass"));
    ReportDebugMsg(L"%s -> up\n", L"CDriveCraftsApp::InitInstance");
    ReleaseProcessResources();
    // Even after `ReportDebugMsg` was called, no log file exists without the switch.
    EXPECT_TRUE(LogFiles(folder_.path()).empty());
}

}  // namespace
