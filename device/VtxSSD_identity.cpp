// Discovery and identity of a drive: where it sits in the device tree, which driver serves
// it, its controller family and edition, and the identity texts and capacity.
#include <cstring>
#include <cwctype>

#include "device/DeviceOperation.h"
#include "device/VtxNvmed.h"
#include "device/VtxSSD.h"
#include "device/WinDeviceTree.h"
#include "foundation/ByteOrder.h"
#include "platform/text.h"

namespace {

// ATA IDENTIFY DEVICE words.
constexpr int kWordSerial = 10, kSerialWords = 10;
constexpr int kWordFirmware = 23, kFirmwareWords = 4;
constexpr int kWordModel = 27, kModelWords = 20;
constexpr int kWordSataCaps = 77;
// The word index times two gives the byte offset into the IDENTIFY buffer, so words 100-103 are
// read as one little-endian 64-bit value at byte 200.
constexpr int kWordLba48 = 100;  // 64-bit count in words 100-103
// Words 129-135 give a 14-character vendor text. GetDiskInfo and SataTypeOfIdentify convert it
// only on drives larger than kLlfSsdInfoMinBlocks.
constexpr int kWordVendorText = 129, kVendorTextWords = 7;

// NVMe Identify Controller bytes.
constexpr std::size_t kNvmeSerialAt = 4, kNvmeSerialLen = 20;
// These are byte offsets into m_nvmeStatus. They are copied raw with memcpy and no byte swap,
// unlike the ATA texts, which store two characters per word.
constexpr std::size_t kNvmeModelAt = 24, kNvmeModelLen = 40;
constexpr std::size_t kNvmeFirmwareAt = 64, kNvmeFirmwareLen = 8;

// The READ CAPACITY (10) text ends with the four bytes of the block length: "00 00 02 00".
constexpr std::size_t kBlockLengthChars = 11;

// Folds ASCII letters only; every other character passes through unchanged. The argument is taken
// by value and returned as the result.
std::wstring Lower(std::wstring s) {
    for (auto& c : s)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return s;
}

std::wstring Upper(std::wstring s) {
    for (auto& c : s)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return s;
}

// A plain substring test, so a code such as "2210" matches anywhere in the text.
bool Contains(const std::wstring& text, const wchar_t* part) { return text.find(part) != std::wstring::npos; }

// Strips only space, tab, CR and LF at both ends. Text made of nothing but these gives an empty
// string.
std::wstring Trim(const std::wstring& s) {
    const wchar_t* ws = L" \t\r\n";
    const auto first = s.find_first_not_of(ws);
    if (first == std::wstring::npos) return {};
    const auto last = s.find_last_not_of(ws);
    return s.substr(first, last - first + 1);
}

// Stops at the first NUL or after N characters, so an array filled to the end without a terminator
// still yields N characters.
template <std::size_t N>
std::wstring Wide(const std::array<char, N>& text) {
    return plat::NarrowToWide(std::string_view(text.data(), strnlen(text.data(), N)));
}

}  // namespace

// Only the default constructor calls Reset. The three-argument one sets just the number, the node
// and the bus type.
VtxSSD::VtxSSD() { Reset(); }

VtxSSD::VtxSSD(int devNum, DEVINST devInst, int busType)
    : m_nDevNum(devNum), m_devInst(devInst), m_nBusType(busType) {}

void VtxSSD::Reset() {
    m_nDevNum = 0;
    m_devInst = m_diskDevInst = m_parentDevInst = m_portDevInst = m_ahciDevInst = m_hubDevInst = 0;
    m_nHubPort = 0;
    m_bUsbBridge = 0;
    m_nBusType = 0;
    m_nIcVersion = 0;
    // The edition starts at 2 rather than 0. GetIcEdition later overwrites it with the low four
    // bits of a register.
    m_nIcEdition = 2;
    m_unread = UnreadFacts();
    m_strDriverName.clear();
    m_strDevName.clear();
    m_strVendorId.clear();
    m_strDeviceId.clear();
    m_strBusName.clear();
    m_strLinkSpeed.clear();
    m_strPortLocation.clear();
    m_strDriveLetters.clear();
    m_dwPortAddress = m_dwDevAddress = 0;
    m_nPcieGen = m_nPcieLanes = m_nSataSpeed = 0;
    m_bDramPresent = 0;
    m_ullLbaCount = m_ullCapacity = 0;
    m_nSectorSize = 0;
    m_identify.fill(0);
    m_nvmeStatus.fill(0);
    m_nvmeLunData.fill(0);
    m_pciConfig.fill(0);
    m_llfSsdInfo.fill(0);
    m_szSerial.fill(0);
    m_szModel.fill(0);
    m_szFirmware.fill(0);
    m_szVendorText.fill(0);
}

