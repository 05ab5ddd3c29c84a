#pragma once
// Drive objects over the simulated bench, scanned the way the worker scans: NVMe
// controllers first, then SATA disks, a flagged disk carried by its AHCI controller.
// Every test on this fixture ends with every drive closed as often as it was opened.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device/VtxAtad.h"
#include "device/VtxNvmed.h"
#include "device/VtxSSD.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"

namespace vtxtest {

struct Scanned {
    std::unique_ptr<VtxSSD> ssd;
    sim::DriveKey key;
};

inline std::vector<Scanned> ScanDrives() {
    std::vector<Scanned> drives;
    DEVINST controllers[kNvmeMaxScanEntries] = {};
    int count = 0;
    if (NvmeScanController(controllers, &count, 0)) {
        for (int i = 0; i < count && i < kNvmeMaxScanEntries; ++i) {
            auto ssd = std::make_unique<VtxSSD>();
            ssd->SetDevice(i, controllers[i], VtxSSD::kBusNvme);
            drives.push_back({std::move(ssd), {sim::Library::NVMe, i}});
        }
    }
    DEVINST disks[kVaMaxScanEntries] = {};
    int flags[kVaMaxScanEntries] = {};
    count = 0;
    if (VaScanDisk(disks, flags, &count, 1)) {
        for (int i = 0; i < count && i < kVaMaxScanEntries; ++i) {
            auto ssd = std::make_unique<VtxSSD>();
            if (flags[i]) {
                DEVINST controller = 0;
                VaGetAhciController(disks[i], &controller);
                ssd->SetDevice(i, controller, VtxSSD::kBusSataViaAhci);
            } else {
                ssd->SetDevice(i, disks[i], VtxSSD::kBusSata);
            }
            drives.push_back({std::move(ssd), {sim::Library::SATA, i}});
        }
    }
    return drives;
}

// Right-trimmed narrow text of a fixed identity field.
template <std::size_t N>
std::string Text(const std::array<char, N>& field) {
    std::string s(field.data(), strnlen(field.data(), N));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Every debugger-output line while it lives.
struct LogCapture {
    std::wstring text;
    LogCapture() {
        plat::SetDebugOutputHook([this](const std::wstring& line) { text += line; });
    }
    ~LogCapture() { plat::SetDebugOutputHook({}); }
    std::size_t Count(const std::wstring& part) const {
        std::size_t n = 0;
        for (auto at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
};

class BenchTest : public ::testing::Test {
protected:
    void SetUp() override { Load(std::nullopt); }
    void TearDown() override {
        EXPECT_TRUE(sim::TheBench().AllBalanced()) << "a drive was left open";
        drives_.clear();
        bench_.reset();
    }
    // A bench of the test's own (nullopt: the built-in one), scanned into drives_.
    void Load(std::optional<std::string_view> text) {
        drives_.clear();
        bench_.reset();
        bench_ = text ? std::make_unique<sim::ScopedBench>(*text) : std::make_unique<sim::ScopedBench>();
        ASSERT_TRUE(bench_->result().ok) << plat::WideToNarrow(bench_->result().error);
        drives_ = ScanDrives();
    }
    Scanned& Drive(sim::Library library, int dev) {
        for (auto& d : drives_)
            if (d.key.library == library && d.key.dev == dev) return d;
        ADD_FAILURE() << "no such drive";
        return drives_.front();
    }
    unsigned Calls(const sim::DriveKey& key, std::string_view function) {
        return sim::TheBench().CallCount(key, function);
    }

    plat::ScopedVirtualClock clock_;
    std::unique_ptr<sim::ScopedBench> bench_;
    std::vector<Scanned> drives_;
};

}  // namespace vtxtest
