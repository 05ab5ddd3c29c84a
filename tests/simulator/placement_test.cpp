// Drives placed together on the bench: the keys that put several drives on one AHCI
// controller or behind one USB hub (and several behind one bridge, each in its bay), a
// virtual disk, a drive that arrives late, their refusals, the device tree they give, and
// drives sharing a bridge in motion.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/VtxAtad.h"
#include "device/WinDeviceIo.h"
#include "device/WinDeviceTree.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "simulator/bench/BenchFile.h"
#include "simulator/windows/DeviceNodes.h"

namespace {

const std::string kSata = "Family=QM4340\nBus=SATA\nBlocks=100\n";

// Two SATA drives [a] and [b] with these keys.
std::string Two(const std::string& a, const std::string& b) { return "[a]\n" + kSata + a + "[b]\n" + kSata + b; }

TEST(PlacementKeys, ControllersHubsAndVirtualDisksAreRead) {
    // [c] gives no Controller, SataPort or hub keys, so it shows the defaults.
    const auto p = sim::ParseBenchText("[a]\n" + kSata + "Attach=AHCI\nController=c0\nSataPort=7\n"
                                       "[b]\n" + kSata + "Attach=USB\nHub=h1\nHubPorts=6\nHubPort=6\nVirtualDisk=1\n"
                                       "[c]\n" + kSata + "Attach=AHCI\n",
                                       L"placement");
    ASSERT_FALSE(p.error) << plat::WideToNarrow(p.error->Text());
    ASSERT_EQ(p.drives.size(), 3u);
    const sim::PlacementSettings& a = p.drives[0].placement;
    EXPECT_EQ(a.controller, "c0");
    EXPECT_EQ(a.sataPort, 7);
    EXPECT_FALSE(a.virtualDisk);
    const sim::PlacementSettings& b = p.drives[1].placement;
    EXPECT_EQ(b.hub, "h1");
    EXPECT_EQ(b.hubPorts, 6);
    EXPECT_EQ(b.hubPort, 6);
    EXPECT_TRUE(b.virtualDisk);
    const sim::PlacementSettings& c = p.drives[2].placement;
    EXPECT_TRUE(c.controller.empty());
    EXPECT_EQ(c.sataPort, -1) << "a drive of its own keeps its place in the list as its port";
    // HubPorts defaults to 4 even for a drive on AHCI.
    EXPECT_EQ(c.hubPorts, 4);
}

TEST(PlacementKeys, WhatCannotBePlacedIsRefusedWithItsLineAndKey) {
    struct Case {
        std::string text;
        int line;
        const char* key;
        const char* message;
    } cases[] = {
        {"[a]\n" + kSata + "Attach=AHCI\nController=c0\n", 1, "SataPort", "must be given with Controller"},
        {"[a]\n" + kSata + "Attach=USB\nController=c0\nSataPort=1\n", 6, "Controller",
         "is for a drive on an AHCI controller"},
        {"[a]\n" + kSata + "Controller=c-0\nSataPort=1\n", 5, "Controller", "letters and digits"},
        {"[a]\n" + kSata + "Controller=abcdefghijklmnopq\nSataPort=1\n", 5, "Controller", "1 to 16"},
        {"[a]\n" + kSata + "Controller=c0\nSataPort=32\n", 6, "SataPort", "from 0 to 31"},
        {"[a]\n" + kSata + "Attach=USB\nSataPort=1\n", 6, "SataPort", "AHCI controller"},
        {"[a]\n" + kSata + "Attach=USB\nHub=h\n", 1, "HubPort", "must be given with Hub"},
        {"[a]\n" + kSata + "Attach=USB\nHub=h\nHubPort=5\n", 7, "HubPort", "from 1 to 4"},
        {"[a]\n" + kSata + "Attach=USB\nHubPort=3\nHubPorts=2\n", 6, "HubPort", "from 1 to 2"},
        {"[a]\n" + kSata + "Attach=USB\nHubPort=0\n", 6, "HubPort", "from 1 to 4"},
        {"[a]\n" + kSata + "Attach=USB\nHubPorts=16\n", 6, "HubPorts", "from 1 to 15"},
        {"[a]\n" + kSata + "HubPort=1\n", 5, "HubPort", "behind a USB bridge"},
        {"[a]\nFamily=QM4120\nBus=NVMe\nBlocks=100\nHub=h\n", 5, "Hub", "behind a USB bridge"},
        {"[a]\n" + kSata + "VirtualDisk=yes\n", 5, "VirtualDisk", "0 or 1"},
        {"[a]\n" + kSata + "Attach=USB\nHubPorts=2\nReturnAs=port\nReturnPort=3\n", 8, "ReturnPort", "from 1 to 2"},
        {"[a]\n" + kSata + "Attach=AHCI\nBay=1\n", 6, "Bay", "behind a USB bridge"},
        {"[a]\n" + kSata + "Attach=USB\nBay=16\n", 6, "Bay", "from 0 to 15"},
        {"[a]\n" + kSata + "Attach=USB\nBay=-1\n", 6, "Bay", "from 0 to 15"},
        {"[a]\n" + kSata + "ArriveAfter=600001\n", 5, "ArriveAfter", "from 0 to 600000"},
        // Between drives: the later one is refused.
        {Two("Controller=C0\nSataPort=1\n", "Controller=c0\nSataPort=1\n"), 12, "SataPort",
         "port 1 of controller c0 is taken by [a]"},
        {Two("Controller=c0\nSataPort=1\nReturnAs=port\nReturnPort=2\n", "Controller=c0\nSataPort=2\n"), 14,
         "SataPort", "[a] returns on port 2 of controller c0"},
        {Two("Controller=c0\nSataPort=1\n", "Controller=c0\nSataPort=2\nReturnAs=port\nReturnPort=1\n"), 14,
         "ReturnPort", "port 1 of controller c0 is taken by [a]"},
        {Two("Attach=USB\nHub=h\nHubPort=1\n", "Attach=USB\nHub=h\nHubPorts=8\nHubPort=2\n"), 14, "HubPorts",
         "hub h has 4 ports in [a]"},
        {Two("Attach=USB\nHub=h\nHubPort=1\n", "Attach=USB\nHub=h\nHubPort=2\nReturnAs=port\nReturnPort=1\n"), 16,
         "ReturnPort", "port 1 of hub h is taken by [a]"},
        {Two("Attach=USB\nHub=h\nHubPort=1\nReturnAs=port\nReturnPort=2\n", "Attach=USB\nHub=h\nHubPort=2\n"), 16,
         "HubPort", "[a] returns on port 2 of hub h"},
        {Two("Attach=USB\nHub=h\nHubPort=1\nBay=1\n", "Attach=USB\nHub=h\nHubPort=1\n"), 9, "Bay",
         "bay 1 of port 1 of hub h is taken by [a]"},
        {Two("Attach=USB\nHub=h\nHubPort=1\n", "Attach=USB\nHub=h\nHubPort=1\nBay=0\n"), 15, "Bay",
         "bay 0 of port 1 of hub h is taken by [a]"},
    };
    // Each case must be refused with the given line and key, a message containing the fragment,
    // and no drives at all.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto p = sim::ParseBenchText(c.text, L"placement");
        ASSERT_TRUE(p.error);
        EXPECT_EQ(p.error->line, c.line);
        EXPECT_EQ(p.error->key, c.key);
        EXPECT_NE(plat::WideToNarrow(p.error->Text()).find(c.message), std::string::npos)
            << plat::WideToNarrow(p.error->Text());
        EXPECT_TRUE(p.drives.empty());
    }
}

