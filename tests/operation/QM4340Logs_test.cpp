// QM4340 logs and die map: the RDT log's 256 cycles of the first bank into "Rdt_Log.bin",
// the whole-system log's cycles up to their last tag into "Rdt_WS_Log.bin", the file both
// write (replaced by a run, appended within it), and the die map's two texts.
//
// The firmware answers each execute without changing device memory, so the tests write
// what a cycle leaves there themselves: every cycle of a run then reads the same.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/operation/QM4340Fixture.h"

namespace {

using optest::kQM4450;
using optest::kVersionA;
using optest::kVersionB;
using optest::Pattern;
using optest::Qm4340Kinds;
using optest::Qm4340Test;
using optest::ReadFile;

INSTANTIATE_TEST_SUITE_P(Family, Qm4340Kinds, testing::Values(kVersionA, kVersionB, kQM4450), optest::KindName);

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
    const auto chunk = Pattern(kChunk, 5);
    ASSERT_TRUE(sim::TheBench().WriteMemory(key_, kWindow, chunk));
    optest::WriteFile(RdtLog(), std::vector<std::uint8_t>(5 * 1024 * 1024, 0x11));
    if (HasFatalFailure()) return;
    const auto start = Now();
    EXPECT_EQ(op_->GenerateRDTLog(), 1);
    EXPECT_EQ(Now() - start, 1000u) << "one pause, after the first cycle";

