// Rebooting a drive, finding it again in the device tree (as the first child of its parent,
// on its SATA port, behind its USB bridge), the maker-disk check and the enable/disable of a
// device node, on simulated drives and on the virtual clock.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/DeviceOperation.h"
#include "device/VtxSSD.h"
#include "simulator/windows/DeviceNodes.h"
#include "tests/operation/FlowFixture.h"

namespace {

using optest::kQM4120Nvme;
using optest::kQM4340Sata;

// How a search is reached and what it costs when the drive never comes back.
struct Search {
    const char* name;
    int (MPTestOperation::*run)();
    const char* attach;  // bench Attach key
    // Each count is what the search takes with a 10000 ms timeout before giving up: the base
    // search makes 5 attempts of 2000 ms (10000 ms), the SATA port search 10 of 1000 ms (10000
    // ms), and the bridge search 20 of 1000 ms (20000 ms).
    int attempts;        // with the default 10 s reboot timeout
    // Virtual-clock time charged for each attempt, so a search that never finds the drive waits
    // attempts times pauseMs in all.
    std::uint64_t pauseMs;
};

// The order is relied on: TheBudgetsFollowTheRebootTimeout pairs entry k with its attempts[k] and
// perAttempt[k], and the sibling test takes entry 2 as the bridge search.
const Search kSearches[] = {
    {"MPTestOperation::RescanDevice", &MPTestOperation::RescanDevice, "AHCI", 5, 2000},
    {"MPTestOperation::RescanDeviceWithSataPort", &MPTestOperation::RescanDeviceWithSataPort, "AHCI", 10, 1000},
    {"MPTestOperation::RescanDeviceWithUsbSataBridge", &MPTestOperation::RescanDeviceWithUsbSataBridge, "USB", 20,
     1000},
};

class DeviceResetTest : public optest::FlowOnBenchTest {
protected:
    // A SATA drive on the attachment, identified as the worker identifies it (and its hub
    // port recorded when it sits behind a bridge), with the default reboot timeout.
    void BuildSata(const std::string& attach, const std::string& keys = std::string()) {
        // Extra keys go after the Attach line in the same bench text, so a case can add model,
        // vendor text or return plans to the drive.
        Build(kQM4340Sata, "Attach=" + attach + "\n" + keys);
        // An ASSERT inside Build only leaves Build, so this check is what stops the helper on a
        // failed build.
        if (HasFatalFailure()) return;
        Identify();
        // The bridge search needs the hub and hub port on the drive object, so a USB drive has
        // them recorded before any test runs a search.
        if (attach == "USB") {
            ASSERT_EQ(op_->GetHubPortInfo(), 1);
        }
    }
    // Callers must check HasFatalFailure afterwards, because these ASSERTs only leave this helper.
    void Identify() {
        ASSERT_EQ(ssd_->GetControllerInfo(), 1);
        // Its identity as the worker reads it: the searches compare the family it gives.
        ASSERT_EQ(ssd_->GetDiskInfo(), 1);
        // Resets the timeout that the kSearches budgets assume, so a test that wants another
        // timeout must set it after this call.
        op_->m_nRebootTimeout = 10000;
        // Clears the lines written while building and identifying, so the Has and Count checks see
        // only the operation under test.
        log_.Clear();
    }
    // Dereferences the node lookup without a check, so it is only called on nodes the tree holds.
    static sim::DevInstId ParentOf(sim::DevInstId id) { return sim::TheDeviceNodes().Get(id)->parent; }
    // Marks nodes absent (or present again) in the simulated tree, which is how these tests make a
    // drive leave.
    static void SetPresent(std::initializer_list<sim::DevInstId> ids, bool present) {
        for (sim::DevInstId id : ids) sim::TheDeviceNodes().SetPresent(id, present);
    }
    // The tree fields a search may change.
    struct TreeFields {
        DEVINST dev, parent, hub;
        int hubPort;
        std::uint32_t port;
        // The defaulted comparison checks all five fields, so a single Fields() == before proves
        // that a failed search changed nothing.
        bool operator==(const TreeFields&) const = default;
    };
    TreeFields Fields() const {
        return {ssd_->m_devInst, ssd_->m_parentDevInst, ssd_->m_hubDevInst, ssd_->m_nHubPort, ssd_->m_dwPortAddress};
    }
};

// ---- reboot ----

TEST_F(DeviceResetTest, RebootRunsTheModeWaitsAndClosesOnEveryPathAfterAnOpen) {
    // Per case: with no fault the drive reboots and the full 3000 ms wait passes; a reboot fault
    // fails after the open and still closes once without waiting; an open fault fails before any
    // handle exists, so nothing is closed.
    struct Case {
        const char* fault;
        int result;
        const wchar_t* line;
        unsigned closes;
        std::uint64_t waited;
    } cases[] = {
        {nullptr, 1, L"MPTestOperation::RebootDevice -> [DUT 0] device mode: 2\n", 1, 3000},
        {"VaReboot", 0, L"MPTestOperation::RebootDevice [DUT 0] Device reboot fail", 1, 0},
        {"VaOpenByInst", 0, L"MPTestOperation::RebootDevice [DUT 0] Open device fail", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "none");
        BuildSata("AHCI");
        if (HasFatalFailure()) return;
        // Identifying the drive already closed a handle once, so closes are counted from this
        // baseline.
        const unsigned closedBefore = sim::TheBench().Opens(key_).closes;  // the identity's read
        if (c.fault) {
            ASSERT_TRUE(sim::TheBench().AddFault(key_, c.fault));
        }
        const auto start = Now();
        EXPECT_EQ(op_->RebootDevice(2, 3000), c.result);
        EXPECT_EQ(Now() - start, c.waited);
        EXPECT_TRUE(log_.Has(c.line)) << plat::WideToNarrow(log_.text);
        // A reboot mode is recorded only when the reboot succeeded, so failing cases expect an
        // empty list.
        EXPECT_EQ(sim::TheBench().RebootModes(key_), c.result ? std::vector<int>{2} : std::vector<int>{});
        EXPECT_EQ(sim::TheBench().Opens(key_).closes - closedBefore, c.closes);
        // A close with no matching open would show up here, on every path.
        EXPECT_EQ(sim::TheBench().Opens(key_).strayCloses, 0u);
    }
}

// ---- the three searches ----

TEST_F(DeviceResetTest, ADriveThatNeverReturnsEndsEachSearchAfterItsBudgetUnchanged) {
    for (const Search& s : kSearches) {
        SCOPED_TRACE(s.name);
        BuildSata(s.attach);
        if (HasFatalFailure()) return;
        const TreeFields before = Fields();
        // The drive has left: its disk, and behind a bridge the bridge too.
        SetPresent({Disk()}, false);
        // Behind a USB bridge the disk's parent is the bridge, and it goes absent too, so the hub
        // port reports nothing connected.
        if (std::string(s.attach) == "USB") SetPresent({ParentOf(Disk())}, false);
        const auto start = Now();
        // Calls the search through its member pointer on the operation object.
        EXPECT_EQ((op_.get()->*s.run)(), 0);
        // For the base search this is 5 × 2000 = 10000 ms; for the bridge search it is 20 × 1000 =
        // 20000 ms.
        EXPECT_EQ(Now() - start, s.attempts * s.pauseMs);
        EXPECT_EQ(log_.Count(plat::NarrowToWide(s.name) + L" -> [DUT 0] Scan device timeout\n"), 1u);
        // A search that times out leaves the drive object's tree fields as they were.
        EXPECT_TRUE(Fields() == before);
    }
}

TEST_F(DeviceResetTest, TheBudgetsFollowTheRebootTimeout) {
    struct Case {
        int timeoutMs;
        // The cases agree with floor(t/2000), floor(t/1000) and floor(2t/1000): a 3000 ms timeout
        // gives 1, 3 and 6, and 1999 ms gives 0, 1 and 3.
        int attempts[3];  // RescanDevice, SATA port, bridge
    } cases[] = {{10000, {5, 10, 20}}, {3000, {1, 3, 6}}, {1999, {0, 1, 3}}};
    // One line per attempt that found nothing, in each search's own words.
    const wchar_t* perAttempt[] = {L"Get child device inst fail, ret: 13\n",
                                   L"Get child device inst for ", L"No device connected\n"};
    for (const Case& c : cases) {
        for (int k = 0; k < 3; ++k) {
            const Search& s = kSearches[k];
            SCOPED_TRACE(std::string(s.name) + " " + std::to_string(c.timeoutMs));
            BuildSata(s.attach);
            if (HasFatalFailure()) return;
            // Set after BuildSata because Identify resets the timeout to 10000.
            op_->m_nRebootTimeout = c.timeoutMs;
            SetPresent({Disk()}, false);
            if (std::string(s.attach) == "USB") SetPresent({ParentOf(Disk())}, false);
            const auto start = Now();
            EXPECT_EQ((op_.get()->*s.run)(), 0);
            // With a 1999 ms timeout the base search makes no attempt, so it logs no miss line and
            // no time passes.
            EXPECT_EQ(log_.Count(perAttempt[k]), static_cast<std::size_t>(c.attempts[k]));
            EXPECT_EQ(Now() - start, static_cast<std::uint64_t>(c.attempts[k]) * s.pauseMs);
        }
    }
}

TEST_F(DeviceResetTest, ADrivePresentIsFoundAtTheFirstAttemptAndRefreshed) {
    // The base search looks first and pauses only after a miss, so it finds a present drive at
    // once; the other two pause before each look and cost 1000 ms.
    const std::uint64_t firstPause[] = {0, 1000, 1000};  // RescanDevice pauses only after a miss
    for (int k = 0; k < 3; ++k) {
        const Search& s = kSearches[k];
        SCOPED_TRACE(s.name);
        BuildSata(s.attach);
        if (HasFatalFailure()) return;
        const TreeFields before = Fields();
        // The location is emptied so that seeing it filled again proves the search refreshed the
        // drive object.
        ssd_->m_strPortLocation.clear();  // only a refresh reads it again
        const auto start = Now();
        EXPECT_EQ((op_.get()->*s.run)(), 1);
        EXPECT_EQ(Now() - start, firstPause[k]);
        // Finding the same node leaves the tree fields as they were.
        EXPECT_TRUE(Fields() == before);
        EXPECT_EQ(ssd_->m_devInst, Disk());
        EXPECT_FALSE(ssd_->m_strPortLocation.empty());
    }
}

// For NVMe the controller node itself is the drive's node, and the search must find it again as
// the first child of its parent.
TEST_F(DeviceResetTest, AnNvmeControllerIsFoundAgainAsTheFirstChildOfItsPort) {
    Build(kQM4120Nvme);
    if (HasFatalFailure()) return;
    Identify();
    const sim::DevInstId controller = Disk();
    // Cleared so that the driver name read back shows the node was refreshed.
    ssd_->m_strDriverName.clear();
    EXPECT_EQ(op_->RescanDevice(), 1);
    EXPECT_EQ(ssd_->m_devInst, controller);
    EXPECT_EQ(ssd_->m_strDriverName, L"stornvme");
}

TEST_F(DeviceResetTest, AFailedTreeRescanEndsTheBaseSearchAtOnce) {
    BuildSata("AHCI");
    if (HasFatalFailure()) return;
    // Without its root the tree cannot be re-enumerated.
    SetPresent({sim::TheDeviceNodes().Find(sim::kRootInstanceId).value()}, false);
    const auto start = Now();
    EXPECT_EQ(op_->RescanDevice(), 0);
    // No time passes: the search ends before its first pause.
    EXPECT_EQ(Now(), start);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::RescanDevice Rescan device fail"));
    EXPECT_FALSE(log_.Has(L"Scan device timeout"));
}

TEST_F(DeviceResetTest, TheBaseSearchTakesTheFirstChildOfASataParentOnlyOnTheDrivesPort) {
    BuildSata("AHCI");
    if (HasFatalFailure()) return;
    const TreeFields before = Fields();
    // The disk now answers from another port of the same parent.
    sim::TheDeviceNodes().Update(Disk(), [](sim::DeviceNode& n) { n.numberProps[SPDRP_ADDRESS] = 5u << 16; });
    EXPECT_EQ(op_->RescanDevice(), 0);
    // One line for each of the base search's 5 attempts: the first child is refused on every
    // attempt because its port differs.
    EXPECT_EQ(log_.Count(L"MPTestOperation::IsDeviceInSataPort -> [DUT 0] Get device address 5\n"), 5u);
    EXPECT_TRUE(Fields() == before);
    // The SATA port search turns the disk on port 5 down too.
    EXPECT_EQ(op_->RescanDeviceWithSataPort(), 0) << "the port search does not take it either";
}

TEST_F(DeviceResetTest, APortThatKeepsReportingADeviceWithoutItsBridgeEndsAfterTwentyAttempts) {
    BuildSata("USB");
    if (HasFatalFailure()) return;
    const TreeFields before = Fields();
    // Connected on the hub port, but no USB device interface to find it by.
    sim::TheDeviceNodes().Update(ParentOf(Disk()), [](sim::DeviceNode& n) { n.interfaces.clear(); });
    const auto start = Now();
    EXPECT_EQ(op_->RescanDeviceWithUsbSataBridge(), 0);
    // 20 attempts of 1000 ms each.
    EXPECT_EQ(Now() - start, 20000u);
    EXPECT_EQ(log_.Count(L"MPTestOperation::RescanDeviceWithUsbSataBridge -> [DUT 0] Port num: 1, get bridge dev "
                         L"inst fail\n"),
              20u);
    EXPECT_TRUE(Fields() == before);
}

TEST_F(DeviceResetTest, TheHubAndPortOfTheBridgeAreRecorded) {
    BuildSata("USB");
    if (HasFatalFailure()) return;
    const sim::DevInstId bridge = ParentOf(Disk());
    ssd_->m_hubDevInst = 0;
    ssd_->m_nHubPort = 0;
    EXPECT_EQ(op_->GetHubPortInfo(), 1);
    // The hub is the bridge's parent, and the bridge sits on hub port 1.
    EXPECT_EQ(ssd_->m_hubDevInst, ParentOf(bridge));
    EXPECT_EQ(ssd_->m_nHubPort, 1);

    // A parent that is not on the hub: nothing recorded.
    ssd_->m_hubDevInst = 0;
    ssd_->m_nHubPort = 0;
    // The hub itself, used as the parent, is not on a hub port, so nothing is recorded and the
    // result is 0.
    ssd_->m_parentDevInst = ParentOf(bridge);
    EXPECT_EQ(op_->GetHubPortInfo(), 0);
    EXPECT_EQ(ssd_->m_hubDevInst, 0u);
}

TEST_F(DeviceResetTest, ChildrenComeInTreeOrderAndANodeWithoutChildrenGivesNone) {
    BuildSata("AHCI");
    if (HasFatalFailure()) return;
    std::vector<DEVINST> children;
    // The disk's grandparent has exactly one child, the disk's parent.
    EXPECT_EQ(op_->GetAllChildDevice(ParentOf(ParentOf(Disk())), children), 1);
    EXPECT_EQ(children, (std::vector<DEVINST>{ParentOf(Disk())}));
    // The disk has no children, so the result is 0 and the vector keeps its earlier contents, as
    // the size check shows.
    EXPECT_EQ(op_->GetAllChildDevice(Disk(), children), 0);
    EXPECT_EQ(children.size(), 1u);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::GetAllChildDevice -> [DUT 0] Get child device inst for " +
                         std::to_wstring(Disk()) + L" fail, ret: 13\n"));
}

