// The worker and the UI thread call the libraries at once: two threads hammer the same
// and different drives while a third inspects the bench; property reads and disk requests
// go on while the tree and the disks change.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "device/DeviceOperation.h"
#include "device/DiskOperation.h"
#include "device/VtxAtad.h"
#include "device/VtxNvmed.h"
#include "device/WinDeviceTree.h"
#include "simulator/bench/Bench.h"
#include "simulator/firmware/SimDrive.h"
#include "simulator/windows/DeviceNodes.h"
#include "simulator/windows/DiskLayer.h"
#include "tests/support/DiskLayouts.h"

namespace {

using sim::Library;

TEST(BenchThreads, ConcurrentCallsKeepTheCountsExact) {
    sim::ScopedBench bench;  // the default bench
    ASSERT_TRUE(bench.result().ok);
    auto& b = sim::TheBench();
    const DEVINST nvme = b.Nodes({Library::NVMe, 0})->device;
    const DEVINST sata = b.Nodes({Library::SATA, 0})->device;
    constexpr int kRounds = 400;
    std::atomic<int> failures{0};

    auto worker = [&](bool useNvme, std::uint8_t fill) {
        std::array<std::uint8_t, 512> block{}, back{};
        block.fill(fill);
        for (int i = 0; i < kRounds; ++i) {
            const std::uint32_t address = 0x80100000u + static_cast<std::uint32_t>(fill) * 0x1000u;
            bool ok;
            if (useNvme) {
                ok = NvmeOpenByInst(0, nvme) && NvmeWriteBlk(address, 1, 512, block.data(), 0) &&
                     NvmeReadBlk(address, 1, 512, back.data(), 0) && NvmeCleanSmart(0);
                ok = NvmeClose(0) && ok;
            } else {
                ok = VaOpenByInst(0, sata) && VaWriteBlk(address, 1, block.data(), 0) &&
                     VaReadBlk(address, 1, back.data(), 0) && VaCleanSmart(0);
                ok = VaClose(0) && ok;
            }
            if (!ok || back != block) ++failures;
        }
    };
    std::atomic<bool> stop{false};
    std::thread inspector([&] {
        while (!stop) {
            (void)b.Opens({Library::NVMe, 0});
            (void)b.ReadWord({Library::SATA, 0}, 0xFF501230);
            (void)b.AllBalanced();
        }
    });
    // Two threads on the same NVMe drive (each its own memory), one more on a SATA drive.
    std::thread a(worker, true, std::uint8_t{1});
    std::thread c(worker, true, std::uint8_t{2});
    std::thread d(worker, false, std::uint8_t{3});
    a.join();
    c.join();
    d.join();
    stop = true;
    inspector.join();

    EXPECT_EQ(failures.load(), 0);
    const sim::OpenCounts n = b.Opens({Library::NVMe, 0});
    EXPECT_EQ(n.opens, 2u * kRounds);
    EXPECT_EQ(n.closes, 2u * kRounds);
    EXPECT_EQ(b.State({Library::NVMe, 0}).smartCleans, 2u * kRounds);
    EXPECT_EQ(b.State({Library::SATA, 0}).smartCleans, 1u * kRounds);
    EXPECT_TRUE(b.AllBalanced());
}

// RDT commands on one thread and block-status reads on another, on the same drive, while
// a third reads what the drive recorded.
TEST(BenchThreads, NandCommandsFromTwoThreadsAreAllAnsweredAndRecorded) {
    sim::ScopedBench bench;
    ASSERT_TRUE(bench.result().ok);
    auto& b = sim::TheBench();
    const sim::DriveKey key{Library::SATA, 1};  // QM4340 in LLF mode
    const DEVINST inst = b.Nodes(key)->device;
    constexpr int kRounds = 200;
    std::atomic<int> failures{0};
    std::thread rdt([&] {
        for (int i = 0; i < kRounds; ++i) {
            std::array<std::uint8_t, 512> resp{};
            bool ok = VaOpenByInst(1, inst) && VaWriteReg(0xAFF00410, 4, resp.data(), 1) &&
                      VaLLFExecute(0, static_cast<std::uint8_t>((i % 2) << 4 | (i % 8)), 0, 1);
            while (ok && !(resp[0] == 0 && resp[1] == 100)) ok = VaLLFResponse(512, resp.data(), 1);
            ok = VaClose(1) && ok;
            if (!ok) ++failures;
        }
    });
    std::thread status([&] {
        std::vector<std::uint8_t> data(32768);
        for (int i = 0; i < kRounds; ++i) {
            bool ok = VaOpenByInst(1, inst) && VaGetBsInfo(static_cast<std::uint8_t>(i % 2), 3, 64, data.data(), 1);
            ok = VaClose(1) && ok;
            if (!ok) ++failures;
        }
    });
    std::atomic<bool> stop{false};
    std::thread inspector([&] {
        while (!stop) {
            (void)b.LlfCalls(key);
            (void)b.BsInfoCalls(key);
        }
    });
    rdt.join();
    status.join();
    stop = true;
    inspector.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(b.LlfCalls(key).size(), static_cast<std::size_t>(kRounds));
    EXPECT_EQ(b.BsInfoCalls(key).size(), static_cast<std::size_t>(kRounds));
    EXPECT_TRUE(b.AllBalanced());
}

// The race of the test below, in one thread: an instance scanned before a reload names no
// drive (and no device) of the bench loaded after it, however alike the two benches are.
TEST(BenchThreads, InstanceFromBeforeAReloadOpensNothing) {
    sim::ScopedBench bench;
    auto& b = sim::TheBench();
    for (const char* text : {"[a]\nFamily=QM4230\nBus=NVMe\nBlocks=64\n", "[b]\nFamily=QM4230\nBus=NVMe\nBlocks=64\n"}) {
        std::array<DEVINST, 128> list{};
        int n = 0;
        ASSERT_NE(NvmeScanController(list.data(), &n, 0), 0);
        ASSERT_GT(n, 0);
        const DEVINST stale = list[0];
        ASSERT_TRUE(b.LoadText(text).ok);
        ASSERT_NE(NvmeScanController(list.data(), &n, 0), 0);
        EXPECT_NE(list[0], stale);
        EXPECT_EQ(NvmeOpenByInst(0, stale), 0);
        DEVINST parent = 0;
        EXPECT_EQ(CM_Get_Parent(&parent, stale, 0), CR_INVALID_DEVNODE);
        EXPECT_EQ(b.Opens({Library::NVMe, 0}).opens, 0u);
    }
}

TEST(BenchThreads, ReloadWhileCallingNeverCrashes) {
    sim::ScopedBench bench;
    auto& b = sim::TheBench();
    std::atomic<bool> stop{false};
    std::atomic<int> sessions{0};
    std::thread caller([&] {
        std::array<DEVINST, 128> list{};
        int n = 0;
        while (!stop || sessions == 0) {
            // A reload between the scan and the open may leave a stale instance: the open
            // then fails, it never reaches a drive that is gone.
            if (NvmeScanController(list.data(), &n, 0) && n > 0 && NvmeOpenByInst(0, list[0])) {
                NvmeClose(0);
                ++sessions;
            }
        }
    });
    for (int i = 0; i < 50; ++i) {
        if (i % 2) b.LoadDefault();
        else b.LoadText("[only]\nFamily=QM4230\nBus=NVMe\nBlocks=64\n");
    }
    stop = true;
    caller.join();
    EXPECT_GT(sessions.load(), 0);
    EXPECT_EQ(b.DriveCount(Library::NVMe), 2);  // the last load
    // A close that lands after a reload counts as a stray close on the new drive; what
    // was opened on the last bench was closed there.
    EXPECT_EQ(b.Opens({Library::NVMe, 0}).depth, 0);
}

// Each reader walks device information sets of its own while another thread changes the
// tree (every change makes the sets anew) and the volumes of a disk.
TEST(BenchThreads, TreeReadsWhileTheTreeAndTheDisksChange) {
    sim::ScopedBench bench;
    auto& b = sim::TheBench();
    DEVINST sataDisk = 0, nvmeDisk = 0;
    b.WithDrive({Library::SATA, 0}, [&](sim::SimDrive& d) { sataDisk = d.diskNode(); });
    b.WithDrive({Library::NVMe, 0}, [&](sim::SimDrive& d) { nvmeDisk = d.diskNode(); });
    const DEVINST controller = b.Nodes({Library::NVMe, 0})->device;
    const int sataNumber = *b.DiskNumber({Library::SATA, 0});
    const std::wstring model = sim::TheDeviceNodes().Get(sataDisk)->textProps.at(SPDRP_FRIENDLYNAME);
    ASSERT_TRUE(sim::TheDiskLayer().SetLayout(nvmeDisk, dctest::MbrLayout(1)));
    constexpr int kRounds = 300;
    std::atomic<int> failures{0};
    auto reader = [&] {
        for (int i = 0; i < kRounds; ++i) {
            std::wstring text;
            if (!DeviceOperation::GetDevPropertyStr(sataDisk, SPDRP_FRIENDLYNAME, text) || text != model) ++failures;
            if (DiskOperation::GetDiskNum(sataDisk) != sataNumber) ++failures;
            int index = 0;
            if (!DiskOperation::GetPartitionDriveLetter(0, static_cast<BYTE>(sim::kSystemPartition), index) ||
                index != 2)
                ++failures;
        }
    };
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        for (int i = 0; !stop; ++i) {
            sim::TheDeviceNodes().SetDisabled(controller, i % 2 != 0);
            if (i % 2) sim::TheDiskLayer().RemoveVolume(L'E');
            else sim::TheDiskLayer().AddVolume(L'E', nvmeDisk, 1);
        }
    });
    std::thread a(reader), c(reader);
    a.join();
    c.join();
    stop = true;
    changer.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