    const auto file = ReadFile(RdtLog());
    ASSERT_EQ(file.size(), 256 * kChunk) << "4 MiB, nothing of the earlier file";
    for (std::size_t r = 0; r < 256; ++r)
        ASSERT_TRUE(std::equal(chunk.begin(), chunk.end(), file.begin() + static_cast<std::ptrdiff_t>(r * kChunk))) << r;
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

TEST_F(Qm4340LogTest, TheWholeSystemLogEndsAtItsTags) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::uint32_t>> tags;  // block, tag word
        int result;
        unsigned executes;
        std::uintmax_t bytes;
    } cases[] = {
        {"last tag at block 2", {{2, 0xAAAAAAAA}}, 1, 1, 2 * 4096},
        {"last tag at block 11", {{11, 0xAAAAAAAA}, {3, 0x12345678}}, 1, 1, 11 * 4096},
        {"more tag at block 0", {{0, 0x99999999}, {2, 0xAAAAAAAA}}, 1, 1, 0},
        {"last tag at block 0", {{0, 0xAAAAAAAA}}, 1, 1, 0},
        // Without its last tag the drive would be asked for ever.
        {"no tag", {}, 0, 256, 256 * 12 * 4096},
        {"more tag at block 3 every cycle", {{3, 0x99999999}}, 0, 256, 256 * 3 * 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(WsLog());
        BuildKind(kVersionA);
        const auto data = Pattern(12 * 4096, 3);
        ASSERT_TRUE(sim::TheBench().WriteMemory(key_, kWindow, data));
        for (const auto& [block, tag] : c.tags) SetWord(kWindow + 4096 * block, tag);
        if (HasFatalFailure()) return;
        const std::size_t boxes = window_.host.Boxes().size();
        EXPECT_EQ(op_->GenerateRDTLogWS(), c.result);
        EXPECT_EQ(Executes(), c.executes);
        EXPECT_EQ(SizeOf(WsLog()), c.bytes);
        EXPECT_EQ(window_.host.Boxes().size(), boxes + (c.result ? 1 : 0));
        if (c.result) {
            EXPECT_EQ(window_.host.Boxes().back().text, L"Gen RDT_WS_Log Done");
        }
        if (c.bytes == 2 * 4096) {
            const auto file = ReadFile(WsLog());
            EXPECT_EQ(file, std::vector<std::uint8_t>(data.begin(), data.begin() + 2 * 4096));
        }
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLogWS -> [DUT 0] No last tag after 256 cycles, stopped\n"));
    EXPECT_TRUE(
        log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLogWS -> [DUT 0] Check Tag ,addr = 0x80123000  tag = 0x99999999 \n"));
}

TEST_F(Qm4340LogTest, AWholeSystemLogReplacesTheEarlierFileAndStopsAtAFailure) {
    BuildKind(kVersionB);
    SetWord(kWindow + 4096, 0xAAAAAAAA);
    optest::WriteFile(WsLog(), std::vector<std::uint8_t>(100000, 0x22));
    EXPECT_EQ(op_->GenerateRDTLogWS(), 1);
    EXPECT_EQ(SizeOf(WsLog()), 4096u);
    EXPECT_EQ(window_.host.Progress(), (std::vector<int>{0, 12, 25, 37, 50, 62, 75, 87, 0}));

    // A tag word that cannot be read is no tag: the scan goes on to the next block.
    std::filesystem::remove(WsLog());
    BuildKind(kVersionB, "Fail=VaReadReg@1\n");
    SetWord(kWindow + 2 * 4096, 0xAAAAAAAA);
    EXPECT_EQ(op_->GenerateRDTLogWS(), 1);
    EXPECT_EQ(SizeOf(WsLog()), 2 * 4096u);

    struct Case {
        const char* keys;
        unsigned executes;
    } failures[] = {{"Fail=VaLLFExecute\n", 1}, {"Fail=VaReadBlk@3\n", 1}, {"Fail=VaOpenByInst\n", 0}};
    for (const Case& c : failures) {
        SCOPED_TRACE(c.keys);
        std::filesystem::remove(WsLog());
        BuildKind(kVersionB, c.keys);
        SetWord(kWindow + 2 * 4096, 0xAAAAAAAA);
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
        std::uint32_t word;
        const wchar_t* ch0;
        const wchar_t* ch1;
    } cases[] = {
        {0xFFFF0000, L"CH0:\r\nAll Die Valid\r\n", L"CH1:\r\nAll Die Valid\r\n"},
        {0xFFFF1234, L"CH0:\r\nAll Die Valid\r\n", L"CH1:\r\nAll Die Valid\r\n"},
        {0xFEFF0000, L"CH0:\r\nAll Die Valid\r\n", L"CH1:\r\nCE0\r\n"},
        {0x7FFE0000, L"CH0:\r\nCE0\r\n", L"CH1:\r\nCE7\r\n"},
        {0x0000FFFF, L"CH0:\r\nCE0\r\nCE1\r\nCE2\r\nCE3\r\nCE4\r\nCE5\r\nCE6\r\nCE7\r\n",
         L"CH1:\r\nCE0\r\nCE1\r\nCE2\r\nCE3\r\nCE4\r\nCE5\r\nCE6\r\nCE7\r\n"},
        {0xA5F00000, L"CH0:\r\nCE0\r\nCE1\r\nCE2\r\nCE3\r\n", L"CH1:\r\nCE1\r\nCE3\r\nCE4\r\nCE6\r\n"},
    };
    BuildKind(GetParam());
    for (const Case& c : cases) {
        SetWord(0xBFC7FFC4, c.word);
        op_->ReadDieMap();
        EXPECT_EQ(window_.host.DieMapTexts().back(), (dctest::RecordedDieMap{c.ch0, c.ch1})) << std::hex << c.word;
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::ReadDieMap -> [DUT 0] DieMap value = 0xa5f0 \n"));
    EXPECT_EQ(sim::TheBench().Opens(key_).opens, 2 * std::size(cases)) << "the mode query and the read";
}

TEST_F(Qm4340LogTest, InEaModeTheDieMapIsReadThroughTheAlias) {
    BuildKind(kVersionA, "EaMode=1\n");
    SetWord(0xBFC7FFC4, 0x0000FFFF);
    SetWord(0xA003FFC4, 0xFEFF0000);
    op_->ReadDieMap();
    EXPECT_EQ(op_->m_bEaMode, 1);
    EXPECT_EQ(window_.host.DieMapTexts(), (std::vector<dctest::RecordedDieMap>{{L"CH0:\r\nAll Die Valid\r\n", L"CH1:\r\nCE0\r\n"}}));

    // A failed mode query keeps the mode it had.
    BuildKind(kVersionA, "Fail=VaReadReg@1\n");
    SetWord(0xA003FFC4, 0xFEFF0000);
    op_->m_bEaMode = 1;
    op_->ReadDieMap();
    EXPECT_EQ(window_.host.DieMapTexts().back(), (dctest::RecordedDieMap{L"CH0:\r\nAll Die Valid\r\n", L"CH1:\r\nCE0\r\n"}));
}

TEST_F(Qm4340LogTest, ADieMapThatCannotBeReadShowsNoDieAsBad) {
    for (const char* keys : {"Fail=VaReadReg@2\n", "Fail=VaOpenByInst@2\n"}) {
        SCOPED_TRACE(keys);
        BuildKind(kQM4450, keys);
        SetWord(0xBFC7FFC4, 0xFFFF0000);
        op_->ReadDieMap();
        EXPECT_EQ(window_.host.DieMapTexts().back(), (dctest::RecordedDieMap{L"UnValid", L"UnValid"}));
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::ReadDieMap -> [DUT 0] Read register(0xbfc7ffc4) fail\n"));
}

}  // namespace
