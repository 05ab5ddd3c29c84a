#pragma once
// The bank numbering of the families whose banks are the positions holding the drive's
// flash ID: round-robin over the channels, each channel giving its next such chip enable
// per round.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "operation/BankLocation.h"

// Calls onBank(ch, ce) for every position where matches(ch, ce), in bank order.
template <class Matches, class OnBank>
void ForEachBankRoundRobin(int channels, int ces, Matches matches, OnBank onBank) {
    std::vector<int> cursor(static_cast<std::size_t>(channels), 0);
    for (int round = 0; round < ces; ++round) {
        for (int ch = 0; ch < channels; ++ch) {
            int& ce = cursor[static_cast<std::size_t>(ch)];
            while (ce < ces && !matches(ch, ce)) ++ce;
            if (ce == ces) continue;
            onBank(ch, ce);
            ++ce;
        }
    }
}

// The bank map, indexed ch * ces + ce: each bank of order its number, then the free
// positions the numbers after the banks, round-robin as well.
inline void NumberBankMap(std::span<std::uint8_t> map, int channels, int ces, std::span<const BankLocation> order) {
    constexpr std::uint8_t kFree = 0xFF;
    std::fill(map.begin(), map.end(), kFree);
    for (std::size_t b = 0; b < order.size(); ++b)
        map[static_cast<std::size_t>(order[b].ch * ces + order[b].ce)] = static_cast<std::uint8_t>(b);
    auto number = static_cast<int>(order.size());
    ForEachBankRoundRobin(
        channels, ces, [&](int ch, int ce) { return map[static_cast<std::size_t>(ch * ces + ce)] == kFree; },
        [&](int ch, int ce) { map[static_cast<std::size_t>(ch * ces + ce)] = static_cast<std::uint8_t>(number++); });
}
