// Every library call of every page action failed in turn.  Each action runs once cleanly on
// each drive of two benches (the built-in one and the same drives all in LLF mode), counting
// the calls it makes on its drive; then once per call position with exactly that call
// failing, each run on a fresh bench and a fresh program folder, through the real worker.
// A run with a failed call shows no success unless all it shows is what the clean run
// showed, the drive holds what the clean run left (memory over every family's areas, SPI
// flash and settings, eFuse, super-block items) and the case is one of kAccepted; it
// writes nothing on the drive the clean run did not; its debug log names a failure; no
// other drive is called; every output file holds its earlier content or the clean run's.
// "SELECT ALL" with the fault on a later drive leaves the drives after it untouched.
// Three more dimensions:
//  - the scan: each scan call (library and device tree) of one drive failing once, then
//    each action on the drives listed: as its clean run, or nothing to the drive and a box
//    or failure text and a debug-log line saying so; never another family's writes;
//  - an earlier action first: Bad Block or LLFInit run cleanly on the drive, then the
//    action with each position failing, checked as above against the pair's clean run;
//  - the other order: a first action with each position failing, then each action cleanly
//    on the drive; a success shows, writes and leaves what the action does alone (or after
//    a clean first action), else it names a failure.
//
// Size: at CI size every position up to kFirstPositions of each call name and a spread
// beyond; on the LLF bench only the actions whose road depends on the mode, on the drives
// the built-in bench has in normal mode; "SELECT ALL" on the built-in bench with the fault
// on kSelectAllDrives.  The scan: each call's first position, the actions whose road
// depends on the family, on the drive whose call failed.  An earlier action: the actions
// whose road depends on the mode, after each earlier action that succeeds on the drive.
// The other order: the first actions of kStateLeaving where they succeed, on kPairDrives,
// each call's first two positions and its last, then every action that reaches the drive.
// DC_SWEEP_FULL=1: every position, action, drive and bench in each dimension.
// DC_SWEEP_BRIEF=1 (the sanitizer build): the scan on the built-in bench only, an earlier
// action only before LLFInit and a failed first action only for GenWSRdtLog, on that bench.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "app/MessagePayloads.h"
#include "app/TestThread.h"
#include "device/VtxSSD.h"
#include "foundation/LangStringTable.h"
#include "foundation/MainWindowHost.h"
#include "foundation/Messages.h"
#include "operation/NandFlashConfig.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "simulator/bench/DefaultBench.h"
#include "simulator/firmware/FamilyProfile.h"
#include "simulator/firmware/SimDrive.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SweepText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadMessages.h"

namespace {

using namespace dcsweep;

namespace fs = std::filesystem;
using Counts = std::map<std::string, unsigned, std::less<>>;
using dctest::Msg;
using dctest::Serve;


// The positions of a call the cross form fails at CI size, and every dimension at brief
// size: the first and the last.
std::vector<unsigned> FirstAndLast(unsigned count) {
    if (FullSize() || count <= 2) return Positions(count);
    return {1, count};
}

// The positions of a scan call made `count` times that a run fails: at CI size the first.
std::vector<unsigned> ScanPositions(unsigned count) {
    if (FullSize()) return Positions(count);
    return {1};
}

// ---- the table ---------------------------------------------------------------------------

enum class Act { CleanSmart, SecurityErase, Dump, BadBlock, LlfInit, GenRdtLog, GenWsRdtLog, DieMap, BadCe, Update };

struct Action {
    Act act;
    const char* name;
    std::uint32_t message;
    bool selectAll;  // also run with "SELECT ALL" and the fault on a later drive
    bool byMode;     // the road differs between a drive in LLF mode and one in normal mode
};

void PrintTo(const Action& action, std::ostream* out) { *out << action.name; }

const Action kActions[] = {
    {Act::CleanSmart, "Clean SMART", WM_CLEAN_SMART, true, false},
    {Act::SecurityErase, "Security Erase", WM_SECURITY_ERASE, true, false},
    {Act::Dump, "Dump", WM_DUMP_FW_LOG, false, false},
    {Act::BadBlock, "Bad Block", WM_GET_BAD_BLOCK, true, true},
    {Act::LlfInit, "LLFInit", WM_LLF_INIT, false, true},
    {Act::GenRdtLog, "GenRdtLog", WM_GEN_RDT_LOG, false, true},
    {Act::GenWsRdtLog, "GenWSRdtLog", WM_GEN_WS_RDT_LOG, false, true},
    {Act::DieMap, "Die Map", WM_DIE_MAP, false, false},
    {Act::BadCe, "Bad CE", WM_BAD_CE, false, false},
    {Act::Update, "Update", WM_WRITE_IDENTITY, false, false},
};

// The drives of both benches, in the worker's order (NVMe first).
const char* const kDriveNames[] = {"QM4120 NVMe", "QM4230 NVMe", "QM4120 SATA", "QM4340 A",
                                   "QM4340 B USB", "QM4450",     "QM4120 AHCI port"};
constexpr int kDrives = 7;
constexpr bool kLlfOnTheBuiltInBench[kDrives] = {false, false, false, true, true, false, false};
// At CI size: the second NVMe drive and the first SATA drive, each with five after it.
constexpr int kSelectAllDrives[] = {1, 2};

struct BenchKind {
    const char* name;
    std::string text;
    bool allLlf;
    bool slowJobs = false;  // every LLF job outlasts the host's polls
};

std::string AllInLlfMode() {
    std::string text(sim::DefaultBenchText());
    for (std::size_t at = text.find("Mode=normal"); at != std::string::npos; at = text.find("Mode=normal", at))
        text.replace(at, 11, "Mode=llf");
    return text;
}

// Each drive's LLF jobs answer "running" for more polls than one action makes (10 at the
// configuration's timeout) and fewer than two: the earlier action's job still runs when the
// next action starts, and ends while it polls.
constexpr const char* kSlowJob = "LlfPolls=15";

std::string WithSlowJobs(std::string text) {
    for (std::size_t at = text.find("Mode="); at != std::string::npos; at = text.find("Mode=", at + 1))
        text.insert(text.find('\n', at) + 1, std::string(kSlowJob) + "\n");
    return text;
}

std::string WithoutFirstDie() {
    std::string text(sim::DefaultBenchText());
    const std::size_t section = text.find("[QM4340 B USB LLF]");
    text.insert(text.find('\n', section) + 1, "NandPositions=0.1-7, 1.*\n");
    return text;
}

const std::vector<BenchKind>& Benches() {
    static const std::vector<BenchKind> benches = {{"built-in", std::string(sim::DefaultBenchText()), false},
                                                   {"all LLF", AllInLlfMode(), true},
                                                   {"slow-job LLF", WithSlowJobs(AllInLlfMode()), true, true},
                                                   {"built-in (QM4340 B without its first die)", WithoutFirstDie(), false}};
    return benches;
}
constexpr int kSlowJobBench = 2;
// The cross form's built-in bench: a bad-block read of QM4340 B puts bank 0 where no other
// drive's map has it.
constexpr int kCrossBench = 3;

// A success a failed call may leave: all the run shows is what the clean run showed, the
// drive holds what the clean run left, and the failed call could not change it.  No action
// or drive: every one; last: the positions of the call the reason covers (0: every one).
struct Accepted {
    std::optional<Act> act;
    const char* drive;
    const char* call;
    const char* why;
    unsigned last = 0;
};

constexpr const char* kWholeCommand = "a close after a whole command";
constexpr const char* kReadBack = "a read-back after a whole write (the drive object's serial only)";
constexpr const char* kRetried = "a retried block (the RAM code is written again whole)";
// The RAM code of the program folder (1000 bytes) goes in the first two blocks; the blocks
// after it are the configuration image and the FC tables, which are not retried.
constexpr unsigned kRamCodeBlocks = 2;

const Accepted kAccepted[] = {
    {std::nullopt, nullptr, "VaClose", kWholeCommand},
    {std::nullopt, nullptr, "NvmeClose", kWholeCommand},
    {Act::Update, nullptr, "VaIdentify", kReadBack},
    {Act::Update, nullptr, "NvmeStatus", kReadBack},
    {Act::LlfInit, "QM4230 NVMe", "NvmeWriteBlk", kRetried, kRamCodeBlocks},
    {Act::LlfInit, "QM4230 NVMe", "NvmeReadBlk", kRetried, kRamCodeBlocks},
};

// position: of the call within the action, from 1.
const Accepted* AcceptedFor(Act act, const char* drive, const std::string& call, unsigned position) {
    for (const Accepted& a : kAccepted)
        if ((!a.act || *a.act == act) && (!a.drive || std::string(a.drive) == drive) && call == a.call &&
            (!a.last || position <= a.last))
            return &a;
    return nullptr;
}

// ---- the drive's state -------------------------------------------------------------------

// The device memory an action can reach on any family: every family's download areas, log
// and result areas, response words and register block, the SPI flash and its settings
// sector's aliases; each area named for the report.
struct Area {
    std::uint32_t first;
    std::uint32_t size;
    std::string name;
    std::optional<sim::Family> answers;  // where this family's firmware leaves its answers
};

const std::vector<Area>& KnownAreas() {
    static const std::vector<Area> areas = [] {
        std::vector<Area> out;
        const std::pair<sim::Family, const char*> families[] = {
            {sim::Family::QM4120, "QM4120"}, {sim::Family::QM4230, "QM4230"},
            {sim::Family::QM4340, "QM4340"}, {sim::Family::QM4450, "QM4450"}};
        for (const auto& [family, name] : families) {
            const sim::FamilyProfile& p = sim::ProfileOf(family);
            const std::string f = name;
            auto add = [&](std::uint32_t at, std::uint32_t size, const char* what, bool answer = false) {
                if (at) out.push_back({at, size, f + "'s " + what, answer ? std::optional(family) : std::nullopt});
            };
            add(p.ramCode, 0x8000, "RAM code");
            add(p.configImage, 0x1000, "configuration image");
            add(p.configImageDramLess, 0x1000, "configuration image (no DRAM)");
            add(p.fcTables, 0x2000, "FC tables");
            add(p.fcTablesDramLess, 0x2000, "FC tables (no DRAM)");
            add(p.llfRamCode, 0x8000, "LLF RAM code");
            add(p.responseState, 0x10, "LLF response state", true);
            add(p.errorWords, 0x200, "error list / flash-ID table", true);
            add(p.rdtResultArea, 0x20000, "RDT result areas", true);
            add(p.rdtLogSelector, 8, "RDT-log selector and round");
            add(p.rdtLogWindow, 0x10000, "RDT-log window", true);
            add(p.rdtLogRecord, 0x4000, "RDT-log record", true);
            add(p.settingsAlias, sim::kSpiSettingsSize, "settings alias");
            add(p.spiSettingsEaView, sim::kSpiSettingsSize, "settings EA view");
            add(p.spiControl, 4, "SPI control");
            add(p.spiSetup, 4, "SPI setup");
        }
        out.push_back({sim::kSpiWindowFirst, sim::kSpiWindowSize - sim::kSpiSettingsSize, "SPI flash", std::nullopt});
        out.push_back({sim::kSpiSettingsSector, sim::kSpiSettingsSize, "SPI settings sector", std::nullopt});
        out.push_back({sim::reg::kBlockFirst, sim::reg::kBlockLast - sim::reg::kBlockFirst + 1, "controller registers",
                       std::nullopt});
        // The words the controller sets itself, for every family.
        for (const std::uint32_t word : {sim::reg::kMdio, sim::reg::kEfuseControl, sim::reg::kEfuseReadData,
                                         sim::reg::kTemperature})
            for (const sim::Family family : {sim::Family::QM4120, sim::Family::QM4230, sim::Family::QM4340,
                                             sim::Family::QM4450})
                out.push_back({word, 4, "controller register", family});
        return out;
    }();
    return areas;
}

// The areas merged into spans read in one piece each.
const std::vector<std::pair<std::uint32_t, std::uint32_t>>& Spans() {
    static const std::vector<std::pair<std::uint32_t, std::uint32_t>> spans = [] {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
        for (const Area& a : KnownAreas()) ranges.push_back({a.first, std::uint64_t{a.first} + a.size});
        std::sort(ranges.begin(), ranges.end());
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        std::uint64_t from = 0, to = 0;
        for (const auto& [a, b] : ranges) {
            if (to && a <= to) {
                to = std::max(to, b);
                continue;
            }
            if (to) out.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from)});
            from = a;
            to = b;
        }
        if (to) out.push_back({static_cast<std::uint32_t>(from), static_cast<std::uint32_t>(to - from)});
        return out;
    }();
    return spans;
}

