// The controller registers of a simulated drive and their side effects.
#include "simulator/firmware/SimDrive.h"

#include <iterator>

namespace sim {
namespace {

// MDIO command word: the operation in bits 26-31, the PHY register in bits 16-25, the
// value in bits 0-15.
constexpr std::uint32_t kMdioOpMask = 0xFC000000;
constexpr std::uint32_t kMdioOpRead = 0x80000000;
constexpr std::uint32_t kMdioOpWrite = 0xCC000000;

std::uint32_t MdioRegister(std::uint32_t command) { return (command >> 16) & 0x3FF; }

// eFuse command word: the family's read or program word with the unit index in bits 2-6;
// bit 0 starts it.
constexpr std::uint32_t kEfuseStart = 1u << 0;
constexpr std::uint32_t kEfuseIndexBits = 0x7C;
// The bad-chip-enable records: five of 6 bits a word, in words 22, 20, 18 and 16.
constexpr std::size_t kBadCeWords[] = {22, 20, 18, 16};
constexpr std::size_t kRecordsPerWord = 5;
constexpr std::uint32_t kRecordOrigin = 3, kRecordNew = 1;

}  // namespace

void SimDrive::RefreshFixedRegisters() {
    // The edition register of the other layout reads as whatever was written there; the
    // family's own one holds the edition.
    memory_.WriteWord(profile_.editionRegister, static_cast<std::uint32_t>(spec_.edition) & 0xF);
    std::uint32_t strap = memory_.ReadWord(reg::kStrap) & ~(kStrapNoDram | kStrapNotForcedLlf);
    if (!spec_.dram) strap |= kStrapNoDram;
    if (!spec_.forceLlf) strap |= kStrapNotForcedLlf;
    memory_.WriteWord(reg::kStrap, strap);
    std::uint32_t mode = memory_.ReadWord(reg::kDeviceMode) & ~kDeviceModeEa;
    if (ea_) mode |= kDeviceModeEa;
    memory_.WriteWord(reg::kDeviceMode, mode);
    memory_.WriteWord(reg::kTemperature, TemperatureSensorReady() ? spec_.temperatureRaw : 0);
}

bool SimDrive::TemperatureSensorReady() const {
    // The sensor reports once its four PHY registers are set up.
    static constexpr std::pair<std::uint32_t, std::uint16_t> kSetup[] = {
        {0x3B3, 0x37}, {0x3B2, 0x7800}, {0x3BA, 0x205}, {0x3B7, 0x43}};
    for (const auto& [phyReg, value] : kSetup) {
        auto it = phy_.find(phyReg);
        if (it == phy_.end() || it->second != value) return false;
    }
    return true;
}

std::optional<std::uint32_t> SimDrive::SpiSettingsWord(std::uint32_t address) const {
    if (profile_.spiSetup == 0) return std::nullopt;
    if (address >= kSpiSettingsSector && address - kSpiSettingsSector < kSpiSettingsSize) return address;
    const std::uint32_t ea = profile_.spiSettingsEaView;
    if (ea_ && ea != 0 && address >= ea && address - ea < kSpiSettingsSize)
        return kSpiSettingsSector + (address - ea);
    return std::nullopt;
}

std::uint32_t SimDrive::ReadRegister(std::uint32_t address) {
    if (const auto word = SpiSettingsWord(address)) return memory_.ReadWord(*word);
    const std::vector<HostPart> parts = HostParts(address, 4);
    if (parts.size() == 1 && parts[0].address != address) return memory_.ReadWord(parts[0].address);
    if (address == reg::kMdio && mdioPending_) {
        if (mdioPolls_ < 0) return memory_.ReadWord(address);  // the busy bit never clears
        if (mdioPolls_ > 0) {
            --mdioPolls_;
            return memory_.ReadWord(address);
        }
        const std::uint32_t command = memory_.ReadWord(address);
        auto it = phy_.find(MdioRegister(command));
        const std::uint16_t value = it == phy_.end() ? 0 : it->second;
        memory_.WriteWord(address, (command & ~kMdioBusy & 0xFFFF0000u) | value);
        mdioPending_ = false;
    }
    return memory_.ReadWord(address);
}

bool SimDrive::WriteRegister(std::uint32_t address, std::uint32_t value) {
    if (const auto word = SpiSettingsWord(address)) {
        // The NOR takes a word only through a controller that was set up.
        if (spiOpen_) memory_.WriteWord(*word, value);
        return true;
    }
    const std::vector<HostPart> parts = HostParts(address, 4);
    if (parts.size() == 1 && parts[0].address != address) address = parts[0].address;
    if (SpiProtected() && ReachesSpiWindow(address, 4)) return false;
    memory_.WriteWord(address, value);
    if (profile_.spiSetup != 0 && address == profile_.spiSetup)
        spiOpen_ = value == profile_.spiSetupWord && memory_.ReadWord(profile_.spiControl) == 0;
    if (address == reg::kEfuseControl) OnEfuseCommand(value);
    else if (address == reg::kMdio) OnMdioCommand(value);
    if (profile_.rdtLogRound != 0 && address == profile_.rdtLogRound) logRoundWritten_ = true;
    if (address <= reg::kBlockLast && address + 3ull >= reg::kBlockFirst) RefreshFixedRegisters();
    return true;
}

void SimDrive::OnEfuseCommand(std::uint32_t command) {
    if (profile_.efuse == EfuseKind::None || !(command & kEfuseStart)) return;
    const std::size_t index = (command >> 2) & 0x1F;
    const std::uint32_t operation = command & ~kEfuseIndexBits;
    if (operation != profile_.efuseRead && operation != profile_.efuseProgram) {
        // Not a command of this controller: no fuse is read or blown, and the read data
        // is all ones.
        if (profile_.efuse == EfuseKind::Bytes) memory_.WriteWord(reg::kEfuseControl, command | 0x00FF0000u);
        else memory_.WriteWord(reg::kEfuseReadData, 0xFFFFFFFFu);
        return;
    }
    if (operation == profile_.efuseProgram) {
        // Programming blows bits: it can set bits, never clear them.
        const std::uint32_t data = memory_.ReadWord(reg::kEfuseWriteData);
        if (profile_.efuse == EfuseKind::Bytes) {
            for (std::size_t k = 0; k < 4; ++k)
                efuse_[(index + k) % kEfuseUnits] |= static_cast<std::uint16_t>((data >> (8 * k)) & 0xFF);
        } else {
            efuse_[index] |= static_cast<std::uint16_t>(data & 0xFFFF);
            efuse_[(index + 1) % kEfuseUnits] |= static_cast<std::uint16_t>(data >> 16);
        }
        return;
    }
    if (profile_.efuse == EfuseKind::Bytes) {
        memory_.WriteWord(reg::kEfuseControl,
                          (command & 0xFF00FFFFu) | (static_cast<std::uint32_t>(efuse_[index] & 0xFF) << 16));
    } else {
        memory_.WriteWord(reg::kEfuseReadData, efuse_[index]);
    }
}

void SimDrive::OnMdioCommand(std::uint32_t command) {
    switch (command & kMdioOpMask) {
    case kMdioOpWrite:
        phy_[MdioRegister(command)] = static_cast<std::uint16_t>(command & 0xFFFF);
        memory_.WriteWord(reg::kMdio, command & ~kMdioBusy);
        mdioPending_ = false;
        break;
    case kMdioOpRead:
        mdioPending_ = true;
        mdioPolls_ = spec_.mdioBusyPolls;
        break;
    default:
        // No MDIO command: where the register takes the version-A patch, a patch word.
        if (profile_.patchRegister == reg::kMdio) patchWords_.push_back(command);
        break;
    }
}

void SimDrive::SeedBadChipEnables() {
    const std::vector<BadChipEnable>& list = spec_.controller.badCe;
    if (profile_.efuse != EfuseKind::Words) return;
    // An unprogrammed record (status 0) ends the list.
    for (std::size_t w = 0; w < std::size(kBadCeWords) && w * kRecordsPerWord < list.size(); ++w) {
        std::uint32_t word = 0;
        for (std::size_t k = 0; k < kRecordsPerWord && w * kRecordsPerWord + k < list.size(); ++k) {
            const BadChipEnable& bad = list[w * kRecordsPerWord + k];
            const std::uint32_t record = (bad.origin ? kRecordOrigin : kRecordNew) << 4 |
                                         static_cast<std::uint32_t>(bad.channel) << 3 |
                                         static_cast<std::uint32_t>(bad.chipEnable);
            word |= record << (6 * k);
        }
        efuse_[kBadCeWords[w]] |= static_cast<std::uint16_t>(word & 0xFFFF);
        efuse_[kBadCeWords[w] + 1] |= static_cast<std::uint16_t>(word >> 16);
    }
}

std::optional<std::uint32_t> SimDrive::EfuseUnit(int index) const {
    if (index < 0 || index >= static_cast<int>(kEfuseUnits) || profile_.efuse == EfuseKind::None)
        return std::nullopt;
    return efuse_[static_cast<std::size_t>(index)];
}

}  // namespace sim