// Changes only these three fields. Everything read for an earlier device stays until Reset, or
// until GetControllerInfo and GetDiskInfo clear their own parts.
void VtxSSD::SetDevice(int devNum, DEVINST devInst, int busType) {
    m_nDevNum = devNum;
    m_devInst = devInst;
    m_nBusType = busType;
}

// Stores the immediate parent in m_parentDevInst only on success. On failure the old value stays
// and 0 is returned.
int VtxSSD::GetParent() {
    DEVINST parent = 0;
    const CONFIGRET cr = CM_Get_Parent(&parent, m_devInst, 0);
    if (cr != CR_SUCCESS) {
        ReportDebugMsg(L"%s -> [DEV %d] CM_Get_Parent fail: %u\n", L"VtxSSD::GetParent", m_nDevNum, cr);
        return 0;
    }
    m_parentDevInst = parent;
    return 1;
}

// Step 0 tests the disk's own parent, and up to three ancestors are tried. When an ancestor is
// AHCI, the node just below it becomes the port. For disk → port → controller: step 0 finds the
// port, which is not AHCI; step 1 finds the controller, so m_portDevInst is the port node. If none
// of the three is AHCI, 0 is returned and both fields keep their old values.
int VtxSSD::GetAhciController() {
    const wchar_t* fn = L"VtxSSD::GetAhciController";
    DEVINST current = m_devInst;
    // The controller sits at most three levels above the disk (disk, port, channel).
    for (int step = 0; step < 3; ++step) {
        DEVINST parent = 0;
        const CONFIGRET cr = CM_Get_Parent(&parent, current, 0);
        if (cr != CR_SUCCESS) {
            ReportDebugMsg(L"%s -> [DEV %d] CM_Get_Parent fail: %u\n", fn, m_nDevNum, cr);
            return 0;
        }
        if (DeviceOperation::IsAHCIDevice(parent)) {
            m_portDevInst = current;
            m_ahciDevInst = parent;
            ReportDebugMsg(L"%s -> [DEV %d] Get AHCI devinst info (AHCI: %u, PORT: %u)\n", fn, m_nDevNum,
                           m_ahciDevInst, m_portDevInst);
            return 1;
        }
        current = parent;
    }
    return 0;
}

