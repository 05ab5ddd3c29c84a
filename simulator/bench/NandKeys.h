#pragma once
// The NAND keys of a drive section.  They are read after the other keys, once the family
// (and so the channels) is known, and in the order they depend on each other: NandLuns,
// NandBlocks, NandPositions, NandAbsentId, FlashId, BadBlocks, RdtStatus, EraseCount.
//
// Positions are written channel.chip-enable (a die: channel.chip-enable.LUN), each part a
// number, a range a-b or * for all; FlashId, BadBlocks and RdtStatus take lists of items
// separated by commas, the later item winning where FlashId or RdtStatus items overlap.
#include <optional>
#include <string_view>
#include <vector>

#include "simulator/bench/BenchKeys.h"

namespace sim {

bool IsNandKey(std::string_view lowerName);

std::optional<BenchKeyError> ReadNandKeys(const std::vector<BenchKeyValue>& keys, DriveSettings& spec);

}  // namespace sim
