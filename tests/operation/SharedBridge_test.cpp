// The maker's drives in one enclosure: all behind the bridge of one hub port, each in a bay
// of its own. A reset or return of one of them finds that drive again in its own bay, never
// a neighbour, whether their serial numbers differ, are the same or are blank, and whatever
// the neighbours do meanwhile: stay, reboot before it or with it, reboot while the list was
// made, move again after an earlier move, arrive in an empty bay, or reset on a thread of
// their own. While it is away the search keeps trying; when it does not come back the step
// fails with the drive object left as it was and the neighbours untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "device/VtxSSD.h"
#include "operation/families/OperationFactory.h"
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

// What stands beside the drive while it is reset. The neighbour is the drive in the next
// bay; when it moves it comes back as a new instance one second after its reboot.
enum class Scene {
    Stays,            // the neighbours stay as they are
    RebootsBefore,    // the neighbour reboots just before the drive's step
    RebootsTogether,  // the neighbour reboots at the moment the drive reboots
    AwayAtList,       // the neighbour was rebooting while the list was made: the list lacks it
    Unlisted,         // the third bay's disk is not in the list; the neighbour reboots before
    PushedIn,         // the drive is the only one listed; a disk arrives in the empty bay a
                      // second into the step
    MovesAgain,       // the neighbour moved earlier (found again new), and moves again with it
    TwoThreads,       // the neighbour is reset by a step of its own on another thread
    LoneBridge,       // the drive alone behind its bridge, which comes and goes with it
    Swapped,          // what comes back in the drive's bay reports another serial number
};
const char* SceneName(Scene s) {
    switch (s) {
    case Scene::Stays: return "neighbours stay";
    case Scene::RebootsBefore: return "neighbour reboots before";
    case Scene::RebootsTogether: return "neighbour reboots together";
    case Scene::AwayAtList: return "neighbour away when the list was made";
    case Scene::Unlisted: return "a disk the list does not hold";
    case Scene::PushedIn: return "a disk pushed into an empty bay";
    case Scene::MovesAgain: return "neighbour moved earlier and moves again";
    case Scene::TwoThreads: return "two drives reset at once on two threads";
    case Scene::LoneBridge: return "a lone drive, its bridge with it";
    case Scene::Swapped: return "another drive in its bay";
    }
    return "";
}
int BaysOf(Scene s) { return s == Scene::LoneBridge ? 1 : s == Scene::PushedIn ? 2 : 3; }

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

struct Case {
    const char* name;
    Kind kind;
    Form form;
    const wchar_t* title;  // null: a search with no step of its own
    int reboot;            // the mode the rebooted drive was sent
    int returnMs;          // the drive back after the step's first look
};

