// Device properties, instance identifiers and node state.
#include "device/DeviceOperation.h"

#include <vector>

#include "device/DeviceInfoList.h"
#include "foundation/ByteOrder.h"
#include "foundation/define.h"

namespace {

// Every whole-tree lookup in this file uses these flags. They give one list of all present devices
// of any class, which Find then walks for the wanted DEVINST.
constexpr DWORD kAllPresent = DIGCF_ALLCLASSES | DIGCF_PRESENT;
// The same count is passed to CM_Get_Device_IDW as the buffer's length, so the call writes no more
// characters than the buffer holds.
constexpr int kInstanceIdChars = 256;

}  // namespace

// On failure id stays empty rather than a result being returned. Callers such as
// GetDevPathForCreatefile and GetDeviceDriverVerAndDate test for that empty text.
void DeviceOperation::GetDeviceInstanceId(DEVINST devInst, std::wstring& id) {
    id.clear();
    std::vector<wchar_t> buffer(kInstanceIdChars, L'\0');
    if (CM_Get_Device_IDW(devInst, buffer.data(), kInstanceIdChars, 0) != CR_SUCCESS) return;
    // The copy stops at the first zero, so the zero fill after the identifier never reaches id.
    std::size_t n = 0;
    while (n < buffer.size() && buffer[n]) ++n;
    id.append(buffer.data(), n);
}

// Reads in two calls. The first, with no buffer, only learns the byte size; the second fills a
// buffer of that size. Returns 1 with empty text when the property exists but has no data, and 0
// when it cannot be read.
int DeviceOperation::ReadPropertyText(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property, std::wstring& text) {
    text.clear();
    DWORD type = REG_NONE;
    DWORD size = 0;
    BOOL ok = SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, nullptr, 0, &size);
    std::vector<wchar_t> buffer;
    // When data exists the first call fails for lack of room. A failure that reports size 0 leaves
    // ok false and the buffer empty, so the function returns 0.
    if (!ok && size > 0) {
        // Two characters more than the data, zeroed, so that even data without its
        // terminators ends in zeros.
        buffer.assign(size / sizeof(wchar_t) + 2, L'\0');
        // The second call is given the original byte size, not the enlarged count, so the two
        // added characters stay zero. For example, 10 bytes give 5 + 2 = 7 characters, of which
        // the property fills 5.
        ok = SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, reinterpret_cast<BYTE*>(buffer.data()),
                                               size, &size);
    }
    if (!ok) return 0;
    if (buffer.empty()) return 1;
    if (type == REG_SZ) {
        std::size_t n = 0;
        while (n < buffer.size() && buffer[n]) ++n;
        text.append(buffer.data(), n);
    } else if (type == REG_MULTI_SZ) {
        // The full count, with the two added zeros, is passed on. Data "a\0b\0\0" in seven
        // characters becomes "a\tb\t\t": every terminator of the data turns to a tab, and the
        // added zeros end the text.
        ConvertMultiSzToString(buffer.data(), static_cast<int>(buffer.size()), text);
    }
    return 1;
}

// Each call builds a fresh list of all present devices and searches it. It returns 0 when the list
// fails or devInst is not among its members.
int DeviceOperation::GetDevPropertyStr(DEVINST devInst, DWORD property, std::wstring& text) {
    text.clear();
    DeviceInfoList list(nullptr, nullptr, kAllPresent);
    if (!list.Valid()) {
        ReportDebugMsg(L"%s -> Get device infolist fail!\n", L"DeviceOperation::GetDevPropertyStr");
        return 0;
    }
    SP_DEVINFO_DATA data;
    if (!list.Find(devInst, data)) return 0;
    return ReadPropertyText(list.Handle(), data, property, text);
}

