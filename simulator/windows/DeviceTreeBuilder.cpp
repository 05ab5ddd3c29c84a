// The device-tree branches of the simulated drives.  Every drive gets its own branch under
// the shared root and PCI root complex, so that instance identifiers, driver keys and bus
// addresses follow from the attachment and the drive's place in its scan list alone:
//   PCIe       root port -> NVMe controller (VEN_1D9F&DEV_<DeviceId>) -> disk
//   AHCI       AHCI controller (CC_0106) -> port (channel) -> disk
//   USB        xHCI controller -> root hub (4 ports) -> USB-to-SATA bridge -> disk
//   AHCI_PORT  root port -> the drive's own AHCI controller (VEN_1D9F, CC_0106) -> disk
// Beside them sits the machine's system disk, once: root port -> NVMe controller of another
// maker -> disk (disk 0, the disk of C:).  Drives that name one AHCI controller share it (a
// port each), and drives that name one hub share its xHCI controller and hub, and a bridge
// when they name the same hub port, each disk in a bay (a logical unit) of its own.
#include "simulator/windows/DeviceTreeBuilder.h"

#include <algorithm>
#include <cwctype>

#include "device/WinDeviceTree.h"
#include "foundation/define.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "simulator/windows/DiskLayer.h"
#include "simulator/windows/WinGuidText.h"

namespace sim {

namespace {

constexpr const wchar_t* kPciRootId = L"ACPI\\PNP0A08\\0";
constexpr int kKindPcie = 1, kKindAhci = 2, kKindUsb = 3, kKindAhciPort = 4;
constexpr int kMaxIndex = 249;  // keeps driver keys at four digits

// A driver of 21 June 2006, 12:00 UTC, version 10.0.22621.1: the inbox drivers' date.
constexpr std::uint64_t kDriverDate = 127953648000000000ull;
constexpr std::uint64_t kDriverVersion = (10ull << 48) | (0ull << 32) | (22621ull << 16) | 1ull;

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

// A token of a device identifier: upper case, blanks and other signs as '_', at most max
// characters, fallback when nothing is left.
std::wstring IdToken(const std::string& text, std::size_t max, const wchar_t* fallback) {
    std::wstring wide = plat::NarrowToWide(text);
    const auto first = wide.find_first_not_of(L' ');
    if (first == std::wstring::npos) return fallback;
    wide = wide.substr(first, wide.find_last_not_of(L' ') - first + 1);
    std::wstring token;
    for (wchar_t c : wide) {
        if (token.size() == max) break;
        token.push_back(std::iswalnum(static_cast<wint_t>(c)) && c < 0x80
                            ? static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)))
                            : L'_');
    }
    return token;
}

// The disk's product token; a virtual disk says so in it.
std::wstring ProductToken(const DriveSettings& spec, std::size_t max) {
    const std::wstring model = IdToken(spec.model, max, L"SSD");
    return spec.placement.virtualDisk ? L"VIRTUAL_" + model : model;
}

// What the identifiers of a node shared by the drives that name a group end in.
std::wstring GroupToken(const std::string& group) { return L"G" + IdToken(group, 16, L"0"); }

DeviceInterface InterfaceOf(const std::wstring& instanceId, const GUID& guid) {
    return {GuidText(guid), InterfacePathOf(instanceId, GuidText(guid))};
}

std::wstring FamilyCode(Family family) {
    switch (family) {
    case Family::QM4120: return L"4120";
    case Family::QM4230: return L"4230";
    case Family::QM4340: return L"4340";
    case Family::QM4450: return L"4450";
    }
    return L"4120";
}

// What one drive's branch is made from.
struct Branch {
    int kind = 0;
    int index = 0;
    std::wstring token;  // unique per kind and index: the last part of chipset identifiers
    std::wstring hash;   // unique per kind and index: the middle part of the others
    int nodesMade = 0;   // numbers the driver keys within the branch

    Branch(int k, int i)
        : kind(k), index(i), token(plat::Format(L"%X%02X", k, i)),
          hash(plat::Format(L"%08X", 0x1F3C0000u + static_cast<unsigned>(k) * 0x1000u + static_cast<unsigned>(i))) {}
};

