#pragma once
// One flash position of a family's bank tables: a channel and a chip enable.
#include <cstdint>

struct BankLocation {
    std::int32_t ch = -1;
    std::int32_t ce = -1;  // (-1, -1): no position
    bool operator==(const BankLocation&) const = default;
};
static_assert(sizeof(BankLocation) == 8);
