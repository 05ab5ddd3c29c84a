#pragma once
// The Windows device input and output that the device-tree and disk functions use:
// opening a device path, device requests, volumes and the system folder, and the system
// firmware tables.  A Windows build takes them from <windows.h>; here simulator/ answers
// them from the simulated device tree and its disks (device-interface paths,
// "\\\\.\\PhysicalDriveN" and volumes "\\\\.\\X:" open; USB hub, device-number and
// drive-layout requests are answered from them; anything else fails as on a machine
// without it).
// Request buffers are bytes in the Windows layouts, little-endian; text inside them is
// UTF-16LE as on Windows.
#include "device/WinTypes.h"

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x1;
inline constexpr DWORD FILE_SHARE_WRITE = 0x2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// Gives INVALID_HANDLE_VALUE and sets the last error when the path names no device.
HANDLE CreateFileW(const wchar_t* fileName, DWORD desiredAccess, DWORD shareMode, void* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL CloseHandle(HANDLE handle);
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize, void* outBuffer,
                     DWORD outBufferSize, DWORD* bytesReturned, void* overlapped);

inline HANDLE CreateFile(const wchar_t* fileName, DWORD access, DWORD share, void* security, DWORD disposition,
                         DWORD flags, HANDLE templateFile) {
    return CreateFileW(fileName, access, share, security, disposition, flags, templateFile);
}

// ---- Request codes ----
// USB hubs: USB_NODE_INFORMATION (76 bytes, port count at byte 6),
// USB_NODE_CONNECTION_INFORMATION (35 bytes and 11 per pipe: port number at 0, device-is-hub
// at 24, 32-bit connection status at 31), USB_NODE_CONNECTION_DRIVERKEY_NAME (port number
// at 0, 32-bit needed length in bytes at 4, UTF-16LE name from 8).
inline constexpr DWORD IOCTL_USB_GET_NODE_INFORMATION = 0x00220408;
inline constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_INFORMATION = 0x0022040C;
inline constexpr DWORD IOCTL_USB_GET_NODE_CONNECTION_DRIVERKEY_NAME = 0x00220420;
inline constexpr DWORD USB_CONNECTION_NO_DEVICE = 0;  // USB_CONNECTION_STATUS values
inline constexpr DWORD USB_CONNECTION_DEVICE_CONNECTED = 1;
// Storage and disks: STORAGE_DEVICE_NUMBER is 12 bytes (device type, device number,
// partition number; a volume gives its disk's number and its partition, a disk
// partition 0).
inline constexpr DWORD IOCTL_STORAGE_GET_DEVICE_NUMBER = 0x002D1080;
inline constexpr DWORD IOCTL_DISK_GET_DRIVE_LAYOUT_EX = 0x00070050;
// Needs a handle opened for writing.
inline constexpr DWORD IOCTL_DISK_DELETE_DRIVE_LAYOUT = 0x0007C100;
inline constexpr DWORD IOCTL_DISK_UPDATE_PROPERTIES = 0x00070140;
inline constexpr DWORD FILE_DEVICE_DISK = 0x07;
// DRIVE_LAYOUT_INFORMATION_EX: partition style at 0, partition count at 4, then at 8 the
// MBR signature (4 bytes) or the GPT disk id (16), first usable offset (8), usable length
// (8) and entry count (4); the PARTITION_INFORMATION_EX entries follow from 48, 144 bytes
// each: style at 0, starting offset at 8, length at 16, partition number at 24; MBR type
// at 32, boot indicator at 33, recognised at 34, hidden sectors at 36; GPT type at 32,
// partition id at 48, attributes at 64, UTF-16 name of 36 characters at 72.  An MBR
// layout lists its entries in fours (the unused ones zero); a raw disk lists none.
inline constexpr DWORD PARTITION_STYLE_MBR = 0;
inline constexpr DWORD PARTITION_STYLE_GPT = 1;
inline constexpr DWORD PARTITION_STYLE_RAW = 2;
inline constexpr DWORD kDriveLayoutHeadBytes = 48;
inline constexpr DWORD kPartitionEntryBytes = 144;

// ---- Volumes and the system folder ----
// The drive letters in use: bit n for the letter 'A' + n.
DWORD GetLogicalDrives();
// The system folder ("C:\\Windows\\system32") into buffer, size characters: its length
// without the terminator, or the size it needs with the terminator when it does not fit
// (nothing is copied then); 0 on failure, with the last error.
UINT GetSystemDirectoryW(wchar_t* buffer, UINT size);
inline UINT GetSystemDirectory(wchar_t* buffer, UINT size) { return GetSystemDirectoryW(buffer, size); }

// ---- System firmware tables ----
inline constexpr DWORD FIRMWARE_TABLE_PROVIDER_ACPI = 0x41435049;  // 'ACPI'
// The ACPI provider's table identifiers are the tables' four signature bytes read as a
// little-endian DWORD ("MCFG" is 0x4746434D).
inline constexpr DWORD ACPI_TABLE_MCFG = 0x4746434D;
// Both give the byte count the full answer needs (0 on failure) and copy only when the
// buffer holds it all.
UINT EnumSystemFirmwareTables(DWORD provider, void* buffer, DWORD bufferSize);
UINT GetSystemFirmwareTable(DWORD provider, DWORD tableId, void* buffer, DWORD bufferSize);
