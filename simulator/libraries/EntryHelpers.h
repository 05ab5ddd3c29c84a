#pragma once
// Small pieces the library entry points share: caller buffers, transfer checks, and what
// both libraries tell of a drive's disk.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "foundation/define.h"
#include "simulator/firmware/SimDrive.h"
#include "simulator/windows/DiskLayer.h"

namespace sim {

// Copies a text into a caller's zero-filled buffer of `size` bytes, zero-terminated.
inline bool PutText(char* buffer, std::size_t size, const std::string& text) {
    if (!buffer || size == 0) return false;
    std::memset(buffer, 0, size);
    std::memcpy(buffer, text.data(), std::min(text.size(), size - 1));
    return true;
}

// Copies data into a caller's buffer of `length` bytes; the buffer must hold all of it,
// and what lies beyond the data is zeroed.
template <std::size_t N>
bool PutData(std::uint8_t* buffer, std::size_t length, const std::array<std::uint8_t, N>& data,
             const char* function) {
    if (!buffer || length < N) {
        ReportDebugMsg(L"%S -> buffer of %u bytes, %u needed\n", function, length, N);
        return false;
    }
    std::memcpy(buffer, data.data(), N);
    std::memset(buffer + N, 0, length - N);
    return true;
}

// A transfer of `count` 512-byte blocks: not empty, within the drive's longest transfer,
// and with a byte length that agrees with the count when the caller gives one.
inline bool CheckBlocks(std::uint64_t count, std::uint64_t byteLength, const void* buffer, const char* function) {
    if (!buffer || count == 0) {
        ReportDebugMsg(L"%S -> no buffer or no blocks\n", function);
        return false;
    }
    if (count * SimDrive::kBlock > SimDrive::kMaxTransferBytes) {
        ReportDebugMsg(L"%S -> %I64u blocks exceed the longest transfer (%u bytes)\n", function, count,
                       SimDrive::kMaxTransferBytes);
        return false;
    }
    if (byteLength != count * SimDrive::kBlock) {
        ReportDebugMsg(L"%S -> byte length %I64u does not match %I64u blocks\n", function, byteLength, count);
        return false;
    }
    return true;
}

inline std::uint32_t LoadWord(const std::uint8_t* data) {
    return static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
           (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
}

inline void StoreWord(std::uint8_t* data, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) data[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Register accesses are one 32-bit word.
inline bool CheckRegister(std::uint64_t length, const void* data, const char* function) {
    if (!data || length != 4) {
        ReportDebugMsg(L"%S -> register access of %I64u bytes refused (4 expected)\n", function, length);
        return false;
    }
    return true;
}

inline bool CheckMemoryRange(std::uint32_t address, std::uint64_t length, const char* function) {
    if (!AddressSpace::Fits(address, static_cast<std::size_t>(length))) {
        ReportDebugMsg(L"%S -> 0x%08x + %I64u bytes passes the top of the address space\n", function, address,
                       length);
        return false;
    }
    return true;
}

// The drive's Windows disk number; -1 when its disk is not in the tree.
inline int DiskNumberOf(const SimDrive& drive) {
    const auto n = TheDiskLayer().NumberOf(drive.diskNode());
    return n ? static_cast<int>(*n) : -1;
}

// The device name: the disk's "\\\\.\\PhysicalDriveN" (1024 bytes of narrow text).
inline bool PutDevName(char* name, const SimDrive& drive) {
    const int n = DiskNumberOf(drive);
    return n >= 0 && PutText(name, 1024, drive.DeviceName(n));
}

inline bool PutDiskNumber(int* diskNumber, const SimDrive& drive) {
    const int n = DiskNumberOf(drive);
    if (!diskNumber || n < 0) return false;
    *diskNumber = n;
    return true;
}

// The volume-th volume of the drive's disk, counted in letter order: its letter, 0 for A.
// No such volume fails.
inline bool PutVolumeLetter(std::uint8_t volume, std::uint32_t* value, const SimDrive& drive) {
    const std::vector<wchar_t> letters = TheDiskLayer().LettersOf(drive.diskNode());
    if (!value || volume >= letters.size()) return false;
    *value = static_cast<std::uint32_t>(letters[volume] - L'A');
    return true;
}

// The block-status data of one die, as both libraries' ...GetBsInfo give it.
inline bool GetBlockStatus(SimDrive& drive, std::uint8_t channel, std::uint8_t chipEnable, std::uint8_t lun,
                           std::uint32_t count, std::uint64_t byteLength, std::uint8_t* buffer, const char* function) {
    if (!CheckBlocks(count, byteLength, buffer, function)) return false;
    if (!drive.GetBlockStatus(channel, chipEnable, lun, count, {buffer, static_cast<std::size_t>(byteLength)})) {
        ReportDebugMsg(L"%S -> no block-status data for CH%u CE%u LUN%u, %u sectors\n", function, channel, chipEnable,
                       lun, count);
        return false;
    }
    return true;
}

}  // namespace sim
