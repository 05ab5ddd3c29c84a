// QM4340 logs and die map: the RDT log's 256 cycles of the first bank into "Rdt_Log.bin",
// taken only from a bank map of this drive's read or the configuration's own, the
// whole-system log's cycles up to their last tag into "Rdt_WS_Log.bin", the file both
// write (replaced by a whole run, kept by a run without data or one that stopped, whose
// chunks stay apart), and the die map's two texts.
//
// The simulated firmware derives each RDT-log chunk from the selector and round it was
// given, and gives the whole-system log's cycles the bench plans, so each test compares
// the file with what the drive was asked for.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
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

// A run that stops after chunks were read leaves no log of its own: they stay under a
// numbered name, and a box says so.
TEST_F(Qm4340LogTest, AnRdtLogThatFailsKeepsItsChunksAsEvidenceAndSaysSo) {
    struct Case {
        const char* keys;
        std::size_t chunks;
        unsigned executes;
        const wchar_t* cause;  // of a run that read nothing
    } cases[] = {
        {"Fail=VaLLFExecute@3\n", 2, 3, nullptr},
        {"Fail=VaReadBlk@40\n", 1, 2, nullptr},   // a block of the second cycle
        {"Fail=VaWriteReg@1\n", 0, 0, L"no data read"},   // the first selector
        {"Fail=VaWriteReg@4\n", 1, 1, nullptr},   // the second round word
        {"Fail=VaOpenByInst\n", 0, 0, L"open device fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        std::filesystem::remove(RdtLog());
        std::filesystem::remove(folder_ / "Rdt_Log_1.bin");
        BuildKind(kQM4450, c.keys);
        if (HasFatalFailure()) return;
        const std::size_t boxes = window_.host.Boxes().size();
        EXPECT_EQ(op_->GenerateRDTLog(), 0);
        EXPECT_FALSE(std::filesystem::exists(RdtLog()));
        EXPECT_EQ(SizeOf(folder_ / "Rdt_Log_1.bin"), c.chunks * kChunk);
        EXPECT_EQ(Executes(), c.executes);
        ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
        if (c.chunks) {
            EXPECT_EQ(BoxTexts().back(), L"Gen RDT_Log Fail: log not read whole\r\n" + folder_.wide() +
                                             L"Rdt_Log.bin not written\r\nThis run's data: " + folder_.wide() +
                                             L"Rdt_Log_1.bin");
        } else {
            // A run that read nothing says why in the same box.
            EXPECT_EQ(BoxTexts().back(), L"Gen RDT_Log Fail: " + std::wstring(c.cause) + L"\r\n" + folder_.wide() +
                                             L"Rdt_Log.bin not written\r\nThis run's data: none");
        }
    }
    // A log file that cannot be written: what was read has nowhere to go.
    std::filesystem::remove(RdtLog());
    std::filesystem::create_directory(RdtLog());
    BuildKind(kVersionA);
    const std::size_t boxes = window_.host.Boxes().size();
    EXPECT_EQ(op_->GenerateRDTLog(), 0);
    EXPECT_EQ(Executes(), 1u);
    ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
    EXPECT_EQ(BoxTexts().back(), L"Gen RDT_Log Fail: write file fail\r\n" + folder_.wide() +
                                     L"Rdt_Log.bin not written\r\nThis run's data: not kept");
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLog -> " + folder_.wide() + L"Rdt_Log.bin is a folder\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLog -> [DUT 0] No file could be made for what this run read\n"));
    EXPECT_FALSE(log_.Has(L"No data read"));
}

TEST_F(Qm4340LogTest, TheRdtLogGoesOnWithTheLocationsAsFarAsTheyWereRebuilt) {
    BuildKind(kVersionA);
    // Bank 0 at CH1 CE0 from the first byte of each word; the second byte of word 1 is no bank.
    SetDieWords({0x03022005, 0x07062001, 0x0B0A0900, 0x0F0E0D0C});
    EXPECT_EQ(op_->GenerateRDTLog(), 1);
    EXPECT_EQ(Word(0xAFF00420), 0x00030010u);
    EXPECT_EQ(SizeOf(RdtLog()), 256 * kChunk);
}

// 64 banks of the count at most, the table is the words': the log runs at the bank 0 the
// words name whatever the count (the walks refuse a count the table cannot hold), and
// never at a position no word named.
TEST_F(Qm4340LogTest, TheRdtLogRunsAtTheBank0TheWordsNameOrNotAtAll) {
    struct Case {
        const wchar_t* banks;
        std::array<std::uint32_t, 4> words;
        int selector;  // of the log, -1 for none
    } cases[] = {
        {L"17", {0x03020104, 0x08070605, 0x000B0A09, 0x0F0E0D0C}, 0x13},
        {L"64", {0x03020104, 0x08070605, 0x000B0A09, 0x0F0E0D0C}, 0x13},
        {L"16", {0x03020104, 0x08070605, 0x000B0A09, 0x0F0E0D0C}, 0x13},
        {L"-1", {0x03020104, 0x08070605, 0x000B0A09, 0x0F0E0D0C}, -1},  // no bank at all
        {L"0", {0x03020104, 0x08070605, 0x000B0A09, 0x0F0E0D0C}, -1},
        // The first byte of word 0 is no bank: nothing was named when the rebuild stopped.
        {L"2", {0x03020120, 0x08070605, 0x000B0A09, 0x0F0E0D00}, -1},
        // No byte names bank 0 (bank 1 named twice).
        {L"2", {0x03020104, 0x08070605, 0x010B0A09, 0x0F0E0D0C}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << plat::WideToNarrow(c.banks) << " " << c.selector);
        std::filesystem::remove(RdtLog());
        BuildKind(kVersionA);
        SetFw(L"0xc58_2_BankNum", c.banks);
        SetDieWords(c.words);
        if (HasFatalFailure()) return;
        const std::size_t boxes = window_.host.Boxes().size();
        EXPECT_EQ(op_->GenerateRDTLog(), c.selector >= 0 ? 1 : 0);
        if (c.selector >= 0) {
            EXPECT_TRUE(ReadFile(RdtLog()) == dctest::RdtLogFile(static_cast<std::uint8_t>(c.selector)));
            EXPECT_EQ(BoxTexts().back(), L"Gen RDT_Log Done");
        } else {
            EXPECT_FALSE(std::filesystem::exists(RdtLog()));
            EXPECT_EQ(Executes(), 0u);
            ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
            EXPECT_EQ(BoxTexts().back(), L"Gen RDT_Log Fail: bank map gives bank 0 no position\r\n" + folder_.wide() +
                                             L"Rdt_Log.bin not written\r\nThis run's data: none");
            EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u) << "refused before the drive is opened";
            EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLog -> [DUT 0] Bank map gives bank 0 no "
                                 L"position, no log\n"));
        }
    }
}

