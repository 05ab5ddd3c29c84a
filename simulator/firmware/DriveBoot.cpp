// The firmware modes of a simulated drive and how a restart moves it between them: which
// code comes up after each reboot mode, what the tags in the SPI flash and the LLF tag
// register ask the next boot for, and the mode switch of the running firmware.  A restart
// forgets the downloads and the LLF command that was running.
#include "simulator/firmware/SimDrive.h"

namespace sim {

std::string SimDrive::FwModeText() const {
    if (llfMode_) return "llf mode";
    return code_ == Code::Rom ? "rom mode" : "normal mode";
}

bool SimDrive::SetFwMode(std::uint8_t mode) {
    if (mode > 1) return false;
    const bool llf = mode == 1;
    // The SPI code brings up its own LLF code, also when a reset kept it in LLF mode.
    if (llf && code_ == Code::Spi) llfCodeResident_ = true;
    if (!llf) llfCodeResident_ = false;
    llfMode_ = llf;
    return true;
}

bool SimDrive::DownloadTagSet() const {
    return memory_.ReadWord(kSpiSettingsSector + kDownloadTagOffset) == kDownloadTag;
}

void SimDrive::Reboot(std::uint8_t mode) {
    rebootModes_.push_back(mode);
    ramCodeLoaded_ = configLoaded_ = fcTablesLoaded_ = llfRamLoaded_ = false;
    spiOpen_ = false;
    llfCodeResident_ = false;
    llf_.Reset(memory_, profile_);
    const bool keepFwMode = mode == kRebootReset && llfMode_;
    code_ = Code::Rom;
    llfMode_ = ea_ = false;
    if (mode != kRebootRom) {
        // The boot ROM starts the SPI code when the download-mode tag marks an image,
        // and in LLF mode when the LLF tag asks for it; the boot clears the LLF tag.
        const bool llfTag = profile_.llfTag != 0 && memory_.ReadWord(profile_.llfTag) == kLlfModeTag;
        if (profile_.llfTag != 0) memory_.WriteWord(profile_.llfTag, 0);
        if (DownloadTagSet() || llfTag) {
            code_ = Code::Spi;
            ea_ = DownloadTagSet();
            llfMode_ = llfTag || keepFwMode;
        }
    }
    RefreshFixedRegisters();
}

}  // namespace sim