void DeviceOperation::ConvertMultiSzToString(wchar_t* buffer, int count, std::wstring& text) {
    text.clear();
    if (!buffer || count <= 0) return;
    // The last two characters stay: they end the text even when the data did not.  A count
    // below 2 turns nothing.
    for (int i = 0; i < count - 2; ++i)
        if (buffer[i] == L'\0') buffer[i] = L'\t';
    // The scan is capped at count, so a buffer with no zero left in range yields all count
    // characters.
    int n = 0;
    while (n < count && buffer[n]) ++n;
    text.assign(buffer, static_cast<std::size_t>(n));
}

// Starts with a 4-byte buffer and reads again into a buffer of the reported size when that is
// larger. Only the first four bytes become value. A shorter property keeps the zero fill, so bytes
// 34 12 give 0x1234.
int DeviceOperation::ReadPropertyNumber(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property, DWORD& value) {
    std::vector<BYTE> buffer(4, 0);
    DWORD type = REG_NONE;
    DWORD size = 0;
    BOOL ok = SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, buffer.data(), 4, &size);
    if (!ok && size > 4) {
        buffer.assign(size, 0);
        ok = SetupDiGetDeviceRegistryPropertyW(set, &data, property, &type, buffer.data(), size, &size);
    }
    if (!ok) return 0;
    // Little-endian: bytes 01 00 02 00 give 0x00020001.
    value = LoadLe32(buffer, 0);
    return 1;
}

// value is written only when the result is 1.
int DeviceOperation::GetDevPropertyDWORD(DEVINST devInst, DWORD property, DWORD& value) {
    DeviceInfoList list(nullptr, nullptr, kAllPresent);
    if (!list.Valid()) {
        ReportDebugMsg(L"%s-> Get device infolist fail!\n", L"DeviceOperation::GetDevPropertyDWORD");
        return 0;
    }
    SP_DEVINFO_DATA data;
    if (!list.Find(devInst, data)) return 0;
    return ReadPropertyNumber(list.Handle(), data, property, value);
}

namespace {

// GetDevPropertyStr joins the compatible IDs with tabs, and classCode may match anywhere in that
// text as a substring. The text is logged even when the read failed, and the result is then 0.
int HasCompatibleClass(const wchar_t* fn, DEVINST devInst, const wchar_t* classCode) {
    std::wstring ids;
    const int ok = DeviceOperation::GetDevPropertyStr(devInst, SPDRP_COMPATIBLEIDS, ids);
    ReportDebugMsg(L"%s -> campatible id: %s\n", fn, ids);
    return ok && ids.find(classCode) != std::wstring::npos ? 1 : 0;
}

}  // namespace

int DeviceOperation::IsAHCIDevice(DEVINST devInst) {
    return HasCompatibleClass(L"DeviceOperation::IsAHCIDevice", devInst, L"PCI\\CC_0106");
}

int DeviceOperation::IsNvmeDevice(DEVINST devInst) {
    return HasCompatibleClass(L"DeviceOperation::IsNvmeDevice", devInst, L"PCI\\CC_0108");
}

