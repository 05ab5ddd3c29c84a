// Discovery and identity over the simulated bench: every kind of drive, the three SATA
// topologies, the LLF-information boundary, the capacity text and the failure paths.
#include <gtest/gtest.h>

#include "VtxSSD_fixture.h"
#include "device/DeviceOperation.h"
#include "device/WinDeviceTree.h"
#include "simulator/windows/DeviceNodes.h"
#include "simulator/firmware/SimDrive.h"

namespace {

using vtxtest::BenchTest;
using vtxtest::Text;

// The device type the bench entry should produce. QM4120 gives 0 over NVMe and 1 over SATA. A
// drive reached through its AHCI controller reads no identify data and stays at 0 whatever its
// family.
int ExpectedType(const sim::DriveSettings& spec) {
    if (spec.attach == sim::Attach::AHCI_PORT) return 0;  // no identify data is read
    switch (spec.family) {
        case sim::Family::QM4120: return spec.bus == sim::Bus::NVMe ? 0 : 1;
        case sim::Family::QM4230: return 4;
        case sim::Family::QM4340: return 2;
        case sim::Family::QM4450: return 3;
    }
    // -1 marks a family the switch does not list.
    return -1;
}

// Only ASCII A-Z count as upper case; an empty string passes.
bool IsLower(const std::wstring& s) {
    for (wchar_t c : s)
        if (c >= L'A' && c <= L'Z') return false;
    return true;
}

class VtxSSDIdentity : public BenchTest {};

// GetControllerInfo runs before GetDiskInfo for every drive, and both must return 1. The capacity
// is blocks × 512 for every attach.
TEST_F(VtxSSDIdentity, EveryDefaultBenchDriveMatchesItsBenchEntry) {
    ASSERT_EQ(drives_.size(), 7u);
    for (auto& [ssd, key] : drives_) {
        const auto spec = sim::TheBench().Spec(key);
        ASSERT_TRUE(spec);
        SCOPED_TRACE(spec->section);
        EXPECT_EQ(ssd->GetControllerInfo(), 1);
        EXPECT_EQ(ssd->GetDiskInfo(), 1);
        EXPECT_EQ(ssd->m_nIcVersion, ExpectedType(*spec));
        EXPECT_EQ(ssd->m_nIcEdition, spec->edition);
        EXPECT_EQ(ssd->m_ullCapacity, spec->blocks * 512);
        EXPECT_EQ(ssd->m_nSectorSize, 512);
        EXPECT_FALSE(ssd->m_strDevName.empty());
        if (spec->attach == sim::Attach::AHCI_PORT) {
            // Kept as the drive reports itself through its controller: nothing identified.
            EXPECT_EQ(ssd->m_nBusType, 2);
            EXPECT_EQ(Text(ssd->m_szModel), "");
            EXPECT_EQ(Text(ssd->m_szSerial), "");
            EXPECT_EQ(Text(ssd->m_szFirmware), "");
            EXPECT_EQ(ssd->m_ullLbaCount, 0u);
            EXPECT_EQ(ssd->m_diskDevInst, 0u);
            EXPECT_TRUE(ssd->m_strDriverName.empty());
            EXPECT_TRUE(ssd->m_strBusName.empty());
            continue;
        }
        EXPECT_EQ(Text(ssd->m_szModel), spec->model);
        EXPECT_EQ(Text(ssd->m_szSerial), spec->serial);
        EXPECT_EQ(Text(ssd->m_szFirmware), spec->firmware);
        EXPECT_EQ(ssd->m_ullLbaCount, spec->blocks);
        EXPECT_FALSE(ssd->m_strDriverName.empty());
        EXPECT_TRUE(IsLower(ssd->m_strDriverName));
        EXPECT_NE(ssd->m_diskDevInst, 0u);
        EXPECT_NE(ssd->m_parentDevInst, 0u);
        if (spec->bus == sim::Bus::NVMe) {
            EXPECT_EQ(ssd->m_strBusName, L"NVMe");
            EXPECT_EQ(ssd->m_strVendorId, L"1D9F");
            EXPECT_EQ(plat::WideToNarrow(ssd->m_strDeviceId), spec->deviceId);
            // The DRAM flag is expected only on a type-4 drive whose bench entry has DRAM.
            EXPECT_EQ(ssd->m_bDramPresent, ssd->m_nIcVersion == 4 && spec->dram ? 1 : 0);
        } else {
            EXPECT_EQ(ssd->m_strBusName, L"SATA");
            EXPECT_EQ(ssd->m_nSataSpeed, 3);
            EXPECT_EQ(ssd->m_strLinkSpeed, L"Gen3 6.0Gbps / Gen3 6.0Gbps");
            EXPECT_EQ(ssd->m_diskDevInst, ssd->m_devInst);
            EXPECT_NE(ssd->m_portDevInst, 0u);
            // Vendor text is read only above 1024000 blocks, the same boundary that
            // LlfSsdInformationOnlyAboveTheBoundary tests exactly.
            const bool llfInfo = spec->blocks > 1024000;
            EXPECT_EQ(Text(ssd->m_szVendorText), llfInfo ? spec->vendorText : "");
            EXPECT_EQ(ssd->m_bUsbBridge, spec->attach == sim::Attach::USB ? 1 : 0);
        }
    }
}

// Only USB, AHCI and AHCI_PORT are legal for the SATA library; a PCIe entry there fails the test.
TEST_F(VtxSSDIdentity, SataTopologies) {
    for (auto& [ssd, key] : drives_) {
        if (key.library != sim::Library::SATA) continue;
        const auto spec = sim::TheBench().Spec(key);
        SCOPED_TRACE(spec->section);
        ASSERT_EQ(ssd->GetControllerInfo(), 1);
        switch (spec->attach) {
            case sim::Attach::USB:
                // The bridge is the port; no controller is searched.
                EXPECT_EQ(ssd->m_bUsbBridge, 1);
                // Over USB the bridge is the disk's parent and serves as the port, with no
                // controller recorded.
                EXPECT_EQ(ssd->m_portDevInst, ssd->m_parentDevInst);
                EXPECT_EQ(ssd->m_ahciDevInst, 0u);
                break;
            case sim::Attach::AHCI:
                EXPECT_EQ(ssd->m_bUsbBridge, 0);
                EXPECT_NE(ssd->m_ahciDevInst, 0u);
                EXPECT_EQ(DeviceOperation::IsAHCIDevice(ssd->m_ahciDevInst), 1);
                EXPECT_NE(ssd->m_portDevInst, ssd->m_ahciDevInst);
                break;
            case sim::Attach::AHCI_PORT: {
                // Opened by the controller the SATA library gave; the tree is not walked.
                const auto nodes = sim::TheBench().Nodes(key);
                ASSERT_TRUE(nodes);
                // The scan passed the controller, not the disk, so the drive's instance is the
                // controller itself, and no parent or port is filled.
                EXPECT_EQ(ssd->m_devInst, nodes->ahciController);
                EXPECT_EQ(ssd->m_nBusType, 2);
                EXPECT_EQ(ssd->m_parentDevInst, 0u);
                EXPECT_EQ(ssd->m_portDevInst, 0u);
                break;
            }
            case sim::Attach::PCIe: ADD_FAILURE(); break;
        }
    }
}

// A hand-made tree: disk -> levels of plain devices -> (AHCI controller | USB bridge | none).
struct HandTree {
    // The disk, the node directly above it, and the root of the tree.
    DEVINST disk = 0, port = 0, top = 0;
};

// The root is either a USB bridge or a PCI storage controller. With ahciOnTop it also gets
// compatible IDs carrying PCI class 01, subclass 06, interface 01 (AHCI). levelsAboveDisk counts
// the root, so 1 puts the disk straight under it and each extra level adds one plain node. The
// root's address is 0x170000, each plain node's address is its level, and the disk's address is 0.
HandTree BuildTree(int levelsAboveDisk, bool ahciOnTop, bool usbParent) {
    auto& nodes = sim::TheDeviceNodes();
    HandTree t;
    sim::DeviceNode root;
    root.instanceId = usbParent ? L"USB\\VID_152D&PID_0578\\0000000001" : L"PCI\\VEN_8086&DEV_A352\\3&11583659&0&B8";
    root.setupClass = usbParent ? L"USB" : L"HDC";
    root.textProps[SPDRP_SERVICE] = usbParent ? L"UASPStor" : L"storahci";
    root.multiProps[SPDRP_HARDWAREID] = {usbParent ? L"USB\\VID_152D&PID_0578" : L"PCI\\VEN_8086&DEV_A352"};
    if (ahciOnTop) root.multiProps[SPDRP_COMPATIBLEIDS] = {L"PCI\\VEN_8086&CC_010601", L"PCI\\CC_0106"};
    root.numberProps[SPDRP_ADDRESS] = 0x170000;
    root.textProps[SPDRP_LOCATION_INFORMATION] = L"PCI bus 0, device 23, function 0";
    t.top = nodes.Add(root);
    DEVINST parent = t.top;
    // Starting at 1 means one level adds no plain node, so port and top coincide.
    for (int level = 1; level < levelsAboveDisk; ++level) {
        sim::DeviceNode mid;
        mid.parent = parent;
        mid.instanceId = L"SCSI\\CHANNEL\\" + std::to_wstring(level);
        mid.setupClass = L"System";
        mid.textProps[SPDRP_SERVICE] = L"mid";
        mid.multiProps[SPDRP_HARDWAREID] = {L"SCSI\\Channel"};
        mid.numberProps[SPDRP_ADDRESS] = static_cast<std::uint32_t>(level);
        mid.textProps[SPDRP_LOCATION_INFORMATION] = L"Channel " + std::to_wstring(level);
        parent = nodes.Add(mid);
    }
    t.port = parent;
    sim::DeviceNode disk;
    disk.parent = parent;
    disk.instanceId = L"SCSI\\DISK&VEN_VX&PROD_HAND\\4&1&0&000000";
    disk.setupClass = L"DiskDrive";
    disk.numberProps[SPDRP_ADDRESS] = 0;
    t.disk = nodes.Add(disk);
    return t;
}

// The controller is found when it is at most three levels above the disk; at four the search gives
// up with 0. A root without AHCI compatible IDs is never taken, at any depth.
TEST_F(VtxSSDIdentity, AhciControllerWithinThreeLevelsOrFailure) {
    struct Case {
        int levels;
        bool ahci;
        int result;
    };
    const Case cases[] = {{1, true, 1}, {2, true, 1}, {3, true, 1}, {4, true, 0}, {1, false, 0}, {3, false, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.levels);
        const HandTree t = BuildTree(c.levels, c.ahci, false);
        VtxSSD ssd;
        ssd.SetDevice(5, t.disk, VtxSSD::kBusSata);
        EXPECT_EQ(ssd.GetControllerInfo(), c.result);
        EXPECT_EQ(ssd.m_bUsbBridge, 0);
        if (c.result) {
            EXPECT_EQ(ssd.m_ahciDevInst, t.top);
            // The port is the device just below the controller on the way up.
            DEVINST below = t.disk;
            DEVINST up = 0;
            while (CM_Get_Parent(&up, below, 0) == CR_SUCCESS && up != t.top) below = up;
            EXPECT_EQ(ssd.m_portDevInst, below);
            // The driver name is lower-cased: "storahci" with one level, the plain nodes' "mid"
            // otherwise.
            EXPECT_EQ(ssd.m_strDriverName, c.levels == 1 ? L"storahci" : L"mid");
        } else {
            EXPECT_EQ(ssd.m_ahciDevInst, 0u);
        }
    }
}

TEST_F(VtxSSDIdentity, UsbParentIsTheBridgeAndItsPort) {
    const HandTree t = BuildTree(1, false, true);
    VtxSSD ssd;
    ssd.SetDevice(0, t.disk, VtxSSD::kBusSata);
    ASSERT_EQ(ssd.GetControllerInfo(), 1);
    EXPECT_EQ(ssd.m_bUsbBridge, 1);
    EXPECT_EQ(ssd.m_portDevInst, t.top);
    EXPECT_EQ(ssd.m_ahciDevInst, 0u);
    // The bridge's "UASPStor" service comes back lower-cased.
    EXPECT_EQ(ssd.m_strDriverName, L"uaspstor");
    // 0x170000 and the location text are the root's properties set in BuildTree.
    EXPECT_EQ(ssd.m_dwPortAddress, 0x170000u);
    EXPECT_EQ(ssd.m_strPortLocation, L"PCI bus 0, device 23, function 0");
}

// Each block fails at a different step and checks what was already stored before the failure.
TEST_F(VtxSSDIdentity, MissingAddressesFailTheControllerInfo) {
    auto& nodes = sim::TheDeviceNodes();
    // The port without an address.
    {
        sim::DeviceNode bridge;
        bridge.instanceId = L"USB\\VID_1&PID_2\\X";
        bridge.multiProps[SPDRP_HARDWAREID] = {L"USB\\VID_1&PID_2"};
        const DEVINST top = nodes.Add(bridge);
        sim::DeviceNode disk;
        disk.parent = top;
        disk.instanceId = L"SCSI\\DISK\\A";
        disk.numberProps[SPDRP_ADDRESS] = 1;
        VtxSSD ssd;
        ssd.SetDevice(0, nodes.Add(disk), VtxSSD::kBusSata);
        EXPECT_EQ(ssd.GetControllerInfo(), 0);
        EXPECT_EQ(ssd.m_bUsbBridge, 1);  // what was found before the failure stays
        EXPECT_TRUE(ssd.m_strPortLocation.empty());
    }
    // The disk without an address.
    {
        sim::DeviceNode bridge;
        bridge.instanceId = L"USB\\VID_1&PID_3\\Y";
        bridge.multiProps[SPDRP_HARDWAREID] = {L"USB\\VID_1&PID_3"};
        bridge.numberProps[SPDRP_ADDRESS] = 4;
        const DEVINST top = nodes.Add(bridge);
        sim::DeviceNode disk;
        disk.parent = top;
        disk.instanceId = L"SCSI\\DISK\\B";
        VtxSSD ssd;
        ssd.SetDevice(0, nodes.Add(disk), VtxSSD::kBusSata);
        EXPECT_EQ(ssd.GetControllerInfo(), 0);
        // The port's address 4 was read before the disk's missing address failed the call.
        EXPECT_EQ(ssd.m_dwPortAddress, 4u);
    }
    // A device without a parent.
    {
        sim::DeviceNode lone;
        lone.instanceId = L"ROOT\\LONE\\0";
        VtxSSD ssd;
        ssd.SetDevice(0, nodes.Add(lone), VtxSSD::kBusSata);
        EXPECT_EQ(ssd.GetControllerInfo(), 0);
        // The bus name is set before the parent search that fails here.
        EXPECT_EQ(ssd.m_strBusName, L"SATA");
    }
}

// Three SATA drives behind AHCI: exactly 1024000 blocks, one block more, and 4294969344 = 2^32 +
// 2048 blocks. The first two carry their family code only in the vendor text; the third carries it
// only in its model.
constexpr std::string_view kBoundaryBench = R"(
[at boundary]
Family=QM4340
Bus=SATA
Attach=AHCI
Blocks=1024000
Model=VX PLAIN A
VendorText=VX_QM4340
[above boundary]
Family=QM4340
Bus=SATA
Attach=AHCI
Blocks=1024001
Model=VX PLAIN B
VendorText=VX_QM4340
[beyond 32 bits]
Family=QM4450
Bus=SATA
Attach=AHCI
Blocks=4294969344
Model=VX QM4450 2TB+
)";