const Case kForms[] = {
    {"4340 reset", kQM4340A, [](MPTestOperation& op) { return op.ResetDevice(2); }, kReset, 2, 12000},
    {"4340 SPI", kQM4340A, [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, kSpi, 1, 12000},
    {"4120 SATA ROM", kQM4120Sata, [](MPTestOperation& op) { return op.ReturnToRomCode(); }, kRom, 0, 12000},
    // The SPI return searches the bridge as the drive's parent, without the hub.
    {"4120 SATA SPI", kQM4120Sata, [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, kSpi, 1, 12000},
    // Its first look comes after a pause of 20 s.
    {"4120 SATA reset", kQM4120Sata, [](MPTestOperation& op) { return op.ResetDevice(2); }, kReset, 2, 22000},
    // The base search takes its parent's first child, which behind a bridge may be another
    // bay's disk.
    {"base first child", kQM4340A,
     [](MPTestOperation& op) { return op.RebootDevice(2, 0) && op.MPTestOperation::RescanDevice(); }, nullptr, 2,
     3000},
};

class SharedBridgeTest : public optest::FlowOnBenchTest {
protected:
    // The bays of the enclosure on hub port 2, in bay order behind its bridge, those the
    // scene lists identified as the worker identifies the drives of a list.
    void BuildEnclosure(const Case& c, Scene scene, int rebooted, Back back, Serials serials) {
        scene_ = scene;
        bays_ = BaysOf(scene);
        moving_ = (rebooted + 1) % bays_;
        const std::string after = "ReturnAfter=" + std::to_string(c.returnMs) + "\n";
        const std::string plan = back == Back::New    ? after + "ReturnAs=new\n"
                                 : back == Back::Same ? after + "ReturnAs=same\n"
                                                      : "ReturnAs=never\n";
        const bool moves = scene != Scene::Stays && scene != Scene::PushedIn && scene != Scene::LoneBridge &&
                           scene != Scene::Swapped;
        auto bay = [&](int n) {
            std::string keys = "Attach=USB\nHub=h1\nHubPort=2\nEaMode=1\nMode=normal\nModel=VELTRIX " +
                               std::string(c.kind.family) + " SSD\n" + SerialKey(serials, n);
            if (n == rebooted) keys += plan;
            if (n == moving_ && moves) keys += "ReturnAfter=1000\nReturnAs=new\n";
            if (n == moving_ && scene == Scene::PushedIn) keys += "ArriveAfter=1000\n";
            return keys;
        };
        std::string bench = bay(0);
        for (int n = 1; n < bays_; ++n)
            bench += "[bay " + std::to_string(n) + "]\nFamily=" + c.kind.family +
                     "\nBus=SATA\nBlocks=1048576\n" + bay(n);
        BuildByTable(c.kind.family, "SATA", c.kind.deviceType, c.kind.edition, bench);
        if (HasFatalFailure()) return;
        key_ = {sim::Library::SATA, rebooted};
        if (scene == Scene::AwayAtList) {
            // Rebooted by a step of its own while the scan ran.
            VtxSSD other;
            other.SetDevice(moving_, sim::TheBench().Nodes(Moving())->device, VtxSSD::kBusSata);
            ASSERT_EQ(other.DeviceOpen(), 1);
            ASSERT_EQ(other.DeviceReboot(2), 1);
            other.DeviceClose();
        }
        drives_.assign(static_cast<std::size_t>(bays_), nullptr);
        std::vector<VtxSSD*> list;
        for (int n = 0; n < bays_; ++n) {
            if (n != rebooted && !Listed(n)) continue;
            VtxSSD* ssd = ssd_.get();
            if (n != rebooted) {
                owned_.push_back(std::make_unique<VtxSSD>());
                ssd = owned_.back().get();
            }
            ssd->SetDevice(n, sim::TheBench().Nodes({sim::Library::SATA, n})->device, VtxSSD::kBusSata);
            ASSERT_EQ(ssd->GetControllerInfo(), 1);
            ASSERT_EQ(ssd->GetDiskInfo(), 1);
            ASSERT_EQ(ssd->m_bUsbBridge, 1);
            ssd->m_nIcVersion = c.kind.deviceType;
            ssd->m_nIcEdition = c.kind.edition;
            drives_[static_cast<std::size_t>(n)] = ssd;
            list.push_back(ssd);
        }
        op_->m_nRebootTimeout = 10000;
        VtxSSD* other = bays_ > 1 ? drives_[static_cast<std::size_t>(moving_)] : nullptr;
        if (scene == Scene::RebootsBefore || scene == Scene::Unlisted || scene == Scene::MovesAgain) {
            // As its own step would, from another thread, just before this drive's.
            ASSERT_NE(other, nullptr);
            ASSERT_EQ(other->DeviceOpen(), 1);
            ASSERT_EQ(other->DeviceReboot(2), 1);
            other->DeviceClose();
            ASSERT_FALSE(sim::TheBench().Reachable(Moving()));
        }
        if (scene == Scene::MovesAgain) {
            // Found again as a new instance by its own step, which refreshes its object only.
            clock_.clock().Advance(1000);
            sim::RunDueTreeChanges();
            ASSERT_TRUE(sim::TheBench().Reachable(Moving()));
            other->SetDevice(moving_, sim::TheBench().Nodes(Moving())->device, VtxSSD::kBusSata);
            ASSERT_EQ(other->GetControllerInfo(), 1);
        }
        if (scene == Scene::RebootsTogether || scene == Scene::MovesAgain) {
            ASSERT_TRUE(sim::TheBench().RebootWith(Moving(), key_));
        }
        if (scene == Scene::TwoThreads) {
            otherOp_ = CreateOperation(c.kind.deviceType, c.kind.edition, 1, other);
            ASSERT_NE(otherOp_, nullptr);
            otherOp_->m_nRebootTimeout = 10000;
        }
        if (scene == Scene::Swapped) {
            // Put in the drive's place while it was away: the object still holds the
            // serial number of the drive it was.
            const std::string swapped = "VXSWAP              ";
            ASSERT_TRUE(sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) {
                d.SetSuperBlockItem(0, std::span(reinterpret_cast<const std::uint8_t*>(swapped.data()), swapped.size()));
            }));
        }
        movingBefore_ = sim::TheBench().Nodes(Moving())->device;
        log_.Clear();
    }
    // Whether the worker's list holds bay n (the reset drive's is always listed).
    bool Listed(int n) const {
        switch (scene_) {
        case Scene::AwayAtList: return n != moving_;
        case Scene::Unlisted: return n != 3 - key_.dev - moving_;
        case Scene::PushedIn: return false;
        default: return true;
        }
    }
    sim::DriveKey Moving() const { return {sim::Library::SATA, moving_}; }
    std::vector<sim::DriveKey> Neighbours() const {
        std::vector<sim::DriveKey> out;
        for (int n = 0; n < bays_; ++n)
            if (n != key_.dev) out.push_back({sim::Library::SATA, n});
        return out;
    }
    // The reboot modes the neighbour was sent.
    std::vector<int> MovingModes(int reboot) const {
        switch (scene_) {
        case Scene::RebootsBefore:
        case Scene::AwayAtList:
        case Scene::Unlisted: return {2};
        case Scene::RebootsTogether:
        case Scene::TwoThreads: return {reboot};
        case Scene::MovesAgain: return {2, reboot};
        default: return {};
        }
    }
    // Runs the form on the drive, and in the scene of two threads the neighbour's own step
    // at the same moment; the drive's result.
    int RunForm(const Case& c) {
        if (scene_ != Scene::TwoThreads) return c.form(*op_);
        int other = -1;
        std::thread neighbour([&] { other = c.form(*otherOp_); });
        const int result = c.form(*op_);
        neighbour.join();
        EXPECT_EQ(other, 1) << "the neighbour found in its own bay\n" << plat::WideToNarrow(log_.text).substr(0, 6000);
        EXPECT_EQ(drives_[static_cast<std::size_t>(moving_)]->m_devInst, sim::TheBench().Nodes(Moving())->device)
            << "the neighbour's object on its own disk";
        return result;
    }
    // The partitions of every disk of the enclosure as the tree has it now, then the
    // drive's next step of a flow: only the object's own disk may lose them.
    void DeletePartitionsAfterTheSearch(bool taken) {
        sim::RunDueTreeChanges();  // a neighbour on its way back is back
        for (int n = 0; n < bays_; ++n) {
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
    Scene scene_ = Scene::Stays;
    int bays_ = 3;
    int moving_ = 1;
    sim::DevInstId movingBefore_ = 0;
    std::vector<VtxSSD*> drives_;                 // by bay: the listed drives' objects
    std::vector<std::unique_ptr<VtxSSD>> owned_;  // the neighbours' objects
    std::unique_ptr<MPTestOperation> otherOp_;    // the neighbour's own step, on its thread
};

TEST_F(SharedBridgeTest, EachDriveOfAnEnclosureIsFoundAgainInItsOwnBayOrTheStepFails) {
    const Scene scenes[] = {Scene::Stays,    Scene::RebootsBefore, Scene::RebootsTogether,
                            Scene::AwayAtList, Scene::Unlisted,    Scene::PushedIn,
                            Scene::MovesAgain, Scene::TwoThreads,  Scene::LoneBridge,
                            Scene::Swapped};
    for (const Case& c : kForms)
        for (const Scene scene : scenes)
            for (const Serials serials : {Serials::Distinct, Serials::Equal, Serials::Blank})
                for (const Back back : {Back::New, Back::Same, Back::Never})
                    for (int rebooted = 0; rebooted < BaysOf(scene); ++rebooted) {
                        // A drive put in another's place comes as a disk of its own.
                        if (scene == Scene::Swapped && back == Back::Same) continue;
                        SCOPED_TRACE(std::string(c.name) + ", " + SceneName(scene) + ", " + SerialName(serials) +
                                     ", " + BackName(back) + ", bay " + std::to_string(rebooted));
                        owned_.clear();
                        otherOp_.reset();
                        BuildEnclosure(c, scene, rebooted, back, serials);
                        if (HasFatalFailure()) return;
                        // Whenever the drive comes back in its own bay, it is found; another
                        // serial number there is another drive, unless the drive had none.
                        const bool taken =
                            back != Back::Never && (scene != Scene::Swapped || serials == Serials::Blank);
                        const DEVINST before = ssd_->m_devInst;
                        EXPECT_EQ(RunForm(c), taken ? 1 : 0) << plat::WideToNarrow(log_.text).substr(0, 3000);
                        if (c.title && scene != Scene::TwoThreads) {
                            EXPECT_EQ(LastInfo(),
                                      std::wstring(c.title) + (taken ? L"Pass" : L"Rescan bridge and device fail"));
                        }
                        EXPECT_EQ(sim::TheBench().RebootModes(key_), std::vector<int>{c.reboot});
                        if (taken) {
                            EXPECT_EQ(ssd_->m_devInst, Disk()) << "the object addresses its own disk";
                            EXPECT_EQ(ssd_->m_devInst != before, back == Back::New);
                        } else {
                            EXPECT_EQ(ssd_->m_devInst, before) << "a failed search leaves the object unchanged";
                        }
                        EXPECT_EQ(ssd_->m_nDevNum, rebooted);
                        if (bays_ > 1) {
                            EXPECT_EQ(sim::TheBench().RebootModes(Moving()), MovingModes(c.reboot));
                            EXPECT_EQ(sim::TheBench().Nodes(Moving())->device != movingBefore_,
                                      !MovingModes(c.reboot).empty())
                                << "the neighbour that was to reboot did, and came back new";
                        }
                        if (bays_ > 2) {
                            EXPECT_EQ(sim::TheBench().RebootModes({sim::Library::SATA, 3 - rebooted - moving_}),
                                      std::vector<int>{})
                                << "the third bay untouched";
                        }
                        EXPECT_EQ(ssd_->DeviceOpen(), taken ? 1 : 0) << "the object reaches its own drive or none";
                        if (taken) ssd_->DeviceClose();
                        DeletePartitionsAfterTheSearch(taken);
                    }
}

}  // namespace