// Clears the controller-level fields and lifts the Place mark, then works per bus. For NVMe it
// fills m_strDeviceId and m_nvmeStatus, which GetDiskInfo later copies the texts from and picks
// the family by. NVMe drives therefore need this call before GetDiskInfo. For SATA it records the
// parent's driver, whether a USB bridge is in the way, the port and both addresses.
int VtxSSD::GetControllerInfo() {
    const wchar_t* fn = L"VtxSSD::GetControllerInfo";
    m_strDriverName.clear();
    m_strBusName.clear();
    m_strLinkSpeed.clear();
    m_strPortLocation.clear();
    m_nvmeStatus.fill(0);
    m_nvmeLunData.fill(0);
    m_pciConfig.fill(0);
    m_unread.Lift(UnreadFacts::Fact::Place);
    // Where the drive sits decides which disk a search after its reboot takes: a place not
    // read whole is marked, never taken as 0.
    auto placeUnread = [&](const wchar_t* message, const wchar_t* what) {
        ReportDebugMsg(message, fn, m_nDevNum);
        m_unread.Mark(UnreadFacts::Fact::Place, what);
        ReportDebugMsg(L"%s -> [DEV %d] Place unread: %s could not be read\n", fn, m_nDevNum, what);
        return 0;
    };

    if (m_nBusType == kBusNvme) {
        std::wstring id;
        DeviceOperation::GetDeviceInstanceId(m_devInst, id);
        id = Upper(id);
        // From an ID such as PCI\VEN_xxxx&DEV_yyyy..., the four characters after each tag are
        // taken. A missing tag leaves the earlier m_strVendorId or m_strDeviceId in place, since
        // neither is cleared above.
        if (const auto at = id.find(L"VEN_"); at != std::wstring::npos) m_strVendorId = id.substr(at + 4, 4);
        if (const auto at = id.find(L"DEV_"); at != std::wstring::npos) m_strDeviceId = id.substr(at + 4, 4);
        m_strBusName = L"NVMe";
        // Only a failed parent lookup marks Place. The open and NvmeStatus failures below return 0
        // without a mark.
        if (!GetParent()) return placeUnread(L"%s -> [DEV %d] GetParent fail\n", L"the parent");
        // The device must be open for NvmeStatus. Every path after this point closes it again.
        if (!DeviceOpen()) {
            ReportDebugMsg(L"%s -> [DEV %d] DeviceOpen fail\n", fn, m_nDevNum);
            return 0;
        }
        // Called directly, not through Issue: the failure line below is the only one.
        if (!NvmeStatus(nullptr, static_cast<std::uint32_t>(m_nvmeStatus.size()), m_nvmeStatus.data(), m_nDevNum)) {
            ReportDebugMsg(L"%s -> [DEV %d] NvmeStatus fail\n", fn, m_nDevNum);
            DeviceClose();
            return 0;
        }
        // On NVMe the driver is the controller's own service. On SATA, further down, it is the
        // parent's.
        std::wstring service;
        DeviceOperation::GetDevPropertyStr(m_devInst, SPDRP_SERVICE, service);
        m_strDriverName = Lower(service);
        ReportDebugMsg(L"%s -> [DEV %d] NVMe controller driver name: %s\n", fn, m_nDevNum, m_strDriverName);
        DeviceClose();
        return 1;
    }

    // Any other bus returns 1 with an empty bus name and driver.
    if (m_nBusType != kBusSata) return 1;  // reached through the AHCI controller: nothing more to find

    m_strBusName = L"SATA";
    if (!GetParent()) return placeUnread(L"%s -> [DEV %d] GetParent fail\n", L"the parent");
    ReportDebugMsg(L"%s -> [DEV %d] Get parent for %d: %d\n", fn, m_nDevNum, m_devInst, m_parentDevInst);
    std::wstring service, hardwareIds;
    DeviceOperation::GetDevPropertyStr(m_parentDevInst, SPDRP_SERVICE, service);
    m_strDriverName = Lower(service);
    // Without them a bridge would pass for a drive on no bridge.
    if (!DeviceOperation::GetDevPropertyStr(m_parentDevInst, SPDRP_HARDWAREID, hardwareIds))
        return placeUnread(L"%s -> [DEV %d] Get parent hardware IDs fail\n", L"the parent's hardware IDs");
    hardwareIds = Lower(hardwareIds);
    // Tests a prefix. The IDs were lowered first, so "USB\..." matches as well.
    if (hardwareIds.rfind(L"usb\\", 0) == 0) {
        // A USB-to-SATA bridge is its own port.
        m_portDevInst = m_parentDevInst;
        m_bUsbBridge = 1;
    } else {
        m_bUsbBridge = 0;
        if (!GetAhciController())
            return placeUnread(L"%s -> [DEV %d] Get AHCI controller info fail\n", L"the AHCI controller");
    }
    ReportDebugMsg(L"%s -> [DEV %d] Sata parent device driver name: %s, usb sata bridge: %d\n", fn, m_nDevNum,
                   m_strDriverName, m_bUsbBridge);
    // The result of this read is not checked, so the location can stay empty without a mark.
    DeviceOperation::GetDevPropertyStr(m_portDevInst, SPDRP_LOCATION_INFORMATION, m_strPortLocation);
    DWORD address = 0;
    // The port's address and then the disk's own address are both required. Either failure marks
    // Place and returns before the later field is set.
    if (!DeviceOperation::GetDevPropertyDWORD(m_portDevInst, SPDRP_ADDRESS, address))
        return placeUnread(L"%s -> [DEV %d] Get port address fail\n", L"the port address");
    m_dwPortAddress = address;
    if (!DeviceOperation::GetDevPropertyDWORD(m_devInst, SPDRP_ADDRESS, address))
        return placeUnread(L"%s -> [DEV %d] Get device address fail\n", L"the device address");
    m_dwDevAddress = address;
    ReportDebugMsg(L"%s -> [DEV %d] Get port location: %s\n", fn, m_nDevNum, m_strPortLocation);
    ReportDebugMsg(L"%s -> [DEV %d] Get port addr: 0x%08x, device address: 0x%08x\n", fn, m_nDevNum,
                   m_dwPortAddress, m_dwDevAddress);
    return 1;
}

