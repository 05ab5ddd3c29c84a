#pragma once
// The disk side of the simulated device I/O: what a disk or a volume answers (device
// number, drive layout, deleting it, reading it again), from the disk layer.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "device/WinDeviceIo.h"
#include "simulator/windows/DeviceNodes.h"

namespace sim {

struct IoRequest {
    std::span<const std::uint8_t> in;
    std::span<std::uint8_t> out;
    DWORD returned = 0;
};

// What a handle opened: a device of the tree, or a volume by its letter.
struct OpenTarget {
    DevInstId node = 0;     // the device; for a volume its disk (0: a letter without a disk)
    wchar_t volume = 0;     // the volume's letter, upper case; 0 for a device
    bool writable = false;  // opened with GENERIC_WRITE
};

// The letter of a volume path "\\\\.\\X:", upper case.
std::optional<wchar_t> VolumeLetter(const std::wstring& path);

bool IsDiskRequest(DWORD code);

// 0 with the last error set on failure.
BOOL AnswerDiskRequest(const OpenTarget& target, const DeviceNode& disk, DWORD code, IoRequest& r);
BOOL AnswerVolumeRequest(const OpenTarget& target, DWORD code, IoRequest& r);

}  // namespace sim
