// Two of the maker's drives in one enclosure: both behind the bridge of one hub port. A
// reset or return of either one finds that drive again behind the bridge, never its
// neighbour, whether their serial numbers differ, are the same or are blank; while it is
// away the search keeps trying, and when it does not come back the step fails with the
// drive object left as it was and the neighbour untouched.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "device/VtxSSD.h"
#include "tests/operation/FlowFixture.h"

namespace {

struct Kind {
    const char* family;
    int deviceType;
    std::uint8_t edition;
};
const Kind kQM4120Sata{"QM4120", 1, 2};
const Kind kQM4340A{"QM4340", 2, 0};

using Form = std::function<int(MPTestOperation&)>;

constexpr const wchar_t* kRom = L"-- Step 00 -- Reset Device to ROM Code  -> ";
constexpr const wchar_t* kSpi = L"-- Step 00 -- Reset Device to SPI Code  -> ";
constexpr const wchar_t* kReset = L"-- Step 00 -- Reset Device  -> ";

// The serial numbers of the two bays: their own, one for both, or none (the bench's blank).
enum class Serials { Distinct, Equal, Blank };
std::string SerialKey(Serials serials, int bay) {
    switch (serials) {
    case Serials::Distinct: return "Serial=VXBAY" + std::to_string(bay) + "\n";
    case Serials::Equal: return "Serial=VXBAY\n";
    case Serials::Blank: return "";
    }
    return "";
}
const char* SerialName(Serials serials) {
    switch (serials) {
    case Serials::Distinct: return "distinct serials";
    case Serials::Equal: return "equal serials";
    case Serials::Blank: return "blank serials";
    }
    return "";
}

class SharedBridgeTest : public optest::FlowOnBenchTest {
protected:
    // Bays 0 and 1 of the enclosure on hub port 2, in that order behind its bridge; the
    // rebooted one comes back as a new instance 3 s after its reboot, or never.
    void BuildEnclosure(const Kind& k, int rebooted, bool returns, Serials serials = Serials::Distinct) {
        const std::string plan = returns ? "ReturnAfter=3000\nReturnAs=new\n" : "ReturnAs=never\n";
        auto bay = [&](int n) {
            return "Attach=USB\nHub=h1\nHubPort=2\nEaMode=1\nMode=normal\nModel=VELTRIX " + std::string(k.family) +
                   " SSD\n" + SerialKey(serials, n) + (n == rebooted ? plan : "");
        };
        BuildByTable(k.family, "SATA", k.deviceType, k.edition,
                     bay(0) + "[bay 1]\nFamily=" + k.family + "\nBus=SATA\nBlocks=1048576\n" + bay(1));
        if (HasFatalFailure()) return;
        neighbour_ = {sim::Library::SATA, 1 - rebooted};
        key_ = {sim::Library::SATA, rebooted};
        // Identified as the worker identifies a drive: its place, then its identity.
        ssd_->SetDevice(rebooted, sim::TheBench().Nodes(key_)->device, VtxSSD::kBusSata);
        ASSERT_EQ(ssd_->GetControllerInfo(), 1);
        ASSERT_EQ(ssd_->GetDiskInfo(), 1);
        ASSERT_EQ(ssd_->m_bUsbBridge, 1);
        ssd_->m_nIcVersion = k.deviceType;
        ssd_->m_nIcEdition = k.edition;
        op_->m_nRebootTimeout = 10000;
        log_.Clear();
    }
    sim::DriveKey neighbour_;
};

TEST_F(SharedBridgeTest, EachDriveOfAnEnclosureIsFoundAgainAsItselfOrTheStepFails) {
    struct Case {
        const char* name;
        Kind kind;
        Form form;
        const wchar_t* title;
        int reboot;  // the mode the rebooted drive was sent
    } cases[] = {
        {"4340 reset", kQM4340A, [](MPTestOperation& op) { return op.ResetDevice(2); }, kReset, 2},
        {"4340 SPI", kQM4340A, [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, kSpi, 1},
        {"4120 SATA ROM", kQM4120Sata, [](MPTestOperation& op) { return op.ReturnToRomCode(); }, kRom, 0},
        // The SPI return searches the bridge as the drive's parent, without the hub.
        {"4120 SATA SPI", kQM4120Sata, [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, kSpi, 1},
        {"4120 SATA reset", kQM4120Sata, [](MPTestOperation& op) { return op.ResetDevice(2); }, kReset, 2},
    };
    for (const Case& c : cases) {
        for (const Serials serials : {Serials::Distinct, Serials::Equal, Serials::Blank}) {
            for (const int rebooted : {0, 1}) {
                for (const bool returns : {true, false}) {
                    SCOPED_TRACE(std::string(c.name) + ", " + SerialName(serials) + ", bay " +
                                 std::to_string(rebooted) + (returns ? " returning" : " never returning"));
                    BuildEnclosure(c.kind, rebooted, returns, serials);
                    if (HasFatalFailure()) return;
                    const DEVINST before = ssd_->m_devInst;
                    const sim::DevInstId neighbourDisk = sim::TheBench().Nodes(neighbour_)->device;
                    EXPECT_EQ(c.form(*op_), returns ? 1 : 0) << plat::WideToNarrow(log_.text).substr(0, 3000);
                    EXPECT_EQ(LastInfo(),
                              std::wstring(c.title) + (returns ? L"Pass" : L"Rescan bridge and device fail"));
                    EXPECT_EQ(sim::TheBench().RebootModes(key_), std::vector<int>{c.reboot});
                    if (returns) {
                        EXPECT_NE(ssd_->m_devInst, before) << "it came back as a new instance";
                        EXPECT_EQ(ssd_->m_devInst, Disk()) << "the object addresses its own disk";
                    } else {
                        EXPECT_EQ(ssd_->m_devInst, before) << "a failed search leaves the object unchanged";
                    }
                    EXPECT_EQ(ssd_->m_nDevNum, rebooted);
                    EXPECT_EQ(sim::TheBench().RebootModes(neighbour_), std::vector<int>{}) << "the neighbour untouched";
                    EXPECT_EQ(sim::TheBench().Nodes(neighbour_)->device, neighbourDisk);
                    EXPECT_EQ(ssd_->DeviceOpen(), returns ? 1 : 0) << "the object reaches its own drive or none";
                    if (returns) ssd_->DeviceClose();
                }
            }
        }
    }
}

TEST_F(SharedBridgeTest, TheBaseSearchTakesOnlyTheDrivesOwnDiskBehindTheBridge) {
    // The base search takes its parent's first child; behind a bridge that may be the other
    // bay's disk, also when both bays carry one serial number or none.
    for (const Serials serials : {Serials::Distinct, Serials::Equal, Serials::Blank}) {
        for (const bool returns : {true, false}) {
            SCOPED_TRACE(std::string(SerialName(serials)) + (returns ? " returning" : " never returning"));
            BuildEnclosure(kQM4340A, 1, returns, serials);  // bay 1, behind bay 0's disk
            if (HasFatalFailure()) return;
            const DEVINST before = ssd_->m_devInst;
            ASSERT_EQ(op_->RebootDevice(2, 0), 1);
            EXPECT_EQ(op_->MPTestOperation::RescanDevice(), returns ? 1 : 0);
            EXPECT_EQ(ssd_->m_devInst, returns ? Disk() : before);
            EXPECT_EQ(sim::TheBench().RebootModes(neighbour_), std::vector<int>{});
        }
    }
}

}  // namespace
