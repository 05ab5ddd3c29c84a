#pragma once
// Hash index over an ordered list of INI names: from a name to the first position that
// holds it, comparing as the document does (ASCII case folded or exact).  It stores only
// hashes and positions; names are compared in the list itself, so the index adds no copy
// of any name and a rehash touches no text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

class IniNameIndex {
public:
    static std::uint64_t Hash(std::string_view name, bool fold);
    static bool Equal(std::string_view a, std::string_view b, bool fold);

    // Position of the first name equal to `name` (whose hash is `hash`), or -1.
    int Find(const std::vector<std::string>& names, std::string_view name, std::uint64_t hash, bool fold) const;
    // Records a position whose name the index does not hold yet.
    void Insert(std::uint64_t hash, std::size_t pos) { map_.emplace(hash, static_cast<std::uint32_t>(pos)); }
    void Rebuild(const std::vector<std::string>& names, bool fold);
    void Clear() { map_.clear(); }

private:
    struct Identity {
        std::size_t operator()(std::uint64_t h) const noexcept { return static_cast<std::size_t>(h); }
    };
    std::unordered_multimap<std::uint64_t, std::uint32_t, Identity> map_;
};
