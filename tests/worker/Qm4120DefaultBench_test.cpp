// The QM4120 drives of the default bench through the worker's messages: the bad-block read
// posts the banks the bench planned for each drive, and "LLFInit" downloads the firmware
// folder's files and initialises the drive.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <array>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/MessagePayloads.h"
#include "device/VtxSSD.h"
#include "operation/MPTestOperation.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "simulator/bench/DefaultBench.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/WorkerOnBench.h"

namespace {

// A QM4120 drive of the default bench: its place in the worker's list (NVMe drives first)
// and in its library's.  The third QM4120 drive, reported through its AHCI controller,
// reads no identity and no capacity, so it is no whole system to its operation object.
struct Qm4120Drive {
    const char* name;
    int index;
    sim::DriveKey key;
};
const Qm4120Drive kDrives[] = {
    {"NVMe", 0, {sim::Library::NVMe, 0}},
    {"SATA", 2, {sim::Library::SATA, 0}},
};

constexpr int kRuntimeReason = 4;

// The default bench with a failed block 0 first in every drive's bad-block list.
std::string DefaultBenchWithBlockZeroFailures() {
    std::string text(sim::DefaultBenchText());
    const std::string key = "\nBadBlocks=";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size()))
        text.insert(at + key.size(), "0.0.0:0:3, ");
    return text;
}

// The bad blocks the bench planned for one position (LUN 0), in the bench's order.
std::vector<sim::PlannedBadBlock> PlannedAt(const sim::DriveSettings& spec, int position) {
    std::vector<sim::PlannedBadBlock> out;
    for (const sim::PlannedBadBlock& b : spec.nand.badBlocks)
        if (b.position == position && b.lun == 0) out.push_back(b);
    return out;
}

// Erase counts as the bench plans them for position 0: base + 37b mod 64, two bytes each.
std::vector<std::uint8_t> PlannedEraseCountsOfFirstDie(int base, int blocks) {
    std::vector<std::uint8_t> counts;
    for (int b = 0; b < blocks; ++b) {
        const int count = base + (37 * b) % 64;
        counts.push_back(static_cast<std::uint8_t>(count));
        counts.push_back(static_cast<std::uint8_t>(count >> 8));
    }
    return counts;
}

using dctest::Msg;
using dctest::Serve;

using Qm4120DefaultBench = dctest::WorkerOnBench;

TEST_F(Qm4120DefaultBench, TheBadBlockReadShowsTheBanksTheBenchPlanned) {
    for (const std::string& text : {std::string(), DefaultBenchWithBlockZeroFailures()}) {
        SCOPED_TRACE(text.empty() ? "the default bench" : "with block 0 failures");
        LoadAndScan(text);
        if (HasFatalFailure()) return;
        for (const Qm4120Drive& drive : kDrives) {
            SCOPED_TRACE(drive.name);
            const auto spec = sim::TheBench().Spec(drive.key);
            ASSERT_TRUE(spec.has_value());
            ASSERT_EQ(spec->family, sim::Family::QM4120);
            Select(drive.index);
            const std::size_t progress = window_.host.Progress().size();
            Serve(worker_, WM_GET_BAD_BLOCK);

            const auto results = Only(WM_UPDATE_RDT_RESULT);
            ASSERT_EQ(results.size(), 1u);
            EXPECT_EQ(results[0].wParam, drive.index);
            EXPECT_FALSE(results[0].text.has_value()) << plat::WideToNarrow(results[0].text.value_or(L""));
            const auto updates = Only(WM_UPDATE_BAD_BLOCK);
            ASSERT_EQ(updates.size(), 1u);
            EXPECT_EQ(updates[0].wParam, drive.index);
            const auto snap = std::any_cast<BadBlockSnapshot>(updates[0].snapshot);
            EXPECT_TRUE(snap.hasOperation);
            ASSERT_EQ(snap.banks.size(), 64u);

            const MPTestOperation* op = worker_.OperationAt(drive.index);
            ASSERT_NE(op, nullptr);
            int plannedTotal = 0, runtimeTotal = 0;
            for (int k = 0; k < 64; ++k) {
                SCOPED_TRACE(k);
                const BankBadBlocks& bank = snap.banks[static_cast<std::size_t>(k)];
                const auto planned = PlannedAt(*spec, k);
                EXPECT_EQ(bank.valid, 1);
                EXPECT_EQ(bank.ch, k / 8);
                EXPECT_EQ(bank.ce, k % 8);
                EXPECT_EQ(bank.lun, 0);
                std::array<int, kBadBlockReasonCount> reasons{};
                std::vector<std::pair<int, int>> want, got;
                bool block0 = false;
                for (const sim::PlannedBadBlock& b : planned) {
                    ++reasons[b.reason];
                    want.emplace_back(b.block, b.reason);
                    block0 = block0 || b.block == 0;
                }
                for (const BankBadBlocks::Entry& e : bank.entries) got.emplace_back(e.block, e.reason);
                EXPECT_EQ(got, want);
                EXPECT_EQ(bank.badBlockCount, static_cast<int>(planned.size()));
                EXPECT_EQ(bank.laterBadCount, reasons[kRuntimeReason]) << "reason 4 went bad in use";
                EXPECT_EQ(bank.badBlockCount - bank.laterBadCount,
                          static_cast<int>(planned.size()) - reasons[kRuntimeReason])
                    << "the others are original bad blocks";
                const RdtBankResult& record = op->m_bankResult[static_cast<std::size_t>(k)];
                EXPECT_EQ(record.failReasonCount, reasons);
                EXPECT_EQ(record.block0Failed, block0 ? 1 : 0);
                plannedTotal += static_cast<int>(planned.size());
                runtimeTotal += reasons[kRuntimeReason];
            }
            EXPECT_GT(runtimeTotal, 0);
            EXPECT_GT(plannedTotal, runtimeTotal) << "the bench plans both kinds on every QM4120 drive";
            EXPECT_EQ(op->m_bankResult[0].block0Failed, text.empty() ? 0 : 1);

            // A drive of this size is a whole system: its normal firmware runs mode 2, and
            // the erase counts come from the first bank.
            const auto calls = sim::TheBench().LlfCalls(drive.key);
            ASSERT_EQ(calls.size(), 64u);
            EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const sim::LlfCall& c) {
                return c.command == sim::LlfCommand::Execute && c.a == 2 && c.taken;
            }));
            EXPECT_EQ(std::vector<std::uint8_t>(op->m_pEraseCount.get(), op->m_pEraseCount.get() + op->m_nEraseCountSize),
                      PlannedEraseCountsOfFirstDie(spec->nand.eraseCountBase, spec->nand.blocks));
            EXPECT_EQ(window_.host.Progress().size(), progress + 1);
            EXPECT_EQ(window_.host.Progress().back(), 0) << "one drive: the bar only goes back to rest";
        }
    }
}

