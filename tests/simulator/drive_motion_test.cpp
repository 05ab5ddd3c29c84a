// Drives in motion on the bench: the return plan from the bench file, a rebooted drive
// leaving the device tree, silent while away, and back on the virtual clock; a return
// planned for a drive of an earlier bench does nothing.
#include <gtest/gtest.h>

#include <string>

#include "device/VtxAtad.h"
#include "device/VtxNvmed.h"
#include "device/WinDeviceTree.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "simulator/bench/BenchFile.h"
#include "simulator/windows/DeviceNodes.h"
#include "simulator/windows/DiskLayer.h"

namespace {

using How = sim::ReturnPlan::How;

// Each case appends return keys to a minimal drive, and refused cases only check that parsing
// fails. Without keys, the plan is an immediate return as the same instance, on port 0, with no
// restart. ReturnAs is matched without case ('NEVER'), ReturnAfter=600001 and ReturnPort=32 are
// out of range, and NeedsRestart refuses 'yes'.
TEST(DriveMotionKeys, TheReturnPlanIsReadAndWhatCannotMoveIsRefused) {
    struct Case {
        const char* keys;
        bool ok;
        std::uint32_t afterMs;
        How how;
        int port;
        bool restart;
    } cases[] = {
        {"", true, 0, How::SameInstance, 0, false},
        {"ReturnAfter=2500\nReturnAs=new\n", true, 2500, How::NewInstance, 0, false},
        {"ReturnAs=NEVER\nNeedsRestart=1\n", true, 0, How::Never, 0, true},
        {"Attach=USB\nReturnAs=port\nReturnPort=3\n", true, 0, How::OtherPort, 3, false},
        {"ReturnAs=port\n", false, 0, How::SameInstance, 0, false},  // an NVMe drive has no such port
        {"ReturnAs=later\n", false, 0, How::SameInstance, 0, false},
        {"ReturnAfter=600001\n", false, 0, How::SameInstance, 0, false},
        {"ReturnPort=32\n", false, 0, How::SameInstance, 0, false},
        {"NeedsRestart=yes\n", false, 0, How::SameInstance, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // USB attach is only valid on SATA, so those keys get a SATA drive and all others an NVMe
        // drive, which is why ReturnAs=port is refused.
        const bool usb = std::string(c.keys).find("USB") != std::string::npos;
        const auto p = sim::ParseBenchText(std::string("[d]\nFamily=QM4120\nBus=") + (usb ? "SATA" : "NVMe") +
                                               "\nBlocks=100\n" + c.keys,
                                           L"motion");
        // ok must match the absence of an error, and the message is built only when an error
        // exists.
        ASSERT_EQ(!p.error, c.ok) << (p.error ? plat::WideToNarrow(p.error->Text()) : "");
        if (!c.ok) continue;
        const sim::ReturnPlan& plan = p.drives.at(0).returnPlan;
        EXPECT_EQ(plan.afterMs, c.afterMs);
        EXPECT_EQ(plan.how, c.how);
        EXPECT_EQ(plan.port, c.port);
        EXPECT_EQ(plan.changeNeedsRestart, c.restart);
    }
}

class DriveMotionTest : public ::testing::Test {
protected:
    // Reset after each test so that a moved or reloaded bench does not carry into the next one.
    void TearDown() override { sim::TheBench().Reset(); }
    static std::size_t Disks() { return sim::TheDiskLayer().Disks().size(); }
    // On the virtual clock, time passes only through Advance, so the moment of return is exact.
    plat::ScopedVirtualClock clock_;
};

TEST_F(DriveMotionTest, ARebootedDriveIsAwayForItsPlannedTimeAndSilentMeanwhile) {
    sim::ScopedBench bench("[d]\nFamily=QM4340\nBus=SATA\nAttach=AHCI\nBlocks=100\nReturnAfter=3000\n");
    ASSERT_TRUE(bench.result().ok);
    const sim::DriveKey key{sim::Library::SATA, 0};
    const DEVINST disk = sim::TheBench().Nodes(key)->device;
    const std::size_t disks = Disks();
    ASSERT_EQ(VaOpenByInst(0, disk), 1);
    // After the reboot the drive answers nothing: Identify fails, the handle can still be closed,
    // and reopening fails.
    ASSERT_EQ(VaReboot(1, 0), 1);
    std::uint8_t id[512] = {};
    EXPECT_EQ(VaIdentify(512, id, 0), 0);
    EXPECT_EQ(VaClose(0), 1);
    EXPECT_EQ(VaOpenByInst(0, disk), 0);
    // While the drive is away, its disk and its device node are gone from the tree.
    EXPECT_EQ(Disks(), disks - 1);
    DEVINST parent = 0;
    EXPECT_EQ(CM_Get_Parent(&parent, disk, 0), CR_NO_SUCH_DEVNODE);
    // At 2999 ms of the planned 3000 the drive is still away; one more millisecond brings it back
    // with the same node.
    clock_.clock().Advance(2999);
    EXPECT_FALSE(sim::TheBench().Reachable(key));
    clock_.clock().Advance(1);
    EXPECT_EQ(CM_Get_Parent(&parent, disk, 0), CR_SUCCESS);
    EXPECT_EQ(Disks(), disks);
    EXPECT_EQ(VaOpenByInst(0, disk), 1);
    EXPECT_EQ(VaClose(0), 1);
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

// The first bench's drive is rebooted with a return due after 1000 ms, and then the same text is
// loaded again; after 5000 ms the new bench must keep its node count, its device node and its
// reachability.
TEST_F(DriveMotionTest, AReturnPlannedBeforeAReloadDoesNothingToTheNextBench) {
    const char* text = "[d]\nFamily=QM4120\nBus=NVMe\nBlocks=100\nReturnAfter=1000\nReturnAs=new\n";
    ASSERT_TRUE(sim::TheBench().LoadText(text).ok);
    const sim::DriveKey key{sim::Library::NVMe, 0};
    ASSERT_EQ(NvmeOpenByInst(0, sim::TheBench().Nodes(key)->device), 1);
    ASSERT_EQ(NvmeReboot(0, 0), 1);
    ASSERT_EQ(NvmeClose(0), 1);
    ASSERT_TRUE(sim::TheBench().LoadText(text).ok);
    const auto nodes = sim::TheBench().Nodes(key);
    const auto all = sim::TheDeviceNodes().All().size();
    clock_.clock().Advance(5000);
    DEVINST root = 0;
    // This device-tree call is made after the old return was due.
    EXPECT_EQ(CM_Locate_DevNodeW(&root, nullptr, 0), CR_SUCCESS);
    EXPECT_EQ(sim::TheDeviceNodes().All().size(), all);
    EXPECT_EQ(sim::TheBench().Nodes(key)->device, nodes->device);
    EXPECT_TRUE(sim::TheBench().Reachable(key));
}

}  // namespace
