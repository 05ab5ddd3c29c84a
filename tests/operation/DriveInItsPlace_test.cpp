// Every search for a drive after its reboot, in each of the places a drive can stand (a bay
// behind a bridge, a port of an AHCI controller, a PCIe slot), while the drive is away and
// another drive is pushed into its place, or while a read of its place failed at the scan.
// The drive is taken only when it is its own drive that came back in its place, or one that
// nothing tells from it (same family, both serial numbers blank); another serial number or
// another family is not the drive. A drive whose place was not read whole is never searched
// for: the step ends with row 50 and the object as it was, and the log names the read.
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <iostream>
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
    const char* bus;
    int deviceType;
    std::uint8_t edition;
    const char* other;  // a family of the same bus, for the drive of another family
};
const Kind kQM4120Nvme{"QM4120", "NVMe", 0, 2, "QM4230"};
const Kind kQM4230{"QM4230", "NVMe", 4, 0, "QM4120"};
const Kind kQM4120Sata{"QM4120", "SATA", 1, 2, "QM4340"};
const Kind kQM4340A{"QM4340", "SATA", 2, 0, "QM4120"};
const Kind kQM4340B{"QM4340", "SATA", 2, 1, "QM4120"};
const Kind kQM4450{"QM4450", "SATA", 3, 0, "QM4340"};

enum class Spot { Bay, SataPort, PcieSlot };
const char* SpotName(Spot s) {
    switch (s) {
    case Spot::Bay: return "bay";
    case Spot::SataPort: return "SATA port";
    case Spot::PcieSlot: return "PCIe slot";
    }
    return "";
}

using Form = std::function<int(MPTestOperation&)>;
constexpr const wchar_t* kRom = L"-- Step 00 -- Reset Device to ROM Code  -> ";
constexpr const wchar_t* kSpi = L"-- Step 00 -- Reset Device to SPI Code  -> ";
constexpr const wchar_t* kReset = L"-- Step 00 -- Reset Device  -> ";

struct Search {
    const char* name;
    Spot spot;
    Kind kind;
    Form form;
    const wchar_t* title;  // null: a search with no step of its own
    int reboot;            // the mode the drive is rebooted in
};

const Form kResetForm = [](MPTestOperation& op) { return op.ResetDevice(2); };
const Form kSpiForm = [](MPTestOperation& op) { return op.ReturnToSpiCode(); };
const Form kRomForm = [](MPTestOperation& op) { return op.ReturnToRomCode(); };
const Form kBaseForm = [](MPTestOperation& op) {
    return op.RebootDevice(2, 0) && op.MPTestOperation::RescanDevice();
};
const Form kFamilyRescanForm = [](MPTestOperation& op) { return op.RebootDevice(2, 0) && op.RescanDevice(); };

const Search kSearches[] = {
    {"4340 reset", Spot::Bay, kQM4340A, kResetForm, kReset, 2},
    {"4340 SPI", Spot::Bay, kQM4340A, kSpiForm, kSpi, 1},
    {"4120 SATA ROM", Spot::Bay, kQM4120Sata, kRomForm, kRom, 0},
    {"4120 SATA SPI", Spot::Bay, kQM4120Sata, kSpiForm, kSpi, 1},
    {"4120 SATA reset", Spot::Bay, kQM4120Sata, kResetForm, kReset, 2},
    {"base first child", Spot::Bay, kQM4340A, kBaseForm, nullptr, 2},
    {"4340 reset", Spot::SataPort, kQM4340A, kResetForm, kReset, 2},
    {"4340 SPI", Spot::SataPort, kQM4340A, kSpiForm, kSpi, 1},
    {"4340 B reset", Spot::SataPort, kQM4340B, kResetForm, kReset, 2},
    {"4450 reset", Spot::SataPort, kQM4450, kResetForm, kReset, 2},
    {"4120 SATA ROM", Spot::SataPort, kQM4120Sata, kRomForm, kRom, 0},
    {"4120 SATA SPI", Spot::SataPort, kQM4120Sata, kSpiForm, kSpi, 1},
    {"4120 SATA reset", Spot::SataPort, kQM4120Sata, kResetForm, kReset, 2},
    {"base first child", Spot::SataPort, kQM4340A, kBaseForm, nullptr, 2},
    {"4120 NVMe SPI", Spot::PcieSlot, kQM4120Nvme, kSpiForm, kSpi, 1},
    {"4120 NVMe reset", Spot::PcieSlot, kQM4120Nvme, kResetForm, kReset, 2},
    {"4230 rescan", Spot::PcieSlot, kQM4230, kFamilyRescanForm, nullptr, 2},
};