// Two QM4340 A drives on one bench: X with a die at every position, Y with none at CE0-1
// of either channel, so that bank 0 is CH0 CE0 on X and CH0 CE2 on Y.  Each request gets a
// fresh object, as the worker builds one.
class Qm4340TwoDrivesTest : public Qm4340LogTest,
                            public testing::WithParamInterface<std::pair<const char*, const char*>> {
protected:
    void BuildTwo() {
        const auto [x, y] = GetParam();
        auto drive = [](const std::string& name, const std::string& serial, const std::string& keys) {
            return "[" + name + "]\nFamily=QM4340\nBus=SATA\nAttach=AHCI\nEdition=0\nMode=llf\nBlocks=1048576\nModel=VX TWO\n" +
                   (serial.empty() ? std::string() : "Serial=" + serial + "\n") + keys;
        };
        bench_ = std::make_unique<sim::ScopedBench>(drive("x", x, "") + drive("y", y, "NandPositions=0.2-7, 1.2-7\n"));
        ASSERT_TRUE(bench_->result().ok) << plat::WideToNarrow(bench_->result().error);
        for (int i = 0; i < 2; ++i) {
            auto& ssd = drives_[static_cast<std::size_t>(i)];
            ssd = std::make_unique<VtxSSD>();
            ssd->SetDevice(i, sim::TheBench().Nodes({sim::Library::SATA, i})->device, VtxSSD::kBusSata);
            ASSERT_EQ(ssd->GetDiskInfo(), 1);
            ssd->m_nIcVersion = VtxSSD::kTypeQM4340;
            ssd->m_nIcEdition = 0;
            RdtLogDriveRecord::Set(ssd->m_listPlace, {});  // a bench built just now
        }
        window_.host.SetLlfConfig(folder_.wide() + L"llf_config.ini", folder_.wide());
    }
    void TearDown() override {
        for (auto& ssd : drives_) ssd.reset();
        Qm4340LogTest::TearDown();
    }
    std::unique_ptr<MPTestOperation> Object(int i) {
        return CreateOperation(VtxSSD::kTypeQM4340, 0, i, drives_[static_cast<std::size_t>(i)].get());
    }
    unsigned ExecutesOf(int i) const { return sim::TheBench().CallCount({sim::Library::SATA, i}, "VaLLFExecute"); }
    // The log of drive i: its result, the one box it showed, and the file then.
    struct LogRun {
        int result;
        std::wstring box;
        std::vector<std::uint8_t> file;
    };
    LogRun LogOf(int i) {
        const std::size_t boxes = window_.host.Boxes().size();
        const int result = Object(i)->GenerateRDTLog();
        const auto all = BoxTexts();
        return {result, all.size() == boxes + 1 ? all.back() : L"<not one box>", ReadFile(RdtLog())};
    }
    // The box of a log refused for a bank map another drive's read made, over an earlier log.
    std::wstring RefusedBox() const {
        return L"Gen RDT_Log Fail: bank map made by another drive's bad-block read\r\n" + folder_.wide() +
               L"Rdt_Log.bin left as it was\r\nThis run's data: none";
    }

    std::array<std::unique_ptr<VtxSSD>, 2> drives_;
};
INSTANTIATE_TEST_SUITE_P(Serials, Qm4340TwoDrivesTest,
                         testing::Values(std::make_pair("X1", "Y1"), std::make_pair("S1", "S1"),
                                         std::make_pair("", "")),
                         [](const auto& info) {
                             return std::string(info.param.first).empty() ? std::string("Blank")
                                    : std::string(info.param.first) == info.param.second ? std::string("Equal")
                                                                                         : std::string("Distinct");
                         });

