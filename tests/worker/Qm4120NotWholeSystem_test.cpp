// The QM4120 classes on drives of at most 512 MiB, which are no whole system, through the
// worker's bad-block request: the walk runs the RDT in mode 0 (the LLF firmware's), reads
// each complete result's three tables from behind it and no erase counts; a drive that
// runs its normal firmware refuses mode 0, and the read fails.
#include <gtest/gtest.h>

#include <any>
#include <optional>
#include <string>
#include <vector>

#include "app/MessagePayloads.h"
#include "foundation/FlashGeometry.h"
#include "operation/MPTestOperation.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/support/WorkerOnBench.h"

namespace {

using dctest::Msg;
using dctest::Serve;

constexpr int kPositions = kFlashPositions;
constexpr std::uint32_t kTablesOffset = 0x1000;  // behind the 4096-byte bank result
constexpr std::size_t kTableHeaderBytes = 32;
constexpr std::size_t kTables = 3;  // of the six slots a result has

struct Drive {
    const char* name;
    std::string section;  // the bench file's drive, without its mode
    sim::DriveKey key;
};

const Drive kDrives[] = {
    // Exactly 512 MiB: not above it, so no whole system.
    {"NVMe, 512 MiB", R"([nvme]
Family = QM4120
Bus = NVMe
DeviceId = 2210
Edition = 2
Blocks = 1048576
Model = SMALL NVME
Serial = SN0001
Firmware = N1
NandPositions = 0-6.*, 7.0-5
BadBlocks = 0.0.0:7:0, 2.3.0:17:1, 2.3.0:18:4, 5.1.0:300:7
)",
     {sim::Library::NVMe, 0}},
    {"SATA, 488 MiB", R"([sata]
Family = QM4120
Bus = SATA
Attach = AHCI
Edition = 2
Blocks = 1000000
Model = SMALL SATA
Serial = SS0001
Firmware = S1
RdtStatus = 4.4:error:0x0405
BadBlocks = 1.0.0:64:0, 1.0.0:65:6, 7.7.0:1:4, 7.7.0:2:4
)",
     {sim::Library::SATA, 0}},
};

class Qm4120NotWholeSystem : public dctest::WorkerOnBench {
protected:
    // The drive alone on the bench, running this firmware ("llf" or "normal"), asked for
    // its bad blocks: the read's one RDT-result answer.
    std::optional<WindowMessage> ReadBadBlocks(const Drive& drive, const std::string& mode) {
        LoadAndScan(drive.section + "Mode = " + mode + "\n", 1);
        if (HasFatalFailure()) return std::nullopt;
        Select(0);
        Serve(worker_, WM_GET_BAD_BLOCK);
        const auto results = Only(WM_UPDATE_RDT_RESULT);
        if (results.size() != 1) {
            ADD_FAILURE() << results.size() << " RDT-result answers";
            return std::nullopt;
        }
        return results[0];
    }
};

