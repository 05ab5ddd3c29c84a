// Bank results and their table data come from the drive: any bytes must parse without
// reading or writing outside the buffers, and what is kept must agree with itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "operation/RdtResultInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> input(data, size);
    RdtResultInfo info;
    if (size < rdt::kResultSize) {
        info.ParseRdtResultForBank(0, 0, 0, input);  // refused: wrong size
        if (info.m_nBankCount != 0) std::abort();
        return 0;
    }
    // First the result, then the table data the walk would read for it (as many bytes
    // as the input holds, which may be fewer or more than the result asks for).
    info.ParseRdtResultForBank(1, 2, 0, input.first(rdt::kResultSize));
    const auto tables = input.subspan(rdt::kResultSize);
    const int split = info.ParseEccTableForBank(1, 2, 0, tables);
    // No device content fails the split: only table data shorter than the result counts.
    if (tables.size() >= static_cast<std::size_t>(info.m_nTableTotalSize) && split != 1) std::abort();
    if (info.m_nTableTotalSize < 0 || info.m_nTableTotalSize > rdt::kTableCount * rdt::kMaxTableBytes) std::abort();

    const RdtBankResult& bank = info.m_bankResult[0];
    if (bank.badBlockCount < 0 || bank.badBlockCount > static_cast<int>(rdt::kBadBlockEntries)) std::abort();
    for (const RdtTable& t : bank.tables) {
        if (t.roundCount < 0 || t.roundCount > rdt::kMaxTableRounds || t.roundSize < 0 ||
            t.roundSize > rdt::kMaxRoundBytes)
            std::abort();
        if (t.rounds.size() != static_cast<std::size_t>(t.roundCount) * static_cast<std::size_t>(t.roundSize))
            std::abort();
        if (t.header[rdt::kTableHeaderSize] != 0) std::abort();
        for (int j = 0; j < t.roundCount; ++j)
            if (t.Round(j).size() != static_cast<std::size_t>(t.roundSize)) std::abort();
    }
    for (int k = 0; k < bank.badBlockCount; ++k) (void)BadBlockReasonName(bank.BadBlockEntry(k).failReason);

    // A second bank through the no-result form, then the clear.
    info.ParseRdtResultForBank(3, 4, 0, 1, 0x1234);
    info.ClearRdtResult();
    if (info.AllocatedBytes() != 0) std::abort();
    return 0;
}