TEST(PlacementKeys, EachDriveBehindABridgeHasItsBayByDefaultItsOrderThere) {
    const std::string usb = "Attach=USB\nHub=h\n";
    const auto p = sim::ParseBenchText(Two(usb + "HubPort=1\n", usb + "HubPort=2\n") + "[c]\n" + kSata + usb +
                                           "HubPort=1\nArriveAfter=1500\n[d]\n" + kSata + usb + "HubPort=1\nBay=5\n" +
                                           "[e]\n" + kSata + "Attach=USB\nBay=3\n[f]\n" + kSata + "Attach=AHCI\n",
                                       L"placement");
    ASSERT_FALSE(p.error) << plat::WideToNarrow(p.error->Text());
    ASSERT_EQ(p.drives.size(), 6u);
    // [a] and [b] are each alone on ports 1 and 2, so both get bay 0; [c] is the second drive on
    // port 1 and gets bay 1; the Bay keys of [d] and [e] stand as given; [f] is on AHCI and gets
    // -1.
    const int bays[] = {0, 0, 1, 5, 3, -1};
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(p.drives[i].placement.bay, bays[i]) << p.drives[i].section;
    // ArriveAfter ends up in the return plan in milliseconds, and is 0 when the key is absent.
    EXPECT_EQ(p.drives[2].returnPlan.arriveAfterMs, 1500u);
    EXPECT_EQ(p.drives[0].returnPlan.arriveAfterMs, 0u);
}

