// The controller registers of a simulated drive and their side effects.
#include "simulator/firmware/SimDrive.h"

namespace sim {
namespace {

// MDIO command word: the operation in bits 26-31, the PHY register in bits 16-25, the
// value in bits 0-15.
constexpr std::uint32_t kMdioOpMask = 0xFC000000;
constexpr std::uint32_t kMdioOpRead = 0x80000000;
constexpr std::uint32_t kMdioOpWrite = 0xCC000000;

std::uint32_t MdioRegister(std::uint32_t command) { return (command >> 16) & 0x3FF; }

// eFuse command word: unit index in bits 2-6, bit 0 starts, bit 1 programs.
constexpr std::uint32_t kEfuseStart = 1u << 0;
constexpr std::uint32_t kEfuseProgram = 1u << 1;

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
    if (spec_.eaMode) mode |= kDeviceModeEa;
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
    if (spec_.eaMode && ea != 0 && address >= ea && address - ea < kSpiSettingsSize)
        return kSpiSettingsSector + (address - ea);
    return std::nullopt;
}

std::uint32_t SimDrive::ReadRegister(std::uint32_t address) {
    if (const auto word = SpiSettingsWord(address)) return memory_.ReadWord(*word);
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

void SimDrive::WriteRegister(std::uint32_t address, std::uint32_t value) {
    if (const auto word = SpiSettingsWord(address)) {
        // The NOR takes a word only through a controller that was set up.
        if (spiOpen_) memory_.WriteWord(*word, value);
        return;
    }
    memory_.WriteWord(address, value);
    if (profile_.spiSetup != 0 && address == profile_.spiSetup)
        spiOpen_ = value == profile_.spiSetupWord && memory_.ReadWord(profile_.spiControl) == 0;
    if (address == reg::kEfuseControl) OnEfuseCommand(value);
    else if (address == reg::kMdio) OnMdioCommand(value);
    if (address <= reg::kBlockLast && address + 3ull >= reg::kBlockFirst) RefreshFixedRegisters();
}

void SimDrive::OnEfuseCommand(std::uint32_t command) {
    if (profile_.efuse == EfuseKind::None || !(command & kEfuseStart)) return;
    const std::size_t index = (command >> 2) & 0x1F;
    if (command & kEfuseProgram) {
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
        break;
    }
}

std::optional<std::uint32_t> SimDrive::EfuseUnit(int index) const {
    if (index < 0 || index >= static_cast<int>(kEfuseUnits) || profile_.efuse == EfuseKind::None)
        return std::nullopt;
    return efuse_[static_cast<std::size_t>(index)];
}

}  // namespace sim
