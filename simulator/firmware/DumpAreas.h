#pragma once
// The firmware's debug areas that a host dumps: the GV area in device memory (all
// families), the FP area in device memory (QM4120, read block by block), the print
// buffer in device memory (the other families) and the vendor
// area of logical blocks just past the user capacity (QM4230, QM4340, QM4450, where the
// FP records lie 0x4800 blocks past the capacity and only the vendor LBA read reaches
// them).  Each 512-byte block of an area holds a known pattern, so a dump shows whether
// it read the right area, of the right drive, in the right order.
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "simulator/firmware/AddressSpace.h"
#include "simulator/bench/DriveSettings.h"

namespace sim {

class SimDrive;

constexpr std::uint32_t kGvAreaAddress = 0x80200000;
constexpr std::uint32_t kGvAreaBlocks = 128;  // 64 KiB
constexpr std::uint32_t kFpAreaAddress = 0x00200000;
constexpr std::uint32_t kFpAreaBlocks = 2048;  // 1 MiB
// The vendor area past the capacity: a gap of 0x4800 blocks, then the FP records.
constexpr std::uint64_t kVendorFpOffset = 0x4800;
constexpr std::uint64_t kVendorAreaBlocks = kVendorFpOffset + kFpAreaBlocks;

// The firmware's print buffer (1 MiB, read block by block): its log text from the start,
// the rest zero.  On QM4120 the FP area takes the same memory and the drive has none.
constexpr std::uint32_t kPrintBufferAddress = 0x00200000;
constexpr std::uint32_t kPrintBufferLines = 256;

enum class DumpArea { Gv, FpMemory, FpVendor };

bool HasFpMemoryArea(Family family);
bool HasVendorArea(Family family);

// Block `index` of an area of the drive with this serial: a 4-character tag ("GV  ",
// "FPMB", "FPLB"), the index (32-bit little-endian), the serial blank-padded to 20
// characters, then the bytes (offset + index) & 0xFF to the block's end.
std::array<std::uint8_t, 512> DumpAreaBlock(DumpArea area, std::uint32_t index, const std::string& serial);

// The log text of the print buffer of the drive with this serial: kPrintBufferLines
// numbered lines naming the drive, each ending in CR LF.
std::string PrintBufferText(const std::string& serial);

// Writes the memory areas of a new drive.
void SeedDumpAreas(AddressSpace& memory, const DriveSettings& spec);

// The vendor LBA read: the user blocks as any read gives them, and on the families with a
// vendor area the blocks past the capacity too (zero in the gap, FP records after it).  A
// range that crosses the capacity or passes the vendor area is refused.
bool ReadVendorLba(const SimDrive& drive, std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out);

}  // namespace sim