// The vendor-specific LLF information call is made only for a block count strictly above 1024000.
TEST_F(VtxSSDIdentity, LlfSsdInformationOnlyAboveTheBoundary) {
    Load(kBoundaryBench);
    auto& at = Drive(sim::Library::SATA, 0);
    auto& above = Drive(sim::Library::SATA, 1);
    for (auto* d : {&at, &above}) {
        ASSERT_EQ(d->ssd->GetControllerInfo(), 1);
        ASSERT_EQ(d->ssd->GetDiskInfo(), 1);
    }
    EXPECT_EQ(Calls(at.key, "VaLLFSSDInfo"), 0u);
    EXPECT_EQ(Text(at.ssd->m_szVendorText), "");
    // With no vendor text and no code in the model, the SATA default type 1 applies.
    EXPECT_EQ(at.ssd->m_nIcVersion, 1);  // the family code stands only in the vendor text
    EXPECT_EQ(at.ssd->m_llfSsdInfo[0], 0);

    EXPECT_EQ(Calls(above.key, "VaLLFSSDInfo"), 1u);
    EXPECT_EQ(Text(above.ssd->m_szVendorText), "VX_QM4340");
    EXPECT_EQ(above.ssd->m_nIcVersion, 2);
    // The LLF information buffer begins with the family code that the vendor text also carries.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(above.ssd->m_llfSsdInfo.data()), 6), "QM4340");
}

