#pragma once
// The RDT log files a run writes from what the simulated firmware gives.
#include <cstdint>
#include <vector>

#include "simulator/firmware/RdtLogs.h"

namespace dctest {

// "Rdt_Log.bin" of the bank at this selector (CH << 4 | CE): its 256 rounds' chunks.
inline std::vector<std::uint8_t> RdtLogFile(std::uint8_t selector) {
    std::vector<std::uint8_t> out;
    for (int r = 0; r < 256; ++r) {
        const auto chunk = sim::RdtLogChunk(selector, static_cast<std::uint8_t>(r));
        out.insert(out.end(), chunk.begin(), chunk.end());
    }
    return out;
}

// "Rdt_WS_Log.bin" of a run over these cycles: each cycle's data blocks.
inline std::vector<std::uint8_t> WsLogFile(const std::vector<int>& cycles) {
    std::vector<std::uint8_t> out;
    for (std::size_t c = 0; c < cycles.size(); ++c)
        for (int b = 0; b < cycles[c]; ++b) {
            const auto block = sim::WsLogBlock(static_cast<int>(c), b);
            out.insert(out.end(), block.begin(), block.end());
        }
    return out;
}

}  // namespace dctest