std::string Hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// An address with the areas it lies in.
std::string AddressText(std::uint32_t at) {
    std::string names;
    for (const Area& a : KnownAreas())
        if (at >= a.first && at - a.first < a.size) names += (names.empty() ? "" : " / ") + a.name;
    return Hex(at) + (names.empty() ? "" : " (" + names + ")");
}

constexpr int kItems = 8;  // the super-block items read back: identity and a spread beyond

// What an action can change on its drive.
struct DriveImage {
    bool taken = false;
    sim::Family family = sim::Family::QM4120;
    std::vector<std::vector<std::uint8_t>> memory;  // one per span
    std::size_t pages = 0;  // memory pages written anywhere
    std::vector<std::optional<std::uint32_t>> efuse;
    std::vector<std::optional<std::vector<std::uint8_t>>> items;
    unsigned smartCleans = 0, securityErases = 0, fwApplies = 0;
    std::size_t writtenBlocks = 0;
    std::vector<std::uint8_t> firmware;
    bool llfMode = false;
    std::size_t llfCommands = 0, reboots = 0;  // LLF commands taken and reboots, so far
    std::map<std::uint32_t, sim::AddressSpace::WrittenBytes> written;  // what writes reached since the action began
};

DriveImage Capture(sim::DriveKey key) {
    DriveImage image;
    image.taken = sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) {
        image.family = d.spec().family;
        for (const auto& [at, size] : Spans()) {
            std::vector<std::uint8_t> bytes(size);
            d.ReadMemory(at, bytes);
            image.memory.push_back(std::move(bytes));
        }
        image.pages = d.memory().PageCount();
        for (int i = 0; i < static_cast<int>(sim::SimDrive::kEfuseUnits); ++i) image.efuse.push_back(d.EfuseUnit(i));
        for (int i = 0; i < kItems; ++i) image.items.push_back(d.SuperBlockItem(static_cast<std::uint32_t>(i)));
        image.smartCleans = d.smartCleans();
        image.securityErases = d.securityErases();
        image.fwApplies = d.fwApplies();
        image.writtenBlocks = d.writtenBlocks();
        image.firmware = d.runningFirmware();
        image.llfMode = d.llfMode();
        image.llfCommands = static_cast<std::size_t>(
            std::count_if(d.llfCalls().begin(), d.llfCalls().end(), [](const sim::LlfCall& c) { return c.taken; }));
        image.reboots = d.reboots();
        d.memory().ForEachWritten([&](std::uint32_t at, const sim::AddressSpace::WrittenBytes& bits) {
            if (bits.any()) image.written[at] = bits;
        });
    });
    return image;
}

// From here on the drive's written-byte record holds what the action writes.
void ForgetWrites(sim::DriveKey key) {
    sim::TheBench().WithDrive(key, [](sim::SimDrive& d) { d.memory().ForgetWrites(); });
}

std::string MemoryText(std::size_t span, std::size_t from, std::size_t count) {
    return AddressText(Spans()[span].first + static_cast<std::uint32_t>(from)) + " (" + std::to_string(count) +
           " bytes)";
}

// How the drive after a run differs from the clean run's after.
std::string DriveDifferences(const DriveImage& run, const DriveImage& clean) {
    if (!run.taken || !clean.taken) return "";
    std::vector<std::string> out;
    for (std::size_t s = 0; s < run.memory.size() && out.size() < 3; ++s) {
        const auto& a = run.memory[s];
        const auto& b = clean.memory[s];
        std::size_t first = a.size(), count = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (a[i] != b[i]) {
                first = std::min(first, i);
                ++count;
            }
        if (count) out.push_back("memory at " + MemoryText(s, first, count) + " differs");
    }
    if (run.pages != clean.pages)
        out.push_back(std::to_string(run.pages) + " memory pages written where the clean run has " +
                      std::to_string(clean.pages));
    for (std::size_t i = 0; i < run.efuse.size(); ++i)
        if (run.efuse[i] != clean.efuse[i]) {
            out.push_back("eFuse unit " + std::to_string(i) + " differs");
            break;
        }
    for (std::size_t i = 0; i < run.items.size(); ++i)
        if (run.items[i] != clean.items[i]) out.push_back("super-block item " + std::to_string(i) + " differs");
    if (run.smartCleans != clean.smartCleans) out.push_back("SMART cleaned " + std::to_string(run.smartCleans) + "x");
    if (run.securityErases != clean.securityErases)
        out.push_back("erased " + std::to_string(run.securityErases) + "x");
    if (run.writtenBlocks != clean.writtenBlocks) out.push_back("other logical blocks");
    if (run.fwApplies != clean.fwApplies || run.firmware != clean.firmware) out.push_back("other running firmware");
    if (run.llfMode != clean.llfMode) out.push_back(run.llfMode ? "in LLF mode" : "not in LLF mode");
    if (run.llfCommands != clean.llfCommands)
        out.push_back(std::to_string(run.llfCommands) + " LLF commands taken where the clean run has " +
                      std::to_string(clean.llfCommands));
    if (run.reboots != clean.reboots)
        out.push_back(std::to_string(run.reboots) + " reboots where the clean run has " + std::to_string(clean.reboots));
    std::string text;
    for (const std::string& o : out) text += (text.empty() ? "" : ", ") + o;
    return text;
}

// What a run changed on its drive that the reference run did not change: memory, eFuse,
// super-block items and the stored data.
bool IsAnswer(sim::Family family, std::uint32_t at) {
    return std::any_of(KnownAreas().begin(), KnownAreas().end(), [&](const Area& a) {
        return a.answers == family && at >= a.first && at - a.first < a.size;
    });
}

// The byte at `at` lies in a span read before and after and holds the value it held.
bool Kept(const DriveImage& before, const DriveImage& after, std::uint32_t at) {
    const auto& spans = Spans();
    auto it = std::upper_bound(spans.begin(), spans.end(), at,
                               [](std::uint32_t a, const std::pair<std::uint32_t, std::uint32_t>& span) { return a < span.first; });
    if (it == spans.begin()) return false;
    --it;
    if (at - it->first >= it->second) return false;
    const auto s = static_cast<std::size_t>(it - spans.begin());
    return before.memory[s][at - it->first] == after.memory[s][at - it->first];
}

// Every byte the action's writes reached (the bench's written-byte record, in any page)
// where the reference run's reached none, and what else it changed that the reference run
// did not.
// sameStart false: the reference run began from another drive state (the action alone
// against the action after a failed one), so a byte of a read area that a write reached
// with the value it held does not count (the end of a round a failed log left rewrites the
// words the log wrote), nor does the firmware's answer to a job the earlier run left running
// (the job ends while the action waits for it, and its answer lands in the answer areas).
std::string WritesOutside(const DriveImage& before, const DriveImage& after, const DriveImage& refBefore,
                          const DriveImage& refAfter, bool sameStart = true) {
    if (!before.taken || !after.taken || !refBefore.taken || !refAfter.taken) return "";
    std::vector<std::string> out;
    std::size_t count = 0;
    std::uint32_t first = 0;
    for (const auto& [page, bits] : after.written) {
        const auto ref = refAfter.written.find(page);
        const sim::AddressSpace::WrittenBytes outside = ref == refAfter.written.end() ? bits : bits & ~ref->second;
        if (outside.none()) continue;
        for (std::size_t k = 0; k < outside.size(); ++k) {
            if (!outside.test(k)) continue;
            const std::uint32_t at = page + static_cast<std::uint32_t>(k);
            if (!sameStart && (Kept(before, after, at) || IsAnswer(after.family, at))) continue;
            if (count++ == 0) first = at;
        }
    }
    if (count) out.push_back("wrote " + std::to_string(count) + " bytes of memory, the first at " + AddressText(first));
    for (std::size_t i = 0; i < after.efuse.size(); ++i)
        if (after.efuse[i] != before.efuse[i] && refAfter.efuse[i] == refBefore.efuse[i])
            out.push_back("burnt eFuse unit " + std::to_string(i));
    for (std::size_t i = 0; i < after.items.size(); ++i)
        if (after.items[i] != before.items[i] && refAfter.items[i] == refBefore.items[i])
            out.push_back("wrote super-block item " + std::to_string(i));
    if (after.smartCleans != before.smartCleans && refAfter.smartCleans == refBefore.smartCleans)
        out.push_back("cleaned SMART");
    if (after.securityErases != before.securityErases && refAfter.securityErases == refBefore.securityErases)
        out.push_back("erased the drive");
    if (after.writtenBlocks != before.writtenBlocks && refAfter.writtenBlocks == refBefore.writtenBlocks)
        out.push_back("wrote logical blocks");
    if (after.fwApplies != before.fwApplies && refAfter.fwApplies == refBefore.fwApplies)
        out.push_back("applied firmware");
    std::string text;
    for (const std::string& o : out) text += (text.empty() ? "" : ", ") + o;
    return text;
}