TEST_F(Qm4120DefaultBench, LlfInitDownloadsTheFolderAndInitialises) {
    LoadAndScan();
    if (HasFatalFailure()) return;
    window_.host.SetLlfConfig(folder_.wide() + L"llf_config.ini", folder_.wide());
    const auto ramCode = dctest::WriteLlfFolder(folder_.path());
    for (const Qm4120Drive& drive : kDrives) {
        SCOPED_TRACE(drive.name);
        Select(drive.index);
        // The bench's drives run their normal firmware: switched to LLF mode first.
        VtxSSD* ssd = worker_.DriveAt(drive.index);
        ASSERT_NE(ssd, nullptr);
        ASSERT_EQ(ssd->DeviceOpen(), 1);
        EXPECT_EQ(ssd->DeviceSetFwMode(1), 1);
        ASSERT_EQ(ssd->DeviceClose(), 1);
        const std::size_t boxes = window_.host.Boxes().size();
        const std::size_t progress = window_.host.Progress().size();

        Serve(worker_, WM_LLF_INIT);

        ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
        EXPECT_EQ(window_.host.Boxes().back().text, L"LLF Init Done");
        const auto moves = window_.host.Progress();
        EXPECT_EQ(std::vector<int>(moves.begin() + static_cast<std::ptrdiff_t>(progress), moves.end()),
                  (std::vector<int>{25, 50, 75, 100, 0}));
        EXPECT_EQ(sim::TheBench().ReadMemory(drive.key, 0x80100000, ramCode.size()), ramCode);
        std::vector<std::uint8_t> image(4096);
        {
            std::ifstream in(folder_ / "config.bin", std::ios::binary);
            ASSERT_TRUE(in.read(reinterpret_cast<char*>(image.data()), static_cast<std::streamsize>(image.size())));
        }
        // The image goes down with the serial number a production flow chose: none here.
        EXPECT_EQ(image[0x790], 0x02) << "the configuration's die mapping is in the image";
        std::fill(image.begin() + 0x40, image.begin() + 0x40 + 24, 0);
        EXPECT_EQ(sim::TheBench().ReadMemory(drive.key, 0x8021F000, image.size()), image);
        const auto calls = sim::TheBench().LlfCalls(drive.key);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().command, sim::LlfCommand::Init);
        EXPECT_TRUE(calls.back().taken);
        std::vector<std::wstring> steps;
        for (const WindowMessage& m : Only(WM_UPDATE_DEVICE_INFO)) steps.push_back(m.text.value_or(L""));
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back(), L"-- Step 03 -- Llf Init -> Pass");
    }
}

}  // namespace