TEST_F(VtxSSDIdentity, SataBlockCountUsesAllFortyEightBits) {
    Load(kBoundaryBench);
    auto& big = Drive(sim::Library::SATA, 2);
    ASSERT_EQ(big.ssd->GetControllerInfo(), 1);
    ASSERT_EQ(big.ssd->GetDiskInfo(), 1);
    // 4294969344 - 2^32 = 2048.
    EXPECT_EQ(big.ssd->m_ullLbaCount, 4294969344ull);  // the low 32 bits alone give 2048
    EXPECT_EQ(big.ssd->m_nIcVersion, 3);
}

// Failing the LLF call after the block count was read makes GetDiskInfo return 0. The count stays
// filled, but the model, written only after that step, stays empty, and the edition stays at the
// reset value 2.
TEST_F(VtxSSDIdentity, FailedLlfSsdInformationEndsTheIdentity) {
    Load(kBoundaryBench);
    auto& above = Drive(sim::Library::SATA, 1);
    ASSERT_TRUE(sim::TheBench().AddFault(above.key, "VaLLFSSDInfo"));
    ASSERT_EQ(above.ssd->GetControllerInfo(), 1);
    EXPECT_EQ(above.ssd->GetDiskInfo(), 0);
    EXPECT_EQ(above.ssd->m_ullLbaCount, 1024001u);  // read before the failure
    EXPECT_EQ(Text(above.ssd->m_szModel), "");      // after it: still cleared
    EXPECT_EQ(above.ssd->m_nIcEdition, 2);
}