// ---- one run -----------------------------------------------------------------------------


// The inputs of the "Running Info" actions (the configuration chosen through Browse) and
// every file an action writes, seeded with earlier content; the dump goes into dump/.
const char* const kFcTables[] = {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin",
                                 "seed_table.bin"};
const char* const kOutputFiles[] = {"config.bin",        "Rdt_Log.bin",     "Rdt_WS_Log.bin",
                                    "Dut0_LlfResp.dat",  "dump/gv.bin",     "dump/ec.bin",
                                    "dump/fp.bin",       "dump/llf.bin"};

// A file's bytes in one read (a run reads its whole folder, twice for some).
std::string WholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

std::string Earlier(const std::string& name) { return "earlier content of " + name + "\n"; }

// One of the files an action writes, which each run's folder holds with earlier content.
bool IsOutputFile(const std::string& name) {
    return std::any_of(std::begin(kOutputFiles), std::end(kOutputFiles), [&](const char* f) { return name == f; });
}


// The program folder of every run, made once: the firmware folder of the worker tests with
// a configuration that keeps every family's own die mapping (so bank 0 has a position for
// the RDT logs), the FC tables, and the output files with earlier content.  Before each run
// it is as made again: what a run left is removed, the outputs seeded, an input changed
// written again.
class SweepFolder {
public:
    static SweepFolder& Get() {
        static SweepFolder folder;
        return folder;
    }
    const dctest::TempFolder& folder() const { return folder_; }
    void Reset() {
        std::vector<fs::path> left;
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
            const std::string name = fs::relative(entry.path(), folder_.path()).string();
            if (name == "dump" || inputs_.count(name) || IsOutputFile(name)) continue;
            left.push_back(entry.path());
        }
        for (const fs::path& path : left) fs::remove_all(path);
        fs::create_directory(folder_ / "dump");
        for (const auto& [name, bytes] : inputs_)
            if (std::error_code ec; fs::file_size(folder_ / name, ec) != bytes.size() || WholeFile(folder_ / name) != bytes)
                dctest::WriteBytes(folder_ / name, bytes);
        for (const char* name : kOutputFiles) dctest::WriteBytes(folder_ / name, Earlier(name));
    }

private:
    SweepFolder() {
        dctest::WriteLlfFolder(folder_.path());
        dctest::WriteBytes(folder_ / "llf_config.ini",
                           "[AP_SECTION]\r\nLAN_ID=en_us\r\n[FW_SECTION]\r\n0x00a_2_PID=0x2211\r\n"
                           "0x040_24_Serial_Number=\"VXSN00000000000000000001\"\r\n"
                           "[TEST_PARAMETER]\r\nLLF_INIT_TIMEOUT=20\r\n");
        unsigned seed = 11;
        for (const char* name : kFcTables) dctest::WriteFile(folder_ / name, dctest::Pattern(300, seed++));
        fs::create_directory(folder_ / "dump");
        for (const auto& entry : fs::directory_iterator(folder_.path()))
            if (entry.is_regular_file()) inputs_[entry.path().filename().string()] = WholeFile(entry.path());
    }
    dctest::TempFolder folder_;
    std::map<std::string, std::string> inputs_;  // name -> bytes
};

// The main window as the run shows it: every posted message and every direct call as one
// line, in order, each marked when it tells of a success and when it came after the failed
// call (a success before it tells of work the failed call had no part in).
class SweepWindow : public IMainWindowSink, public IMainWindowHost {
public:
    struct Shown {
        std::wstring line;
        bool success = false;
        bool afterFault = false;
    };
    SweepWindow() { SetMainWindow({this, this}); }
    ~SweepWindow() override { SetMainWindow({}); }
    SweepWindow(const SweepWindow&) = delete;
    SweepWindow& operator=(const SweepWindow&) = delete;

    std::function<bool()> faultFired = [] { return false; };
    std::wstring configPath, configFolder;
    std::vector<Shown> shown;
    std::wstring failedBadCe;  // what the bad-CE lists show when they were not read

    void PostMessage(WindowMessage m) override {
        const std::wstring w = std::to_wstring(m.wParam);
        switch (m.message) {
            case WM_UPDATE_OPERATION_RESULT: Show(L"result " + w + L" " + Quoted(m.text), m.wParam == 1); break;
            case WM_UPDATE_DEVICE_INFO: {
                const std::wstring t = m.text.value_or(L"");
                Show(L"step text " + Quoted(m.text), EndsWith(t, L"Pass") || t.find(L"Done") != std::wstring::npos);
                break;
            }
            case WM_START_WAITING: Show(L"step " + Quoted(m.text), false); break;
            case WM_STOP_WAITING: Show(L"step end", false); break;
            case WM_UPDATE_PROGRESS: Show(L"progress " + w, false); break;
            case WM_UPDATE_RDT_RESULT: Show(L"bad-block result " + w + L" " + Quoted(m.text), !m.text.has_value()); break;
            case WM_UPDATE_BAD_BLOCK: {
                const auto* snap = std::any_cast<BadBlockSnapshot>(&m.snapshot);
                std::wstring line = L"bad blocks of drive " + w;
                if (snap) {
                    line += snap->recordsRead ? L", read:" : L", not read:";
                    for (const BankBadBlocks& b : snap->banks) {
                        line += plat::Format(L" [%d %d.%d %d:", b.valid, b.ch, b.ce, b.badBlockCount);
                        for (const auto& e : b.entries) line += plat::Format(L" %d/%d", e.block, e.reason);
                        line += L"]";
                    }
                }
                Show(line, snap && snap->recordsRead);
                break;
            }
            case WM_UPDATE_IDENTITY_RESULT: {
                const auto* results = std::any_cast<IdentityResults>(&m.snapshot);
                if (!results) break;
                for (const auto& row : results->rows)
                    Show(plat::Format(L"identity row %d %s", row.index, row.passed ? L"passed" : L"failed"), row.passed);
                break;
            }
            default: Show(plat::Format(L"message %u %I64d ", m.message, m.wParam) + Quoted(m.text), false); break;
        }
    }
    void SetProgress(int percent) override { Show(L"bar " + std::to_wstring(percent), false); }
    int CurrentTab() override { return 0; }
    std::wstring LlfConfigPath() override { return configPath; }
    std::wstring FirmwareFolder() override { return configFolder; }
    void SetDieMapText(const std::wstring& first, const std::wstring& second) override {
        Show(L"die map \"" + first + L"\" \"" + second + L"\"", first != L"UnValid" || second != L"UnValid");
    }
    void ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) override {
        Show(L"bad CE \"" + origin + L"\" \"" + now + L"\"" + (allGood ? L" all good" : L""),
             origin != failedBadCe || now != failedBadCe);
    }
    int MessageBox(const std::wstring& text, unsigned) override {
        Show(L"box \"" + text + L"\"",
             text.find(L"Done") != std::wstring::npos || text.find(L"succeed") != std::wstring::npos);
        return IDOK;
    }

private:
    // Every run has a program folder of its own: a text naming a file in it is compared by
    // the file's name in the folder.
    void Show(std::wstring line, bool success) {
        if (!configFolder.empty())
            for (std::size_t at = line.find(configFolder); at != std::wstring::npos; at = line.find(configFolder, at))
                line.replace(at, configFolder.size(), L"<folder>/");
        shown.push_back({std::move(line), success, faultFired()});
    }
};

// What a run showed the user, the files its folder holds afterwards and its debug log.
struct Outcome {
    std::vector<SweepWindow::Shown> shown;
    std::map<std::string, std::string> files;  // path in the program folder -> bytes
    std::map<std::string, std::string> outputsBefore;  // the output files before the action (an earlier one wrote some)
    std::wstring log;
    DriveImage before, after;  // the action's drive
    bool reachedDrive = true;   // the action made a call on its drive (known for the clean runs)
    // The successes shown after the failed call.
    std::vector<std::wstring> Successes() const {
        std::vector<std::wstring> out;
        for (const auto& s : shown)
            if (s.success && s.afterFault) out.push_back(s.line);
        return out;
    }
};

