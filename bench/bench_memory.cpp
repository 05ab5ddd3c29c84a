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

void FillEveryBank(RdtResultInfo& records) {
    const std::vector<std::uint8_t> raw = BankResult();
    const std::vector<std::uint8_t> tables(kTables * kTableBytes, 0x11);
    for (int bank = 0; bank < rdt::kMaxBanks; ++bank) {
        const auto ch = static_cast<std::uint8_t>(bank / 8), ce = static_cast<std::uint8_t>(bank % 8);
        records.ParseRdtResultForBank(ch, ce, 0, raw);
        records.ParseEccTableForBank(ch, ce, 0, tables);
    }
    records.ParseEraseCount(std::vector<std::uint8_t>(kEraseCountBytes, 0x22));
}

void BM_ScanOfTheDefaultBench(benchmark::State& state) {
    sim::ScopedBench bench;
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
    std::vector<std::unique_ptr<MPTestOperation>> objects;
    for (int i = 0; i <= worker.DeviceCount(); ++i) objects.push_back(std::make_unique<MPTestOperation>());
    const double before = ResidentMiB();
    double after = 0;
    std::size_t held = 0;
    for (auto _ : state) {
        objects.front()->ResetRdtInfo();
        FillEveryBank(*objects.front());
        after = ResidentMiB();
        held = objects.front()->AllocatedBytes();
    }
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_after_fill_MiB"] = after;
    state.counters["records_MiB"] = static_cast<double>(held) / (1024.0 * 1024.0);
    state.counters["banks"] = static_cast<double>(objects.front()->m_nBankCount);
}
BENCHMARK(BM_EveryBankOfOneObjectFilled)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
