// Rebooting a drive and finding it again once it is back in the device tree: as the first
// child of its parent, on its SATA port, or behind its USB-to-SATA bridge; enabling and
// disabling its device node.
#include <algorithm>
#include <array>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <string>
#include <vector>

#include "device/DeviceHandle.h"
#include "device/DeviceInfoList.h"
#include "device/DeviceOperation.h"
#include "device/DiskOperation.h"
#include "device/VtxAtad.h"
#include "device/VtxSSD.h"
#include "operation/MPTestOperation.h"
#include "platform/clock.h"

namespace {

// Budgets: attempts per second of the reboot timeout, and the pause of one attempt.
constexpr int kRescanPauseMs = 2000;
constexpr int kPortSearchPauseMs = 1000;
constexpr int kBridgeSearchPauseMs = 1000;

// A register whose bit 29 keeps an NVMe drive from powering on its link.
constexpr std::uint32_t kRegPowerOnPatch = 0xFF601840;
constexpr std::uint32_t kPowerOnHoldBit = 1u << 29;

// Where the IDENTIFY data holds the serial number (words 10 to 19), the model (words 27
// to 46) and the vendor text.
constexpr int kWordSerial = 10;
constexpr int kSerialWords = 10;
constexpr int kWordModel = 27;
constexpr int kModelWords = 20;
constexpr std::size_t kVendorTextAt = 129 * 2;
constexpr std::size_t kVendorTextBytes = 16;

std::wstring LowerText(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

std::wstring LowerBytes(const char* bytes, std::size_t count) {
    std::wstring text;
    for (std::size_t i = 0; i < count && bytes[i] != '\0'; ++i)
        text.push_back(static_cast<wchar_t>(std::towlower(static_cast<unsigned char>(bytes[i]))));
    return text;
}

// `count` words of IDENTIFY text from word `first`, as the drive object converts them.
void IdentifyText(const std::uint8_t* identify, int first, int count, char* out) {
    std::array<std::uint16_t, kModelWords> words{};
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(first + i) * 2;
        words[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(identify[at] | identify[at + 1] << 8);
    }
    VtxSSD::ConvertIdentifyString(words.data(), count, out);
}

// The maker's name in the model, or its vendor text in ATA byte order.
bool IdentifiesMaker(const std::uint8_t* identify) {
    std::array<char, kModelWords * 2 + 1> model{};
    IdentifyText(identify, kWordModel, kModelWords, model.data());
    if (LowerBytes(model.data(), model.size()).find(MPTestOperation::kVxDiskIdText) != std::wstring::npos) return true;
    const std::wstring vendor = LowerBytes(reinterpret_cast<const char*>(identify + kVendorTextAt), kVendorTextBytes);
    return vendor.rfind(MPTestOperation::kVxDiskAtaIdText, 0) == 0;
}

// The SATA library's disk handle, closed with the object once it was opened.  The library
// has one such handle (device 0): two steps that search for their drives at once on two
// threads take it in turn instead of failing each other's disk checks.
class OpenedDisk {
public:
    explicit OpenedDisk(int diskNumber) : turn_(HandleLock()), open_(DiskOpen(diskNumber, 0) != 0) {}
    ~OpenedDisk() {
        if (open_) DiskClose(0);
    }
    OpenedDisk(const OpenedDisk&) = delete;
    OpenedDisk& operator=(const OpenedDisk&) = delete;
    bool Valid() const { return open_; }

private:
    static std::mutex& HandleLock() {
        static std::mutex lock;
        return lock;
    }
    std::lock_guard<std::mutex> turn_;
    bool open_;
};

// No serial number to tell a drive by: nothing but blanks, or nothing at all.
bool BlankSerial(const std::array<char, 21>& serial) {
    return std::all_of(serial.begin(), serial.end(), [](char c) { return c == ' ' || c == '\0'; });
}

}  // namespace

int MPTestOperation::RebootDevice(BYTE mode, int waitMs) {
    const wchar_t* fn = L"MPTestOperation::RebootDevice";
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s [DUT %d] Open device fail", fn, m_nDutIndex);
        return 0;
    }
    ReportDebugMsg(L"%s -> [DUT %d] device mode: %d\n", fn, m_nDutIndex, static_cast<int>(mode));
    // A bridge that leaves with its drive is found again on its hub port.
    NoteBridgeHubPort();
    if (!m_pSSD->DeviceReboot(mode)) {
        ReportDebugMsg(L"%s [DUT %d] Device reboot fail", fn, m_nDutIndex);
        m_pSSD->DeviceClose();
        return 0;
    }
    m_pSSD->DeviceClose();
    PauseMs(waitMs);
    return 1;
}

