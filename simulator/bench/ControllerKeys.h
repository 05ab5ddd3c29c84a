#pragma once
// The keys of what a QM4340 or QM4450 controller keeps beside the NAND: the die-map word
// of its SPI settings (DieMap), the bad chip enables of its eFuse (BadCe, items
// origin:channel.chip-enable or new:channel.chip-enable), the data blocks of each cycle of
// its whole-system RDT log (WsLogCycles) and a write-protected SPI flash (SpiProtect).  The
// other families refuse them.
#include <optional>
#include <string_view>
#include <vector>

#include "simulator/bench/BenchKeys.h"

namespace sim {

bool IsControllerKey(std::string_view lowerName);

std::optional<BenchKeyError> ReadControllerKeys(const std::vector<BenchKeyValue>& keys, DriveSettings& spec);

}  // namespace sim
