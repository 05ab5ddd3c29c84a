// The simulated device tree: the drive branches, the configuration-manager walks, the
// device-setup property protocol and the device I/O that the tree answers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <cwctype>
#include <set>
#include <string>
#include <vector>

#include "device/WinDeviceIo.h"
#include "device/WinDeviceTree.h"
#include "foundation/ByteOrder.h"
#include "tests/support/DeviceTreeFixture.h"

namespace {

using dctest::DeviceTreeTest;
using sim::Attach;
using sim::Family;

// Far above any number the tree hands out in a test run.
constexpr DEVINST kNeverIssued = 0xFFFFFF00u;

// Reads the ID into a 256-character buffer and returns an empty string when the call is refused,
// so a failed lookup shows up as a mismatch instead of a crash.
std::wstring IdOf(DEVINST devInst) {
    std::array<wchar_t, 256> buffer{};
    if (CM_Get_Device_IDW(devInst, buffer.data(), 256, 0) != CR_SUCCESS) return L"";
    return buffer.data();
}

// parent starts at 0 and the return code is ignored, so a refused call that leaves it untouched
// yields 0, which callers check with ASSERT_NE.
DEVINST ParentOf(DEVINST devInst) {
    DEVINST parent = 0;
    CM_Get_Parent(&parent, devInst, 0);
    return parent;
}

// Like ParentOf, a refused lookup leaves the result at 0.
DEVINST ChildOf(DEVINST devInst) {
    DEVINST child = 0;
    CM_Get_Child(&child, devInst, 0);
    return child;
}

bool Contains(const std::vector<std::wstring>& list, const std::wstring& item) {
    for (const auto& s : list)
        if (s == item) return true;
    return false;
}

// Lowercases each character with towlower so that hardware-ID prefixes compare without regard to
// case.
std::wstring Lower(std::wstring s) {
    for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}

// ---- drive branches ----

TEST_F(DeviceTreeTest, NvmeControllerHasParentFirstChildDiskAndService) {
    // A PCIe drive has no AHCI controller, so Build leaves ahciController at 0 and only device is
    // set.
    const auto ids = Build(Spec(Attach::PCIe, Family::QM4230, "QM4230 NVMe SSD", "2212"));
    ASSERT_NE(ids.device, 0u);
    EXPECT_EQ(ids.ahciController, 0u);
    // rfind with position 0 is a starts-with check: it returns 0 only when the ID begins with the
    // prefix.
    EXPECT_EQ(IdOf(ids.device).rfind(L"PCI\\VEN_1D9F&DEV_2212&", 0), 0u) << IdOf(ids.device);

    const auto controller = Node(ids.device);
    EXPECT_EQ(controller.textProps.at(SPDRP_SERVICE), L"stornvme");
    EXPECT_TRUE(Contains(controller.multiProps.at(SPDRP_COMPATIBLEIDS), L"PCI\\CC_0108"));
    // PCI\CC_0106 is the ID that the SATA walk below treats as marking an AHCI controller, so an
    // NVMe controller must not carry it.
    EXPECT_FALSE(Contains(controller.multiProps.at(SPDRP_COMPATIBLEIDS), L"PCI\\CC_0106"));

    const DEVINST parent = ParentOf(ids.device);
    ASSERT_NE(parent, 0u);
    EXPECT_NE(IdOf(parent).find(L"DEV_A340"), std::wstring::npos);  // a root port

    // The controller's first child is the disk node, which must expose exactly one interface, of
    // the disk interface class.
    const DEVINST disk = ChildOf(ids.device);
    ASSERT_NE(disk, 0u);
    const auto diskNode = Node(disk);
    EXPECT_EQ(diskNode.setupClass, L"DiskDrive");
    ASSERT_EQ(diskNode.interfaces.size(), 1u);
    EXPECT_TRUE(sim::SameTextNoCase(diskNode.interfaces[0].classGuid, L"{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}"));
}

TEST_F(DeviceTreeTest, NvmeDeviceCodeComesFromTheBenchOrTheFamily) {
    struct Case {
        Family family;
        const char* deviceId;
        const wchar_t* expected;
    };
    // An empty device code falls back to the family's own code, and a given code replaces it.
    // Lowercase hex such as "abcd" appears uppercased in the ID.
    const Case cases[] = {
        {Family::QM4120, "", L"DEV_2210&"}, {Family::QM4230, "", L"DEV_2212&"},
        {Family::QM4120, "2211", L"DEV_2211&"}, {Family::QM4230, "2213", L"DEV_2213&"},
        {Family::QM4120, "abcd", L"DEV_ABCD&"},
    };
    // Each case uses a new index, because building the same branch twice at one index is refused.
    int index = 0;
    for (const Case& c : cases) {
        const auto ids = Build(Spec(Attach::PCIe, c.family, "M", c.deviceId), index++);
        EXPECT_NE(IdOf(ids.device).find(c.expected), std::wstring::npos) << IdOf(ids.device);
    }
}

// How the drive object finds a SATA drive's controller: the parent's hardware IDs tell a
// USB bridge; otherwise an AHCI controller must lie within three steps up.
struct SataCase {
    // Which bus the SATA drive hangs from, which also fixes the branch shape.
    Attach attach;
    bool usbBridge;
    int ahciStep;  // steps up from the scanned device to the AHCI controller; 0: none in 3
};

// A parameterized fixture; gtest builds a fresh fixture for each of the three instantiated cases.
class SataTopology : public DeviceTreeTest, public ::testing::WithParamInterface<SataCase> {};

TEST_P(SataTopology, ParentsPropertiesAndController) {
    const SataCase c = GetParam();
    // Index 3 fixes the expected location: an AHCI port reports "Channel 3" and address 3, and a
    // USB bridge sits on hub port 4.
    const auto ids = Build(Spec(c.attach, Family::QM4340, "QM4340 SSD", ""), 3);
    ASSERT_NE(ids.device, 0u);

    const DEVINST parent = ParentOf(ids.device);
    ASSERT_NE(parent, 0u);
    const auto parentNode = Node(parent);
    const std::wstring firstHardwareId = Lower(parentNode.multiProps.at(SPDRP_HARDWAREID).front());
    EXPECT_EQ(firstHardwareId.rfind(L"usb\\", 0) == 0, c.usbBridge) << firstHardwareId;
    EXPECT_FALSE(parentNode.textProps.at(SPDRP_SERVICE).empty());
    // The scanned device carries an address property in every topology.
    EXPECT_EQ(Node(ids.device).numberProps.count(SPDRP_ADDRESS), 1u);

    int step = 0;
    DEVINST current = ids.device;
    DEVINST port = 0;
    // Walks at most three parents up and stops at the first one whose compatible IDs include the
    // AHCI class. step counts the hops to that parent, and port is the node just below it.
    for (int k = 1; k <= 3 && !step; ++k) {
        const DEVINST up = ParentOf(current);
        ASSERT_NE(up, 0u);
        auto compat = Node(up).multiProps[SPDRP_COMPATIBLEIDS];
        if (Contains(compat, L"PCI\\CC_0106")) {
            step = k;
            port = current;
        }
        current = up;
    }
    // Worked values: AHCI gives 2 (device, then port, then controller), AHCI_PORT gives 1 (the
    // controller is the direct parent), and USB gives 0 because no AHCI controller lies within
    // three steps.
    EXPECT_EQ(step, c.ahciStep);

    if (c.attach == Attach::AHCI) {  // the port carries location and address; the disk sits on it
        const auto portNode = Node(port);
        EXPECT_EQ(port, parent);
        EXPECT_EQ(portNode.textProps.at(SPDRP_LOCATION_INFORMATION), L"Channel 3");
        EXPECT_EQ(portNode.numberProps.at(SPDRP_ADDRESS), 3u);
        // The device's address holds the port number in its upper 16 bits: 3 << 16 shifted back
        // gives 3.
        EXPECT_EQ(Node(ids.device).numberProps.at(SPDRP_ADDRESS) >> 16, 3u);
    }
    if (c.attach == Attach::USB) {  // the bridge is on a port of a hub
        const DEVINST hub = ParentOf(parent);
        EXPECT_EQ(Node(hub).hubPorts, 4);
        // The bridge's address is the 1-based hub port, so index 3 lands on port 4, the last of
        // the hub's four.
        EXPECT_EQ(parentNode.numberProps.at(SPDRP_ADDRESS), 4u);  // index 3 -> port 4
        EXPECT_FALSE(parentNode.textProps.at(SPDRP_LOCATION_INFORMATION).empty());
    }
    if (c.attach == Attach::AHCI_PORT) {  // opened by its controller, the maker's AHCI function
        // Only the AHCI_PORT layout makes Build report an AHCI controller, and that controller is
        // the direct parent.
        EXPECT_EQ(ids.ahciController, parent);
        EXPECT_EQ(IdOf(parent).rfind(L"PCI\\VEN_1D9F&DEV_4340&", 0), 0u) << IdOf(parent);
    } else {
        EXPECT_EQ(ids.ahciController, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(ThreeTopologies, SataTopology,
                         ::testing::Values(SataCase{Attach::AHCI, false, 2}, SataCase{Attach::USB, true, 0},
                                           SataCase{Attach::AHCI_PORT, false, 1}));

TEST_F(DeviceTreeTest, InstanceIdsAreUniqueAndDeterministic) {
    const Attach kinds[] = {Attach::PCIe, Attach::AHCI, Attach::USB, Attach::AHCI_PORT};
    // Clears the tree and builds three drives of each of the four kinds, then lists every node's
    // instance ID in tree order. Calling it twice must give the same list, so IDs depend only on
    // what is built and not on earlier builds.
    auto buildAll = [&] {
        Tree().Clear();
        for (Attach a : kinds)
            for (int i = 0; i < 3; ++i) EXPECT_NE(Build(Spec(a), i).device, 0u);
        std::vector<std::wstring> ids;
        for (auto id : Tree().All()) ids.push_back(Node(id).instanceId);
        return ids;
    };
    const auto first = buildAll();
    const std::set<std::wstring> unique(first.begin(), first.end());
    EXPECT_EQ(unique.size(), first.size());
    EXPECT_EQ(buildAll(), first);

    // The root and the PCI root complex are shared by every branch.
    int roots = 0;
    // The twelve branches share two nodes, the root and the PCI root complex, and each appears
    // once in the list, so the count is 2.
    for (const auto& id : first) roots += (id == sim::kRootInstanceId || id == L"ACPI\\PNP0A08\\0");
    EXPECT_EQ(roots, 2);
    DEVINST root = 0;
    // Locating with a null device ID gives the root node.
    ASSERT_EQ(CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL), CR_SUCCESS);
    EXPECT_EQ(IdOf(root), sim::kRootInstanceId);
}

TEST_F(DeviceTreeTest, RefusesAnIndexOutOfRangeAndABranchBuiltTwice) {
    ASSERT_NE(Build(Spec(Attach::AHCI), 5).device, 0u);
    const auto count = Tree().All().size();
    // After index 5 is built, repeating 5 is refused as a duplicate, and -1 and 250 are refused as
    // out of range. None of these adds nodes, while 249 is still accepted.
    for (int index : {5, -1, 250}) {
        const auto ids = Build(Spec(Attach::AHCI), index);
        EXPECT_EQ(ids.device, 0u) << index;
        EXPECT_EQ(ids.ahciController, 0u) << index;
    }
    EXPECT_EQ(Tree().All().size(), count);
    EXPECT_NE(Build(Spec(Attach::AHCI), 249).device, 0u);
}

// ---- configuration manager ----

TEST_F(DeviceTreeTest, WalksSeeOnlyPresentNodes) {
    // A parent of 0 makes a top-level node; a parent's children are walked in the order they were
    // added.
    const auto parent = AddNode(0, L"ROOT\\P\\0");
    const auto a = AddNode(parent, L"ROOT\\A\\0");
    const auto b = AddNode(parent, L"ROOT\\B\\0");
    const auto c = AddNode(parent, L"ROOT\\C\\0");
    DEVINST out = 0;
    EXPECT_EQ(CM_Get_Child(&out, parent, 0), CR_SUCCESS);
    EXPECT_EQ(out, a);
    EXPECT_EQ(CM_Get_Sibling(&out, a, 0), CR_SUCCESS);
    EXPECT_EQ(out, b);

    // Once b is absent, sibling walks skip it and calls made on b itself fail with
    // CR_NO_SUCH_DEVNODE.
    Tree().SetPresent(b, false);
    EXPECT_EQ(CM_Get_Sibling(&out, a, 0), CR_SUCCESS);
    EXPECT_EQ(out, c);
    EXPECT_EQ(CM_Get_Sibling(&out, c, 0), CR_NO_SUCH_DEVNODE);
    // A failed sibling lookup also sets the out value to 0.
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(CM_Get_Parent(&out, b, 0), CR_NO_SUCH_DEVNODE);
    EXPECT_EQ(CM_Get_Parent(&out, parent, 0), CR_NO_SUCH_DEVNODE);  // a top-level node
    // A number never handed out gives CR_INVALID_DEVNODE, unlike a known node that is merely
    // absent.
    EXPECT_EQ(CM_Get_Parent(&out, kNeverIssued, 0), CR_INVALID_DEVNODE);
    std::array<wchar_t, 256> id{};
    EXPECT_EQ(CM_Get_Device_IDW(b, id.data(), 256, 0), CR_NO_SUCH_DEVNODE);

    Tree().SetPresent(a, false);
    Tree().SetPresent(c, false);
    // With every child absent, the parent reports that it has no child.
    EXPECT_EQ(CM_Get_Child(&out, parent, 0), CR_NO_SUCH_DEVNODE);
}

TEST_F(DeviceTreeTest, DeviceIdNeedsRoomForItsTerminator) {
    const auto node = AddNode(0, L"ROOT\\ABC\\0");  // 10 characters
    std::array<wchar_t, 16> buffer{};
    ULONG size = 0;
    // The reported size leaves out the terminator: 10 for this ID, yet a buffer of 10 is too small
    // and 11 is needed.
    EXPECT_EQ(CM_Get_Device_ID_Size(&size, node, 0), CR_SUCCESS);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(CM_Get_Device_IDW(node, buffer.data(), 10, 0), CR_BUFFER_SMALL);
    // The buffer's first character is still 0, so nothing was copied into the short buffer.
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_EQ(CM_Get_Device_IDW(node, buffer.data(), 11, 0), CR_SUCCESS);
    EXPECT_EQ(std::wstring(buffer.data()), L"ROOT\\ABC\\0");
}

TEST_F(DeviceTreeTest, DisabledNodeReportsItsProblem) {
    const auto ids = Build(Spec(Attach::PCIe));
    ULONG status = 0, problem = 0;
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, ids.device, 0), CR_SUCCESS);
    // A freshly built node is started and has no problem; disabling it sets DN_HAS_PROBLEM and
    // reports CM_PROB_DISABLED.
    EXPECT_FALSE(status & DN_HAS_PROBLEM);
    EXPECT_TRUE(status & DN_STARTED);
    Tree().SetDisabled(ids.device, true);
    ASSERT_EQ(CM_Get_DevNode_Status(&status, &problem, ids.device, 0), CR_SUCCESS);
    EXPECT_TRUE(status & DN_HAS_PROBLEM);
    EXPECT_EQ(problem, CM_PROB_DISABLED);
}

// ---- device information sets and properties ----

TEST_F(DeviceTreeTest, PropertyReadFollowsTheSizeProtocol) {
    const auto node = AddNode(0, L"PCI\\VEN_1\\0", [](sim::DeviceNode& n) {
        n.setupClass = L"HDC";
        n.multiProps[SPDRP_HARDWAREID] = {L"A", L"B"};
        n.numberProps[SPDRP_ADDRESS] = 0x00120003;
    });
    // The set holds only this node: enumeration index 0 is it, and index 1 is past the end.
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    EXPECT_EQ(data.DevInst, node);

    DWORD type = 0, size = 0;
    // The first call passes no buffer to ask for the size. It fails with ERROR_INSUFFICIENT_BUFFER
    // but still reports the type and the bytes needed.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, &type, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(type, REG_MULTI_SZ);
    // Two one-character strings, each with its terminator, plus a final empty terminator: 2 + 2 +
    // 1 = 5 wide characters.
    ASSERT_EQ(size, 5 * sizeof(wchar_t));  // "A\0B\0\0"
    std::vector<wchar_t> chars(5, L'x');
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_HARDWAREID, &type,
                                                  reinterpret_cast<BYTE*>(chars.data()), size, &size));
    EXPECT_EQ(chars, (std::vector<wchar_t>{L'A', 0, L'B', 0, 0}));

    std::array<BYTE, 4> number{};
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_ADDRESS, &type, number.data(), 4, &size));
    EXPECT_EQ(type, REG_DWORD);
    // A DWORD property comes back as four little-endian bytes.
    EXPECT_EQ(LoadLe32(number), 0x00120003u);

    // A property the node lacks fails with ERROR_INVALID_DATA and reports a size of 0.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_SERVICE, &type, nullptr, 0, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_DATA);
    EXPECT_EQ(size, 0u);

    // Class, class GUID and enumerator follow from the node.
    std::vector<wchar_t> text(64, 0);
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_CLASS, &type, reinterpret_cast<BYTE*>(text.data()),
                                                  64 * sizeof(wchar_t), &size));
    EXPECT_EQ(std::wstring(text.data()), L"HDC");
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_CLASSGUID, &type,
                                                  reinterpret_cast<BYTE*>(text.data()), 64 * sizeof(wchar_t), &size));
    EXPECT_EQ(std::wstring(text.data()), L"{4d36e96a-e325-11ce-bfc1-08002be10318}");
    ASSERT_TRUE(SetupDiGetDeviceRegistryPropertyW(set, &data, SPDRP_ENUMERATOR_NAME, &type,
                                                  reinterpret_cast<BYTE*>(text.data()), 64 * sizeof(wchar_t), &size));
    // The enumerator is the first segment of the instance ID, here PCI.
    EXPECT_EQ(std::wstring(text.data()), L"PCI");

    SP_DEVINFO_DATA wrongSize = data;
    wrongSize.cbSize = 8;
    // A cbSize that does not match the structure is refused with ERROR_INVALID_USER_BUFFER.
    EXPECT_FALSE(SetupDiGetDeviceRegistryPropertyW(set, &wrongSize, SPDRP_ADDRESS, &type, number.data(), 4, &size));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_USER_BUFFER);

    EXPECT_FALSE(SetupDiEnumDeviceInfo(set, 1, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    EXPECT_TRUE(SetupDiDestroyDeviceInfoList(set));
    EXPECT_FALSE(SetupDiDestroyDeviceInfoList(set));  // a handle is refused once destroyed
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceTreeTest, SetsFilterByPresenceClassAndEnumerator) {
    const auto ids = Build(Spec(Attach::PCIe));
    const DEVINST disk = ChildOf(ids.device);
    const DEVINST systemDisk = SystemDisk();
    ASSERT_NE(systemDisk, 0u);
    // Collects each DevInst in the set and then destroys the set, so every call must be given a
    // freshly created set.
    auto members = [](HDEVINFO set) {
        std::vector<DEVINST> out;
        SP_DEVINFO_DATA data{};
        data.cbSize = sizeof data;
        for (DWORD i = 0; SetupDiEnumDeviceInfo(set, i, &data); ++i) out.push_back(data.DevInst);
        SetupDiDestroyDeviceInfoList(set);
        return out;
    };
    const auto all = members(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT));
    // With all nodes present, the unfiltered set holds every node of the tree.
    EXPECT_EQ(all.size(), Tree().All().size());
    // The disk-interface set lists the system disk before the NVMe disk.
    EXPECT_EQ(members(SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr,
                                           DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)),
              (std::vector<DEVINST>{systemDisk, disk}));
    // A full device ID given as the enumerator selects only that device.
    EXPECT_EQ(members(SetupDiGetClassDevsW(nullptr, IdOf(disk).c_str(), nullptr,
                                           DIGCF_ALLCLASSES | DIGCF_PRESENT | DIGCF_DEVICEINTERFACE)),
              std::vector<DEVINST>{disk});
    // The "SCSI" enumerator selects both disk nodes.
    EXPECT_EQ(members(SetupDiGetClassDevsW(nullptr, L"SCSI", nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT)),
              (std::vector<DEVINST>{systemDisk, disk}));

    Tree().SetPresent(disk, false);
    EXPECT_EQ(members(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT)).size(),
              all.size() - 1);
    // Without DIGCF_PRESENT, the absent disk is still listed.
    EXPECT_EQ(members(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES)).size(), all.size());

    // SetListsFail makes set creation fail with ERROR_NOT_ENOUGH_MEMORY; a made-up handle is
    // refused with ERROR_INVALID_HANDLE.
    Tree().SetListsFail(true);
    EXPECT_EQ(SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    EXPECT_EQ(SetupDiEnumDeviceInfo(reinterpret_cast<HDEVINFO>(0x1234), 0, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(DeviceTreeTest, InterfaceDetailGivesThePathInTwoSteps) {
    const auto ids = Build(Spec(Attach::AHCI));
    HDEVINFO set = SetupDiGetClassDevsW(&GUID_DEVINTERFACE_DISK, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA item{};
    item.cbSize = sizeof item;
    // The system disk's interface comes first.
    ASSERT_TRUE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_DISK, 1, &item));
    EXPECT_TRUE(item.InterfaceClassGuid == GUID_DEVINTERFACE_DISK);
    DWORD needed = 0;
    // Asking with no buffer fails and stores in needed the length in characters, terminator
    // included, as the size check below confirms.
    EXPECT_FALSE(SetupDiGetDeviceInterfaceDetailW(set, &item, nullptr, 0, &needed, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    std::vector<wchar_t> path(needed, L'x');
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiGetDeviceInterfaceDetailW(set, &item, path.data(), needed, &needed, &data));
    EXPECT_EQ(data.DevInst, ids.device);
    const std::wstring text = path.data();
    EXPECT_EQ(text.size() + 1, needed);
    // The path starts with \\?\ide#disk and contains the disk interface GUID in lowercase.
    EXPECT_EQ(text.rfind(L"\\\\?\\ide#disk", 0), 0u) << text;
    EXPECT_NE(text.find(L"#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"), std::wstring::npos);
    // Index 2 is past the two disks, the system disk and the AHCI one.
    EXPECT_FALSE(SetupDiEnumDeviceInterfaces(set, nullptr, &GUID_DEVINTERFACE_DISK, 2, &item));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
    SetupDiDestroyDeviceInfoList(set);
}

TEST_F(DeviceTreeTest, ClassInstallerEnablesDisablesAndMayAskForAReboot) {
    const auto node = AddNode(0, L"PCI\\X\\0", [](sim::DeviceNode& n) { n.changeNeedsReboot = true; });
    HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    SP_DEVINFO_DATA data{};
    data.cbSize = sizeof data;
    ASSERT_TRUE(SetupDiEnumDeviceInfo(set, 0, &data));
    // Before any class-install parameters are set, the property-change call fails.
    EXPECT_FALSE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &data));  // no parameters yet

    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = DICS_DISABLE;
    params.Scope = DICS_FLAG_CONFIGSPECIFIC;
    // Disables with configuration-specific scope; the node's changeNeedsReboot flag makes the
    // install parameters report DI_NEEDREBOOT.
    ASSERT_TRUE(SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, sizeof params));
    ASSERT_TRUE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &data));
    EXPECT_TRUE(Node(node).disabled);
    SP_DEVINSTALL_PARAMS_W install{};
    install.cbSize = sizeof install;
    ASSERT_TRUE(SetupDiGetDeviceInstallParamsW(set, &data, &install));
    EXPECT_TRUE(install.Flags & DI_NEEDREBOOT);

    params.StateChange = DICS_ENABLE;
    ASSERT_TRUE(SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, sizeof params));
    ASSERT_TRUE(SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set, &data));
    EXPECT_FALSE(Node(node).disabled);
    // A size that covers only the header is refused for property-change parameters.
    EXPECT_FALSE(SetupDiSetClassInstallParamsW(set, &data, &params.ClassInstallHeader, sizeof(SP_CLASSINSTALL_HEADER)));
    SetupDiDestroyDeviceInfoList(set);
}