int MPTestOperation::StoreFoundDevice(const wchar_t* fn, DEVINST found) {
    m_pSSD->SetDevice(m_pSSD->m_nDevNum, found, m_pSSD->m_nBusType);
    // The disk goes with the instance: a later step that asks for the disk number finds
    // the disk the drive came back with, not the one it left.
    m_pSSD->SetDiskFromDevice();
    if (!m_pSSD->GetControllerInfo()) {
        ReportDebugMsg(L"%s -> [DUT %d] Get controller info fail\n", fn, m_nDutIndex);
        return 0;
    }
    return 1;
}

int MPTestOperation::RescanDevice() {
    return RescanAsFirstChild(L"MPTestOperation::RescanDevice", RescanFailLine::Plain);
}

int MPTestOperation::RescanAsFirstChild(const wchar_t* fn, RescanFailLine failLine) {
    if (!m_pSSD || !PlaceKnown(fn)) return 0;
    // A drive on a SATA port may share its parent with other disks: the first child is
    // taken only when it sits on the drive's port.  Behind a bridge the first child may be
    // another bay's disk: only the disk in the drive's own bay is taken.
    const bool onSataPort = m_pSSD->m_nBusType == VtxSSD::kBusSata && !m_pSSD->m_bUsbBridge;
    const bool onBridge = m_pSSD->m_nBusType == VtxSSD::kBusSata && m_pSSD->m_bUsbBridge;
    const bool nvme = m_pSSD->m_nBusType == VtxSSD::kBusNvme;
    const BayRecord bay(*this);
    const int attempts = m_nRebootTimeout / kRescanPauseMs;
    DEVINST found = 0;
    for (int attempt = 0; attempt < attempts && !found; ++attempt) {
        if (!DeviceOperation::DeviceRescan()) {
            if (failLine == RescanFailLine::WithDut)
                ReportDebugMsg(L"%s [DUT %d] Rescan device fail", fn, m_nDutIndex);
            else
                ReportDebugMsg(L"%s Rescan device fail", fn);
            return 0;
        }
        const DEVINST parent = onBridge ? BridgeNow(fn) : m_pSSD->m_parentDevInst;
        DEVINST child = 0;
        const CONFIGRET cr = CM_Get_Child(&child, parent, 0);
        if (cr == CR_SUCCESS && onBridge) {
            std::vector<DEVINST> children;
            GetAllChildDevice(parent, children);
            child = ThisDrivesDiskAmong(fn, children);
        }
        // The child in the drive's place may be another drive put there: its serial number
        // decides (on a SATA port the disk's, over NVMe the controller's).
        if (cr == CR_SUCCESS && child &&
            (!onSataPort || (IsDeviceInSataPort(child) && IsThisDrivesDiskOnItsPort(child))) &&
            (!nvme || IsThisDrivesController(fn, child))) {
            found = child;
            break;
        }
        if (cr != CR_SUCCESS)
            ReportDebugMsg(L"%s -> [DUT %d] Get child device inst fail, ret: %d\n", fn, m_nDutIndex, cr);
        plat::Sleep(kRescanPauseMs);
    }
    if (!found) {
        ReportDebugMsg(L"%s -> [DUT %d] Scan device timeout\n", fn, m_nDutIndex);
        return 0;
    }
    return StoreFoundDevice(fn, found);
}