class Run {
public:
    // beforeScan: what the bench is given before the scan (the scan's faults); then the
    // run takes whatever the scan listed, else it wants every drive listed.
    explicit Run(const std::string& benchText, const std::function<void(Run&)>& beforeScan = {}) {
        NandFlashConfig::ClearConfigInfo();
        bench_ = std::make_unique<sim::ScopedBench>(benchText);
        ok_ = bench_->result().ok;
        if (!ok_) return;
        nvme_ = sim::TheBench().DriveCount(sim::Library::NVMe);
        if (beforeScan) beforeScan(*this);
        dctest::LogCapture log;
        worker_->Dispatch(Msg(WM_SCAN_DEVICE));
        scanLog_ = log.text;
        ok_ = beforeScan || worker_->DeviceCount() == kDrives;
        window_.failedBadCe = LangStringTable::GetTestString(26);
        PrepareFolder();
    }
    ~Run() { NandFlashConfig::ClearConfigInfo(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    bool ok() const { return ok_; }
    // A drive by its place in the bench (NVMe first), as a whole scan lists it.
    sim::DriveKey Key(int index) const {
        return index < nvme_ ? sim::DriveKey{sim::Library::NVMe, index} : sim::DriveKey{sim::Library::SATA, index - nvme_};
    }
    // The bench drive of a place in the worker's list: the places after a drive the scan
    // left out move up by one.
    int BenchIndex(int listed) const {
        return listed < static_cast<int>(listed_.size()) ? listed_[static_cast<std::size_t>(listed)] : listed;
    }
    // The bench drives in the worker's list, in its order.
    void SetListed(std::vector<int> drives) { listed_ = std::move(drives); }
    int nvme() const { return nvme_; }
    int ListedCount() const { return worker_->DeviceCount(); }
    const std::wstring& scanLog() const { return scanLog_; }
    std::vector<Counts> AllCounts() {
        std::vector<Counts> out;
        for (int i = 0; i < kDrives; ++i) out.push_back(sim::TheBench().CallCounts(Key(i)));
        return out;
    }
    // The tree calls are counted on a drive only once a rule names one: a rule that never
    // fires makes them counted from here on.
    void CountTreeCalls(int index) {
        for (const char* call : kTreeCalls) sim::TheBench().AddFault(Key(index), call, UINT_MAX);
    }
    bool Fail(int index, const std::string& call, unsigned nth) {
        const sim::DriveKey key = Key(index);
        window_.faultFired = [key, call, nth] { return sim::TheBench().CallCount(key, call) >= nth; };
        return sim::TheBench().AddFault(key, call, nth);
    }
    void ClearFaults(int index) {
        sim::TheBench().ClearFaults(Key(index));
        window_.faultFired = [] { return false; };
    }
    void Select(int index) {
        Serve(*worker_, WM_SELECT_DEVICE, index);
        window_.shown.clear();
    }
    // The program closed and started again on the same drives: a new worker, its scan,
    // and the configuration chosen through Browse again.  False unless it lists them all.
    bool NewProgram() {
        worker_.reset();
        NandFlashConfig::ClearConfigInfo();
        worker_ = std::make_unique<CTestThread>();
        worker_->Dispatch(Msg(WM_SCAN_DEVICE));
        window_.shown.clear();
        return LoadConfiguration() && worker_->DeviceCount() == kDrives;
    }
    // Only the drives the "UpdateInfo" page lists get a row.
    bool Listed(int index) const { return worker_->DriveAt(index)->m_ullCapacity >= (512ull << 20); }

    // index: the drive's place in the worker's list.
    Outcome Start(const Action& action, int index, bool selectAll) {
        const sim::DriveKey key = Key(BenchIndex(index));
        Outcome out;
        ForgetWrites(key);
        out.before = Capture(key);
        for (const char* name : kOutputFiles) out.outputsBefore[name] = WholeFile(folder_ / name);
        dctest::LogCapture log;
        switch (action.act) {
            case Act::Dump: {
                ThreadMessage m = Msg(WM_DUMP_FW_LOG, 0, false, worker_->m_nDeviceListId);
                m.text = folder_.wide() + L"dump/";
                worker_->Dispatch(m);
                break;
            }
            case Act::Update: {
                IdentityBatch batch;
                batch.listId = worker_->m_nDeviceListId;
                batch.tag = 7;
                batch.model.emplace();
                batch.model->fill(' ');
                const std::string model = "SWEEP MODEL", serial = "SWEEP0001", firmware = "SWP1";
                std::copy(model.begin(), model.end(), batch.model->begin());
                batch.writeSerial = true;
                batch.firmware.emplace();
                batch.firmware->fill(' ');
                std::copy(firmware.begin(), firmware.end(), batch.firmware->begin());
                IdentityBatch::Row row;
                row.index = index;
                row.serial.fill(' ');
                std::copy(serial.begin(), serial.end(), row.serial.begin());
                batch.rows.push_back(row);
                worker_->PostIdentityWrites(batch);
                worker_->Dispatch(Msg(WM_WRITE_IDENTITY));
                break;
            }
            default: Serve(*worker_, action.message, 0, selectAll); break;
        }
        out.log = log.text;
        out.shown = window_.shown;
        out.after = Capture(key);
        for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
            if (!entry.is_regular_file()) continue;
            out.files[fs::relative(entry.path(), folder_.path()).string()] = WholeFile(entry.path());
        }
        return out;
    }

private:
    void PrepareFolder() {
        SweepFolder::Get().Reset();
        ok_ = ok_ && LoadConfiguration();
        window_.configPath = folder_.wide() + L"llf_config.ini";
        window_.configFolder = folder_.wide();
    }

    bool LoadConfiguration() {
        return NandFlashConfig::ReadConfigInfoFromIni(plat::FromFsPath((folder_ / "llf_config.ini").string())) != 0;
    }

    plat::ScopedVirtualClock clock_;
    const dctest::TempFolder& folder_ = SweepFolder::Get().folder();
    std::unique_ptr<sim::ScopedBench> bench_;
    SweepWindow window_;
    std::unique_ptr<CTestThread> worker_ = std::make_unique<CTestThread>();
    int nvme_ = 0;
    std::vector<int> listed_;
    std::wstring scanLog_;
    bool ok_ = false;
};

// ---- the checker -------------------------------------------------------------------------


// A shown line for a report row: long lines (bad-block lists) cut short.
std::string Cut(const std::wstring& line) {
    const std::string text = Narrow(line);
    return text.size() > 240 ? text.substr(0, 240) + "..." : text;
}

std::string Differences(const Outcome& run, const Outcome& clean) {
    std::string out;
    const std::size_t n = std::min(run.shown.size(), clean.shown.size());
    std::size_t i = 0;
    while (i < n && run.shown[i].line == clean.shown[i].line) ++i;
    if (i < run.shown.size() || i < clean.shown.size())
        out += "shows " + (i < run.shown.size() ? Cut(run.shown[i].line) : std::string("nothing more")) +
               " where the clean run showed " +
               (i < clean.shown.size() ? Cut(clean.shown[i].line) : std::string("nothing more"));
    if (run.files.size() != clean.files.size()) out += std::string(out.empty() ? "" : "; ") + "other files";
    for (const auto& [name, bytes] : run.files) {
        auto it = clean.files.find(name);
        if (it == clean.files.end() || it->second != bytes) {
            out += std::string(out.empty() ? "" : "; ") + name + " differs from the clean run's";
            break;
        }
    }
    return out;
}

// One output file is the seeded one or the clean run's; another file the run left may only
// be evidence of the failure (a name the clean run does not write).
std::string FileProblems(const Outcome& run, const Outcome& clean) {
    std::string out;
    for (const auto& [name, bytes] : run.files) {
        const bool seeded = IsOutputFile(name);
        auto it = clean.files.find(name);
        const bool asClean = it != clean.files.end() && it->second == bytes;
        const auto before = run.outputsBefore.find(name);
        if (asClean || (seeded && before != run.outputsBefore.end() && bytes == before->second)) continue;
        if (!seeded && it == clean.files.end()) continue;
        out += std::string(out.empty() ? "" : "; ") + name + " holds " + std::to_string(bytes.size()) +
               " bytes that are neither its earlier content nor the clean run's";
    }
    for (const char* name : kOutputFiles)
        if (!run.files.count(name)) out += std::string(out.empty() ? "" : "; ") + name + " is gone";
    return out;
}

std::string OtherDrivesCalled(const std::vector<Counts>& before, const std::vector<Counts>& after, int from, int skip) {
    std::string out;
    for (int i = from; i < kDrives; ++i) {
        if (i == skip) continue;
        const std::size_t k = static_cast<std::size_t>(i);
        if (before[k] == after[k]) continue;
        for (const auto& [call, n] : after[k]) {
            // The configuration image is made by the library for no drive: every drive counts it.
            if (call == "NvmeConfigToBin") continue;
            auto it = before[k].find(call);
            const unsigned was = it == before[k].end() ? 0 : it->second;
            if (n != was) {
                out += std::string(out.empty() ? "" : "; ") + kDriveNames[i] + " was called (" + call + " " +
                       std::to_string(n - was) + "x)";
                break;
            }
        }
    }
    return out;
}

// What the sweep found, for the report and the closing table.
struct Tally {
    std::string action, bench, drive;
    std::string clean;  // the clean run's last success, or what it said instead
    unsigned positions = 0;
    unsigned accepted = 0;
    std::set<std::string> why;
    unsigned reported = 0;
};

struct Report {
    std::vector<std::string> lines;
    std::vector<Tally> table;
    unsigned runs = 0;
};

Report& TheReport() {
    static Report report;
    return report;
}

// A run that went wrong: one line, each thing it did wrong in turn.
void ReportRow(Report& report, Tally& tally, const std::string& row, const std::vector<std::string>& wrong) {
    if (wrong.empty()) return;
    ++tally.reported;
    std::string line = row + ":";
    for (const std::string& w : wrong) line += " " + w + ".";
    report.lines.push_back(line);
}

std::string CallsText(const Counts& before, const Counts& after) {
    std::string out;
    for (const auto& [call, n] : after) {
        auto it = before.find(call);
        const unsigned made = n - (it == before.end() ? 0 : it->second);
        if (made) out += (out.empty() ? "" : ", ") + call + " " + std::to_string(made);
    }
    return out.empty() ? "no calls" : out;
}

const Action& ActionOf(Act act) {
    return *std::find_if(std::begin(kActions), std::end(kActions), [act](const Action& a) { return a.act == act; });
}

// An action run before the one whose calls fail, the same in the clean run and every run.
struct Step {
    Act act;
    int drive = -1;             // the drive it runs on, by its place in the list; -1: the action's drive
    bool responseFails = false;  // with its first LLF response read failing
};

// The LLF response read of a drive's library.
const char* ResponseCall(sim::DriveKey key) {
    return key.library == sim::Library::NVMe ? "NvmeLlfResp" : "VaLLFResponse";
}

std::string PreludeText(const std::vector<Step>& prelude) {
    std::string out;
    for (const Step& p : prelude)
        out += (out.empty() ? " after " : " and ") + std::string(ActionOf(p.act).name) +
               (p.drive >= 0 ? std::string(" on ") + kDriveNames[p.drive] : "") +
               (p.responseFails ? " with its first response read failing" : "");
    return out;
}

// Runs the steps on their drives, each with its drive current, then makes `current` current.
void RunSteps(Run& run, const std::vector<Step>& steps, int index, int current) {
    for (const Step& p : steps) {
        const int drive = p.drive < 0 ? index : p.drive;
        run.Select(drive);
        if (p.responseFails) {
            const sim::DriveKey key = run.Key(drive);
            run.Fail(drive, ResponseCall(key), sim::TheBench().CallCount(key, ResponseCall(key)) + 1);
        }
        run.Start(ActionOf(p.act), drive, false);
        run.ClearFaults(drive);
    }
    run.Select(current);
}

// The clean run's last word: a success, or the box or result it ended with.
std::string LastWord(const Outcome& clean) {
    std::string out = "no success";
    for (const SweepWindow::Shown& s : clean.shown)
        if (s.success || s.line.rfind(L"box", 0) == 0 || s.line.rfind(L"result", 0) == 0)
            out = (s.success ? "" : "fails: ") + Narrow(s.line.substr(0, 60)) + (s.line.size() > 60 ? "..." : "");
    return out;
}

bool AnySuccess(const Outcome& run) {
    return std::any_of(run.shown.begin(), run.shown.end(), [](const SweepWindow::Shown& s) { return s.success; });
}

const Outcome* CleanRun(const BenchKind& bench, const Action& action, int index);
std::vector<unsigned> PairPositions(unsigned count);
bool SaysFailure(const Outcome& run);
std::string NotAs(const Outcome& run, const Outcome& ref);

// One action on one drive of one bench: the clean run, then every chosen call position
// failed.  selectAll: "SELECT ALL" with drive 0 current and the fault on drive `index`.
// prelude: actions run cleanly on the drive first, in both runs; the positions count from
// after them.
void Sweep(const Action& action, const BenchKind& bench, int index, bool selectAll, const std::vector<Step>& prelude = {},
           std::vector<unsigned> (*positions)(unsigned) = Positions) {
    Report& report = TheReport();
    const std::string where = std::string(action.name) + (selectAll ? " (SELECT ALL)" : "") + PreludeText(prelude) +
                              " on " + bench.name + " bench, " + kDriveNames[index];
    const int current = selectAll ? 0 : index;
    auto runPrelude = [&](Run& run) { RunSteps(run, prelude, index, current); };
    const bool otherDrive =
        std::any_of(prelude.begin(), prelude.end(), [&](const Step& p) { return p.drive >= 0 && p.drive != index; });
    Outcome clean;
    Counts before, after;
    {
        Run run(bench.text);
        ASSERT_TRUE(run.ok()) << where << ": the bench did not come up";
        if (action.act == Act::Update && !run.Listed(index)) {
            Tally unlisted;
            unlisted.action = action.name + PreludeText(prelude);
            unlisted.bench = bench.name;
            unlisted.drive = kDriveNames[index];
            unlisted.clean = "not listed by the page (under 512 MiB)";
            report.table.push_back(unlisted);
            return;
        }
        run.Select(current);
        run.CountTreeCalls(index);
        runPrelude(run);
        const auto all = run.AllCounts();
        clean = run.Start(action, index, selectAll);
        // What an action left on another drive is not this drive's: a success is the one
        // the action has alone.
        if (otherDrive) {
            const Outcome* const alone = CleanRun(bench, action, index);
            if (alone && AnySuccess(clean)) {
                const std::string notAlone = NotAs(clean, *alone);
                if (!notAlone.empty())
                    report.lines.push_back(where + ", clean run: success not as the action alone: " + notAlone + ".");
            } else if (alone && AnySuccess(*alone) && !SaysFailure(clean) && !LogNamesFailure(clean.log, alone->log, false)) {
                report.lines.push_back(where + ", clean run: no success where alone it succeeds, and nothing names a failure.");
            }
        }
        const auto allAfter = run.AllCounts();
        before = all[static_cast<std::size_t>(index)];
        after = allAfter[static_cast<std::size_t>(index)];
        // With "SELECT ALL" every drive is the user's choice.
        const std::string others = selectAll ? std::string() : OtherDrivesCalled(all, allAfter, 0, index);
        if (!others.empty()) report.lines.push_back(where + ", clean run: " + others);
    }
    Tally tally;
    tally.action = action.name + std::string(selectAll ? " (SELECT ALL)" : "") + PreludeText(prelude);
    tally.bench = bench.name;
    tally.drive = kDriveNames[index];
    const bool cleanFailed = !AnySuccess(clean);
    tally.clean = LastWord(clean);
    std::cout << "  " << where << ": " << CallsText(before, after) << "\n";
    for (const auto& [call, n] : after) {
        auto it = before.find(call);
        const unsigned first = it == before.end() ? 0 : it->second;
        if (n == first) continue;
        for (unsigned k : BriefSize() ? FirstAndLast(n - first) : positions(n - first)) {
            Run run(bench.text);
            ASSERT_TRUE(run.ok());
            run.Select(current);
            run.CountTreeCalls(index);
            runPrelude(run);
            ASSERT_TRUE(run.Fail(index, call, first + k)) << call;
            const auto all = run.AllCounts();
            const Outcome got = run.Start(action, index, selectAll);
            const auto allAfter = run.AllCounts();
            ++report.runs;
            ++tally.positions;
            const std::string row = where + ", " + call + " #" + std::to_string(k) + " of " + std::to_string(n - first);
            std::vector<std::string> wrong;
            auto reached = allAfter[static_cast<std::size_t>(index)].find(call);
            if (reached == allAfter[static_cast<std::size_t>(index)].end() || reached->second < first + k)
                wrong.push_back("the call was not reached");
            const std::vector<std::wstring> successes = got.Successes();
            const std::string diff = Differences(got, clean);
            const std::string drive = DriveDifferences(got.after, clean.after);
            const Accepted* accepted = AcceptedFor(action.act, kDriveNames[index], call, k);
            if (!successes.empty()) {
                if (!diff.empty())
                    wrong.push_back("success (" + Narrow(successes.front()) + ") over a failed call; " + diff);
                else if (!accepted)
                    wrong.push_back("success (" + Narrow(successes.front()) +
                                    ") as the clean run's, not in the accepted table");
                else if (!drive.empty())
                    wrong.push_back("success (" + Narrow(successes.front()) + ") as the clean run's (" +
                                    accepted->why + "), but the drive is not the clean run's: " + drive);
                else {
                    ++tally.accepted;
                    tally.why.insert(call + ": " + accepted->why);
                }
            }
            const std::string outside = WritesOutside(got.before, got.after, clean.before, clean.after);
            if (!outside.empty()) wrong.push_back("outside the clean run's writes it " + outside);
            if (!LogNamesFailure(got.log, clean.log, cleanFailed)) wrong.push_back("the debug log names no failure");
            // A "SELECT ALL" run that ended as the clean one went on to the drives after.
            const bool wentOn = selectAll && diff.empty() && accepted;
            const std::string others = wentOn ? std::string() : OtherDrivesCalled(all, allAfter, selectAll ? index + 1 : 0, index);
            if (!others.empty()) wrong.push_back(others);
            const std::string files = FileProblems(got, clean);
            if (!files.empty()) wrong.push_back(files);
            ReportRow(report, tally, row, wrong);
        }
    }
    report.table.push_back(tally);
}

// ---- the scan ----------------------------------------------------------------------------

// Each action's clean run on each drive after a whole scan, made once.
// Null where the action has no such run (Update on a drive the page does not list).
const Outcome* CleanRun(const BenchKind& bench, const Action& action, int index) {
    static std::map<std::tuple<std::string, Act, int>, std::optional<Outcome>> runs;
    const auto key = std::make_tuple(std::string(bench.name), action.act, index);
    auto it = runs.find(key);
    if (it == runs.end()) {
        Run run(bench.text);
        std::optional<Outcome> out;
        if (run.ok() && (action.act != Act::Update || run.Listed(index))) {
            run.Select(index);
            const Counts calls = sim::TheBench().CallCounts(run.Key(index));
            out = run.Start(action, index, false);
            out->reachedDrive = sim::TheBench().CallCounts(run.Key(index)) != calls;
        }
        it = runs.emplace(key, std::move(out)).first;
    }
    return it->second ? &*it->second : nullptr;
}

// The lines a drive's place in the list shows in, as the clean run's place would show them.
Outcome Renumbered(Outcome run, int listed, int index) {
    if (listed == index) return run;
    for (auto& s : run.shown)
        for (const std::wstring& lead : {std::wstring(L"bad blocks of drive "), std::wstring(L"bad-block result "),
                                         std::wstring(L"identity row ")})
            if (s.line.rfind(lead + std::to_wstring(listed), 0) == 0)
                s.line = lead + std::to_wstring(index) + s.line.substr(lead.size() + std::to_wstring(listed).size());
    return run;
}

bool SaysFailure(const Outcome& run) {
    return std::any_of(run.shown.begin(), run.shown.end(), [](const SweepWindow::Shown& s) {
        return s.line.rfind(L"box", 0) == 0 || (NamesFailure(s.line) && !s.success);
    });
}

// The bench drives a scan that listed `count` drives has in its list, in order: every one,
// all but the drive whose call failed, or one library's drives alone (its scan call failed).
// Empty: none of these.
std::vector<int> ListedDrives(int count, int faulty, int nvme) {
    std::vector<int> out;
    for (int i = 0; i < kDrives; ++i) {
        const bool left = count == kDrives - 1 ? i == faulty
                          : count == kDrives - nvme ? i < nvme
                          : count == nvme ? i >= nvme
                                          : count != kDrives;
        if (!left) out.push_back(i);
    }
    return static_cast<int>(out.size()) == count ? out : std::vector<int>{};
}

// The calls an action made on its drive besides opening and closing it.
std::string CallsBeyondOpening(const Counts& before, const Counts& after) {
    Counts made;
    for (const auto& [call, n] : after) {
        auto it = before.find(call);
        const unsigned was = it == before.end() ? 0 : it->second;
        const bool opening = call.find("Open") != std::string::npos || call.find("Close") != std::string::npos ||
                             call == "NvmeConfigToBin";
        if (n != was && !opening) made[call] = n - was;
    }
    return made.empty() ? "" : CallsText({}, made);
}

// The output files a run changed from their earlier content.
std::string FilesWritten(const Outcome& run) {
    std::string out;
    for (const auto& [name, bytes] : run.files) {
        const bool seeded = IsOutputFile(name);
        if (seeded && bytes != Earlier(name)) out += (out.empty() ? "" : ", ") + name;
    }
    return out;
}

// The drives each action runs on after a scan with a failed call: at CI size the drive whose
// call failed, at full size every drive the scan listed.
bool ActsOn(int index, int faulty) { return FullSize() || index == faulty; }

// At CI size the actions whose road depends on the drive's family (the others take the same
// calls on every family).
bool FamilyDecides(Act act) { return act != Act::CleanSmart && act != Act::SecurityErase && act != Act::Update; }

// The scan's calls of one drive failed in turn, each once; then every action on the drives
// the scan listed, each on a fresh bench with the same failed scan.  A drive either does
// exactly what its clean run does or nothing, and says so; no run writes outside its clean
// run's writes or reaches another drive.
void ScanSweep(const BenchKind& bench, int faulty) {
    Report& report = TheReport();
    const std::string where = std::string("scan on ") + bench.name + " bench, failing on " + kDriveNames[faulty];
    Counts before, after;
    int nvme = 0;
    {
        Run run(bench.text, [&](Run& r) {
            r.CountTreeCalls(faulty);
            before = sim::TheBench().CallCounts(r.Key(faulty));
        });
        ASSERT_TRUE(run.ok() && run.ListedCount() == kDrives) << where << ": the clean scan did not list every drive";
        after = run.AllCounts()[static_cast<std::size_t>(faulty)];
        nvme = run.nvme();
    }
    std::cout << "  " << where << ": " << CallsText(before, after) << "\n";
    Tally tally;
    tally.action = "Scan, then each action";
    tally.bench = bench.name;
    tally.drive = kDriveNames[faulty];
    tally.clean = "every drive listed";
    for (const auto& [call, n] : after) {
        auto it = before.find(call);
        const unsigned first = it == before.end() ? 0 : it->second;
        if (n == first) continue;
        for (unsigned k : ScanPositions(n - first)) {
            const std::string scanRow = where + ", " + call + " #" + std::to_string(k) + " of " + std::to_string(n - first);
            int listedCount = 0;
            bool reached = true;
            for (const Action& action : kActions) {
                if (!FullSize() && !FamilyDecides(action.act)) continue;
                for (int index = 0; index < kDrives; ++index) {
                    if (!ActsOn(index, faulty)) continue;
                    const Outcome* const cleanRun = CleanRun(bench, action, index);
                    if (!cleanRun) continue;  // not on the page's list
                    const Outcome& clean = *cleanRun;
                    Run run(bench.text, [&](Run& r) {
                        r.CountTreeCalls(faulty);
                        r.Fail(faulty, call, first + k);
                    });
                    ASSERT_TRUE(run.ok());
                    reached = sim::TheBench().CallCount(run.Key(faulty), call) >= first + k;
                    sim::TheBench().ClearFaults(run.Key(faulty));
                    listedCount = run.ListedCount();
                    const std::vector<int> drives = ListedDrives(listedCount, faulty, run.nvme());
                    if (drives.empty()) break;  // reported below
                    run.SetListed(drives);
                    const auto place = std::find(drives.begin(), drives.end(), index);
                    if (place == drives.end()) continue;  // not listed: nothing to click
                    const int listed = static_cast<int>(place - drives.begin());
                    run.Select(listed);
                    const auto all = run.AllCounts();
                    const Outcome got = Renumbered(run.Start(action, listed, false), listed, index);
                    const auto allAfter = run.AllCounts();
                    ++report.runs;
                    ++tally.positions;
                    const std::string row = scanRow + (listedCount == kDrives ? "" : " (" + std::to_string(listedCount) + " drives listed)") +
                                            ", then " + action.name + " on " + kDriveNames[index];
                    std::vector<std::string> wrong;
                    const std::string diff = Differences(got, clean);
                    const std::string drive = DriveDifferences(got.after, clean.after);
                    const std::string touched = DriveDifferences(got.after, got.before);
                    const std::string sent = CallsBeyondOpening(all[static_cast<std::size_t>(index)],
                                                                allAfter[static_cast<std::size_t>(index)]);
                    const std::string wrote = FilesWritten(got);
                    const bool asClean = diff.empty() && drive.empty();
                    const bool nothing = touched.empty() && sent.empty() && wrote.empty();
                    if (!asClean && !nothing) {
                        const auto successes = got.Successes();
                        std::string what = successes.empty() ? std::string("no success")
                                                             : "success (" + Narrow(successes.front()) + ")";
                        what += ", not the clean run's outcome (" + (diff.empty() ? std::string("shows the same") : diff) +
                                "; the drive " + (drive.empty() ? std::string("as the clean run's") : "differs: " + drive) +
                                ") nor nothing (sent " + (sent.empty() ? std::string("only an open and close") : sent) +
                                (wrote.empty() ? "" : "; wrote " + wrote) + ")";
                        wrong.push_back(what);
                    } else if (!asClean) {
                        if (!SaysFailure(got)) wrong.push_back("did nothing and showed no box or failure: " + diff);
                        if (!LogNamesFailure(got.log, clean.log, false))
                            wrong.push_back("did nothing and the debug log names no failure");
                    }
                    const std::string outside = WritesOutside(got.before, got.after, clean.before, clean.after);
                    if (!outside.empty()) wrong.push_back("outside the clean run's writes it " + outside);
                    const std::string others = OtherDrivesCalled(all, allAfter, 0, index);
                    if (!others.empty()) wrong.push_back(others);
                    const std::string files = FileProblems(got, clean);
                    if (!files.empty()) wrong.push_back(files);
                    ReportRow(report, tally, row, wrong);
                }
                if (ListedDrives(listedCount, faulty, nvme).empty()) break;
            }
            if (!reached) report.lines.push_back(scanRow + ": the call was not reached.");
            if (ListedDrives(listedCount, faulty, nvme).empty())
                report.lines.push_back(scanRow + ": the scan listed " + std::to_string(listedCount) + " of " +
                                       std::to_string(kDrives) + " drives.");
        }
    }
    report.table.push_back(tally);
}

// ---- the other order ---------------------------------------------------------------------

// What the drive holds of what `ref` changed: empty when every byte, eFuse unit and item
// the reference run changed holds the reference run's value.  The firmware's answers are
// left out: where they land depends on what the drive was asked before.
std::string ChangesHeld(const DriveImage& run, const DriveImage& refBefore, const DriveImage& refAfter) {
    if (!run.taken || !refBefore.taken || !refAfter.taken) return "";
    std::vector<std::string> out;
    for (std::size_t s = 0; s < run.memory.size() && out.size() < 3; ++s) {
        const auto &a = run.memory[s], &rb = refBefore.memory[s], &ra = refAfter.memory[s];
        std::size_t first = a.size(), count = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (ra[i] != rb[i] && a[i] != ra[i] && !IsAnswer(run.family, Spans()[s].first + static_cast<std::uint32_t>(i))) {
                first = std::min(first, i);
                ++count;
            }
        if (count) out.push_back("memory at " + MemoryText(s, first, count) + " is not what it wrote alone");
    }
    for (std::size_t i = 0; i < run.efuse.size(); ++i)
        if (refAfter.efuse[i] != refBefore.efuse[i] && run.efuse[i] != refAfter.efuse[i])
            out.push_back("eFuse unit " + std::to_string(i) + " is not what it burnt alone");
    for (std::size_t i = 0; i < run.items.size(); ++i)
        if (refAfter.items[i] != refBefore.items[i] && run.items[i] != refAfter.items[i])
            out.push_back("super-block item " + std::to_string(i) + " is not what it wrote alone");
    std::string text;
    for (const std::string& o : out) text += (text.empty() ? "" : ", ") + o;
    return text;
}

std::vector<std::wstring> SuccessLines(const Outcome& run) {
    std::vector<std::wstring> out;
    for (const auto& s : run.shown)
        if (s.success) out.push_back(s.line);
    return out;
}

// The output files the reference run wrote that the run does not hold as it did.
std::string FilesNotAsAlone(const Outcome& run, const Outcome& alone) {
    std::string out;
    for (const auto& [name, bytes] : alone.files) {
        const bool seeded = IsOutputFile(name);
        const auto before = alone.outputsBefore.find(name);
        if (!seeded || (before != alone.outputsBefore.end() && bytes == before->second)) continue;
        auto it = run.files.find(name);
        if (it != run.files.end() && it->second == bytes) continue;
        const std::string held = it == run.files.end()                  ? std::string("nothing")
                                 : it->second.size() == bytes.size() ? "other " + std::to_string(bytes.size()) + " bytes"
                                                                     : std::to_string(it->second.size()) + " bytes";
        out += (out.empty() ? "" : "; ") + name + " holds " + held + " where it wrote " + std::to_string(bytes.size()) +
               " bytes";
    }
    return out;
}

// The positions of a first action's call that a pair run fails: at CI size the first two
// and the last.
std::vector<unsigned> PairPositions(unsigned count) {
    if (BriefSize()) return FirstAndLast(count);
    if (FullSize() || count <= 3) return Positions(count);
    return {1, 2, count};
}

// At CI size one drive of each family, on the bench where the first actions take it
// furthest: the built-in bench's QM4340 A (LLF mode) and QM4450 (its logs run in normal
// mode), the LLF bench's QM4120 SATA and QM4230 NVMe.
struct PairDrive {
    bool allLlf;
    int index;
};
constexpr PairDrive kPairDrives[] = {{false, 3}, {false, 5}, {true, 1}, {true, 2}};

bool PairsOn(const BenchKind& bench, int index) {
    return FullSize() || std::any_of(std::begin(kPairDrives), std::end(kPairDrives), [&](const PairDrive& d) {
               return d.allLlf == bench.allLlf && d.index == index;
           });
}

// What differs in a run's output files and in what the reference changed on the drive,
// after the differences already found, joined.
std::string WithFilesAndHeld(std::vector<std::string> out, const Outcome& run, const Outcome& ref) {
    const std::string files = FilesNotAsAlone(run, ref);
    if (!files.empty()) out.push_back(files);
    const std::string held = ChangesHeld(run.after, ref.before, ref.after);
    if (!held.empty()) out.push_back(held);
    std::string text;
    for (const std::string& o : out) text += (text.empty() ? "" : "; ") + o;
    return text;
}

// How a second action's success differs from a reference run of it: what it shows, the
// files it wrote, what it wrote on the drive.  Empty: as the reference.
std::string NotAs(const Outcome& run, const Outcome& ref) {
    std::vector<std::string> out;
    const auto successes = SuccessLines(run);
    const auto refSuccesses = SuccessLines(ref);
    if (successes != refSuccesses)
        out.push_back("shows " + (successes.empty() ? std::string("no success") : Cut(successes.back())) + " where it shows " +
                      (refSuccesses.empty() ? std::string("no success") : Cut(refSuccesses.back())));
    return WithFilesAndHeld(std::move(out), run, ref);
}

// Byte for byte: all the run shows, every output file the reference wrote, and what the
// reference changed on the drive.  Empty: as the reference.
std::string NotAsWhole(const Outcome& run, const Outcome& ref) {
    std::vector<std::string> out;
    const std::size_t n = std::min(run.shown.size(), ref.shown.size());
    std::size_t i = 0;
    while (i < n && run.shown[i].line == ref.shown[i].line) ++i;
    if (i < run.shown.size() || i < ref.shown.size())
        out.push_back("shows " + (i < run.shown.size() ? Cut(run.shown[i].line) : std::string("nothing more")) +
                      " where it shows " + (i < ref.shown.size() ? Cut(ref.shown[i].line) : std::string("nothing more")));
    return WithFilesAndHeld(std::move(out), run, ref);
}

// The second action after a clean first one on the same drive, made once per pair;
// newProgram: with the program closed and started again between the two.
const Outcome& CleanPair(const BenchKind& bench, const Action& first, const Action& second, int index,
                         bool newProgram = false) {
    static std::map<std::tuple<std::string, Act, Act, int, bool>, Outcome> runs;
    const auto key = std::make_tuple(std::string(bench.name), first.act, second.act, index, newProgram);
    auto it = runs.find(key);
    if (it == runs.end()) {
        Run run(bench.text);
        Outcome out;
        if (run.ok()) {
            run.Select(index);
            run.Start(first, index, false);
            if (!newProgram || run.NewProgram()) {
                run.Select(index);
                out = run.Start(second, index, false);
            }
        }
        it = runs.emplace(key, std::move(out)).first;
    }
    return it->second;
}

// The first actions whose run leaves firmware state for the next (at CI size the pairs
// sweep only these; at full size every action).
constexpr Act kStateLeaving[] = {Act::BadBlock, Act::LlfInit, Act::GenRdtLog, Act::GenWsRdtLog};

// The first action on a drive with each chosen call position failing, then each second
// action cleanly on the same drive, against the second action's clean run alone.  A
// second action that says it succeeded shows what it shows alone, writes the files and the
// drive as it does alone; one that does not succeed says why.  Drives where the first
// action's clean run shows no success are left at CI size (it leaves nothing there).
// newProgram: the program closes and starts again (a new worker and its scan) between the
// two; a success of the second action is then the one it has alone, or after a clean first
// action and the same restart, byte for byte.
void PairSweep(const Action& firstAction, const BenchKind& bench, int index, bool newProgram = false) {
    Report& report = TheReport();
    const std::string where = std::string(firstAction.name) + " failing, then " +
                              (newProgram ? "the program started again, then " : "") + "each action, on " + bench.name +
                              " bench, " + kDriveNames[index];
    Counts before, after;
    {
        Run run(bench.text);
        ASSERT_TRUE(run.ok()) << where << ": the bench did not come up";
        if (firstAction.act == Act::Update && !run.Listed(index)) return;
        run.Select(index);
        run.CountTreeCalls(index);
        before = run.AllCounts()[static_cast<std::size_t>(index)];
        const Outcome clean = run.Start(firstAction, index, false);
        after = run.AllCounts()[static_cast<std::size_t>(index)];
        if (!AnySuccess(clean) && !FullSize()) return;
    }
    std::cout << "  " << where << ": " << CallsText(before, after) << "\n";
    Tally tally;
    tally.action = std::string(firstAction.name) + " failing, then " + (newProgram ? "a new program, then " : "") + "each action";
    tally.bench = bench.name;
    tally.drive = kDriveNames[index];
    tally.clean = "each action's clean run alone";
    for (const auto& [call, n] : after) {
        auto it = before.find(call);
        const unsigned first = it == before.end() ? 0 : it->second;
        if (n == first) continue;
        for (unsigned k : PairPositions(n - first)) {
            for (const Action& second : kActions) {
                const Outcome* const aloneRun = CleanRun(bench, second, index);
                if (!aloneRun) continue;
                // At CI size not the actions that do not reach this family's drive.
                if (!aloneRun->reachedDrive && !FullSize()) continue;
                const Outcome& alone = *aloneRun;
                Run run(bench.text);
                ASSERT_TRUE(run.ok());
                run.Select(index);
                run.CountTreeCalls(index);
                ASSERT_TRUE(run.Fail(index, call, first + k)) << call;
                run.Start(firstAction, index, false);
                const bool reached = sim::TheBench().CallCount(run.Key(index), call) >= first + k;
                run.ClearFaults(index);
                if (newProgram) {
                    ASSERT_TRUE(run.NewProgram()) << where << ": the program started again did not list every drive";
                }
                run.Select(index);
                const auto all = run.AllCounts();
                const Outcome got = run.Start(second, index, false);
                const auto allAfter = run.AllCounts();
                ++report.runs;
                ++tally.positions;
                const std::string row = where + ", " + call + " #" + std::to_string(k) + " of " +
                                        std::to_string(n - first) + " failing in " + firstAction.name + ", then " +
                                        (newProgram ? "a new program, then " : "") + second.name;
                std::vector<std::string> wrong;
                if (!reached) wrong.push_back("the call was not reached");
                const auto successes = SuccessLines(got);
                if (!successes.empty() && newProgram) {
                    const std::string notAlone = NotAsWhole(got, alone);
                    const std::string notAfter =
                        notAlone.empty() ? "" : NotAsWhole(got, CleanPair(bench, firstAction, second, index, true));
                    if (!notAlone.empty() && !notAfter.empty())
                        wrong.push_back("success (" + Cut(successes.back()) + ") neither as the action alone (" + notAlone +
                                        ") nor as after a clean " + firstAction.name + " and a new program (" + notAfter + ")");
                } else if (!successes.empty()) {
                    const std::string notAlone = NotAs(got, alone);
                    // What a whole first action leaves (a bank map the user read) may serve.
                    const std::string notAfter = notAlone.empty() ? "" : NotAs(got, CleanPair(bench, firstAction, second, index));
                    if (!notAlone.empty() && !notAfter.empty())
                        wrong.push_back("success (" + Cut(successes.back()) + ") neither as the action alone (" +
                                        notAlone + ") nor as after a clean " + firstAction.name + " (" + notAfter + ")");
                } else if (AnySuccess(alone) && !SaysFailure(got) && !LogNamesFailure(got.log, alone.log, false)) {
                    wrong.push_back("no success where alone it succeeds, and nothing names a failure");
                }
                const std::string outside = WritesOutside(got.before, got.after, alone.before, alone.after, false);
                if (!outside.empty()) wrong.push_back("outside the action's writes alone it " + outside);
                const std::string others = OtherDrivesCalled(all, allAfter, 0, index);
                if (!others.empty()) wrong.push_back(others);
                ReportRow(report, tally, row, wrong);
            }
        }
    }
    report.table.push_back(tally);
}

// ---- the tests ---------------------------------------------------------------------------

template <class Param>
class SweepTest : public ::testing::TestWithParam<Param> {
protected:
    static void SetUpTestSuite() {
        LangStringTable::AllocStringTables();
        LangStringTable::FillStringTables();
    }
    static void TearDownTestSuite() { LangStringTable::ReleaseStringTables(); }
    void SetUp() override { runsBefore_ = TheReport().runs; }
    void Expect(std::size_t linesBefore, std::chrono::steady_clock::time_point started) {
        const Report& report = TheReport();
        std::string text;
        for (std::size_t i = linesBefore; i < report.lines.size(); ++i) text += report.lines[i] + "\n";
        const auto seconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count() / 1000.0;
        std::cout << "  " << (report.runs - runsBefore_) << " runs, " << (report.lines.size() - linesBefore)
                  << " rows reported, " << seconds << " s\n";
        EXPECT_TRUE(text.empty()) << text << (report.lines.size() - linesBefore) << " rows reported";
    }

private:
    unsigned runsBefore_ = 0;
};

// One action on one bench, both from the tables.
// At brief size the dimensions run on the built-in bench's QM4340 A, and the first on its
// QM4230 too.
constexpr int kBriefDrive = 3;

class CallFailures : public SweepTest<std::tuple<Action, int>> {
protected:
    const Action& action() const { return std::get<0>(GetParam()); }
    const BenchKind& bench() const { return Benches()[static_cast<std::size_t>(std::get<1>(GetParam()))]; }

