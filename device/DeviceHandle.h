#pragma once
// Opening device paths and asking a device for its storage device number, as the device-tree
// and disk functions do it, and a handle that closes itself.
#include <optional>
#include <string>

#include "device/WinDeviceIo.h"

// A device handle closed with the object, and only when the open succeeded, so that no path
// closes a handle twice or one that never opened.
class DeviceHandle {
public:
    explicit DeviceHandle(HANDLE handle) : handle_(handle) {}
    ~DeviceHandle() {
        if (Valid()) CloseHandle(handle_);
    }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// Opens the path for reading and writing, shared for reading and writing, as an existing
// file; the invalid handle value on failure.
HANDLE OpenReadWrite(const std::wstring& path);

// OpenReadWrite after logging "%s -> disk path: %s\n"; a failure logs
// "%s -> Open Card Fail, Getlasterror: %d!\n".  fn names the caller.
HANDLE OpenLoggedPath(const wchar_t* fn, const std::wstring& path);

// STORAGE_DEVICE_NUMBER.
struct StorageDeviceNumber {
    int type = 0;
    int number = 0;
    int partition = 0;
};

// IOCTL_STORAGE_GET_DEVICE_NUMBER on the handle.  Logs "%s -> %d %d %d\n" with the answer,
// or "%s -> IOCTL_STORAGE_GET_DEVICE_NUMBER Error: %ld\n" with the last error and gives none.
std::optional<StorageDeviceNumber> QueryDeviceNumber(const wchar_t* fn, HANDLE handle);