// What stands in the drive's place when the search looks.
enum class InPlace {
    Own,                     // the drive itself, back as a new instance
    OtherSerial,             // a drive of its family with another serial number
    OtherFamilyEqualSerial,  // a drive of another family with the same serial number
    OtherFamilyBlank,        // a drive of another family, both serial numbers blank
    SameFamilyBlank,         // a drive of its family, both blank: nothing tells them apart
};
const char* InPlaceName(InPlace p) {
    switch (p) {
    case InPlace::Own: return "its own drive";
    case InPlace::OtherSerial: return "another serial";
    case InPlace::OtherFamilyEqualSerial: return "another family, equal serial";
    case InPlace::OtherFamilyBlank: return "another family, blank serial";
    case InPlace::SameFamilyBlank: return "same family, blank serial";
    }
    return "";
}

// The read of the drive's place that fails once while the scan reads it.
enum class PlaceRead { None, Parent, HardwareIds, PortAddress, DeviceAddress };
const char* PlaceReadName(PlaceRead r) {
    switch (r) {
    case PlaceRead::None: return "none";
    case PlaceRead::Parent: return "the parent";
    case PlaceRead::HardwareIds: return "the parent's hardware IDs";
    case PlaceRead::PortAddress: return "the port address";
    case PlaceRead::DeviceAddress: return "the device address";
    }
    return "";
}

class DriveInItsPlaceTest : public optest::FlowOnBenchTest {
protected:
    // The drive (list index 0) and the other one (index 1) in the place kind of the search:
    // bays 1 and 0 of one bridge, ports 5 and 0 of one controller, or two PCIe slots.  The
    // other stands where an address read as 0 points.
    void Build(const Search& s, InPlace in) {
        const bool blank = in == InPlace::OtherFamilyBlank || in == InPlace::SameFamilyBlank;
        const bool equal = in == InPlace::OtherFamilyEqualSerial;
        const bool otherFamily = in == InPlace::OtherFamilyEqualSerial || in == InPlace::OtherFamilyBlank;
        auto keys = [&](int n) {
            std::string k;
            switch (s.spot) {
            case Spot::Bay: k = "Attach=USB\nHub=h1\nHubPort=2\nBay=" + std::to_string(1 - n) + "\n"; break;
            case Spot::SataPort:
                k = "Attach=AHCI\nController=c0\nSataPort=" + std::to_string((1 - n) * 5) + "\n";
                break;
            case Spot::PcieSlot: break;
            }
            const char* family = n == 1 && otherFamily ? s.kind.other : s.kind.family;
            k += "EaMode=1\nMode=normal\nModel=VELTRIX " + std::string(family) + " SSD\n";
            if (!blank) k += equal ? "Serial=VXSAME\n" : "Serial=VXPLACE" + std::to_string(n) + "\n";
            if (n == 0) k += in == InPlace::Own ? "ReturnAfter=3000\nReturnAs=new\n" : "ReturnAs=never\n";
            return k;
        };
        const char* otherFamilyName = otherFamily ? s.kind.other : s.kind.family;
        BuildByTable(s.kind.family, s.kind.bus, s.kind.deviceType, s.kind.edition,
                     keys(0) + "[other]\nFamily=" + otherFamilyName + "\nBus=" + s.kind.bus +
                         "\nBlocks=1048576\n" + keys(1));
        if (HasFatalFailure()) return;
        other_ = {key_.library, 1};
        op_->m_nRebootTimeout = 10000;
        op_->m_nStartTime = 5000;
        op_->m_nResetDeviceTimeout = 7000;
    }
    // The calls of the drive's controller information, counted from now, whose failure is
    // that read's: found by failing each in turn on an object of its own (the driver name
    // is read before the hardware IDs; the two addresses each say so in the log).
    unsigned Ordinal(PlaceRead read) {
        if (read == PlaceRead::Parent) return 1;  // GetParent is its first CM_Get_Parent
        unsigned lastWithoutService = 0;
        for (unsigned k = 1; k <= 24; ++k) {
            const unsigned counted = sim::TheBench().CallCount(key_, kProperty);
            EXPECT_TRUE(sim::TheBench().AddFault(key_, kProperty, counted + k));
            VtxSSD probe;
            probe.SetDevice(0, ssd_->m_devInst, ssd_->m_nBusType);
            log_.Clear();
            probe.GetControllerInfo();
            sim::TheBench().ClearFaults(key_);
            if (probe.m_strDriverName.empty()) lastWithoutService = k;
            if (read == PlaceRead::PortAddress && log_.Has(L"Get port address fail\n")) return k;
            if (read == PlaceRead::DeviceAddress && log_.Has(L"Get device address fail\n")) return k;
            if (read == PlaceRead::HardwareIds && k > lastWithoutService && lastWithoutService > 0) return k;
        }
        ADD_FAILURE() << "no call of " << PlaceReadName(read);
        return 0;
    }
    // The scan's reads of the drive, with one read of its place failing once.
    void Scan(PlaceRead read) {
        const unsigned k = read == PlaceRead::None ? 0 : Ordinal(read);
        const char* call = read == PlaceRead::Parent ? "CM_Get_Parent" : kProperty;
        if (k) {
            ASSERT_TRUE(sim::TheBench().AddFault(key_, call, sim::TheBench().CallCount(key_, call) + k));
        }
        ssd_->GetControllerInfo();
        sim::TheBench().ClearFaults(key_);
        ASSERT_EQ(ssd_->GetDiskInfo(), 1);
        if (read == PlaceRead::None) {
            ASSERT_EQ(ssd_->m_bUsbBridge, ssd_->m_nBusType == VtxSSD::kBusSata && key_.library == sim::Library::SATA &&
                                              sim::TheBench().Spec(key_)->attach == sim::Attach::USB);
        }
        ssd_->m_nIcVersion = kind_.deviceType;
        ssd_->m_nIcEdition = kind_.edition;
        log_.Clear();
    }
    DEVINST DiskOfOther() const {
        DEVINST disk = 0;
        sim::TheBench().WithDrive(other_, [&](sim::SimDrive& d) { disk = d.diskNode(); });
        return disk;
    }
    static constexpr const char* kProperty = "SetupDiGetDeviceRegistryPropertyW";
    sim::DriveKey other_;
    Kind kind_{};
};

