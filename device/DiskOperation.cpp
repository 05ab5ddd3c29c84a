/*
 * Opens disks and volumes and maps between device nodes, drive letters, disk numbers and partition
 * numbers. Each handle is wrapped in a DeviceHandle, which closes it, and QueryDeviceNumber reads
 * the disk and partition numbers. Disk-number functions return -1 on failure and the others return
 * 0. DeleteDriveLayout first finds the system disk through the letter of the system directory and
 * refuses that disk, or any disk when the system disk's number cannot be found.
 */
#include "device/DiskOperation.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "device/DeviceHandle.h"
#include "device/DeviceOperation.h"
#include "foundation/define.h"
#include "platform/wformat.h"

namespace {

// Buffer length in characters for GetSystemDirectoryW.
constexpr UINT kSystemDirectoryChars = 260;
constexpr int kFirstHardDiskLetter = 2;  // C: A and B are floppy letters
constexpr int kLetters = 26;

// 'C' gives \\.\C:, the volume device of that letter.
std::wstring VolumePath(wchar_t driveLetter) { return plat::Format(L"\\\\.\\%c:", driveLetter); }

}  // namespace

// There is nothing to prepare; the result is always 1.
int DiskOperation::Init() { return 1; }

HANDLE DiskOperation::OpenDevice(const std::wstring& path) {
    HANDLE h = OpenReadWrite(path);
    if (h == INVALID_HANDLE_VALUE)
        ReportDebugMsg(L"%s -> Open disk Fail, Getlasterror: %d!\n", L"DiskOperation::OpenDevice", GetLastError());
    return h;
}

HANDLE DiskOperation::OpenDisk(DEVINST devInst) {
    std::wstring path;
    if (!DeviceOperation::GetDevPathForCreatefile(devInst, GUID_DEVINTERFACE_DISK, path)) return INVALID_HANDLE_VALUE;
    return OpenLoggedPath(L"DiskOperation::OpenDisk", path);
}

// 2 gives \\.\PhysicalDrive2.
HANDLE DiskOperation::OpenDiskByNum(unsigned diskNumber) {
    return OpenLoggedPath(L"DiskOperation::OpenDiskByNum", plat::Format(L"\\\\.\\PhysicalDrive%u", diskNumber));
}

int DiskOperation::GetDiskNum(DEVINST devInst) {
    DeviceHandle h(OpenDisk(devInst));
    if (!h.Valid()) return -1;
    const auto number = QueryDeviceNumber(L"DiskOperation::GetDiskNum", h.Get());
    return number ? number->number : -1;
}

// The number of the disk that holds the volume of driveLetter.
int DiskOperation::GetDiskNum(wchar_t driveLetter) {
    DeviceHandle h(OpenDevice(VolumePath(driveLetter)));
    if (!h.Valid()) return -1;
    const auto number = QueryDeviceNumber(L"DiskOperation::GetDiskNum", h.Get());
    return number ? number->number : -1;
}

int DiskOperation::GetDiskNum(const std::wstring&) {
    // 0 would name a disk, usually the system disk.
    return -1;
}

// The system directory's first character serves as its drive letter: C:\Windows gives 'C'.
int DiskOperation::GetSystemDiskNum() {
    std::array<wchar_t, kSystemDirectoryChars> folder{};
    const UINT length = GetSystemDirectoryW(folder.data(), kSystemDirectoryChars);
    // A folder that does not fit was not copied: its letter is not known either.
    if (length == 0 || length >= kSystemDirectoryChars) {
        ReportDebugMsg(L"GetSystemDiskNum() Error: %ld\n", GetLastError());
        return -1;
    }
    return GetDiskNum(folder[0]);
}

