/*
 * Builds the fixed pattern of each debug area and puts it where a host dumps it. SeedDumpAreas
 * writes the GV area on every family. It then writes either the FP area or the print-buffer text,
 * and both use the same device address. The vendor area past the capacity is never stored:
 * ReadVendorLba builds each of its blocks with DumpAreaBlock when it is read. DumpAreaBlock's
 * content depends only on the area, index and serial, so a seeded block and a block built on
 * demand always match.
 */
#include "simulator/firmware/DumpAreas.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "simulator/firmware/SimDrive.h"

namespace sim {
namespace {

// Matches the 512-byte array that DumpAreaBlock returns and the sector size the vendor read copies
// by.
constexpr std::size_t kBlock = 512;
constexpr std::size_t kSerialWidth = 20;

// The fallback after the switch only answers a value outside the three enumerators.
const char* Tag(DumpArea area) {
    switch (area) {
        case DumpArea::Gv: return "GV  ";
        case DumpArea::FpMemory: return "FPMB";
        case DumpArea::FpVendor: return "FPLB";
    }
    return "    ";
}

// Eight blocks to a write: every bench load seeds these, and a whole page costs the
// written-byte record one step.
void SeedArea(AddressSpace& memory, DumpArea area, std::uint32_t address, std::uint32_t blocks,
              const std::string& serial) {
    // Blocks are built into one 4 KiB buffer and written in groups. The GV area's 128 blocks take
    // 16 writes. If the count were 10, n would give a write of 8 blocks and then one of 2.
    constexpr std::uint32_t kPerWrite = 8;
    std::array<std::uint8_t, kPerWrite * kBlock> bytes;
    for (std::uint32_t i = 0; i < blocks; i += kPerWrite) {
        const std::uint32_t n = std::min(kPerWrite, blocks - i);
        for (std::uint32_t j = 0; j < n; ++j) {
            const auto block = DumpAreaBlock(area, i + j, serial);
            std::memcpy(bytes.data() + static_cast<std::size_t>(j) * kBlock, block.data(), kBlock);
        }
        memory.Write(address + i * static_cast<std::uint32_t>(kBlock), std::span(bytes).first(n * kBlock));
    }
}

}  // namespace

bool HasFpMemoryArea(Family family) { return family == Family::QM4120; }

bool HasVendorArea(Family family) { return family != Family::QM4120; }

std::array<std::uint8_t, 512> DumpAreaBlock(DumpArea area, std::uint32_t index, const std::string& serial) {
    // Every byte is overwritten below: 4 tag, 4 index, 20 serial, then 484 ramp bytes.
    std::array<std::uint8_t, kBlock> block{};
    // Through a pointer and copies of a ramp: every bench load, the program's too, seeds
    // megabytes of these, and a loop over the bytes was most of the load.
    static const std::array<std::uint8_t, kBlock + 256> kRamp = [] {
        std::array<std::uint8_t, kBlock + 256> ramp{};
        for (std::size_t j = 0; j < ramp.size(); ++j) ramp[j] = static_cast<std::uint8_t>(j & 0xFF);
        return ramp;
    }();
    std::uint8_t* out = block.data();
    std::memcpy(out, Tag(area), 4);
    // The index is stored least significant byte first.
    for (int b = 0; b < 4; ++b) out[4 + b] = static_cast<std::uint8_t>(index >> (8 * b));
    // A longer serial is cut at 20 characters, and a shorter one is padded with spaces.
    for (std::size_t k = 0; k < kSerialWidth; ++k) out[8 + k] = static_cast<std::uint8_t>(k < serial.size() ? serial[k] : ' ');
    // Byte j holds (j + index) & 0xFF.
    constexpr std::size_t kFirst = 8 + kSerialWidth;
    // Starting the copy at (28 + index) & 0xFF makes byte j hold (j + index) & 0xFF. For index 3
    // the copy starts at ramp byte 31, so byte 28 holds 31.
    std::memcpy(out + kFirst, kRamp.data() + ((kFirst + index) & 0xFF), kBlock - kFirst);
    return block;
}

std::string PrintBufferText(const std::string& serial) {
    std::string text;
    char line[96];
    for (std::uint32_t i = 0; i < kPrintBufferLines; ++i) {
        std::snprintf(line, sizeof line, "[%06u] fw %.20s: print line %u\r\n", i * 125, serial.c_str(), i);
        text += line;
    }
    return text;
}

void SeedDumpAreas(AddressSpace& memory, const DriveSettings& spec) {
    SeedArea(memory, DumpArea::Gv, kGvAreaAddress, kGvAreaBlocks, spec.serial);
    // kFpAreaAddress and kPrintBufferAddress are the same address, so a family gets the FP records
    // or the log text, never both.
    if (HasFpMemoryArea(spec.family)) {
        SeedArea(memory, DumpArea::FpMemory, kFpAreaAddress, kFpAreaBlocks, spec.serial);
    } else {
        const std::string text = PrintBufferText(spec.serial);
        // Only the text's bytes are written, with no terminating NUL.
        memory.Write(kPrintBufferAddress, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
}

bool ReadVendorLba(const SimDrive& drive, std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) {
    const DriveSettings& spec = drive.spec();
    // A read that starts in the user blocks goes wholly to the drive's own read.
    if (lba < spec.blocks) return drive.ReadBlocks(lba, count, out);
    if (!HasVendorArea(spec.family) || count == 0) return false;
    const std::uint64_t first = lba - spec.blocks;
    // Written as a subtraction so first + count cannot overflow. The area spans 0x5000 blocks, so
    // at first = 0x4FFA a count of 6 passes and 7 is refused.
    if (first >= kVendorAreaBlocks || count > kVendorAreaBlocks - first) return false;
    if (out.size() < static_cast<std::size_t>(count) * kBlock) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint64_t v = first + i;
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(i) * kBlock;
        // The gap reads as zeros. Vendor block 0x4801 is FP record 1.
        if (v < kVendorFpOffset) {
            std::memset(dst, 0, kBlock);
        } else {
            const auto block = DumpAreaBlock(DumpArea::FpVendor, static_cast<std::uint32_t>(v - kVendorFpOffset),
                                             spec.serial);
            std::memcpy(dst, block.data(), kBlock);
        }
    }
    return true;
}

}  // namespace sim