DeviceNode MakeNode(Branch& b, DevInstId parent, std::wstring instanceId, const wchar_t* setupClass,
                    const wchar_t* description, const wchar_t* service) {
    DeviceNode n;
    n.parent = parent;
    n.instanceId = std::move(instanceId);
    n.setupClass = setupClass;
    n.textProps[SPDRP_DEVICEDESC] = description;
    n.textProps[SPDRP_SERVICE] = service;
    n.textProps[SPDRP_MFG] = L"(Standard system devices)";
    n.textProps[SPDRP_DRIVER] =
        SetupClassGuidText(setupClass) + plat::Format(L"\\%04d", b.kind * 1000 + b.index * 4 + b.nodesMade++);
    n.drivers.push_back({description, kDriverVersion, kDriverDate});
    return n;
}

// The identifiers Windows gives a PCI function: hardware IDs from the most to the least
// specific, then the compatible IDs down to the bare class code.
void SetPciIds(DeviceNode& n, const std::wstring& ven, const std::wstring& dev, const std::wstring& subsys,
               const std::wstring& rev, const std::wstring& classCode6) {
    const std::wstring vd = L"PCI\\VEN_" + ven + L"&DEV_" + dev;
    const std::wstring cc4 = classCode6.substr(0, 4);
    n.multiProps[SPDRP_HARDWAREID] = {vd + L"&SUBSYS_" + subsys + L"&REV_" + rev, vd + L"&SUBSYS_" + subsys,
                                      vd + L"&CC_" + classCode6, vd + L"&CC_" + cc4};
    n.multiProps[SPDRP_COMPATIBLEIDS] = {vd + L"&REV_" + rev,
                                         vd,
                                         L"PCI\\VEN_" + ven + L"&CC_" + classCode6,
                                         L"PCI\\VEN_" + ven + L"&CC_" + cc4,
                                         L"PCI\\VEN_" + ven,
                                         L"PCI\\CC_" + classCode6,
                                         L"PCI\\CC_" + cc4};
}

void SetPciLocation(DeviceNode& n, unsigned bus, unsigned device, unsigned function) {
    n.numberProps[SPDRP_BUSNUMBER] = bus;
    n.numberProps[SPDRP_ADDRESS] = (device << 16) | function;
    n.textProps[SPDRP_LOCATION_INFORMATION] = plat::Format(L"PCI bus %u, device %u, function %u", bus, device, function);
}

void MakeDisk(DeviceNode& n, const DriveSettings& spec, const std::vector<std::wstring>& hardwareIds,
              const std::vector<std::wstring>& compatibleIds) {
    n.multiProps[SPDRP_HARDWAREID] = hardwareIds;
    n.multiProps[SPDRP_COMPATIBLEIDS] = compatibleIds;
    n.textProps[SPDRP_FRIENDLYNAME] = plat::NarrowToWide(spec.model);
    n.interfaces.push_back(InterfaceOf(n.instanceId, GUID_DEVINTERFACE_DISK));
}

struct Shared {
    DevInstId root = 0;
    DevInstId pciRoot = 0;
};

