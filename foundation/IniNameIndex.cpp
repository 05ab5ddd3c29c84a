/*
 * Hashes names eight bytes at a time, with optional ASCII case folding, and keeps a linear-probing
 * table of 32-bit tags and list positions. Find starts at the tag's home slot and walks forward
 * until it meets an empty slot or a matching tag whose name in the list compares equal. Insert
 * grows the table before it would pass three quarters full. Rebuild indexes a name only when no
 * equal name comes before it, so the first position wins.
 */
#include "foundation/IniNameIndex.h"

#include <algorithm>
#include <cstring>

namespace {

inline unsigned char FoldByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// 'A'..'Z' to lower case in all eight bytes of a word at once; other bytes unchanged.
inline std::uint64_t FoldWord(std::uint64_t w) {
    constexpr std::uint64_t ones = 0x0101010101010101ull;
    constexpr std::uint64_t high = 0x8080808080808080ull;
    // The high bits are cleared first so that no addition carries into the next byte: a byte is
    // then at most 0x7F, and 0x7F plus either constant stays below 0x100.
    const std::uint64_t low7 = w & ~high;
    const std::uint64_t geA = low7 + (0x80 - 'A') * ones;      // high bit set where byte >= 'A'
    const std::uint64_t gtZ = low7 + (0x80 - 'Z' - 1) * ones;  // high bit set where byte > 'Z'
    const std::uint64_t upper = (geA ^ gtZ) & ~w & high;       // ASCII bytes in 'A'..'Z'
    return w | (upper >> 2);                                   // 0x80 >> 2 is the case bit 0x20
}

inline std::uint64_t Mix(std::uint64_t h, std::uint64_t w) {
    h ^= w;
    h *= 0x9E3779B97F4A7C15ull;
    return h ^ (h >> 29);
}

}  // namespace

std::uint64_t IniNameIndex::Hash(std::string_view name, bool fold) {
    // Seeding with the length keeps "a" and "a\0" apart, because the last partial word is padded
    // with zero bytes.
    std::uint64_t h = 0x243F6A8885A308D3ull ^ name.size();
    std::size_t k = 0;
    for (; k + 8 <= name.size(); k += 8) {
        std::uint64_t w;
        std::memcpy(&w, name.data() + k, 8);
        h = Mix(h, fold ? FoldWord(w) : w);
    }
    if (k < name.size()) {
        std::uint64_t w = 0;
        std::memcpy(&w, name.data() + k, name.size() - k);
        h = Mix(h, fold ? FoldWord(w) : w);
    }
    return Mix(h, 0);
}

bool IniNameIndex::Equal(std::string_view a, std::string_view b, bool fold) {
    if (a.size() != b.size()) return false;
    if (!fold) return a == b;
    for (std::size_t k = 0; k < a.size(); ++k)
        if (FoldByte(static_cast<unsigned char>(a[k])) != FoldByte(static_cast<unsigned char>(b[k]))) return false;
    return true;
}

int IniNameIndex::Find(const std::vector<std::string>& names, std::string_view name, std::uint64_t hash,
                       bool fold) const {
    // A cleared index has no slots, and without this return the mask would wrap to the largest
    // size_t.
    if (slots_.empty()) return -1;
    const std::size_t mask = slots_.size() - 1;
    const std::uint32_t tag = Tag(hash);
    // The probe always ends, because Insert keeps at least one slot in four empty.
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
        const Slot& slot = slots_[i];
        if (slot.pos == kEmpty) return -1;
        // Only the first of equal names is indexed, so an equal one is the answer.
        if (slot.tag == tag && Equal(names[slot.pos], name, fold)) return static_cast<int>(slot.pos);
    }
}

void IniNameIndex::Place(Slot slot) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t i = slot.tag & mask;
    while (slots_[i].pos != kEmpty) i = (i + 1) & mask;
    slots_[i] = slot;
}

void IniNameIndex::Insert(std::uint64_t hash, std::size_t pos) {
    // Example: with 16 slots and 12 used, the 13th insert finds 13*4 = 52 > 48, so the table first
    // grows to 32 slots. An empty table grows to 16.
    if ((used_ + 1) * 4 > slots_.size() * 3) {
        std::vector<Slot> old(std::max<std::size_t>(16, slots_.size() * 2));
        // The old slots are swapped out so that Place fills the new, empty table. Tags carry the
        // home slot, so no name is hashed again.
        old.swap(slots_);
        for (const Slot& slot : old)
            if (slot.pos != kEmpty) Place(slot);
    }
    Place(Slot{Tag(hash), static_cast<std::uint32_t>(pos)});
    ++used_;
}

void IniNameIndex::Clear() {
    slots_.clear();
    used_ = 0;
}

void IniNameIndex::Rebuild(const std::vector<std::string>& names, bool fold) {
    Clear();
    for (std::size_t pos = 0; pos < names.size(); ++pos) {
        const std::uint64_t h = Hash(names[pos], fold);
        // Checking Find before Insert keeps only the first of any equal names, which Find's early
        // return relies on.
        if (Find(names, names[pos], h, fold) < 0) Insert(h, pos);
    }
}