TEST_P(Qm4340TwoDrivesTest, TheRdtLogTakesOnlyThisDrivesBankMap) {
    BuildTwo();
    if (HasFatalFailure()) return;
    const auto xLog = dctest::RdtLogFile(0x00), yLog = dctest::RdtLogFile(0x02);
    // Before any read: the defaults give CH0 CE0.
    LogRun run = LogOf(0);
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.box, L"Gen RDT_Log Done");
    EXPECT_TRUE(run.file == xLog);

    // Y's read leaves Y's map: X's log is refused before X is touched, the file kept.
    ASSERT_EQ(Object(1)->TryToRetriveBadBlockInfo(), 1);
    const unsigned xExecutes = ExecutesOf(0);
    log_.Clear();
    run = LogOf(0);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.box, RefusedBox());
    EXPECT_TRUE(run.file == xLog);
    EXPECT_EQ(ExecutesOf(0), xExecutes);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLog -> [DUT 0] Bank map made by the bad-block read of "
                         L"another drive (serial \"" + plat::NarrowToWide(GetParam().second) + L"\"), no log\n"))
        << plat::WideToNarrow(log_.text);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLog -> [DUT 0] " + folder_.wide() +
                         L"Rdt_Log.bin of an earlier run left unchanged\n"));
    run = LogOf(1);
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.file == yLog);

    // X's own read serves X, and Y no more.
    ASSERT_EQ(Object(0)->TryToRetriveBadBlockInfo(), 1);
    run = LogOf(0);
    EXPECT_EQ(run.result, 1);
    EXPECT_TRUE(run.file == xLog);
    run = LogOf(1);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.box, RefusedBox());
    EXPECT_TRUE(run.file == xLog);

    // A configuration loaded after the reads (Browse) hands its own map to every drive.
    ASSERT_EQ(Object(1)->TryToRetriveBadBlockInfo(), 1);
    std::ofstream(folder_ / "browsed.ini", std::ios::binary)
        << "[FW_SECTION]\r\n0xc58_2_BankNum=2\r\n0x790_4_FC_DIE_MAPPING_CE0=0x03020104\r\n"
           "0x794_4_FC_DIE_MAPPING_CE1=0x08070605\r\n0x798_4_FC_DIE_MAPPING_CE2=0x000B0A09\r\n"
           "0x79c_4_FC_DIE_MAPPING_CE3=0x0F0E0D0C\r\n";
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(folder_.wide() + L"browsed.ini"), 1);
    for (int i : {0, 1}) {
        SCOPED_TRACE(i);
        run = LogOf(i);
        EXPECT_EQ(run.result, 1);
        EXPECT_TRUE(run.file == dctest::RdtLogFile(0x13));
    }
}