// The system disk's branch; its layout and volume come from the disk layer.
void AddSystemDisk(DeviceNodes& nodes, DevInstId pciRoot) {
    Branch b(0, 0);  // driver keys 0000 to 0002, below every drive's
    DeviceNode port = MakeNode(b, pciRoot, L"PCI\\VEN_8086&DEV_A33C&SUBSYS_72708086&REV_F0\\3&11583659&0&E8",
                               L"System", L"PCI Express Root Port", L"pci");
    SetPciIds(port, L"8086", L"A33C", L"72708086", L"F0", L"060400");
    SetPciLocation(port, 0, 0x1D, 0);
    const DevInstId portId = nodes.FindOrAdd(std::move(port));

    DeviceNode c = MakeNode(b, portId, L"PCI\\VEN_8086&DEV_F1A8&SUBSYS_390A8086&REV_03\\4&2A5B1C3D&0&00E8",
                            L"SCSIAdapter", L"Standard NVM Express Controller", L"stornvme");
    SetPciIds(c, L"8086", L"F1A8", L"390A8086", L"03", L"010802");
    SetPciLocation(c, 0xFB, 0, 0);
    const DevInstId controller = nodes.FindOrAdd(std::move(c));

    DeviceNode disk = MakeNode(b, controller, kSystemDiskInstanceId, L"DiskDrive", L"Disk drive", L"disk");
    disk.multiProps[SPDRP_HARDWAREID] = {L"SCSI\\DiskNVMe____SYSTEM_DISK", L"SCSI\\DiskNVMe____", L"SCSI\\DiskNVMe",
                                         L"GenDisk"};
    disk.multiProps[SPDRP_COMPATIBLEIDS] = {L"SCSI\\Disk", L"SCSI\\RAW"};
    disk.textProps[SPDRP_FRIENDLYNAME] = L"NVMe System Disk";
    disk.numberProps[SPDRP_ADDRESS] = 0;
    disk.textProps[SPDRP_LOCATION_INFORMATION] = L"Bus Number 0, Target Id 0, LUN 0";
    disk.interfaces.push_back(InterfaceOf(disk.instanceId, GUID_DEVINTERFACE_DISK));
    nodes.FindOrAdd(std::move(disk));
}

Shared SharedNodes(DeviceNodes& nodes) {
    Shared s;
    DeviceNode root;
    root.instanceId = kRootInstanceId;
    root.textProps[SPDRP_DEVICEDESC] = L"Root";
    s.root = nodes.FindOrAdd(root);

    DeviceNode pci;
    pci.parent = s.root;
    pci.instanceId = kPciRootId;
    pci.setupClass = L"System";
    pci.textProps[SPDRP_DEVICEDESC] = L"PCI Express Root Complex";
    pci.textProps[SPDRP_SERVICE] = L"pci";
    pci.multiProps[SPDRP_HARDWAREID] = {L"ACPI\\PNP0A08", L"*PNP0A08"};
    pci.multiProps[SPDRP_COMPATIBLEIDS] = {L"ACPI\\PNP0A03", L"*PNP0A03"};
    s.pciRoot = nodes.FindOrAdd(pci);
    AddSystemDisk(nodes, s.pciRoot);
    return s;
}

DevInstId AddRootPort(DeviceNodes& nodes, Branch& b, DevInstId pciRoot) {
    DeviceNode n = MakeNode(b, pciRoot, L"PCI\\VEN_8086&DEV_A340&SUBSYS_72708086&REV_F0\\3&11583659&0&" + b.token,
                            L"System", L"PCI Express Root Port", L"pci");
    SetPciIds(n, L"8086", L"A340", L"72708086", L"F0", L"060400");
    SetPciLocation(n, 0, 0x1C + static_cast<unsigned>(b.index) / 8, static_cast<unsigned>(b.index) % 8);
    return nodes.Add(std::move(n));
}

// The drive's own controller on the bus behind its root port.
DevInstId AddVendorController(DeviceNodes& nodes, Branch& b, DevInstId parent, const std::wstring& dev,
                              bool ahci) {
    DeviceNode n = MakeNode(b, parent,
                            L"PCI\\VEN_1D9F&DEV_" + dev + L"&SUBSYS_" + dev + L"1D9F&REV_01\\4&" + b.hash + L"&0&0000",
                            ahci ? L"HDC" : L"SCSIAdapter",
                            ahci ? L"Standard SATA AHCI Controller" : L"Standard NVM Express Controller",
                            ahci ? L"storahci" : L"stornvme");
    SetPciIds(n, L"1D9F", dev, dev + L"1D9F", L"01", ahci ? L"010601" : L"010802");
    SetPciLocation(n, 1 + static_cast<unsigned>(b.index), 0, 0);
    return nodes.Add(std::move(n));
}