// Steps run in this order: the system disk number, refusal of that disk, opening, deletion, then
// the update. Each failure returns 0 before the next step.
int DiskOperation::DeleteDriveLayout(unsigned diskNumber) {
    const int systemDisk = GetSystemDiskNum();
    // Without the system disk's number every disk might be it.
    if (systemDisk < 0) {
        ReportDebugMsg(L"system disk unknown......\n");
        return 0;
    }
    if (diskNumber == static_cast<unsigned>(systemDisk)) {
        ReportDebugMsg(L"disk number invalid......\n");
        return 0;
    }
    DeviceHandle h(OpenReadWrite(plat::Format(L"\\\\.\\PhysicalDrive%d", diskNumber)));
    if (!h.Valid()) {
        ReportDebugMsg(L"CreateFile() Error: %ld\n", GetLastError());
        return 0;
    }
    DWORD returned = 0;
    if (!DeviceIoControl(h.Get(), IOCTL_DISK_DELETE_DRIVE_LAYOUT, nullptr, 0, nullptr, 0, &returned, nullptr)) {
        ReportDebugMsg(L"IOCTL_DISK_DELETE_DRIVE_LAYOUT Error: %ld\n", GetLastError());
        return 0;
    }
    // The system reads the now empty layout.
    if (!DeviceIoControl(h.Get(), IOCTL_DISK_UPDATE_PROPERTIES, nullptr, 0, nullptr, 0, &returned, nullptr)) {
        ReportDebugMsg(L"IOCTL_DISK_UPDATE_PROPERTIES Error: %ld\n", GetLastError());
        return 0;
    }
    return 1;
}

// Reads the layout into a kLayoutBufferBytes buffer and copies the smaller of size and that length
// into buffer. buffer must hold size bytes: size 100 copies 100.
int DiskOperation::GetDiskLayout(DEVINST devInst, BYTE* buffer, unsigned size) {
    DeviceHandle h(OpenDisk(devInst));
    if (!h.Valid()) {
        ReportDebugMsg(L"CreateFile() Error: %ld\n", GetLastError());
        return 0;
    }
    std::vector<BYTE> layout(kLayoutBufferBytes, 0);
    DWORD returned = 0;
    if (!DeviceIoControl(h.Get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, layout.data(), kLayoutBufferBytes,
                         &returned, nullptr)) {
        ReportDebugMsg(L"%s -> IOCTL_DISK_GET_DRIVE_LAYOUT_EX Error: %ld\n", L"DiskOperation::GetDiskLayout",
                       GetLastError());
        return 0;
    }
    // Never more than the layout buffer holds.
    std::memcpy(buffer, layout.data(), std::min(size, kLayoutBufferBytes));
    return 1;
}

// Both outputs are written only when the result is 1.
int DiskOperation::GetPartitionLocation(wchar_t driveLetter, int& diskNumber, int& partitionNumber) {
    DeviceHandle h(OpenDevice(VolumePath(driveLetter)));
    if (!h.Valid()) return 0;
    const auto number = QueryDeviceNumber(L"DiskOperation::GetPartitionLocation", h.Get());
    if (!number) return 0;
    diskNumber = number->number;
    partitionNumber = number->partition;
    return 1;
}

// Walks the letters C through Z that exist, and the first whose volume lies on diskNumber and
// partitionNumber wins. driveIndex is the letter's index from A, so C gives 2.
int DiskOperation::GetPartitionDriveLetter(int diskNumber, BYTE partitionNumber, int& driveIndex) {
    const DWORD mask = GetLogicalDrives();
    for (int index = kFirstHardDiskLetter; index < kLetters; ++index) {
        // Bit n of the mask stands for letter 'A' + n.
        if (!(mask & (DWORD{1} << index))) continue;
        const auto letter = static_cast<wchar_t>(L'A' + index);
        int disk = -1, partition = -1;
        // A letter that tells no location (an optical drive, a network share) is no match.
        if (!GetPartitionLocation(letter, disk, partition)) continue;
        if (disk == diskNumber && partition == partitionNumber) {
            driveIndex = index;
            return 1;
        }
        ReportDebugMsg(L"%s -> driveLetter: %c, diskIndex: %u, partitionIndex: %u\n",
                       L"DiskOperation::GetPartitionDriveLetter", letter, disk, partition);
    }
    return 0;
}
