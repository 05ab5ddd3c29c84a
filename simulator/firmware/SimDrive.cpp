/*
 * Implements how a simulated drive is built and its host-side state: open counting, firmware
 * download, commit and activate, super-block items that override identity texts, and a sparse
 * logical-block store. The initializers read spec_ after it is moved in, which works because spec_
 * is declared first. The constructor then loads the fault plan and LLF outcome and seeds
 * registers, dump areas, SPI flash and eFuse.
 */
#include "simulator/firmware/SimDrive.h"

#include <algorithm>
#include <cstring>

#include "simulator/firmware/DumpAreas.h"

namespace sim {
namespace {

// Fixed widths of the identity fields the super-block items replace.
std::size_t ItemLimit(std::uint32_t item) {
    // Serial is 20 bytes, model 40 and firmware 8; any other item may take up to a block.
    switch (item) {
        case 0: return 20;
        case 1: return 40;
        case 2: return 8;
        default: return SimDrive::kBlock;
    }
}

// Largest firmware image the download buffer holds.
constexpr std::uint64_t kMaxFwImage = 32u * 1024u * 1024u;

}  // namespace

SimDrive::SimDrive(DriveSettings spec)
    : spec_(std::move(spec)),
      profile_(ProfileOf(spec_.family)),
      llfMode_(spec_.llfMode),
      ea_(spec_.eaMode),
      nand_(spec_.nand, profile_.nandChannels) {
    for (const FaultRule& rule : spec_.faults) faults_.Add(rule);
    for (std::uint32_t address : spec_.corruptReads) faults_.CorruptReadAt(address);
    llf_.SetOutcome(spec_.llf);
    RefreshFixedRegisters();
    SeedDumpAreas(memory_, spec_);
    SeedSpiFlash();
    SeedBadChipEnables();
}

DevInstId SimDrive::openInstance() const {
    return spec_.attach == Attach::AHCI_PORT ? nodes_.ahciController : nodes_.device;
}

void SimDrive::Open() {
    ++openDepth_;
    ++opens_;
}

bool SimDrive::Close() {
    // A close without an open only counts as stray, so the depth never goes negative.
    if (openDepth_ <= 0) {
        ++strayCloses_;
        return false;
    }
    --openDepth_;
    ++closes_;
    return true;
}

bool SimDrive::FwDownload(std::uint64_t offsetBytes, std::span<const std::uint8_t> bytes) {
    // The offset is checked first so that the subtraction cannot wrap. An offset of 32 MiB with
    // one byte is refused.
    if (offsetBytes > kMaxFwImage || bytes.size() > kMaxFwImage - offsetBytes) return false;
    const std::size_t end = static_cast<std::size_t>(offsetBytes) + bytes.size();
    // A gap before the offset fills with zeros, and overlapping chunks overwrite earlier bytes.
    if (fwImage_.size() < end) fwImage_.resize(end, 0);
    std::copy(bytes.begin(), bytes.end(), fwImage_.begin() + static_cast<std::ptrdiff_t>(offsetBytes));
    return true;
}

bool SimDrive::FwCommit(std::uint64_t lengthBytes) {
    // The pending image is trimmed to the length, then activated. With 1000 bytes pending, a
    // length of 600 makes the first 600 bytes the running firmware.
    if (fwImage_.empty() || lengthBytes == 0 || lengthBytes > fwImage_.size()) return false;
    fwImage_.resize(static_cast<std::size_t>(lengthBytes));
    return FwActivate();
}

bool SimDrive::FwActivate() {
    if (fwImage_.empty()) return false;
    runningFw_ = std::move(fwImage_);
    // A moved-from vector is valid but unspecified, so clear guarantees that nothing stays
    // pending.
    fwImage_.clear();
    ++fwApplies_;
    return true;
}

void SimDrive::SecurityErase() {
    ++securityErases_;
    // With every stored block dropped, each block reads back as zeros.
    blocks_.clear();
}

bool SimDrive::SetSuperBlockItem(std::uint32_t item, std::span<const std::uint8_t> bytes) {
    if (bytes.empty() || bytes.size() > ItemLimit(item)) return false;
    items_[item].assign(bytes.begin(), bytes.end());
    return true;
}

std::optional<std::vector<std::uint8_t>> SimDrive::SuperBlockItem(std::uint32_t item) const {
    auto it = items_.find(item);
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::string SimDrive::ItemText(std::uint32_t item, const std::string& fallback) const {
    auto it = items_.find(item);
    if (it == items_.end()) return fallback;
    const auto& bytes = it->second;
    // The text stops at the first zero byte, so an item holding "AB" followed by zeros reads as
    // "AB".
    const auto nul = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), nul);
}

bool SimDrive::ReadBlocks(std::uint64_t lba, std::uint32_t count, std::span<std::uint8_t> out) const {
    // The checks run in this order so that lba + count is never computed and cannot overflow.
    if (count == 0 || lba >= spec_.blocks || count > spec_.blocks - lba) return false;
    if (out.size() < static_cast<std::size_t>(count) * kBlock) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(i) * kBlock;
        auto it = blocks_.find(lba + i);
        if (it == blocks_.end()) std::memset(dst, 0, kBlock);
        else std::memcpy(dst, it->second.data(), kBlock);
    }
    return true;
}

bool SimDrive::WriteBlocks(std::uint64_t lba, std::uint32_t count, std::span<const std::uint8_t> bytes) {
    if (count == 0 || lba >= spec_.blocks || count > spec_.blocks - lba) return false;
    if (bytes.size() < static_cast<std::size_t>(count) * kBlock) return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* src = bytes.data() + static_cast<std::size_t>(i) * kBlock;
        if (std::all_of(src, src + kBlock, [](std::uint8_t b) { return b == 0; })) {
            blocks_.erase(lba + i);  // a zero block reads the same as an unwritten one
        } else {
            // The map access inserts a zeroed block if needed, which is then overwritten.
            // writtenBlocks therefore counts only non-zero blocks.
            std::memcpy(blocks_[lba + i].data(), src, kBlock);
        }
    }
    return true;
}

}  // namespace sim