// A drive object built where a freed one was (as a Scan frees every object and the next
// may get an address back) is another drive: Y's map does not serve X's new object, whose
// serial may be Y's too.
TEST_P(Qm4340TwoDrivesTest, AnObjectBuiltWhereAFreedOneWasIsAnotherDrive) {
    BuildTwo();
    if (HasFatalFailure()) return;
    ASSERT_EQ(Object(1)->TryToRetriveBadBlockInfo(), 1);
    VtxSSD* const at = drives_[1].get();
    const std::optional<BankMapDrive> maker = NandFlashConfig::BankMapDriveNow();
    ASSERT_TRUE(maker.has_value());
    EXPECT_EQ(maker->place, at->m_listPlace);

    // Y's object gone, X's built in its place.
    at->~VtxSSD();
    new (at) VtxSSD();
    at->SetDevice(0, sim::TheBench().Nodes({sim::Library::SATA, 0})->device, VtxSSD::kBusSata);
    ASSERT_EQ(at->GetDiskInfo(), 1);
    at->m_nIcVersion = VtxSSD::kTypeQM4340;
    at->m_nIcEdition = 0;
    EXPECT_NE(at->m_listPlace, maker->place);
    EXPECT_NE(at->m_listPlace, drives_[0]->m_listPlace) << "each object outside a list is a drive of its own";

    log_.Clear();
    const std::size_t boxes = window_.host.Boxes().size();
    EXPECT_EQ(Object(1)->GenerateRDTLog(), 0);
    ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
    EXPECT_EQ(BoxTexts().back(), L"Gen RDT_Log Fail: bank map made by another drive's bad-block read\r\n" +
                                     folder_.wide() + L"Rdt_Log.bin not written\r\nThis run's data: none");
    EXPECT_FALSE(std::filesystem::exists(RdtLog())) << "X was not logged at Y's bank 0";
    EXPECT_EQ(ExecutesOf(0), 0u);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLog -> [DUT 1] Bank map made by the bad-block read of "
                         L"another drive"))
        << plat::WideToNarrow(log_.text);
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

// A run that read no data block made no log: it says so in the log and in its failure
// box, and leaves the file an earlier run wrote as it was (only a run's first chunk
// replaces it).
TEST_F(Qm4340LogTest, ALogRunThatWritesNothingKeepsTheEarlierFileAndSaysWhy) {
    struct Case {
        const char* keys;
        bool wholeSystem;
        unsigned executes;
        const wchar_t* logged;
        const wchar_t* cause;
    } cases[] = {
        {"WsLogCycles=0, 3\n", true, 1, L"More tag in the first block, log ends\n", L"the drive gave no log data"},
        {"WsLogCycles=0\n", true, 1, L"Check Tag ,addr = 0x80120000  tag = 0xaaaaaaaa \n", L"the drive gave no log data"},
        {"Fail=VaLLFExecute\n", true, 1, L"LLFExcute fail\n", L"no data read"},
        {"Fail=VaOpenByInst\n", true, 0, L"Open device fail\n", L"open device fail"},
        {"Fail=VaLLFExecute\n", false, 1, L"LLFExcute fail\n", L"no data read"},
        {"Fail=VaWriteReg@1\n", false, 0, L"Write reg(0xaff00420) fail\n", L"no data read"},
        {"Fail=VaOpenByInst\n", false, 0, L"Open device fail\n", L"open device fail"},
    };
    const std::vector<std::uint8_t> earlierLog(100000, 0x22);
    for (const Case& c : cases) {
        for (const bool earlier : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.keys << (c.wholeSystem ? " whole system" : " RDT") << " earlier " << earlier);
            const std::filesystem::path file = c.wholeSystem ? WsLog() : RdtLog();
            std::filesystem::remove(file);
            BuildKind(kVersionA, c.keys);
            if (HasFatalFailure()) return;
            if (earlier) optest::WriteFile(file, earlierLog);
            const std::size_t boxes = window_.host.Boxes().size();
            EXPECT_EQ(c.wholeSystem ? op_->GenerateRDTLogWS() : op_->GenerateRDTLog(), 0);
            EXPECT_EQ(Executes(), c.executes);
            if (earlier)
                EXPECT_TRUE(ReadFile(file) == earlierLog) << "the earlier run's file as it was";
            else
                EXPECT_FALSE(std::filesystem::exists(file));
            ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
            EXPECT_EQ(BoxTexts().back(), std::wstring(c.wholeSystem ? L"Gen RDT_WS_Log Fail: " : L"Gen RDT_Log Fail: ") +
                                             c.cause + L"\r\n" + folder_.wide() + file.filename().wstring() +
                                             (earlier ? L" left as it was" : L" not written") +
                                             L"\r\nThis run's data: none");
            const std::wstring function = c.wholeSystem ? L"MPTestOperationQM4340Sata::GenerateRDTLogWS -> [DUT 0] "
                                                        : L"MPTestOperationQM4340Sata::GenerateRDTLog -> [DUT 0] ";
            EXPECT_TRUE(log_.Has(function + c.logged));
            EXPECT_TRUE(log_.Has(function + L"No data read, no log written\n"));
            EXPECT_EQ(log_.Count(L"One Execute Done"), 0u);
            EXPECT_EQ(log_.Has(function + folder_.wide() + file.filename().wstring() + L" of an earlier run left unchanged\n"),
                      earlier);
        }
    }
}

