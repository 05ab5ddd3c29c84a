#pragma once
// The firmware-log dump that CTestThread::OnDumpFwLog runs on the worker for its current
// drive.  Qt-free.
#include <cstdint>
#include <string>

// Areas and sizes of the dump files (the steps are CTestThread::Dump...).
namespace FwLogDump {
constexpr std::uint32_t kGvAddress = 0x80200000;
constexpr int kGvBlocks = 128;
constexpr std::uint32_t kFpAddress = 0x00200000;
constexpr int kFpBlocks = 2048;
constexpr std::uint64_t kFpLbaOffset = 0x4800;  // past the drive's capacity
constexpr int kFpLbaReads = 1024;
constexpr std::uint32_t kFpLbaSectorsPerRead = 2;
constexpr std::uint32_t kBlockSize = 512;
constexpr std::uint32_t kLlfSsdInfoSize = 512;

// The first LBA of the vendor area fp.bin is read from on drives of device types 2 to 4:
// the capacity in 512-byte units plus 0x4800, whatever the sector size.
constexpr std::uint64_t FpStartLba(std::uint64_t capacityBytes) { return capacityBytes / 512 + kFpLbaOffset; }
}  // namespace FwLogDump
