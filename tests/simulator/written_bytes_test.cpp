// The written-byte record of a drive's address space: every byte a block write, a fill or a
// register write reached since the last ForgetWrites, page by page, whatever the writes'
// order, overlaps and alignment, as a byte-by-byte record of the same writes has it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "simulator/firmware/AddressSpace.h"

namespace {

using sim::AddressSpace;
using Record = std::map<std::uint32_t, AddressSpace::WrittenBytes>;

// Forget stands for ForgetWrites, which clears the record; Word writes 4 bytes at at and leaves
// length unused.
enum class Kind { Write, Fill, Word, Forget };
struct Op {
    Kind kind;
    std::uint32_t at = 0;
    std::size_t length = 0;  // Write and Fill
    std::uint8_t value = 0x5A;
};

// Each byte the writes reached, one at a time (a refused write reaches none).
void Note(Record& record, const Op& op) {
    if (op.kind == Kind::Forget) {
        record.clear();
        return;
    }
    const std::size_t length = op.kind == Kind::Word ? 4 : op.length;
    // Bytes are kept by page: the key is the address with its low 12 bits cleared and the bit is
    // those 12 bits. So 512 bytes at 0x80100F10 set bits 0xF10-0xFFF of page 0x80100000 and bits
    // 0-0x10F of page 0x80101000. The loop counts in 64 bits, so a range ending at 2^32 stops
    // rather than wraps.
    if (!AddressSpace::Fits(op.at, length)) return;
    for (std::uint64_t a = op.at; a < std::uint64_t{op.at} + length; ++a)
        record[static_cast<std::uint32_t>(a & ~0xFFFull)].set(static_cast<std::size_t>(a & 0xFFF));
}

void Apply(AddressSpace& space, const Op& op) {
    switch (op.kind) {
        case Kind::Write: space.Write(op.at, std::vector<std::uint8_t>(op.length, op.value)); break;
        case Kind::Fill: space.Fill(op.at, op.length, op.value); break;
        // The value is multiplied in, so value 0 writes a zero word that still counts as written.
        case Kind::Word: space.WriteWord(op.at, 0x11223344u * op.value); break;
        case Kind::Forget: space.ForgetWrites(); break;
    }
}

struct Case {
    const char* name;
    std::vector<Op> ops;
};

std::vector<Op> Blocks(std::uint32_t first, int count, int step) {
    std::vector<Op> ops;
    for (int i = 0; i < count; ++i)
        ops.push_back({Kind::Write, static_cast<std::uint32_t>(static_cast<std::int64_t>(first) + i * step), 512});
    return ops;
}

// Register words written in turn at two addresses, and a third now and then: many more
// ranges than the record keeps before it merges them.
std::vector<Op> AlternatingWords() {
    std::vector<Op> ops;
    for (int i = 0; i < 5000; ++i) {
        // 5000 pairs of alternating words, plus one word at 0x80100000 + i for every 97th i, 52 of
        // them.
        ops.push_back({Kind::Word, 0xAFF03850u});
        ops.push_back({Kind::Word, 0xFF501020u + static_cast<std::uint32_t>(4 * (i % 7))});
        if (i % 97 == 0) ops.push_back({Kind::Word, 0x80100000u + static_cast<std::uint32_t>(i)});
    }
    return ops;
}

std::vector<Op> Random(unsigned seed) {
    std::mt19937 random(seed);
    const std::uint32_t windows[] = {0x00100000u, 0x8011E000u, 0xBFC40000u, 0xFFFFE000u};
    std::vector<Op> ops;
    for (int i = 0; i < 4000; ++i) {
        // A window plus an offset below 0x6000; from 0xFFFFE000 the sum wraps past 2^32 into low
        // addresses.
        const std::uint32_t at = windows[random() % 4] + static_cast<std::uint32_t>(random() % 0x6000);
        // One length in eight ranges up to 9000, the rest up to 600.
        const std::size_t length = 1 + random() % (random() % 8 == 0 ? 9000 : 600);
        // Half the ops are plain writes and three tenths are words aligned to 4. A tenth are
        // page-aligned fills eight times as long, and the last tenth are unaligned fills or, one
        // time in forty, a Forget.
        const unsigned kind = random() % 10;
        const std::uint8_t value = static_cast<std::uint8_t>(random() % 3);  // zeros empty pages
        if (kind < 5) ops.push_back({Kind::Write, at, length, value});
        else if (kind < 8) ops.push_back({Kind::Word, at & ~3u, 0, value});
        else if (kind < 9) ops.push_back({Kind::Fill, at & ~0xFFFu, length * 8, value});
        else if (random() % 40 == 0) ops.push_back({Kind::Forget});
        else ops.push_back({Kind::Fill, at, length, value});
    }
    return ops;
}

std::vector<Case> Cases() {
    std::vector<Case> cases = {
        {"one block across a page boundary", {{Kind::Write, 0x80100F10u, 512}}},
        {"touching blocks in order", Blocks(0x80120000u, 40, 512)},
        {"touching blocks backwards", Blocks(0x80120000u + 39 * 512, 40, -512)},
        {"overlapping blocks", Blocks(0x8011E007u, 30, 300)},
        {"blocks with gaps of one byte", Blocks(0x8011E000u, 30, 513)},
        {"register words in turn", AlternatingWords()},
        {"zero fill of whole pages keeps what it reached",
         {{Kind::Write, 0x1000u, 0x3000}, {Kind::Fill, 0x1000u, 0x2000, 0}, {Kind::Fill, 0x5000u, 0x1000, 0}}},
        {"the top of the space, and writes past it refused",
         {{Kind::Write, 0xFFFFFF00u, 0x100}, {Kind::Word, 0xFFFFFFFEu}, {Kind::Write, 0xFFFFFFF0u, 0x20},
          {Kind::Fill, 0xFFFFFFFFu, 2}}},
        {"zero-length writes", {{Kind::Write, 0x2000u, 0}, {Kind::Fill, 0x3000u, 0}, {Kind::Word, 0x2004u}}},
        {"forgotten, then written again",
         {{Kind::Write, 0x4000u, 0x2000}, {Kind::Forget}, {Kind::Word, 0x4FFEu}, {Kind::Write, 0x7FFFu, 2}}},
    };
    // Three fixed seeds, so every run repeats the same writes.
    for (unsigned seed : {1u, 2u, 3u}) cases.push_back({"random writes", Random(seed)});
    return cases;
}

std::string Hex(std::uint64_t at) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(at));
    return text;
}

