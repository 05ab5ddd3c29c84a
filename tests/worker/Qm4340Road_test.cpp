// The QM4340 version A and B and QM4450 drives of the default bench through the worker's
// messages: each gets its family object; "Die Map", "Bad CE", both RDT logs, "Bad Block"
// and "LLFInit" show what the bench gave the drive; and the bank map a bad-block read
// found is the one the next RDT log of that drive uses, and no other drive's.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/MessagePayloads.h"
#include "device/VtxSSD.h"
#include "operation/NandFlashConfig.h"
#include "operation/families/MPTestOperationQM4340Sata.h"
#include "operation/families/MPTestOperationQM4340SataVb.h"
#include "operation/families/MPTestOperationQM4450Sata.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/RdtLogFiles.h"
#include "tests/support/WorkerOnBench.h"

namespace {

using dctest::Msg;
using dctest::Serve;

enum class Cls { A, B, QM4450 };

// A drive of the family on the default bench: its place in the worker's list (the two NVMe
// drives first) and in the SATA library's, what the bench gave it, and what it shows.
struct Drive {
    const char* name;
    int index;
    sim::DriveKey key;
    Cls cls;
    bool llfMode;
    std::vector<int> wsCycles;       // WsLogCycles
    dctest::RecordedDieMap dieMap;   // from its DieMap
    std::uint32_t configAddress;
};
void PrintTo(const Drive& d, std::ostream* out) { *out << d.name; }

const Drive kA{"QM4340A", 3, {sim::Library::SATA, 1}, Cls::A, true, {3, 5, 2},
               {L"CH0:\r\nCE3\r\n", L"CH1:\r\nAll Die Valid\r\n"}, 0xAFF06000};
const Drive kB{"QM4340B", 4, {sim::Library::SATA, 2}, Cls::B, true, {2},
               {L"CH0:\r\nAll Die Valid\r\n", L"CH1:\r\nCE2\r\n"}, 0xAFF06000};
const Drive kQM4450{"QM4450", 5, {sim::Library::SATA, 3}, Cls::QM4450, false, {4, 4, 1},
                    {L"CH0:\r\nAll Die Valid\r\n", L"CH1:\r\nAll Die Valid\r\n"}, 0x8021F000};

using dctest::ReadFile;

class Qm4340Road : public dctest::WorkerOnBench {
protected:
    std::wstring LastBox() const {
        const auto boxes = window_.host.Boxes();
        return boxes.empty() ? L"<none>" : boxes.back().text;
    }
};

class Qm4340Drives : public Qm4340Road, public testing::WithParamInterface<Drive> {};
INSTANTIATE_TEST_SUITE_P(DefaultBench, Qm4340Drives, testing::Values(kA, kB, kQM4450),
                         [](const testing::TestParamInfo<Drive>& info) { return std::string(info.param.name); });

bool IsClass(const MPTestOperation* op, Cls cls) {
    switch (cls) {
        case Cls::A:
            return dynamic_cast<const MPTestOperationQM4340Sata*>(op) &&
                   !dynamic_cast<const MPTestOperationQM4340SataVb*>(op) &&
                   !dynamic_cast<const MPTestOperationQM4450Sata*>(op);
        case Cls::B: return dynamic_cast<const MPTestOperationQM4340SataVb*>(op) != nullptr;
        case Cls::QM4450: return dynamic_cast<const MPTestOperationQM4450Sata*>(op) != nullptr;
    }
    return false;
}

TEST_P(Qm4340Drives, TheRunningInfoActionsShowWhatTheBenchGaveTheDrive) {
    const Drive& d = GetParam();
    LoadAndScan("", 7);
    if (HasFatalFailure()) return;
    EXPECT_TRUE(IsClass(worker_.OperationAt(d.index), d.cls));
    Select(d.index);

    Serve(worker_, WM_DIE_MAP);
    EXPECT_TRUE(IsClass(worker_.m_pMpTestOperation.get(), d.cls)) << "the object rebuilt for the request";
    EXPECT_EQ(window_.host.DieMapTexts(), std::vector<dctest::RecordedDieMap>{d.dieMap});

    Serve(worker_, WM_BAD_CE);
    if (d.cls == Cls::B) {
        EXPECT_EQ(window_.host.BadCeTexts(),
                  (std::vector<dctest::RecordedBadCe>{{L"CH : 1\tCE : 2\r\n", L"CH : 0\tCE : 5\r\n", false}}));
        EXPECT_TRUE(window_.host.Boxes().empty());
    } else {
        // Refused: the page's lists and die map are emptied before the box.
        EXPECT_EQ(window_.host.BadCeTexts(), (std::vector<dctest::RecordedBadCe>{{L"", L"", false}}));
        EXPECT_EQ(window_.host.DieMapTexts(), (std::vector<dctest::RecordedDieMap>{d.dieMap, {L"", L""}}));
        EXPECT_EQ(LastBox(), L"ONLY FOR 4340 VersionB or C");
    }

    Serve(worker_, WM_GEN_WS_RDT_LOG);
    EXPECT_EQ(LastBox(), L"Gen RDT_WS_Log Done");
    EXPECT_EQ(ReadFile(folder_ / "Rdt_WS_Log.bin"), dctest::WsLogFile(d.wsCycles));

    Serve(worker_, WM_GEN_RDT_LOG);
    EXPECT_EQ(LastBox(), L"Gen RDT_Log Done");
    EXPECT_EQ(ReadFile(folder_ / "Rdt_Log.bin"), dctest::RdtLogFile(0x00)) << "bank 0 of the default mapping: CH0 CE0";
    EXPECT_EQ(window_.host.Progress().back(), 0);
}

TEST_P(Qm4340Drives, TheBadBlockReadShowsEveryBankInTheOrderTheIdsGave) {
    const Drive& d = GetParam();
    LoadAndScan("", 7);
    if (HasFatalFailure()) return;
    Select(d.index);
    Serve(worker_, WM_GET_BAD_BLOCK);
    const auto results = Only(WM_UPDATE_RDT_RESULT);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].wParam, d.index);
    EXPECT_FALSE(results[0].text.has_value()) << plat::WideToNarrow(results[0].text.value_or(L""));
    const auto updates = Only(WM_UPDATE_BAD_BLOCK);
    ASSERT_EQ(updates.size(), 1u);
    const auto snap = std::any_cast<BadBlockSnapshot>(updates[0].snapshot);
    ASSERT_EQ(snap.banks.size(), 16u);
    const auto spec = sim::TheBench().Spec(d.key);
    ASSERT_TRUE(spec.has_value());
    for (int b = 0; b < 16; ++b) {
        SCOPED_TRACE(b);
        const BankBadBlocks& bank = snap.banks[static_cast<std::size_t>(b)];
        // Every position holds the ID: banks alternate between the channels.
        EXPECT_EQ(bank.ch, b % 2);
        EXPECT_EQ(bank.ce, b / 2);
        EXPECT_EQ(bank.valid, 1);
        std::vector<int> planned, shown;
        for (const sim::PlannedBadBlock& p : spec->nand.badBlocks)
            if (p.position == bank.ch * 8 + bank.ce) planned.push_back(p.block);
        for (const BankBadBlocks::Entry& e : bank.entries) shown.push_back(e.block);
        EXPECT_EQ(shown, planned);
    }
    const MPTestOperation* op = worker_.OperationAt(d.index);
    // The drive whose die map marks CH0 CE3 bad failed that die's RDT: bank 6.
    EXPECT_EQ(op->m_bankResult[6].pass, d.cls == Cls::A ? 0 : 1);
    const auto calls = sim::TheBench().LlfCalls(d.key);
    const auto executes = std::count_if(calls.begin(), calls.end(),
                                        [](const sim::LlfCall& c) { return c.command == sim::LlfCommand::Execute; });
    // The whole-system drive reads the running system's block-status data instead.
    EXPECT_EQ(executes, d.llfMode ? 16 : 0);
    EXPECT_EQ(sim::TheBench().BsInfoCalls(d.key).size(), d.llfMode ? 0u : 16u);
}