TEST_F(Qm4120NotWholeSystem, TheBadBlockReadRunsModeZeroAndReadsTheThreeTables) {
    for (const Drive& drive : kDrives) {
        SCOPED_TRACE(drive.name);
        const auto result = ReadBadBlocks(drive, "llf");
        ASSERT_TRUE(result.has_value());
        EXPECT_FALSE(result->text.has_value()) << plat::WideToNarrow(result->text.value_or(L""));
        const MPTestOperation* op = worker_.OperationAt(0);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->m_bWholeSystem, 0);

        // One RDT a position, in walk order, of mode 0, each taken by the LLF firmware.
        const auto calls = sim::TheBench().LlfCalls(drive.key);
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(kPositions));
        for (int k = 0; k < kPositions; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(calls[k].command, sim::LlfCommand::Execute);
            EXPECT_EQ(calls[k].a, 0u);
            EXPECT_EQ(calls[k].b, static_cast<std::uint32_t>((k / 8) << 4 | k % 8));
            EXPECT_EQ(calls[k].c, 0u);
            EXPECT_TRUE(calls[k].taken);
        }
        EXPECT_EQ(op->m_nEraseCountSize, 0u) << "erase counts belong to a whole system";

        // Every complete result brought its three tables; a position without one brought none.
        const auto spec = sim::TheBench().Spec(drive.key);
        ASSERT_TRUE(spec.has_value());
        int complete = 0, last = -1;
        for (int k = 0; k < kPositions; ++k) {
            SCOPED_TRACE(k);
            const RdtBankResult& bank = op->m_bankResult[static_cast<std::size_t>(k)];
            if (!bank.valid) {
                EXPECT_EQ(bank.tablesPresent, 0);
                continue;
            }
            ++complete;
            last = k;
            EXPECT_EQ(bank.tablesPresent, 1);
            for (std::size_t t = 0; t < bank.tables.size(); ++t) {
                const RdtTable& table = bank.tables[t];
                EXPECT_EQ(table.roundCount > 0 && table.roundSize > 0, t < kTables) << "table " << t;
                EXPECT_EQ(table.rounds.size(), static_cast<std::size_t>(table.roundCount * table.roundSize));
            }
        }
        EXPECT_GE(complete, kPositions - 2) << "the bench leaves at most two positions without a result";
        EXPECT_LT(complete, kPositions) << "each drive has a position without a result";
        // The last complete result's tables, as the drive left them behind it.
        ASSERT_GE(last, 0);
        const RdtBankResult& bank = op->m_bankResult[static_cast<std::size_t>(last)];
        std::vector<std::uint8_t> parsed;
        for (std::size_t t = 0; t < kTables; ++t) {
            const RdtTable& table = bank.tables[t];
            std::vector<std::uint8_t> header(kTableHeaderBytes, 0);
            const std::string title(table.header.data());
            std::copy(title.begin(), title.end(), header.begin());
            parsed.insert(parsed.end(), header.begin(), header.end());
            parsed.insert(parsed.end(), table.rounds.begin(), table.rounds.end());
        }
        EXPECT_EQ(sim::TheBench().ReadMemory(drive.key, op->m_dwRdtResultAddr + kTablesOffset, parsed.size()), parsed);

        // The page gets the drive's bad blocks as the bench planned them.
        const auto updates = Only(WM_UPDATE_BAD_BLOCK);
        ASSERT_EQ(updates.size(), 1u);
        const auto snap = std::any_cast<BadBlockSnapshot>(updates[0].snapshot);
        ASSERT_EQ(snap.banks.size(), static_cast<std::size_t>(kPositions));
        std::vector<std::pair<int, int>> want, got;
        for (const sim::PlannedBadBlock& b : spec->nand.badBlocks)
            if (op->m_bankResult[static_cast<std::size_t>(b.position)].valid) want.emplace_back(b.position, b.block);
        for (int k = 0; k < kPositions; ++k)
            for (const BankBadBlocks::Entry& e : snap.banks[static_cast<std::size_t>(k)].entries)
                got.emplace_back(k, e.block);
        EXPECT_EQ(got, want);
        EXPECT_FALSE(want.empty());
    }
}

TEST_F(Qm4120NotWholeSystem, ItsNormalFirmwareRefusesModeZero) {
    for (const Drive& drive : kDrives) {
        SCOPED_TRACE(drive.name);
        const auto result = ReadBadBlocks(drive, "normal");
        ASSERT_TRUE(result.has_value());
        EXPECT_TRUE(result->text.has_value());
        EXPECT_TRUE(Only(WM_UPDATE_BAD_BLOCK).empty());
        // The walk stops at the first position, whose mode-0 RDT the firmware did not take.
        const auto calls = sim::TheBench().LlfCalls(drive.key);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].a, 0u);
        EXPECT_FALSE(calls[0].taken);
    }
}

}  // namespace