int MPTestOperation::RescanDeviceWithSataPort() {
    const wchar_t* fn = L"MPTestOperation::RescanDeviceWithSataPort";
    if (!m_pSSD || !PlaceKnown(fn)) return 0;
    const int attempts = m_nRebootTimeout / kPortSearchPauseMs;
    DEVINST found = 0;
    for (int attempt = 0; attempt < attempts && !found; ++attempt) {
        plat::Sleep(kPortSearchPauseMs);
        std::vector<DEVINST> children;
        GetAllChildDevice(m_pSSD->m_parentDevInst, children);
        for (DEVINST child : children)
            if (IsDeviceInSataPort(child)) {
                // Another drive put on the port is not the drive.
                if (IsThisDrivesDiskOnItsPort(child))
                    found = child;
                else
                    ReportDebugMsg(L"%s -> [DUT %d] Disk %u on the drive's port is not the drive\n", fn, m_nDutIndex,
                                   child);
                break;
            }
    }
    if (!found) {
        ReportDebugMsg(L"%s -> [DUT %d] Scan device timeout\n", fn, m_nDutIndex);
        return 0;
    }
    return StoreFoundDevice(fn, found);
}

int MPTestOperation::RescanDeviceWithUsbSataBridge() {
    const wchar_t* fn = L"MPTestOperation::RescanDeviceWithUsbSataBridge";
    if (!m_pSSD || !PlaceKnown(fn)) return 0;
    const DeviceHandle hub(DeviceOperation::OpenHub(m_pSSD->m_hubDevInst));
    if (!hub.Valid()) {
        ReportDebugMsg(L"%s -> Open hub fail: %u\n", fn, m_pSSD->m_hubDevInst);
        return 0;
    }
    const BayRecord bay(*this);
    const int port = m_pSSD->m_nHubPort;
    const int attempts = m_nRebootTimeout * 2 / kBridgeSearchPauseMs;
    // The bridge stays a candidate until a disk of the maker is found behind it: a search
    // that gives up leaves the drive object as it was.
    DEVINST bridge = 0, disk = 0;
    for (int attempt = 0; attempt < attempts && !disk; ++attempt) {
        plat::Sleep(kBridgeSearchPauseMs);
        int connected = 0, isHub = 0;
        if (!DeviceOperation::GetHubConnectionInfo(hub.Get(), port, connected, isHub)) {
            ReportDebugMsg(L"%s -> Get hub port connection info fail\n", fn);
            continue;
        }
        if (!connected) {
            ReportDebugMsg(L"%s -> No device connected\n", fn);
            continue;
        }
        if (isHub) {
            ReportDebugMsg(L"%s -> Get hub connected\n", fn);
            continue;
        }
        DEVINST candidate = 0;
        if (!DeviceOperation::GetHubDownPortDeviceInst(GUID_DEVINTERFACE_USB_DEVICE, m_pSSD->m_hubDevInst, port,
                                                       candidate)) {
            ReportDebugMsg(L"%s -> [DUT %d] Port num: %d, get bridge dev inst fail\n", fn, m_nDutIndex, port);
            continue;
        }
        std::vector<DEVINST> children;
        GetAllChildDevice(candidate, children);
        if ((disk = ThisDrivesDiskAmong(fn, children))) bridge = candidate;
    }
    if (!disk) {
        ReportDebugMsg(L"%s -> [DUT %d] Scan device timeout\n", fn, m_nDutIndex);
        return 0;
    }
    m_pSSD->m_parentDevInst = bridge;
    return StoreFoundDevice(fn, disk);
}

