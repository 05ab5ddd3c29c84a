#pragma once
// The configuration image a test expects, built from values at their fields, and the first
// difference of an image from it.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/wformat.h"

namespace cfgtest {

// An empty image as the firmware expects it, with fields put at their offsets.
struct Image {
    std::vector<std::uint8_t> bytes = std::vector<std::uint8_t>(4096, 0);
    Image() { std::fill_n(bytes.begin() + 16, 80, std::uint8_t{0x20}); }
    Image& Put(std::size_t at, std::size_t count, std::uint64_t value) {
        for (std::size_t i = 0; i < count; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
        return *this;
    }
    Image& Text(std::size_t at, std::size_t count, const std::string& text) {
        for (std::size_t i = 0; i < count; ++i)
            bytes.at(at + i) = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
        return *this;
    }
};

// The first bytes that differ, for a readable failure.
inline std::string FirstDifference(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want) {
    if (got.size() != want.size())
        return "size " + std::to_string(got.size()) + " against " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return "offset 0x" + plat::WideToNarrow(plat::Format(L"%x: %02x against %02x", i, got[i], want[i]));
    return "";
}

}  // namespace cfgtest
