/*
 * Opens device paths with logging and asks a device for its storage device number. The 12-byte
 * answer is read as three little-endian 32-bit words: type, number and partition. Each failure is
 * logged with the caller's name and the last error.
 */
#include "device/DeviceHandle.h"

#include <array>

#include "foundation/ByteOrder.h"
#include "foundation/define.h"

HANDLE OpenReadWrite(const std::wstring& path) {
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, 0, nullptr);
}

HANDLE OpenLoggedPath(const wchar_t* fn, const std::wstring& path) {
    ReportDebugMsg(L"%s -> disk path: %s\n", fn, path);
    HANDLE h = OpenReadWrite(path);
    // GetLastError is read as an argument, straight after the failed open.
    if (h == INVALID_HANDLE_VALUE) ReportDebugMsg(L"%s -> Open Card Fail, Getlasterror: %d!\n", fn, GetLastError());
    return h;
}

std::optional<StorageDeviceNumber> QueryDeviceNumber(const wchar_t* fn, HANDLE handle) {
    // Zero-initialised, so any byte the call does not write reads as 0.
    std::array<BYTE, 12> record{};
    DWORD returned = 0;
    if (!DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, record.data(), 12, &returned,
                         nullptr)) {
        ReportDebugMsg(L"%s -> IOCTL_STORAGE_GET_DEVICE_NUMBER Error: %ld\n", fn, GetLastError());
        return std::nullopt;
    }
    StorageDeviceNumber n;
    n.type = static_cast<int>(LoadLe32(record, 0));
    n.number = static_cast<int>(LoadLe32(record, 4));
    n.partition = static_cast<int>(LoadLe32(record, 8));
    ReportDebugMsg(L"%s -> %d %d %d\n", fn, n.type, n.number, n.partition);
    return n;
}