int MPTestOperation::GetHubPortInfo() {
    const wchar_t* fn = L"MPTestOperation::GetHubPortInfo";
    if (!m_pSSD) return 0;
    DEVINST hubInst = 0;
    const CONFIGRET cr = CM_Get_Parent(&hubInst, m_pSSD->m_parentDevInst, 0);
    if (cr != CR_SUCCESS) {
        ReportDebugMsg(L"%s -> CM_Get_Parent for bridge fail: %u\n", fn, cr);
        return 0;
    }
    const DeviceHandle hub(DeviceOperation::OpenHub(hubInst));
    if (!hub.Valid()) {
        ReportDebugMsg(L"%s -> Open hub fail: %u\n", fn, hubInst);
        return 0;
    }
    int ports = 0;
    if (!DeviceOperation::GetHubInfo(hub.Get(), ports)) {
        ReportDebugMsg(L"%s -> Get hub port count fail\n", fn);
        return 0;
    }
    for (int port = 1; port <= ports; ++port) {
        int connected = 0, isHub = 0;
        if (!DeviceOperation::GetHubConnectionInfo(hub.Get(), port, connected, isHub)) {
            ReportDebugMsg(L"%s -> Get hub port connection info fail\n", fn);
            break;
        }
        if (!connected || isHub) continue;
        DEVINST device = 0;
        if (!DeviceOperation::GetHubDownPortDeviceInst(GUID_DEVINTERFACE_USB_DEVICE, hubInst, port, device)) {
            ReportDebugMsg(L"%s -> [DUT %d] Port num: %d, get down port dev inst fail\n", fn, m_nDutIndex, port);
            continue;
        }
        if (device == m_pSSD->m_parentDevInst) {
            m_pSSD->m_hubDevInst = hubInst;
            m_pSSD->m_nHubPort = port;
            return 1;
        }
    }
    return 0;
}

int MPTestOperation::GetAllChildDevice(DEVINST parent, std::vector<DEVINST>& children) {
    const wchar_t* fn = L"MPTestOperation::GetAllChildDevice";
    DEVINST child = 0;
    const CONFIGRET cr = CM_Get_Child(&child, parent, 0);
    if (cr != CR_SUCCESS) {
        ReportDebugMsg(L"%s -> [DUT %d] Get child device inst for %d fail, ret: %d\n", fn, m_nDutIndex, parent, cr);
        return 0;
    }
    ReportDebugMsg(L"%s -> [DUT %d] -> Get child device for %u, %u\n", fn, m_nDutIndex, parent, child);
    children.push_back(child);
    for (DEVINST sibling = 0; CM_Get_Sibling(&sibling, child, 0) == CR_SUCCESS; child = sibling) {
        ReportDebugMsg(L"%s -> [DUT %d] Get child device: %d\n", fn, m_nDutIndex, sibling);
        children.push_back(sibling);
    }
    return 1;
}

int MPTestOperation::IsDeviceInSataPort(DEVINST dev) {
    const wchar_t* fn = L"MPTestOperation::IsDeviceInSataPort";
    if (!m_pSSD) return 0;
    DWORD address = 0;
    if (!DeviceOperation::GetDevPropertyDWORD(dev, SPDRP_ADDRESS, address)) {
        ReportDebugMsg(L"%s -> Get device address fail\n", fn);
        return 0;
    }
    // A disk's address carries its port number in the high half.
    const DWORD port = address >> 16;
    ReportDebugMsg(L"%s -> [DUT %d] Get device address %d\n", fn, m_nDutIndex, port);
    return port == m_pSSD->m_dwPortAddress ? 1 : 0;
}

int MPTestOperation::IsVxDisk(DEVINST disk) { return CheckVxDisk(disk, false, true); }

int MPTestOperation::IsThisDrivesDisk(DEVINST disk) { return CheckVxDisk(disk, true, true); }

int MPTestOperation::IsThisDrivesDiskOnItsPort(DEVINST disk) { return CheckVxDisk(disk, true, false); }