// ---- the maker's disks ----

TEST_F(DeviceResetTest, AMakersDiskIsKnownByItsPathModelOrVendorTextButNeverAsAVirtualDisk) {
    // A maker path in any letter case decides at once, with no IDENTIFY read; otherwise the model,
    // or vendor text that starts with the maker name plus an underscore, needs one read; "virtual"
    // in the path refuses the disk before any read, even when the maker name is in the path too.
    struct Case {
        const char* what;
        const wchar_t* pathPart;  // of the disk's interface path
        const char* keys;
        int result;
        unsigned identifies;  // reads of the IDENTIFY data
    } cases[] = {
        {"path", L"disk&ven_veltrix&prod_x", "Model=QM4340 SSD\n", 1, 0},
        {"path in capitals", L"disk&ven_VELTRIX&prod_x", "Model=QM4340 SSD\n", 1, 0},
        {"model", L"disk&ven_ata&prod_x", "Model=VelTrix QM4340 SSD\n", 1, 1},
        {"vendor text", L"disk&ven_ata&prod_x", "Model=QM4340 SSD\nVendorText=VELTRIX_QM4340\n", 1, 1},
        {"vendor text without the underscore", L"disk&ven_ata&prod_x", "Model=QM4340\nVendorText=VELTRIXQM4340\n",
         0, 1},
        {"vendor text not at its start", L"disk&ven_ata&prod_x", "Model=QM4340 SSD\nVendorText=X_VELTRIX_\n", 0, 1},
        {"another maker", L"disk&ven_ata&prod_x", "Model=Other SSD\nVendorText=OTHER_4340\n", 0, 1},
        {"virtual", L"disk&ven_msft&prod_virtual_disk", "Model=VELTRIX QM4340 SSD\n", 0, 0},
        {"virtual in capitals", L"disk&ven_msft&prod_VIRTUAL", "Model=VELTRIX QM4340\nVendorText=VELTRIX_QM\n", 0,
         0},
        {"virtual beside the maker", L"disk&ven_veltrix&prod_Virtual", "Model=QM4340 SSD\n", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildSata("AHCI", c.keys);
        if (HasFatalFailure()) return;
        // A disk interface path built around the case's part, put on the disk's first interface
        // below.
        const std::wstring path = std::wstring(L"\\\\?\\scsi#") + c.pathPart + L"#1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
        sim::TheDeviceNodes().Update(Disk(), [&](sim::DeviceNode& n) { n.interfaces.front().path = path; });
        EXPECT_EQ(op_->IsVxDisk(Disk()), c.result);
        // Counts how many times the IDENTIFY data was read for this check.
        EXPECT_EQ(Calls("DiskIdentify", "DiskIdentify"), c.identifies);
        EXPECT_TRUE(log_.Has(L"MPTestOperation::IsVxDisk -> [DUT 0] Get disk path: " + path + L"\n"));
        // Every open the check made was matched by a close.
        EXPECT_TRUE(sim::TheBench().AllBalanced()) << "the disk is closed";
    }
}

TEST_F(DeviceResetTest, AMakerDiskCheckClosesTheDiskOnlyAfterASuccessfulOpen) {
    // An open fault means no handle exists, so no close happens; a fault after the open, in the
    // path or IDENTIFY read, still closes once.
    struct Case {
        const char* fault;
        const wchar_t* line;
        unsigned closes;
    } cases[] = {
        {"DiskOpen", L"MPTestOperation::IsVxDisk -> [DUT 0] Open disk (1) fail\n", 0},
        {"DiskGetDiskPath", L"MPTestOperation::IsVxDisk -> [DUT 0] Get disk path fail, confirm the link\n", 1},
        {"DiskIdentify", nullptr, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        BuildSata("AHCI", "Model=QM4340\nVendorText=VELTRIX_QM4340\n");
        if (HasFatalFailure()) return;
        ASSERT_TRUE(sim::TheBench().AddFault(key_, c.fault));
        EXPECT_EQ(op_->IsVxDisk(Disk()), 0);
        // An IDENTIFY fault has no line of its own to look for.
        if (c.line) {
            EXPECT_TRUE(log_.Has(c.line)) << plat::WideToNarrow(log_.text);
        }
        EXPECT_EQ(Calls("DiskClose", "DiskClose"), c.closes);
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

// ---- disable and enable ----

TEST_F(DeviceResetTest, DisableEnableTriesEachHalfUpToItsRetriesAndCountsANeededRestartAsFailure) {
    // With 3 retries, success is one disable and one enable followed by the 4000 ms delay; a
    // needed restart or a failed device list uses up all three disable attempts, makes no enable
    // attempt and does not wait.
    struct Case {
        const char* what;
        bool needsReboot, listsFail;
        int result;
        std::size_t disables, enables;
        const wchar_t* line;
        std::uint64_t waited;
    } cases[] = {
        {"success", false, false, 1, 1, 1, L"DisableEnableDevice: 1 success!\n", 4000},
        {"needs a restart", true, false, 0, 3, 0, L"MPTestOperation::DisableEnable -> [DUT 0] Need to reboot the "
                                                  L"system.....\n", 0},
        {"no device list", false, true, 0, 3, 0, L"Get device infolist fail, GetLastError: 8!\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Build(kQM4120Nvme);
        if (HasFatalFailure()) return;
        Identify();
        sim::TheDeviceNodes().Update(Disk(), [&](sim::DeviceNode& n) { n.changeNeedsReboot = c.needsReboot; });
        // This simulator setting is global, so it is turned back off right after the call, before
        // the checks, so no later case starts with it on.
        sim::TheDeviceNodes().SetListsFail(c.listsFail);
        const auto start = Now();
        EXPECT_EQ(op_->DisableEnableDevice(Disk(), 4000, 3), c.result);
        sim::TheDeviceNodes().SetListsFail(false);
        EXPECT_EQ(Now() - start, c.waited);
        EXPECT_EQ(log_.Count(L"Disable retry index: "), c.disables);
        EXPECT_EQ(log_.Count(L"Enable retry index: "), c.enables);
        EXPECT_TRUE(log_.Has(c.line)) << plat::WideToNarrow(log_.text);
        if (!c.result) {
            EXPECT_TRUE(log_.Has(L"MPTestOperation::DisableEnableDevice ->[DUT 0]  Disable the device fail\n"));
        }
    }
}

TEST_F(DeviceResetTest, ANodeThatIsNotInTheTreeIsNoMatch) {
    BuildSata("AHCI");
    if (HasFatalFailure()) return;
    SetPresent({Disk()}, false);
    // Mode 0 disables, as the NVMe test below shows; a node missing from the tree finds no match.
    EXPECT_EQ(op_->DisableEnable(Disk(), 0), 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::DisableEnable -> [DUT 0] No device match\n"));
}

// ---- the NVMe power-on register ----

TEST_F(DeviceResetTest, ThePowerOnPatchClearsBit29AndKeepsTheOthers) {
    // Each case writes its value to this register first; 0xFFFFFFFF becoming 0xDFFFFFFF is exactly
    // bit 29 (0x20000000) cleared, 0x1 stays as it is, and a read, write or open fault returns 0
    // and leaves bit 29 set.
    constexpr std::uint32_t kReg = 0xFF601840;
    struct Case {
        const char* fault;
        std::uint32_t before, after;
        int result;
    } cases[] = {
        {nullptr, 0xFFFFFFFF, 0xDFFFFFFF, 1},
        {nullptr, 0x00000001, 0x00000001, 1},
        {"NvmeReadReg", 0x20000000, 0x20000000, 0},
        {"NvmeWriteReg", 0x20000000, 0x20000000, 0},
        {"NvmeOpenByInst", 0x20000000, 0x20000000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "none");
        Build(kQM4120Nvme);
        if (HasFatalFailure()) return;
        // Seeds the register on the simulated drive before the patch runs.
        ASSERT_TRUE(sim::TheBench().WriteWord(key_, kReg, c.before));
        if (c.fault) {
            ASSERT_TRUE(sim::TheBench().AddFault(key_, c.fault));
        }
        EXPECT_EQ(op_->PatchForNvmeDevicePowerOn(), c.result);
        EXPECT_EQ(sim::TheBench().ReadWord(key_, kReg), c.after);
    }
}



// ---- drives in motion ----

namespace motion {

using optest::kQM4120Nvme;

class DriveInMotionTest : public DeviceResetTest {
protected:
    // The drive rebooted with its plan, the search run; what the search found.
    int RebootAndSearch(const Search& s) {
        // Mode 1 with no wait, so all the time measured afterwards belongs to the search.
        EXPECT_EQ(op_->RebootDevice(1, 0), 1);
        return (op_.get()->*s.run)();
    }
};

TEST_F(DriveInMotionTest, ADriveThatReturnsLateIsFoundAtTheFirstAttemptAfterItsReturn) {
    for (const char* how : {"same", "new"}) {
        for (const Search& s : kSearches) {
            SCOPED_TRACE(std::string(s.name) + " " + how);
            // The drive comes back 5.5 s after its reboot, either as the same node or as a new
            // one.
            BuildSata(s.attach, std::string("ReturnAfter=5500\nReturnAs=") + how + "\n");
            if (HasFatalFailure()) return;
            const sim::DevInstId before = Disk();
            const auto start = Now();
            EXPECT_EQ(RebootAndSearch(s), 1);
            // Misses at 0, 2 and 4 s (base) or at 1 to 5 s (pause first): found at 6 s.
            EXPECT_EQ(Now() - start, 6000u);
            // Only a "new" return gives the disk a different node id, and the search takes that
            // node.
            EXPECT_EQ(Disk() != before, std::string(how) == "new");
            EXPECT_EQ(ssd_->m_devInst, Disk());
            EXPECT_EQ(ssd_->m_parentDevInst, ParentOf(Disk()));
            // Shows the drive object was re-pointed to the node it now sits on.
            EXPECT_EQ(ssd_->DeviceOpen(), 1) << "the drive object reaches the drive again";
            EXPECT_EQ(ssd_->DeviceClose(), 1);
        }
    }
}

TEST_F(DriveInMotionTest, ADriveThatComesBackOnAnotherPortIsNotTaken) {
    for (const Search& s : kSearches) {
        SCOPED_TRACE(s.name);
        // The drive comes back after 1.5 s, but on port 3, so none of the searches takes it.
        BuildSata(s.attach, "ReturnAfter=1500\nReturnAs=port\nReturnPort=3\n");
        if (HasFatalFailure()) return;
        const TreeFields before = Fields();
        EXPECT_EQ(RebootAndSearch(s), 0);
        EXPECT_EQ(log_.Count(plat::NarrowToWide(s.name) + L" -> [DUT 0] Scan device timeout\n"), 1u);
        EXPECT_TRUE(Fields() == before);
        EXPECT_TRUE(sim::TheBench().Reachable(key_)) << "it is back, on port 3";
        // The disk is now a different node, one the drive object was not moved to.
        EXPECT_NE(Disk(), before.dev);
    }
}

TEST_F(DriveInMotionTest, ADriveAwayIsSilentAndOneThatNeverReturnsStaysSo) {
    BuildSata("AHCI", "ReturnAs=never\n");
    if (HasFatalFailure()) return;
    ASSERT_EQ(ssd_->DeviceOpen(), 1);
    ASSERT_EQ(ssd_->DeviceReboot(1), 1);
    // After the reboot the drive is gone, so IDENTIFY fails on the handle that is still open.
    EXPECT_EQ(ssd_->DeviceIdentify(), 0);
    EXPECT_EQ(ssd_->DeviceClose(), 1) << "the handle of a drive that left still closes";
    EXPECT_EQ(ssd_->DeviceOpen(), 0);
    EXPECT_EQ(op_->IsVxDisk(Disk()), 0);
    // Ten minutes on the virtual clock, long past any budget: a drive planned never to return
    // stays away.
    clock_.clock().Advance(600000);
    EXPECT_FALSE(sim::TheBench().Reachable(key_));
    EXPECT_EQ(op_->RescanDeviceWithSataPort(), 0);
}

TEST_F(DriveInMotionTest, ASiblingDiskOfAnotherMakerBehindTheBridgeIsNeverTaken) {
    // A second drive of another maker, its disk the first behind the first drive's bridge,
    // in the bridge's other bay.
    Build(kQM4340Sata, "Attach=USB\nReturnAfter=4500\n[other]\nFamily=QM4340\nBus=SATA\nAttach=USB\nBlocks=1000\n"
                       "Maker=Other\nModel=Other SSD\n");
    if (HasFatalFailure()) return;
    // The second drive in the bench text, the SATA library's drive with index 1.
    const sim::DriveKey other{sim::Library::SATA, 1};
    const sim::DevInstId bridge = ParentOf(Disk());
    // Copies a drive's disk node under the bridge with the given bay as its address, marks the old
    // node absent, adds the copy and points the drive at it.
    auto moveDiskBehindBridge = [&](sim::DriveKey drive, std::uint32_t bay) {
        sim::TheBench().WithDrive(drive, [&](sim::SimDrive& d) {
            const sim::DevInstId own = d.nodes().device;
            sim::DeviceNode disk = *sim::TheDeviceNodes().Get(own);
            disk.parent = bridge;
            disk.numberProps[SPDRP_ADDRESS] = bay;
            sim::TheDeviceNodes().SetPresent(own, false);
            const sim::DevInstId moved = sim::TheDeviceNodes().Add(disk);
            d.SetNodes({moved, 0}, moved);
        });
    };
    // Moved first so that the other maker's disk is the first child the bridge reports.
    moveDiskBehindBridge(other, 1);
    moveDiskBehindBridge(key_, 0);  // now behind the other disk
    // Binds the drive object to its moved node before identifying it again.
    ssd_->SetDevice(0, Disk(), VtxSSD::kBusSata);
    // Identify also resets the timeout and the log, so the counts below cover only the search.
    Identify();
    ASSERT_EQ(op_->GetHubPortInfo(), 1);
    const sim::DevInstId foreign = sim::TheBench().Nodes(other)->device;
    const auto start = Now();
    // The bridge search makes its misses at 1 to 4 s (four "No device connected" lines), then at 5
    // s, after the 4.5 s return, skips the other maker's first child and takes this drive.
    EXPECT_EQ(RebootAndSearch(kSearches[2]), 1);
    EXPECT_EQ(Now() - start, 5000u);
    EXPECT_EQ(ssd_->m_devInst, Disk());
    EXPECT_EQ(log_.Count(L"-> Get child device for " + std::to_wstring(bridge) + L", " + std::to_wstring(foreign) +
                         L"\n"),
              1u)
        << "the other disk came first";
    EXPECT_EQ(log_.Count(L"No device connected\n"), 4u);
}

// The 3000 ms return plan also delays the disk's return after the controller is enabled.
TEST_F(DriveInMotionTest, ADisabledNvmeControllerLosesItsDiskUntilItIsEnabledAndItsDelayHasPassed) {
    Build(kQM4120Nvme, "ReturnAfter=3000\n");
    if (HasFatalFailure()) return;
    Identify();
    const sim::DevInstId controller = Disk();
    // Mode 0 disables the controller and mode 1 enables it again.
    ASSERT_EQ(op_->DisableEnable(controller, 0), 1);
    EXPECT_EQ(ssd_->DeviceOpen(), 0) << "a disabled drive is silent";
    DEVINST child = 0;
    EXPECT_EQ(CM_Get_Child(&child, controller, 0), CR_NO_SUCH_DEVNODE);
    ASSERT_EQ(op_->DisableEnable(controller, 1), 1);
    // Once enabled, the controller opens again while its disk child is still missing.
    EXPECT_EQ(ssd_->DeviceOpen(), 1);
    EXPECT_EQ(ssd_->DeviceClose(), 1);
    EXPECT_EQ(CM_Get_Child(&child, controller, 0), CR_NO_SUCH_DEVNODE) << "the disk is not back yet";
    // After the planned 3000 ms the disk is the controller's child again.
    plat::Sleep(3000);
    EXPECT_EQ(CM_Get_Child(&child, controller, 0), CR_SUCCESS);
}

TEST_F(DriveInMotionTest, ANeededRestartPlannedForTheDriveFailsEveryDisable) {
    // The planned restart makes each of the 3 disable attempts report a needed restart, so no
    // enable is tried.
    Build(kQM4120Nvme, "NeedsRestart=1\n");
    if (HasFatalFailure()) return;
    Identify();
    EXPECT_EQ(op_->DisableEnableDevice(Disk(), 1000, 3), 0);
    EXPECT_EQ(log_.Count(L"Need to reboot the system.....\n"), 3u);
    EXPECT_EQ(log_.Count(L"Enable retry index: "), 0u);
}

}  // namespace motion
}  // namespace
