// Finding a rebooted drive again among other drives placed with it on the bench: on one
// AHCI controller with a neighbour of the maker and another maker's disk, and behind one
// USB hub whose bridges carry a neighbour, another maker's disk and a virtual disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/VtxSSD.h"
#include "simulator/windows/DeviceNodes.h"
#include "tests/operation/OperationFixture.h"

namespace {

using optest::kQM4340Sata;
using optest::OperationTest;

std::string Drive(const char* name, const std::string& keys) {
    return std::string("[") + name + "]\nFamily=QM4340\nBus=SATA\nBlocks=1048576\n" + keys;
}

// Three disks on controller c0: the first section is the bench fixture's own drive.
std::string OnController(const std::string& firstReturn) {
    return "Attach=AHCI\nController=c0\nSataPort=4\nModel=VELTRIX SA4340 A\n" + firstReturn +
           Drive("neighbour", "Attach=AHCI\nController=c0\nSataPort=1\nModel=VELTRIX SA4340 B\n"
                              "ReturnAfter=2500\nReturnAs=new\n") +
           Drive("foreign", "Attach=AHCI\nController=c0\nSataPort=2\nMaker=Other\nModel=Other SSD\n");
}

// Behind hub h1: another maker's disk, a virtual disk and the maker's drive "mine" behind
// the bridge on port 2 (in that order), the maker's "neighbour" on port 1.
std::string BehindHub(const std::string& mineReturn) {
    return "Attach=USB\nHub=h1\nHubPort=2\nMaker=Other\nModel=Other SSD\n" +
           Drive("virtual", "Attach=USB\nHub=h1\nHubPort=2\nVirtualDisk=1\nModel=VELTRIX SA4340 V\n") +
           Drive("mine", "Attach=USB\nHub=h1\nHubPort=2\nModel=VELTRIX SA4340 M\n" + mineReturn) +
           Drive("neighbour", "Attach=USB\nHub=h1\nHubPort=1\nModel=VELTRIX SA4340 N\nReturnAfter=4500\n"
                              "ReturnAs=new\n");
}

struct Search {
    const char* name;
    int (MPTestOperation::*run)();
};

class SearchPlacementTest : public OperationTest {
protected:
    // The bench of these keys, and the drive object on its SATA drive dev.
    void BuildAndAim(const std::string& keys, int dev) {
        Build(kQM4340Sata, keys);
        if (HasFatalFailure()) return;
        Aim(dev);
    }
    // The drive object and the key on SATA drive dev, identified as the worker does it.
    void Aim(int dev) {
        key_ = {sim::Library::SATA, dev};
        ssd_->SetDevice(dev, Disk(dev), VtxSSD::kBusSata);
        ASSERT_EQ(ssd_->GetControllerInfo(), 1);
        ASSERT_EQ(ssd_->GetDiskInfo(), 1);  // the searches compare the family it gives
        op_->m_nRebootTimeout = 10000;
        log_.Clear();
    }
    static sim::DevInstId Disk(int dev) { return sim::TheBench().Nodes({sim::Library::SATA, dev})->device; }
    std::uint64_t Now() { return clock_.clock().NowMs(); }
    int RebootAndRun(int (MPTestOperation::*run)()) {
        EXPECT_EQ(op_->RebootDevice(1, 0), 1);
        return (op_.get()->*run)();
    }
    // How often the disk of each SATA drive of the bench was opened so far.
    static std::vector<unsigned> DiskOpens() {
        std::vector<unsigned> opens;
        for (int dev = 0; dev < sim::TheBench().DriveCount(sim::Library::SATA); ++dev)
            opens.push_back(sim::TheBench().CallCount({sim::Library::SATA, dev}, "DiskOpen"));
        return opens;
    }
    // Since `before`, no disk but drive dev's was opened.
    static void ExpectOnlyItsDiskOpened(const std::vector<unsigned>& before, int dev) {
        const std::vector<unsigned> now = DiskOpens();
        for (std::size_t k = 0; k < now.size(); ++k)
            if (static_cast<int>(k) != dev) {
                EXPECT_EQ(now[k], before[k]) << "the disk of drive " << k << " was opened";
            }
    }
    void ExpectReachedAgain() {
        EXPECT_EQ(ssd_->DeviceOpen(), 1);
        EXPECT_EQ(ssd_->DeviceClose(), 1);
    }
};

TEST_F(SearchPlacementTest, ADriveOnASharedControllerIsFoundOnItsOwnPort) {
    const Search searches[] = {{"RescanDevice", &MPTestOperation::RescanDevice},
                               {"RescanDeviceWithSataPort", &MPTestOperation::RescanDeviceWithSataPort}};
    struct Case {
        int dev;
        std::uint32_t port;
    } cases[] = {{0, 4}, {1, 1}};  // the first port node on the controller, and one after it
    for (const Search& s : searches) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(s.name) + " drive " + std::to_string(c.dev));
            BuildAndAim(OnController("ReturnAfter=2500\nReturnAs=new\n"), c.dev);
            if (HasFatalFailure()) return;
            ASSERT_EQ(ssd_->m_dwPortAddress, c.port);
            const sim::DevInstId before = Disk(c.dev);
            EXPECT_EQ(RebootAndRun(s.run), 1);
            EXPECT_NE(Disk(c.dev), before) << "it came back as a new instance";
            EXPECT_EQ(ssd_->m_devInst, Disk(c.dev));
            EXPECT_EQ(ssd_->m_dwPortAddress, c.port);
            ExpectReachedAgain();
        }
    }
}

