// DeviceOperation's interface paths, device handles, USB hub requests, disk numbers,
// searches, driver texts, the PCI Express base address and the hex texts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "device/DeviceOperation.h"
#include "foundation/ByteOrder.h"
#include "tests/support/DeviceTreeFixture.h"

namespace {

using dctest::DeviceTreeTest;
using sim::Attach;
using sim::Family;

class DeviceOperationIoTest : public DeviceTreeTest {
protected:
    // Returns 0 when no parent is found, because FindParentDevInst leaves its output untouched on
    // failure (see ParentAndSiblings). Parent(Parent(x)) on a USB disk therefore walks disk, then
    // bridge, then hub.
    static DEVINST Parent(DEVINST devInst) {
        DEVINST parent = 0;
        DeviceOperation::FindParentDevInst(devInst, parent);
        return parent;
    }
};

// GetDevPathForCreatefile returns 1 and the node's own first interface path of the asked class. It
// does this both for a SATA device node and for the disk child below an NVMe controller.
TEST_F(DeviceOperationIoTest, InterfacePathOfTheDeviceItself) {
    const auto nvme = Build(Spec(Attach::PCIe), 0);
    const auto sata = Build(Spec(Attach::AHCI), 0);
    // The NVMe controller node has no disk interface of its own, so its disk is taken from the
    // first entry of its children in the tree.
    const DEVINST disk = Tree().Get(nvme.device)->children.front();
    std::wstring path;
    EXPECT_EQ(DeviceOperation::GetDevPathForCreatefile(sata.device, GUID_DEVINTERFACE_DISK, path), 1);
    EXPECT_EQ(path, Node(sata.device).interfaces[0].path);
    EXPECT_EQ(DeviceOperation::GetDevPathForCreatefile(disk, GUID_DEVINTERFACE_DISK, path), 1);
    EXPECT_EQ(path, Node(disk).interfaces[0].path);

    // No interface of that class, or none at all: no path, and not another device's.
    for (const auto& [devInst, guid] : {std::pair{disk, GUID_DEVINTERFACE_USB_HUB}, std::pair{nvme.device, GUID_DEVINTERFACE_DISK}}) {
        // Preset so that a failed lookup can be seen to leave the output untouched, rather than
        // filling in some other device's path.
        path = L"untouched";
        EXPECT_EQ(DeviceOperation::GetDevPathForCreatefile(devInst, guid, path), 0);
        EXPECT_EQ(path, L"untouched");
    }
    // Once the disk is marked absent, the lookup fails even though the node still lists the
    // interface.
    Tree().SetPresent(disk, false);
    EXPECT_EQ(DeviceOperation::GetDevPathForCreatefile(disk, GUID_DEVINTERFACE_DISK, path), 0);
    EXPECT_EQ(path, L"untouched");
}

// Disk numbers follow the order the disks were built, with the system disk first at 0.
TEST_F(DeviceOperationIoTest, DiskNumberInTreeOrderAndEveryHandleClosed) {
    const auto nvme = Build(Spec(Attach::PCIe), 0);
    const auto usb = Build(Spec(Attach::USB), 0);
    const auto ahci = Build(Spec(Attach::AHCI), 0);
    const DEVINST nvmeDisk = Tree().Get(nvme.device)->children.front();
    EXPECT_EQ(DeviceOperation::GetDiskNum(SystemDisk(), GUID_DEVINTERFACE_DISK), 0);
    EXPECT_EQ(DeviceOperation::GetDiskNum(nvmeDisk, GUID_DEVINTERFACE_DISK), 1);
    EXPECT_EQ(DeviceOperation::GetDiskNum(usb.device, GUID_DEVINTERFACE_DISK), 2);
    EXPECT_EQ(DeviceOperation::GetDiskNum(ahci.device, GUID_DEVINTERFACE_DISK), 3);
    EXPECT_TRUE(Logged(L"DeviceOperation::GetDiskNum -> 7 3 0\n"));
    // The controller node has no disk interface, so there is nothing to open and the result is -1.
    EXPECT_EQ(DeviceOperation::GetDiskNum(nvme.device, GUID_DEVINTERFACE_DISK), -1);  // no disk interface

    // A hub opens, but is no disk.
    const DEVINST hub = Parent(Parent(usb.device));
    EXPECT_EQ(DeviceOperation::GetDiskNum(hub, GUID_DEVINTERFACE_USB_HUB), -1);
    // The hub opens through its hub interface, but the storage number request fails with error 1,
    // which is logged exactly once.
    EXPECT_EQ(LoggedContaining(L"DeviceOperation::GetDiskNum -> IOCTL_STORAGE_GET_DEVICE_NUMBER Error: 1\n"), 1);

    // With the NVMe disk absent, the AHCI disk drops from 3 to 2. Numbers are handed out over the
    // disks still present, in tree order.
    Tree().SetPresent(nvmeDisk, false);  // the others move up
    EXPECT_EQ(DeviceOperation::GetDiskNum(ahci.device, GUID_DEVINTERFACE_DISK), 2);
}

TEST_F(DeviceOperationIoTest, HubPortsAndConnections) {
    // The second argument of Build is a zero-based port index, so 2 puts the bridge on hub port 3.
    const auto first = Build(Spec(Attach::USB), 2);  // the bridge on port 3
    const DEVINST bridge = Parent(first.device);
    const DEVINST hub = Parent(bridge);
    // A second hub chained on port 1 of the first.
    AddNode(hub, L"USB\\VID_05E3&PID_0610\\5&1&0&1", [](sim::DeviceNode& n) {
        n.hubPorts = 4;
        n.numberProps[SPDRP_ADDRESS] = 1;
    });

    // The handle stays open across all the requests below and is closed by the test itself at the
    // end.
    HANDLE h = DeviceOperation::OpenHub(hub);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    int ports = 0;
    EXPECT_EQ(DeviceOperation::GetHubInfo(h, ports), 1);
    EXPECT_EQ(ports, 4);
    struct Case {
        int port;
        int result, connected, isHub;
    };
    // Ports are numbered from 1. Port 1 holds the chained hub, port 3 the bridge, and ports 2 and
    // 4 are empty. Ports 0 and 5 fall outside 1..4: they return 0 and leave both outputs at their
    // preset -1.
    const Case cases[] = {{1, 1, 1, 1}, {2, 1, 0, 0}, {3, 1, 1, 0}, {4, 1, 0, 0}, {0, 0, -1, -1}, {5, 0, -1, -1}};
    for (const Case& c : cases) {
        int connected = -1, isHub = -1;
        EXPECT_EQ(DeviceOperation::GetHubConnectionInfo(h, c.port, connected, isHub), c.result) << c.port;
        EXPECT_EQ(connected, c.connected) << c.port;
        EXPECT_EQ(isHub, c.isHub) << c.port;
    }
    // Only the two out-of-range ports fail, and each logs error 87.
    EXPECT_EQ(LoggedContaining(L"Get IOCTL_USB_GET_NODE_CONNECTION_INFORMATION fail, getlasterror: 87"), 2);

    std::wstring key;
    // The key read for port 3 equals the bridge's SPDRP_DRIVER text. This lets a hub port be tied
    // back to a device node through DriverKeyToDevInst.
    EXPECT_EQ(DeviceOperation::GetDriverKeyName(h, 3, key), 1);
    EXPECT_EQ(key, Node(bridge).textProps.at(SPDRP_DRIVER));
    EXPECT_TRUE(Logged(L"DeviceOperation::GetDriverKeyName -> Get device driver key name: " + key + L"\n"));
    key = L"untouched";
    EXPECT_EQ(DeviceOperation::GetDriverKeyName(h, 2, key), 0);  // nothing on the port
    EXPECT_EQ(key, L"untouched");
    // On an empty port the first size request returns 0 bytes with error 1167; the call returns 0
    // and leaves the key unchanged.
    EXPECT_EQ(LoggedContaining(L"DRIVERKEY_NAME 1 fail, portNum: 2, nBytes: 0, getlasterror: 1167"), 1);
    // CloseHandle returning 1 confirms that OpenHub handed out a real open handle.
    EXPECT_EQ(CloseHandle(h), 1);

    // A disk has no hub interface.
    EXPECT_EQ(DeviceOperation::OpenHub(first.device), INVALID_HANDLE_VALUE);
}

// Checks that each hub request given INVALID_HANDLE_VALUE returns 0 before any request is sent.
TEST_F(DeviceOperationIoTest, HubRequestsWithoutAHubSendNothingOrFail) {
    ClearLog();
    // Preset to 99 to show that GetHubInfo does not write the port count when it fails.
    int ports = 99;
    EXPECT_EQ(DeviceOperation::GetHubInfo(INVALID_HANDLE_VALUE, ports), 0);
    EXPECT_EQ(ports, 99);
    EXPECT_TRUE(Logged(L"DeviceOperation::GetHubInfo -> Open hub first\n"));
    EXPECT_EQ(LoggedContaining(L"IOCTL_USB_GET_NODE_INFORMATION fail"), 0);  // no request went out

    int connected = -1, isHub = -1;
    EXPECT_EQ(DeviceOperation::GetHubConnectionInfo(INVALID_HANDLE_VALUE, 1, connected, isHub), 0);
    EXPECT_EQ(connected, -1);
    std::wstring key;
    EXPECT_EQ(DeviceOperation::GetDriverKeyName(INVALID_HANDLE_VALUE, 1, key), 0);

    // A disk's handle answers no hub request.
    const auto ids = Build(Spec(Attach::AHCI), 0);
    // A disk opened through its disk interface; the handle is valid but answers no USB hub
    // request.
    HANDLE disk = DeviceOperation::OpenDevice(GUID_DEVINTERFACE_DISK, ids.device);
    ASSERT_NE(disk, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DeviceOperation::GetHubInfo(disk, ports), 0);
    // Here the request does go out and fails with error code 1, unlike the invalid-handle case
    // above.
    EXPECT_EQ(LoggedContaining(L"DeviceIoControl IOCTL_USB_GET_NODE_INFORMATION fail, ErrorCode: 1\n"), 1);
    CloseHandle(disk);
}

TEST_F(DeviceOperationIoTest, DeviceOnAHubPort) {
    // The first USB build adds another hub, so the search has a second hub to pass over.
    Build(Spec(Attach::USB), 0);
    const auto ids = Build(Spec(Attach::USB), 1);  // port 2 of its own hub
    const DEVINST bridge = Parent(ids.device);
    const DEVINST hub = Parent(bridge);
    DEVINST found = 0;
    // The bridge is found at index 1 of the enumerated USB device interfaces, as the log line
    // records.
    EXPECT_EQ(DeviceOperation::GetHubDownPortDeviceInst(GUID_DEVINTERFACE_USB_DEVICE, hub, 2, found), 1);
    EXPECT_EQ(found, bridge);
    EXPECT_EQ(LoggedContaining(L"DeviceOperation::GetHubDownPortDeviceInst -> Device index： 1\n"), 1);

    found = 0;
    // Port 3 is empty: enumeration runs off the end at index 2 with error 259, and found keeps its
    // 0.
    EXPECT_EQ(DeviceOperation::GetHubDownPortDeviceInst(GUID_DEVINTERFACE_USB_DEVICE, hub, 3, found), 0);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(LoggedContaining(L"SetupDiEnumDeviceInfo fail, index: 2, getlasterror: 259\n"), 1);
}

TEST_F(DeviceOperationIoTest, ControllerDisksByPathOrByTheirAhciParent) {
    const auto nvme = Build(Spec(Attach::PCIe, Family::QM4120, "QM4120 NVMe"), 0);
    const auto plain = Build(Spec(Attach::AHCI, Family::QM4120, "Other SSD"), 0);
    const auto maker = Build(Spec(Attach::AHCI, Family::QM4340, "Veltrix QM4340 SSD"), 1);
    const auto port = Build(Spec(Attach::AHCI_PORT, Family::QM4450, "QM4450 SSD"), 2);
    std::vector<DEVINST> all;
    // Returns the count and fills the list: the four built disks plus the system disk give 5.
    EXPECT_EQ(DeviceOperation::ScanDiskDevInsts(all), 5);  // the system disk among them
    EXPECT_EQ(all.size(), 5u);

    std::vector<DEVINST> disks;
    std::vector<int> types;
    // Only the QM4340 disk on AHCI and the QM4450 disk on AHCI_PORT are kept, in build order.
    // Their types are 0 and 1 respectively; the NVMe disk and the QM4120 "Other SSD" are left out.
    EXPECT_EQ(DeviceOperation::ScanControllerDisks(disks, types), 1);
    EXPECT_EQ(disks, (std::vector<DEVINST>{maker.device, port.device}));
    EXPECT_EQ(types, (std::vector<int>{0, 1}));
    (void)nvme;
    (void)plain;
}

// GetNvmeDisk returns the index of the first disk whose parent is an NVMe controller, or the list
// size when there is none.
TEST_F(DeviceOperationIoTest, NvmeDiskAmongDisks) {
    const auto sata = Build(Spec(Attach::AHCI), 0);
    const auto nvme = Build(Spec(Attach::PCIe, Family::QM4230, "QM4230", "2212"), 0);
    const DEVINST nvmeDisk = Tree().Get(nvme.device)->children.front();
    const auto orphan = AddNode(0, L"SCSI\\DISK\\ORPHAN");
    EXPECT_EQ(DeviceOperation::GetNvmeDisk({sata.device, nvmeDisk}), 1);
    EXPECT_EQ(DeviceOperation::GetNvmeDisk({sata.device}), 1);  // none: the size, not -1
    EXPECT_EQ(DeviceOperation::GetNvmeDisk({}), 0);
    // The orphan's parent lookup fails, and the result is 2, the list size, even though an NVMe
    // disk follows at index 1.
    EXPECT_EQ(DeviceOperation::GetNvmeDisk({orphan, nvmeDisk}), 2);  // a parent that cannot be found
    // GetNvmeDiskByParent, which compares against the given controller, gives the same three
    // results.
    EXPECT_EQ(DeviceOperation::GetNvmeDiskByParent({sata.device, nvmeDisk}, nvme.device), 1);
    EXPECT_EQ(DeviceOperation::GetNvmeDiskByParent({sata.device}, nvme.device), 1);
    EXPECT_EQ(DeviceOperation::GetNvmeDiskByParent({orphan, nvmeDisk}, nvme.device), 2);
}

TEST_F(DeviceOperationIoTest, SearchesByInstanceId) {
    const auto a = Build(Spec(Attach::PCIe, Family::QM4120, "M", "2210"), 0);
    const auto b = Build(Spec(Attach::PCIe, Family::QM4230, "M", "2213"), 1);
    // This node carries the same vendor and a matching device prefix but sits on AHCI. It counts
    // toward the ID search below, yet is not returned as an NVMe controller.
    Build(Spec(Attach::AHCI_PORT, Family::QM4340, "M", "2214"), 0);  // VEN_1D9F&DEV_22.. but AHCI
    std::vector<DEVINST> controllers;
    EXPECT_EQ(DeviceOperation::SearchNvmeControllers(controllers), 1);
    EXPECT_EQ(controllers, (std::vector<DEVINST>{a.device, b.device}));

    std::vector<DEVINST> found;
    // The lowercase pattern still matches DEV_2210, DEV_2213 and DEV_2214, so case is ignored and
    // the pattern matches part of the instance ID; the count of 3 is returned.
    EXPECT_EQ(DeviceOperation::SearchDevInstsById(L"ven_1d9f&dev_221", found), 3);
    EXPECT_EQ(DeviceOperation::SearchPresentDevInsts(L"DEV_2213", found), 1);
    EXPECT_EQ(found.back(), b.device);
    // Once b is absent, the ID search no longer finds it.
    Tree().SetPresent(b.device, false);
    EXPECT_EQ(DeviceOperation::SearchDevInstsById(L"DEV_2213", found), 0);
    // When the device lists cannot be built, both searches return 0.
    Tree().SetListsFail(true);
    EXPECT_EQ(DeviceOperation::SearchDevInstsById(L"PCI", found), 0);
    EXPECT_EQ(DeviceOperation::SearchNvmeControllers(controllers), 0);
}

TEST_F(DeviceOperationIoTest, DriverVersionAndDate) {
    // Holds the time zone at UTC, so the driver date text below does not shift with the machine's
    // zone.
    dctest::ScopedUtc utc;
    const auto ids = Build(Spec(Attach::AHCI), 0);
    std::wstring version, date;
    EXPECT_EQ(DeviceOperation::GetDeviceDriverVerAndDate(ids.device, version, date), 1);
    EXPECT_EQ(version, L"10.0.22621.1");
    EXPECT_EQ(date, L"2006/6/21");

    // Only a driver whose description holds the device's.
    Tree().Update(ids.device, [](sim::DeviceNode& n) { n.textProps[SPDRP_DEVICEDESC] = L"Something else"; });
    // With a description the driver does not contain, the lookup returns 0 and the preset version
    // stays.
    version = L"none";
    EXPECT_EQ(DeviceOperation::GetDeviceDriverVerAndDate(ids.device, version, date), 0);
    EXPECT_EQ(version, L"none");
    // A device without interfaces is not in the list searched.
    const DEVINST port = Parent(ids.device);
    EXPECT_EQ(DeviceOperation::GetDeviceDriverVerAndDate(port, version, date), 0);

    struct VersionCase {
        std::uint64_t version;
        const wchar_t* text;
    };
    for (const VersionCase& c : {VersionCase{0, L"0.0.0.0"}, VersionCase{0x0001000200030004ull, L"1.2.3.4"},
                                 VersionCase{0xFFFF0000FFFF0000ull, L"65535.0.65535.0"}}) {
        std::wstring text;
        DeviceOperation::GetDriverVersion(c.version, text);
        EXPECT_EQ(text, c.text);
    }
    struct DateCase {
        std::uint64_t ticks;
        const wchar_t* text;
    };
    // Ticks count 100 ns steps from 1601/1/1, so 116444736000000000 is 1970/1/1. The month and day
    // have no leading zeros, and a value with the top bit set yields empty text.
    for (const DateCase& c : {DateCase{0, L"1601/1/1"}, DateCase{116444736000000000ull, L"1970/1/1"},
                              DateCase{133498368000000000ull, L"2024/1/16"}, DateCase{0x8000000000000000ull, L""}}) {
        // FILETIME takes the low 32 bits first, then the high 32 bits.
        FILETIME ft{static_cast<DWORD>(c.ticks & 0xFFFFFFFF), static_cast<DWORD>(c.ticks >> 32)};
        std::wstring text = L"stale";
        DeviceOperation::GetDriverDate(ft, text);
        EXPECT_EQ(text, c.text) << c.ticks;
    }
}

TEST_F(DeviceOperationIoTest, PciExpressBaseAddressFromMcfg) {
    // Builds a table with a 4-byte signature, the total length at offset 4, and a little-endian
    // base address at offset 44, where the first allocation entry begins.
    auto table = [](const char* signature, std::size_t size, std::uint64_t base) {
        std::vector<std::uint8_t> t(size, 0);
        std::memcpy(t.data(), signature, 4);
        StoreLe32(t, 4, static_cast<std::uint32_t>(size));
        StoreLe64(t, 44, base);  // ignored where it does not fit
        return t;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<std::uint8_t>> tables;
        int result;
        std::uint64_t base;
    };
    // A 60-byte table (44 + 16) holds one whole allocation, while a 48-byte one ends inside it and
    // fails. With many allocations, the base of the first one is returned.
    const Case cases[] = {
        {"no tables", {}, 0, 1},
        {"no MCFG", {table("FACP", 60, 0xE0000000)}, 0, 1},
        {"one allocation", {table("FACP", 60, 1), table("MCFG", 60, 0xE0000000)}, 1, 0xE0000000},
        {"many allocations", {table("MCFG", 44 + 16 * 20, 0xC0000000)}, 1, 0xC0000000},
        {"ends before the allocation", {table("MCFG", 48, 0xE0000000)}, 0, 1},
    };
    for (const Case& c : cases) {
        sim::SetAcpiTables(c.tables);
        // Preset to 1 so that every failing case can show the output is left untouched.
        std::uint64_t base = 1;
        EXPECT_EQ(DeviceOperation::GetPciExpressBaseAddress(base), c.result) << c.name;
        EXPECT_EQ(base, c.base) << c.name;
    }
}

TEST_F(DeviceOperationIoTest, HexTexts) {
    // The header is a newline, 8 spaces, then " 00" through " 0F": one three-character column per
    // byte position.
    std::wstring head = L"\n" + std::wstring(8, L' ');
    for (const wchar_t* column : {L"00", L"01", L"02", L"03", L"04", L"05", L"06", L"07", L"08", L"09", L"0A", L"0B",
                                  L"0C", L"0D", L"0E", L"0F"})
        head += std::wstring(L" ") + column;
    // Every byte takes three characters, " XX", so each skipped position before start is three
    // spaces.
    const std::wstring blank = L"   ";  // a position before the start
    const BYTE bytes[] = {0x01, 0xAB, 0x7F};
    struct Case {
        const char* name;
        int start;
        int length;
        std::wstring text;
    };
    // Each row is "\n 0x", a four-digit row offset, and a space. Start 0x12 begins in row 0x10
    // after two blanks. Start 0x1E leaves 14 blanks, fits 2 bytes, and wraps to row 0x20. Only the
    // low 16 bits of the offset are printed, so 0x1FFF0 shows as 0xFFF0. Length 0 gives just the
    // header.
    const Case cases[] = {
        {"aligned", 0, 3, head + L"\n 0x0000  01 AB 7F"},
        {"unaligned", 0x12, 3, head + L"\n 0x0010 " + blank + blank + L" 01 AB 7F"},
        {"over a row end", 0x1E, 3, head + L"\n 0x0010 " + std::wstring(14 * 3, L' ') + L" 01 AB\n 0x0020  7F"},
        {"offset above 16 bits", 0x1FFF0, 2, head + L"\n 0xFFF0  01 AB"},
        {"nothing", 0, 0, head},
    };
    for (const Case& c : cases) {
        std::wstring text;
        DeviceOperation::BuildHexDump(bytes, c.start, c.length, text);
        EXPECT_EQ(text, c.text) << c.name;
    }
    std::wstring text = L"stale";
    // Uppercase pairs with no separators, replacing what was in text; a length of 0 gives an empty
    // string.
    DeviceOperation::BytesToHexString(bytes, 3, text);
    EXPECT_EQ(text, L"01AB7F");
    DeviceOperation::BytesToHexString(bytes, 0, text);
    EXPECT_EQ(text, L"");
}

}  // namespace
