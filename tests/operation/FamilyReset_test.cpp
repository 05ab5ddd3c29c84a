// The families' returns to ROM and SPI code, resets and rescans on the bench: each form
// against a drive that stays, returns late or never returns, with the result, the step's
// text, the reboot modes sent, the mode the drive comes back in and the virtual time
// spent; the bridge and no-bridge choice of form; the rows of the failures; the budgets
// that give no try; and the open/close balance after each form.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "device/VtxSSD.h"
#include "device/WinDeviceTree.h"
#include "operation/families/MPTestOperationQM4120Nvme.h"
#include "operation/families/MPTestOperationQM4120Sata.h"
#include "operation/families/MPTestOperationQM4340Sata.h"
#include "simulator/windows/DeviceNodes.h"
#include "simulator/windows/DiskLayer.h"
#include "simulator/windows/TreeSchedule.h"
#include "tests/operation/FlowFixture.h"
#include "tests/operation/PlannedClock.h"
#include "tests/support/DiskLayouts.h"

namespace {

using optest::PlannedClock;

// The worker's table: device type and IC edition of each family class.
struct Kind {
    // family and bus are the texts BuildKind hands to BuildByTable and also puts into the default
    // model line; deviceType and edition pass through to it unchanged.
    const char* family;
    const char* bus;
    int deviceType;
    std::uint8_t edition;
};
// The two QM4340 kinds differ only in edition (0 and 1), and the two QM4120 kinds share family and
// edition but differ in bus and device type, so a row picks its family class through these values
// alone.
const Kind kQM4120Nvme{"QM4120", "NVMe", 0, 2};
const Kind kQM4120Sata{"QM4120", "SATA", 1, 2};
const Kind kQM4230Nvme{"QM4230", "NVMe", 4, 0};
const Kind kQM4340A{"QM4340", "SATA", 2, 0};
const Kind kQM4340B{"QM4340", "SATA", 2, 1};
const Kind kQM4450{"QM4450", "SATA", 3, 0};

// Each row's expected step text is one of these prefixes followed by the outcome, for example kRom
// + L"Pass" or kReset + L"Rescan bridge and device fail".
constexpr const wchar_t* kRom = L"-- Step 00 -- Reset Device to ROM Code  -> ";
constexpr const wchar_t* kSpi = L"-- Step 00 -- Reset Device to SPI Code  -> ";
constexpr const wchar_t* kReset = L"-- Step 00 -- Reset Device  -> ";

using Form = std::function<int(MPTestOperation&)>;
// Named wraps a member function of one family class as a Form; the dynamic_cast to a reference
// throws std::bad_cast when op_ is not a T, so a row using Named must build the kind whose class
// declares that member.
template <class T>
Form Named(int (T::*form)()) {
    return [form](MPTestOperation& op) { return (dynamic_cast<T&>(op).*form)(); };
}

// Fixture for the reset tests: BuildKind sets up a drive of one family with fixed timeouts, and
// Leave takes it off the simulated device tree or puts it back.
class FamilyResetTest : public optest::FlowOnBenchTest {
protected:
    // The drive is one of the maker's, as its model says.
    void BuildKind(const Kind& k, const std::string& keys) {
        // The default model is added only when the keys carry no "Model=" line, so a row can name
        // another maker's model; for kQM4120Sata with no keys it becomes "Model=VELTRIX QM4120
        // SSD\n".
        const std::string model = keys.find("Model=") == std::string::npos
                                      ? "Model=VELTRIX " + std::string(k.family) + " SSD\n"
                                      : std::string();
        BuildByTable(k.family, k.bus, k.deviceType, k.edition, model + keys);
        // An ASSERT inside BuildByTable returns only from that helper, so the fatal failure is
        // checked here before ssd_ or op_ is used.
        if (HasFatalFailure()) return;
        ASSERT_EQ(ssd_->GetControllerInfo(), 1);
        // Its identity as the worker reads it: the searches compare the family it gives.
        ASSERT_EQ(ssd_->GetDiskInfo(), 1);
        // The virtual times the rows expect come from these three values; for example, the QM4120
        // SATA ROM return waits the 10000 ms reboot timeout, then 1000 ms before the first search
        // try, giving 11000.
        op_->m_nRebootTimeout = 10000;
        op_->m_nStartTime = 5000;
        op_->m_nResetDeviceTimeout = 7000;
        // The build's own log lines are dropped so the log checks in a test see only what the form
        // wrote.
        log_.Clear();
    }
    // The drive leaves the tree: its disk, and behind a bridge the bridge too.
    void Leave(bool present = false) {
        // The disk node always changes presence; behind a USB bridge its direct parent changes
        // with it, and Leave(true) puts both back.
        const sim::DevInstId disk = Disk();
        sim::TheDeviceNodes().SetPresent(disk, present);
        if (ssd_->m_bUsbBridge) sim::TheDeviceNodes().SetPresent(sim::TheDeviceNodes().Get(disk)->parent, present);
    }
};

// ---- each form against a drive that stays, returns late or never ----

enum class Plan { Stays, Late, Never };

TEST_F(FamilyResetTest, EachFormRebootsFindsTheDriveAgainAndLeavesItInItsMode) {
    // One row per form and fate: info is the last step text, reboots the modes the bench records,
    // mode is nullptr when the drive never returns (skipping the mode and EA checks), and
    // elapsedMs the exact virtual time of the form.
    struct Case {
        const char* name;
        Kind kind;
        const char* keys;
        Form form;
        Plan plan;
        std::uint64_t backMs;  // when a late drive is back, from the start
        int result;
        std::wstring info;
        std::vector<int> reboots;
        const char* mode;  // the firmware mode text afterwards
        bool ea;
        std::uint64_t elapsedMs;
    } cases[] = {
        // QM4120 over NVMe: the tag cleared in EA mode, reboot 1 with a node disable/enable,
        // reboot 2 waiting the start time with the reset timeout between disable and enable.
        {"4120 NVMe ROM", kQM4120Nvme, "EaMode=1\n", [](MPTestOperation& op) { return op.ReturnToRomCode(); },
         Plan::Stays, 0, 1, std::wstring(kRom) + L"Pass", {}, "llf mode", true, 0},
        {"4120 NVMe ROM outside EA mode", kQM4120Nvme, "", [](MPTestOperation& op) { return op.ReturnToRomCode(); },
         Plan::Stays, 0, 1, std::wstring(kRom) + L"Already in rom mode", {}, "llf mode", false, 0},
        {"4120 NVMe SPI", kQM4120Nvme, "EaMode=1\n", [](MPTestOperation& op) { return op.ReturnToSpiCode(); },
         Plan::Stays, 0, 1, std::wstring(kSpi) + L"Pass", {1}, "normal mode", true, 20000},
        {"4120 NVMe SPI late", kQM4120Nvme, "EaMode=1\n", [](MPTestOperation& op) { return op.ReturnToSpiCode(); },
         Plan::Late, 13000, 1, std::wstring(kSpi) + L"Pass", {1}, "normal mode", true, 24000},
        {"4120 NVMe SPI never", kQM4120Nvme, "EaMode=1\n", [](MPTestOperation& op) { return op.ReturnToSpiCode(); },
         Plan::Never, 0, 0, std::wstring(kSpi) + L"Rescan bridge and device fail", {1}, nullptr, false, 20000},
        {"4120 NVMe reset", kQM4120Nvme, "EaMode=1\n", [](MPTestOperation& op) { return op.ResetDevice(0); },
         Plan::Stays, 0, 1, std::wstring(kReset) + L"Pass", {2}, "llf mode", true, 12000},
        {"4120 NVMe reset never", kQM4120Nvme, "EaMode=1\n", [](MPTestOperation& op) { return op.ResetDevice(0); },
         Plan::Never, 0, 0, std::wstring(kReset) + L"Rescan bridge and device fail", {2}, nullptr, false, 15000},
        // QM4120 over SATA: ROM code by reboot 0 in EA mode, SPI code by reboot 1, reset 2
        // waiting twice the reboot timeout; the search sleeps 1 s before each try.
        {"4120 SATA ROM", kQM4120Sata, "EaMode=1\n", [](MPTestOperation& op) { return op.ReturnToRomCode(); },
         Plan::Stays, 0, 1, std::wstring(kRom) + L"Pass", {0}, "rom mode", false, 11000},
        {"4120 SATA ROM late", kQM4120Sata, "EaMode=1\n", [](MPTestOperation& op) { return op.ReturnToRomCode(); },
         Plan::Late, 14500, 1, std::wstring(kRom) + L"Pass", {0}, "rom mode", false, 15000},
        {"4120 SATA ROM never", kQM4120Sata, "EaMode=1\n", [](MPTestOperation& op) { return op.ReturnToRomCode(); },
         Plan::Never, 0, 0, std::wstring(kRom) + L"Rescan bridge and device fail", {0}, nullptr, false, 30000},
        {"4120 SATA ROM bridge", kQM4120Sata, "EaMode=1\nAttach=USB\n",
         [](MPTestOperation& op) { return op.ReturnToRomCode(); }, Plan::Stays, 0, 1, std::wstring(kRom) + L"Pass", {0},
         "rom mode", false, 11000},
        {"4120 SATA SPI", kQM4120Sata, "EaMode=1\n", [](MPTestOperation& op) { return op.ReturnToSpiCode(); },
         Plan::Stays, 0, 1, std::wstring(kSpi) + L"Pass", {1}, "normal mode", true, 11000},
        {"4120 SATA reset", kQM4120Sata, "EaMode=1\n", [](MPTestOperation& op) { return op.ResetDevice(0); },
         Plan::Stays, 0, 1, std::wstring(kReset) + L"Pass", {2}, "llf mode", true, 21000},
        {"4120 SATA reset bridge", kQM4120Sata, "EaMode=1\nAttach=USB\n",
         [](MPTestOperation& op) { return op.ResetDevice(0); }, Plan::Stays, 0, 1, std::wstring(kReset) + L"Pass", {2},
         "llf mode", true, 21000},
        {"4120 SATA reset bridge never", kQM4120Sata, "EaMode=1\nAttach=USB\n",
         [](MPTestOperation& op) { return op.ResetDevice(0); }, Plan::Never, 0, 0,
         std::wstring(kReset) + L"Rescan bridge and device fail", {2}, nullptr, false, 40000},
        // QM4340 (and version B, QM4450): the reset in the flow's mode, the SPI code by reboot 1.
        {"4340 reset 0", kQM4340A, "EaMode=1\n", [](MPTestOperation& op) { return op.ResetDevice(0); }, Plan::Stays, 0, 1,
         std::wstring(kReset) + L"Pass", {0}, "rom mode", false, 11000},
        {"4340 reset 2 late", kQM4340A, "EaMode=1\n", [](MPTestOperation& op) { return op.ResetDevice(2); },
         Plan::Late, 14500, 1, std::wstring(kReset) + L"Pass", {2}, "llf mode", true, 15000},
        {"4340 reset never", kQM4340A, "EaMode=1\n", [](MPTestOperation& op) { return op.ResetDevice(2); },
         Plan::Never, 0, 0, std::wstring(kReset) + L"Rescan bridge and device fail", {2}, nullptr, false, 20000},
        {"4340 reset bridge", kQM4340A, "EaMode=1\nAttach=USB\n", [](MPTestOperation& op) { return op.ResetDevice(2); },
         Plan::Stays, 0, 1, std::wstring(kReset) + L"Pass", {2}, "llf mode", true, 11000},
        {"4340 B SPI", kQM4340B, "EaMode=1\n", [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, Plan::Stays, 0,
         1, std::wstring(kSpi) + L"Pass", {1}, "normal mode", true, 11000},
        {"4450 SPI bridge late", kQM4450, "EaMode=1\nAttach=USB\n",
         [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, Plan::Late, 14500, 1, std::wstring(kSpi) + L"Pass", {1},
         "normal mode", true, 15000},
        {"4450 SPI never", kQM4450, "EaMode=1\n", [](MPTestOperation& op) { return op.ReturnToSpiCode(); },
         Plan::Never, 0, 0, std::wstring(kSpi) + L"Rescan bridge and device fail", {1}, nullptr, false, 20000},
    };
    // Every row rebuilds its drive, so no bench state, fault or log carries over from the row
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildKind(c.kind, c.keys);
        if (HasFatalFailure()) return;
        // The planned actions run as the form advances the fixture's virtual clock, so Leave and
        // its return happen inside the form's waits.
        PlannedClock clock(clock_.clock());
        // The drive leaves the tree with its reboot, before the first wait ends.
        if (c.plan != Plan::Stays) clock.After(1, [this] { Leave(); });
        // A late drive comes back at backMs; for "4120 SATA ROM late" at 14500 the tries at 11000
        // to 14000 miss and the one at 15000 finds it, which is the expected 15000.
        if (c.plan == Plan::Late) clock.After(c.backMs, [this] { Leave(true); });
        // The message count is taken before the form so that only the form's own messages are
        // compared below.
        const std::size_t posted = window_.sink.Numbers().size();
        // Whether the drive stayed or came back late, the object must still hold the same device
        // instance afterwards.
        const DEVINST before = ssd_->m_devInst;
        const auto start = Now();
        EXPECT_EQ(c.form(*op_), c.result) << plat::WideToNarrow(log_.text).substr(0, 3000);
        // Virtual time is compared exactly, so any change to a wait, a sleep or a try count in a
        // form shows up here.
        EXPECT_EQ(Now() - start, c.elapsedMs);
        EXPECT_EQ(LastInfo(), c.info);
        const std::vector<std::uint32_t> numbers = window_.sink.Numbers();
        // Every form, passing or failing, posts exactly one start-waiting, one device-info update
        // and one stop-waiting message.
        EXPECT_EQ(std::vector<std::uint32_t>(numbers.begin() + static_cast<std::ptrdiff_t>(posted), numbers.end()),
                  (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}))
            << "one step, one text";
        // An empty list, as for the QM4120 NVMe ROM return, means the form sent no reboot command
        // at all.
        EXPECT_EQ(sim::TheBench().RebootModes(key_), c.reboots);
        EXPECT_EQ(sim::TheBench().Opens(key_).strayCloses, 0u);
        EXPECT_EQ(ssd_->m_devInst, before);
        // Mode and EA state are checked only for rows whose drive returns, since a missing drive
        // has no mode to read.
        if (c.mode) {
            EXPECT_EQ(Mode(), c.mode);
            EXPECT_EQ(sim::TheBench().State(key_).eaMode, c.ea);
        }
    }
}

// ---- drives that come back as the bench plans them ----

TEST_F(FamilyResetTest, AFormTakesTheDriveBackLateOrAsANewInstanceButNeverOnAnotherPort) {
    // The plan keys tell the bench how the drive returns: ReturnAfter is the delay in ms, ReturnAs
    // is "new", "port" (on ReturnPort) or "never".
    struct Case {
        const char* name;
        Kind kind;
        const char* plan;  // bench keys of the return
        Form form;
        int result;
        bool newInstance;  // the drive object holds another device instance afterwards
        std::uint64_t elapsedMs;
    } cases[] = {
        // QM4120 SATA, ROM code: 10 s, then the port search 1 s before each of 20 tries.
        {"4120 SATA late", kQM4120Sata, "ReturnAfter=13500\n", [](MPTestOperation& op) { return op.ReturnToRomCode(); },
         1, false, 14000},
        {"4120 SATA new", kQM4120Sata, "ReturnAfter=3000\nReturnAs=new\n",
         [](MPTestOperation& op) { return op.ReturnToRomCode(); }, 1, true, 11000},
        {"4120 SATA other port", kQM4120Sata, "ReturnAs=port\nReturnPort=5\n",
         [](MPTestOperation& op) { return op.ReturnToRomCode(); }, 0, false, 30000},
        {"4120 SATA never", kQM4120Sata, "ReturnAs=never\n", [](MPTestOperation& op) { return op.ReturnToRomCode(); }, 0,
         false, 30000},
        {"4120 SATA bridge other hub port", kQM4120Sata, "Attach=USB\nReturnAs=port\nReturnPort=3\n",
         [](MPTestOperation& op) { return op.ResetDevice(2); }, 0, false, 40000},
        {"4120 SATA bridge new", kQM4120Sata, "Attach=USB\nReturnAfter=21500\nReturnAs=new\n",
         [](MPTestOperation& op) { return op.ResetDevice(2); }, 1, true, 22000},
        // QM4120 NVMe, SPI code: 10 s, 5 tries 2 s apart, then 10 s between disable and enable.
        {"4120 NVMe new", kQM4120Nvme, "ReturnAfter=13000\nReturnAs=new\n",
         [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, 1, true, 24000},
        {"4120 NVMe never", kQM4120Nvme, "ReturnAs=never\n", [](MPTestOperation& op) { return op.ReturnToSpiCode(); },
         0, false, 20000},
        // QM4340: the SATA port search 1 s before each of 10 tries, or the bridge's 20.
        {"4340 new", kQM4340A, "ReturnAfter=12500\nReturnAs=new\n", [](MPTestOperation& op) { return op.ResetDevice(2); },
         1, true, 13000},
        {"4340 other port", kQM4340A, "ReturnAs=port\nReturnPort=5\n",
         [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, 0, false, 20000},
        {"4340 bridge late", kQM4340B, "Attach=USB\nReturnAfter=19500\n",
         [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, 1, false, 20000},
        {"4450 bridge other hub port", kQM4450, "Attach=USB\nReturnAs=port\nReturnPort=3\n",
         [](MPTestOperation& op) { return op.ResetDevice(2); }, 0, false, 30000},
    };
    // Each row gets EaMode=1 in front of its plan keys, so every drive starts in EA mode.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildKind(c.kind, std::string("EaMode=1\n") + c.plan);
        if (HasFatalFailure()) return;
        const DEVINST before = ssd_->m_devInst;
        const DEVINST parent = ssd_->m_parentDevInst;
        const auto start = Now();
        EXPECT_EQ(c.form(*op_), c.result) << plat::WideToNarrow(log_.text).substr(0, 2000);
        EXPECT_EQ(Now() - start, c.elapsedMs);
        // Only a drive that comes back as a new instance may move the object to another device
        // instance.
        EXPECT_EQ(ssd_->m_devInst != before, c.newInstance);
        // The parent instance must be kept only without a bridge; behind one it is not checked.
        if (ssd_->m_bUsbBridge == 0) {
            EXPECT_EQ(ssd_->m_parentDevInst, parent);
        }
        // On success the object must point at the node the bench now reports for the drive; for
        // "4120 SATA new", returning at 3000, that is found on the first try at 11000.
        if (c.result) {
            EXPECT_EQ(ssd_->m_devInst, sim::TheBench().Nodes(key_)->device) << "the drive's instance now";
        } else {
            // An other-port return counts as a failure: for QM4120 SATA the 20 one-second tries
            // after the 10000 ms wait end at 30000 with the object untouched.
            EXPECT_EQ(ssd_->m_devInst, before) << "a failed search leaves the object unchanged";
        }
        EXPECT_EQ(sim::TheBench().Opens(key_).strayCloses, 0u);
    }
}

TEST_F(FamilyResetTest, ADriveBackAsANewInstanceIsFoundWithItsNewDisk) {
    // The partition removal of a flow asks for the disk number of the object's disk after
    // a reset: it must be the disk the drive came back with.
    struct Case {
        // Each row returns the drive 3000 ms after its reboot as a new instance, with its own
        // attach keys.
        const char* name;
        Kind kind;
        const char* keys;
        Form form;
    } cases[] = {
        {"4120 SATA ROM", kQM4120Sata, "", [](MPTestOperation& op) { return op.ReturnToRomCode(); }},
        {"4120 SATA bridge reset", kQM4120Sata, "Attach=USB\n", [](MPTestOperation& op) { return op.ResetDevice(2); }},
        {"4120 NVMe reset", kQM4120Nvme, "", [](MPTestOperation& op) { return op.ResetDevice(2); }},
        {"4340 reset", kQM4340A, "", [](MPTestOperation& op) { return op.ResetDevice(2); }},
        {"4340 bridge SPI", kQM4340A, "Attach=USB\n", [](MPTestOperation& op) { return op.ReturnToSpiCode(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildKind(c.kind, std::string("EaMode=1\nReturnAfter=3000\nReturnAs=new\n") + c.keys);
        if (HasFatalFailure()) return;
        ASSERT_EQ(ssd_->GetDiskInfo(), 1);  // as the worker identifies it
        // The disk found before the form must be the one the object records, so a changed disk
        // afterwards proves the object was updated.
        const DEVINST oldDisk = DiskOfDrive();
        ASSERT_EQ(ssd_->m_diskDevInst, oldDisk);
        EXPECT_EQ(c.form(*op_), 1) << plat::WideToNarrow(log_.text).substr(0, 2000);
        // A disabled and enabled NVMe controller gets its disk back after the return delay.
        sim::RunDueTreeChanges();
        plat::Sleep(3000);
        sim::RunDueTreeChanges();
        ASSERT_NE(DiskOfDrive(), oldDisk) << "it came back as a new instance";
        EXPECT_EQ(ssd_->m_diskDevInst, DiskOfDrive());
        // Two MBR partitions are put on the new disk only, so the partitions are cleared only if
        // DeletePartitionInfo works on the disk the drive came back with.
        ASSERT_TRUE(sim::TheDiskLayer().SetLayout(DiskOfDrive(), dctest::MbrLayout(2)));
        EXPECT_EQ(op_->DeletePartitionInfo(), 1) << plat::WideToNarrow(log_.text).substr(0, 2000);
        EXPECT_TRUE(sim::TheDiskLayer().Layout(DiskOfDrive()).partitions.empty());
    }
}

// ---- the form a bridge chooses ----

// Which search found the drive, by the checks it logs: the maker's disk and the SATA port
// (QM4120 on a SATA port), the port alone (QM4340 on a SATA port), the maker's disk alone
// (behind a bridge).
enum class Search { MakerOnPort, Port, Maker };

TEST_F(FamilyResetTest, TheBridgeChoosesTheHubFormsButTheQm4120SpiReturnHasNone) {
    struct Case {
        const char* name;
        Kind kind;
        Form form;
        // direct is the search expected when the drive sits on a SATA port, bridged the one
        // expected behind the bridge.
        Search direct, bridged;
        // A rescan-only row keeps the hub port the test looked up, since it is the port that row
        // searches.
        bool rescanOnly = false;  // searches the hub port recorded before
    } cases[] = {
        {"4120 ROM", kQM4120Sata, [](MPTestOperation& op) { return op.ReturnToRomCode(); }, Search::MakerOnPort,
         Search::Maker},
        {"4120 SPI", kQM4120Sata, [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, Search::MakerOnPort,
         Search::Maker},
        {"4120 reset", kQM4120Sata, [](MPTestOperation& op) { return op.ResetDevice(2); }, Search::MakerOnPort,
         Search::Maker},
        {"4120 rescan", kQM4120Sata, [](MPTestOperation& op) { return op.RescanDevice(); },
         Search::MakerOnPort, Search::Maker, true},
        {"4340 reset", kQM4340A, [](MPTestOperation& op) { return op.ResetDevice(2); }, Search::Port,
         Search::Maker},
        {"4340 SPI", kQM4340A, [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, Search::Port,
         Search::Maker},
        {"4340 rescan", kQM4340A, [](MPTestOperation& op) { return op.RescanDevice(); }, Search::Port,
         Search::Maker, true},
    };
    for (const Case& c : cases) {
        // Each row runs twice, once on AHCI and once behind a USB bridge, rebuilding the drive
        // each time.
        for (const bool bridge : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (bridge ? " behind a bridge" : " on AHCI"));
            BuildKind(c.kind, std::string("EaMode=1\nAttach=") + (bridge ? "USB" : "AHCI") + "\n");
            if (HasFatalFailure()) return;
            int ownPort = 0;
            if (bridge) {
                // GetHubPortInfo records the bridge's hub port so the test knows which port a
                // later lookup must find again.
                ASSERT_EQ(op_->GetHubPortInfo(), 1);
                ownPort = ssd_->m_nHubPort;
                // Only a lookup finds it again; a form without one notes it before the drive
                // leaves (its bridge may come back new).
                if (!c.rescanOnly) ssd_->m_nHubPort = 0;
            }
            log_.Clear();
            EXPECT_EQ(c.form(*op_), 1) << plat::WideToNarrow(log_.text);
            const Search search = bridge ? c.bridged : c.direct;
            // Every search reads the disk it finds: the one on the drive's port too.
            EXPECT_TRUE(log_.Has(L"MPTestOperation::IsVxDisk"));
            // The SATA-port check is logged by every search except the maker's-disk-only one used
            // behind a bridge.
            EXPECT_EQ(log_.Has(L"MPTestOperation::IsDeviceInSataPort"), search != Search::Maker);
            // Afterwards the hub port must be the drive's own, whether the form looked it up again
            // or reused the one recorded.
            EXPECT_EQ(ssd_->m_nHubPort, ownPort);
        }
    }
}

// ---- failures ----

TEST_F(FamilyResetTest, EachFailureReportsItsRowAndClosesOnlyAnOpenedDrive) {
    // Each row names the bench call to fail, which call of it fails, the form, the step text
    // expected and the reboot modes expected.
    struct Case {
        const char* name;
        Kind kind;
        const char* keys;
        const char* fault;
        unsigned call;  // the call that fails, counted from the form's start; 0: every call
        Form form;
        std::wstring info;
        std::vector<int> reboots;
    } cases[] = {
        {"4120 NVMe ROM: mode", kQM4120Nvme, "EaMode=1\n", "NvmeReadReg", 1,
         [](MPTestOperation& op) { return op.ReturnToRomCode(); }, std::wstring(kRom) + L"Get device mode fail", {}},
        {"4120 NVMe ROM: open", kQM4120Nvme, "EaMode=1\n", "NvmeOpenByInst", 2,
         [](MPTestOperation& op) { return op.ReturnToRomCode(); }, std::wstring(kRom) + L"Open device fail", {}},
        {"4120 NVMe ROM: write", kQM4120Nvme, "EaMode=1\n", "NvmeWriteReg", 0,
         [](MPTestOperation& op) { return op.ReturnToRomCode(); }, std::wstring(kRom) + L"Write reg(0xa003fffc) fail",
         {}},
        {"4120 NVMe ROM: read", kQM4120Nvme, "EaMode=1\n", "NvmeReadReg", 2,
         [](MPTestOperation& op) { return op.ReturnToRomCode(); }, std::wstring(kRom) + L"Read reg(0xa003fffc) fail", {}},
        {"4120 NVMe SPI: open", kQM4120Nvme, "EaMode=1\n", "NvmeOpenByInst", 0,
         [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, std::wstring(kSpi) + L"Open device fail", {}},
        {"4120 NVMe SPI: reboot", kQM4120Nvme, "EaMode=1\n", "NvmeReboot", 0,
         [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, std::wstring(kSpi) + L"Device reboot fail", {}},
        {"4120 NVMe reset: reboot", kQM4120Nvme, "EaMode=1\n", "NvmeReboot", 0,
         [](MPTestOperation& op) { return op.ResetDevice(2); }, std::wstring(kReset) + L"Device reboot fail", {}},
        {"4120 SATA ROM: reboot", kQM4120Sata, "EaMode=1\n", "VaReboot", 0,
         [](MPTestOperation& op) { return op.ReturnToRomCode(); }, std::wstring(kRom) + L"Device reboot fail", {}},
        {"4120 SATA ROM bridge: reboot", kQM4120Sata, "EaMode=1\nAttach=USB\n", "VaReboot", 0,
         [](MPTestOperation& op) { return op.ReturnToRomCode(); }, std::wstring(kRom) + L"Device reboot fail", {}},
        {"4120 SATA SPI: open", kQM4120Sata, "EaMode=1\n", "VaOpenByInst", 0,
         [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, std::wstring(kSpi) + L"Open device fail", {}},
        {"4120 SATA reset: open", kQM4120Sata, "EaMode=1\n", "VaOpenByInst", 0,
         [](MPTestOperation& op) { return op.ResetDevice(2); }, std::wstring(kReset) + L"Device reboot fail", {}},
        {"4340 reset: reboot", kQM4340A, "EaMode=1\n", "VaReboot", 0, [](MPTestOperation& op) { return op.ResetDevice(0); },
         std::wstring(kReset) + L"Device reboot fail", {}},
        {"4340 SPI: reboot", kQM4340A, "EaMode=1\n", "VaReboot", 0, [](MPTestOperation& op) { return op.ReturnToSpiCode(); },
         std::wstring(kSpi) + L"Device reboot fail", {}},
        {"4340 SPI bridge: open", kQM4340A, "EaMode=1\nAttach=USB\n", "VaOpenByInst", 0,
         [](MPTestOperation& op) { return op.ReturnToSpiCode(); }, std::wstring(kSpi) + L"Open device fail", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildKind(c.kind, c.keys);
        if (HasFatalFailure()) return;
        // A nonzero call is made absolute by adding the calls already made during the build; "4120
        // NVMe ROM: mode" with call 1 fails the form's first NvmeReadReg, while 0 passes through
        // and fails every call.
        const unsigned call = c.call ? sim::TheBench().CallCount(key_, c.fault) + c.call : 0;
        ASSERT_TRUE(sim::TheBench().AddFault(key_, c.fault, call));
        // Open counts are taken after the fault is set, so only the form's own opens and closes
        // are balanced below.
        const sim::OpenCounts before = sim::TheBench().Opens(key_);
        EXPECT_EQ(c.form(*op_), 0);
        EXPECT_EQ(LastInfo(), c.info);
        // Every row expects no reboot mode recorded, including those whose fault is the reboot
        // call itself.
        EXPECT_EQ(sim::TheBench().RebootModes(key_), c.reboots);
        const sim::OpenCounts after = sim::TheBench().Opens(key_);
        // Each open during the form must be matched by a close, and no close may come without an
        // open, on every failure path.
        EXPECT_EQ(after.opens - before.opens, after.closes - before.closes);
        EXPECT_EQ(after.strayCloses, 0u);
    }
}

TEST_F(FamilyResetTest, ANodeChangeThatNeedsARestartFailsTheQm4120NvmeReturnAndReset) {
    const Form forms[] = {[](MPTestOperation& op) { return op.ReturnToSpiCode(); },
                          [](MPTestOperation& op) { return op.ResetDevice(2); }};
    const wchar_t* titles[] = {kSpi, kReset};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        BuildKind(kQM4120Nvme, "EaMode=1\n");
        if (HasFatalFailure()) return;
        // The disk node is set so that any change to it needs a restart, which makes the disable
        // and enable of the QM4120 NVMe forms fail.
        sim::TheDeviceNodes().Update(Disk(), [](sim::DeviceNode& n) { n.changeNeedsReboot = true; });
        EXPECT_EQ(forms[i](*op_), 0);
        EXPECT_EQ(LastInfo(), std::wstring(titles[i]) + L"Disable enable device fail");
        // The disable is tried exactly three times before the form gives up.
        EXPECT_EQ(log_.Count(L"MPTestOperation::DisableEnableDevice -> [DUT 0] Disable retry index: "), 3u);
    }
}

TEST_F(FamilyResetTest, TheQm4120NvmeReturnToRomCodeLeavesTheDriveToStartInItsRomCode) {
    BuildKind(kQM4120Nvme, "EaMode=1\n");
    if (HasFatalFailure()) return;
    EXPECT_EQ(op_->ReturnToRomCode(), 1);
    // The value at this address must read 0 after the ROM return.
    EXPECT_EQ(sim::TheBench().ReadWord(key_, 0xBFC7FFFC), 0u) << "the download-mode tag";
    // A reboot in mode 2 after the ROM return must start the drive in ROM mode with EA mode off.
    ASSERT_EQ(ssd_->DeviceOpen(), 1);
    ASSERT_EQ(ssd_->DeviceReboot(2), 1);
    ssd_->DeviceClose();
    EXPECT_EQ(Mode(), "rom mode");
    EXPECT_FALSE(sim::TheBench().State(key_).eaMode);
    // Outside EA mode only the mode register is read.
    log_.Clear();
    // The counts are taken from the bench before the second return, and the differences are
    // checked below.
    const unsigned reads = Calls("", "NvmeReadReg"), writes = Calls("", "NvmeWriteReg");
    EXPECT_EQ(op_->ReturnToRomCode(), 1);
    // The second return finds the drive outside EA mode, so it makes one register read and no
    // writes.
    EXPECT_EQ(Calls("", "NvmeReadReg") - reads, 1u);
    EXPECT_EQ(Calls("", "NvmeWriteReg"), writes);
}

// ---- budgets ----

TEST_F(FamilyResetTest, AShortRebootTimeoutGivesTheSearchesNoTry) {
    struct Case {
        const char* name;
        Kind kind;
        Form search;
        // timeoutMs replaces the reboot timeout BuildKind set; elapsedMs is the whole search time
        // with the drive already gone.
        int timeoutMs;
        std::uint64_t elapsedMs;  // with the drive gone
        const wchar_t* timeoutLine;
    } cases[] = {
        {"4120 SATA below 500 ms", kQM4120Sata, Named(&MPTestOperationQM4120Sata::RescanDeviceNormal), 499, 0,
         L"MPTestOperationQM4120Sata::RescanDeviceNormal -> [DUT 0] Scan device timeout\n"},
        {"4120 SATA at 500 ms", kQM4120Sata, Named(&MPTestOperationQM4120Sata::RescanDeviceNormal), 500, 1000,
         L"MPTestOperationQM4120Sata::RescanDeviceNormal -> [DUT 0] Scan device timeout\n"},
        {"4120 SATA default", kQM4120Sata, Named(&MPTestOperationQM4120Sata::RescanDeviceNormal), 10000, 20000,
         L"MPTestOperationQM4120Sata::RescanDeviceNormal -> [DUT 0] Scan device timeout\n"},
        {"4230 below 2000 ms", kQM4230Nvme, [](MPTestOperation& op) { return op.RescanDevice(); }, 1999, 0,
         L"MPTestOperationQM4230Nvme::RescanDevice -> [DUT 0] Scan device timeout\n"},
        {"4230 default", kQM4230Nvme, [](MPTestOperation& op) { return op.RescanDevice(); }, 10000, 10000,
         L"MPTestOperationQM4230Nvme::RescanDevice -> [DUT 0] Scan device timeout\n"},
        {"4120 NVMe below 2000 ms", kQM4120Nvme, Named(&MPTestOperationQM4120Nvme::RescanDeviceWithoutBridge), 1999,
         0, L"MPTestOperationQM4120Nvme::RescanDeviceWithoutBridge -> [DUT 0] Scan device timeout\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildKind(c.kind, "");
        if (HasFatalFailure()) return;
        // The timeout is set after BuildKind, which would otherwise reset it to 10000.
        op_->m_nRebootTimeout = c.timeoutMs;
        const DEVINST before = ssd_->m_devInst;
        // The drive leaves before the search starts, so every try misses and the search can only
        // end by timeout.
        Leave();
        const auto start = Now();
        EXPECT_EQ(c.search(*op_), 0);
        EXPECT_EQ(Now() - start, c.elapsedMs);
        // The timeout line appears exactly once, even when no try was made.
        EXPECT_EQ(log_.Count(c.timeoutLine), 1u);
        // A failed search leaves the object on its old device instance.
        EXPECT_EQ(ssd_->m_devInst, before);
    }
}

TEST_F(FamilyResetTest, TheNvmeFamiliesLogTheirFirstChildSearchUnderTheirOwnNames) {
    struct Case {
        const char* name;
        Kind kind;
        Form search;
        // The two lines differ in form: the QM4230 line has no " ->" after the function name, and
        // the QM4120 one has no "[DUT 0]".
        const wchar_t* rescanFailLine;
    } cases[] = {
        {"4230", kQM4230Nvme, [](MPTestOperation& op) { return op.RescanDevice(); },
         L"MPTestOperationQM4230Nvme::RescanDevice [DUT 0] Rescan device fail"},
        {"4120 NVMe", kQM4120Nvme, [](MPTestOperation& op) { return op.RescanDevice(); },
         L"MPTestOperationQM4120Nvme::RescanDeviceWithoutBridge Rescan device fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildKind(c.kind, "");
        if (HasFatalFailure()) return;
        // Without its root the tree cannot be re-enumerated.
        sim::TheDeviceNodes().SetPresent(sim::TheDeviceNodes().Find(sim::kRootInstanceId).value(), false);
        EXPECT_EQ(c.search(*op_), 0);
        EXPECT_EQ(log_.Count(c.rescanFailLine), 1u) << plat::WideToNarrow(log_.text);
        // The failure is logged under the family's own name only, never under the base class's
        // RescanDevice.
        EXPECT_FALSE(log_.Has(L"MPTestOperation::RescanDevice"));
    }
}

TEST_F(FamilyResetTest, TheQm4120SataSearchTakesOnlyAMakersDiskOnTheDrivesPort) {
    struct Case {
        const char* name;
        const char* model;
        // A port of 0 means the drive's own port address; any other value puts the disk on that
        // port.
        std::uint32_t port;  // the disk's port address afterwards
        int result;
    } cases[] = {
        {"its own", "VELTRIX QM4120 SSD", 0, 1},
        {"on another port", "VELTRIX QM4120 SSD", 5, 0},
        {"another maker's", "Other SSD", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildKind(kQM4120Sata, std::string("Model=") + c.model + "\n");
        if (HasFatalFailure()) return;
        // The port is stored in the upper 16 bits of the node's address property, so port 5
        // becomes 5 << 16.
        const std::uint32_t port = c.port ? c.port : ssd_->m_dwPortAddress;
        sim::TheDeviceNodes().Update(Disk(), [port](sim::DeviceNode& n) { n.numberProps[SPDRP_ADDRESS] = port << 16; });
        // A short timeout keeps the failing rows brief, since those rows search until it runs out.
        op_->m_nRebootTimeout = 1000;
        EXPECT_EQ(Named(&MPTestOperationQM4120Sata::RescanDeviceNormal)(*op_), c.result);
    }
}

}  // namespace
