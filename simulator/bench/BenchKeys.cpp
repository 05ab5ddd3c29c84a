/*
 * Turns one section's key/value pairs into DriveSettings. ReadDriveKeys reads Family, Bus and
 * Attach first, because other keys are checked against them, then passes every key in file order
 * to ReadOne. ReadOne reads the general keys, accepts the NAND, controller and placement keys
 * unread, and refuses any other. The three specialised readers run next, and only then is the
 * presence of Blocks checked and the default device id and vendor text filled in. Each step stops
 * at its first failure and returns a BenchKeyError naming the line and the key.
 */
#include "simulator/bench/BenchKeys.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "simulator/bench/ControllerKeys.h"
#include "simulator/bench/KeyText.h"
#include "simulator/bench/NandKeys.h"
#include "simulator/bench/PlacementKeys.h"
#include "simulator/libraries/LibraryNames.h"

namespace sim {
namespace {

// Only the exact texts "0" and "1" are flags; "true" or "yes" are refused.
std::optional<bool> ReadFlag(std::string_view text) {
    if (text == "0") return false;
    if (text == "1") return true;
    return std::nullopt;
}

// Identity texts go into fixed fields of the identify data: printable ASCII, bounded.
std::optional<std::string> CheckIdentityText(std::string_view text, std::size_t maxChars) {
    // Counted in bytes: a 41-character model is refused for the limit of 40.
    if (text.size() > maxChars) return "is longer than " + std::to_string(maxChars) + " characters";
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return std::string("holds a character that is not printable ASCII");
    return std::nullopt;
}

// Carries the first error of a section's read. Fail names the offending key at its own line;
// Missing can name no key line, so it points at the section header.
struct Reader {
    const std::vector<BenchKeyValue>& keys;
    int sectionLine;
    DriveSettings& spec;
    std::optional<BenchKeyError> error;