TEST_F(Qm4340LogTest, AWholeSystemLogWithoutItsLastTagStopsAfterTwoHundredFiftySixCycles) {
    BuildKind(kQM4450, "WsLogCycles=12\n");
    EXPECT_EQ(op_->GenerateRDTLogWS(), 0);
    EXPECT_EQ(Executes(), 256u);
    EXPECT_FALSE(std::filesystem::exists(WsLog()));
    EXPECT_EQ(SizeOf(folder_ / "Rdt_WS_Log_1.bin"), 256u * 12 * 4096) << "every cycle read was kept";
    EXPECT_EQ(BoxTexts(), std::vector<std::wstring>{L"Gen RDT_WS_Log Fail: log not read whole\r\n" + folder_.wide() +
                                                    L"Rdt_WS_Log.bin not written\r\nThis run's data: " +
                                                    folder_.wide() + L"Rdt_WS_Log_1.bin"});
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLogWS -> [DUT 0] No last tag after 256 cycles, stopped\n"));
    EXPECT_EQ(log_.Count(L"One Execute Done"), 256u);
}

TEST_F(Qm4340LogTest, AWholeSystemLogReplacesTheEarlierFileAndStopsAtAFailure) {
    // The log of the running system: the normal firmware writes it too.
    BuildKind(kVersionB, "Mode=normal\nWsLogCycles=1\n");
    const std::vector<std::uint8_t> earlier(100000, 0x22);
    optest::WriteFile(WsLog(), earlier);
    EXPECT_EQ(op_->GenerateRDTLogWS(), 1);
    EXPECT_EQ(ReadFile(WsLog()), dctest::WsLogFile({1}));
    EXPECT_EQ(window_.host.Progress(), (std::vector<int>{0, 12, 25, 37, 50, 62, 75, 87, 0}));

    // A tag word that cannot be read leaves where the cycle ends unknown: the run stops
    // there as at a block that cannot be read, with the cycles before kept apart.  Cycles
    // of 3, 5 and 2 blocks: the tag words of cycle 1 are register reads 1 to 4, of cycle 2
    // reads 5 to 10, of cycle 3 reads 11 to 13.
    struct Tag {
        unsigned read;
        std::uint32_t address;
        std::vector<int> kept;  // the cycles read before
    } tags[] = {
        {4, 0x80123000, {}},      // cycle 1's tag
        {7, 0x80122000, {3}},     // a data block of cycle 2
        {13, 0x80122000, {3, 5}}, // cycle 3's tag, the last
    };
    for (const Tag& t : tags) {
        SCOPED_TRACE(t.read);
        for (const auto& name : {"Rdt_WS_Log.bin", "Rdt_WS_Log_1.bin"}) std::filesystem::remove(folder_ / name);
        BuildKind(kVersionB, "Fail=VaReadReg@" + std::to_string(t.read) + "\nWsLogCycles=3, 5, 2\n");
        optest::WriteFile(WsLog(), earlier);
        const std::size_t boxes = window_.host.Boxes().size();
        EXPECT_EQ(op_->GenerateRDTLogWS(), 0);
        EXPECT_EQ(Executes(), t.kept.size() + 1);
        EXPECT_TRUE(log_.Has(plat::Format(L"MPTestOperationQM4340Sata::GenerateRDTLogWS -> [DUT 0] Read reg(0x%08x) fail\n",
                                          t.address)));
        EXPECT_TRUE(ReadFile(WsLog()) == earlier) << "the earlier log as it was";
        const auto texts = BoxTexts();
        EXPECT_EQ(std::count(texts.begin() + static_cast<std::ptrdiff_t>(boxes), texts.end(), L"Gen RDT_WS_Log Done"), 0);
        if (t.kept.empty()) {
            EXPECT_EQ(BoxTexts().back(), L"Gen RDT_WS_Log Fail: no data read\r\n" + folder_.wide() +
                                             L"Rdt_WS_Log.bin left as it was\r\nThis run's data: none");
            EXPECT_EQ(window_.host.Boxes().size(), boxes + 1);
            EXPECT_TRUE(log_.Has(L"No data read, no log written"));
            EXPECT_FALSE(std::filesystem::exists(folder_ / "Rdt_WS_Log_1.bin"));
        } else {
            EXPECT_EQ(window_.host.Boxes().size(), boxes + 1);
            EXPECT_EQ(ReadFile(folder_ / "Rdt_WS_Log_1.bin"), dctest::WsLogFile(t.kept));
        }
    }

    struct Case {
        const char* keys;
        unsigned executes;
        const wchar_t* cause;
    } failures[] = {{"Fail=VaLLFExecute\n", 1, L"no data read"},
                    {"Fail=VaReadBlk@3\n", 1, L"no data read"},
                    {"Fail=VaOpenByInst\n", 0, L"open device fail"}};
    for (const Case& c : failures) {
        SCOPED_TRACE(c.keys);
        std::filesystem::remove(WsLog());
        BuildKind(kVersionB, std::string(c.keys) + "WsLogCycles=2\n");
        const std::size_t boxes = window_.host.Boxes().size();
        EXPECT_EQ(op_->GenerateRDTLogWS(), 0);
        EXPECT_EQ(Executes(), c.executes);
        EXPECT_FALSE(std::filesystem::exists(WsLog())) << "nothing of a cycle that was not read";
        ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
        EXPECT_EQ(BoxTexts().back(), L"Gen RDT_WS_Log Fail: " + std::wstring(c.cause) + L"\r\n" + folder_.wide() +
                                         L"Rdt_WS_Log.bin not written\r\nThis run's data: none");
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

    // Through a link, the file it names is replaced and the link stays.
    const std::filesystem::path target = folder_ / "target.bin";
    optest::WriteFile(target, a);
    std::filesystem::create_symlink(target, folder_ / "link.bin");
    first = 1;
    EXPECT_EQ(Family().SaveDataToFile(b.data(), 6, &first, folder_.wide() + L"link.bin"), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "link.bin"));
    EXPECT_EQ(ReadFile(target), b);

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

}

