// Three of the maker's drives in one enclosure: all behind the bridge of one hub port. A
// reset or return of one of them finds that drive again behind the bridge, never a
// neighbour, whether their serial numbers differ, are the same or are blank; while it is
// away the search keeps trying, and when it does not come back the step fails with the
// drive object left as it was and the neighbours untouched. A neighbour that reboots too,
// before the drive or at the same moment, and comes back new may look like the drive: then
// only a serial number that singles the drive out, or the drive's own instance back as it
// was, is taken; anything else fails the step.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/VtxSSD.h"
#include "simulator/windows/DiskLayer.h"
#include "simulator/windows/TreeSchedule.h"
#include "tests/operation/FlowFixture.h"
#include "tests/support/DiskLayouts.h"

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

constexpr int kBays = 3;

// The serial numbers of the bays: their own, one for all, or none (the bench's blank).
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

// What the neighbour in the next bay does while the drive is reset: nothing, a reboot just
// before the drive's step (it is away when the step starts), or a reboot at the moment the
// drive reboots. It comes back as a new instance one second later.
enum class Neighbour { Stays, RebootsBefore, RebootsTogether };
const char* NeighbourName(Neighbour n) {
    switch (n) {
    case Neighbour::Stays: return "neighbour stays";
    case Neighbour::RebootsBefore: return "neighbour reboots before";
    case Neighbour::RebootsTogether: return "neighbour reboots together";
    }
    return "";
}

// How the drive comes back after its reboot.
enum class Back { New, Same, Never };
const char* BackName(Back b) {
    switch (b) {
    case Back::New: return "drive back new";
    case Back::Same: return "drive back as it was";
    case Back::Never: return "drive never back";
    }
    return "";
}

// Whether the search must take the drive: it came back, and either the neighbours stayed
// as they were, or the serial number singles it out, or it came back as the instance it
// left as.
bool Taken(Serials serials, Neighbour neighbour, Back back) {
    if (back == Back::Never) return false;
    return neighbour == Neighbour::Stays || serials == Serials::Distinct || back == Back::Same;
}