int MPTestOperation::CheckVxDisk(DEVINST disk, bool thisDriveOnly, bool makersOnly) {
    const wchar_t* fn = L"MPTestOperation::IsVxDisk";
    const int diskNumber = DiskOperation::GetDiskNum(disk);
    const OpenedDisk opened(diskNumber);
    if (!opened.Valid()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open disk (%d) fail\n", fn, m_nDutIndex, diskNumber);
        return 0;
    }
    std::wstring path;
    if (!DiskGetDiskPath(path, 0)) {
        ReportDebugMsg(L"%s -> [DUT %d] Get disk path fail, confirm the link\n", fn, m_nDutIndex);
        return 0;
    }
    ReportDebugMsg(L"%s -> [DUT %d] Get disk path: %s\n", fn, m_nDutIndex, path);
    path = LowerText(path);
    if (path.find(L"virtual") != std::wstring::npos) {
        ReportDebugMsg(L"%s -> Get virtual disk\n", fn);
        return 0;
    }
    // The serial number the drive object read before the drive left; a blank one tells
    // no drive from another.
    const bool compareSerial = thisDriveOnly && m_pSSD && !BlankSerial(m_pSSD->m_szSerial);
    const bool makersPath = path.find(kVxDiskIdText) != std::wstring::npos;
    if (makersPath && !thisDriveOnly) return 1;

    std::array<std::uint8_t, VtxSSD::kIdentifySize> identify{};
    if (!DiskIdentify(identify.data(), 0)) return 0;
    if (makersOnly && !makersPath && !IdentifiesMaker(identify.data())) return 0;
    if (!thisDriveOnly || !m_pSSD) return 1;
    if (compareSerial) {
        std::array<char, kSerialWords * 2 + 1> serial{};
        IdentifyText(identify.data(), kWordSerial, kSerialWords, serial.data());
        if (std::strncmp(serial.data(), m_pSSD->m_szSerial.data(), kSerialWords * 2) != 0) {
            ReportDebugMsg(L"%s -> [DUT %d] Disk serial num: %S, not the drive's %S\n", fn, m_nDutIndex, serial.data(),
                           m_pSSD->m_szSerial.data());
            return 0;
        }
    }
    // A serial number, equal or blank, does not tell a drive of another family apart: the
    // model does, as it gave the drive's own type.
    const int type = VtxSSD::SataTypeOfIdentify(identify.data());
    if (type == m_pSSD->m_nIcVersion) return 1;
    ReportDebugMsg(L"%s -> [DUT %d] Disk of device type %d, not the drive's %d\n", fn, m_nDutIndex, type,
                   m_pSSD->m_nIcVersion);
    return 0;
}

int MPTestOperation::IsThisDrivesController(const wchar_t* fn, DEVINST controller) {
    // Read through an object of its own: the drive's stays as it is until the controller
    // is known to be the drive.
    VtxSSD probe;
    probe.SetDevice(m_pSSD->m_nDevNum, controller, VtxSSD::kBusNvme);
    if (!probe.DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Controller %u does not open as the drive\n", fn, m_nDutIndex, controller);
        return 0;
    }
    const int read = probe.ReadSerialNumber();
    probe.DeviceClose();
    if (!read) {
        ReportDebugMsg(L"%s -> [DUT %d] Controller %u tells no serial number\n", fn, m_nDutIndex, controller);
        return 0;
    }
    if (BlankSerial(m_pSSD->m_szSerial) || probe.m_szSerial == m_pSSD->m_szSerial) return 1;
    ReportDebugMsg(L"%s -> [DUT %d] Controller serial num: %S, not the drive's %S\n", fn, m_nDutIndex,
                   probe.m_szSerial.data(), m_pSSD->m_szSerial.data());
    return 0;
}