// ---- device I/O ----

TEST_F(DeviceTreeTest, DisksOpenByInterfacePathOrNumberInTreeOrder) {
    const auto nvme = Build(Spec(Attach::PCIe), 0);
    const auto sata = Build(Spec(Attach::AHCI), 0);
    // Drive numbers follow tree order: the system disk is 0, the NVMe disk (the controller's
    // child) is 1, and the SATA device Build returns is 2.
    const DEVINST disks[] = {SystemDisk(), ChildOf(nvme.device), sata.device};
    for (int n = 0; n < 3; ++n) {
        const std::wstring byNumber = L"\\\\.\\PhysicalDrive" + std::to_wstring(n);
        // Each disk must open both by number and by its interface path, and both handles must
        // report the same number.
        for (const std::wstring& path : {byNumber, Node(disks[n]).interfaces[0].path}) {
            HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
            std::array<BYTE, 12> number{};
            DWORD returned = 0;
            ASSERT_TRUE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, number.data(), 12, &returned,
                                        nullptr));
            EXPECT_EQ(returned, 12u);
            // Offset 0 holds the device type and offset 4 the drive number.
            EXPECT_EQ(LoadLe32(number, 0), FILE_DEVICE_DISK);
            EXPECT_EQ(LoadLe32(number, 4), static_cast<std::uint32_t>(n)) << path;
            EXPECT_TRUE(CloseHandle(h));
        }
    }
    // A number past the three disks, an unknown interface path, and extra characters after the
    // number all fail with ERROR_FILE_NOT_FOUND.
    for (const wchar_t* path : {L"\\\\.\\PhysicalDrive3", L"\\\\?\\no#such#device", L"\\\\.\\PhysicalDrive1x"}) {
        EXPECT_EQ(CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    }
    // A disk that left the tree no longer answers through a handle opened before.
    HANDLE h = CreateFileW(L"\\\\.\\PhysicalDrive0", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    Tree().SetPresent(disks[0], false);
    std::array<BYTE, 12> number{};
    // The earlier handle still exists, but I/O through it fails with ERROR_DEVICE_NOT_CONNECTED
    // once the disk is absent.
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, number.data(), 12, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_DEVICE_NOT_CONNECTED);
    CloseHandle(h);
    // A second close of the same handle fails.
    EXPECT_FALSE(CloseHandle(h));
}

