// QM4340 logs and die map: the RDT log's 256 cycles of the first bank into "Rdt_Log.bin",
// the whole-system log's cycles up to their last tag into "Rdt_WS_Log.bin", the file both
// write (replaced by a run, appended within it), and the die map's two texts.
//
// The simulated firmware derives each RDT-log chunk from the selector and round it was
// given, and gives the whole-system log's cycles the bench plans, so each test compares
// the file with what the drive was asked for.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/operation/QM4340Fixture.h"
#include "tests/support/RdtLogFiles.h"

namespace {

using optest::kQM4450;
using optest::kVersionA;
using optest::kVersionB;
using optest::Pattern;
using optest::Qm4340Kinds;
using optest::Qm4340Test;
using optest::ReadFile;

constexpr std::uint32_t kWindow = 0x80120000;
constexpr std::size_t kChunk = 16384;

class Qm4340LogTest : public Qm4340Test {
protected:
    std::filesystem::path RdtLog() const { return folder_ / "Rdt_Log.bin"; }
    std::filesystem::path WsLog() const { return folder_ / "Rdt_WS_Log.bin"; }
    std::vector<std::wstring> BoxTexts() const {
        std::vector<std::wstring> texts;
        for (const auto& box : window_.host.Boxes()) texts.push_back(box.text);
        return texts;
    }
    static std::uintmax_t SizeOf(const std::filesystem::path& path) {
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        return error ? 0 : size;
    }
};

TEST_F(Qm4340LogTest, TheRdtLogReplacesAnEarlierFileWithTheFirstBanksTwoHundredFiftySixChunks) {
    BuildKind(kVersionA);
    // Bank 0 at CH1 CE3.
    SetDieWords({0x03020104, 0x08070605, 0x000B0A09, 0x0F0E0D0C});
    optest::WriteFile(RdtLog(), std::vector<std::uint8_t>(5 * 1024 * 1024, 0x11));
    if (HasFatalFailure()) return;
    const auto start = Now();
    EXPECT_EQ(op_->GenerateRDTLog(), 1);
    EXPECT_EQ(Now() - start, 1000u) << "one pause, after the first cycle";

    const auto file = ReadFile(RdtLog());
    ASSERT_EQ(file.size(), 256 * kChunk) << "4 MiB, nothing of the earlier file";
    // Each chunk is the one of bank CH1 CE3 and of its own round.
    EXPECT_TRUE(file == dctest::RdtLogFile(0x13));
    EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + 5 * kChunk, file.begin() + 5 * kChunk + 6),
              (std::vector<std::uint8_t>{'R', 'L', 0x13, 5, 0, 0}));
    EXPECT_EQ(Executes(), 256u);
    sim::TheBench().WithDrive(key_, [](sim::SimDrive& d) {
        EXPECT_EQ(d.llf().lastArgs().a, 0xAAu);
        EXPECT_EQ(d.llf().lastArgs().b, 0x55u);
        EXPECT_EQ(d.llf().lastArgs().c, 0u);
    });
    // After the first cycle the selector word carries the round word's upper bytes.
    EXPECT_EQ(Word(0xAFF00420), 0x00030013u);
    EXPECT_EQ(Word(0xAFF00424), 0x000300FFu);
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"Gen RDT_Log Done"});
    const auto progress = window_.host.Progress();
    ASSERT_EQ(progress.size(), 257u);
    EXPECT_EQ(progress.front(), 0);
    EXPECT_EQ(progress[255], 100);
    EXPECT_EQ(progress.back(), 0);
}

TEST_F(Qm4340LogTest, TheFirstCycleWritesTheSelectorAlone) {
    BuildKind(kVersionB, "Fail=VaLLFExecute\n");
    SetDieWords({0x03020104, 0x08070605, 0x000B0A09, 0x0F0E0D0C});
    if (HasFatalFailure()) return;
    EXPECT_EQ(op_->GenerateRDTLog(), 0);
    EXPECT_EQ(Word(0xAFF00420), 0x13u);
    EXPECT_EQ(Word(0xAFF00424), 0x00030000u);
}