TEST_P(Qm4340Drives, LlfInitDownloadsIntoTheFamilysAddressesOnAnLlfDrive) {
    const Drive& d = GetParam();
    LoadAndScan("", 7);
    if (HasFatalFailure()) return;
    window_.host.SetLlfConfig(folder_.wide() + L"llf_config.ini", folder_.wide());
    dctest::WriteLlfFolder(folder_.path());
    for (const char* table : {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin",
                              "seed_table.bin"})
        std::ofstream(folder_ / table, std::ios::binary) << std::string(300, '\x3C');
    Select(d.index);
    Serve(worker_, WM_LLF_INIT);
    if (!d.llfMode) {
        EXPECT_EQ(LastBox(), L"Not LLF Mode");
        return;
    }
    EXPECT_EQ(LastBox(), L"LLF Init Done");
    const auto image = ReadFile(folder_ / "config.bin");
    ASSERT_EQ(image.size(), 4096u);
    EXPECT_EQ(sim::TheBench().ReadMemory(d.key, d.configAddress + 0x790, 4),
              std::vector<std::uint8_t>(image.begin() + 0x790, image.begin() + 0x794));
    EXPECT_EQ(sim::TheBench().ReadMemory(d.key, 0x8011E000, 300), std::vector<std::uint8_t>(300, 0x3C));
    const auto calls = sim::TheBench().LlfCalls(d.key);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().command, sim::LlfCommand::Init);
}