// The drive is opened around the GetSectorSize calls and closed again so the open counts balance
// at TearDown.
TEST_F(VtxSSDIdentity, CapacityTextGivesTheSectorSizeAndAFailedReadGivesZero) {
    for (auto& [ssd, key] : drives_) {
        int size = -1;
        ASSERT_EQ(ssd->DeviceOpen(), 1);
        EXPECT_EQ(ssd->GetSectorSize(size), 1);
        EXPECT_EQ(size, 512);
        ASSERT_TRUE(sim::TheBench().AddFault(key, key.library == sim::Library::NVMe ? "NvmeReadCapacity10"
                                                                                    : "VaReadCapacity10"));
        size = -1;
        EXPECT_EQ(ssd->GetSectorSize(size), 1);  // identity goes on without it
        EXPECT_EQ(size, 0);
        EXPECT_EQ(ssd->DeviceClose(), 1);
        EXPECT_EQ(ssd->GetDiskInfo(), 1);
        // GetDiskInfo still succeeds with the fault in place, storing a sector size of 0.
        EXPECT_EQ(ssd->m_nSectorSize, 0);
    }
}

// The register written differs by family: 0xFF501230 for both QM4120 drives and for the drive
// behind its controller, and 0xFF501098 for QM4230 and QM4340.
TEST_F(VtxSSDIdentity, EditionIsTheLowNibbleOfTheFamilysRegister) {
    struct Case {
        sim::Library lib;
        int dev;
        std::uint32_t reg;
    };
    // QM4120 NVMe, QM4230 NVMe, QM4120 SATA, QM4340 SATA, and the drive behind its controller.
    const Case cases[] = {{sim::Library::NVMe, 0, 0xFF501230},
                          {sim::Library::NVMe, 1, 0xFF501098},
                          {sim::Library::SATA, 0, 0xFF501230},
                          {sim::Library::SATA, 1, 0xFF501098},
                          {sim::Library::SATA, 4, 0xFF501230}};
    for (const auto& c : cases) {
        auto& d = Drive(c.lib, c.dev);
        SCOPED_TRACE(sim::TheBench().Spec(d.key)->section);
        ASSERT_EQ(d.ssd->GetControllerInfo(), 1);
        ASSERT_EQ(d.ssd->GetDiskInfo(), 1);
        // A value with high bits set in the register: only the low nibble counts.
        // Set straight in device memory: a register write would make the bench restore
        // the drive's own edition.
        ASSERT_TRUE(sim::TheBench().WithDrive(
            d.key, [&](sim::SimDrive& drive) { drive.memory().WriteWord(c.reg, 0x000000F5u | 0x12340000u); }));
        // 0x123400F5 has a low nibble of 5; the bits above it are ignored.
        std::uint8_t edition = 0;
        ASSERT_EQ(d.ssd->DeviceOpen(), 1);
        EXPECT_EQ(d.ssd->GetIcEdition(&edition), 1);
        EXPECT_EQ(d.ssd->DeviceClose(), 1);
        EXPECT_EQ(edition, 5);
    }
}

