// DeviceOperation over the simulated tree: what the drive object reads while it identifies
// a drive (instance identifiers, properties as text and number, AHCI controllers), the
// tree walks and the node state.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/DeviceOperation.h"
#include "tests/support/DeviceTreeFixture.h"

namespace {

using dctest::DeviceTreeTest;
using sim::Attach;

// Uses the shared simulated tree fixture unchanged.
class DeviceOperationTest : public DeviceTreeTest {};

TEST_F(DeviceOperationTest, InstanceIdOfPresentAbsentAndOverlongNodes) {
    // 5 characters of prefix plus 250 gives 255, the longest ID that is returned. The
    // 256-character one comes back empty.
    const std::wstring id255 = L"ROOT\\" + std::wstring(250, L'X');  // 255 characters
    const std::wstring id256 = id255 + L"Y";
    const auto present = AddNode(0, L"PCI\\VEN_1D9F&DEV_2210\\4&1&0&0");
    const auto absent = AddNode(0, L"PCI\\GONE\\0", [](sim::DeviceNode& n) { n.present = false; });
    const auto longest = AddNode(0, id255);
    const auto tooLong = AddNode(0, id256);
    struct Case {
        DEVINST devInst;
        std::wstring expected;
    };
    // An absent node, an unknown handle and an overlong ID all yield an empty ID. The stale preset
    // is cleared in every case.
    const Case cases[] = {
        {present, L"PCI\\VEN_1D9F&DEV_2210\\4&1&0&0"}, {absent, L""}, {0xFFFFFF00u, L""}, {longest, id255}, {tooLong, L""},
    };
    for (const Case& c : cases) {
        std::wstring id = L"stale";
        DeviceOperation::GetDeviceInstanceId(c.devInst, id);
        EXPECT_EQ(id, c.expected) << c.devInst;
    }
}

TEST_F(DeviceOperationTest, PropertyAsText) {
    const auto node = AddNode(0, L"PCI\\N\\0", [](sim::DeviceNode& n) {
        n.textProps[SPDRP_SERVICE] = L"storahci";
        n.textProps[SPDRP_LOCATION_INFORMATION] = L"";
        n.multiProps[SPDRP_HARDWAREID] = {L"A", L"B"};
        n.multiProps[SPDRP_COMPATIBLEIDS] = {L"PCI\\CC_010601"};
        n.numberProps[SPDRP_ADDRESS] = 7;
    });
    struct Case {
        DWORD property;
        int result;
        std::wstring text;
    };
    // Multi-string data keeps every terminator as a tab, so A, B gives "A\tB\t\t". A number
    // property reads as success with empty text, and a missing property returns 0.
    const Case cases[] = {
        {SPDRP_SERVICE, 1, L"storahci"},
        {SPDRP_LOCATION_INFORMATION, 1, L""},
        {SPDRP_HARDWAREID, 1, L"A\tB\t\t"},  // every terminator, the final one too, as a tab
        {SPDRP_COMPATIBLEIDS, 1, L"PCI\\CC_010601\t\t"},
        {SPDRP_ADDRESS, 1, L""},  // read, but a number has no text
        {SPDRP_FRIENDLYNAME, 0, L""},
    };
    for (const Case& c : cases) {
        std::wstring text = L"stale";
        EXPECT_EQ(DeviceOperation::GetDevPropertyStr(node, c.property, text), c.result) << c.property;
        EXPECT_EQ(text, c.text) << c.property;
    }
}

// Absence is not logged: the text is cleared, the number is left as it was, and no DeviceOperation
// line is written.
TEST_F(DeviceOperationTest, PropertyOfADeviceNoLongerPresentFailsSilently) {
    const auto node = AddNode(0, L"PCI\\N\\0", [](sim::DeviceNode& n) { n.textProps[SPDRP_SERVICE] = L"disk"; });
    Tree().SetPresent(node, false);
    ClearLog();
    std::wstring text = L"stale";
    EXPECT_EQ(DeviceOperation::GetDevPropertyStr(node, SPDRP_SERVICE, text), 0);
    EXPECT_EQ(text, L"");
    DWORD value = 0xABCD;
    EXPECT_EQ(DeviceOperation::GetDevPropertyDWORD(node, SPDRP_ADDRESS, value), 0);
    EXPECT_EQ(value, 0xABCDu);
    EXPECT_EQ(LoggedContaining(L"DeviceOperation::"), 0);
}

TEST_F(DeviceOperationTest, ListThatCannotBeBuiltIsLogged) {
    const auto node = AddNode(0, L"PCI\\N\\0", [](sim::DeviceNode& n) { n.numberProps[SPDRP_ADDRESS] = 1; });
    Tree().SetListsFail(true);
    std::wstring text;
    DWORD value = 5;
    EXPECT_EQ(DeviceOperation::GetDevPropertyStr(node, SPDRP_ADDRESS, text), 0);
    EXPECT_EQ(DeviceOperation::GetDevPropertyDWORD(node, SPDRP_ADDRESS, value), 0);
    EXPECT_EQ(value, 5u);
    // The two logged texts differ in their spacing before "->", and the test matches each exactly.
    EXPECT_TRUE(Logged(L"DeviceOperation::GetDevPropertyStr -> Get device infolist fail!\n"));
    EXPECT_TRUE(Logged(L"DeviceOperation::GetDevPropertyDWORD-> Get device infolist fail!\n"));
}

TEST_F(DeviceOperationTest, ConvertMultiSzEdgeCases) {
    struct Case {
        const char* name;
        std::vector<wchar_t> buffer;
        int count;
        std::wstring text;
    };
    // Zeros within the first count-2 characters turn into tabs and the last two are left as they
    // are; the text is then read up to the first zero, at most count characters. For example,
    // {A,0,B,0,0} with count 5 gives "A\tB". A count of 0 or less yields "".
    const Case cases[] = {
        {"empty", {0, 0}, 2, L""},
        {"one", {L'A', 0, 0, 0, 0}, 5, L"A\t\t"},
        {"several", {L'A', L'B', 0, L'C', 0, 0, 0, 0}, 8, L"AB\tC\t\t"},
        {"no double terminator", {L'A', 0, L'B', 0, 0}, 5, L"A\tB"},
        {"no terminator in count", {L'A', L'B', L'C', L'D'}, 4, L"ABCD"},
        {"count 1, zero", {0}, 1, L""},
        {"count 1, text", {L'A'}, 1, L"A"},
        {"count 0", {L'A'}, 0, L""},
        {"negative count", {L'A'}, -3, L""},
    };
    for (const Case& c : cases) {
        std::vector<wchar_t> buffer = c.buffer;  // exactly count characters: a read past them is caught
        std::wstring text = L"stale";
        DeviceOperation::ConvertMultiSzToString(buffer.data(), c.count, text);
        EXPECT_EQ(text, c.text) << c.name;
    }
    std::wstring text = L"stale";
    DeviceOperation::ConvertMultiSzToString(nullptr, 4, text);
    EXPECT_EQ(text, L"");

    // The zeros are turned in the caller's buffer itself; the last two stay.
    std::vector<wchar_t> buffer = {L'A', 0, L'B', 0, 0, 0};
    // The conversion works in the given buffer, which the caller sees changed afterwards.
    DeviceOperation::ConvertMultiSzToString(buffer.data(), 6, text);
    EXPECT_EQ(buffer, (std::vector<wchar_t>{L'A', L'\t', L'B', L'\t', 0, 0}));
}

TEST_F(DeviceOperationTest, PropertyAsNumber) {
    const auto node = AddNode(0, L"PCI\\N\\0", [](sim::DeviceNode& n) {
        n.numberProps[SPDRP_ADDRESS] = 0x00030001;
        n.numberProps[SPDRP_BUSNUMBER] = 0;
        n.textProps[SPDRP_SERVICE] = L"ABCDEFG";  // longer than 4 bytes: read again in full
    });
    struct Case {
        DWORD property;
        int result;
        DWORD value;
    };
    // A missing property returns 0 and leaves the preset 0x5EED in place.
    const Case cases[] = {
        {SPDRP_ADDRESS, 1, 0x00030001},
        {SPDRP_BUSNUMBER, 1, 0},
        {SPDRP_SERVICE, 1, L'A'},  // the first 32 bits of the data
        {SPDRP_FRIENDLYNAME, 0, 0x5EED},
    };
    for (const Case& c : cases) {
        DWORD value = 0x5EED;
        EXPECT_EQ(DeviceOperation::GetDevPropertyDWORD(node, c.property, value), c.result) << c.property;
        EXPECT_EQ(value, c.value) << c.property;
    }
}

// Class code CC_0106 marks AHCI and CC_0108 marks NVMe. Only the compatible IDs are checked, not
// hardware IDs, and an absent node matches neither.
TEST_F(DeviceOperationTest, AhciAndNvmeByCompatibleClass) {
    auto withCompat = [](std::vector<std::wstring> ids) {
        return [ids](sim::DeviceNode& n) { n.multiProps[SPDRP_COMPATIBLEIDS] = ids; };
    };
    const auto ahci = AddNode(0, L"PCI\\A\\0", withCompat({L"PCI\\VEN_8086&CC_010601", L"PCI\\CC_010601", L"PCI\\CC_0106"}));
    const auto nvme = AddNode(0, L"PCI\\B\\0", withCompat({L"PCI\\CC_010802", L"PCI\\CC_0108"}));
    const auto none = AddNode(0, L"PCI\\C\\0");
    const auto hardwareOnly = AddNode(0, L"PCI\\D\\0", [](sim::DeviceNode& n) {
        n.multiProps[SPDRP_HARDWAREID] = {L"PCI\\CC_0106"};
    });
    const auto absent = AddNode(0, L"PCI\\E\\0", withCompat({L"PCI\\CC_0106"}));
    Tree().SetPresent(absent, false);
    struct Case {
        DEVINST devInst;
        int ahci;
        int nvme;
    };
    const Case cases[] = {{ahci, 1, 0}, {nvme, 0, 1}, {none, 0, 0}, {hardwareOnly, 0, 0}, {absent, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(DeviceOperation::IsAHCIDevice(c.devInst), c.ahci) << c.devInst;
        EXPECT_EQ(DeviceOperation::IsNvmeDevice(c.devInst), c.nvme) << c.devInst;
    }
    EXPECT_TRUE(Logged(L"DeviceOperation::IsAHCIDevice -> campatible id: PCI\\CC_010802\tPCI\\CC_0108\t\t\n"));
}

// The drive object looks for the AHCI controller up to three steps above a SATA disk; a
// controller further up, or a disk behind a USB bridge, has none within reach.
TEST_F(DeviceOperationTest, AhciControllerWithinThreeLevelsOrNone) {
    // Returns -1 if a parent lookup fails, 1 to 3 for the level where the controller sits, or 0
    // when none is found within three levels.
    auto stepToAhci = [](DEVINST from) {
        DEVINST current = from;
        for (int step = 1; step <= 3; ++step) {
            DEVINST parent = 0;
            if (!DeviceOperation::FindParentDevInst(current, parent)) return -1;
            if (DeviceOperation::IsAHCIDevice(parent)) return step;
            current = parent;
        }
        return 0;
    };
    // Builds depth-1 plain nodes between the controller and the disk.
    auto chain = [&](int depth) {  // a disk with the controller `depth` levels up
        DEVINST top = AddNode(0, L"PCI\\AHCI\\" + std::to_wstring(depth), [](sim::DeviceNode& n) {
            n.multiProps[SPDRP_COMPATIBLEIDS] = {L"PCI\\CC_010601", L"PCI\\CC_0106"};
        });
        for (int level = 1; level < depth; ++level)
            top = AddNode(top, L"BUS\\LEVEL" + std::to_wstring(level) + L"\\" + std::to_wstring(depth));
        return AddNode(top, L"DISK\\" + std::to_wstring(depth));
    };
    EXPECT_EQ(stepToAhci(chain(1)), 1);
    EXPECT_EQ(stepToAhci(chain(3)), 3);
    EXPECT_EQ(stepToAhci(chain(4)), 0);
    // A built AHCI disk has its controller two levels up, an AHCI_PORT disk one level up, and a
    // USB disk none within three.
    EXPECT_EQ(stepToAhci(Build(Spec(Attach::AHCI), 0).device), 2);
    EXPECT_EQ(stepToAhci(Build(Spec(Attach::AHCI_PORT), 0).device), 1);
    EXPECT_EQ(stepToAhci(Build(Spec(Attach::USB), 0).device), 0);
    // A node added at the top has no parent, so the first lookup fails and the result is -1.
    EXPECT_EQ(stepToAhci(AddNode(0, L"DISK\\ORPHAN\\0")), -1);  // no parent at all
}

TEST_F(DeviceOperationTest, ParentAndSiblings) {
    const auto parent = AddNode(0, L"ROOT\\P\\0");
    const auto a = AddNode(parent, L"ROOT\\A\\0");
    const auto b = AddNode(parent, L"ROOT\\B\\0");
    const auto c = AddNode(parent, L"ROOT\\C\\0");
    DEVINST found = 77;
    EXPECT_EQ(DeviceOperation::FindParentDevInst(b, found), 1);
    EXPECT_EQ(found, parent);
    found = 77;
    // The node at the top of the tree has no parent: the call returns 0 and the output keeps 77.
    EXPECT_EQ(DeviceOperation::FindParentDevInst(parent, found), 0);
    EXPECT_EQ(found, 77u);

    std::vector<DEVINST> siblings;
    // Siblings are listed from the parent's first present child, the node itself included, and
    // absent children are skipped.
    EXPECT_EQ(DeviceOperation::GetDeviceSiblings(c, siblings), 1);
    EXPECT_EQ(siblings, (std::vector<DEVINST>{a, b, c}));  // from the first child, itself included
    Tree().SetPresent(a, false);
    siblings.clear();
    EXPECT_EQ(DeviceOperation::GetDeviceSiblings(b, siblings), 1);
    EXPECT_EQ(siblings, (std::vector<DEVINST>{b, c}));
    siblings.clear();
    // A node at the top has no parent, so the call returns 0 and adds nothing to the list.
    EXPECT_EQ(DeviceOperation::GetDeviceSiblings(parent, siblings), 0);
    EXPECT_TRUE(siblings.empty());
}

// The address holds the device number in its high 16 bits and the function in its low 16 bits:
// 0x001C0003 gives device 28, function 3.
TEST_F(DeviceOperationTest, BusDeviceFunctionFromBusNumberAndAddress) {
    const auto full = AddNode(0, L"PCI\\F\\0", [](sim::DeviceNode& n) {
        n.numberProps[SPDRP_BUSNUMBER] = 2;
        n.numberProps[SPDRP_ADDRESS] = 0x001C0003;
    });
    const auto noBus = AddNode(0, L"PCI\\G\\0", [](sim::DeviceNode& n) { n.numberProps[SPDRP_ADDRESS] = 0x00010002; });
    int bus = 0, device = 0, function = 0;
    EXPECT_EQ(DeviceOperation::GetBDFNumByDevInst(full, bus, device, function), 1);
    EXPECT_EQ(bus, 2);
    EXPECT_EQ(device, 28);
    EXPECT_EQ(function, 3);
    EXPECT_TRUE(Logged(L"DeviceOperation::GetBDFNumByDevInst -> busNum 2 devNum 28 funNum 3 address 0x1C0003\n"));
    // Without a bus number the call returns 0 and sets bus to -1, but device 1 and function 2 are
    // still filled in from the address.
    EXPECT_EQ(DeviceOperation::GetBDFNumByDevInst(noBus, bus, device, function), 0);
    EXPECT_EQ(bus, -1);
    EXPECT_EQ(device, 1);
    EXPECT_EQ(function, 2);
}

TEST_F(DeviceOperationTest, DisableEnableAndTheDisabledState) {
    const auto node = AddNode(0, L"PCI\\N\\0");
    int disabled = -1;
    EXPECT_EQ(DeviceOperation::IsDeviceDisabled(node, disabled), 1);
    EXPECT_EQ(disabled, 0);

    // A second argument of 0 disables the device and 1 enables it; both DICS_FLAG_CONFIGSPECIFIC
    // and DICS_FLAG_GLOBAL are accepted.
    EXPECT_EQ(DeviceOperation::EnableDevice(node, 0, DICS_FLAG_CONFIGSPECIFIC), 1);
    EXPECT_TRUE(Logged(L"DeviceOperation::EnableDevice -> Operation success!\n"));
    EXPECT_EQ(DeviceOperation::IsDeviceDisabled(node, disabled), 1);
    EXPECT_EQ(disabled, 1);
    EXPECT_TRUE(Logged(L"DeviceOperation::IsDeviceDisabled -> Device disabled\n"));

    EXPECT_EQ(DeviceOperation::EnableDevice(node, 1, DICS_FLAG_GLOBAL), 1);
    EXPECT_EQ(DeviceOperation::IsDeviceDisabled(node, disabled), 1);
    EXPECT_EQ(disabled, 0);

    Tree().Update(node, [](sim::DeviceNode& n) { n.changeNeedsReboot = true; });
    // A change that needs a reboot still returns 1 and only logs that fact.
    EXPECT_EQ(DeviceOperation::EnableDevice(node, 0, DICS_FLAG_GLOBAL), 1);
    EXPECT_TRUE(Logged(L"DeviceOperation::EnableDevice -> Need to reboot the system......\n"));

    Tree().SetPresent(node, false);
    EXPECT_EQ(DeviceOperation::EnableDevice(node, 1, DICS_FLAG_GLOBAL), 0);
    EXPECT_EQ(DeviceOperation::IsDeviceDisabled(node, disabled), 0);
    EXPECT_TRUE(Logged(L"DeviceOperation::IsDeviceDisabled -> Get devcie status fail\n"));

    // When the device list cannot be built, EnableDevice returns 0 and logs error 8.
    Tree().SetListsFail(true);
    EXPECT_EQ(DeviceOperation::EnableDevice(node, 1, DICS_FLAG_GLOBAL), 0);
    EXPECT_EQ(LoggedContaining(L"DeviceOperation::EnableDevice -> Get device infolist fail, GetLastError: 8!"), 1);
}

TEST_F(DeviceOperationTest, DriverKeyNamesItsDevice) {
    const auto ids = Build(Spec(Attach::USB), 0);
    const std::wstring key = Node(ids.device).textProps.at(SPDRP_DRIVER);
    DEVINST found = 0;
    // The SPDRP_DRIVER text of a node leads back to that same node.
    EXPECT_EQ(DeviceOperation::DriverKeyToDevInst(key, found), 1);
    EXPECT_EQ(found, ids.device);
    found = 0;
    // An unknown key returns 0 and leaves found at 0.
    EXPECT_EQ(DeviceOperation::DriverKeyToDevInst(L"{00000000-0000-0000-0000-000000000000}\\0000", found), 0);
    EXPECT_EQ(found, 0u);
}

TEST_F(DeviceOperationTest, RescanNeedsTheRootOfTheTree) {
    // With an empty tree there is no root to rescan, so the call returns 0; after one device is
    // built, it returns 1.
    EXPECT_EQ(DeviceOperation::DeviceRescan(), 0);
    Build(Spec(Attach::PCIe));
    EXPECT_EQ(DeviceOperation::DeviceRescan(), 1);
}

}  // namespace
