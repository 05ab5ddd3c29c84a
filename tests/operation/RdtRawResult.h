#pragma once
// Raw bank results for the RDT tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rdttest {

// A bank result built byte by byte at the firmware's offsets, written as literals here so
// that an offset error in the parser shows.
struct RawResult {
    std::vector<std::uint8_t> b = std::vector<std::uint8_t>(4096, 0);
    RawResult() { Entry(0, 0, 0, 0xFFFF); }  // an empty bad-block list
    RawResult& Put32(std::size_t at, std::uint32_t v) {
        b.at(at) = static_cast<std::uint8_t>(v);
        b.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
        b.at(at + 2) = static_cast<std::uint8_t>(v >> 16);
        b.at(at + 3) = static_cast<std::uint8_t>(v >> 24);
        return *this;
    }
    RawResult& Status(std::uint32_t v) { return Put32(0, v); }
    RawResult& Entry(int k, std::uint8_t reason, std::uint8_t round, std::uint16_t block) {
        const std::size_t at = 2048 + 4 * static_cast<std::size_t>(k);
        b.at(at) = reason;
        b.at(at + 1) = round;
        b.at(at + 2) = static_cast<std::uint8_t>(block);
        b.at(at + 3) = static_cast<std::uint8_t>(block >> 8);
        return *this;
    }
    // Table descriptor i: size in bytes (header included), items per round, bytes per item.
    RawResult& Table(int i, std::uint32_t size, std::uint32_t items, std::uint32_t itemBytes) {
        Put32(208 + 8 * static_cast<std::size_t>(i), size);
        return Put32(212 + 8 * static_cast<std::size_t>(i), items | (itemBytes << 28));
    }
    RawResult& Text(std::size_t at, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) b.at(at + i) = static_cast<std::uint8_t>(text[i]);
        return *this;
    }
};

}  // namespace rdttest