// Without the mode the word's view is not known: whichever mode the object last held, a
// failed query shows no map, never one read at a guessed address (the alias, outside EA
// mode, holds no settings and would show every die bad).
TEST_F(Qm4340LogTest, AFailedModeQueryShowsNoDieMap) {
    for (const char* fault : {"VaReadReg", "VaOpenByInst"})
        for (int heldMode : {0, 1}) {
            SCOPED_TRACE(std::string(fault) + ", held mode " + std::to_string(heldMode));
            BuildKind(kVersionA, "DieMap=0xFEFF0000\n");
            if (HasFatalFailure()) return;
            ASSERT_TRUE(sim::TheBench().AddFault(key_, fault, sim::TheBench().CallCount(key_, fault) + 1));
            const unsigned reads = sim::TheBench().CallCount(key_, "VaReadReg");
            op_->m_bEaMode = heldMode;
            op_->ReadDieMap();
            EXPECT_EQ(window_.host.DieMapTexts().back(), (dctest::RecordedDieMap{L"UnValid", L"UnValid"}));
            EXPECT_LE(sim::TheBench().CallCount(key_, "VaReadReg"), reads + 1) << "no die-map word read";
            EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::ReadDieMap -> [DUT 0] Get device mode fail\n"));
            EXPECT_FALSE(log_.Has(L"DieMap value")) << plat::WideToNarrow(log_.text);
        }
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
