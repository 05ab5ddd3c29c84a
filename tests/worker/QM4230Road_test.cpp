// The worker's actions on the bench's QM4230 drives, end to end through its messages: the
// bad-block read over the banks of the drive's bank map (LLF form and, on the default
// bench's whole-system drive, from the block-status data), the "LLFInit" action with its
// downloads, and the RDT log of bank 0 of the drive's own bad-block read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/MessagePayloads.h"
#include "app/TestThread.h"
#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/support/ConfigValues.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WorkerOnBench.h"

namespace {

// Two QM4230 drives in LLF mode.  The first holds dies of one ID on CH2-7 CE0 and CH3-4
// CE1 and one of another ID on CH5 CE4; its banks are CH2 CE0 .. CH7 CE0 (0 to 5), CH3 CE1
// (6) and CH4 CE1 (7).  The second has no DRAM and the whole array.
constexpr const char* kTwoDrives = R"(
[qm4230]
Family = QM4230
Bus = NVMe
DeviceId = 2212
Mode = llf
Blocks = 1048576
LlfPolls = 1
NandBlocks = 400
NandPositions = 2-7.0, 3-4.1, 5.4
FlashId = 2c a4 08 32 a1 00 00 00, 5.4:98 3c 98 b3 76 72 00 00
BadBlocks = 3.0.0:17:0, 3.0.0:90:4, 4.1.0:5:3
[qm4230 without dram]
Family = QM4230
Bus = NVMe
DeviceId = 2212
Dram = 0
Mode = llf
Blocks = 1048576
LlfPolls = 1
)";

using dctest::Msg;
using dctest::Serve;
using dctest::ReadFile;

class QM4230Road : public dctest::WorkerOnBench {
protected:
    std::optional<BadBlockSnapshot> LastSnapshot() const {
        std::optional<BadBlockSnapshot> snap;
        for (const WindowMessage& m : window_.sink.Messages())
            if (m.message == WM_UPDATE_BAD_BLOCK && m.snapshot.has_value())
                snap = std::any_cast<BadBlockSnapshot>(m.snapshot);
        return snap;
    }
    static std::vector<std::pair<int, int>> Positions(const BadBlockSnapshot& snap) {
        std::vector<std::pair<int, int>> out;
        for (const BankBadBlocks& b : snap.banks) out.emplace_back(b.ch, b.ce);
        return out;
    }
    std::vector<std::wstring> Boxes() const {
        std::vector<std::wstring> out;
        for (const auto& box : window_.host.Boxes()) out.push_back(box.text);
        return out;
    }
    static std::wstring Fw(const wchar_t* name) { return dctest::ConfigValue(kFwSection, name); }
    // The LLF configuration, the RAM code and the four FC tables in the firmware folder.
    void WriteFirmwareFolder() {
        std::ofstream(folder_ / "llf_config.ini", std::ios::binary)
            << "[AP_SECTION]\r\nLAN_ID=en_us\r\n[FW_SECTION]\r\n0x00a_2_PID=0x2211\r\n";
        for (const char* name : {"banka1_llf.ram", "parser_table.bin", "sequencer_table.bin",
                                 "parser_sequencer_index_table.bin", "seed_table.bin"}) {
            std::ofstream(folder_ / name, std::ios::binary) << std::string(300, static_cast<char>(name[0]));
        }
        window_.host.SetLlfConfig(folder_.wide() + L"llf_config.ini", folder_.wide());
    }
};