DriveNodeIds BuildPcie(DeviceNodes& nodes, const DriveSettings& spec, Branch& b, const Shared& s, const std::wstring& dev) {
    const DevInstId port = AddRootPort(nodes, b, s.pciRoot);
    const DevInstId controller = AddVendorController(nodes, b, port, dev, false);
    const std::wstring prod = ProductToken(spec, 16);
    DeviceNode disk = MakeNode(b, controller, L"SCSI\\DISK&VEN_NVME&PROD_" + prod + L"\\5&" + b.hash + L"&0&000000",
                               L"DiskDrive", L"Disk drive", L"disk");
    MakeDisk(disk, spec, {L"SCSI\\DiskNVMe____" + prod, L"SCSI\\DiskNVMe____", L"SCSI\\DiskNVMe", L"GenDisk"},
             {L"SCSI\\Disk", L"SCSI\\RAW"});
    disk.numberProps[SPDRP_ADDRESS] = 0;
    disk.textProps[SPDRP_LOCATION_INFORMATION] = L"Bus Number 0, Target Id 0, LUN 0";
    nodes.Add(std::move(disk));
    return {controller, 0};
}

DriveNodeIds BuildAhci(DeviceNodes& nodes, const DriveSettings& spec, Branch& b, const Shared& s) {
    const std::string& group = spec.placement.controller;
    DeviceNode c = MakeNode(b, s.pciRoot,
                            L"PCI\\VEN_8086&DEV_A352&SUBSYS_72708086&REV_10\\3&11583659&0&" +
                                (group.empty() ? b.token : GroupToken(group)),
                            L"HDC", L"Standard SATA AHCI Controller", L"storahci");
    SetPciIds(c, L"8086", L"A352", L"72708086", L"10", L"010601");
    SetPciLocation(c, 0, 0x17 + static_cast<unsigned>(b.index) / 8, static_cast<unsigned>(b.index) % 8);
    const DevInstId controller = group.empty() ? nodes.Add(std::move(c)) : nodes.FindOrAdd(std::move(c));

    // The port's address is its number; a disk on it carries the number in its high half.
    const int sataPort = spec.placement.sataPort >= 0 ? spec.placement.sataPort : b.index;
    const auto portNumber = static_cast<std::uint32_t>(sataPort);
    const std::wstring p = plat::Format(L"%u", portNumber);
    DeviceNode port = MakeNode(b, controller, L"PCIIDE\\IDECHANNEL\\4&" + b.hash + L"&0&" + p, L"HDC",
                               L"ATA Channel", L"atapi");
    port.multiProps[SPDRP_HARDWAREID] = {L"Internal_IDE_Channel"};
    port.multiProps[SPDRP_COMPATIBLEIDS] = {L"Internal_IDE_Channel"};
    port.numberProps[SPDRP_ADDRESS] = portNumber;
    port.textProps[SPDRP_LOCATION_INFORMATION] = L"Channel " + p;
    const DevInstId portId = nodes.Add(std::move(port));

    const std::wstring prod = ProductToken(spec, 40);
    const std::wstring fw = IdToken(spec.firmware, 8, L"0");
    DeviceNode disk = MakeNode(b, portId, L"IDE\\DISK" + prod + L"_" + fw + L"\\5&" + b.hash + L"&0&" + p + L".0.0",
                               L"DiskDrive", L"Disk drive", L"disk");
    MakeDisk(disk, spec, {L"IDE\\Disk" + prod + L"_" + fw, L"IDE\\" + prod + L"_" + fw, L"IDE\\Disk" + prod,
                          prod + L"_" + fw, L"GenDisk"},
             {L"GenDisk"});
    disk.numberProps[SPDRP_ADDRESS] = portNumber << 16;
    disk.textProps[SPDRP_LOCATION_INFORMATION] = plat::Format(L"Bus Number 0, Target Id %u, LUN 0", portNumber);
    return {nodes.Add(std::move(disk)), 0};
}

