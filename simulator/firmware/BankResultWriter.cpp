/*
 * Builds the RDT bank result the firmware leaves per die. WriteBankResult fills a zeroed 4096-byte
 * record, storing each field little-endian at a fixed offset. WriteBankTables emits the table data
 * that the record's descriptors announce. Both go through UsedTables and BankTableSize, so the
 * announced sizes and the emitted bytes always agree. Table values are made up from the slot, the
 * round, the item and the die's seed.
 */
#include "simulator/firmware/BankResultWriter.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "foundation/ByteOrder.h"

namespace sim {
namespace {

// Where the firmware puts each field of the record.
namespace at {
constexpr std::size_t kStatus = 0;
constexpr std::size_t kDram0 = 4;
constexpr std::size_t kDram1 = 8;
// The assert text starts at the same offset as the DRAM words, so the text range (bytes 4 to 126)
// and dram0/dram1 overlap and the record holds only one of them.
constexpr std::size_t kAssertFile = 4;
constexpr std::size_t kAssertFileEnd = 127;
constexpr std::size_t kRounds = 128;
constexpr std::size_t kRunTime = 132;
constexpr std::size_t kMaxTemperature = 136;
constexpr std::size_t kRoundSetting = 140;
constexpr std::size_t kBadBlockLimit = 144;
constexpr std::size_t kEccBitLimit = 148;
constexpr std::size_t kProgramFailLimit = 152;
constexpr std::size_t kEraseFailLimit = 156;
constexpr std::size_t kBsNumber = 160;
constexpr std::size_t kWord172 = 172;
constexpr std::size_t kReportWords = 176;
constexpr std::size_t kSlcRoundSetting = 196;
constexpr std::size_t kTableDescriptors = 208;
constexpr std::size_t kLatencies = 256;
constexpr std::size_t kVersion = 272;
constexpr std::size_t kVersionSize = 16;
constexpr std::size_t kBypassOptions = 288;
constexpr std::size_t kRetention = 292;
constexpr std::size_t kTableVersionMinor = 296;
constexpr std::size_t kTableVersionMajor = 297;
constexpr std::size_t kEccHistogram = 512;
constexpr std::size_t kBadBlockList = 2048;
}  // namespace at

constexpr std::uint16_t kListEnd = 0xFFFF;
constexpr std::uint32_t kItemsMask = 0x0FFFFFFF;

// Copies at most room bytes and adds no terminator; text shorter than room leaves the rest as the
// zeros the buffer started with, and longer text is cut, e.g. a 20-character version keeps its
// first 16.
void PutText(std::span<std::uint8_t> record, std::size_t offset, std::size_t room, const std::string& text) {
    std::memcpy(record.data() + offset, text.data(), std::min(room, text.size()));
}

// Tables past the sixth slot are left out of the descriptors, the size sum and the data alike.
std::size_t UsedTables(const BankResult& result) { return std::min(result.tables.size(), kBankTableSlots); }

}  // namespace

// Example: 3 rounds of 10 items of 2 bytes gives 32 + 3*10*2 = 92 bytes.
std::uint32_t BankTableSize(const BankResult& result, const BankTable& table) {
    return static_cast<std::uint32_t>(kBankTableHeaderSize) +
           result.rounds * table.itemsPerRound * table.bytesPerItem;
}

std::uint32_t BankTablesSize(const BankResult& result) {
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < UsedTables(result); ++i) total += BankTableSize(result, result.tables[i]);
    return total;
}