TEST_F(QM4230Road, TheBadBlockReadShowsTheBanksOfTheDrivesBankMap) {
    LoadAndScan(kTwoDrives, 2);
    Select(0);
    Serve(worker_, WM_GET_BAD_BLOCK);
    const auto snap = LastSnapshot();
    ASSERT_TRUE(snap.has_value()) << "a snapshot follows a successful read";
    EXPECT_TRUE(snap->hasOperation);
    EXPECT_EQ(Positions(*snap),
              (std::vector<std::pair<int, int>>{{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {3, 1}, {4, 1}}));
    for (const BankBadBlocks& bank : snap->banks) EXPECT_EQ(bank.valid, 1) << bank.ch << "." << bank.ce;
    EXPECT_EQ(snap->banks[1].badBlockCount, 2);
    EXPECT_EQ(snap->banks[1].laterBadCount, 1);
    ASSERT_EQ(snap->banks[1].entries.size(), 2u);
    EXPECT_EQ(snap->banks[1].entries[1].block, 90);
    EXPECT_EQ(snap->banks[7].badBlockCount, 1);
    EXPECT_EQ(snap->banks[0].badBlockCount, 0);
    // One RDT per bank, in bank order, from the LLF firmware.
    std::vector<std::uint32_t> selectors;
    for (const sim::LlfCall& call : sim::TheBench().LlfCalls({sim::Library::NVMe, 0}))
        if (call.command == sim::LlfCommand::Execute) selectors.push_back(call.b);
    EXPECT_EQ(selectors, (std::vector<std::uint32_t>{0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x31, 0x41}));
    EXPECT_EQ(Fw(L"0xc58_2_BankNum"), L"8");
    EXPECT_EQ(window_.host.Progress(), (std::vector<int>{0}));
}

TEST_F(QM4230Road, TheWholeSystemDriveOfTheDefaultBenchIsReadFromItsBlockStatusData) {
    LoadAndScan();
    ASSERT_EQ(worker_.DriveAt(1)->m_nIcVersion, 4) << "the default bench's second NVMe drive is the QM4230 one";
    Select(1);
    Serve(worker_, WM_GET_BAD_BLOCK);
    const auto snap = LastSnapshot();
    ASSERT_TRUE(snap.has_value());
    // Its dies: CE0-1 of every channel and CE2-3 of CH0-3, CH7 CE1 of another ID.
    ASSERT_EQ(snap->banks.size(), 23u);
    EXPECT_EQ(Positions(*snap)[8], (std::pair<int, int>{0, 1}));
    EXPECT_EQ(Positions(*snap)[14], (std::pair<int, int>{6, 1}));
    EXPECT_EQ(Positions(*snap)[22], (std::pair<int, int>{3, 3}));
    EXPECT_EQ(snap->banks[5].badBlockCount, 2) << "CH5 CE0";
    EXPECT_EQ(snap->banks[5].laterBadCount, 1);
    EXPECT_EQ(snap->banks[9].badBlockCount, 1) << "CH1 CE1";
    EXPECT_EQ(snap->banks[21].badBlockCount, 1) << "CH2 CE3";
    const sim::DriveKey key{sim::Library::NVMe, 1};
    EXPECT_EQ(sim::TheBench().BsInfoCalls(key).size(), 23u);
    for (const sim::LlfCall& call : sim::TheBench().LlfCalls(key))
        EXPECT_NE(call.command, sim::LlfCommand::Execute) << "no RDT command on a running system";
    EXPECT_EQ(worker_.OperationAt(1)->m_nEraseCountInfoSize, 2 * 2048);

    // The running system takes neither an LLF initialisation nor an RDT log, and each says so.
    Serve(worker_, WM_LLF_INIT);
    Serve(worker_, WM_GEN_RDT_LOG);
    EXPECT_EQ(Boxes(), (std::vector<std::wstring>{L"Not LLF Mode", L"Gen RDTLog Fail: no data read\r\n" + folder_.wide() +
                                                                   L"Rdt_Log.bin not written\r\nThis run's data: none"}));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "Rdt_Log.bin"));
}

TEST_F(QM4230Road, LlfInitDownloadsWhereTheFirmwareLooksAndInitialises) {
    LoadAndScan(kTwoDrives, 2);
    WriteFirmwareFolder();
    Select(0);
    Serve(worker_, WM_LLF_INIT);
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"LLF Init Done"});
    EXPECT_EQ(window_.host.Progress(), (std::vector<int>{25, 50, 75, 100, 0}));
    const sim::DriveKey key{sim::Library::NVMe, 0};
    EXPECT_EQ(sim::TheBench().ReadMemory(key, 0x80100000, 300), std::vector<std::uint8_t>(300, 'b'));
    EXPECT_EQ(sim::TheBench().ReadMemory(key, 0x88102040, 300), std::vector<std::uint8_t>(300, 'p'));
    EXPECT_EQ(sim::TheBench().ReadMemory(key, 0x8810C000 + 0x0A, 2), (std::vector<std::uint8_t>{0x11, 0x22}));

    // Without DRAM the firmware looks elsewhere: the addresses are not chosen by the drive.
    Select(1);
    Serve(worker_, WM_LLF_INIT);
    EXPECT_EQ(Boxes(), (std::vector<std::wstring>{L"LLF Init Done", L"LLF Init Fail"}));
    EXPECT_EQ(sim::TheBench().ReadMemory({sim::Library::NVMe, 1}, 0x88102040, 300), std::vector<std::uint8_t>(300, 'p'));

    // A missing FC table ends the action before the initialisation, without a box.
    std::filesystem::remove(folder_ / "seed_table.bin");
    Select(0);
    Serve(worker_, WM_LLF_INIT);
    EXPECT_EQ(Boxes().size(), 2u);
}

