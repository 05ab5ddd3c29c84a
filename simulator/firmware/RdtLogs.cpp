/*
 * Generates log data that differs for every chunk and block and is the same on every call.
 * RdtLogChunk and WsLogBlock are pure generators of byte vectors. WriteWsLogCycle writes one
 * cycle's data blocks into memory at the window, followed by a tag block when the cycle is short.
 */
#include "simulator/firmware/RdtLogs.h"

namespace sim {
namespace {

constexpr std::size_t kRecordSize = 16;

}  // namespace

bool IsLogExecute(const LlfEngine::Args& args) { return args.a == 0xAA && args.b == 0x55; }

std::vector<std::uint8_t> RdtLogChunk(std::uint8_t selector, std::uint8_t round) {
    std::vector<std::uint8_t> chunk(kRdtLogChunkSize);
    // 16384 / 16 gives 1024 records. The record number is stored low byte first, and the counting
    // bytes wrap modulo 256.
    for (std::size_t k = 0; k < kRdtLogChunkSize / kRecordSize; ++k) {
        std::uint8_t* r = chunk.data() + k * kRecordSize;
        r[0] = 'R';
        r[1] = 'L';
        r[2] = selector;
        r[3] = round;
        r[4] = static_cast<std::uint8_t>(k);
        r[5] = static_cast<std::uint8_t>(k >> 8);
        for (std::size_t j = 6; j < kRecordSize; ++j) r[j] = static_cast<std::uint8_t>(selector + round + k + j);
    }
    return chunk;
}

std::vector<std::uint8_t> WsLogBlock(int cycle, int block) {
    std::vector<std::uint8_t> data(kWsLogBlockSize);
    data[0] = 'W';
    data[1] = 'S';
    data[2] = static_cast<std::uint8_t>(cycle);
    data[3] = static_cast<std::uint8_t>(block);
    for (std::size_t i = 4; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(cycle * 29 + block * 13 + i);
    return data;
}

void WriteWsLogCycle(AddressSpace& memory, std::uint32_t window, const std::vector<int>& cycles, int cycle) {
    // The caller must keep cycle below cycles.size().
    const int blocks = cycles[static_cast<std::size_t>(cycle)];
    for (int b = 0; b < blocks; ++b)
        memory.Write(window + static_cast<std::uint32_t>(b * kWsLogBlockSize), WsLogBlock(cycle, b));
    // A cycle of 12 or more blocks writes no tag block at all.
    if (blocks >= kWsLogBlocks) return;
    std::vector<std::uint8_t> tag(kWsLogBlockSize, 0);
    // Only the final cycle in the list gets the last tag; every earlier one gets the more tag.
    const bool last = static_cast<std::size_t>(cycle) + 1 == cycles.size();
    const std::uint32_t word = last ? kWsLastTag : kWsMoreTag;
    // The tag word is stored low byte first in the first four bytes; the rest of the block stays
    // zero.
    for (int i = 0; i < 4; ++i) tag[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(word >> (8 * i));
    memory.Write(window + static_cast<std::uint32_t>(blocks * kWsLogBlockSize), tag);
}

}  // namespace sim