bool MPTestOperation::PlaceKnown(const wchar_t* fn) {
    const std::wstring missing = m_pSSD->m_unread.Need(UnreadFacts::Fact::Place);
    if (missing.empty()) return true;
    ReportDebugMsg(L"%s -> [DUT %d] No disk taken: the drive's place is not known, %s\n", fn, m_nDutIndex, missing);
    return false;
}

MPTestOperation::BayRecord::BayRecord(MPTestOperation& op) : op_(op) {
    if (op_.m_bayRecord || !op_.m_pSSD || !op_.m_pSSD->m_bUsbBridge) return;
    const VtxSSD& ssd = *op_.m_pSSD;
    BridgePlace place;
    place.bridge = ssd.m_parentDevInst;
    // The disk's address as the object read it when it was attached: its bay, the logical
    // unit of the bridge, which the disk keeps across a reboot.
    place.bay = ssd.m_dwDevAddress;
    op_.NoteBridgeHubPort();
    place.hub = ssd.m_hubDevInst;
    place.hubPort = ssd.m_nHubPort;
    op_.m_bayRecord = place;
    owner_ = true;
}

MPTestOperation::BayRecord::~BayRecord() {
    if (owner_) op_.m_bayRecord.reset();
}

void MPTestOperation::NoteBridgeHubPort() {
    if (!m_pSSD || !m_pSSD->m_bUsbBridge) return;
    // A USB device's address is its hub port.  Once the bridge has left the tree the
    // object keeps what it noted before.
    DEVINST hub = 0;
    DWORD port = 0;
    if (CM_Get_Parent(&hub, m_pSSD->m_parentDevInst, 0) != CR_SUCCESS || !hub ||
        !DeviceOperation::GetDevPropertyDWORD(m_pSSD->m_parentDevInst, SPDRP_ADDRESS, port)) {
        ReportDebugMsg(L"%s -> [DUT %d] Hub port of bridge %u read fail, the one noted before kept (%d)\n",
                       L"MPTestOperation::NoteBridgeHubPort", m_nDutIndex, m_pSSD->m_parentDevInst, m_pSSD->m_nHubPort);
        return;
    }
    m_pSSD->m_hubDevInst = hub;
    m_pSSD->m_nHubPort = static_cast<int>(port);
}

DEVINST MPTestOperation::BridgeNow(const wchar_t* fn) {
    if (!m_bayRecord) return m_pSSD ? m_pSSD->m_parentDevInst : 0;
    const BridgePlace& place = *m_bayRecord;
    ULONG status = 0, problem = 0;
    if (CM_Get_DevNode_Status(&status, &problem, place.bridge, 0) == CR_SUCCESS) return place.bridge;
    DEVINST bridge = 0;
    if (!place.hub ||
        !DeviceOperation::GetHubDownPortDeviceInst(GUID_DEVINTERFACE_USB_DEVICE, place.hub, place.hubPort, bridge))
        return 0;
    ReportDebugMsg(L"%s -> [DUT %d] Bridge %u is back as %u on hub port %d\n", fn, m_nDutIndex, place.bridge, bridge,
                   place.hubPort);
    return bridge;
}

DEVINST MPTestOperation::ThisDrivesDiskAmong(const wchar_t* fn, const std::vector<DEVINST>& children) {
    if (!m_bayRecord) return 0;
    const DWORD bay = m_bayRecord->bay;
    DEVINST inBay = 0;
    for (DEVINST child : children) {
        DWORD address = 0;
        if (!DeviceOperation::GetDevPropertyDWORD(child, SPDRP_ADDRESS, address)) {
            ReportDebugMsg(L"%s -> [DUT %d] Disk %u tells no bay\n", fn, m_nDutIndex, child);
            continue;
        }
        if (address != bay) {
            ReportDebugMsg(L"%s -> [DUT %d] Disk %u sits in bay %u, not in the drive's bay %u\n", fn, m_nDutIndex,
                           child, address, bay);
            continue;
        }
        if (inBay) {
            ReportDebugMsg(L"%s -> [DUT %d] Disks %u and %u both in bay %u, none taken\n", fn, m_nDutIndex, inBay,
                           child, bay);
            return 0;
        }
        inBay = child;
    }
    if (!inBay) return 0;
    // A disk in the bay with another serial number is another drive put in its place.
    if (!IsThisDrivesDisk(inBay)) {
        ReportDebugMsg(L"%s -> [DUT %d] Disk %u in bay %u is not the drive\n", fn, m_nDutIndex, inBay, bay);
        return 0;
    }
    return inBay;
}

