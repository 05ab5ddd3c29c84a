#pragma once
// Stands in for the downloads a drive's LLF init needs, for tests of what comes after
// them: a block of zeros (so memory reads as before) written at the start of the RAM-code
// and configuration-image regions and, where the family has them, of the FC-table region.
#include <cstdint>
#include <vector>

#include "simulator/bench/Bench.h"
#include "simulator/firmware/SimDrive.h"

namespace dctest {

inline void SeedLlfDownloads(sim::DriveKey drive) {
    sim::TheBench().WithDrive(drive, [](sim::SimDrive& d) {
        const std::vector<std::uint8_t> block(sim::SimDrive::kBlock, 0);
        d.WriteMemory(d.profile().ramCode, block);
        d.WriteMemory(d.ConfigImageAddress(), block);
        if (d.FcTableAddress() != 0) d.WriteMemory(d.FcTableAddress(), block);
    });
}

}  // namespace dctest
