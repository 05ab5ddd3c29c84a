// The worker's scan of a bench of n drives, half NVMe and half SATA (the SATA drives on
// AHCI, behind a USB bridge and reported through the AHCI controller in turn): the time of
// one scan and the time per drive, which should not grow with the number of drives.
// Before it, the bench's load, which the program pays at its first library call: the
// built-in bench and 256 drives.  Each load's drives must all be listed by a scan.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "app/TestThread.h"
#include "bench/BenchMain.h"
#include "foundation/MainWindowHost.h"
#include "simulator/bench/Bench.h"

namespace {

std::string BenchOf(int drives) {
    static const char* const kSataAttach[] = {"AHCI", "USB", "AHCI_PORT"};
    std::string text;
    char section[512];
    const int nvme = drives / 2;
    for (int i = 0; i < nvme; ++i) {
        std::snprintf(section, sizeof section,
                      "[n%d]\nFamily = QM4120\nBus = NVMe\nBlocks = 2000000\nModel = NV %03d\nSerial = NS%04d\n"
                      "Firmware = N1\n",
                      i, i, i);
        text += section;
    }
    for (int i = 0; i < drives - nvme; ++i) {
        std::snprintf(section, sizeof section,
                      "[s%d]\nFamily = QM4340\nBus = SATA\nAttach = %s\nBlocks = 2000000\nModel = QM4340 SA %03d\n"
                      "Serial = SS%04d\nFirmware = S1\n",
                      i, kSataAttach[i % 3], i, i);
        text += section;
    }
    return text;
}

// The drives the bench holds and the worker's scan lists, checked after the timed loads.
bool EveryDriveListed(int drives) {
    if (sim::TheBench().DriveCount(sim::Library::NVMe) + sim::TheBench().DriveCount(sim::Library::SATA) != drives)
        return false;
    SetMainWindow({});
    CTestThread worker;
    ThreadMessage scan;
    scan.message = WM_SCAN_DEVICE;
    worker.Dispatch(scan);
    return worker.DeviceCount() == drives;
}

// drives 0: the built-in bench.
void BM_Load(benchmark::State& state) {
    const int wanted = static_cast<int>(state.range(0));
    const std::string text = wanted ? BenchOf(wanted) : std::string();
    sim::BenchLoadResult loaded;
    for (auto _ : state) {
        state.PauseTiming();
        sim::TheBench().Reset();
        state.ResumeTiming();
        loaded = wanted ? sim::TheBench().LoadText(text) : sim::TheBench().LoadDefault();
        if (!loaded.ok) break;
    }
    if (!loaded.ok || loaded.drives == 0 || (wanted && loaded.drives != wanted)) state.SkipWithError("the bench was refused");
    else if (!EveryDriveListed(loaded.drives)) state.SkipWithError("the scan did not list every drive of the bench");
    state.counters["drives"] = static_cast<double>(loaded.drives);
    sim::TheBench().Reset();
}
BENCHMARK(BM_Load)->Arg(0)->Arg(256)->Unit(benchmark::kMillisecond);

void BM_Scan(benchmark::State& state) {
    const int drives = static_cast<int>(state.range(0));
    sim::ScopedBench bench{BenchOf(drives)};
    if (!bench.result().ok || bench.result().drives != drives) {
        state.SkipWithError("the bench was refused");
        return;
    }
    SetMainWindow({});
    CTestThread worker;
    ThreadMessage scan;
    scan.message = WM_SCAN_DEVICE;
    for (auto _ : state) {
        worker.Dispatch(scan);
        benchmark::DoNotOptimize(worker.DeviceCount());
    }
    if (worker.DeviceCount() != drives) state.SkipWithError("the scan missed drives");
    state.counters["per_drive"] =
        benchmark::Counter(static_cast<double>(drives), benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
}
BENCHMARK(BM_Scan)->Arg(32)->Arg(128)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return benchmain::Run(argc, argv); }
