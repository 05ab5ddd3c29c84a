// Opening devices, USB hub requests, the disk number and the PCI Express base address.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "device/DeviceHandle.h"
#include "device/DeviceInfoList.h"
#include "device/DeviceOperation.h"
#include "foundation/ByteOrder.h"
#include "foundation/define.h"
#include "platform/text.h"

namespace {

// Each size below is passed as both the input and the output length of its hub request, on one
// shared buffer.
constexpr DWORD kNodeInformationBytes = 76;
constexpr DWORD kConnectionInformationBytes = 365;
// The probe only has to carry the port and receive the needed length at byte 4; that length sizes
// the second request.
constexpr DWORD kDriverKeyProbeBytes = 10;
// Driver keys are registry key names: a few dozen characters.  A longer length reported by
// a hub is refused rather than allocated.
constexpr DWORD kDriverKeyMaxBytes = 8 + 2 * 1024;
// First guess at the MCFG table's size. A larger table is read again at its reported size.
constexpr std::size_t kMcfgBufferBytes = 256;
constexpr std::size_t kMcfgBaseAddressAt = 44;  // of the first configuration-space allocation

}  // namespace

// Resolves the device's interface path for interfaceGuid, then opens it. The result is
// INVALID_HANDLE_VALUE when the device has no such interface.
HANDLE DeviceOperation::OpenDevice(const GUID& interfaceGuid, DEVINST devInst) {
    std::wstring path;
    if (!GetDevPathForCreatefile(devInst, interfaceGuid, path)) return INVALID_HANDLE_VALUE;
    return OpenLoggedPath(L"DeviceOperation::OpenDevice", path);
}

HANDLE DeviceOperation::OpenHub(DEVINST hubDevInst) { return OpenDevice(GUID_DEVINTERFACE_USB_HUB, hubDevInst); }

// ports is written only on success. The same buffer carries the request and the answer.
int DeviceOperation::GetHubInfo(HANDLE hub, int& ports) {
    const wchar_t* fn = L"DeviceOperation::GetHubInfo";
    if (hub == INVALID_HANDLE_VALUE) {
        ReportDebugMsg(L"%s -> Open hub first\n", fn);
        return 0;
    }
    std::array<BYTE, kNodeInformationBytes> info{};
    DWORD returned = 0;
    if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_INFORMATION, info.data(), kNodeInformationBytes, info.data(),
                         kNodeInformationBytes, &returned, nullptr)) {
        ReportDebugMsg(L"%s -> DeviceIoControl IOCTL_USB_GET_NODE_INFORMATION fail, ErrorCode: %d\n", fn,
                       GetLastError());
        return 0;
    }
    ports = info[6];  // bNumberOfPorts of the hub descriptor
    return 1;
}

// The port, stored little-endian at byte 0, is the request's input, and the answer overwrites the
// same buffer. connected is 1 only for USB_CONNECTION_DEVICE_CONNECTED; isHub takes a single byte
// as it stands.
int DeviceOperation::GetHubConnectionInfo(HANDLE hub, int port, int& connected, int& isHub) {
    std::array<BYTE, kConnectionInformationBytes> info{};
    StoreLe32(info, 0, static_cast<std::uint32_t>(port));
    DWORD returned = 0;
    if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_INFORMATION, info.data(), kConnectionInformationBytes,
                         info.data(), kConnectionInformationBytes, &returned, nullptr)) {
        ReportDebugMsg(L"%s -> Get IOCTL_USB_GET_NODE_CONNECTION_INFORMATION fail, getlasterror: %d\n",
                       L"DeviceOperation::GetHubConnectionInfo", GetLastError());
        return 0;
    }
    connected = LoadLe32(info, 31) == USB_CONNECTION_DEVICE_CONNECTED ? 1 : 0;
    isHub = info[24];
    return 1;
}

// Walks the present devices exposing interfaceGuid until one whose parent is hub and whose address
// equals port. The end of the list returns 0 and logs the enumeration error. A member without an
// address is skipped, but a member whose parent cannot be found ends the walk with 0.
int DeviceOperation::GetHubDownPortDeviceInst(const GUID& interfaceGuid, DEVINST hub, int port, DEVINST& device) {
    const wchar_t* fn = L"DeviceOperation::GetHubDownPortDeviceInst";
    DeviceInfoList list(&interfaceGuid, nullptr, DIGCF_DEVICEINTERFACE | DIGCF_PRESENT);
    if (!list.Valid()) return 0;
    for (DWORD index = 0;; ++index) {
        ReportDebugMsg(L"%s -> Device index： %d\n", fn, index);
        SP_DEVINFO_DATA data;
        if (!list.At(index, data)) {
            ReportDebugMsg(L"%s -> SetupDiEnumDeviceInfo fail, index: %d, getlasterror: %d\n", fn, index,
                           GetLastError());
            return 0;
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, data.DevInst, 0) != CR_SUCCESS) return 0;
        DWORD address = 0;
        if (!ReadPropertyNumber(list.Handle(), data, SPDRP_ADDRESS, address)) continue;
        if (parent == hub && address == static_cast<DWORD>(port)) {
            ReportDebugMsg(L"%s -> Get dev inst for (Hub: %u, Port: %d) -> (Device: %u, Address: %d)\n", fn, hub,
                           port, data.DevInst, address);
            device = data.DevInst;
            return 1;
        }
    }
}