TEST_F(Qm4340LogTest, AnRdtLogThatFailsKeepsItsChunksAndShowsNoBox) {
    struct Case {
        const char* keys;
        std::size_t chunks;
        unsigned executes;
    } cases[] = {
        {"Fail=VaLLFExecute@3\n", 2, 3},
        {"Fail=VaReadBlk@40\n", 1, 2},   // a block of the second cycle
        {"Fail=VaWriteReg@1\n", 0, 0},   // the first selector
        {"Fail=VaWriteReg@4\n", 1, 1},   // the second round word
        {"Fail=VaOpenByInst\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::filesystem::remove(RdtLog());
        BuildKind(kQM4450, c.keys);
        if (HasFatalFailure()) return;
        const std::size_t boxes = window_.host.Boxes().size();
        EXPECT_EQ(op_->GenerateRDTLog(), 0);
        EXPECT_EQ(SizeOf(RdtLog()), c.chunks * kChunk);
        EXPECT_EQ(Executes(), c.executes);
        EXPECT_EQ(window_.host.Boxes().size(), boxes);
    }
    // A log file that cannot be written.
    std::filesystem::remove(RdtLog());
    std::filesystem::create_directory(RdtLog());
    BuildKind(kVersionA);
    EXPECT_EQ(op_->GenerateRDTLog(), 0);
    EXPECT_EQ(Executes(), 1u);
    EXPECT_TRUE(BoxTexts().empty());
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::SaveDataToFile -> [DUT 0] Open file "));
}

TEST_F(Qm4340LogTest, TheRdtLogGoesOnWithTheLocationsAsFarAsTheyWereRebuilt) {
    BuildKind(kVersionA);
    // Bank 0 at CH1 CE0 from the first byte of each word; the second byte of word 1 is no bank.
    SetDieWords({0x03022005, 0x07062001, 0x0B0A0900, 0x0F0E0D0C});
    EXPECT_EQ(op_->GenerateRDTLog(), 1);
    EXPECT_EQ(Word(0xAFF00420), 0x00030010u);
    EXPECT_EQ(SizeOf(RdtLog()), 256 * kChunk);
}

TEST_F(Qm4340LogTest, TheWholeSystemLogTakesCyclesUpToItsLastTag) {
    struct Case {
        const char* cycles;
        std::vector<int> appended;  // the data blocks of the cycles the file holds
        int result;
        unsigned executes;
    } cases[] = {
        {"2", {2}, 1, 1},
        {"3, 5, 2", {3, 5, 2}, 1, 3},
        {"11", {11}, 1, 1},
        {"12, 1", {12, 1}, 1, 2},  // no tag among the first cycle's twelve blocks
        {"1, 0, 3", {1}, 1, 2},    // "more" in the first block ends the run at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycles);
        std::filesystem::remove(WsLog());
        BuildKind(kVersionA, std::string("WsLogCycles=") + c.cycles + "\n");
        if (HasFatalFailure()) return;
        const std::size_t boxes = window_.host.Boxes().size();
        EXPECT_EQ(op_->GenerateRDTLogWS(), c.result);
        EXPECT_EQ(Executes(), c.executes);
        EXPECT_EQ(ReadFile(WsLog()), dctest::WsLogFile(c.appended));
        ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
        EXPECT_EQ(window_.host.Boxes().back().text, L"Gen RDT_WS_Log Done");
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLogWS -> [DUT 0] More tag in the first block, log ends\n"));
}

// A run that read no data block made no log: it says so, shows no box, and leaves no
// earlier run's file to pass for its own.
TEST_F(Qm4340LogTest, ALogRunThatWritesNothingLeavesNoEarlierFileAndShowsNoBox) {
    struct Case {
        const char* keys;
        bool wholeSystem;
        unsigned executes;
        const wchar_t* logged;
    } cases[] = {
        {"WsLogCycles=0, 3\n", true, 1, L"More tag in the first block, log ends\n"},
        {"WsLogCycles=0\n", true, 1, L"Check Tag ,addr = 0x80120000  tag = 0xaaaaaaaa \n"},
        {"Fail=VaLLFExecute\n", true, 1, L"LLFExcute fail\n"},
        {"Fail=VaOpenByInst\n", true, 0, L"Open device fail\n"},
        {"Fail=VaLLFExecute\n", false, 1, L"LLFExcute fail\n"},
        {"Fail=VaWriteReg@1\n", false, 0, L"Write reg(0xaff00420) fail\n"},
        {"Fail=VaOpenByInst\n", false, 0, L"Open device fail\n"},
    };
    for (const Case& c : cases) {
        for (const bool earlier : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.keys << (c.wholeSystem ? " whole system" : " RDT") << " earlier " << earlier);
            const std::filesystem::path file = c.wholeSystem ? WsLog() : RdtLog();
            std::filesystem::remove(file);
            BuildKind(kVersionA, c.keys);
            if (HasFatalFailure()) return;
            if (earlier) optest::WriteFile(file, std::vector<std::uint8_t>(100000, 0x22));
            const std::size_t boxes = window_.host.Boxes().size();
            EXPECT_EQ(c.wholeSystem ? op_->GenerateRDTLogWS() : op_->GenerateRDTLog(), 0);
            EXPECT_EQ(Executes(), c.executes);
            EXPECT_FALSE(std::filesystem::exists(file));
            EXPECT_EQ(window_.host.Boxes().size(), boxes);
            const std::wstring function = c.wholeSystem ? L"MPTestOperationQM4340Sata::GenerateRDTLogWS -> [DUT 0] "
                                                        : L"MPTestOperationQM4340Sata::GenerateRDTLog -> [DUT 0] ";
            EXPECT_TRUE(log_.Has(function + c.logged));
            EXPECT_TRUE(log_.Has(function + L"No data read, no log written\n"));
            EXPECT_EQ(log_.Count(L"One Execute Done"), 0u);
            EXPECT_EQ(log_.Has(function + folder_.wide() + file.filename().wstring() + L" of an earlier run removed\n"),
                      earlier);
        }
    }
}

TEST_F(Qm4340LogTest, AWholeSystemLogWithoutItsLastTagStopsAfterTwoHundredFiftySixCycles) {
    BuildKind(kQM4450, "WsLogCycles=12\n");
    EXPECT_EQ(op_->GenerateRDTLogWS(), 0);
    EXPECT_EQ(Executes(), 256u);
    EXPECT_EQ(SizeOf(WsLog()), 256u * 12 * 4096) << "every cycle read was kept";
    EXPECT_TRUE(window_.host.Boxes().empty());
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLogWS -> [DUT 0] No last tag after 256 cycles, stopped\n"));
    EXPECT_EQ(log_.Count(L"One Execute Done"), 256u);
}

TEST_F(Qm4340LogTest, AWholeSystemLogReplacesTheEarlierFileAndStopsAtAFailure) {
    // The log of the running system: the normal firmware writes it too.
    BuildKind(kVersionB, "Mode=normal\nWsLogCycles=1\n");
    optest::WriteFile(WsLog(), std::vector<std::uint8_t>(100000, 0x22));
    EXPECT_EQ(op_->GenerateRDTLogWS(), 1);
    EXPECT_EQ(ReadFile(WsLog()), dctest::WsLogFile({1}));
    EXPECT_EQ(window_.host.Progress(), (std::vector<int>{0, 12, 25, 37, 50, 62, 75, 87, 0}));

    // A tag word that cannot be read is no tag: the scan goes on past it, finds none, and
    // the twelve blocks are kept before the next cycle.
    std::filesystem::remove(WsLog());
    BuildKind(kVersionB, "Fail=VaReadReg@2\nWsLogCycles=1\n");
    EXPECT_EQ(op_->GenerateRDTLogWS(), 1);
    EXPECT_EQ(Executes(), 2u);
    EXPECT_EQ(SizeOf(WsLog()), 13u * 4096u);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLogWS -> [DUT 0] Read reg(0x80121000) fail\n"));

    struct Case {
        const char* keys;
        unsigned executes;
    } failures[] = {{"Fail=VaLLFExecute\n", 1}, {"Fail=VaReadBlk@3\n", 1}, {"Fail=VaOpenByInst\n", 0}};
    for (const Case& c : failures) {
        SCOPED_TRACE(c.keys);
        std::filesystem::remove(WsLog());
        BuildKind(kVersionB, std::string(c.keys) + "WsLogCycles=2\n");
        const std::size_t boxes = window_.host.Boxes().size();
        EXPECT_EQ(op_->GenerateRDTLogWS(), 0);
        EXPECT_EQ(Executes(), c.executes);
        EXPECT_FALSE(std::filesystem::exists(WsLog())) << "nothing of a cycle that was not read";
        EXPECT_EQ(window_.host.Boxes().size(), boxes);
    }
}

TEST_F(Qm4340LogTest, TheLogFileIsReplacedByTheFirstWriteOfARunAndAppendedAfter) {
    BuildKind(kVersionA);
    const std::wstring path = folder_.wide() + L"chunks.bin";
    const std::vector<std::uint8_t> a(10, 0xA1), b(6, 0xB2);
    int first = 0;
    EXPECT_EQ(Family().SaveDataToFile(a.data(), 10, &first, path), 1) << "a missing file is created";
    EXPECT_EQ(Family().SaveDataToFile(b.data(), 6, &first, path), 1);
    auto expected = a;
    expected.insert(expected.end(), b.begin(), b.end());
    EXPECT_EQ(ReadFile(folder_ / "chunks.bin"), expected);

    first = 1;
    EXPECT_EQ(Family().SaveDataToFile(b.data(), 6, &first, path), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ReadFile(folder_ / "chunks.bin"), b) << "replaced";
    EXPECT_EQ(Family().SaveDataToFile(a.data(), 10, &first, path), 1);
    expected = b;
    expected.insert(expected.end(), a.begin(), a.end());
    EXPECT_EQ(ReadFile(folder_ / "chunks.bin"), expected) << "appended";

    std::filesystem::create_directory(folder_ / "folder.bin");
    first = 0;
    EXPECT_EQ(Family().SaveDataToFile(a.data(), 10, &first, folder_.wide() + L"folder.bin"), 0);
    EXPECT_EQ(Family().SaveDataToFile(a.data(), 10, &first, folder_.wide() + L"missing/x.bin"), 0);
    EXPECT_EQ(Family().SaveDataToFile(nullptr, 10, &first, path), 0);
}

TEST_P(Qm4340Kinds, TheDieMapListsTheBadDiesOfEachChannel) {
    struct Case {
        const char* keys;
        const wchar_t* ch0;
        const wchar_t* ch1;
    } cases[] = {
        {"", L"CH0:\r\nAll Die Valid\r\n", L"CH1:\r\nAll Die Valid\r\n"},
        {"DieMap=0xFFFF1234\n", L"CH0:\r\nAll Die Valid\r\n", L"CH1:\r\nAll Die Valid\r\n"},
        {"DieMap=0xFEFF0000\n", L"CH0:\r\nAll Die Valid\r\n", L"CH1:\r\nCE0\r\n"},
        {"DieMap=0x7FFE0000\n", L"CH0:\r\nCE0\r\n", L"CH1:\r\nCE7\r\n"},
        {"DieMap=0x0000FFFF\n", L"CH0:\r\nCE0\r\nCE1\r\nCE2\r\nCE3\r\nCE4\r\nCE5\r\nCE6\r\nCE7\r\n",
         L"CH1:\r\nCE0\r\nCE1\r\nCE2\r\nCE3\r\nCE4\r\nCE5\r\nCE6\r\nCE7\r\n"},
        {"DieMap=0xA5F00000\n", L"CH0:\r\nCE0\r\nCE1\r\nCE2\r\nCE3\r\n", L"CH1:\r\nCE1\r\nCE3\r\nCE4\r\nCE6\r\n"},
        // Without the key the drive's settings name the positions that hold a die.
        {"NandPositions=0.0-6, 1.1-7\n", L"CH0:\r\nCE7\r\n", L"CH1:\r\nCE0\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildKind(GetParam(), c.keys);
        if (HasFatalFailure()) return;
        op_->ReadDieMap();
        EXPECT_EQ(window_.host.DieMapTexts().back(), (dctest::RecordedDieMap{c.ch0, c.ch1}));
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, 2u) << "the mode query and the read";
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::ReadDieMap -> [DUT 0] DieMap value = 0xfe7f \n"));
}

TEST_F(Qm4340LogTest, InEaModeTheDieMapIsReadThroughTheAlias) {
    BuildKind(kVersionA, "EaMode=1\nDieMap=0xFEFF0000\n");
    op_->ReadDieMap();
    EXPECT_EQ(op_->m_bEaMode, 1);
    EXPECT_EQ(window_.host.DieMapTexts(), (std::vector<dctest::RecordedDieMap>{{L"CH0:\r\nAll Die Valid\r\n", L"CH1:\r\nCE0\r\n"}}));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::ReadDieMap -> [DUT 0] DieMap value = 0xfeff \n"));

    // A failed mode query keeps the mode it had: the alias, which outside EA mode is no
    // view of the settings.
    BuildKind(kVersionA, "Fail=VaReadReg@1\nDieMap=0xFEFF0000\n");
    op_->m_bEaMode = 1;
    op_->ReadDieMap();
    EXPECT_EQ(op_->m_bEaMode, 1);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::ReadDieMap -> [DUT 0] DieMap value = 0x0 \n"));
}

TEST_F(Qm4340LogTest, ADieMapThatCannotBeReadShowsNoDieAsBad) {
    for (const char* keys : {"Fail=VaReadReg@2\n", "Fail=VaOpenByInst@2\n"}) {
        SCOPED_TRACE(keys);
        BuildKind(kQM4450, keys);
        op_->ReadDieMap();
        EXPECT_EQ(window_.host.DieMapTexts().back(), (dctest::RecordedDieMap{L"UnValid", L"UnValid"}));
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::ReadDieMap -> [DUT 0] Read register(0xbfc7ffc4) fail\n"));
}

}  // namespace
