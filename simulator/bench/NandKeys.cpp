/*
 * Reads the NAND keys of one drive section into spec.nand. ReadNandKeys walks the kKeys table in
 * its own order and, for each row, applies every key of that name in file order. So the table
 * order, not the file's, decides what is already known: LUN and block counts come before bad
 * blocks, and populated positions come before the keys that check against them. Each reader gets a
 * Nand view holding the settings and the family's channel count, and turns dotted position text
 * into Die values through ReadDies and ReadPart. The first refusal stops the reading.
 */
#include "simulator/bench/NandKeys.h"

#include <algorithm>
#include <set>
#include <string>
#include <tuple>
#include <utility>

#include "simulator/bench/KeyText.h"
#include "simulator/firmware/FamilyProfile.h"
#include "simulator/firmware/NandArray.h"

namespace sim {
namespace {

using Error = std::optional<std::string>;

// One die of a key: a position and a LUN (0 where the key names positions only).
struct Die {
    // Flat position index, built as channel * kFlashChipEnables + chip enable, so RequireDies can
    // recover both parts by division and remainder.
    int position = 0;
    int lun = 0;
};

// Shared by all readers during one call of ReadNandKeys; channels comes from the family's profile
// and bounds the channel part of every position.
struct Nand {
    DriveSettings& spec;
    int channels;