DriveNodeIds BuildUsb(DeviceNodes& nodes, const DriveSettings& spec, Branch& b, const Shared& s) {
    const PlacementSettings& place = spec.placement;
    const bool shared = !place.hub.empty();
    // A node of this drive's own, or the one the drives of its hub share.
    auto add = [&](DeviceNode n) { return shared ? nodes.FindOrAdd(std::move(n)) : nodes.Add(std::move(n)); };
    const std::wstring group = shared ? GroupToken(place.hub) : std::wstring();
    const std::wstring xhciId =
        L"PCI\\VEN_8086&DEV_A36D&SUBSYS_72708086&REV_10\\3&11583659&0&" + (shared ? group : b.token);
    DeviceNode x = MakeNode(b, s.pciRoot, xhciId, L"USB", L"USB xHCI Compliant Host Controller", L"USBXHCI");
    SetPciIds(x, L"8086", L"A36D", L"72708086", L"10", L"0C0330");
    SetPciLocation(x, 0, 0x14 + static_cast<unsigned>(b.index) / 8, static_cast<unsigned>(b.index) % 8);
    const DevInstId xhci = add(std::move(x));

    DeviceNode h = MakeNode(b, xhci, L"USB\\ROOT_HUB30\\4&" + (shared ? group : b.hash) + L"&0&0", L"USB",
                            L"USB Root Hub (USB 3.0)", L"USBHUB3");
    h.multiProps[SPDRP_HARDWAREID] = {L"USB\\ROOT_HUB30&VID8086&PIDA36D&REV0010", L"USB\\ROOT_HUB30&VID8086&PIDA36D",
                                      L"USB\\ROOT_HUB30"};
    h.hubPorts = place.hubPorts;
    h.interfaces.push_back(InterfaceOf(h.instanceId, GUID_DEVINTERFACE_USB_HUB));
    const DevInstId hub = add(std::move(h));

    // A USB device's address is its hub port.
    const int port = place.hubPort > 0 ? place.hubPort : b.index % place.hubPorts + 1;
    const auto hubPort = static_cast<std::uint32_t>(port);
    DeviceNode br = MakeNode(b, hub,
                             L"USB\\VID_152D&PID_0578\\" + (shared ? group + plat::Format(L"P%u", hubPort) : b.hash),
                             L"USB", L"USB Mass Storage Device", L"USBSTOR");
    br.multiProps[SPDRP_HARDWAREID] = {L"USB\\VID_152D&PID_0578&REV_0100", L"USB\\VID_152D&PID_0578"};
    br.multiProps[SPDRP_COMPATIBLEIDS] = {L"USB\\Class_08&SubClass_06&Prot_50", L"USB\\Class_08&SubClass_06",
                                          L"USB\\Class_08"};
    br.numberProps[SPDRP_ADDRESS] = hubPort;
    br.textProps[SPDRP_LOCATION_INFORMATION] = plat::Format(L"Port_#%04u.Hub_#%04d", hubPort, b.index + 1);
    br.interfaces.push_back(
        InterfaceOf(br.instanceId, GUID_DEVINTERFACE_USB_DEVICE));
    const DevInstId bridge = add(std::move(br));

    // The bridge reports the drive's maker as the vendor and the ATA model as the product.
    const std::wstring ven = IdToken(spec.maker, 8, L"ATA");
    const std::wstring prod = ProductToken(spec, 16);
    const std::wstring rev = IdToken(spec.firmware, 4, L"0");
    // Each bay is a logical unit of the bridge: the disk's address and the last field of
    // its identifier, kept across a reboot whatever instance the disk comes back as.
    const auto bay = static_cast<std::uint32_t>(std::max(0, place.bay));
    DeviceNode disk = MakeNode(b, bridge,
                               L"USBSTOR\\DISK&VEN_" + ven + L"&PROD_" + prod + L"&REV_" + rev + L"\\" + b.hash +
                                   plat::Format(L"&%u", bay),
                               L"DiskDrive", L"Disk drive", L"disk");
    MakeDisk(disk, spec,
             {L"USBSTOR\\Disk" + ven + prod + rev, L"USBSTOR\\Disk" + ven + prod, L"USBSTOR\\Disk" + ven,
              L"USBSTOR\\" + ven + prod + rev.substr(0, 1), ven + prod + rev.substr(0, 1), L"USBSTOR\\GenDisk",
              L"GenDisk"},
             {L"USBSTOR\\Disk", L"USBSTOR\\RAW", L"GenDisk"});
    disk.numberProps[SPDRP_ADDRESS] = bay;
    return {nodes.Add(std::move(disk)), 0};
}