int MPTestOperation::DisableEnable(DEVINST dev, BOOL enable) {
    const wchar_t* fn = L"MPTestOperation::DisableEnable";
    const DeviceInfoList list(nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (!list.Valid()) {
        ReportDebugMsg(L"%s -> [DUT %d] Get device infolist fail, GetLastError: %d!\n", fn, m_nDutIndex,
                       GetLastError());
        return 0;
    }
    SP_DEVINFO_DATA data;
    if (!list.Find(dev, data)) {
        ReportDebugMsg(L"%s -> [DUT %d] No device match\n", fn, m_nDutIndex);
        return 0;
    }
    const auto change = list.ChangeState(data, enable != 0, DICS_FLAG_CONFIGSPECIFIC);
    if (change == DeviceInfoList::StateChange::Failed) {
        ReportDebugMsg(L"%s -> [DUT %d] Fail to set state for the specific device, error: %u\n", fn, m_nDutIndex,
                       GetLastError());
        return 0;
    }
    if (change == DeviceInfoList::StateChange::NeedsRestart) {
        ReportDebugMsg(L"%s -> [DUT %d] Need to reboot the system.....\n", fn, m_nDutIndex);
        return 0;
    }
    ReportDebugMsg(L"%s -> [DUT %d] DisableEnableDevice: %d success!\n", fn, m_nDutIndex, enable);
    return 1;
}

int MPTestOperation::DisableEnableDevice(DEVINST dev, int waitMs, int retries) {
    const wchar_t* fn = L"MPTestOperation::DisableEnableDevice";
    bool done = false;
    for (int i = 0; i < retries && !done; ++i) {
        ReportDebugMsg(L"%s -> [DUT %d] Disable retry index: %d\n", fn, m_nDutIndex, i);
        done = DisableEnable(dev, 0) != 0;
    }
    if (!done) {
        ReportDebugMsg(L"%s ->[DUT %d]  Disable the device fail\n", fn, m_nDutIndex);
        return 0;
    }
    PauseMs(waitMs);
    done = false;
    for (int i = 0; i < retries && !done; ++i) {
        ReportDebugMsg(L"%s -> [DUT %d] Enable retry index: %d\n", fn, m_nDutIndex, i);
        done = DisableEnable(dev, 1) != 0;
    }
    if (!done) {
        ReportDebugMsg(L"%s -> [DUT %d] Enable the device fail\n", fn, m_nDutIndex);
        return 0;
    }
    return 1;
}

int MPTestOperation::PatchForNvmeDevicePowerOn() {
    const wchar_t* fn = L"MPTestOperation::PatchForNvmeDevicePowerOn";
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open device fail\n", fn, m_nDutIndex);
        return 0;
    }
    std::uint32_t value = 0;
    int result = 0;
    if (!ReadDeviceWord(kRegPowerOnPatch, value)) {
        ReportDebugMsg(L"%s -> [DUT %d] Read register(0x%08x) fail\n", fn, m_nDutIndex, kRegPowerOnPatch);
    } else if (!WriteDeviceWord(kRegPowerOnPatch, value & ~kPowerOnHoldBit)) {
        ReportDebugMsg(L"%s -> [DUT %d] Write register(0x%08x) fail\n", fn, m_nDutIndex, kRegPowerOnPatch);
    } else {
        result = 1;
    }
    m_pSSD->DeviceClose();
    return result;
}