TEST_F(DeviceTreeTest, HubAnswersPortCountConnectionsAndDriverKeys) {
    // The bridge's hub port is the index plus one.
    const auto ids = Build(Spec(Attach::USB), 1);  // the bridge sits on port 2
    const DEVINST bridge = ParentOf(ids.device);
    const DEVINST hub = ParentOf(bridge);
    // Share mode 3 is FILE_SHARE_READ | FILE_SHARE_WRITE.
    HANDLE h = CreateFileW(Node(hub).interfaces[0].path.c_str(), GENERIC_READ | GENERIC_WRITE, 3, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD returned = 0;

    std::array<BYTE, 76> info{};
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_INFORMATION, info.data(), 76, info.data(), 76, &returned, nullptr));
    // Byte 6 of the answer holds the port count, 4, matching the hub's hubPorts.
    EXPECT_EQ(info[6], 4);
    // A 75-byte buffer, one short of 76, is refused.
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_USB_GET_NODE_INFORMATION, info.data(), 75, info.data(), 75, &returned,
                                 nullptr));

    for (std::uint32_t port = 1; port <= 4; ++port) {
        std::array<BYTE, 365> c{};
        // The first four bytes name the port and come back unchanged; offset 31 holds the
        // connection status, which reads connected only on port 2.
        StoreLe32(c, 0, port);
        ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, c.data(), 365, c.data(), 365,
                                    &returned, nullptr));
        EXPECT_EQ(LoadLe32(c, 0), port);
        EXPECT_EQ(LoadLe32(c, 31), port == 2 ? USB_CONNECTION_DEVICE_CONNECTED : USB_CONNECTION_NO_DEVICE) << port;
        EXPECT_EQ(c[24], 0);
    }
    // The zero-filled request names port 0, which has no connection.
    std::array<BYTE, 365> c{};  // ports count from 1
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, c.data(), 365, c.data(), 365, &returned,
                                 nullptr));

    // The driver key name: the needed length first, then the name.
    std::array<BYTE, 10> probe{};
    // A 10-byte probe on port 2 succeeds and reports, at offset 4, the size the full answer needs.
    StoreLe32(probe, 0, 2);
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, probe.data(), 10, probe.data(), 10,
                                &returned, nullptr));
    const std::wstring key = Node(bridge).textProps.at(SPDRP_DRIVER);
    const DWORD needed = LoadLe32(probe, 4);
    // 8 bytes ahead of the name, then the UTF-16 key with its terminator: a 5-character key would
    // need 8 + 2 * 6 = 20 bytes.
    EXPECT_EQ(needed, 8 + 2 * (key.size() + 1));
    std::vector<BYTE> full(needed, 0);
    StoreLe32(full, 0, 2);
    ASSERT_TRUE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, full.data(), needed, full.data(), needed,
                                &returned, nullptr));
    EXPECT_EQ(returned, needed);
    std::wstring name;
    // Reads 16-bit units from offset 8 until it meets the terminator.
    for (std::size_t at = 8; LoadLe16(full, at) != 0; at += 2) name.push_back(static_cast<wchar_t>(LoadLe16(full, at)));
    EXPECT_EQ(name, key);
    // Port 1 has nothing attached, so the same request fails there.
    StoreLe32(probe, 0, 1);  // nothing on port 1
    EXPECT_FALSE(DeviceIoControl(h, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, probe.data(), 10, probe.data(), 10,
                                 &returned, nullptr));
    EXPECT_TRUE(CloseHandle(h));
}