// Clears the identity fields, lifts the Identity mark, opens the device and reads its name,
// capacity and sector size, then the per-bus texts, family and edition. It returns 1 only if no
// Identity fact is left marked, so a failed DRAM read that did not stop the steps still gives 0.
int VtxSSD::GetDiskInfo() {
    const wchar_t* fn = L"VtxSSD::GetDiskInfo";
    m_ullCapacity = 0;
    m_nSectorSize = 0;
    m_strDevName.clear();
    m_strDriveLetters.clear();
    m_identify.fill(0);
    m_llfSsdInfo.fill(0);
    m_szSerial.fill(0);
    m_szModel.fill(0);
    m_szFirmware.fill(0);
    m_szVendorText.fill(0);
    m_unread.Lift(UnreadFacts::Fact::Identity);

    if (!DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DEV %d] DeviceOpen fail\n", fn, m_nDevNum);
        MarkIdentityUnread(L"the open", false);
        return 0;
    }
    // Becomes true once this call has fixed the family. Until then, MarkIdentityUnread chooses the
    // family from what was already known.
    bool typeTold = false;
    // Every early return after the open goes through here, so the device is always closed before
    // returning.
    auto fail = [&](const wchar_t* message, const wchar_t* unread) {
        ReportDebugMsg(message, fn, m_nDevNum);
        MarkIdentityUnread(unread, typeTold);
        DeviceClose();
        return 0;
    };
    if (!DeviceGetDevName(m_strDevName)) return fail(L"%s -> [DEV %d] DeviceGetDevName fail\n", L"the device name");
    std::uint64_t capacity = 0;
    if (!DeviceCapacity(capacity)) return fail(L"%s -> [DEV %d] DeviceCapacity fail\n", L"the capacity");
    m_ullCapacity = capacity;
    // GetSectorSize always returns 1, so its result is ignored and the size may stay 0.
    GetSectorSize(m_nSectorSize);

    if (m_nBusType == kBusNvme) {
        // Relies on m_nvmeStatus as GetControllerInfo or ReadSerialNumber last filled it. Serial,
        // model and firmware sit at bytes 4, 24 and 64.
        std::memcpy(m_szSerial.data(), m_nvmeStatus.data() + kNvmeSerialAt, kNvmeSerialLen);
        std::memcpy(m_szModel.data(), m_nvmeStatus.data() + kNvmeModelAt, kNvmeModelLen);
        std::memcpy(m_szFirmware.data(), m_nvmeStatus.data() + kNvmeFirmwareAt, kNvmeFirmwareLen);
        SetDiskFromDevice();
        if (!NvmeStatusLun(nullptr, 0, static_cast<std::uint32_t>(m_nvmeLunData.size()), m_nvmeLunData.data(),
                           m_nDevNum))
            return fail(L"%s -> [DEV %d] NvmeStatusLun fail\n", L"the namespace data");
        // The first eight bytes of the namespace data, read little-endian.
        m_ullLbaCount = LoadLe64(m_nvmeLunData, 0);  // namespace size
        ReportDebugMsg(L"%s -> [DEV %d] Lba count: %I64u\n", fn, m_nDevNum, m_ullLbaCount);
        // The family comes from m_strDeviceId, and GetDramInfo needs it set, because only one
        // family reads the DRAM register.
        SetIcVersionForNvme();
        typeTold = true;
        // Its result decides no step here, but a flag left 0 would pass for a drive without
        // DRAM, and the family would write where such a drive keeps its image.
        if (!GetDramInfo()) MarkIdentityUnread(L"the DRAM flag", typeTold);
    } else if (m_nBusType == kBusSata) {
        if (!DeviceIdentify()) return fail(L"%s -> [DEV %d] DeviceIdentify fail\n", L"the IDENTIFY data");
        // Word i is built from bytes 2i (low) and 2i+1 (high) of m_identify.
        std::array<std::uint16_t, kIdentifySize / 2> words{};
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = LoadLe16(m_identify, i * 2);
        // The whole 48-bit count: the low 32 bits alone lose every drive of 2 TiB and more.
        m_ullLbaCount = LoadLe64(m_identify, kWordLba48 * 2);
        ReportDebugMsg(L"%s -> [DEV %d] Lba count: %I64u\n", fn, m_nDevNum, m_ullLbaCount);
        // On smaller drives the LLF information and the vendor text stay zero, so SataTypeOf
        // decides by the model alone.
        if (m_ullLbaCount > kLlfSsdInfoMinBlocks) {
            if (!DeviceLlfSsdInfo(0, static_cast<std::uint32_t>(m_llfSsdInfo.size()), m_llfSsdInfo.data()))
                return fail(L"%s -> [DEV %d] DeviceLlfSsdInfo fail\n", L"the LLF SSD information");
            ConvertIdentifyString(&words[kWordVendorText], kVendorTextWords, m_szVendorText.data());
        }
        // Reads word 77 of m_identify, so it must follow DeviceIdentify.
        GetSataSpeed();
        ConvertIdentifyString(&words[kWordSerial], kSerialWords, m_szSerial.data());
        ConvertIdentifyString(&words[kWordModel], kModelWords, m_szModel.data());
        ConvertIdentifyString(&words[kWordFirmware], kFirmwareWords, m_szFirmware.data());
        // The family needs both the model and the vendor text converted first.
        SetDiskFromDevice();
        SetIcVersionForSata();
        typeTold = true;
    } else if (m_nBusType == kBusSataViaAhci) {
        // No identify data: its texts stay empty and its device type is 0, so its edition
        // comes from the QM4120 register.
        m_nIcVersion = kTypeQM4120Nvme;
        typeTold = true;
    }

    // GetIcEdition picks its register by m_nIcVersion, so it must follow the family choice in each
    // branch. On a bus matching none of the branches, m_nIcVersion keeps whatever value it had.
    if (!GetIcEdition(&m_nIcEdition)) return fail(L"%s -> [DEV %d] Get IC edition fail\n", L"the IC edition");
    ReportDebugMsg(L"%s -> [DEV %d] Get IC edition: %d\n", fn, m_nDevNum, m_nIcEdition);
    DeviceClose();
    // Gives 0 even after every step passed if a failure that did not stop the steps, such as the
    // DRAM flag, left a mark.
    return m_unread.Unread(UnreadFacts::Fact::Identity) ? 0 : 1;
}