DriveNodeIds BuildAhciPort(DeviceNodes& nodes, const DriveSettings& spec, Branch& b, const Shared& s,
                           const std::wstring& dev) {
    const DevInstId port = AddRootPort(nodes, b, s.pciRoot);
    const DevInstId controller = AddVendorController(nodes, b, port, dev, true);
    const std::wstring prod = ProductToken(spec, 16);
    DeviceNode disk = MakeNode(b, controller, L"SCSI\\DISK&VEN_&PROD_" + prod + L"\\5&" + b.hash + L"&0&000000",
                               L"DiskDrive", L"Disk drive", L"disk");
    MakeDisk(disk, spec, {L"SCSI\\Disk" + prod, L"SCSI\\Disk", L"GenDisk"}, {L"SCSI\\Disk", L"SCSI\\RAW"});
    disk.numberProps[SPDRP_ADDRESS] = 0;
    return {nodes.Add(std::move(disk)), controller};
}

int KindOf(Attach attach) {
    switch (attach) {
    case Attach::PCIe: return kKindPcie;
    case Attach::AHCI: return kKindAhci;
    case Attach::USB: return kKindUsb;
    case Attach::AHCI_PORT: return kKindAhciPort;
    }
    return kKindPcie;
}

// The "DEV_" code: the bench's, else the family's usual one.
std::wstring DeviceCode(const DriveSettings& spec) {
    if (!spec.deviceId.empty()) return IdToken(spec.deviceId, 4, L"0000");
    if (spec.attach == Attach::PCIe) return spec.family == Family::QM4230 ? L"2212" : L"2210";
    return FamilyCode(spec.family);
}

// The hash as one part of the identifier: after a '\\' or '&', before a '&' or the end.
bool HoldsHash(const std::wstring& instanceId, const std::wstring& hash) {
    for (auto at = instanceId.find(hash); at != std::wstring::npos; at = instanceId.find(hash, at + 1)) {
        const std::size_t end = at + hash.size();
        if (at > 0 && (instanceId[at - 1] == L'\\' || instanceId[at - 1] == L'&') &&
            (end == instanceId.size() || instanceId[end] == L'&'))
            return true;
    }
    return false;
}

}  // namespace

std::wstring InterfacePathOf(const std::wstring& instanceId, const std::wstring& interfaceClass) {
    std::wstring path = L"\\\\?\\";
    for (wchar_t c : instanceId) path.push_back(c == L'\\' ? L'#' : c);
    return Lower(path + L"#" + interfaceClass);
}

DriveNodeIds BuildDriveNodes(DeviceNodes& nodes, const DriveSettings& spec, int indexInList) {
    const wchar_t* fn = L"sim::BuildDriveNodes";
    if (indexInList < 0 || indexInList > kMaxIndex) {
        ReportDebugMsg(L"%s -> [%hs] index %d out of range\n", fn, spec.section, indexInList);
        return {};
    }
    Branch b(KindOf(spec.attach), indexInList);
    // Every branch has a node of its own whose identifier holds the branch's hash between
    // separators: it tells whether this drive was built before.
    const NodeList built = nodes.Nodes();  // held: the loop must not outlive it
    for (const NodeRef& node : *built) {
        if (HoldsHash(node->instanceId, b.hash)) {
            ReportDebugMsg(L"%s -> [%hs] the tree already holds drive %d of its kind\n", fn, spec.section,
                           indexInList);
            return {};
        }
    }
    const Shared shared = SharedNodes(nodes);
    switch (spec.attach) {
    case Attach::PCIe: return BuildPcie(nodes, spec, b, shared, DeviceCode(spec));
    case Attach::AHCI: return BuildAhci(nodes, spec, b, shared);
    case Attach::USB: return BuildUsb(nodes, spec, b, shared);
    case Attach::AHCI_PORT: return BuildAhciPort(nodes, spec, b, shared, DeviceCode(spec));
    }
    return {};
}

}  // namespace sim
