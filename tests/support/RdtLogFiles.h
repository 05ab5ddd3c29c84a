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

// A QM4230 record of round r of the bank at CH ch CE ce as the bench's firmware presents
// it: the two selector words as written, then CH << 28 | CE << 24 | r << 16 | i in word i.
inline std::vector<std::uint8_t> Qm4230RdtLogRecord(std::uint32_t ch, std::uint32_t ce, std::uint32_t r) {
    std::vector<std::uint8_t> bytes(16384);
    const std::uint32_t selector = ch << 4 | ce;
    for (std::uint32_t i = 0; i < bytes.size() / 4; ++i) {
        const std::uint32_t word = i == 0   ? (r == 0 ? selector : 0x00030000 | selector)
                                   : i == 1 ? 0x00030000 | r
                                            : ch << 28 | ce << 24 | r << 16 | i;
        for (std::uint32_t k = 0; k < 4; ++k) bytes[4 * i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    return bytes;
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