TEST_F(DriveInItsPlaceTest, EverySearchTakesOnlyItsOwnDriveInItsPlaceAndNoneWhenThePlaceWasNotRead) {
    int rows = 0;
    std::vector<std::string> wrong;  // search | place read | in its place | result | object
    for (const Search& s : kSearches) {
        std::vector<PlaceRead> reads = {PlaceRead::None, PlaceRead::Parent};
        if (s.spot != Spot::PcieSlot)
            reads.insert(reads.end(), {PlaceRead::HardwareIds, PlaceRead::PortAddress, PlaceRead::DeviceAddress});
        for (const PlaceRead read : reads)
            for (const InPlace in : {InPlace::Own, InPlace::OtherSerial, InPlace::OtherFamilyEqualSerial,
                                     InPlace::OtherFamilyBlank, InPlace::SameFamilyBlank}) {
                ++rows;
                SCOPED_TRACE(std::string(s.name) + " (" + SpotName(s.spot) + "), place read failing: " +
                             PlaceReadName(read) + ", in its place: " + InPlaceName(in));
                kind_ = s.kind;
                Build(s, in);
                if (HasFatalFailure()) return;
                Scan(read);
                if (HasFatalFailure()) return;
                if (read != PlaceRead::None) {
                    EXPECT_TRUE(ssd_->m_unread.Unread(UnreadFacts::Fact::Place));
                    EXPECT_EQ(ssd_->m_unread.What(UnreadFacts::Fact::Place), plat::NarrowToWide(PlaceReadName(read)));
                }
                // Pushed in while the drive is away, before the search's first look.
                if (in != InPlace::Own) {
                    ASSERT_TRUE(sim::TheBench().PlugInto(other_, key_, 1500));
                }
                const VtxSSD before = *ssd_;
                // NVMe: the library tells another controller from the drive by its device
                // number, so there even a drive of the same family with a blank serial is
                // not taken.
                const bool taken = read == PlaceRead::None &&
                                   (in == InPlace::Own || (in == InPlace::SameFamilyBlank && s.spot != Spot::PcieSlot));
                const int result = s.form(*op_);
                EXPECT_EQ(result, taken ? 1 : 0) << plat::WideToNarrow(log_.text).substr(0, 4000);
                if (s.title) {
                    EXPECT_EQ(LastInfo(), std::wstring(s.title) + (taken ? L"Pass" : L"Rescan bridge and device fail"));
                }
                EXPECT_EQ(sim::TheBench().RebootModes(key_), std::vector<int>{s.reboot});
                const char* where = ssd_->m_devInst == before.m_devInst                      ? "unchanged"
                                    : ssd_->m_devInst == Disk()                              ? "its own drive"
                                    : ssd_->m_devInst == sim::TheBench().Nodes(other_)->device ? "the other drive"
                                                                                             : "elsewhere";
                const char* expectedWhere = !taken ? "unchanged" : in == InPlace::Own ? "its own drive" : "the other drive";
                EXPECT_STREQ(where, expectedWhere) << "where the object points";
                if (!taken) {
                    EXPECT_EQ(ssd_->m_diskDevInst, before.m_diskDevInst);
                    EXPECT_EQ(ssd_->m_parentDevInst, before.m_parentDevInst);
                }
                if (read != PlaceRead::None) {
                    EXPECT_TRUE(log_.Has(L"the scan could not read " + plat::NarrowToWide(PlaceReadName(read))))
                        << "the log names the read that is missing";
                }
                EXPECT_TRUE(sim::TheBench().RebootModes(other_).empty()) << "the other drive never rebooted";
                // The flow's next step deletes the partitions of the object's disk: never the
                // other drive's unless it is held for the drive.
                sim::RunDueTreeChanges();
                bool othersDeleted = false;
                if (in != InPlace::Own && sim::TheBench().Reachable(other_)) {
                    ASSERT_TRUE(sim::TheDiskLayer().SetLayout(DiskOfOther(), dctest::MbrLayout(2)));
                    op_->DeletePartitionInfo();
                    othersDeleted = sim::TheDiskLayer().Layout(DiskOfOther()).partitions.empty();
                    EXPECT_EQ(othersDeleted, taken) << "the other drive's partitions deleted";
                }
                if (result != (taken ? 1 : 0) || std::string(where) != expectedWhere ||
                    othersDeleted != (taken && in != InPlace::Own))
                    wrong.push_back(std::string(SpotName(s.spot)) + " | " + s.name + " | " + PlaceReadName(read) +
                                    " | " + InPlaceName(in) + " | " + std::to_string(result) + " | " + where +
                                    (othersDeleted ? " | other's partitions deleted" : ""));
            }
    }
    for (const std::string& w : wrong) std::cout << w << "\n";
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of " << rows << " rows wrong";
    EXPECT_GT(rows, 0);
}

}  // namespace