// Two requests: a probe that learns the byte count, then the full request at that size. name is
// written only on success.
int DeviceOperation::GetDriverKeyName(HANDLE hub, int port, std::wstring& name) {
    const wchar_t* fn = L"DeviceOperation::GetDriverKeyName";
    std::array<BYTE, kDriverKeyProbeBytes> probe{};
    StoreLe32(probe, 0, static_cast<std::uint32_t>(port));
    DWORD returned = 0;
    if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, probe.data(), kDriverKeyProbeBytes,
                         probe.data(), kDriverKeyProbeBytes, &returned, nullptr)) {
        ReportDebugMsg(L"%s -> Get IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME 1 fail, portNum: %d, nBytes: %u, "
                       L"getlasterror: %d\n",
                       fn, port, returned, GetLastError());
        return 0;
    }
    const DWORD needed = LoadLe32(probe, 4);
    // The probe's own 10 bytes and anything above 2056 are refused. A reported 60 allocates 60
    // bytes; 5000 is refused.
    if (needed <= kDriverKeyProbeBytes || needed > kDriverKeyMaxBytes) {
        ReportDebugMsg(L"%s -> Driver key name len invalid\n", fn);
        return 0;
    }
    std::vector<BYTE> key(needed, 0);
    // The full request carries the port at byte 0 again.
    StoreLe32(key, 0, static_cast<std::uint32_t>(port));
    if (!DeviceIoControl(hub, IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME, key.data(), needed, key.data(), needed,
                         &returned, nullptr)) {
        ReportDebugMsg(L"%s -> Get IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME 2 fail, portNum: %d, nBytes: %u, "
                       L"getlasterror: %d\n",
                       fn, port, needed, GetLastError());
        return 0;
    }
    // The name runs from byte 8 to its terminator, and never past what the hub returned.
    const std::size_t end = std::min<std::size_t>(returned, key.size());
    std::u16string text;
    // UTF-16 units are read two bytes at a time, and the loop test leaves a trailing odd byte
    // unread. With 15 bytes returned, units at 8, 10 and 12 are read and byte 14 is skipped.
    for (std::size_t at = 8; at + 2 <= end; at += 2) {
        const char16_t c = LoadLe16(key, at);
        if (c == u'\0') break;
        text.push_back(c);
    }
    name = plat::FromUtf16(text);
    ReportDebugMsg(L"%s -> Get device driver key name: %s\n", fn, name);
    return 1;
}

// Returns -1 when the device cannot be opened or the number query fails. The handle closes when h
// goes out of scope.
int DeviceOperation::GetDiskNum(DEVINST devInst, const GUID& interfaceGuid) {
    DeviceHandle h(OpenDevice(interfaceGuid, devInst));
    if (!h.Valid()) return -1;
    const auto number = QueryDeviceNumber(L"DeviceOperation::GetDiskNum", h.Get());
    return number ? number->number : -1;
}

// First learns the byte size of the ACPI table-ID list, then reads it and looks for the MCFG
// signature among its four-byte entries. baseAddress is written only when the result is 1.
int DeviceOperation::GetPciExpressBaseAddress(std::uint64_t& baseAddress) {
    const UINT idBytes = EnumSystemFirmwareTables(FIRMWARE_TABLE_PROVIDER_ACPI, nullptr, 0);
    if (idBytes == 0) return 0;
    std::vector<BYTE> ids(idBytes, 0);
    if (EnumSystemFirmwareTables(FIRMWARE_TABLE_PROVIDER_ACPI, ids.data(), idBytes) != idBytes) return 0;
    bool haveMcfg = false;
    // A trailing part shorter than four bytes is not compared.
    for (std::size_t at = 0; at + 4 <= ids.size(); at += 4)
        if (LoadLe32(ids, at) == ACPI_TABLE_MCFG) haveMcfg = true;
    if (!haveMcfg) return 0;

    std::vector<BYTE> table(kMcfgBufferBytes, 0);
    UINT size = GetSystemFirmwareTable(FIRMWARE_TABLE_PROVIDER_ACPI, ACPI_TABLE_MCFG, table.data(),
                                       static_cast<DWORD>(table.size()));
    if (size > table.size()) {  // a table of many segments: nothing was copied yet
        table.assign(size, 0);
        // The second call uses the first call's reported size. If the table grew between the
        // calls, size again exceeds the buffer and the test below returns 0.
        size = GetSystemFirmwareTable(FIRMWARE_TABLE_PROVIDER_ACPI, ACPI_TABLE_MCFG, table.data(), size);
    }
    // A table that ends before the first allocation has no base address to give.
    if (size > table.size() || !FitsLe(size, kMcfgBaseAddressAt, 8)) return 0;
    // Eight little-endian bytes at offset 44.
    baseAddress = LoadLe64(table, kMcfgBaseAddressAt);
    return 1;
}