    NandSettings& settings() { return spec.nand; }
    // With no populated set yet, every position counts as holding a die.
    bool Populated(int position) const {
        return !spec.nand.populated || spec.nand.populated->test(static_cast<std::size_t>(position));
    }
};

// A number, a range a-b, or * for every value below `count`.
std::optional<std::vector<int>> ReadPart(std::string_view text, int count) {
    // Example with count 4: "*" gives 0,1,2,3; "1-2" gives 1,2; "2" gives 2; "2-1", "4" and "x"
    // are refused. Both ends are bounded by count - 1.
    std::vector<int> values;
    if (text == "*") {
        for (int v = 0; v < count; ++v) values.push_back(v);
        return values;
    }
    const std::size_t dash = text.find('-');
    // Without a dash, substr(0, npos) takes the whole text, and last reuses first.
    const auto first = ReadNumber(Trim(text.substr(0, dash)), static_cast<std::uint64_t>(count - 1));
    const auto last = dash == std::string_view::npos
                          ? first
                          : ReadNumber(Trim(text.substr(dash + 1)), static_cast<std::uint64_t>(count - 1));
    if (!first || !last || *first > *last) return std::nullopt;
    for (auto v = *first; v <= *last; ++v) values.push_back(static_cast<int>(v));
    return values;
}

// "channel.chip-enable", or with a LUN "channel.chip-enable.lun".
Error ReadDies(std::string_view text, const Nand& nand, bool withLun, std::vector<Die>& out) {
    // A wrong number of parts leaves channels empty, and each later part is read only when the one
    // before it was, so any failure falls through to the one message below.
    const std::vector<std::string> parts = SplitTrimmed(text, '.');
    const std::optional<std::vector<int>> channels =
        parts.size() == (withLun ? 3u : 2u) ? ReadPart(parts[0], nand.channels) : std::nullopt;
    const auto chipEnables = channels ? ReadPart(parts[1], kFlashChipEnables) : std::nullopt;
    // Without a LUN part, a single LUN 0 stands in, so the loops below still give one Die per
    // position.
    const auto luns = withLun && chipEnables ? ReadPart(parts[2], nand.spec.nand.luns)
                                             : std::optional<std::vector<int>>(std::vector<int>{0});
    if (!channels || !chipEnables || !luns) {
        std::string what = "'" + std::string(text) + "' is no " + (withLun ? "die" : "position") +
                           ": channel 0-" + std::to_string(nand.channels - 1) + ", chip enable 0-7";
        if (withLun) what += ", LUN 0-" + std::to_string(nand.spec.nand.luns - 1);
        return what + " (a number, a-b or *)";
    }
    // Every combination of the parts is appended to out, which is not cleared: "0-1.3" gives
    // positions 3 and kFlashChipEnables + 3, each with LUN 0.
    for (int ch : *channels)
        for (int ce : *chipEnables)
            for (int lun : *luns) out.push_back({ch * kFlashChipEnables + ce, lun});
    return std::nullopt;
}

// Refuses the first die whose position is missing from NandPositions; the message splits the
// position back into channel and chip enable.
Error RequireDies(const Nand& nand, const std::vector<Die>& dies) {
    for (const Die& d : dies)
        if (!nand.Populated(d.position))
            return "CH" + std::to_string(d.position / kFlashChipEnables) + " CE" +
                   std::to_string(d.position % kFlashChipEnables) + " holds no die (see NandPositions)";
    return std::nullopt;
}

Error ReadPositions(Nand& nand, const std::string& value) {
    // A fresh set, so a later NandPositions key replaces an earlier one rather than adding to it.
    PositionSet set;
    for (const std::string& item : SplitTrimmed(value, ',')) {
        std::vector<Die> dies;
        // An empty item, such as one after a trailing comma, is refused here with its own message.
        if (item.empty()) return std::string("holds an empty entry");
        if (auto bad = ReadDies(item, nand, false, dies)) return bad;
        for (const Die& d : dies) set.set(static_cast<std::size_t>(d.position));
    }
    // From here on, RequireDies checks FlashId and BadBlocks positions against this set.
    nand.settings().populated = set;
    return std::nullopt;
}

// Eight bytes of one or two hexadecimal digits each, separated by blanks.
std::optional<FlashIdBytes> ReadIdBytes(std::string_view text) {
    FlashIdBytes id{};
    std::size_t n = 0;
    // Runs of blanks give empty parts, which are skipped, so "9b  c3" reads as two bytes.
    for (const std::string& byte : SplitTrimmed(text, ' ')) {
        if (byte.empty()) continue;
        // The 0x prefix makes ReadNumber read the digits as hexadecimal; parts longer than two
        // characters are refused.
        const auto v = byte.size() <= 2 ? ReadNumber("0x" + byte, 0xFF) : std::nullopt;
        // A ninth byte is refused here; fewer than eight bytes are refused after the loop.
        if (!v || n == id.size()) return std::nullopt;
        id[n++] = static_cast<std::uint8_t>(*v);
    }
    if (n != id.size()) return std::nullopt;
    return id;
}

// Items apply in order. An ID with no positions becomes the default and drops every per-position
// ID set before it, while an ID after "positions:" sets those positions only. So "aa ..., 0.1: bb
// ..." leaves position 1 with bb and the rest with aa, while the reverse order leaves aa
// everywhere.
Error ReadFlashIds(Nand& nand, const std::string& value) {
    for (const std::string& item : SplitTrimmed(value, ',')) {
        const std::size_t colon = item.find(':');
        // The ID is read before the positions, so a bad ID is the one reported when both are bad.
        const auto id = ReadIdBytes(colon == std::string::npos ? item : item.substr(colon + 1));
        if (!id) return "'" + item + "' must be eight hexadecimal bytes such as 9b c3 48 25 10 04 00 00";
        if (colon == std::string::npos) {
            nand.settings().flashId = *id;
            nand.settings().flashIdAt.clear();  // a later ID for all wins over earlier ones
            continue;
        }
        std::vector<Die> dies;
        if (auto bad = ReadDies(Trim(item.substr(0, colon)), nand, false, dies)) return bad;
        if (auto bad = RequireDies(nand, dies)) return bad;
        for (const Die& d : dies) nand.settings().flashIdAt[d.position] = *id;
    }
    return std::nullopt;
}

Error ReadBadBlocks(Nand& nand, const std::string& value) {
    // seen refuses the same block twice on one die, and perDie caps the count per die; both cover
    // only this one value.
    std::set<std::tuple<int, int, int>> seen;
    std::map<std::pair<int, int>, std::size_t> perDie;
    const int blocks = nand.settings().blocks;
    for (const std::string& item : SplitTrimmed(value, ',')) {
        const std::vector<std::string> fields = SplitTrimmed(item, ':');
        // The block must be below the NandBlocks count, which is why NandBlocks comes earlier in
        // kKeys; with fewer than three fields nothing further is read.
        const auto block = fields.size() >= 3 ? ReadNumber(fields[1], static_cast<std::uint64_t>(blocks - 1))
                                              : std::nullopt;
        const auto reason = block ? ReadNumber(fields[2], 0xFF) : std::nullopt;
        // The round is optional and defaults to 0; a fourth field must be a number from 0 to 255.
        const auto round = reason && fields.size() == 4 ? ReadNumber(fields[3], 0xFF)
                                                        : std::optional<std::uint64_t>(0);
        if (!block || !reason || !round || fields.size() > 4)
            return "'" + item + "' must be channel.chip-enable.lun:block:reason[:round], the block below " +
                   std::to_string(blocks) + ", reason and round 0-255";
        std::vector<Die> dies;
        // The LUN part is bounded by NandLuns, which is read earlier in kKeys.
        if (auto bad = ReadDies(fields[0], nand, true, dies)) return bad;
        if (auto bad = RequireDies(nand, dies)) return bad;
        for (const Die& d : dies) {
            if (!seen.insert({d.position, d.lun, static_cast<int>(*block)}).second)
                return "block " + std::to_string(*block) + " of '" + fields[0] + "' is given twice";
            if (++perDie[{d.position, d.lun}] > NandArray::kMaxBadBlocks)
                return "'" + fields[0] + "' has more than 512 bad blocks";
            // One entry is appended to spec.nand.badBlocks for each die the item covers.
            nand.settings().badBlocks.push_back({d.position, d.lun, static_cast<std::uint16_t>(*block),
                                                 static_cast<std::uint8_t>(*reason),
                                                 static_cast<std::uint8_t>(*round)});
        }
    }
    return std::nullopt;
}

// A status word: a signed decimal number or a hexadecimal one.
std::optional<std::uint32_t> ReadStatus(std::string_view text) {
    // A minus sign reads the magnitude up to 0x80000000 and negates it in unsigned arithmetic, so
    // "-13" gives 0xFFFFFFF3 and "-2147483648" gives 0x80000000; without the sign, any value up to
    // 0xFFFFFFFF is taken as is.
    const bool negative = !text.empty() && text[0] == '-';
    const auto v = ReadNumber(negative ? text.substr(1) : text, negative ? 0x80000000u : 0xFFFFFFFFu);
    if (!v) return std::nullopt;
    return negative ? static_cast<std::uint32_t>(0u - static_cast<std::uint32_t>(*v)) : static_cast<std::uint32_t>(*v);
}

// fields holds two or three entries, as ReadRdtStatus ensures: the positions, the outcome and an
// optional argument. Keywords are matched without letter case.
std::optional<RdtPlan> ReadOutcome(const std::vector<std::string>& fields) {
    const std::string what = Lower(fields[1]);
    const bool hasArg = fields.size() == 3;
    RdtPlan plan;
    // These two outcomes take no argument.
    if (what == "badheader" || what == "never") {
        if (hasArg) return std::nullopt;
        plan.kind = what == "never" ? RdtPlan::Kind::NeverEnds : RdtPlan::Kind::BadHeader;
    } else if (what == "error") {
        const auto code = hasArg ? ReadNumber(fields[2], 0xFFFF) : std::nullopt;
        // A missing code and a code of 0 are both refused.
        if (!code || *code == 0) return std::nullopt;
        plan.kind = RdtPlan::Kind::LlfError;
        plan.error = static_cast<std::uint16_t>(*code);
    } else if (what == "assert") {
        const auto line = hasArg ? ReadNumber(fields[2], 0xFFFF) : std::nullopt;
        if (!line) return std::nullopt;
        // The line number fills the low 16 bits of the status word.
        plan.status = 0xAEAE0000u | static_cast<std::uint32_t>(*line);
    } else {
        const auto status = ReadStatus(fields[1]);
        if (!status) return std::nullopt;
        plan.status = *status;
        if (hasArg) {
            const std::string drams = Lower(fields[2]);
            // Only a status of -13 takes an argument, which names the failed DRAMs as a mask: "0"
            // gives 1, "1" gives 2, "both" gives 3.
            if (plan.status != static_cast<std::uint32_t>(-13) || (drams != "0" && drams != "1" && drams != "both"))
                return std::nullopt;
            plan.failedDrams = drams == "0" ? 1 : drams == "1" ? 2 : 3;
        }
    }
    return plan;
}

// Each item is positions:outcome, stored in spec.nand.rdt by position, so a later item overrides
// an earlier one; these positions are not checked against NandPositions.
Error ReadRdtStatus(Nand& nand, const std::string& value) {
    for (const std::string& item : SplitTrimmed(value, ',')) {
        const std::vector<std::string> fields = SplitTrimmed(item, ':');
        const auto plan = fields.size() == 2 || fields.size() == 3 ? ReadOutcome(fields) : std::nullopt;
        if (!plan)
            return "'" + item +
                   "' must be channel.chip-enable:outcome, the outcome a status word (0, -1, -13[:0|1|both], "
                   "-14, -15, any other number), assert:line, error:code, badheader or never";
        std::vector<Die> dies;
        if (auto bad = ReadDies(fields[0], nand, false, dies)) return bad;
        for (const Die& d : dies) nand.settings().rdt[d.position] = *plan;
    }
    return std::nullopt;
}

// On refusal, out is left as it was.
Error ReadRanged(const std::string& value, std::uint64_t min, std::uint64_t max, const char* what, int& out) {
    const auto v = ReadNumber(value, max);
    if (!v || *v < min)
        return std::string("must be ") + what + " from " + std::to_string(min) + " to " + std::to_string(max);
    out = static_cast<int>(*v);
    return std::nullopt;
}

// One row of kKeys: a key name and the reader that applies its value through the Nand view.
struct NandKey {
    const char* name;  // lower case
    Error (*read)(Nand&, const std::string&);
};

// Table order is reading order: NandLuns and NandBlocks bound BadBlocks, and NandPositions must be
// set before FlashId and BadBlocks check positions against it.
constexpr NandKey kKeys[] = {
    {"nandluns",
     [](Nand& n, const std::string& v) {
         return ReadRanged(v, 1, NandArray::kMaxLuns, "a LUN count", n.settings().luns);
     }},
    {"nandblocks",
     [](Nand& n, const std::string& v) {
         return ReadRanged(v, 1, NandArray::kMaxBlocks, "a block count", n.settings().blocks);
     }},
    {"nandpositions", ReadPositions},
    {"nandabsentid",
     [](Nand& n, const std::string& v) -> Error {
         // "00" must match exactly, while "ff" is taken in any letter case.
         if (v != "00" && !EqualsNoCase(v, "ff")) return std::string("must be 00 or ff");
         n.settings().absentIdByte = v == "00" ? 0x00 : 0xFF;
         return std::nullopt;
     }},
    {"flashid", ReadFlashIds},
    {"badblocks", ReadBadBlocks},
    {"rdtstatus", ReadRdtStatus},
    {"erasecount",
     [](Nand& n, const std::string& v) -> Error {
         // The highest base taken is 0xFFFF - 63 = 65472, so base plus 63 reaches at most 65535.
         int base = 0;
         // The counts run up to 63 above the base and must fit in 16 bits.
         if (auto bad = ReadRanged(v, 0, 0xFFFF - 63, "an erase count", base)) return bad;
         n.settings().eraseCountBase = static_cast<std::uint16_t>(base);
         return std::nullopt;
     }},
};

}  // namespace

// Expects a name already lowercased and matches only the names in kKeys.
bool IsNandKey(std::string_view lowerName) {
    return std::any_of(std::begin(kKeys), std::end(kKeys), [&](const NandKey& k) { return lowerName == k.name; });
}

std::optional<BenchKeyError> ReadNandKeys(const std::vector<BenchKeyValue>& keys, DriveSettings& spec) {
    // spec.family must be set before this call, since it gives the channel count.
    Nand nand{spec, ProfileOf(spec.family).nandChannels};
    // Outer loop on the table, inner loop on the keys: a key given twice is applied twice in file
    // order, so the last wins for single values while BadBlocks entries accumulate. The error
    // reported is for the first failing key in table order, not in file order.
    for (const NandKey& nandKey : kKeys)
        for (const BenchKeyValue& k : keys)
            if (Lower(k.name) == nandKey.name)
                if (Error bad = nandKey.read(nand, k.value)) return BenchKeyError{k.line, k.name, *bad};
    return std::nullopt;
}

}  // namespace sim