// The bank map a drive's bad-block read leaves serves that drive's RDT log only: the other
// drive's log is refused with its box, and the file left as the first drive wrote it.
TEST_F(QM4230Road, TheRdtLogTakesBank0OfThisDrivesBadBlockReadOnly) {
    LoadAndScan(kTwoDrives, 2);
    // The log of the bank at CH ch CE ce: the two selector words, then CH, CE and round.
    auto expectLogOf = [&](std::uint32_t ch, std::uint32_t ce) {
        const auto file = ReadFile(folder_ / "Rdt_Log.bin");
        ASSERT_EQ(file.size(), 4u << 20);
        const std::uint32_t selector = ch << 4 | ce;
        for (const std::size_t r : {0u, 1u, 255u}) {
            const std::size_t at = r * 16384;
            EXPECT_EQ(LoadLe32(file, at), (r == 0 ? 0u : 0x00030000u) | selector) << r;
            EXPECT_EQ(LoadLe32(file, at + 4), 0x00030000u | r) << r;
            EXPECT_EQ(LoadLe32(file, at + 8), ch << 28 | ce << 24 | r << 16 | 2u) << r;
        }
    };
    auto logOf = [&](int drive) {
        Select(drive);
        dctest::LogCapture log;
        const std::size_t boxes = Boxes().size();
        Serve(worker_, WM_GEN_RDT_LOG);
        return std::make_pair(Boxes().size() == boxes + 1 ? Boxes().back() : std::wstring(L"<not one box>"), log.text);
    };
    const std::wstring refused = L"Gen RDTLog Fail: bank map made by another drive's bad-block read\r\n" +
                                 folder_.wide() + L"Rdt_Log.bin left as it was\r\nThis run's data: none";
    Select(0);
    Serve(worker_, WM_GET_BAD_BLOCK);
    ASSERT_TRUE(LastSnapshot().has_value());
    auto [box, log] = logOf(0);
    EXPECT_EQ(box, L"Gen RDTLog Done");
    EXPECT_NE(log.find(L"MPTestOperationQM4230Nvme::GenerateRDTLog -> [DUT 0] Rdt log of bank 0 at CH2 CE0\n"),
              std::wstring::npos);
    expectLogOf(2, 0);

    std::tie(box, log) = logOf(1);
    EXPECT_EQ(box, refused);
    EXPECT_NE(log.find(L"MPTestOperationQM4230Nvme::GenerateRDTLog -> [DUT 0] Bank map made by the bad-block read of "
                       L"another drive"),
              std::wstring::npos)
        << plat::WideToNarrow(log);
    EXPECT_EQ(sim::TheBench().CallCount({sim::Library::NVMe, 1}, "NvmeLlfExecute"), 0u);
    expectLogOf(2, 0);

    // Its own read makes the map its own: the whole array puts bank 0 at CH0 CE0.
    window_.sink.Clear();
    Serve(worker_, WM_GET_BAD_BLOCK);
    ASSERT_TRUE(LastSnapshot().has_value());
    std::tie(box, log) = logOf(1);
    EXPECT_EQ(box, L"Gen RDTLog Done");
    expectLogOf(0, 0);
    EXPECT_EQ(window_.host.Progress().back(), 0);
    std::tie(box, log) = logOf(0);
    EXPECT_EQ(box, refused);
    expectLogOf(0, 0);
}

}  // namespace