// Records what could not be read. If the family was not fixed yet, it chooses one from what is
// known, so m_nIcVersion never keeps a value from an earlier drive.
void VtxSSD::MarkIdentityUnread(const wchar_t* what, bool typeTold) {
    m_unread.Mark(UnreadFacts::Fact::Identity, what);
    if (!typeTold) {
        // Only what was read before the failure tells the family: an NVMe drive's device
        // identifier (read with the controller), or the bus of a drive reached through its
        // AHCI controller.  A SATA drive's family comes from IDENTIFY's texts, taken last.
        if (m_nBusType == kBusNvme && !m_strDeviceId.empty()) SetIcVersionForNvme();
        else if (m_nBusType == kBusSataViaAhci) m_nIcVersion = kTypeQM4120Nvme;
        else m_nIcVersion = kTypeUnknown;
    }
    ReportDebugMsg(L"%s -> [DEV %d] Identity incomplete: %s could not be read, device type %d\n",
                   L"VtxSSD::GetDiskInfo", m_nDevNum, m_unread.What(UnreadFacts::Fact::Identity), m_nIcVersion);
}

// An NVMe disk node is the controller's first child, or 0 if there is none. A SATA device is its
// own disk node. Other buses leave m_diskDevInst unchanged.
void VtxSSD::SetDiskFromDevice() {
    if (m_nBusType == kBusNvme) {
        DEVINST child = 0;
        m_diskDevInst = CM_Get_Child(&child, m_devInst, 0) == CR_SUCCESS ? child : 0;
    } else if (m_nBusType == kBusSata) {
        m_diskDevInst = m_devInst;
    }
}

