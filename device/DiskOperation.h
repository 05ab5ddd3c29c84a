#pragma once
// Static functions over Windows disks: opening a disk, its disk number, the disk that holds
// the system, drive letters as disk and partition numbers, and the drive layout, read or
// deleted.  Every failure is a result (0, -1, the invalid handle value); a handle given out
// is the caller's to close, and no path closes a handle whose open failed.
#include <string>

#include "device/WinDeviceIo.h"

class DiskOperation {
public:
    DiskOperation() {}
    ~DiskOperation() {}

    // What IOCTL_DISK_GET_DRIVE_LAYOUT_EX is read into.
    static constexpr unsigned kLayoutBufferBytes = 5000;

    static int Init();

    // ---- opening (the caller closes the handle) ----
    static HANDLE OpenDevice(const std::wstring& path);
    // The disk's device-interface path.
    static HANDLE OpenDisk(DEVINST devInst);
    // "\\\\.\\PhysicalDriveN".
    static HANDLE OpenDiskByNum(unsigned diskNumber);

    // ---- disk numbers ----
    static int GetDiskNum(DEVINST devInst);
    // The disk that holds the volume of the letter.
    static int GetDiskNum(wchar_t driveLetter);
    // Names no disk: -1.
    static int GetDiskNum(const std::wstring& text);
    // The disk of the system folder's volume; -1 when it cannot be told.
    static int GetSystemDiskNum();

    // ---- partitions ----
    // Removes the disk's partition table and has the system read the empty layout.  The
    // system disk is never touched, nor any disk while the system disk cannot be told.
    static int DeleteDriveLayout(unsigned diskNumber);
    // The first size bytes (at most kLayoutBufferBytes) of the disk's drive layout.
    static int GetDiskLayout(DEVINST devInst, BYTE* buffer, unsigned size);
    static int GetPartitionLocation(wchar_t driveLetter, int& diskNumber, int& partitionNumber);
    // The index of the letter (2 for C) of the partition's volume.
    static int GetPartitionDriveLetter(int diskNumber, BYTE partitionNumber, int& driveIndex);
};