// Two dies only, on CH1: the bad-block read numbers them 0 and 1, and the RDT log that
// follows is bank 0's, CH1 CE2, not the default mapping's CH0 CE0.
TEST_F(Qm4340Road, TheNextRdtLogTakesTheBankMapOfTheLastBadBlockRead) {
    LoadAndScan("[b]\nFamily=QM4340\nBus=SATA\nAttach=AHCI\nEdition=1\nMode=llf\nBlocks=1000000\n"
                "Model=VX QM4340 TWO\nSerial=T2\nFirmware=F1\nNandPositions=1.2-3\n",
                1);
    if (HasFatalFailure()) return;
    Select(0);
    Serve(worker_, WM_GET_BAD_BLOCK);
    const auto updates = Only(WM_UPDATE_BAD_BLOCK);
    ASSERT_EQ(updates.size(), 1u);
    const auto snap = std::any_cast<BadBlockSnapshot>(updates[0].snapshot);
    ASSERT_EQ(snap.banks.size(), 2u);
    EXPECT_EQ(std::make_pair(snap.banks[0].ch, snap.banks[0].ce), std::make_pair(1, 2));
    EXPECT_EQ(std::make_pair(snap.banks[1].ch, snap.banks[1].ce), std::make_pair(1, 3));

    Serve(worker_, WM_GEN_RDT_LOG);
    EXPECT_EQ(LastBox(), L"Gen RDT_Log Done");
    EXPECT_EQ(ReadFile(folder_ / "Rdt_Log.bin"), dctest::RdtLogFile(0x12));
    Serve(worker_, WM_DIE_MAP);
    EXPECT_EQ(window_.host.DieMapTexts().back(),
              (dctest::RecordedDieMap{L"CH0:\r\nCE0\r\nCE1\r\nCE2\r\nCE3\r\nCE4\r\nCE5\r\nCE6\r\nCE7\r\n",
                                      L"CH1:\r\nCE0\r\nCE1\r\nCE4\r\nCE5\r\nCE6\r\nCE7\r\n"}));
}

// Two version A drives: X with a die at every position (bank 0 CH0 CE0), Y with none at
// CE0-1 (bank 0 CH0 CE2).  A "SELECT ALL" read with X current reads Y last: the map it
// leaves is Y's, so X's log is refused until X's own read, and Y's log takes it.
TEST_F(Qm4340Road, AnRdtLogNeverTakesTheBankMapOfAnotherDrivesRead) {
    const std::string drive = "Family=QM4340\nBus=SATA\nAttach=AHCI\nEdition=0\nMode=llf\nBlocks=1000000\nModel=VX QM4340 TWO\n";
    LoadAndScan("[x]\n" + drive + "Serial=X1\n[y]\n" + drive + "Serial=Y1\nNandPositions=0.2-7, 1.2-7\n", 2);
    if (HasFatalFailure()) return;
    const auto rdtLog = folder_ / "Rdt_Log.bin";
    // The one box of drive index's log.
    auto logOf = [&](int index) {
        Select(index);
        const std::size_t boxes = window_.host.Boxes().size();
        Serve(worker_, WM_GEN_RDT_LOG);
        return window_.host.Boxes().size() == boxes + 1 ? LastBox() : std::wstring(L"<not one box>");
    };
    EXPECT_EQ(logOf(0), L"Gen RDT_Log Done");
    EXPECT_EQ(ReadFile(rdtLog), dctest::RdtLogFile(0x00));

    Select(0);
    Serve(worker_, WM_GET_BAD_BLOCK, 0, true);
    ASSERT_EQ(Only(WM_UPDATE_BAD_BLOCK).size(), 1u);
    const unsigned executes = sim::TheBench().CallCount({sim::Library::SATA, 0}, "VaLLFExecute");
    EXPECT_EQ(logOf(0), L"Gen RDT_Log Fail: bank map made by another drive's bad-block read\r\n" + folder_.wide() +
                            L"Rdt_Log.bin left as it was\r\nThis run's data: none");
    EXPECT_EQ(ReadFile(rdtLog), dctest::RdtLogFile(0x00)) << "the earlier log kept";
    EXPECT_EQ(sim::TheBench().CallCount({sim::Library::SATA, 0}, "VaLLFExecute"), executes);
    EXPECT_EQ(logOf(1), L"Gen RDT_Log Done");
    EXPECT_EQ(ReadFile(rdtLog), dctest::RdtLogFile(0x02));

    Select(0);
    Serve(worker_, WM_GET_BAD_BLOCK);
    EXPECT_EQ(logOf(0), L"Gen RDT_Log Done");
    EXPECT_EQ(ReadFile(rdtLog), dctest::RdtLogFile(0x00));
}

}  // namespace