// Re-reads only the serial and opens nothing itself. NVMe refreshes all of m_nvmeStatus and SATA
// all of m_identify. On any other bus it returns 1 with the serial zeroed.
int VtxSSD::ReadSerialNumber() {
    const wchar_t* fn = L"VtxSSD::ReadSerialNumber";
    m_szSerial.fill(0);
    if (m_nBusType == kBusNvme) {
        if (!NvmeStatus(nullptr, static_cast<std::uint32_t>(m_nvmeStatus.size()), m_nvmeStatus.data(), m_nDevNum)) {
            ReportDebugMsg(L"%s -> [DEV %d] NvmeStatus fail\n", fn, m_nDevNum);
            return 0;
        }
        std::memcpy(m_szSerial.data(), m_nvmeStatus.data() + kNvmeSerialAt, kNvmeSerialLen);
    } else if (m_nBusType == kBusSata) {
        if (!DeviceIdentify()) return 0;
        std::array<std::uint16_t, kSerialWords> words{};
        // Reads words 10-19 straight from the byte buffer at byte offset (10+i)*2.
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = LoadLe16(m_identify, (kWordSerial + i) * 2);
        ConvertIdentifyString(words.data(), kSerialWords, m_szSerial.data());
    }
    return 1;
}

// For the text "00 00 02 00", the last eleven characters are kept. ConvertHexStrToUint64 then
// drops the spaces, reads "00000200" and gives 0x200, so the size is 512.
int VtxSSD::GetSectorSize(int& size) {
    ShortText text{};
    size = 0;
    // A failed read gives no text to trust; the size stays 0 and identity goes on.
    if (!DeviceReadCapacity10(text)) return 1;
    std::wstring s = Trim(Wide(text));
    if (s.size() > kBlockLengthChars) s = s.substr(s.size() - kBlockLengthChars);
    std::uint64_t value = 0;
    ConvertHexStrToUint64(s, value);
    // The value is cut to 32 bits, then stored as an int.
    size = static_cast<int>(static_cast<std::uint32_t>(value));
    return 1;
}

// Bits 1-3 of word 77. For example, the word 0x0006 gives (6 >> 1) & 7 = 3. Values other than 1 to
// 3 leave m_strLinkSpeed as it was.
void VtxSSD::GetSataSpeed() {
    m_nSataSpeed = (LoadLe16(m_identify, kWordSataCaps * 2) >> 1) & 7;
    switch (m_nSataSpeed) {
        case 1: m_strLinkSpeed = L"Gen3 6.0Gbps / Gen1 1.5Gbps"; break;
        case 2: m_strLinkSpeed = L"Gen3 6.0Gbps / Gen2 3.0Gbps"; break;
        case 3: m_strLinkSpeed = L"Gen3 6.0Gbps / Gen3 6.0Gbps"; break;
        default: break;
    }
}

// Walks the capability list in m_pciConfig, starting from the pointer at byte 0x34. Each entry
// holds its ID at the entry's offset and the next pointer one byte later. A pointer of 0 or 0xFF
// ends the walk with nothing set.
void VtxSSD::GetPcieSpeed() {
    const wchar_t* fn = L"VtxSSD::GetPcieSpeed";
    constexpr int kPcieCapability = 0x10;
    constexpr std::size_t kLinkStatusAt = 18;
    // A capability list is at most 48 entries of 4 bytes; the bound also ends a loop.
    std::uint8_t at = m_pciConfig[0x34];
    for (int guard = 0; at != 0 && at != 0xFF && guard < 48; ++guard) {
        ReportDebugMsg(L"%s -> Cap point: 0x%02x, data: 0x%02x\n", fn, at, m_pciConfig[at]);
        if (m_pciConfig[at] == kPcieCapability) {
            // Only the link status can lie past the 256 bytes; the next pointer never does.
            if (!FitsLe(m_pciConfig.size(), at + kLinkStatusAt, 2)) return;
            const std::uint16_t status = LoadLe16(m_pciConfig, at + kLinkStatusAt);
            // The low four bits give the generation and the next six the lane count. For example,
            // a status of 0x0043 gives Gen3 with 4 lanes, shown as "NVMe Gen3  X4".
            m_nPcieGen = status & 0xF;
            m_nPcieLanes = (status >> 4) & 0x3F;
            m_strLinkSpeed = plat::Format(L"NVMe Gen%d  X%d", m_nPcieGen, m_nPcieLanes);
            ReportDebugMsg(L"%s -> Speed info: 0x%04x, gen: %d, lane: %d\n", fn, status, m_nPcieGen, m_nPcieLanes);
            return;
        }
        at = m_pciConfig[at + 1];
    }
}