    // Every action after this one failed at each position, on every drive the pairs reach;
    // at CI size only when this action is one of `leaving`.
    template <std::size_t N>
    void PairsAfterAFailedRun(const Act (&leaving)[N], bool newProgram) {
        if (bench().slowJobs) GTEST_SKIP() << "not on this bench";
        const bool leaves = std::find(std::begin(leaving), std::end(leaving), action().act) != std::end(leaving);
        if (!leaves && !FullSize()) GTEST_SKIP() << "at full size only";
        if (BriefSize() && (action().act != Act::GenWsRdtLog || bench().allLlf)) GTEST_SKIP() << "not at brief size";
        const auto started = std::chrono::steady_clock::now();
        const std::size_t lines = TheReport().lines.size();
        for (int index = 0; index < kDrives; ++index) {
            if (!PairsOn(bench(), index) || (BriefSize() && index != kBriefDrive)) continue;
            PairSweep(action(), bench(), index, newProgram);
            if (HasFatalFailure()) return;
        }
        Expect(lines, started);
    }
};

bool BriefDrive(int index) { return index == kBriefDrive || index == 1; }

TEST_P(CallFailures, EachCallFailingInTurnShowsNoSuccessAndReachesNoOtherDrive) {
    if (bench().slowJobs) GTEST_SKIP() << "not on this bench";
    if (bench().allLlf && !action().byMode && !FullSize()) GTEST_SKIP() << "at full size only";
    if (BriefSize() && bench().allLlf) GTEST_SKIP() << "not at brief size";
    const auto started = std::chrono::steady_clock::now();
    const std::size_t lines = TheReport().lines.size();
    for (int index = 0; index < kDrives; ++index) {
        if (bench().allLlf && kLlfOnTheBuiltInBench[index] && !FullSize()) continue;
        if (BriefSize() && !BriefDrive(index)) continue;
        Sweep(action(), bench(), index, false);
        if (HasFatalFailure()) return;
    }
    Expect(lines, started);
}

TEST_P(CallFailures, SelectAllStopsAtTheDriveWhoseCallFailedAndLeavesTheRest) {
    if (!action().selectAll) GTEST_SKIP() << "no SELECT ALL form";
    if (bench().slowJobs) GTEST_SKIP() << "not on this bench";
    if (bench().allLlf && !FullSize()) GTEST_SKIP() << "at full size only";
    const auto started = std::chrono::steady_clock::now();
    const std::size_t lines = TheReport().lines.size();
    for (int index = 1; index < kDrives - 1; ++index) {
        const bool chosen =
            std::find(std::begin(kSelectAllDrives), std::end(kSelectAllDrives), index) != std::end(kSelectAllDrives);
        if (!chosen && !FullSize()) continue;
        if (BriefSize() && index != kSelectAllDrives[0]) continue;
        Sweep(action(), bench(), index, true);
        if (HasFatalFailure()) return;
    }
    Expect(lines, started);
}

// The earlier actions run cleanly before the failing one.
constexpr Act kPreludes[] = {Act::BadBlock, Act::LlfInit};

// At CI size the earlier actions whose job the host stopped polling (its first response
// read failed, or on the slow-job bench its polls ran out) go before the action that waits
// for a job of its own.
bool WaitsForAJob(Act act) { return FullSize() || act == Act::LlfInit; }

// One drive of each family in LLF mode: the pairs' drives, and on the slow-job bench
// QM4340 A and QM4450 as well.
bool JobDrive(const BenchKind& bench, int index) {
    return PairsOn(bench.slowJobs ? Benches()[1] : bench, index) || (bench.slowJobs && (index == 3 || index == 5));
}

TEST_P(CallFailures, AfterAnEarlierActionOnTheDriveEachCallFailingInTurnShowsNoSuccessOfTheEarlierOne) {
    if (!action().byMode && !FullSize()) GTEST_SKIP() << "at full size only";
    if (bench().slowJobs && !WaitsForAJob(action().act)) GTEST_SKIP() << "at full size only";
    if (BriefSize() && (action().act != Act::LlfInit || bench().allLlf)) GTEST_SKIP() << "not at brief size";
    const auto started = std::chrono::steady_clock::now();
    const std::size_t lines = TheReport().lines.size();
    for (Act prelude : kPreludes)
        for (const bool responseFails : {false, true}) {
            if (responseFails && (bench().slowJobs || !WaitsForAJob(action().act))) continue;
            for (int index = 0; index < kDrives; ++index) {
                if (bench().allLlf && !bench().slowJobs && kLlfOnTheBuiltInBench[index] && !FullSize()) continue;
                // A job the host stopped polling: at CI size on one drive of each family.
                if ((responseFails || bench().slowJobs) && !FullSize() && !JobDrive(bench(), index)) continue;
                if (BriefSize() && index != kBriefDrive) continue;
                // An earlier action that ends without success on the drive leaves nothing
                // there; on the slow-job bench its job still runs.
                const Outcome* const earlier = CleanRun(bench().slowJobs ? Benches()[1] : bench(), ActionOf(prelude), index);
                if (!FullSize() && (!earlier || !AnySuccess(*earlier))) continue;
                Sweep(action(), bench(), index, false, {{prelude, -1, responseFails}});
                if (HasFatalFailure()) return;
            }
        }
    Expect(lines, started);
}

// At CI size QM4340 B first (its bank 0 is where no other drive's is), then the pairs'
// drives of the built-in bench; on the LLF bench the QM4120 SATA drive first, then the
// QM4230 (two libraries).
bool CrossOn(const BenchKind& bench, int x, int y) {
    if (FullSize()) return x != y;
    return bench.allLlf ? x == 2 && y == 1 : x == 4 && PairsOn(Benches()[0], y);
}



// The earlier actions of the cross form: each that leaves state in a drive or the program.
constexpr Act kCrossPreludes[] = {Act::BadBlock, Act::LlfInit, Act::GenRdtLog, Act::GenWsRdtLog};

TEST_P(CallFailures, AfterAnActionOnAnotherDriveOfTheListEachCallFailingInTurnShowsNoSuccessOfIt) {
    if (bench().slowJobs) GTEST_SKIP() << "not on this bench";
    if (!action().byMode && !FullSize()) GTEST_SKIP() << "at full size only";
    if (BriefSize() && (action().act != Act::GenRdtLog || bench().allLlf)) GTEST_SKIP() << "not at brief size";
    const BenchKind& on = bench().allLlf ? bench() : Benches()[kCrossBench];
    const auto started = std::chrono::steady_clock::now();
    const std::size_t lines = TheReport().lines.size();
    for (Act prelude : kCrossPreludes) {
        // At brief size the bad-block read, whose bank map the log must not take.
        if (BriefSize() && prelude != Act::BadBlock) continue;
        for (int x = 0; x < kDrives; ++x)
            for (int y = 0; y < kDrives; ++y) {
                if (!CrossOn(on, x, y)) continue;
                const Outcome* const earlier = CleanRun(on, ActionOf(prelude), x);
                if (!FullSize() && (!earlier || !AnySuccess(*earlier))) continue;
                Sweep(action(), on, y, false, {{prelude, x, false}}, FirstAndLast);
                if (HasFatalFailure()) return;
            }
    }
    Expect(lines, started);
}

TEST_P(CallFailures, WhatAFailedRunLeavesOnTheDriveDoesNotPassForTheNextAction) {
    PairsAfterAFailedRun(kStateLeaving, false);
}

// The first actions a new program follows at CI size: those that leave state in the drive's
// firmware that the program kept no record of.
constexpr Act kFirmwareStateLeaving[] = {Act::GenRdtLog, Act::GenWsRdtLog};

TEST_P(CallFailures, WhatAFailedRunLeavesOnTheDriveDoesNotPassForTheNextActionOfANewProgram) {
    PairsAfterAFailedRun(kFirmwareStateLeaving, true);
}

INSTANTIATE_TEST_SUITE_P(PageActions, CallFailures, ::testing::Combine(::testing::ValuesIn(kActions), ::testing::Values(0, 1, kSlowJobBench)),
                         [](const ::testing::TestParamInfo<std::tuple<Action, int>>& info) {
                             std::string name = std::get<0>(info.param).name;
                             name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }),
                                        name.end());
                             const BenchKind& bench = Benches()[static_cast<std::size_t>(std::get<1>(info.param))];
                             return name + (bench.slowJobs ? "_SlowJobs" : bench.allLlf ? "_AllLlf" : "_BuiltIn");
                         });