// The root node is located with no identifier, so re-enumeration covers the whole tree. The result
// is 1 only when both calls succeed.
int DeviceOperation::DeviceRescan() {
    DEVINST root = 0;
    if (CM_Locate_DevNodeW(&root, nullptr, CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) return 0;
    return CM_Reenumerate_DevNode(root, 0) == CR_SUCCESS ? 1 : 0;
}

// parent is written only on success.
int DeviceOperation::FindParentDevInst(DEVINST devInst, DEVINST& parent) {
    DEVINST found = 0;
    if (CM_Get_Parent(&found, devInst, 0) != CR_SUCCESS) return 0;
    parent = found;
    return 1;
}

// The list starts with the parent's first child, so devInst itself is among the results. Results
// are appended to whatever siblings already held.
int DeviceOperation::GetDeviceSiblings(DEVINST devInst, std::vector<DEVINST>& siblings) {
    DEVINST parent = 0;
    DEVINST child = 0;
    if (CM_Get_Parent(&parent, devInst, 0) != CR_SUCCESS) return 0;
    if (CM_Get_Child(&child, parent, 0) != CR_SUCCESS) return 0;
    siblings.push_back(child);
    DEVINST next = 0;
    while (CM_Get_Sibling(&next, child, 0) == CR_SUCCESS) {
        siblings.push_back(next);
        child = next;
    }
    return 1;
}

// The address property splits into device (high 16 bits) and function (low 16 bits): 0x00030001
// gives device 3, function 1. An output whose property is missing stays -1. The result is 1 only
// when both properties were read, though a partial result is still written.
int DeviceOperation::GetBDFNumByDevInst(DEVINST devInst, int& bus, int& device, int& function) {
    bus = -1;
    device = -1;
    function = -1;
    DWORD busNumber = 0;
    DWORD address = 0;
    const int haveBus = GetDevPropertyDWORD(devInst, SPDRP_BUSNUMBER, busNumber);
    if (haveBus) bus = static_cast<int>(busNumber);
    const int haveAddress = GetDevPropertyDWORD(devInst, SPDRP_ADDRESS, address);
    if (haveAddress) {
        device = static_cast<int>(address >> 16);
        function = static_cast<int>(address & 0xFFFF);
    }
    if (!haveBus || !haveAddress) return 0;
    ReportDebugMsg(L"%s -> busNum %d devNum %d funNum %d address 0x%X\n", L"DeviceOperation::GetBDFNumByDevInst", bus,
                   device, function, address);
    return 1;
}

// disabled is written only when the status is read. A problem code other than CM_PROB_DISABLED
// counts as not disabled.
int DeviceOperation::IsDeviceDisabled(DEVINST devInst, int& disabled) {
    const wchar_t* fn = L"DeviceOperation::IsDeviceDisabled";
    ULONG status = 0;
    ULONG problem = 0;
    if (CM_Get_DevNode_Status(&status, &problem, devInst, 0) != CR_SUCCESS) {
        ReportDebugMsg(L"%s -> Get devcie status fail\n", fn);
        return 0;
    }
    if ((status & DN_HAS_PROBLEM) && problem == CM_PROB_DISABLED) {
        disabled = 1;
        ReportDebugMsg(L"%s -> Device disabled\n", fn);
    } else {
        disabled = 0;
    }
    return 1;
}

// A change that waits for a restart still returns 1 and is only logged; just StateChange::Failed
// returns 0.
int DeviceOperation::EnableDevice(DEVINST devInst, int enable, DWORD scope) {
    const wchar_t* fn = L"DeviceOperation::EnableDevice";
    DeviceInfoList list(nullptr, nullptr, kAllPresent);
    if (!list.Valid()) {
        ReportDebugMsg(L"%s -> Get device infolist fail, GetLastError: %d!\n", fn, GetLastError());
        return 0;
    }
    SP_DEVINFO_DATA data;
    if (!list.Find(devInst, data)) return 0;

    const auto change = list.ChangeState(data, enable != 0, scope);
    if (change == DeviceInfoList::StateChange::Failed) {
        ReportDebugMsg(L"%s -> Fail to set state for the specific device!\n", fn);
        return 0;
    }
    if (change == DeviceInfoList::StateChange::NeedsRestart)
        ReportDebugMsg(L"%s -> Need to reboot the system......\n", fn);
    else
        ReportDebugMsg(L"%s -> Operation success!\n", fn);
    return 1;
}

// The first member whose SPDRP_DRIVER text equals key exactly, case included, wins. driver is
// reused, and ReadPropertyText clears it before each read.
int DeviceOperation::DriverKeyToDevInst(const std::wstring& key, DEVINST& devInst) {
    DeviceInfoList list(nullptr, nullptr, kAllPresent);
    if (!list.Valid()) return 0;
    SP_DEVINFO_DATA data;
    std::wstring driver;
    for (DWORD index = 0; list.At(index, data); ++index) {
        if (ReadPropertyText(list.Handle(), data, SPDRP_DRIVER, driver) && driver == key) {
            devInst = data.DevInst;
            return 1;
        }
    }
    return 0;
}
