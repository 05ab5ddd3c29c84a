#pragma once
// A drive's 32-bit device address space: sparse pages of bytes, where block transfers and
// register accesses reach the same memory.  Unwritten memory reads as 0.  A range that
// would run past the top of the space (0xFFFFFFFF) is refused, never wrapped.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

namespace sim {

class AddressSpace {
public:
    static constexpr std::uint64_t kSize = 0x100000000ull;

    static bool Fits(std::uint32_t address, std::size_t length) {
        return length <= kSize - address;
    }

    bool Read(std::uint32_t address, std::span<std::uint8_t> out) const;
    bool Write(std::uint32_t address, std::span<const std::uint8_t> bytes);
    bool Fill(std::uint32_t address, std::size_t length, std::uint8_t value);

    // Little-endian word; an access past the top reads 0 and writes nothing.
    std::uint32_t ReadWord(std::uint32_t address) const;
    void WriteWord(std::uint32_t address, std::uint32_t value);

    void Clear() { pages_.clear(); }
    // Every page that holds written bytes, by its first address, in no order (a page not
    // visited reads as 0): for a test that compares the whole space with another's.
    template <class Fn>
    void ForEachPage(Fn&& fn) const {
        for (const auto& [index, page] : pages_) fn(index << kPageBits, std::span<const std::uint8_t>(*page));
    }
    // The bytes a write reached (even with the value they held) since the last
    // ForgetWrites, by page as ForEachPage: where a test asks what a run wrote at all.
    using WrittenBytes = std::bitset<4096>;
    template <class Fn>
    void ForEachWritten(Fn&& fn) const {
        VisitWritten([&](std::uint32_t at, const WrittenBytes& bits) { fn(at, bits); });
    }
    void ForgetWrites() {
        written_.clear();
        compactAt_ = kFirstCompaction;
    }
    std::size_t PageCount() const { return pages_.size(); }

private:
    static constexpr std::uint32_t kPageBits = 12;
    static constexpr std::uint32_t kPageSize = 1u << kPageBits;
    static_assert(WrittenBytes().size() == kPageSize);
    using Page = std::array<std::uint8_t, kPageSize>;

    // The record is kept as byte ranges, which a write joins to the last one when they touch,
    // so that the program, for which this space is the drive, pays next to nothing per write:
    // a bitmap set byte by byte cost half of a bench's load.
    using Span = std::pair<std::uint64_t, std::uint64_t>;  // [first, end)
    static constexpr std::size_t kFirstCompaction = 1024;
    void NoteWrite(std::uint64_t at, std::size_t length);
    // The ranges written, in address order, none touching another.
    static std::vector<Span> Merged(std::vector<Span> spans);
    void VisitWritten(const std::function<void(std::uint32_t, const WrittenBytes&)>& visit) const;

    std::unordered_map<std::uint32_t, std::unique_ptr<Page>> pages_;
    std::vector<Span> written_;  // in the order written; merged whenever it reaches compactAt_
    std::size_t compactAt_ = kFirstCompaction;
};

}  // namespace sim
