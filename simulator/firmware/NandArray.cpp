/*
 * Builds one drive's simulated NAND from the bench's settings and answers queries about it. The
 * constructor clamps the geometry, marks which positions hold a die, fixes each position's 8-byte
 * flash ID and sorts the planned bad blocks into per-die lists. After that the queries only read
 * this state. Erase counts are computed on every call instead of being stored. The RDT plan falls
 * back to a default when the bench gave none for a position.
 */
#include "simulator/firmware/NandArray.h"

#include <algorithm>
#include <bit>

#include "foundation/ByteOrder.h"

namespace sim {

// Each dimension is clamped into its range, so a luns setting of 0 becomes 1 and one of 20 becomes
// 8. badBlocks_ always gets one list per position times kMaxLuns, whatever luns_ is, so a die's
// slot index does not depend on the geometry.
NandArray::NandArray(const NandSettings& settings, int channels)
    : channels_(std::clamp(channels, 1, kFlashChannels)),
      luns_(std::clamp(settings.luns, 1, kMaxLuns)),
      blocks_(std::clamp(settings.blocks, 1, kMaxBlocks)),
      absentIdByte_(settings.absentIdByte),
      badBlocks_(static_cast<std::size_t>(kFlashPositions * kMaxLuns)),
      rdt_(settings.rdt),
      eraseCountBase_(settings.eraseCountBase) {
    // All chip enables of the clamped channels start populated, and the bench's set is only ANDed
    // in. The bench can remove positions but never add one past the channels: with 2 channels only
    // positions 0 to 15 can hold a die.
    for (int p = 0; p < channels_ * kFlashChipEnables; ++p) populated_.set(static_cast<std::size_t>(p));
    if (settings.populated) populated_ &= *settings.populated;
    for (int p = 0; p < kFlashPositions; ++p) {
        auto& id = ids_[static_cast<std::size_t>(p)];
        if (!Populated(p)) {
            // Without a die, the position's entry is eight copies of the bench's absent byte.
            id.fill(absentIdByte_);
            continue;
        }
        const auto own = settings.flashIdAt.find(p);
        // A per-position ID takes precedence over the drive-wide ID, which takes precedence over
        // kDefaultFlashId.
        id = own != settings.flashIdAt.end() ? own->second : settings.flashId.value_or(kDefaultFlashId);
    }
    for (const PlannedBadBlock& b : settings.badBlocks) {
        // Entries for a missing die or for a block past the clamped count are dropped. Each die
        // keeps at most kMaxBadBlocks entries, in settings order, and later entries are ignored.
        if (!HasDie(b.position, b.lun) || b.block >= blocks_) continue;
        auto& list = badBlocks_[static_cast<std::size_t>(b.position * kMaxLuns + b.lun)];
        if (list.size() < kMaxBadBlocks) list.push_back({b.block, b.reason, b.round});
    }
}

int NandArray::PositionOf(int channel, int chipEnable) const {
    if (channel < 0 || channel >= channels_ || chipEnable < 0 || chipEnable >= kFlashChipEnables) return -1;
    // For example, channel 2 with chip enable 3 gives position 19.
    return channel * kFlashChipEnables + chipEnable;
}

bool NandArray::Populated(int position) const {
    // The range check keeps a negative or too-large position from reaching the set.
    return position >= 0 && position < kFlashPositions && populated_.test(static_cast<std::size_t>(position));
}

bool NandArray::HasDie(int position, int lun) const { return Populated(position) && lun >= 0 && lun < luns_; }

std::array<std::uint8_t, NandArray::kFlashIdTableSize> NandArray::FlashIdTable() const {
    std::array<std::uint8_t, kFlashIdTableSize> table{};
    // Position p occupies bytes 8*p to 8*p+7 of the table.
    for (std::size_t p = 0; p < ids_.size(); ++p) std::copy(ids_[p].begin(), ids_[p].end(), table.begin() + 8 * p);
    return table;
}

const std::vector<BadBlockEntry>& NandArray::BadBlocks(int position, int lun) const {
    // Returning a reference to a function-static empty list means a missing die still yields a
    // valid reference.
    static const std::vector<BadBlockEntry> kNone;
    if (!HasDie(position, lun)) return kNone;
    return badBlocks_[static_cast<std::size_t>(position * kMaxLuns + lun)];
}

std::vector<std::uint8_t> NandArray::EraseCounts(int position, int lun) const {
    std::vector<std::uint8_t> counts(2 * static_cast<std::size_t>(blocks_));
    for (int b = 0; b < blocks_; ++b) {
        // For block 1 at position 2, LUN 0: (37 + 22 + 0) % 64 = 59. The stored value is the base
        // plus 59, cut to 16 bits and written low byte first at bytes 2 and 3.
        const auto wear = static_cast<std::uint16_t>((b * 37 + position * 11 + lun * 5) % 64);
        StoreLe16(counts, 2 * static_cast<std::size_t>(b), static_cast<std::uint16_t>(eraseCountBase_ + wear));
    }
    return counts;
}

RdtPlan NandArray::Plan(int position) const {
    const auto it = rdt_.find(position);
    // The bench's plan for the position wins. Otherwise the default RdtPlan is used, turned into
    // LlfError with kAbsentDieError where no die sits.
    if (it != rdt_.end()) return it->second;
    RdtPlan plan;
    if (!Populated(position)) {
        plan.kind = RdtPlan::Kind::LlfError;
        plan.error = kAbsentDieError;
    }
    return plan;
}

int NandArray::LunOf(std::uint32_t rawAddress) const {
    // The block bits are as wide as blocks_ - 1 needs. With 1024 blocks, bit_width(1023) is 10, so
    // the shift is 18 and raw address 0x40000 names LUN 1; with 1 block the shift is just 8. The
    // result is not checked against luns_ here; HasDie does that later.
    const int blockShift = std::bit_width(static_cast<unsigned>(blocks_ - 1));
    const int shift = kPageShift + blockShift;
    // The guard avoids shifting a 32-bit value by 32 or more, which C++ leaves undefined.
    return shift >= 32 ? 0 : static_cast<int>(rawAddress >> shift);
}

}  // namespace sim