TEST(PlacementKeys, DrivesOnOnePortOfAHubAndPortsOfDifferentGroupsAreAccepted) {
    // Two drives on one hub port share that port's bridge, and one SataPort number is free again
    // on another controller; hub g's 2 ports do not clash with h's default 4.
    const auto p = sim::ParseBenchText(Two("Attach=USB\nHub=h\nHubPort=1\n", "Attach=USB\nHub=h\nHubPort=1\n") +
                                           "[c]\n" + kSata + "Controller=c0\nSataPort=1\n[d]\n" + kSata +
                                           "Controller=c1\nSataPort=1\n[e]\n" + kSata +
                                           "Attach=USB\nHub=g\nHubPorts=2\nHubPort=1\n",
                                       L"placement");
    EXPECT_FALSE(p.error) << plat::WideToNarrow(p.error->Text());
}

// ---- the device tree ----

class PlacementTreeTest : public ::testing::Test {
protected:
    // The bench is reset after each test so that no drives or nodes carry over to the next.
    void TearDown() override { sim::TheBench().Reset(); }
    // The sample bench of placed drives.
    void LoadSample() {
        // The sample file is read from the folder named in DRIVECRAFTS_TEST_DATA and must hold 7
        // SATA drives.
        const char* folder = std::getenv("DRIVECRAFTS_TEST_DATA");
        ASSERT_NE(folder, nullptr);
        const auto r = sim::TheBench().LoadFile(plat::NarrowToWide(folder) + L"/placement_bench.ini");
        ASSERT_TRUE(r.ok) << plat::WideToNarrow(r.error);
        ASSERT_EQ(sim::TheBench().DriveCount(sim::Library::SATA), 7);
    }
    static sim::DevInstId Disk(int sata) { return sim::TheBench().Nodes({sim::Library::SATA, sata})->device; }
    static sim::NodeRef Node(sim::DevInstId id) { return sim::TheDeviceNodes().Get(id); }
    // Follows parent links `levels` times: 1 reaches a disk's port or bridge node, 2 its
    // controller or hub, and 4 the shared root complex.
    static sim::DevInstId Up(sim::DevInstId id, int levels) {
        for (int i = 0; i < levels; ++i) id = Node(id)->parent;
        return id;
    }
    // at() throws if the node has no SPDRP_ADDRESS property.
    static std::uint32_t Address(sim::DevInstId id) { return Node(id)->numberProps.at(SPDRP_ADDRESS); }
    static std::wstring Path(sim::DevInstId id) { return Node(id)->interfaces.front().path; }
    // Virtual time moves only through Advance, so a scheduled return or arrival happens only when
    // a test moves the clock.
    plat::ScopedVirtualClock clock_;
};

