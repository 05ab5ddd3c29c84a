// The SPI flash of a simulated drive as the controller maps it: the window, erased to 0xFF
// and written by block and register writes; the settings sector, which the ROM code of EA
// mode sees at the family's alias; the write protection; the block and register accesses
// of the host that reach them.
#include "simulator/firmware/SimDrive.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint32_t kSectorSize = 512;
constexpr std::uint32_t kProtectBit = 1u << 0;

}  // namespace

void SimDrive::SeedSpiFlash() {
    if (profile_.dieMapInSettings) SeedSpiWindow();
    // A drive that starts in EA mode booted its SPI code with the download-mode tag set.
    if (ea_) memory_.WriteWord(kSpiSettingsSector + kDownloadTagOffset, kDownloadTag);
}

void SimDrive::SeedSpiWindow() {
    memory_.Fill(kSpiWindowFirst, kSpiWindowSize, 0xFF);
    std::uint32_t dieMap = 0;
    if (spec_.controller.dieMap) {
        dieMap = *spec_.controller.dieMap;
    } else {
        // A die for every populated position: CH0 CE0-7 in bits 16-23, CH1 in bits 24-31.
        for (int p = 0; p < 2 * kFlashChipEnables; ++p)
            if (nand_.Populated(p)) dieMap |= 1u << (16 + p);
    }
    memory_.WriteWord(kSpiSettingsSector + kSettingsDieMap, dieMap);
    if (spec_.controller.spiProtect) memory_.WriteWord(profile_.spiProtect, kProtectBit);
}

bool SimDrive::SpiProtected() const {
    return profile_.spiProtect != 0 && (memory_.ReadWord(profile_.spiProtect) & kProtectBit) != 0;
}

bool SimDrive::ReachesSpiWindow(std::uint32_t address, std::size_t length) const {
    const std::uint64_t end = static_cast<std::uint64_t>(address) + length;
    return length > 0 && address < static_cast<std::uint64_t>(kSpiWindowFirst) + kSpiWindowSize &&
           end > kSpiWindowFirst;
}

std::vector<SimDrive::HostPart> SimDrive::HostParts(std::uint32_t address, std::size_t length) const {
    const std::uint32_t alias = profile_.settingsAlias;
    const std::uint64_t end = static_cast<std::uint64_t>(address) + length;
    if (alias == 0 || !ea_ || end <= alias || address >= static_cast<std::uint64_t>(alias) + kSectorSize)
        return {{address, 0, length}};
    std::vector<HostPart> parts;
    const std::uint32_t first = std::max(address, alias);
    const std::uint64_t last = std::min<std::uint64_t>(end, static_cast<std::uint64_t>(alias) + kSectorSize);
    if (first > address) parts.push_back({address, 0, first - address});
    parts.push_back({kSpiSettingsSector + (first - alias), first - address, static_cast<std::size_t>(last - first)});
    if (last < end) parts.push_back({static_cast<std::uint32_t>(last), static_cast<std::size_t>(last - address),
                                     static_cast<std::size_t>(end - last)});
    return parts;
}

bool SimDrive::ReadMemory(std::uint32_t address, std::span<std::uint8_t> out) const {
    if (!AddressSpace::Fits(address, out.size())) return false;
    for (const HostPart& part : HostParts(address, out.size()))
        if (!memory_.Read(part.address, out.subspan(part.offset, part.length))) return false;
    return true;
}

bool SimDrive::WriteMemory(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (!AddressSpace::Fits(address, bytes.size())) return false;
    const std::vector<HostPart> parts = HostParts(address, bytes.size());
    if (SpiProtected())
        for (const HostPart& part : parts)
            if (ReachesSpiWindow(part.address, part.length)) return false;
    for (const HostPart& part : parts) {
        if (!memory_.Write(part.address, bytes.subspan(part.offset, part.length))) return false;
        NoteDownloads(part.address, part.length);
        const std::uint64_t end = static_cast<std::uint64_t>(part.address) + part.length;
        if (part.address <= reg::kBlockLast && end > reg::kBlockFirst) RefreshFixedRegisters();
    }
    return true;
}

bool SimDrive::EraseNor(std::uint8_t value) {
    if (value != 0) return false;  // 0: the whole chip; the bench knows no other form
    if (SpiProtected()) return false;
    return memory_.Fill(kSpiWindowFirst, kSpiWindowSize, 0xFF);
}

}  // namespace sim