TEST_F(SearchPlacementTest, ADriveBackOnAFreePortOfItsControllerIsNotTakenAndItsNeighbourStillIs) {
    BuildAndAim(OnController("ReturnAfter=1500\nReturnAs=port\nReturnPort=6\n"), 0);
    if (HasFatalFailure()) return;
    const DEVINST before = ssd_->m_devInst;
    EXPECT_EQ(RebootAndRun(&MPTestOperation::RescanDeviceWithSataPort), 0);
    EXPECT_EQ(log_.Count(L"MPTestOperation::RescanDeviceWithSataPort -> [DUT 0] Scan device timeout\n"), 1u);
    EXPECT_EQ(ssd_->m_devInst, before);
    EXPECT_TRUE(sim::TheBench().Reachable(key_)) << "it is back, on port 6";
    Aim(1);
    if (HasFatalFailure()) return;
    const auto start = Now();
    EXPECT_EQ(op_->RescanDeviceWithSataPort(), 1);
    EXPECT_EQ(Now() - start, 1000u);
    EXPECT_EQ(ssd_->m_devInst, Disk(1));
}

TEST_F(SearchPlacementTest, OnlyTheMakersDisksBehindTheHubAreTheMakers) {
    Build(kQM4340Sata, BehindHub(""));
    if (HasFatalFailure()) return;
    const int expected[] = {0, 0, 1, 1};  // another maker, virtual, mine, neighbour
    for (int dev = 0; dev < 4; ++dev) {
        EXPECT_EQ(op_->IsVxDisk(Disk(dev)), expected[dev]) << dev;
    }
    EXPECT_EQ(log_.Count(L"MPTestOperation::IsVxDisk -> Get virtual disk\n"), 1u);
}

TEST_F(SearchPlacementTest, TheBridgeSearchFindsTheDriveOnItsRecordedHubPortPastTheOtherDisksOfItsBridge) {
    struct Case {
        int dev;
        int port;
        std::size_t passed;  // disks left beside it behind the shared bridge of port 2, each attempt
        bool sameBridge;     // a shared bridge stays; a drive's own one returns with it
    } cases[] = {{2, 2, 10, true}, {3, 1, 0, false}};
    std::wstring hub;  // its instance identifier: ids do not outlast a bench
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dev);
        BuildAndAim(BehindHub("ReturnAfter=4500\nReturnAs=new\n"), c.dev);
        if (HasFatalFailure()) return;
        ASSERT_EQ(op_->GetHubPortInfo(), 1);
        EXPECT_EQ(ssd_->m_nHubPort, c.port);
        const std::wstring hubId = sim::TheDeviceNodes().Get(ssd_->m_hubDevInst)->instanceId;
        if (!hub.empty()) {
            EXPECT_EQ(hubId, hub) << "one hub";
        }
        hub = hubId;
        const DEVINST bridge = ssd_->m_parentDevInst;
        const std::vector<unsigned> opens = DiskOpens();
        const auto start = Now();
        EXPECT_EQ(RebootAndRun(&MPTestOperation::RescanDeviceWithUsbSataBridge), 1);
        EXPECT_EQ(Now() - start, 5000u);
        EXPECT_EQ(ssd_->m_devInst, Disk(c.dev));
        EXPECT_EQ(ssd_->m_parentDevInst, sim::TheDeviceNodes().Get(Disk(c.dev))->parent);
        EXPECT_EQ(ssd_->m_parentDevInst == bridge, c.sameBridge);
        EXPECT_EQ(log_.Count(L"RescanDeviceWithUsbSataBridge -> [DUT 0] Disk "), c.passed);
        EXPECT_EQ(log_.Count(L", not in the drive's bay "), c.passed);
        ExpectOnlyItsDiskOpened(opens, c.dev);
        ExpectReachedAgain();
    }
}

TEST_F(SearchPlacementTest, ADriveBackOnAnotherHubPortIsNotTakenAndIsFoundThereOnceIdentifiedAgain) {
    BuildAndAim(BehindHub("ReturnAfter=1500\nReturnAs=port\nReturnPort=3\n"), 2);
    if (HasFatalFailure()) return;
    ASSERT_EQ(op_->GetHubPortInfo(), 1);
    const DEVINST before = ssd_->m_devInst, bridge = ssd_->m_parentDevInst;
    const std::vector<unsigned> opens = DiskOpens();
    const auto start = Now();
    EXPECT_EQ(RebootAndRun(&MPTestOperation::RescanDeviceWithUsbSataBridge), 0);
    EXPECT_EQ(Now() - start, 20000u);
    // Every attempt looked behind the bridge of port 2 and passed the two disks left there,
    // in bays of their own, without opening them.
    EXPECT_EQ(log_.Count(L", not in the drive's bay "), 40u);
    ExpectOnlyItsDiskOpened(opens, 2);
    EXPECT_EQ(ssd_->m_devInst, before);
    EXPECT_EQ(ssd_->m_parentDevInst, bridge);
    EXPECT_EQ(ssd_->m_nHubPort, 2);
    ASSERT_TRUE(sim::TheBench().Reachable(key_));
    Aim(2);
    if (HasFatalFailure()) return;
    ASSERT_EQ(op_->GetHubPortInfo(), 1);
    EXPECT_EQ(ssd_->m_nHubPort, 3);
    EXPECT_NE(ssd_->m_parentDevInst, bridge);
}

}  // namespace