    const BenchKeyValue* Find(std::string_view name) const { return FindKey(keys, name); }
    bool Fail(const BenchKeyValue& k, std::string message) {
        error = BenchKeyError{k.line, k.name, std::move(message)};
        return false;
    }
    bool Missing(std::string_view name) {
        error = BenchKeyError{sectionLine, std::string(name), "is missing from the section"};
        return false;
    }
};

bool ReadFamilyAndBus(Reader& r) {
    const BenchKeyValue* family = r.Find("Family");
    if (!family) return r.Missing("Family");
    // Matched case-insensitively against each family's name; a value that matches none is refused
    // below.
    static constexpr Family kFamilies[] = {Family::QM4120, Family::QM4230, Family::QM4340, Family::QM4450};
    bool known = false;
    for (Family f : kFamilies)
        if (EqualsNoCase(family->value, FamilyName(f))) {
            r.spec.family = f;
            known = true;
        }
    if (!known) return r.Fail(*family, "must be QM4120, QM4230, QM4340 or QM4450");

    const BenchKeyValue* bus = r.Find("Bus");
    if (!bus) return r.Missing("Bus");
    if (EqualsNoCase(bus->value, "NVMe")) r.spec.bus = Bus::NVMe;
    else if (EqualsNoCase(bus->value, "SATA")) r.spec.bus = Bus::SATA;
    else return r.Fail(*bus, "must be NVMe or SATA");

    // The families exist on one bus only, but QM4120, which has both.
    if (r.spec.family == Family::QM4230 && r.spec.bus != Bus::NVMe)
        return r.Fail(*bus, "QM4230 drives are NVMe drives");
    // QM4120 passes both bus checks and may be either NVMe or SATA.
    if ((r.spec.family == Family::QM4340 || r.spec.family == Family::QM4450) && r.spec.bus != Bus::SATA)
        return r.Fail(*bus, std::string(FamilyName(r.spec.family)) + " drives are SATA drives");

    // By default an NVMe drive is attached by PCIe and a SATA drive by AHCI. An Attach key may
    // change this only within the bus: an NVMe drive must stay on PCIe, and a SATA drive may use
    // anything but PCIe.
    r.spec.attach = r.spec.bus == Bus::NVMe ? Attach::PCIe : Attach::AHCI;
    if (const BenchKeyValue* attach = r.Find("Attach")) {
        static constexpr Attach kAttach[] = {Attach::PCIe, Attach::AHCI, Attach::USB, Attach::AHCI_PORT};
        known = false;
        for (Attach a : kAttach)
            if (EqualsNoCase(attach->value, AttachName(a))) {
                r.spec.attach = a;
                known = true;
            }
        if (!known) return r.Fail(*attach, "must be PCIe, AHCI, USB or AHCI_PORT");
        if ((r.spec.bus == Bus::NVMe) != (r.spec.attach == Attach::PCIe))
            return r.Fail(*attach, r.spec.bus == Bus::NVMe ? "an NVMe drive is attached by PCIe"
                                                           : "a SATA drive is attached by AHCI, USB or AHCI_PORT");
    }
    return true;
}

// The value is a comma-separated list of "Name" or "Name@n". For example, "Open, Read@3" gives two
// rules: Open fails always (nthCall stays 0) and Read fails at its 3rd call. A trailing or doubled
// comma gives an empty item and is refused.
bool ReadFaults(Reader& r, const BenchKeyValue& k) {
    std::string_view rest = k.value;
    while (true) {
        const std::size_t comma = rest.find(',');
        const std::string item = Trim(rest.substr(0, comma));
        if (item.empty()) return r.Fail(k, "holds an empty entry");
        FaultRule rule;
        const std::size_t at = item.find('@');
        rule.function = Trim(std::string_view(item).substr(0, at));
        if (at != std::string::npos) {
            const auto n = ReadNumber(Trim(std::string_view(item).substr(at + 1)), 0xFFFFFFFFu);
            // @0 is refused because nthCall 0 already means "always".
            if (!n || *n == 0) return r.Fail(k, "call number of " + rule.function + " must be 1 or more");
            rule.nthCall = static_cast<unsigned>(*n);
        }
        // Each function name is checked against the library of the drive's bus, which is already
        // known.
        if (!IsFaultableCall(r.spec.bus, rule.function))
            return r.Fail(k, "'" + rule.function + "' is not a call of this drive's library");
        r.spec.faults.push_back(std::move(rule));
        if (comma == std::string_view::npos) return true;
        rest.remove_prefix(comma + 1);
    }
}

// Comma-separated 32-bit numbers.
std::optional<std::vector<std::uint32_t>> ReadWordList(std::string_view text, std::size_t maxWords) {
    // Blank text gives an empty list, and each caller decides whether that is allowed. The size
    // test runs before each push, so with maxWords 64 a 65th number is refused.
    std::vector<std::uint32_t> words;
    if (Trim(text).empty()) return words;
    while (true) {
        const std::size_t comma = text.find(',');
        const auto v = ReadNumber(Trim(text.substr(0, comma)), 0xFFFFFFFFu);
        if (!v || words.size() == maxWords) return std::nullopt;
        words.push_back(static_cast<std::uint32_t>(*v));
        if (comma == std::string_view::npos) return words;
        text.remove_prefix(comma + 1);
    }
}

bool ReadCorruptReads(Reader& r, const BenchKeyValue& k) {
    auto words = ReadWordList(k.value, 64);
    // Unlike ReadErrorWords, an empty list is refused here.
    if (!words || words->empty()) return r.Fail(k, "must be 1 to 64 device addresses separated by commas");
    r.spec.corruptReads = std::move(*words);
    return true;
}

// The one LLF command an LlfError applies to.
bool ReadLlfCommand(Reader& r, const BenchKeyValue& k) {
    static constexpr std::pair<const char*, LlfCommand> kCommands[] = {
        {"Init", LlfCommand::Init},           {"ReadId", LlfCommand::ReadId},
        {"Execute", LlfCommand::Execute},     {"All", LlfCommand::All},
        {"EraseNand", LlfCommand::EraseNand}, {"Calibrate", LlfCommand::Calibrate},
        {"Odbt", LlfCommand::Odbt},           {"FwUpdate", LlfCommand::FwUpdate},
    };
    for (const auto& [name, command] : kCommands)
        if (EqualsNoCase(k.value, name)) {
            r.spec.llf.errorOn = command;
            return true;
        }
    return r.Fail(k, "must be Init, ReadId, Execute, All, EraseNand, Calibrate, Odbt or FwUpdate");
}

// The error list: as many words as the 4096-byte mailbox holds.
bool ReadErrorWords(Reader& r, const BenchKeyValue& k) {
    // An empty list is accepted, and replaces any error words already set.
    auto words = ReadWordList(k.value, 1024);
    if (!words) return r.Fail(k, "must be at most 1024 32-bit numbers separated by commas");
    r.spec.llf.errorWords = std::move(*words);
    return true;
}

// Key names are matched lowercased. Each branch either stores the value or refuses it, and the
// helpers return directly because they set their own error.
bool ReadOne(Reader& r, const BenchKeyValue& k) {
    const std::string key = Lower(k.name);
    DriveSettings& s = r.spec;
    // Already read by ReadFamilyAndBus before this loop.
    if (key == "family" || key == "bus" || key == "attach") return true;  // read first
    if (key == "edition") {
        const auto v = ReadNumber(k.value, 15);
        if (!v) return r.Fail(k, "must be a number from 0 to 15");
        s.edition = static_cast<int>(*v);
    } else if (key == "dram" || key == "eamode" || key == "forcellf") {
        const auto v = ReadFlag(k.value);
        if (!v) return r.Fail(k, "must be 0 or 1");
        (key == "dram" ? s.dram : key == "eamode" ? s.eaMode : s.forceLlf) = *v;
    } else if (key == "mode") {
        if (EqualsNoCase(k.value, "llf")) s.llfMode = true;
        else if (EqualsNoCase(k.value, "normal")) s.llfMode = false;
        else return r.Fail(k, "must be llf or normal");
    } else if (key == "blocks") {
        // 48-bit LBA: the most a SATA drive can address.
        const auto v = ReadNumber(k.value, (1ull << 48) - 1);
        // Zero blocks is refused, and the upper bound is 2^48 - 1.
        if (!v || *v == 0) return r.Fail(k, "must be a block count from 1 to 2^48 - 1");
        s.blocks = *v;
    } else if (key == "model" || key == "serial" || key == "firmware" || key == "vendortext" || key == "maker") {
        // Length limits: model 40, serial 20, vendor text 14, firmware and maker 8.
        const std::size_t max = key == "model" ? 40 : key == "serial" ? 20 : key == "vendortext" ? 14 : 8;
        if (auto bad = CheckIdentityText(k.value, max)) return r.Fail(k, *bad);
        (key == "model"       ? s.model
         : key == "serial"    ? s.serial
         : key == "firmware"  ? s.firmware
         : key == "vendortext" ? s.vendorText
                              : s.maker) = k.value;
    } else if (key == "returnafter") {
        // ReturnAfter and ArriveAfter both allow 0 to 600000 milliseconds.
        const auto v = ReadNumber(k.value, 600000);
        if (!v) return r.Fail(k, "must be milliseconds from 0 to 600000");
        s.returnPlan.afterMs = static_cast<std::uint32_t>(*v);
    } else if (key == "arriveafter") {
        const auto v = ReadNumber(k.value, 600000);
        if (!v) return r.Fail(k, "must be milliseconds from 0 to 600000");
        s.returnPlan.arriveAfterMs = static_cast<std::uint32_t>(*v);
    } else if (key == "returnas") {
        using How = ReturnPlan::How;
        // same, new, never and port map to SameInstance, NewInstance, Never and OtherPort.
        if (EqualsNoCase(k.value, "same")) s.returnPlan.how = How::SameInstance;
        else if (EqualsNoCase(k.value, "new")) s.returnPlan.how = How::NewInstance;
        else if (EqualsNoCase(k.value, "never")) s.returnPlan.how = How::Never;
        else if (EqualsNoCase(k.value, "port")) s.returnPlan.how = How::OtherPort;
        else return r.Fail(k, "must be same, new, port or never");
        // Attach is settled before this loop, so the check holds whatever the key order in the
        // file.
        if (s.returnPlan.how == How::OtherPort && s.attach != Attach::AHCI && s.attach != Attach::USB)
            return r.Fail(k, "port is for a drive on an AHCI port or behind a USB bridge");
    } else if (key == "returnport") {
        const auto v = ReadNumber(k.value, 31);
        if (!v) return r.Fail(k, "must be a port number from 0 to 31");
        s.returnPlan.port = static_cast<int>(*v);
    } else if (key == "needsrestart") {
        const auto v = ReadFlag(k.value);
        if (!v) return r.Fail(k, "must be 0 or 1");
        s.returnPlan.changeNeedsRestart = *v;
    } else if (key == "deviceid") {
        // Bus is already known here, so a DeviceId key is refused on a SATA drive.
        if (s.bus != Bus::NVMe) return r.Fail(k, "is the PCI device code of an NVMe drive");
        // Exactly four characters that read as a hexadecimal number once "0x" is put in front. The
        // text is stored as written, so "2210" stays "2210".
        if (k.value.size() != 4 || !ReadNumber("0x" + k.value, 0xFFFF))
            return r.Fail(k, "must be four hexadecimal digits, such as 2210");
        s.deviceId = k.value;
    } else if (key == "temperature") {
        const auto v = ReadNumber(k.value, 150);
        if (!v) return r.Fail(k, "must be whole degrees from 0 to 150");
        // Stored as the degrees times 8192: 40 becomes 327680.
        s.temperatureRaw = static_cast<std::uint32_t>(*v) * 8192u;
    } else if (key == "maxtxlen") {
        const auto v = ReadNumber(k.value, kLongestTransferBytes);
        if (!v) return r.Fail(k, "must be a byte count from 0 to 131072");
        s.maxTxLen = static_cast<std::uint32_t>(*v);
    } else if (key == "mdiobusypolls") {
        if (EqualsNoCase(k.value, "never")) {
            // "never" is stored as -1, the same value SetMdioBusyPolls takes for a busy bit that
            // never clears.
            s.mdioBusyPolls = -1;
        } else {
            const auto v = ReadNumber(k.value, 1000);
            if (!v) return r.Fail(k, "must be a number from 0 to 1000, or never");
            s.mdioBusyPolls = static_cast<int>(*v);
        }
    } else if (key == "fail") {
        return ReadFaults(r, k);
    } else if (key == "corruptread") {
        return ReadCorruptReads(r, k);
    } else if (key == "llfpolls") {
        const auto v = ReadNumber(k.value, 100000);
        if (!v) return r.Fail(k, "must be a number of polls from 0 to 100000");
        s.llf.polls = static_cast<int>(*v);
    } else if (key == "llfneverends") {
        const auto v = ReadFlag(k.value);
        if (!v) return r.Fail(k, "must be 0 or 1");
        s.llf.neverEnds = *v;
    } else if (key == "llferror") {
        const auto v = ReadNumber(k.value, 0xFFFF);
        if (!v) return r.Fail(k, "must be a 16-bit error code, such as 0x0D00");
        s.llf.error = static_cast<std::uint16_t>(*v);
    } else if (key == "llferroron") {
        return ReadLlfCommand(r, k);
    } else if (key == "llferrorwords") {
        return ReadErrorWords(r, k);
    } else if (IsNandKey(key) || IsControllerKey(key) || IsPlacementKey(key)) {
        // Accepted here so they are not refused as unknown; their values are checked by
        // ReadNandKeys, ReadControllerKeys and ReadPlacementKeys.
        return true;  // read after the others
    } else {
        return r.Fail(k, "is not a key of a drive section");
    }
    return true;
}

}  // namespace

// Returns the first case-insensitive match, as a pointer into `keys` that stays valid while the
// vector does.
const BenchKeyValue* FindKey(const std::vector<BenchKeyValue>& keys, std::string_view name) {
    for (const auto& k : keys)
        if (EqualsNoCase(k.name, name)) return &k;
    return nullptr;
}

std::optional<BenchKeyError> ReadDriveKeys(const std::vector<BenchKeyValue>& keys, int sectionLine,
                                           DriveSettings& spec) {
    Reader r{keys, sectionLine, spec, std::nullopt};
    if (!ReadFamilyAndBus(r)) return r.error;
    for (const auto& k : keys)
        if (!ReadOne(r, k)) return r.error;
    // These run only after every key has passed ReadOne, so an unknown key is reported before an
    // error found by one of them.
    if (auto bad = ReadNandKeys(keys, spec)) return bad;
    if (auto bad = ReadControllerKeys(keys, spec)) return bad;
    if (auto bad = ReadPlacementKeys(keys, sectionLine, spec)) return bad;
    // Checked last, so a bad value elsewhere is reported before a missing Blocks. Missing records
    // the error and returns false, and the error is returned here.
    if (!r.Find("Blocks")) {
        r.Missing("Blocks");
        return r.error;
    }
    // QM4230 defaults to 2212 and every other NVMe drive to 2210; QM4120 is the only other family
    // allowed on NVMe.
    if (spec.bus == Bus::NVMe && spec.deviceId.empty())
        spec.deviceId = spec.family == Family::QM4230 ? "2212" : "2210";
    // The program tells a SATA drive's family by the code in its model, else in its vendor
    // text (read from a drive of more than 1024000 blocks): one without a vendor text of its
    // own reports its family's, as the family's drives do.
    if (spec.bus == Bus::SATA && !r.Find("VendorText")) spec.vendorText = std::string("VX_") + FamilyName(spec.family);
    return std::nullopt;
}

}  // namespace sim
