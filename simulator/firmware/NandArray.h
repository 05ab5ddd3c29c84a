#pragma once
// The NAND behind one drive's controller: its geometry (the family's channels with 8 chip
// enables each, the bench's LUNs per chip enable and blocks per LUN), the positions that
// hold a die, the flash ID each position answers, every die's bad-block list and erase
// counts, and how the RDT of each position ends.  A position is channel * 8 + chip enable
// for every family, as the host numbers them; a die is a position and one of its LUNs.
#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "simulator/bench/DriveSettings.h"

namespace sim {

struct BadBlockEntry {
    std::uint16_t block = 0;
    std::uint8_t reason = 0;
    std::uint8_t round = 0;
};

class NandArray {
public:
    static constexpr std::size_t kFlashIdTableSize = 512;
    // The most entries a bank result's bad-block list holds.
    static constexpr std::size_t kMaxBadBlocks = 512;
    // The most blocks a LUN has: its erase counts (2 bytes each) fill at most 16 KiB.
    static constexpr int kMaxBlocks = 8192;
    static constexpr int kMaxLuns = 8;
    // The page bits of an execute's raw address: 256 pages a block.
    static constexpr int kPageShift = 8;
    // What an RDT on a position without a die ends with, unless the bench plans otherwise.
    static constexpr std::uint16_t kAbsentDieError = 0x0D00;
    static constexpr FlashIdBytes kDefaultFlashId = {0x9B, 0xC3, 0x48, 0x25, 0x10, 0x04, 0x00, 0x00};

    NandArray(const NandSettings& settings, int channels);

    int channels() const { return channels_; }
    int luns() const { return luns_; }
    int blocks() const { return blocks_; }

    // The position of a channel and chip enable; -1 outside the geometry.
    int PositionOf(int channel, int chipEnable) const;
    bool Populated(int position) const;
    // A die of the array: a populated position and a LUN it has.
    bool HasDie(int position, int lun) const;

    // 64 entries of 8 bytes, entry k for position k; a position without a die reads eight
    // of the bench's absent byte.
    std::array<std::uint8_t, kFlashIdTableSize> FlashIdTable() const;
    const std::vector<BadBlockEntry>& BadBlocks(int position, int lun) const;
    // Erase counts of a die, 2 bytes a block, little-endian: the bench's base plus
    // (block * 37 + position * 11 + lun * 5) mod 64.
    std::vector<std::uint8_t> EraseCounts(int position, int lun) const;
    // How the RDT of a position ends: the bench's plan, else a result for a populated
    // position and kAbsentDieError for one without a die.
    RdtPlan Plan(int position) const;
    bool Planned(int position) const { return rdt_.count(position) != 0; }
    // The LUN an execute's raw address names: the bits above a LUN's block and page bits.
    int LunOf(std::uint32_t rawAddress) const;

private:
    int channels_;
    int luns_;
    int blocks_;
    PositionSet populated_;
    std::uint8_t absentIdByte_;
    std::array<FlashIdBytes, kFlashPositions> ids_{};
    std::vector<std::vector<BadBlockEntry>> badBlocks_;  // by position * kMaxLuns + lun
    std::map<int, RdtPlan> rdt_;
    std::uint16_t eraseCountBase_;
};

}  // namespace sim