TEST_F(PlacementTreeTest, DrivesOnOneControllerHangOnItsPortsEachWithItsPortInItsAddress) {
    LoadSample();
    if (HasFatalFailure()) return;
    // Disks 0 to 2 sit on one AHCI controller at ports 1, 4 and 2; a disk's address holds its port
    // number in bits 16 and up, while the port node's address is the bare number.
    const sim::DevInstId controller = Up(Disk(0), 2);
    const std::uint32_t ports[] = {1, 4, 2};
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(d);
        EXPECT_EQ(Up(Disk(d), 2), controller);
        EXPECT_EQ(Address(Disk(d)) >> 16, ports[d]);
        EXPECT_EQ(Address(Up(Disk(d), 1)), ports[d]) << "the port's address is its number";
    }
    EXPECT_EQ(Node(controller)->children.size(), 3u) << "a port node each";
    // Another maker's disk says so in its path; the maker's do too.
    EXPECT_NE(Path(Disk(0)).find(L"veltrix"), std::wstring::npos);
    EXPECT_EQ(Path(Disk(2)).find(L"veltrix"), std::wstring::npos);
}

TEST_F(PlacementTreeTest, DrivesBehindOneHubHaveABridgeEachPortAndShareTheBridgeOfOnePort) {
    LoadSample();
    if (HasFatalFailure()) return;
    // Disk 3 is alone behind the bridge on hub port 1; disks 4 to 6 share one bridge on port 3 and
    // are listed as its children in drive order.
    const sim::DevInstId hub = Up(Disk(3), 2);
    EXPECT_EQ(Node(hub)->hubPorts, 4);
    EXPECT_EQ(Address(Up(Disk(3), 1)), 1u);
    const sim::DevInstId bay = Up(Disk(4), 1);
    EXPECT_EQ(Address(bay), 3u);
    for (int d = 4; d < 7; ++d) {
        EXPECT_EQ(Up(Disk(d), 1), bay) << d;
        EXPECT_EQ(Up(Disk(d), 2), hub) << d;
    }
    EXPECT_EQ(Node(bay)->children, (std::vector<sim::DevInstId>{Disk(4), Disk(5), Disk(6)}));
    EXPECT_EQ(Node(hub)->children.size(), 2u) << "two bridges";
    // The virtual disk's path says so, its model the maker's name.
    EXPECT_NE(Path(Disk(5)).find(L"virtual"), std::wstring::npos);
    // A virtual disk gets the maker's virtual model name.
    EXPECT_EQ(sim::TheBench().Spec({sim::Library::SATA, 5})->model, "VELTRIX Virtual");
    EXPECT_EQ(Path(Disk(6)).find(L"virtual"), std::wstring::npos);
}

TEST_F(PlacementTreeTest, ADriveLeavingASharedBridgeLeavesTheBridgeAndItsNeighboursAndReturnsOnItsNewPort) {
    LoadSample();
    if (HasFatalFailure()) return;
    const sim::DriveKey mine{sim::Library::SATA, 6}, other{sim::Library::SATA, 4};
    const sim::DevInstId bay = Up(Disk(6), 1), hub = Up(bay, 1);
    // Rebooting drive 6 through the library takes it off the bench; its bridge node stays because
    // drives 4 and 5 still hang on it.
    ASSERT_EQ(VaOpenByInst(6, Disk(6)), 1);
    ASSERT_EQ(VaReboot(1, 6), 1);
    ASSERT_EQ(VaClose(6), 1);
    EXPECT_FALSE(sim::TheBench().Reachable(mine));
    EXPECT_TRUE(Node(bay)->present) << "the bridge stays with the other disks";
    EXPECT_TRUE(sim::TheBench().Reachable(other));
    // 4500 ms of virtual time pass, and the return takes effect only at the next tree call.
    clock_.clock().Advance(4500);
    DEVINST root = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, 0), CR_SUCCESS);  // runs what is due
    EXPECT_TRUE(sim::TheBench().Reachable(mine));
    // Drive 6 comes back under a new bridge node on hub port 2 of the same hub, while drives 4 and
    // 5 keep the old bridge.
    const sim::DevInstId bridge = Up(Disk(6), 1);
    EXPECT_NE(bridge, bay);
    EXPECT_EQ(Up(bridge, 1), hub);
    EXPECT_EQ(Address(bridge), 2u);
    EXPECT_EQ(Up(Disk(4), 1), bay);
    EXPECT_EQ(Up(Disk(5), 1), bay);
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