// Returns the first difference, checking expected pages first and then pages found only in got; it
// is empty when the two match.
std::string Where(const Record& expected, const Record& got) {
    for (const auto& [page, bits] : expected) {
        auto it = got.find(page);
        if (it == got.end()) return "page " + Hex(page) + " missing";
        for (std::size_t k = 0; k < bits.size(); ++k)
            if (bits.test(k) != it->second.test(k))
                return "byte " + Hex(page + k) + (bits.test(k) ? " not recorded" : " recorded unwritten");
    }
    for (const auto& [page, bits] : got)
        if (!expected.count(page)) return "page " + Hex(page) + " recorded unwritten";
    return "";
}

TEST(WrittenBytes, EveryByteAWriteReachedAndNoOther) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        AddressSpace space;
        Record expected;
        for (std::size_t i = 0; i < c.ops.size(); ++i) {
            Apply(space, c.ops[i]);
            Note(expected, c.ops[i]);
            // Read part way as well as at the end: a look must not change what follows.
            if (i + 1 != c.ops.size() && i % 1000 != 999) continue;
            Record got;
            unsigned visits = 0;
            space.ForEachWritten([&](std::uint32_t at, const AddressSpace::WrittenBytes& bits) {
                ++visits;
                EXPECT_EQ(at & 0xFFFu, 0u);
                EXPECT_TRUE(bits.any()) << "page " << Hex(at) << " reported with no byte";
                // Merged so that a page reported twice still compares right; the visit count below
                // catches the repeat.
                got[at] |= bits;
            });
            EXPECT_EQ(visits, got.size()) << "a page reported twice";
            EXPECT_EQ(Where(expected, got), "") << "after " << i + 1 << " of " << c.ops.size() << " writes";
        }
    }
}

}  // namespace