std::array<std::uint8_t, kBankResultSize> WriteBankResult(const BankResult& result) {
    std::array<std::uint8_t, kBankResultSize> bytes{};
    const std::span<std::uint8_t> record(bytes);
    StoreLe32(record, at::kStatus, result.status);
    // A non-empty assert file wins: the DRAM words are then not written, since they would
    // overwrite the text's first eight bytes.
    if (!result.assertFile.empty()) {
        PutText(record, at::kAssertFile, at::kAssertFileEnd - at::kAssertFile, result.assertFile);
    } else {
        StoreLe32(record, at::kDram0, result.dram0);
        StoreLe32(record, at::kDram1, result.dram1);
    }
    StoreLe32(record, at::kRounds, result.rounds);
    StoreLe32(record, at::kRunTime, result.runTime);
    StoreLe32(record, at::kMaxTemperature, result.maxTemperature);
    StoreLe32(record, at::kRoundSetting, result.roundSetting);
    StoreLe32(record, at::kBadBlockLimit, result.badBlockLimit);
    StoreLe32(record, at::kEccBitLimit, result.eccBitLimit);
    StoreLe32(record, at::kProgramFailLimit, result.programFailLimit);
    StoreLe32(record, at::kEraseFailLimit, result.eraseFailLimit);
    StoreLe32(record, at::kBsNumber, result.bsNumber);
    StoreLe32(record, at::kWord172, result.word172);
    for (std::size_t i = 0; i < result.reportWords.size(); ++i)
        StoreLe32(record, at::kReportWords + 4 * i, result.reportWords[i]);
    StoreLe32(record, at::kSlcRoundSetting, result.slcRoundSetting);
    for (std::size_t i = 0; i < UsedTables(result); ++i) {
        const BankTable& t = result.tables[i];
        StoreLe32(record, at::kTableDescriptors + 8 * i, BankTableSize(result, t));
        // The second descriptor word packs bytesPerItem into the top 4 bits and itemsPerRound into
        // the low 28, e.g. 2 bytes and 10 items gives 0x2000000A.
        StoreLe32(record, at::kTableDescriptors + 8 * i + 4, (t.bytesPerItem << 28) | (t.itemsPerRound & kItemsMask));
    }
    for (std::size_t i = 0; i < result.latencies.size(); ++i)
        StoreLe32(record, at::kLatencies + 4 * i, result.latencies[i]);
    PutText(record, at::kVersion, at::kVersionSize, result.version);
    record[at::kBypassOptions] = result.bypassOptions;
    StoreLe32(record, at::kRetention, result.retention);
    record[at::kTableVersionMinor] = result.tableVersionMinor;
    record[at::kTableVersionMajor] = result.tableVersionMajor;
    for (std::size_t j = 0; j < result.eccHistogram.size(); ++j)
        StoreLe32(record, at::kEccHistogram + 4 * j, result.eccHistogram[j]);
    // Each entry is 4 bytes (reason, round, block as LE16); entries past the limit are dropped so
    // the list cannot run past the record's end.
    const std::size_t entries = std::min(result.badBlocks.size(), NandArray::kMaxBadBlocks);
    for (std::size_t k = 0; k < entries; ++k) {
        const std::size_t entry = at::kBadBlockList + 4 * k;
        record[entry] = result.badBlocks[k].reason;
        record[entry + 1] = result.badBlocks[k].round;
        StoreLe16(record, entry + 2, result.badBlocks[k].block);
    }
    // The list ends at an entry whose block index is 0xFFFF; a full list has no room for it.
    static_assert(at::kBadBlockList + 4 * NandArray::kMaxBadBlocks == kBankResultSize);
    // The terminator also sets its reason and round bytes to 0xFF; for an empty list it sits at
    // byte 2048.
    if (entries < NandArray::kMaxBadBlocks) {
        const std::size_t end = at::kBadBlockList + 4 * entries;
        record[end] = 0xFF;
        record[end + 1] = 0xFF;
        StoreLe16(record, end + 2, kListEnd);
    }
    return bytes;
}

std::vector<std::uint8_t> WriteBankTables(const BankResult& result) {
    // The buffer is sized from the descriptor sum, so the offset advances exactly to its end when
    // the loops below finish.
    std::vector<std::uint8_t> data(BankTablesSize(result));
    const std::span<std::uint8_t> out(data);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < UsedTables(result); ++i) {
        const BankTable& t = result.tables[i];
        // Zero-initialized storage pads the title to the full 32-byte header.
        PutText(out, offset, kBankTableHeaderSize, t.title);
        offset += kBankTableHeaderSize;
        for (std::uint32_t r = 0; r < result.rounds; ++r)
            for (std::uint32_t k = 0; k < t.itemsPerRound; ++k) {
                // Example: slot 0, round 1, item 2, seed 0 gives 1000 + 64 + 2 = 1066, stored
                // little-endian in bytesPerItem bytes.
                const std::uint32_t value = (i + 1) * 1000 + r * 64 + k + result.tableSeed;
                StoreLeN(out, offset, t.bytesPerItem, value);
                offset += t.bytesPerItem;
            }
    }
    return data;
}

}  // namespace sim