// Only QM4230 reads the register. Every other family returns 1 with m_bDramPresent unchanged. For
// example, a word of 0x08000000 has bit 27 set, which gives 0.
int VtxSSD::GetDramInfo() {
    if (m_nIcVersion != kTypeQM4230) return 1;
    const wchar_t* fn = L"VtxSSD::GetDramInfo";
    std::uint32_t word = 0;
    if (!ReadReg32(kRegDram, word)) {
        ReportDebugMsg(L"%s -> [DEV %d] reg 0x%08x fail\n", fn, m_nDevNum, kRegDram);
        return 0;
    }
    // Bit 27 set: the controller runs without DRAM.
    m_bDramPresent = (word & (1u << 27)) ? 0 : 1;
    ReportDebugMsg(L"%s -> [DEV %d] DRAM: %d\n", fn, m_nDevNum, m_bDramPresent);
    return 1;
}

// A null pointer returns 0 without reading anything. Only the low nibble is kept: a word of 0x1234
// gives an edition of 4.
int VtxSSD::GetIcEdition(std::uint8_t* edition) {
    if (!edition) return 0;
    const std::uint32_t reg =
        (m_nIcVersion == kTypeQM4120Nvme || m_nIcVersion == kTypeQM4120Sata) ? kRegIcEditionQM4120 : kRegIcEdition;
    std::uint32_t word = 0;
    if (!ReadReg32(reg, word)) {
        ReportDebugMsg(L"%s -> [DEV %d] reg 0x%08x fail\n", L"VtxSSD::GetIcEdition", m_nDevNum, reg);
        return 0;
    }
    *edition = static_cast<std::uint8_t>(word & 0x0F);
    return 1;
}

// Matches lowercase substrings of the device ID. Any ID matching none of the four codes, including
// an empty one, is taken as QM4120Nvme.
void VtxSSD::SetIcVersionForNvme() {
    const std::wstring id = Lower(m_strDeviceId);
    if (Contains(id, L"2210") || Contains(id, L"2211")) m_nIcVersion = kTypeQM4120Nvme;
    else if (Contains(id, L"2212") || Contains(id, L"2213")) m_nIcVersion = kTypeQM4230;
    else m_nIcVersion = kTypeQM4120Nvme;
    ReportDebugMsg(L"%s -> [DEV %d] Device type: %s\n", L"VtxSSD::SetIcVersionForNvme", m_nDevNum, id);
}

// The first matching rule wins, and a text matching no code gives QM4120Sata. For example, a model
// containing "qm4340" with a vendor text containing "qm4120" gives QM4340.
int VtxSSD::SataTypeOf(const std::wstring& modelText, const std::wstring& vendorText) {
    const std::wstring model = Lower(modelText);
    const std::wstring vendor = Lower(vendorText);
    struct Rule {
        const std::wstring* text;
        const wchar_t* code;
        int type;
    };
    // The model decides before the vendor text.
    const Rule rules[] = {
        {&model, L"qm4120", kTypeQM4120Sata},  {&model, L"qm4340", kTypeQM4340},
        {&model, L"qm4450", kTypeQM4450},      {&vendor, L"qm4120", kTypeQM4120Sata},
        {&vendor, L"qm4340", kTypeQM4340},     {&vendor, L"qm4450", kTypeQM4450},
    };
    for (const Rule& r : rules)
        if (Contains(*r.text, r.code)) return r.type;
    return kTypeQM4120Sata;
}

