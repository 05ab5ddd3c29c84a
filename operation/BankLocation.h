#pragma once
// A channel and chip enable of the flash array: the element of the families' bank tables.
#include <cstdint>

struct BankLocation {
    std::int32_t ch = 0;
    std::int32_t ce = 0;
    bool operator==(const BankLocation&) const = default;
};
static_assert(sizeof(BankLocation) == 8);

// No position at all.
inline constexpr BankLocation kNoBankLocation{-1, -1};
