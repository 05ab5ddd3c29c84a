#pragma once
// Hash index over an ordered list of INI names: from a name to the first position that
// holds it, comparing as the document does (ASCII case folded or exact).  It stores only
// hashes and positions; names are compared in the list itself, so the index adds no copy
// of any name and a rehash touches no text.
//
// One flat open-addressed table per list: a load of thousands of names then costs a few
// reallocations of the table instead of one heap node per name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class IniNameIndex {
public:
    static std::uint64_t Hash(std::string_view name, bool fold);
    static bool Equal(std::string_view a, std::string_view b, bool fold);

    // Position of the first name equal to `name` (whose hash is `hash`), or -1.
    int Find(const std::vector<std::string>& names, std::string_view name, std::uint64_t hash, bool fold) const;
    // Records a position whose name the index does not hold yet.
    void Insert(std::uint64_t hash, std::size_t pos);
    void Rebuild(const std::vector<std::string>& names, bool fold);
    void Clear();

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    struct Slot {
        std::uint32_t tag = 0;  // the hash folded to 32 bits: home slot, and a filter before the compare
        std::uint32_t pos = kEmpty;
    };
    static std::uint32_t Tag(std::uint64_t hash) { return static_cast<std::uint32_t>(hash ^ (hash >> 32)); }
    void Place(Slot slot);

    std::vector<Slot> slots_;  // empty, or a power of two, never more than 3/4 used
    std::size_t used_ = 0;
};