// Fail=NvmeReadReg@2 makes only the second register read fail. For all three drives GetDiskInfo
// returns 0 and the edition keeps its reset value 2.
TEST_F(VtxSSDIdentity, EditionStaysTwoWhenItsRegisterCannotBeRead) {
    // The QM4230 reads its DRAM strap first, then the edition: fail only the second read.
    Load(R"(
[nvme]
Family=QM4230
Bus=NVMe
Blocks=2000000
Edition=1
Fail=NvmeReadReg@2
[sata]
Family=QM4450
Bus=SATA
Attach=AHCI
Blocks=2000000
Model=VX QM4450
Edition=0
Fail=VaReadReg
[port]
Family=QM4340
Bus=SATA
Attach=AHCI_PORT
Blocks=2000000
Edition=0
Fail=VaReadReg
)");
    ASSERT_EQ(drives_.size(), 3u);
    for (auto& [ssd, key] : drives_) {
        SCOPED_TRACE(sim::TheBench().Spec(key)->section);
        ASSERT_EQ(ssd->GetControllerInfo(), 1);
        EXPECT_EQ(ssd->GetDiskInfo(), 0);
        EXPECT_EQ(ssd->m_nIcEdition, 2);
    }
    EXPECT_EQ(drives_[0].ssd->m_nIcVersion, 4);
    EXPECT_EQ(drives_[0].ssd->m_bDramPresent, 1);  // the strap read went through
    EXPECT_EQ(drives_[1].ssd->m_nIcVersion, 3);
    // Through the controller: device type 0, so the QM4120 edition register is read
    // whatever the family, and a failed read leaves 2 — the edition the worker maps to
    // the QM4120 NVMe operations.
    EXPECT_EQ(drives_[2].ssd->m_nIcVersion, 0);
}

