#pragma once
// A channel and chip enable of the flash array: the element of the families' bank tables.

struct BankLocation {
    int ch = 0;
    int ce = 0;
    bool operator==(const BankLocation&) const = default;
};

// No position at all.
inline constexpr BankLocation kNoBankLocation{-1, -1};