TEST_F(DeviceTreeTest, FirmwareTablesAnswerOnlyWhatWasSet) {
    // Before any table is set, enumeration reports 0 bytes.
    EXPECT_EQ(EnumSystemFirmwareTables(FIRMWARE_TABLE_PROVIDER_ACPI, nullptr, 0), 0u);
    std::vector<std::uint8_t> mcfg(60, 0);
    std::memcpy(mcfg.data(), "MCFG", 4);
    std::vector<std::uint8_t> facp(36, 0);
    std::memcpy(facp.data(), "FACP", 4);
    // Tables are listed in the order given, one 4-byte ID each, so MCFG comes second, at offset 4.
    sim::SetAcpiTables({facp, mcfg});
    std::array<BYTE, 8> ids{};
    ASSERT_EQ(EnumSystemFirmwareTables(FIRMWARE_TABLE_PROVIDER_ACPI, ids.data(), 8), 8u);
    EXPECT_EQ(LoadLe32(ids, 4), ACPI_TABLE_MCFG);
    std::array<BYTE, 32> small{};
    // With a 32-byte buffer for a 60-byte table, the call returns the full size, 60, and copies
    // nothing.
    EXPECT_EQ(GetSystemFirmwareTable(FIRMWARE_TABLE_PROVIDER_ACPI, ACPI_TABLE_MCFG, small.data(), 32), 60u);
    EXPECT_EQ(small[0], 0);  // too small: nothing copied
}

}  // namespace