// At brief size the scan fails on QM4340 A.
constexpr int kBriefScanDrives[] = {kBriefDrive};

// One bench and the drive whose scan call fails.
class ScanFailures : public SweepTest<std::tuple<int, int>> {
protected:
    const BenchKind& bench() const { return Benches()[static_cast<std::size_t>(std::get<0>(GetParam()))]; }
    int drive() const { return std::get<1>(GetParam()); }
};

TEST_P(ScanFailures, ADriveTheScanReadInPartDoesWhatItsCleanRunDoesOrNothingAndSaysSo) {
    if (BriefSize() && (bench().allLlf || std::find(std::begin(kBriefScanDrives), std::end(kBriefScanDrives), drive()) ==
                                              std::end(kBriefScanDrives)))
        GTEST_SKIP() << "not at brief size";
    const auto started = std::chrono::steady_clock::now();
    const std::size_t lines = TheReport().lines.size();
    ScanSweep(bench(), drive());
    if (HasFatalFailure()) return;
    Expect(lines, started);
}

std::string Identifier(std::string text) {
    text.erase(std::remove_if(text.begin(), text.end(), [](char c) { return !std::isalnum(c); }), text.end());
    return text;
}

INSTANTIATE_TEST_SUITE_P(Scan, ScanFailures, ::testing::Combine(::testing::Values(0, 1), ::testing::Range(0, kDrives)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                             return std::string(Benches()[static_cast<std::size_t>(std::get<0>(info.param))].allLlf
                                                    ? "AllLlf_"
                                                    : "BuiltIn_") +
                                    Identifier(kDriveNames[std::get<1>(info.param)]);
                         });

// The closing table: action × bench × drive × positions tried × successes accepted.
class TableAtTheEnd : public ::testing::Environment {
public:
    void TearDown() override {
        const Report& report = TheReport();
        std::cout << "\n| action | bench | drive | clean run | positions tried | successes accepted | reported |\n"
                     "|---|---|---|---|---|---|---|\n";
        for (const Tally& t : report.table) {
            std::string why;
            for (const std::string& w : t.why) why += (why.empty() ? " (" : "; ") + w;
            if (!why.empty()) why += ")";
            std::cout << "| " << t.action << " | " << t.bench << " | " << t.drive << " | " << t.clean << " | "
                      << t.positions << " | " << t.accepted << why << " | " << t.reported << " |\n";
        }
        std::cout << report.runs << " runs with a failed call, " << report.lines.size() << " rows reported ("
                  << (FullSize() ? "full" : BriefSize() ? "brief" : "CI") << " size)\n";
    }
};
const auto* const kTable = ::testing::AddGlobalTestEnvironment(new TableAtTheEnd);

}  // namespace
