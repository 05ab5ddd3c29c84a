/*
 * Reads a drive section's QM4340 and QM4450 controller keys into its ControllerSettings, each
 * through the reader that its lower-case name selects in one fixed table. ReadControllerKeys walks
 * that table in order and, for each entry, every section key of that name in any letter case. A
 * matching key on another family is refused, and the first reader error ends the read with that
 * key's line and name. IsControllerKey checks a name that is already lowered against the same
 * table.
 */
#include "simulator/bench/ControllerKeys.h"

#include <algorithm>
#include <string>

#include "simulator/bench/KeyText.h"

namespace sim {
namespace {

using Error = std::optional<std::string>;

// Four eFuse words of five records each.
constexpr std::size_t kMaxBadCe = 20;
constexpr std::size_t kMaxWsCycles = 64;
constexpr int kMaxWsBlocks = 12;

// The bound given to ReadNumber is the largest value it accepts, so any 32-bit word passes, as
// 0xFFF70000 does.
Error ReadDieMap(ControllerSettings& c, const std::string& value) {
    const auto word = ReadNumber(value, 0xFFFFFFFFu);
    if (!word) return "must be a 32-bit word, such as 0xFEFF0000";
    c.dieMap = static_cast<std::uint32_t>(*word);
    return std::nullopt;
}

// The list is cleared first, so the key's items replace the previous list rather than adding to
// it. Each item splits at its first colon. The text before the colon, trimmed and lowered, must be
// origin or new, and the text after it must be exactly two dot-separated numbers. For example,
// "origin:1.2" gives channel 1, chip enable 2, origin true, and an item with no colon is refused.
// The count is checked only after every item is read.
Error ReadBadCe(ControllerSettings& c, const std::string& value) {
    c.badCe.clear();
    for (const std::string& item : SplitTrimmed(value, ',')) {
        const std::size_t colon = item.find(':');
        const std::string list = Lower(Trim(std::string_view(item).substr(0, colon)));
        const std::vector<std::string> at =
            colon == std::string::npos ? std::vector<std::string>{} : SplitTrimmed(item.substr(colon + 1), '.');
        const auto ch = at.size() == 2 ? ReadNumber(at[0], 1) : std::nullopt;
        const auto ce = at.size() == 2 ? ReadNumber(at[1], 7) : std::nullopt;
        if ((list != "origin" && list != "new") || !ch || !ce)
            return "'" + item + "' is no bad chip enable: origin:channel.chip-enable or new:channel.chip-enable, "
                   "channel 0-1, chip enable 0-7";
        c.badCe.push_back({static_cast<int>(*ch), static_cast<int>(*ce), list == "origin"});
    }
    if (c.badCe.size() > kMaxBadCe) return "holds more than 20 bad chip enables (the eFuse keeps 20)";
    return std::nullopt;
}

// Each comma item is one cycle's block count, from 0 to 12. "3, 5, 2" replaces the default {4, 2}
// with {3, 5, 2}.
Error ReadWsLogCycles(ControllerSettings& c, const std::string& value) {
    c.wsLogCycles.clear();
    for (const std::string& item : SplitTrimmed(value, ',')) {
        const auto blocks = ReadNumber(item, kMaxWsBlocks);
        if (!blocks) return "'" + item + "' is no cycle: 0 to 12 data blocks";
        c.wsLogCycles.push_back(static_cast<int>(*blocks));
    }
    if (c.wsLogCycles.size() > kMaxWsCycles) return "holds more than 64 cycles";
    return std::nullopt;
}

// Only the exact texts 0 and 1 pass; "true" and "01" are refused.
Error ReadSpiProtect(ControllerSettings& c, const std::string& value) {
    if (value != "0" && value != "1") return "must be 0 or 1";
    c.spiProtect = value == "1";
    return std::nullopt;
}

struct ControllerKey {
    const char* name;  // lower case
    Error (*read)(ControllerSettings&, const std::string&);
};

// Keys are read in this order, which also decides which error is reported when several keys are
// wrong.
constexpr ControllerKey kKeys[] = {
    {"diemap", ReadDieMap}, {"badce", ReadBadCe}, {"wslogcycles", ReadWsLogCycles}, {"spiprotect", ReadSpiProtect}};

}  // namespace

bool IsControllerKey(std::string_view lowerName) {
    return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const ControllerKey& k) { return lowerName == k.name; });
}

// The family is checked only when a key matches, so a section without these keys passes for any
// family. A name given twice is read twice in file order, and the later value replaces the earlier
// one.
std::optional<BenchKeyError> ReadControllerKeys(const std::vector<BenchKeyValue>& keys, DriveSettings& spec) {
    const bool family = spec.family == Family::QM4340 || spec.family == Family::QM4450;
    for (const ControllerKey& key : kKeys) {
        for (const BenchKeyValue& k : keys) {
            if (Lower(k.name) != key.name) continue;
            if (!family) return BenchKeyError{k.line, k.name, "is a key of QM4340 and QM4450 drives"};
            if (Error bad = key.read(spec.controller, k.value)) return BenchKeyError{k.line, k.name, *bad};
        }
    }
    return std::nullopt;
}

}  // namespace sim
