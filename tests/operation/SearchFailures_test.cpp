// The failures of finding a rebooted drive again, one device-tree call of the bench's fault
// plan at a time: each gives its log line and the step's row, leaves the drive object as it
// was and touches no neighbour.  The calls fail from the step's start (the bridge's hub
// and port are looked up first) or from the drive's reboot on (the search after it).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/VtxSSD.h"
#include "device/WinDeviceTree.h"
#include "simulator/windows/DeviceNodes.h"
#include "tests/operation/FlowFixture.h"
#include "tests/operation/PlannedClock.h"

namespace {

using Form = std::function<int(MPTestOperation&)>;

constexpr const wchar_t* kReset = L"-- Step 00 -- Reset Device  -> ";

// Where the drive and its neighbour of the maker sit.
enum class Place {
    Enclosure,   // two bays behind one bridge (QM4340)
    Controller,  // two ports of one AHCI controller (QM4340)
    Nvme,        // two NVMe drives (QM4120)
};

// When the planned call starts to fail.
enum class From { Start, Reboot };

class SearchFailuresTest : public optest::FlowOnBenchTest {
protected:
    void BuildPlace(Place place) {
        auto drive = [&](int n) {
            const std::string serial = "Serial=VXN" + std::to_string(n) + "\n";
            switch (place) {
            case Place::Enclosure:
                return "Attach=USB\nHub=h1\nHubPort=2\nEaMode=1\nMode=normal\nModel=VELTRIX QM4340 SSD\n" + serial;
            case Place::Controller:
                return "Attach=AHCI\nController=c0\nSataPort=" + std::to_string(n + 1) +
                       "\nEaMode=1\nMode=normal\nModel=VELTRIX QM4340 SSD\n" + serial;
            case Place::Nvme: return "EaMode=1\nMode=normal\nModel=VELTRIX QM4120 SSD\n" + serial;
            }
            return std::string();
        };
        const bool nvme = place == Place::Nvme;
        const char* family = nvme ? "QM4120" : "QM4340";
        const char* bus = nvme ? "NVMe" : "SATA";
        BuildByTable(family, bus, nvme ? 0 : 2, nvme ? 2 : 0,
                     drive(0) + "[neighbour]\nFamily=" + family + "\nBus=" + bus + "\nBlocks=1048576\n" + drive(1));
        if (HasFatalFailure()) return;
        neighbour_ = {key_.library, 1};
        ASSERT_EQ(ssd_->GetControllerInfo(), 1);
        ASSERT_EQ(ssd_->GetDiskInfo(), 1);
        if (place == Place::Enclosure) {
            ASSERT_EQ(op_->GetHubPortInfo(), 1);
        }
        op_->m_nRebootTimeout = 10000;
        op_->m_nStartTime = 5000;
        op_->m_nResetDeviceTimeout = 7000;
        log_.Clear();
    }
    // The tree fields of the drive object.
    struct Fields {
        DEVINST dev, disk, parent, hub;
        int hubPort;
        std::uint32_t port;
        bool operator==(const Fields&) const = default;
    };
    Fields Held() const {
        return {ssd_->m_devInst,    ssd_->m_diskDevInst, ssd_->m_parentDevInst,
                ssd_->m_hubDevInst, ssd_->m_nHubPort,    ssd_->m_dwPortAddress};
    }
    // What a neighbour shows of being touched.
    struct Traces {
        std::vector<int> reboots;
        unsigned opens, diskOpens;
        sim::DevInstId node;
        bool operator==(const Traces&) const = default;
    };
    Traces NeighbourTraces() const {
        return {sim::TheBench().RebootModes(neighbour_), sim::TheBench().Opens(neighbour_).opens,
                sim::TheBench().CallCount(neighbour_, "DiskOpen"), sim::TheBench().Nodes(neighbour_)->device};
    }
    sim::DriveKey neighbour_;

public:
    // The bridge the drive sits behind.
    DEVINST Bridge() const { return sim::TheDeviceNodes().Get(Disk())->parent; }
};

TEST_F(SearchFailuresTest, EachFailingTreeCallGivesItsRowAndLeavesTheObjectAndTheNeighbour) {
    struct Case {
        const char* name;
        Place place;
        const char* call;             // the device-tree call that fails, on the drive's nodes
        From from;                    // from the step's start or from the reboot on
        std::vector<unsigned> calls;  // only these calls of it, counted from the step's start
        std::function<void(SearchFailuresTest&)> atReboot;  // a change of the tree instead
        const wchar_t* info;          // the step's row after its title
        const wchar_t* line;          // the log line that says why
        std::vector<int> reboots;
    } cases[] = {
        {"bridge's hub", Place::Enclosure, "CM_Get_Parent", From::Start, {}, nullptr, L"Device reboot fail",
         L"MPTestOperation::GetHubPortInfo -> CM_Get_Parent for bridge fail: 19\n", {}},
        {"hub before the reboot", Place::Enclosure, "CreateFileW", From::Start, {}, nullptr, L"Device reboot fail",
         L"MPTestOperation::GetHubPortInfo -> Open hub fail: ", {}},
        {"hub after the reboot", Place::Enclosure, "CreateFileW", From::Reboot, {}, nullptr,
         L"Rescan bridge and device fail", L"MPTestOperation::RescanDeviceWithUsbSataBridge -> Open hub fail: ", {2}},
        {"hub port count", Place::Enclosure, "IOCTL_USB_GET_NODE_INFORMATION", From::Start, {}, nullptr,
         L"Device reboot fail", L"MPTestOperation::GetHubPortInfo -> Get hub port count fail\n", {}},
        {"hub port before the reboot", Place::Enclosure, "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION", From::Start, {},
         nullptr, L"Device reboot fail", L"MPTestOperation::GetHubPortInfo -> Get hub port connection info fail\n",
         {}},
        {"hub port after the reboot", Place::Enclosure, "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION", From::Reboot, {},
         nullptr, L"Rescan bridge and device fail",
         L"MPTestOperation::RescanDeviceWithUsbSataBridge -> Get hub port connection info fail\n", {2}},
        {"device on the hub port", Place::Enclosure, "SetupDiGetDeviceRegistryPropertyW", From::Start, {}, nullptr,
         L"Device reboot fail", L"MPTestOperation::GetHubPortInfo -> [DUT 0] Port num: 2, get down port dev inst fail\n",
         {}},
        {"bridge on the hub port", Place::Enclosure, "SetupDiGetDeviceRegistryPropertyW", From::Reboot, {}, nullptr,
         L"Rescan bridge and device fail",
         L"MPTestOperation::RescanDeviceWithUsbSataBridge -> [DUT 0] Port num: 2, get bridge dev inst fail\n", {2}},
        {"a hub on the hub port", Place::Enclosure, nullptr, From::Reboot, {},
         [](SearchFailuresTest& t) {
             sim::TheDeviceNodes().Update(t.Bridge(), [](sim::DeviceNode& n) { n.hubPorts = 4; });
         },
         L"Rescan bridge and device fail", L"MPTestOperation::RescanDeviceWithUsbSataBridge -> Get hub connected\n",
         {2}},
        {"disk's port", Place::Controller, "SetupDiGetDeviceRegistryPropertyW", From::Reboot, {}, nullptr,
         L"Rescan bridge and device fail", L"MPTestOperation::IsDeviceInSataPort -> Get device address fail\n", {2}},
        {"disk found", Place::Controller, "CM_Get_Parent", From::Reboot, {}, nullptr, L"Rescan bridge and device fail",
         L"MPTestOperation::RescanDeviceWithSataPort -> [DUT 0] Get controller info fail\n", {2}},
        // The disable passes; the three enables after it fail.
        {"enable", Place::Nvme, "SetupDiCallClassInstaller", From::Start, {2, 3, 4}, nullptr,
         L"Disable enable device fail", L"MPTestOperation::DisableEnableDevice -> [DUT 0] Enable the device fail\n",
         {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildPlace(c.place);
        if (HasFatalFailure()) return;
        optest::PlannedClock clock(clock_.clock());
        auto plan = [this, &c] {
            if (c.atReboot) return c.atReboot(*this);
            const unsigned counted = sim::TheBench().CallCount(key_, c.call);
            if (c.calls.empty()) {
                ASSERT_TRUE(sim::TheBench().AddFault(key_, c.call));
            }
            for (unsigned n : c.calls) ASSERT_TRUE(sim::TheBench().AddFault(key_, c.call, counted + n));
        };
        if (c.from == From::Start) plan();
        else clock.After(1, plan);  // within the wait after the reboot
        const Fields before = Held();
        const Traces neighbour = NeighbourTraces();
        EXPECT_EQ(op_->ResetDevice(2), 0);
        EXPECT_EQ(LastInfo(), std::wstring(kReset) + c.info);
        EXPECT_TRUE(log_.Has(c.line)) << plat::WideToNarrow(log_.text).substr(0, 4000);
        if (c.call) {
            EXPECT_TRUE(log_.Has(plat::NarrowToWide(c.call) + L" -> fails as the bench plans\n"));
        }
        EXPECT_EQ(sim::TheBench().RebootModes(key_), c.reboots);
        EXPECT_TRUE(Held() == before) << "the drive object as it was";
        EXPECT_TRUE(NeighbourTraces() == neighbour) << "the neighbour untouched";
        sim::TheBench().ClearFaults(key_);
    }
}

}  // namespace
