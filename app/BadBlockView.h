#pragma once
// What the "Bad Block" page shows of one drive: the original and the runtime bad-block
// lists and their per-position count grids, built from the worker's snapshot of the
// drive's bank records.  Qt-free.
#include <array>
#include <cstdint>
#include <vector>

#include "app/MessagePayloads.h"

// One bad block as the page lists it.
struct BadBlockEntry {
    std::uint8_t ch = 0;
    std::uint8_t ce = 0;
    std::uint8_t lun = 0;
    std::uint8_t reason = 0;
    std::uint32_t block = 0;
};
static_assert(sizeof(BadBlockEntry) == 8);

struct BadBlockView {
    static constexpr int kGridCells = 64;  // channel x 8 + chip enable
    static constexpr std::size_t kMaxEntries = 32768;
    static constexpr int kReasonLaterBad = 4;  // listed as "Runtime Bad Block"

    std::vector<BadBlockEntry> original;
    std::vector<BadBlockEntry> runtime;
    std::array<int, kGridCells> originalGrid{};  // -1: the bank was not valid
    std::array<int, kGridCells> runtimeGrid{};
};

// Every entry of a bank's list is kept (a full list holds 512).  A bank whose channel or
// chip enable lies outside 0..7 has no cell: its counts are left out (and logged), its
// entries are still listed.  A snapshot without an operation object gives the empty view.
BadBlockView BuildBadBlockView(const BadBlockSnapshot& snapshot);
