/*
 * Keeps a sparse byte memory as pages in a map keyed by page index: a page exists only after a
 * write into it, and bytes of a missing page read as zero. Write and Fill also log each written
 * range as a half-open span in written_, which NoteWrite keeps short by merging. VisitWritten
 * turns those spans into one bit per byte for each touched page. Positions are carried in 64 bits
 * while walking, so the end of a range at the top of the 32-bit space does not wrap.
 */
#include "simulator/firmware/AddressSpace.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace sim {

bool AddressSpace::Read(std::uint32_t address, std::span<std::uint8_t> out) const {
    // A range that Fits refuses leaves out untouched and returns false.
    if (!Fits(address, out.size())) return false;
    std::uint64_t at = address;
    std::size_t done = 0;
    while (done < out.size()) {
        const auto pageIndex = static_cast<std::uint32_t>(at >> kPageBits);
        const auto offset = static_cast<std::size_t>(at & (kPageSize - 1));
        // Each pass covers up to the end of the current page: a 4-byte read starting 2 bytes
        // before a page boundary copies 2 bytes from each of the two pages.
        const std::size_t n = std::min(out.size() - done, kPageSize - offset);
        auto it = pages_.find(pageIndex);
        if (it == pages_.end()) std::memset(out.data() + done, 0, n);
        else std::memcpy(out.data() + done, it->second->data() + offset, n);
        done += n;
        at += n;
    }
    return true;
}

void AddressSpace::NoteWrite(std::uint64_t at, std::size_t length) {
    if (length == 0) return;
    const std::uint64_t end = at + length;
    // A new span that overlaps or touches the last one extends it, so sequential writes such as
    // [0,4) then [4,8) stay one span, [0,8).
    if (!written_.empty() && at <= written_.back().second && end >= written_.back().first) {
        written_.back() = {std::min(at, written_.back().first), std::max(end, written_.back().second)};
        return;
    }
    written_.emplace_back(at, end);
    // When the list reaches compactAt_, it is sorted and merged, and the next threshold becomes
    // twice the merged count but never less than kFirstCompaction, so merging stays rare as the
    // list grows.
    if (written_.size() >= compactAt_) {
        written_ = Merged(std::move(written_));
        compactAt_ = std::max(kFirstCompaction, 2 * written_.size());
    }
}

std::vector<AddressSpace::Span> AddressSpace::Merged(std::vector<Span> spans) {
    // After sorting by start, a span that begins at or before the end of the last kept one joins
    // it: [0,4), [2,6) and [6,8) give [0,8).
    std::sort(spans.begin(), spans.end());
    std::vector<Span> out;
    for (const Span& s : spans) {
        if (!out.empty() && s.first <= out.back().second) out.back().second = std::max(out.back().second, s.second);
        else out.push_back(s);
    }
    return out;
}

void AddressSpace::VisitWritten(const std::function<void(std::uint32_t, const WrittenBytes&)>& visit) const {
    std::optional<std::uint64_t> page;
    WrittenBytes bits;
    // Works on a merged copy and leaves written_ as it is; the merged spans are sorted and
    // disjoint, so pages come in ascending order and each page is visited once.
    for (const auto& [first, end] : Merged(written_)) {
        for (std::uint64_t at = first; at < end;) {
            const std::uint64_t index = at >> kPageBits;
            // On reaching a new page, the finished one is handed to visit with its base address;
            // the last page is handed over after the loop.
            if (page != index) {
                if (page) visit(static_cast<std::uint32_t>(*page << kPageBits), bits);
                page = index;
                bits.reset();
            }
            const auto offset = static_cast<std::size_t>(at & (kPageSize - 1));
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(end - at, kPageSize - offset));
            WrittenBytes piece;
            piece.set();
            // All ones shifted right by kPageSize - n keeps n low bits, and the shift left by
            // offset then marks bytes offset to offset + n - 1: offset 3 and n 2 set bits 3 and 4.
            bits |= (piece >> (kPageSize - n)) << offset;
            at += n;
        }
    }
    if (page) visit(static_cast<std::uint32_t>(*page << kPageBits), bits);
}

bool AddressSpace::Write(std::uint32_t address, std::span<const std::uint8_t> bytes) {
    if (!Fits(address, bytes.size())) return false;
    // The range is logged before the copy.
    NoteWrite(address, bytes.size());
    std::uint64_t at = address;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto pageIndex = static_cast<std::uint32_t>(at >> kPageBits);
        const auto offset = static_cast<std::size_t>(at & (kPageSize - 1));
        const std::size_t n = std::min(bytes.size() - done, kPageSize - offset);
        auto& page = pages_[pageIndex];
        if (!page) page = std::make_unique<Page>();
        std::memcpy(page->data() + offset, bytes.data() + done, n);
        done += n;
        at += n;
    }
    return true;
}

bool AddressSpace::Fill(std::uint32_t address, std::size_t length, std::uint8_t value) {
    if (!Fits(address, length)) return false;
    NoteWrite(address, length);
    std::uint64_t at = address;
    std::size_t done = 0;
    while (done < length) {
        const auto pageIndex = static_cast<std::uint32_t>(at >> kPageBits);
        const auto offset = static_cast<std::size_t>(at & (kPageSize - 1));
        const std::size_t n = std::min(length - done, kPageSize - offset);
        // A whole page filled with zero is dropped rather than stored; its bytes still count as
        // written for VisitWritten, and Read returns zeros for them.
        if (value == 0 && offset == 0 && n == kPageSize) {
            pages_.erase(pageIndex);  // a zero page is the same as no page
        } else {
            auto& page = pages_[pageIndex];
            if (!page) page = std::make_unique<Page>();
            std::memset(page->data() + offset, value, n);
        }
        done += n;
        at += n;
    }
    return true;
}

std::uint32_t AddressSpace::ReadWord(std::uint32_t address) const {
    std::array<std::uint8_t, 4> b{};
    // An out-of-range read gives 0, which looks the same as a stored zero.
    if (!Read(address, b)) return 0;
    // Little-endian: b[0] is the lowest byte.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

void AddressSpace::WriteWord(std::uint32_t address, std::uint32_t value) {
    const std::array<std::uint8_t, 4> b = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    // The result of Write is not passed on, so writing a word out of range leaves memory unchanged
    // without any report.
    Write(address, b);
}

}  // namespace sim
