#pragma once
// Little-endian fields of fixed-layout records (device results, images, settings), read
// and written byte by byte so that no struct is ever cast over device bytes.
//
// Every call is bounds-checked against the span: a field that does not fit reads as 0
// and is not written.  Offsets of a fixed layout are constants, so this never happens
// there; where an offset or a width comes from the drive or a file, check it first with
// FitsLe() and log the refusal.
#include <cstddef>
#include <cstdint>
#include <span>

// True when a field of `width` bytes at `at` lies inside a record of `size` bytes.
constexpr bool FitsLe(std::size_t size, std::size_t at, std::size_t width) {
    return width <= size && at <= size - width;
}

// The low `width` bytes (0 to 8) at `at`, least significant first.
constexpr std::uint64_t LoadLeN(std::span<const std::uint8_t> bytes, std::size_t at, std::size_t width) {
    if (width > 8 || !FitsLe(bytes.size(), at, width)) return 0;
    std::uint64_t v = 0;
    for (std::size_t i = width; i-- > 0;) v = (v << 8) | bytes[at + i];
    return v;
}

// Writes the low `width` bytes (0 to 8) of `value` at `at`, least significant first.
// Returns false (and writes nothing) when the field does not fit.
constexpr bool StoreLeN(std::span<std::uint8_t> bytes, std::size_t at, std::size_t width, std::uint64_t value) {
    if (width > 8 || !FitsLe(bytes.size(), at, width)) return false;
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return true;
}

constexpr std::uint8_t LoadLe8(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
    return static_cast<std::uint8_t>(LoadLeN(bytes, at, 1));
}
constexpr std::uint16_t LoadLe16(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
    return static_cast<std::uint16_t>(LoadLeN(bytes, at, 2));
}
constexpr std::uint32_t LoadLe32(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
    return static_cast<std::uint32_t>(LoadLeN(bytes, at, 4));
}
constexpr std::uint64_t LoadLe64(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
    return LoadLeN(bytes, at, 8);
}
// A signed 32-bit word (two's complement, as the firmware writes status words).
constexpr std::int32_t LoadLeI32(std::span<const std::uint8_t> bytes, std::size_t at = 0) {
    return static_cast<std::int32_t>(LoadLe32(bytes, at));
}

constexpr bool StoreLe16(std::span<std::uint8_t> bytes, std::size_t at, std::uint16_t value) {
    return StoreLeN(bytes, at, 2, value);
}
constexpr bool StoreLe32(std::span<std::uint8_t> bytes, std::size_t at, std::uint32_t value) {
    return StoreLeN(bytes, at, 4, value);
}
constexpr bool StoreLe64(std::span<std::uint8_t> bytes, std::size_t at, std::uint64_t value) {
    return StoreLeN(bytes, at, 8, value);
}