// Gives the same SATA decision as GetDiskInfo from a raw IDENTIFY buffer, without touching any
// member. The buffer must hold kIdentifySize bytes.
int VtxSSD::SataTypeOfIdentify(const std::uint8_t* identify) {
    std::array<std::uint16_t, kIdentifySize / 2> words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = static_cast<std::uint16_t>(identify[i * 2] | identify[i * 2 + 1] << 8);
    // ConvertIdentifyString writes exactly count*2 bytes, so the extra element keeps a terminating
    // zero for Wide.
    std::array<char, kModelWords * 2 + 1> model{};
    std::array<char, kVendorTextWords * 2 + 1> vendor{};
    ConvertIdentifyString(&words[kWordModel], kModelWords, model.data());
    // As GetDiskInfo reads it: the vendor text only on a drive that carries LLF SSD information.
    std::uint64_t blocks = 0;
    // Words 103 down to 100 are shifted in high to low, which gives w103<<48 | w102<<32 | w101<<16
    // | w100, the same value as LoadLe64 at byte 200.
    for (int i = 3; i >= 0; --i) blocks = blocks << 16 | words[static_cast<std::size_t>(kWordLba48 + i)];
    if (blocks > kLlfSsdInfoMinBlocks) ConvertIdentifyString(&words[kWordVendorText], kVendorTextWords, vendor.data());
    return SataTypeOf(Wide(model), Wide(vendor));
}

void VtxSSD::SetIcVersionForSata() {
    m_nIcVersion = SataTypeOf(Wide(m_szModel), Wide(m_szVendorText));
    ReportDebugMsg(L"%s -> [DEV %d] Device type: %s\n", L"VtxSSD::SetIcVersionForSata", m_nDevNum,
                   Lower(Wide(m_szVendorText)));
}

// Each word holds two characters, high byte first, which are written in that order. Exactly
// count*2 bytes are written with no terminator, so out needs that much room.
void VtxSSD::ConvertIdentifyString(const std::uint16_t* words, int count, char* out) {
    if (!words || !out || count <= 0) return;
    std::memset(out, 0, static_cast<std::size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        out[2 * i] = static_cast<char>(words[i] >> 8);
        out[2 * i + 1] = static_cast<char>(words[i] & 0xFF);
    }
}

// Lowercases the text and drops its spaces before parsing. Text without a hex digit leaves value
// unchanged. A count that overflows saturates to all ones, and a minus sign negates modulo 2^64:
// "0x1f" gives 31 and "-1" gives 0xFFFFFFFFFFFFFFFF.
void VtxSSD::ConvertHexStrToUint64(const std::wstring& text, std::uint64_t& value) {
    std::wstring s;
    for (wchar_t c : Lower(text))
        if (c != L' ') s += c;
    // As "%I64x" reads: leading white space, a sign, an optional 0x, then hex digits.
    std::size_t i = 0;
    while (i < s.size() && std::iswspace(static_cast<wint_t>(s[i]))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == L'+' || s[i] == L'-')) negative = s[i++] == L'-';
    auto hex = [](wchar_t c) { return (c >= L'0' && c <= L'9') ? c - L'0' : (c >= L'a' && c <= L'f') ? c - L'a' + 10 : -1; };
    // "0x" is skipped only when a hex digit follows. So "0x" alone reads its "0" and gives 0.
    if (s.compare(i, 2, L"0x") == 0 && i + 2 < s.size() && hex(s[i + 2]) >= 0) i += 2;
    std::uint64_t v = 0;
    bool any = false, overflow = false;
    for (; i < s.size() && hex(s[i]) >= 0; ++i) {
        any = true;
        // The test comes before the shift. A nonzero top nibble would be shifted out, so a
        // seventeenth significant digit sets overflow.
        if (v >> 60) overflow = true;
        v = (v << 4) | static_cast<std::uint64_t>(hex(s[i]));
    }
    if (!any) return;
    if (overflow) v = ~std::uint64_t{0};
    value = negative ? 0 - v : v;
}

// Asks about volumes 0 to 25. Each success appends the letter 'A' plus the returned value, not the
// loop index, after a space, and the result is then trimmed: values 2 and 3 give "C D". The
// letters are cleared even when none is found, and that case returns 0.
int VtxSSD::GetAllPath() {
    const wchar_t* fn = L"VtxSSD::GetAllPath";
    if (!DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DEV %d] DeviceOpen fail\n", fn, m_nDevNum);
        return 0;
    }
    bool any = false;
    m_strDriveLetters.clear();
    for (std::uint8_t volume = 0; volume < 26; ++volume) {
        std::uint32_t value = 0;
        if (DeviceGetPath2(volume, value)) {
            m_strDriveLetters = plat::Format(L"%s %c", m_strDriveLetters, static_cast<wchar_t>(L'A' + value));
            any = true;
        }
    }
    m_strDriveLetters = Trim(m_strDriveLetters);
    DeviceClose();
    return any ? 1 : 0;
}
