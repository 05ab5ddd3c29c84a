#pragma once
// The firmware's writer of an RDT bank result: the 4096-byte record it leaves per die and
// the table data behind it.  The record is laid out field by field here, from the
// firmware's side, and shares nothing with the host's parser, so that an offset the two
// read differently shows in the tests.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "simulator/firmware/NandArray.h"

namespace sim {

constexpr std::size_t kBankResultSize = 4096;
constexpr std::size_t kBankTableSlots = 6;
constexpr std::size_t kBankTableHeaderSize = 32;

// One table of the result: a 32-byte header (its title, narrow text), then one round of
// itemsPerRound items of bytesPerItem bytes for every test round.
struct BankTable {
    std::string title;
    std::uint32_t itemsPerRound = 0;
    std::uint32_t bytesPerItem = 0;  // 1 to 4
};

struct BankResult {
    std::uint32_t status = 0;
    std::uint32_t dram0 = 0, dram1 = 0;  // status -13: 0xFFFFFFFF for a failed DRAM
    std::string assertFile;               // status assert: the source file, from byte 4
    std::uint32_t rounds = 0;             // test rounds run: the rounds of every table
    std::uint32_t runTime = 0;
    std::uint32_t maxTemperature = 0;     // degrees x 10000
    std::uint32_t roundSetting = 0;
    std::uint32_t badBlockLimit = 0, eccBitLimit = 0, programFailLimit = 0, eraseFailLimit = 0;
    std::uint32_t bsNumber = 0;
    std::uint32_t word172 = 0;
    std::array<std::uint32_t, 5> reportWords{};  // MP block fail, power drop, read-offset flag and levels
    std::uint32_t slcRoundSetting = 0;
    std::array<std::uint32_t, 4> latencies{};    // first round, write, read, erase
    std::string version;                         // up to 16 bytes, not terminated when 16
    std::uint8_t bypassOptions = 0;
    std::uint32_t retention = 0;
    std::uint8_t tableVersionMinor = 0, tableVersionMajor = 0;
    std::array<std::uint32_t, 128> eccHistogram{};  // entry j: samples with j error bits
    std::vector<BadBlockEntry> badBlocks;            // at most 512
    std::vector<BankTable> tables;                   // at most 6, in slot order
    std::uint32_t tableSeed = 0;                     // makes one die's table values its own
};

// A table's size in bytes, header included (its descriptor's first word).
std::uint32_t BankTableSize(const BankResult& result, const BankTable& table);
// The sum of the descriptor sizes: how many bytes of table data the record announces.
std::uint32_t BankTablesSize(const BankResult& result);

std::array<std::uint8_t, kBankResultSize> WriteBankResult(const BankResult& result);
// The tables back to back, in slot order, each its header and its rounds.
std::vector<std::uint8_t> WriteBankTables(const BankResult& result);

}  // namespace sim