class SharedBridgeTest : public optest::FlowOnBenchTest {
protected:
    // Bays 0 to 2 of the enclosure on hub port 2, in that order behind its bridge, each
    // identified as the worker identifies the drives of a list. The rebooted bay comes back
    // returnMs after its reboot as planned; the next bay reboots as `neighbour` says and
    // comes back new 1 s after its reboot.
    void BuildEnclosure(const Kind& k, int rebooted, Back back, Serials serials, Neighbour neighbour,
                        int returnMs) {
        moving_ = (rebooted + 1) % kBays;
        const std::string after = "ReturnAfter=" + std::to_string(returnMs) + "\n";
        const std::string plan = back == Back::New    ? after + "ReturnAs=new\n"
                                 : back == Back::Same ? after + "ReturnAs=same\n"
                                                      : "ReturnAs=never\n";
        auto bay = [&](int n) {
            return "Attach=USB\nHub=h1\nHubPort=2\nEaMode=1\nMode=normal\nModel=VELTRIX " + std::string(k.family) +
                   " SSD\n" + SerialKey(serials, n) + (n == rebooted ? plan : "") +
                   (n == moving_ && neighbour != Neighbour::Stays ? "ReturnAfter=1000\nReturnAs=new\n" : "");
        };
        std::string bench = bay(0);
        for (int n = 1; n < kBays; ++n)
            bench += "[bay " + std::to_string(n) + "]\nFamily=" + k.family + "\nBus=SATA\nBlocks=1048576\n" + bay(n);
        BuildByTable(k.family, "SATA", k.deviceType, k.edition, bench);
        if (HasFatalFailure()) return;
        key_ = {sim::Library::SATA, rebooted};
        drives_.clear();
        std::vector<VtxSSD*> list;
        for (int n = 0; n < kBays; ++n) {
            VtxSSD* ssd = ssd_.get();
            if (n != rebooted) {
                drives_.push_back(std::make_unique<VtxSSD>());
                ssd = drives_.back().get();
            }
            ssd->SetDevice(n, sim::TheBench().Nodes({sim::Library::SATA, n})->device, VtxSSD::kBusSata);
            ASSERT_EQ(ssd->GetControllerInfo(), 1);
            ASSERT_EQ(ssd->GetDiskInfo(), 1);
            ASSERT_EQ(ssd->m_bUsbBridge, 1);
            list.push_back(ssd);
        }
        VtxSSD::RecordBridgeNeighbours(list);
        ssd_->m_nIcVersion = k.deviceType;
        ssd_->m_nIcEdition = k.edition;
        op_->m_nRebootTimeout = 10000;
        if (neighbour == Neighbour::RebootsTogether) {
            ASSERT_TRUE(sim::TheBench().RebootWith(Moving(), key_));
        }
        if (neighbour == Neighbour::RebootsBefore) {
            // As its own step would, from another thread, just before this drive's.
            VtxSSD& other = *list[static_cast<std::size_t>(moving_)];
            ASSERT_EQ(other.DeviceOpen(), 1);
            ASSERT_EQ(other.DeviceReboot(2), 1);
            other.DeviceClose();
            ASSERT_FALSE(sim::TheBench().Reachable(Moving()));
        }
        log_.Clear();
    }
    sim::DriveKey Moving() const { return {sim::Library::SATA, moving_}; }
    std::vector<sim::DriveKey> Neighbours() const {
        std::vector<sim::DriveKey> out;
        for (int n = 0; n < kBays; ++n)
            if (n != key_.dev) out.push_back({sim::Library::SATA, n});
        return out;
    }
    // The partitions of every disk of the enclosure as the tree has it now, then the
    // drive's next step of a flow: only the object's own disk may lose them.
    void DeletePartitionsAfterTheSearch(bool taken) {
        sim::RunDueTreeChanges();  // a neighbour on its way back is back
        for (int n = 0; n < kBays; ++n) {
            if (!sim::TheBench().Reachable({sim::Library::SATA, n})) continue;
            ASSERT_TRUE(sim::TheDiskLayer().SetLayout(sim::TheBench().Nodes({sim::Library::SATA, n})->device,
                                                      dctest::MbrLayout(2)));
        }
        EXPECT_EQ(op_->DeletePartitionInfo(), taken ? 1 : 0);
        for (const sim::DriveKey& n : Neighbours()) {
            if (!sim::TheBench().Reachable(n)) continue;
            EXPECT_EQ(sim::TheDiskLayer().Layout(sim::TheBench().Nodes(n)->device).partitions.size(), 2u)
                << "a neighbour's partitions were deleted (bay " << n.dev << ")";
        }
        if (taken) {
            EXPECT_TRUE(sim::TheDiskLayer().Layout(Disk()).partitions.empty());
        }
    }
    int moving_ = 1;
    std::vector<std::unique_ptr<VtxSSD>> drives_;  // the neighbours' drive objects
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
    for (const Case& c : cases)
        for (const Serials serials : {Serials::Distinct, Serials::Equal, Serials::Blank})
            for (const Neighbour neighbour : {Neighbour::Stays, Neighbour::RebootsBefore, Neighbour::RebootsTogether})
                for (const Back back : {Back::New, Back::Same, Back::Never})
                    for (int rebooted = 0; rebooted < kBays; ++rebooted) {
                        SCOPED_TRACE(std::string(c.name) + ", " + SerialName(serials) + ", " +
                                     NeighbourName(neighbour) + ", " + BackName(back) + ", bay " +
                                     std::to_string(rebooted));
                        // Back after the step's pause: its search sees the neighbour's new
                        // disk alone first (but after the 20 s pause of the QM4120 reset).
                        BuildEnclosure(c.kind, rebooted, back, serials, neighbour, 12000);
                        if (HasFatalFailure()) return;
                        const bool taken = Taken(serials, neighbour, back);
                        const DEVINST before = ssd_->m_devInst;
                        const sim::DevInstId movingBefore = sim::TheBench().Nodes(Moving())->device;
                        EXPECT_EQ(c.form(*op_), taken ? 1 : 0) << plat::WideToNarrow(log_.text).substr(0, 3000);
                        EXPECT_EQ(LastInfo(),
                                  std::wstring(c.title) + (taken ? L"Pass" : L"Rescan bridge and device fail"));
                        EXPECT_EQ(sim::TheBench().RebootModes(key_), std::vector<int>{c.reboot});
                        if (taken) {
                            EXPECT_EQ(ssd_->m_devInst, Disk()) << "the object addresses its own disk";
                            EXPECT_EQ(ssd_->m_devInst != before, back == Back::New);
                        } else {
                            EXPECT_EQ(ssd_->m_devInst, before) << "a failed search leaves the object unchanged";
                        }
                        EXPECT_EQ(ssd_->m_nDevNum, rebooted);
                        // The neighbour that was to reboot did, and came back new.
                        const std::vector<int> movingModes =
                            neighbour == Neighbour::Stays           ? std::vector<int>{}
                            : neighbour == Neighbour::RebootsBefore ? std::vector<int>{2}
                                                                    : std::vector<int>{c.reboot};
                        EXPECT_EQ(sim::TheBench().RebootModes(Moving()), movingModes);
                        EXPECT_EQ(sim::TheBench().Nodes(Moving())->device != movingBefore,
                                  neighbour != Neighbour::Stays);
                        EXPECT_EQ(sim::TheBench().RebootModes({sim::Library::SATA, 3 - rebooted - moving_}),
                                  std::vector<int>{})
                            << "the third bay untouched";
                        EXPECT_EQ(ssd_->DeviceOpen(), taken ? 1 : 0) << "the object reaches its own drive or none";
                        if (taken) ssd_->DeviceClose();
                        DeletePartitionsAfterTheSearch(taken);
                    }
}

TEST_F(SharedBridgeTest, TheBaseSearchTakesOnlyTheDrivesOwnDiskBehindTheBridge) {
    // The base search takes its parent's first child; behind a bridge that may be another
    // bay's disk, also when the bays carry one serial number or none, and also a neighbour
    // that came back new.
    for (const Serials serials : {Serials::Distinct, Serials::Equal, Serials::Blank})
        for (const Neighbour neighbour : {Neighbour::Stays, Neighbour::RebootsBefore, Neighbour::RebootsTogether})
            for (const Back back : {Back::New, Back::Same, Back::Never}) {
                SCOPED_TRACE(std::string(SerialName(serials)) + ", " + NeighbourName(neighbour) + ", " +
                             BackName(back));
                // Bay 1, behind bay 0's disk, back within the search's 10 s.
                BuildEnclosure(kQM4340A, 1, back, serials, neighbour, 3000);
                if (HasFatalFailure()) return;
                const bool taken = Taken(serials, neighbour, back);
                const DEVINST before = ssd_->m_devInst;
                ASSERT_EQ(op_->RebootDevice(2, 0), 1);
                EXPECT_EQ(op_->MPTestOperation::RescanDevice(), taken ? 1 : 0)
                    << plat::WideToNarrow(log_.text).substr(0, 3000);
                EXPECT_EQ(ssd_->m_devInst, taken ? Disk() : before);
                DeletePartitionsAfterTheSearch(taken);
            }
}

}  // namespace