TEST_F(PlacementTreeTest, EachDiskBehindABridgeReportsItsBayAndKeepsItWhereverItComesBack) {
    LoadSample();
    if (HasFatalFailure()) return;
    // The three bays of port 3, the lone bridge of port 1.
    const std::pair<int, std::uint32_t> bays[] = {{3, 0}, {4, 0}, {5, 1}, {6, 2}};
    for (const auto& [d, bay] : bays) {
        SCOPED_TRACE(d);
        // A disk behind a bridge has its bay as its address, and its instance ID ends in '&'
        // followed by the bay: disk 5's ends in "&1".
        EXPECT_EQ(Address(Disk(d)), bay);
        const std::wstring& id = Node(Disk(d))->instanceId;
        EXPECT_EQ(id.substr(id.rfind(L'&')), L"&" + std::to_wstring(bay)) << plat::WideToNarrow(id);
    }
    // Bay 2 comes back on another port, in its bay still.
    ASSERT_EQ(VaOpenByInst(6, Disk(6)), 1);
    ASSERT_EQ(VaReboot(1, 6), 1);
    ASSERT_EQ(VaClose(6), 1);
    clock_.clock().Advance(4500);
    DEVINST root = 0;
    ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, 0), CR_SUCCESS);  // runs what is due
    // This 2 is the hub port of the new bridge; the disk's own 2 on the next line is the bay it
    // kept.
    EXPECT_EQ(Address(Up(Disk(6), 1)), 2u) << "on hub port 2";
    EXPECT_EQ(Address(Disk(6)), 2u);
}

TEST_F(PlacementTreeTest, ADriveBackAsANewInstanceKeepsItsBayAndOneArrivingLateFillsAnEmptyBay) {
    const std::string usb = "Attach=USB\nHub=h\nHubPort=1\n";
    // Both drives sit on port 1 of hub h and so share a bridge: [a] returns as a new instance 1000
    // ms after leaving, and [b] first arrives at 2000 ms.
    ASSERT_TRUE(sim::TheBench().LoadText(Two(usb + "ReturnAfter=1000\nReturnAs=new\n", usb + "ArriveAfter=2000\n")).ok);
    const sim::DriveKey a{sim::Library::SATA, 0}, b{sim::Library::SATA, 1};
    // [b]'s node exists under the bridge from the start, but it is not present.
    const sim::DevInstId bridge = Up(Disk(0), 1), late = Disk(1);
    EXPECT_FALSE(sim::TheBench().Reachable(b)) << "its bay is empty at first";
    EXPECT_FALSE(Node(late)->present);
    EXPECT_EQ(Up(late, 1), bridge);
    ASSERT_EQ(VaOpenByInst(0, Disk(0)), 1);
    ASSERT_EQ(VaReboot(1, 0), 1);
    ASSERT_EQ(VaClose(0), 1);
    DEVINST root = 0;
    const sim::DevInstId before = Disk(0);
    // After 1000 ms [a] is back with a new DevInstId but the old instance ID, in bay 0; [b] still
    // waits, since only 1000 of its 2000 ms have passed.
    clock_.clock().Advance(1000);
    ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, 0), CR_SUCCESS);
    EXPECT_TRUE(sim::TheBench().Reachable(a));
    EXPECT_NE(Disk(0), before) << "a new instance";
    EXPECT_EQ(Up(Disk(0), 1), bridge);
    EXPECT_EQ(Address(Disk(0)), 0u);
    EXPECT_EQ(Node(Disk(0))->instanceId, Node(before)->instanceId);
    EXPECT_FALSE(sim::TheBench().Reachable(b));
    // At 2000 ms [b] arrives on its original node in bay 1.
    clock_.clock().Advance(1000);
    ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, 0), CR_SUCCESS);
    EXPECT_TRUE(sim::TheBench().Reachable(b));
    EXPECT_EQ(Disk(1), late);
    EXPECT_EQ(Address(late), 1u);
    // The bridge keeps [a]'s old node and lists the new one last, after [b].
    EXPECT_EQ(Node(bridge)->children, (std::vector<sim::DevInstId>{before, late, Disk(0)}));
}

