#pragma once
// What a drive keeps of the commands it was sent, for tests to assert: the LLF commands
// with their arguments, the reboots with their modes, the block-status reads, the
// firmware downloads.
#include <cstdint>

#include "simulator/bench/DriveSettings.h"

namespace sim {

struct LlfCall {
    LlfCommand command = LlfCommand::None;
    std::uint32_t a = 0, b = 0, c = 0;  // as the library call gave them; unused ones 0
    bool taken = false;                  // false: refused in the firmware's present mode
    bool overRunningJob = false;         // it came while an earlier command's job still ran
};

struct BsInfoCall {
    std::uint8_t channel = 0, chipEnable = 0;
    std::uint8_t lun = 0;    // the SATA call has no LUN argument: 0
    std::uint32_t count = 0;  // 512-byte sectors asked for
    bool answered = false;   // false: the drive had no block-status data to give
};

// One firmware-download call in the library's own units: 512-byte blocks on SATA (with
// its subcommand), 32-bit words on NVMe (subcommand 0).  A length of 0 is the commit.
struct FwDownloadCall {
    std::uint8_t subcommand = 0;
    std::uint32_t offset = 0, length = 0;
    bool taken = false;
    bool operator==(const FwDownloadCall&) const = default;
};

}  // namespace sim
