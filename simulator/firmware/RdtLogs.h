#pragma once
// The RDT logs of the QM4340 family's firmware.  An execute of 0xAA, 0x55 leaves log data
// in the family's log window: when the round word was written since the previous such
// execute, one 16 KiB chunk of the RDT log of the bank and round the selector and round
// words name; otherwise the next cycle of the whole-system log, its data blocks of 4096
// bytes followed by a block that starts with a tag word (more cycles follow, or this was
// the last; the bench's cycles then begin again).  A cycle of 12 data blocks has no tag
// inside the 12 blocks the host looks at.  The data is derived from what names it, so a
// test can tell each chunk and block from any other.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulator/firmware/AddressSpace.h"
#include "simulator/firmware/LlfEngine.h"

namespace sim {

constexpr std::size_t kRdtLogChunkSize = 16384;
constexpr std::size_t kWsLogBlockSize = 4096;
constexpr int kWsLogBlocks = 12;
constexpr std::uint32_t kWsMoreTag = 0x99999999;
constexpr std::uint32_t kWsLastTag = 0xAAAAAAAA;

bool IsLogExecute(const LlfEngine::Args& args);

// The chunk of a selector (CH << 4 | CE) and round: 1024 records of 16 bytes, "RL", the
// selector, the round, the record's number (16 bits) and ten bytes that count on from
// selector + round + number.
std::vector<std::uint8_t> RdtLogChunk(std::uint8_t selector, std::uint8_t round);
// Data block `block` of cycle `cycle` (counted from 0): "WS", the cycle, the block, then
// bytes that count on from cycle * 29 + block * 13.
std::vector<std::uint8_t> WsLogBlock(int cycle, int block);
// Cycle `cycle` of `cycles` (data blocks per cycle) into the window.
void WriteWsLogCycle(AddressSpace& memory, std::uint32_t window, const std::vector<int>& cycles, int cycle);

}  // namespace sim