TEST_F(PlacementTreeTest, ADriveOfItsOwnHubStillTakesItsBridgeAlong) {
    // With no Hub key, no other drive shares [a]'s bridge on hub port 2.
    ASSERT_TRUE(sim::TheBench().LoadText("[a]\n" + kSata + "Attach=USB\nHubPort=2\nReturnAfter=1000\n").ok);
    const sim::DevInstId bridge = Up(Disk(0), 1);
    EXPECT_EQ(Address(bridge), 2u);
    ASSERT_EQ(VaOpenByInst(0, Disk(0)), 1);
    ASSERT_EQ(VaReboot(1, 0), 1);
    ASSERT_EQ(VaClose(0), 1);
    // With no other disk on it, the bridge leaves along with the drive.
    EXPECT_FALSE(Node(bridge)->present);
}

TEST_F(PlacementTreeTest, ATreeCallPlannedToFailFailsOnlyOnTheDrivesOwnNodes) {
    const std::string drive = "Family=QM4340\nBus=SATA\nBlocks=1000\nAttach=USB\nHub=h\n";
    // Fail plans CM_Get_Parent to fail on [a]'s nodes and CreateFileW to fail on its second call;
    // [b] shares only the hub with [a].
    const auto r = sim::TheBench().LoadText("[a]\n" + drive + "HubPort=1\nFail=CM_Get_Parent, CreateFileW@2\n[b]\n" +
                                            drive + "HubPort=2\n");
    ASSERT_TRUE(r.ok) << plat::WideToNarrow(r.error);
    const sim::DriveKey a{sim::Library::SATA, 0};
    DEVINST parent = 0;
    // Its disk, its bridge and the hub it shares with b.
    for (const sim::DevInstId id : {Disk(0), Up(Disk(0), 1), Up(Disk(0), 2)})
        EXPECT_EQ(CM_Get_Parent(&parent, id, 0), CR_FAILURE) << id;
    // b's own disk and bridge, and the PCI root complex every drive shares, answer.
    for (const sim::DevInstId id : {Disk(1), Up(Disk(1), 1), Up(Disk(0), 4)})
        EXPECT_EQ(CM_Get_Parent(&parent, id, 0), CR_SUCCESS) << id;
    // Only the three calls on [a]'s nodes are counted for [a], the shared hub included; the three
    // calls on other nodes are not.
    EXPECT_EQ(sim::TheBench().CallCount(a, "CM_Get_Parent"), 3u);
    // Only the second open of one of its nodes fails.
    const std::wstring hub = Path(Up(Disk(0), 2));
    // The first and third opens of the hub succeed and only the second fails, as the @2 plans.
    for (const bool opens : {true, false, true}) {
        const HANDLE h = CreateFileW(hub.c_str(), 0, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        EXPECT_EQ(h != INVALID_HANDLE_VALUE, opens);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    // A name that is no call of the tree or the library is refused.
    const auto refused = sim::TheBench().LoadText("[a]\n" + drive + "Fail=CM_Get_Cousin\n");
    // The refusal names the unknown call in its error text.
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find(L"CM_Get_Cousin"), std::wstring::npos);
}

}  // namespace
