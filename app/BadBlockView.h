#pragma once
// What the "Bad Block" page shows of one drive: the original and the runtime bad-block
// lists, their per-position count grids and the LUNs found under each chip enable, built
// from the worker's snapshot of the drive's bank records.  Qt-free.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "app/MessagePayloads.h"
#include "foundation/FlashGeometry.h"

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
    static constexpr int kGridCells = kFlashPositions;  // channel x 8 + chip enable
    static constexpr int kChipEnables = kFlashChipEnables;
    static constexpr std::size_t kMaxEntries = 32768;
    static constexpr int kReasonLaterBad = 4;  // listed as "Runtime Bad Block"
    static constexpr int kNoRecord = -1;       // a count cell left empty
    using LunSet = std::bitset<256>;           // LUNs by their low byte, as the lists show them

    std::vector<BadBlockEntry> original;
    std::vector<BadBlockEntry> runtime;
    std::array<int, kGridCells> originalGrid{};
    std::array<int, kGridCells> runtimeGrid{};
    // The LUNs of the banks recorded under chip enable c, over all channels.
    std::array<LunSet, kChipEnables> lunsAtCe{};
};

// Every entry of a bank's list is kept (a full list holds 512).  Records of several LUNs
// at one position add up in its cell; a cell shows kNoRecord only when every record there
// is invalid (a valid LUN's counts are real even beside an invalid one).  A bank whose
// channel or chip enable lies outside 0..7 has no cell: its counts are left out (and
// logged), its entries are still listed.  A snapshot without an operation object, or of
// records that no successful read filled, gives the cleared page: empty cells and lists,
// as before the first report.
BadBlockView BuildBadBlockView(const BadBlockSnapshot& snapshot);

// The LUN label under a chip enable: "LUN0" with no bank recorded there or LUN 0 alone,
// else the LUNs present, runs of three or more as a range ("LUN0,1", "LUN0-3", "LUN1,4").
std::wstring LunLabelText(const BadBlockView::LunSet& luns);
