// Resident memory of the program's drive objects: after the worker's scan of the default
// bench, with one operation object per drive and a current one, and after the bank records
// of one object are filled as a bad-block read of every bank fills them.  The figures are
// reported as counters (MiB of VmRSS); the bank records are allocated as banks are read,
// so an object whose banks were never read costs only its own members.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app/TestThread.h"
#include "bench/BenchMain.h"
#include "foundation/ByteOrder.h"
#include "foundation/MainWindowHost.h"
#include "operation/MPTestOperation.h"
#include "simulator/bench/Bench.h"

namespace {

double ResidentMiB() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmRSS:", 6) == 0) kb = std::strtol(line + 6, nullptr, 10);
    std::fclose(status);
    return kb < 0 ? -1 : static_cast<double>(kb) / 1024.0;
}

ThreadMessage Scan() {
    ThreadMessage m;
    m.message = WM_SCAN_DEVICE;
    return m;
}

// A bank result whose three tables (maximum ECC, erase times before write and after read)
// hold one round of 1016 four-byte items each: 12 KiB of tables, what the drive presents
// between its bank result and the header word.
constexpr int kTables = 3;
constexpr int kTableBytes = 4096;
constexpr int kItems = (kTableBytes - 32) / 4;
constexpr std::size_t kEraseCountBytes = 16 * 1024;

std::vector<std::uint8_t> BankResult() {
    std::vector<std::uint8_t> raw(rdt::kResultSize, 0);
    StoreLe32(raw, rdt::kTestRound, 1);
    for (int i = 0; i < kTables; ++i) {
        StoreLe32(raw, rdt::kTableDescriptors + 8 * static_cast<std::size_t>(i), kTableBytes);
        StoreLe32(raw, rdt::kTableDescriptors + 8 * static_cast<std::size_t>(i) + 4, kItems | (4u << 28));
    }
    StoreLe16(raw, rdt::kBadBlockList + 2, rdt::kBadBlockListEnd);
    return raw;
}

// False when a record or its tables were refused.
bool FillEveryBank(RdtResultInfo& records) {
    const std::vector<std::uint8_t> raw = BankResult();
    const std::vector<std::uint8_t> tables(kTables * kTableBytes, 0x11);
    bool filled = true;
    for (int bank = 0; bank < rdt::kMaxBanks; ++bank) {
        const auto ch = static_cast<std::uint8_t>(bank / 8), ce = static_cast<std::uint8_t>(bank % 8);
        filled = records.ParseRdtResultForBank(ch, ce, 0, raw) != 0 && filled;
        filled = records.ParseEccTableForBank(ch, ce, 0, tables) != 0 && filled;
    }
    return records.ParseEraseCount(std::vector<std::uint8_t>(kEraseCountBytes, 0x22)) != 0 && filled;
}

void BM_ScanOfTheDefaultBench(benchmark::State& state) {
    sim::ScopedBench bench;
    if (!bench.result().ok || bench.result().drives == 0) {
        state.SkipWithError("the bench was refused");
        return;
    }
    SetMainWindow({});
    const double before = ResidentMiB();
    CTestThread worker;
    double afterScan = 0, withObjects = 0;
    std::size_t drives = 0, built = 0;
    for (auto _ : state) {
        worker.Dispatch(Scan());
        afterScan = ResidentMiB();
        drives = static_cast<std::size_t>(worker.DeviceCount());
        built = 0;
        for (int i = 0; i < worker.DeviceCount(); ++i) built += worker.OperationAt(i) ? 1 : 0;
        // The objects the worker holds once every family class exists: one per drive and
        // the current one.
        std::vector<std::unique_ptr<MPTestOperation>> objects;
        for (std::size_t i = 0; i <= drives; ++i) objects.push_back(std::make_unique<MPTestOperation>());
        withObjects = ResidentMiB();
        benchmark::DoNotOptimize(objects.data());
    }
    if (drives != static_cast<std::size_t>(bench.result().drives)) state.SkipWithError("the scan missed drives");
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_after_scan_MiB"] = afterScan;
    state.counters["rss_with_objects_MiB"] = withObjects;
    state.counters["drives"] = static_cast<double>(drives);
    state.counters["objects_built_by_scan"] = static_cast<double>(built);
    state.counters["object_bytes"] = static_cast<double>(sizeof(MPTestOperation));
}
BENCHMARK(BM_ScanOfTheDefaultBench)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_EveryBankOfOneObjectFilled(benchmark::State& state) {
    sim::ScopedBench bench;
    SetMainWindow({});
    CTestThread worker;
    worker.Dispatch(Scan());
    if (worker.DeviceCount() == 0) {
        state.SkipWithError("the scan found no drive");
        return;
    }
    std::vector<std::unique_ptr<MPTestOperation>> objects;
    for (int i = 0; i <= worker.DeviceCount(); ++i) objects.push_back(std::make_unique<MPTestOperation>());
    const double before = ResidentMiB();
    double after = 0;
    std::size_t held = 0;
    bool filled = true;
    for (auto _ : state) {
        objects.front()->ResetRdtInfo();
        filled = FillEveryBank(*objects.front()) && filled;
        after = ResidentMiB();
        held = objects.front()->AllocatedBytes();
    }
    if (!filled || objects.front()->m_nBankCount != rdt::kMaxBanks ||
        objects.front()->m_nEccTableBankCount != rdt::kMaxBanks)
        state.SkipWithError("not every bank was filled");
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_after_fill_MiB"] = after;
    state.counters["records_MiB"] = static_cast<double>(held) / (1024.0 * 1024.0);
    state.counters["banks"] = static_cast<double>(objects.front()->m_nBankCount);
}
BENCHMARK(BM_EveryBankOfOneObjectFilled)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchmain::Run(argc, argv); }