// For QM4230 the strap decides the flag. QM4120 never gets it, even with DRAM on the bench.
TEST_F(VtxSSDIdentity, DramFlagFollowsStrapBit27) {
    Load(R"(
[with dram]
Family=QM4230
Bus=NVMe
Blocks=2000000
Dram=1
[dram-less]
Family=QM4230
Bus=NVMe
Blocks=2000000
Dram=0
[qm4120 ignores it]
Family=QM4120
Bus=NVMe
Blocks=2000000
Dram=1
)");
    const int expected[] = {1, 0, 0};
    for (std::size_t i = 0; i < drives_.size(); ++i) {
        auto& ssd = *drives_[i].ssd;
        ASSERT_EQ(ssd.GetControllerInfo(), 1);
        ASSERT_EQ(ssd.GetDiskInfo(), 1);
        EXPECT_EQ(ssd.m_bDramPresent, expected[i]) << i;
    }
    // A single register read for QM4120 shows the strap is not read at all.
    EXPECT_EQ(Calls(drives_[2].key, "NvmeReadReg"), 1u);  // the edition alone
}

// Each failure logs its own line once and leaves the drive closed.
TEST_F(VtxSSDIdentity, IdentityFailuresCloseWhatTheyOpened) {
    // Each row gives the failing call, the drive it hits, the step that reports it, and the exact
    // log line.
    struct Case {
        sim::Library lib;
        int dev;
        const char* call;
        bool controllerInfo;  // the failure is in GetControllerInfo
        const wchar_t* message;
    };
    const Case cases[] = {
        {sim::Library::NVMe, 0, "NvmeOpenByInst", true, L"VtxSSD::GetControllerInfo -> [DEV 0] DeviceOpen fail\n"},
        {sim::Library::NVMe, 0, "NvmeStatus", true, L"VtxSSD::GetControllerInfo -> [DEV 0] NvmeStatus fail\n"},
        {sim::Library::NVMe, 0, "NvmeGetDevName", false, L"VtxSSD::GetDiskInfo -> [DEV 0] DeviceGetDevName fail\n"},
        {sim::Library::NVMe, 1, "NvmeCapacity", false, L"VtxSSD::GetDiskInfo -> [DEV 1] DeviceCapacity fail\n"},
        {sim::Library::NVMe, 1, "NvmeStatusLun", false, L"VtxSSD::GetDiskInfo -> [DEV 1] NvmeStatusLun fail\n"},
        {sim::Library::SATA, 0, "VaOpenByInst", false, L"VtxSSD::GetDiskInfo -> [DEV 0] DeviceOpen fail\n"},
        {sim::Library::SATA, 1, "VaIdentify", false, L"VtxSSD::GetDiskInfo -> [DEV 1] DeviceIdentify fail\n"},
        {sim::Library::SATA, 4, "VaGetDevName", false, L"VtxSSD::GetDiskInfo -> [DEV 4] DeviceGetDevName fail\n"},
        {sim::Library::SATA, 4, "VaCapacity", false, L"VtxSSD::GetDiskInfo -> [DEV 4] DeviceCapacity fail\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // Each case starts from a fresh default bench and scan, so a fault added for an earlier
        // row does not carry over.
        Load(std::nullopt);
        auto& d = Drive(c.lib, c.dev);
        ASSERT_TRUE(sim::TheBench().AddFault(d.key, c.call));
        // The capture starts after the fault is added, so only lines logged by the identity calls
        // are counted.
        vtxtest::LogCapture log;
        // NVMe open and status faults show in GetControllerInfo. Every other row needs
        // GetControllerInfo to succeed first and GetDiskInfo to fail, the SATA open fault
        // included.
        if (c.controllerInfo) {
            EXPECT_EQ(d.ssd->GetControllerInfo(), 0);
        } else {
            EXPECT_EQ(d.ssd->GetControllerInfo(), 1);
            EXPECT_EQ(d.ssd->GetDiskInfo(), 0);
        }
        EXPECT_EQ(log.Count(c.message), 1u) << plat::WideToNarrow(log.text);
        const auto opens = sim::TheBench().Opens(d.key);
        // Depth 0 with no stray closes means each failure path closed exactly what it had opened.
        EXPECT_EQ(opens.depth, 0);
        EXPECT_EQ(opens.strayCloses, 0u);
    }
}

TEST_F(VtxSSDIdentity, SuperBlockItemsShowInTheNextIdentityRead) {
    for (auto& [ssd, key] : drives_) {
        // Drives opened through their controller have no identity to check.
        if (ssd->m_nBusType == 2) continue;
        ASSERT_EQ(ssd->GetControllerInfo(), 1);
        const std::string serial = "NEWSERIAL000123";
        ASSERT_EQ(ssd->DeviceOpen(), 1);
        // Superblock item 0 is written with the new serial; a return of 1 means it was accepted.
        EXPECT_EQ(ssd->DeviceSetSblkItem(0, static_cast<std::uint32_t>(serial.size()),
                                         reinterpret_cast<const std::uint8_t*>(serial.data())),
                  1);
        EXPECT_EQ(ssd->DeviceClose(), 1);
        ASSERT_EQ(ssd->GetControllerInfo(), 1);  // NVMe identity comes with the controller data
        ASSERT_EQ(ssd->GetDiskInfo(), 1);
        EXPECT_EQ(Text(ssd->m_szSerial), serial);
    }
}

}  // namespace