namespace {

// The SATA library has one disk handle: two searches at once on two threads, each for the
// drive in its own bay of one enclosure, take the disk check in turn and both find their
// drive, every time.
TEST_F(DriveInItsPlaceTest, TwoSearchesOnTwoThreadsEachFindTheirOwnBay) {
    const std::string bay = "Attach=USB\nHub=h1\nHubPort=2\nEaMode=1\nMode=normal\nModel=VELTRIX QM4340 SSD\n";
    BuildByTable("QM4340", "SATA", 2, 0,
                 bay + "Bay=0\nSerial=VXLOCK0\n[other]\nFamily=QM4340\nBus=SATA\nBlocks=1048576\n" + bay +
                     "Bay=1\nSerial=VXLOCK1\n");
    ASSERT_FALSE(HasFatalFailure());
    VtxSSD other;
    other.SetDevice(1, sim::TheBench().Nodes({sim::Library::SATA, 1})->device, VtxSSD::kBusSata);
    auto otherOp = CreateOperation(2, 0, 1, &other);
    ASSERT_NE(otherOp, nullptr);
    for (auto [ssd, op] : {std::pair{ssd_.get(), op_.get()}, std::pair{&other, otherOp.get()}}) {
        ASSERT_EQ(ssd->GetControllerInfo(), 1);
        ASSERT_EQ(ssd->GetDiskInfo(), 1);
        ASSERT_EQ(op->GetHubPortInfo(), 1);
        op->m_nRebootTimeout = 10000;
    }
    // Each round starts both searches at once, so that their disk checks meet.
    constexpr int kRounds = 100;
    const DEVINST own = ssd_->m_devInst, others = other.m_devInst;
    std::barrier start(2);
    int foundOther = 0;
    std::thread neighbour([&] {
        for (int i = 0; i < kRounds; ++i) {
            start.arrive_and_wait();
            foundOther += otherOp->RescanDeviceWithUsbSataBridge();
        }
    });
    int found = 0;
    for (int i = 0; i < kRounds; ++i) {
        start.arrive_and_wait();
        found += op_->RescanDeviceWithUsbSataBridge();
    }
    neighbour.join();
    // The searches' disk check alone, where the two meet most.
    constexpr int kChecks = 1000;
    int checked = 0, checkedOther = 0;
    std::thread checker([&] {
        for (int i = 0; i < kChecks; ++i) checkedOther += otherOp->IsThisDrivesDisk(others);
    });
    for (int i = 0; i < kChecks; ++i) checked += op_->IsThisDrivesDisk(own);
    checker.join();
    EXPECT_EQ(checked, kChecks);
    EXPECT_EQ(checkedOther, kChecks);
    EXPECT_EQ(found, kRounds) << plat::WideToNarrow(log_.text).substr(0, 3000);
    EXPECT_EQ(foundOther, kRounds);
    EXPECT_EQ(ssd_->m_devInst, own);
    EXPECT_EQ(other.m_devInst, others);
    EXPECT_FALSE(log_.Has(L"is still open")) << "a disk check failed on the other's open disk";
}

}  // namespace
