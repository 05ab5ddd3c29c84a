// Every library and device-tree call of every production flow failed in turn.  Each run of
// the flow table (every family and flow, from LLF mode, SPI code and EA mode, with its
// neighbour, through the line's restarts and the flows' own reboots and re-enumerations)
// runs once cleanly, counting the calls it makes on its drive, and once more to see that
// it does the same again; then once per call position with exactly that call failing once,
// each on a fresh bench, object and firmware folder.  A run with a failed call shows no
// success after it (a step text ending in "Pass", a start that returns 1, a pass or a
// finished-with-pass message, a success box) unless all it shows and all the drive holds
// is what the clean run showed and left, and the call and the step it fell in are one of
// TheAccepted; its debug log names a failure; it writes nothing into the drive (device
// memory, SPI flash and its settings sector, super-block items, LLF commands taken, the
// disk's layout) where the clean run wrote nothing, burns no eFuse unit with another value
// than the clean run's, and neither calls nor changes the neighbour.
//
// Scans/*: the same rows after the worker's scan with one scan call of the drive failing
// (every position), in enclosures, on an AHCI controller and beside another NVMe drive.
//
// Size: at CI size every position up to kFirstPositions of each call name and a spread
// beyond, every position of a row that burns a fuse, every scan position; DC_SWEEP_FULL=1:
// every position; DC_SWEEP_BRIEF=1 (the sanitizer stage): the rows of InBriefSlice only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cwctype>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "app/TestThread.h"
#include "foundation/MainWindowHost.h"
#include "foundation/Messages.h"
#include "platform/text.h"
#include "simulator/libraries/LibraryNames.h"
#include "simulator/windows/DiskLayer.h"
#include "tests/support/FlowLines.h"
#include "tests/support/DiskLayouts.h"
#include "tests/support/SweepText.h"
#include "tests/support/ThreadMessages.h"

namespace {

using namespace dcsweep;

using namespace flowline;
namespace fs = std::filesystem;
using Counts = std::map<std::string, unsigned, std::less<>>;



// A success a failed call may leave: all the run shows and leaves is the clean run's, the
// failed call fell in one of the steps named and could not change the outcome.  quiet: the
// failure is an answer the program meets in ordinary use, which it need not log.
struct Accepted {
    const char* family;              // nullptr: every family
    std::vector<std::string> calls;
    std::vector<std::string> steps;  // empty: any step
    const char* why;
    bool quiet = false;
};

// The steps that restart the drive and search the tree for it until it is back.
const std::vector<std::string> kSearchSteps = {"Reset Device", "Reset Device to SPI Code", "Reset Device to ROM Code",
                                               "the line's restart"};

const std::vector<Accepted>& TheAccepted() {
    static const std::vector<Accepted> accepted = {
        {nullptr, {"VaClose", "NvmeClose"}, {}, "a close after a whole command"},
        {nullptr,
         {"CM_Get_Parent", "CreateFileW", "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION", "DiskOpen", "DiskGetDiskPath",
          "NvmeStatus"},
         kSearchSteps, "the search for the returning drive: a failed read is read again on the search's next round"},
        {nullptr, {"SetupDiGetDeviceRegistryPropertyW", "DiskIdentify", "DiskClose"}, kSearchSteps,
         "the search for the returning drive reads every node and disk, and many lack the property or do not answer "
         "yet: read again on the next round",
         true},
        {nullptr, {"VaGetPath2", "NvmeGetPath2"}, {"Clear Partition"},
         "a volume's letter, for the drive object's text only: the deletion goes by the disk number", true},
        {nullptr, {"VaOpenByInst"}, {"Clear Partition"},
         "the open for the volumes' letters, for the drive object's text only: the deletion goes by the disk number"},
        {"QM4230", {"NvmeWriteBlk", "NvmeReadBlk"}, {"Download banka1"}, "a retried block (the RAM code is written again whole)"},
    };
    return accepted;
}

const Accepted* AcceptedFor(const Kind& kind, const std::string& call, const std::string& step) {
    for (const Accepted& a : TheAccepted()) {
        if (a.family && std::string(a.family) != kind.name) continue;
        if (std::find(a.calls.begin(), a.calls.end(), call) == a.calls.end()) continue;
        if (!a.steps.empty() && std::find(a.steps.begin(), a.steps.end(), step) == a.steps.end()) continue;
        return &a;
    }
    return nullptr;
}

std::string Hex(std::uint64_t value, int digits) {
    std::ostringstream out;
    out << "0x" << std::uppercase << std::hex;
    out.width(digits);
    out.fill('0');
    out << value;
    return out.str();
}



const char* ModeOf(const LineRun& r) {
    const std::string keys = r.keys;
    if (keys.find("Mode=llf") != std::string::npos) return "LLF mode";
    if (keys.find("EaMode=1") != std::string::npos) return "EA mode";
    return "SPI code";
}

const char* CommandName(LlfCommand c) {
    switch (c) {
        case LlfCommand::None: return "none";
        case LlfCommand::Init: return "Init";
        case LlfCommand::ReadId: return "ReadId";
        case LlfCommand::Execute: return "Execute";
        case LlfCommand::All: return "All";
        case LlfCommand::EraseNand: return "EraseNand";
        case LlfCommand::Calibrate: return "Calibrate";
        case LlfCommand::Odbt: return "Odbt";
        case LlfCommand::FwUpdate: return "FwUpdate";
    }
    return "?";
}

std::string CommandsText(const std::vector<LlfCommand>& commands) {
    std::string out;
    for (LlfCommand c : commands) out += (out.empty() ? "" : ", ") + std::string(CommandName(c));
    return out.empty() ? "nothing" : out;
}

// The positions of a call made `count` times in a row's clean run that its runs fail.  A
// row that burns a fuse fails every one at CI size too: a pass over a failed read-back of
// a one-time fuse is a drive spoilt for good, and its read-backs lie past the first calls.
std::vector<unsigned> RowPositions(const LineRun& r, unsigned count) {
    if (!r.efuse) return Positions(count);
    std::vector<unsigned> all;
    for (unsigned k = 1; k <= count; ++k) all.push_back(k);
    return all;
}

// ---- what the line shows and what the drive holds ----------------------------------------

// The main window as the line shows it: every posted message and every direct call as one
// line, in order, each marked when it tells of a success and when it came after the failed
// call.  The line's own starts and restarts are lines too.
class FlowWindow : public IMainWindowSink, public IMainWindowHost {
public:
    struct Shown {
        std::wstring line;
        bool success = false;
        bool afterFault = false;
        std::string place;  // where the drive object stood when the line was shown (after a scan)
    };
    FlowWindow(std::wstring configPath, std::wstring configFolder, std::function<bool()> faultFired)
        : configPath_(std::move(configPath)), configFolder_(std::move(configFolder)), faultFired_(std::move(faultFired)) {
        SetMainWindow({this, this});
    }
    ~FlowWindow() override { SetMainWindow({}); }
    FlowWindow(const FlowWindow&) = delete;
    FlowWindow& operator=(const FlowWindow&) = delete;

    std::vector<Shown> shown;
    std::size_t stageStart = 0;  // the first line of the present start

    void PostMessage(WindowMessage m) override {
        const std::wstring w = std::to_wstring(m.wParam), l = std::to_wstring(m.lParam);
        switch (m.message) {
            case WM_UPDATE_DEVICE_INFO: {
                const std::wstring t = m.text.value_or(L"");
                Show(L"step text " + Quoted(m.text), EndsWith(t, L"Pass") || t.find(L"Done") != std::wstring::npos);
                break;
            }
            case WM_MP_PASS: Show(L"pass, next state " + w, true); break;
            case WM_MP_FINISHED: Show(L"finished, drive " + w + L", result " + l, m.lParam == 1); break;
            case WM_MP_FAIL: Show(L"fail " + w + L" " + l, false); break;
            case WM_UPDATE_OPERATION_RESULT: Show(L"result " + w + L" " + Quoted(m.text), m.wParam == 1); break;
            case WM_UPDATE_PROGRESS: Show(L"progress " + w, false); break;
            default:
                Show(L"message " + std::to_wstring(m.message) + L" " + w + L" " + l + L" " + Quoted(m.text), false);
                break;
        }
        if (m.message == WM_MP_PASS) passedTo_.push_back(m.wParam);
    }
    void SetProgress(int percent) override { Show(L"bar " + std::to_wstring(percent), false); }
    int CurrentTab() override { return 0; }
    std::wstring LlfConfigPath() override { return configPath_; }
    std::wstring FirmwareFolder() override { return configFolder_; }
    void SetDieMapText(const std::wstring& first, const std::wstring& second) override {
        Show(L"die map \"" + first + L"\" \"" + second + L"\"", false);
    }
    void ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) override {
        Show(L"bad CE \"" + origin + L"\" \"" + now + L"\"" + (allGood ? L" all good" : L""), false);
    }
    int MessageBox(const std::wstring& text, unsigned) override {
        Show(L"box \"" + text + L"\"",
             text.find(L"Done") != std::wstring::npos || text.find(L"succeed") != std::wstring::npos);
        return IDOK;
    }
    void Show(std::wstring line, bool success) {
        shown.push_back({std::move(line), success, faultFired_(), place ? place() : std::string()});
    }
    std::function<std::string()> place;
    // The states the flow's passes named since the present start.
    std::vector<std::int64_t> TakePasses() { return std::exchange(passedTo_, {}); }

private:
    std::wstring configPath_, configFolder_;
    std::function<bool()> faultFired_;
    std::vector<std::int64_t> passedTo_;
};

// What a drive holds and was sent, as the bench's drive has it.  Of its device memory only
// the pages a write reached since the line's start: every other page is as the bench
// loaded it, which is the same in every run of a row (its Base).
struct Held {
    std::map<std::uint32_t, std::vector<std::uint8_t>> pages;  // written pages, by page address
    std::vector<std::optional<std::uint32_t>> efuse;
    std::map<std::uint32_t, std::vector<std::uint8_t>> items;
    std::vector<LlfCommand> taken;
    std::vector<int> reboots;
    std::string mode;
    bool ea = false;
    std::size_t blocks = 0;
    // The drive's disk: its partition style and partitions, and the layout deletes it took.
    std::uint32_t style = 0;
    std::size_t partitions = 0;
    unsigned layoutDeletes = 0;
    std::map<std::uint32_t, sim::AddressSpace::WrittenBytes> written;  // what writes reached since the line's start
};

// A drive's whole device memory as the bench loaded it (pages that are all zero left out).
using Base = std::map<std::uint32_t, std::vector<std::uint8_t>>;

constexpr std::uint32_t kItemsLooked = 64;  // super-block items 0 to 63
constexpr std::size_t kPage = 4096;

Base WholeMemory(sim::DriveKey key) {
    Base base;
    sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) {
        d.memory().ForEachPage([&](std::uint32_t at, std::span<const std::uint8_t> bytes) {
            if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }))
                base[at].assign(bytes.begin(), bytes.end());
        });
    });
    return base;
}

Held Holds(sim::DriveKey key) {
    Held h;
    sim::DevInstId disk = 0;
    sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) {
        d.memory().ForEachWritten([&](std::uint32_t at, const sim::AddressSpace::WrittenBytes& bits) { h.written[at] = bits; });
        d.memory().ForEachPage([&](std::uint32_t at, std::span<const std::uint8_t> bytes) {
            if (h.written.count(at)) h.pages[at].assign(bytes.begin(), bytes.end());
        });
        for (int i = 0; i < static_cast<int>(sim::SimDrive::kEfuseUnits); ++i) h.efuse.push_back(d.EfuseUnit(i));
        for (std::uint32_t item = 0; item < kItemsLooked; ++item)
            if (auto bytes = d.SuperBlockItem(item)) h.items[item] = *bytes;
        for (const sim::LlfCall& c : d.llfCalls())
            if (c.taken) h.taken.push_back(c.command);
        h.reboots = d.rebootModes();
        h.mode = d.FwModeText();
        h.ea = d.eaMode();
        h.blocks = d.writtenBlocks();
        disk = d.diskNode();
    });
    if (disk != 0) {
        const sim::DriveLayout layout = sim::TheDiskLayer().Layout(disk);
        h.style = static_cast<std::uint32_t>(layout.style);
        h.partitions = layout.partitions.size();
        h.layoutDeletes = sim::TheDiskLayer().LayoutDeletes(disk);
    }
    return h;
}

// A page of device memory as the run left it: written by it, or as the bench loaded it
// (nullptr: all zero).
const std::uint8_t* PageOf(const Held& h, const Base& base, std::uint32_t page) {
    if (auto it = h.pages.find(page); it != h.pages.end()) return it->second.data();
    if (auto it = base.find(page); it != base.end()) return it->second.data();
    return nullptr;
}

std::uint8_t ByteOf(const std::uint8_t* page, std::size_t offset) { return page ? page[offset] : 0; }

// What a run wrote into the drive where the clean run wrote nothing (the drive's own
// answers, the response state and the error words, are writes of the run too).
std::string WrittenOutside(const Held& before, const Held& run, const Held& clean, const Base& base) {
    unsigned count = 0, changed = 0;
    std::string first;
    for (const auto& [page, bits] : run.written) {
        auto cleanBits = clean.written.find(page);
        const sim::AddressSpace::WrittenBytes outside =
            cleanBits == clean.written.end() ? bits : bits & ~cleanBits->second;
        if (outside.none()) continue;
        const std::uint8_t* was = PageOf(before, base, page);
        const std::uint8_t* now = PageOf(run, base, page);
        for (std::size_t k = 0; k < outside.size(); ++k) {
            if (!outside.test(k)) continue;
            const std::uint8_t a = ByteOf(was, k), b = ByteOf(now, k);
            if (a != b) ++changed;
            if (count++ == 0)
                first = Hex(page + k, 8) + " (" + Hex(a, 2) + (a != b ? " made " + Hex(b, 2) : std::string(" kept")) + ")";
        }
    }
    std::string out;
    if (count)
        out = std::to_string(count) + " bytes of device memory written where the clean run wrote none (" +
              std::to_string(changed) + " changed), the first at " + first;
    auto add = [&](const std::string& s) { out += (out.empty() ? "" : "; ") + s; };
    for (std::size_t i = 0; i < run.efuse.size() && i < before.efuse.size(); ++i)
        if (run.efuse[i] != before.efuse[i] && run.efuse[i] != clean.efuse[i])
            add("eFuse unit " + std::to_string(i) + " burnt " + Hex(run.efuse[i].value_or(0), 4) + " where the clean run left " +
                Hex(clean.efuse[i].value_or(0), 4));
    for (const auto& [item, bytes] : run.items) {
        auto was = before.items.find(item);
        auto c = clean.items.find(item);
        const bool rewritten = was == before.items.end() || was->second != bytes;
        if (rewritten && (c == clean.items.end() || c->second != bytes))
            add("super-block item " + std::to_string(item) + " written with other bytes than the clean run's");
    }
    if (run.layoutDeletes > std::max(before.layoutDeletes, clean.layoutDeletes))
        add("the disk's layout deleted where the clean run kept it");
    std::map<LlfCommand, int> extra;
    for (std::size_t i = before.taken.size(); i < run.taken.size(); ++i) ++extra[run.taken[i]];
    for (std::size_t i = before.taken.size(); i < clean.taken.size(); ++i) --extra[clean.taken[i]];
    for (const auto& [command, n] : extra)
        if (n > 0) add("the firmware took " + std::to_string(n) + " more LLF " + CommandName(command) + " than in the clean run");
    if (run.blocks > std::max(before.blocks, clean.blocks)) add("logical blocks written that the clean run left");
    return out;
}

// Where what the drive holds differs from the clean run's.
std::string HeldDifference(const Held& run, const Held& clean, const Base& base) {
    std::set<std::uint32_t> pages;
    for (const auto& [at, bytes] : run.pages) pages.insert(at);
    for (const auto& [at, bytes] : clean.pages) pages.insert(at);
    for (std::uint32_t page : pages) {
        const std::uint8_t* a = PageOf(run, base, page);
        const std::uint8_t* b = PageOf(clean, base, page);
        if (a && b && std::equal(a, a + kPage, b)) continue;
        for (std::size_t k = 0; k < kPage; ++k)
            if (ByteOf(a, k) != ByteOf(b, k)) return "device memory differs from the clean run's at " + Hex(page + k, 8);
    }
    if (run.efuse != clean.efuse) return "the eFuse differs from the clean run's";
    if (run.items != clean.items) return "the super-block items differ from the clean run's";
    if (run.taken != clean.taken) return "the firmware took LLF " + CommandsText(run.taken) + ", in the clean run " + CommandsText(clean.taken);
    if (run.mode != clean.mode || run.ea != clean.ea) return "the drive is in " + run.mode + ", the clean run left it in " + clean.mode;
    if (run.reboots != clean.reboots) return "the drive rebooted otherwise than in the clean run";
    if (run.blocks != clean.blocks) return "the logical blocks differ from the clean run's";
    if (run.style != clean.style || run.partitions != clean.partitions || run.layoutDeletes != clean.layoutDeletes)
        return "the disk has " + std::to_string(run.partitions) + " partitions (" + std::to_string(run.layoutDeletes) +
               " layout deletes), the clean run left " + std::to_string(clean.partitions) + " (" +
               std::to_string(clean.layoutDeletes) + ")";
    return {};
}

// The neighbour's library calls and restarts of its nodes.  The searches for the drive read
// every node and open the hub and controller the two share: those tree calls count for both.
std::string CallsChanged(const Counts& before, const Counts& after) {
    for (const auto& [call, n] : after) {
        if (call == "NvmeConfigToBin") continue;  // made by the library for no drive: every drive counts it
        if (sim::IsTreeCall(call) && call != "SetupDiCallClassInstaller") continue;
        auto it = before.find(call);
        const unsigned was = it == before.end() ? 0 : it->second;
        if (n != was) return call + " " + std::to_string(n - was) + "x";
    }
    return {};
}

// ---- one run -----------------------------------------------------------------------------

struct Fault {
    std::string call;
    unsigned nth;  // counted from the bench's load
};

struct Outcome {
    std::vector<FlowWindow::Shown> shown;
    std::wstring log;
    Held before, after;
    Counts callsBefore, callsAfter;
    Counts scanCalls;  // the drive's calls once the scan is over
    std::optional<Held> neighbourBefore, neighbourAfter;
    Counts neighbourCallsBefore, neighbourCallsAfter;
    bool balanced = true;
    // After a scan: its debug log, whether it gave the drive an object, and the object's
    // place and identity as the scan left them.
    std::wstring scanLog;
    bool built = true;
    bool listed = true;  // the scan listed the drive at all
    std::string object, objectAfter;  // as the scan left it; where the flow left it
    std::vector<Held> othersBefore, othersAfter;  // every neighbour
    std::vector<Counts> othersCallsBefore, othersCallsAfter;
    bool cleanFailed() const {
        return std::none_of(shown.begin(), shown.end(), [](const FlowWindow::Shown& s) { return s.success; });
    }
    std::vector<std::wstring> Successes() const {
        std::vector<std::wstring> out;
        for (const auto& s : shown)
            if (s.success && s.afterFault) out.push_back(s.line);
        return out;
    }
};

constexpr const char* kAfterTheSteps = "after the last step";

// The step the failed call fell in: the first step the run reported after it ("Llf Init"
// of "-- Step 03 -- Llf Init -> Pass"), or the line's restart of the drive.
std::string FaultStep(const Outcome& run) {
    for (const FlowWindow::Shown& s : run.shown) {
        if (!s.afterFault) continue;
        if (s.line.rfind(L"restarted", 0) == 0) return "the line's restart";
        if (s.line.rfind(L"step text \"", 0) != 0) continue;
        std::wstring step = s.line.substr(11);
        if (step.rfind(L"-- Step ", 0) == 0 && step.size() > 14) step = step.substr(14);
        step = step.substr(0, step.find(L" ->"));
        while (!step.empty() && (step.back() == L' ' || step.back() == L'"')) step.pop_back();
        return Narrow(step);
    }
    return kAfterTheSteps;
}

std::string InStep(const std::string& step) { return step == kAfterTheSteps ? step : "in " + step; }

std::string ShownDifference(const Outcome& run, const Outcome& clean) {
    const std::size_t n = std::min(run.shown.size(), clean.shown.size());
    std::size_t i = 0;
    while (i < n && run.shown[i].line == clean.shown[i].line) ++i;
    if (i == run.shown.size() && i == clean.shown.size()) return {};
    return "shows " + (i < run.shown.size() ? Narrow(run.shown[i].line) : std::string("nothing more")) +
           " where the clean run showed " + (i < clean.shown.size() ? Narrow(clean.shown[i].line) : std::string("nothing more"));
}

struct Tally {
    std::string row, family, mode, clean;
    unsigned calls = 0, positions = 0, accepted = 0, reported = 0;
    unsigned refused = 0;  // after a scan: runs where the scan gave the drive no object
    std::map<std::string, std::set<std::string>> why;  // "call: reason" -> the steps it fell in
};

struct Report {
    std::vector<std::string> lines;
    std::vector<Tally> table;
    unsigned runs = 0;
};

// A row of the table, its clean run's outcome ("no success" or the line that ends it).
Tally RowTally(const LineRun& r, std::string name, const std::vector<FlowWindow::Shown>& shown) {
    Tally tally;
    tally.row = std::move(name);
    tally.family = r.kind.name;
    tally.mode = ModeOf(r);
    tally.clean = "no success";
    for (const FlowWindow::Shown& s : shown)
        if (s.line.rfind(L"start returned", 0) == 0) tally.clean = Narrow(s.line);
    return tally;
}

Report& TheReport() {
    static Report report;
    return report;
}

class FlowFailures : public FlowLineTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    const LineRun& row() const { return kRuns[GetParam()]; }
    bool Beside() const { return std::string(row().keys).find("[neighbour]") != std::string::npos; }

    // The program as it starts: no configuration, no serial, no generation state, and a
    // firmware folder holding only what the flows read.
    void Fresh() {
        cfgtest::ResetConfigState();
        g_bFlashPropertyDetected = 0;
        g_strSerialNum.clear();
    }

    // base: take what the bench loaded for the drive and its neighbour (the first clean
    // run), or check it is what the first took (the second).
    enum class TakeBase { No, Take, Check };
    Outcome RunOnce(const std::optional<Fault>& fault, TakeBase takeBase = TakeBase::No) {
        Fresh();
        BuildRun(row());
        Outcome out;
        if (HasFatalFailure()) return out;
        const LineRun& r = row();
        for (const char* call : kTreeCalls) sim::TheBench().AddFault(key_, call, UINT_MAX);
        // On the neighbour, a restart of one of its nodes.
        if (Beside())
            sim::TheBench().AddFault(kNeighbour, "SetupDiCallClassInstaller", UINT_MAX);
        sim::TheBench().WithDrive(key_, [](sim::SimDrive& d) { d.memory().ForgetWrites(); });
        if (Beside()) sim::TheBench().WithDrive(kNeighbour, [](sim::SimDrive& d) { d.memory().ForgetWrites(); });
        if (takeBase == TakeBase::Take) {
            base_ = WholeMemory(key_);
            if (Beside()) neighbourBase_ = WholeMemory(kNeighbour);
        } else if (takeBase == TakeBase::Check) {
            EXPECT_TRUE(WholeMemory(key_) == base_) << "the bench loads the drive otherwise from run to run";
            if (Beside()) {
                EXPECT_TRUE(WholeMemory(kNeighbour) == neighbourBase_) << "the bench loads the neighbour otherwise";
            }
        }
        out.before = Holds(key_);
        out.callsBefore = sim::TheBench().CallCounts(key_);
        if (Beside()) {
            out.neighbourBefore = Holds(kNeighbour);
            out.neighbourCallsBefore = sim::TheBench().CallCounts(kNeighbour);
        }
        std::function<bool()> fired = [] { return false; };
        if (fault) {
            EXPECT_TRUE(sim::TheBench().AddFault(key_, fault->call, fault->nth)) << fault->call;
            const sim::DriveKey key = key_;
            const Fault f = *fault;
            fired = [key, f] { return sim::TheBench().CallCount(key, f.call) >= f.nth; };
        }
        {
            FlowWindow window(folder_.wide() + L"llf_config.ini", folder_.wide(), fired);
            op_->m_pMainWnd = GetMainWindow();  // as the worker's InitOperation takes it
            log_.Clear();
            for (std::size_t i = 0; i < r.states.size(); ++i) {
                window.Show(L"start at state " + std::to_wstring(r.states[i]), false);
                const int result = Start(r.entry, r.states[i]);
                window.Show(L"start returned " + std::to_wstring(result), result == 1);
                const auto passes = window.TakePasses();
                if (i + 1 == r.states.size()) break;
                // The line goes on only when the stage passed naming the next state.
                if (result != 1 || passes != std::vector<std::int64_t>{r.states[i + 1]}) break;
                const bool found = RestartAndFind();
                window.Show(found ? L"restarted and found again" : L"restarted, not found again", false);
                if (!found) break;
            }
            out.shown = window.shown;
            out.log = log_.text;
        }
        SetMainWindow({&window_.sink, &window_.host});
        op_->m_pMainWnd = GetMainWindow();
        out.after = Holds(key_);
        out.callsAfter = sim::TheBench().CallCounts(key_);
        if (Beside()) {
            out.neighbourAfter = Holds(kNeighbour);
            out.neighbourCallsAfter = sim::TheBench().CallCounts(kNeighbour);
        }
        out.balanced = sim::TheBench().AllBalanced();
        return out;
    }

    // What a faulted run did wrong against the clean run.
    std::vector<std::string> Check(const Outcome& got, const Outcome& clean, const Fault& fault,
                                   Tally& tally) {
        std::vector<std::string> wrong;
        auto reached = got.callsAfter.find(fault.call);
        if (reached == got.callsAfter.end() || reached->second < fault.nth) wrong.push_back("the call was not reached");
        const std::vector<std::wstring> successes = got.Successes();
        const Accepted* accepted = nullptr;
        const std::string shownDiff = ShownDifference(got, clean);
        if (!successes.empty()) {
            const std::string heldDiff = HeldDifference(got.after, clean.after, base_);
            const std::string pass = "success (" + Narrow(successes.front()) + ") over the failed call";
            if (!shownDiff.empty() || !heldDiff.empty()) {
                wrong.push_back(pass + "; " + (shownDiff.empty() ? heldDiff : shownDiff));
            } else if ((accepted = AcceptedFor(row().kind, fault.call, FaultStep(got)))) {
                ++tally.accepted;
                tally.why[fault.call + ": " + accepted->why].insert(FaultStep(got));
            } else {
                wrong.push_back(pass + ", all as the clean run's, not in the accepted table");
            }
        }
        if (!(accepted && accepted->quiet) && !LogNamesFailure(got.log, clean.log, clean.cleanFailed()))
            wrong.push_back("the debug log names no failure");
        const std::string outside = WrittenOutside(got.before, got.after, clean.after, base_);
        if (!outside.empty()) wrong.push_back(outside);
        if (got.neighbourAfter) {
            const std::string called = CallsChanged(got.neighbourCallsBefore, got.neighbourCallsAfter);
            if (!called.empty()) wrong.push_back("the neighbour was called (" + called + ")");
            const std::string changed = HeldDifference(*got.neighbourAfter, *got.neighbourBefore, neighbourBase_);
            if (!changed.empty()) wrong.push_back("the neighbour changed: " + changed);
        }
        // A close that failed leaves the bench's count one up whatever the program does.
        const bool failedClose = fault.call == "VaClose" || fault.call == "NvmeClose" || fault.call == "DiskClose";
        if (!got.balanced && !failedClose) wrong.push_back("a drive was left open");
        return wrong;
    }

    Base base_, neighbourBase_;
};

TEST_P(FlowFailures, EachCallFailingOnceShowsNoPassAndWritesNothingElse) {
    const auto started = std::chrono::steady_clock::now();
    const LineRun& r = row();
    Report& report = TheReport();
    const std::size_t linesBefore = report.lines.size();
    const std::string where = std::string(r.name) + " (" + r.kind.name + ", from " + ModeOf(r) + ")";

    const Outcome clean = RunOnce(std::nullopt, TakeBase::Take);
    if (HasFatalFailure()) return;
    const Outcome again = RunOnce(std::nullopt, TakeBase::Check);
    if (HasFatalFailure()) return;
    ASSERT_EQ(ShownDifference(again, clean), "") << where << ": the clean run does not repeat";
    ASSERT_EQ(HeldDifference(again.after, clean.after, base_), "") << where << ": the clean run does not repeat";
    ASSERT_TRUE(clean.balanced) << where << ": the clean run left a drive open";
    if (clean.neighbourAfter) {
        EXPECT_EQ(CallsChanged(clean.neighbourCallsBefore, clean.neighbourCallsAfter), "") << where << ", clean run";
    }

    Tally tally = RowTally(r, r.name, clean.shown);
    std::string calls;
    for (const auto& [call, n] : clean.callsAfter) {
        auto it = clean.callsBefore.find(call);
        const unsigned first = it == clean.callsBefore.end() ? 0 : it->second;
        if (n == first) continue;
        ++tally.calls;
        calls += (calls.empty() ? "" : ", ") + call + " " + std::to_string(n - first);
        for (unsigned k : RowPositions(r, n - first)) {
            const Fault fault{call, first + k};
            const Outcome got = RunOnce(fault);
            if (HasFatalFailure()) return;
            ++report.runs;
            ++tally.positions;
            const std::vector<std::string> wrong = Check(got, clean, fault, tally);
            if (wrong.empty()) continue;
            ++tally.reported;
            std::string line = where + ", " + call + " #" + std::to_string(k) + " of " + std::to_string(n - first) +
                               " (" + InStep(FaultStep(got)) + "):";
            for (const std::string& w : wrong) line += " " + w + ".";
            report.lines.push_back(line);
        }
    }
    report.table.push_back(tally);
    std::cout << "  " << where << ": " << calls << "\n";
    std::string text;
    for (std::size_t i = linesBefore; i < report.lines.size(); ++i) text += report.lines[i] + "\n";
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count() / 1000.0;
    std::cout << "  " << tally.positions << " runs, " << (report.lines.size() - linesBefore) << " rows reported, "
              << seconds << " s\n";
    EXPECT_TRUE(text.empty()) << text << (report.lines.size() - linesBefore) << " rows reported";
}

// The DC_SWEEP_BRIEF slice: a row of each family and bus, the neighbours on the controller
// and in the enclosure, a whole system, a drive returning new and the row that burns a fuse.
bool InBriefSlice(const LineRun& r) {
    for (const char* name : {"QM4230 normal from SPI code", "QM4120 NVMe normal from EA mode",
                             "QM4120 SATA from EA mode in an enclosure with another", "QM4120 SATA whole system",
                             "QM4340 A normal from EA mode on a controller with another", "QM4450 whole system from EA mode",
                             "QM4340 B normal writing the SPI from EA mode, returning new",
                             "QM4340 B normal of a programmed drive fusing the flash type"})
        if (std::string(r.name) == name) return true;
    return false;
}

std::vector<std::size_t> FlowRows() {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < std::size(kRuns); ++i)
        if (!BriefSize() || InBriefSlice(kRuns[i])) out.push_back(i);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Flows, FlowFailures, ::testing::ValuesIn(FlowRows()),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = kRuns[info.param].name;
                             name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }),
                                        name.end());
                             return name;
                         });

// ---- the flows after a scan that read the drive in part ----------------------------------
//
// The worker scans a bench of the drive and its neighbours with one scan call of the drive
// failing once (its library calls and its device-tree calls, each position), then the line
// runs the row's flow on the object the scan gave the drive, as on a clean scan.  The
// drive in bay 1 of an enclosure of two or three bays (a bay 0 of another family, or of
// its own and a bay 2 of another), on port 3 of an AHCI controller whose port 0 holds
// another family's drive, or an NVMe drive listed after another; the serial numbers all
// distinct, all equal or all blank.  Every neighbour's disk is partitioned.

enum class Place { TwoBays, ThreeBays, Controller, NvmeSlots };
enum class Serials { Distinct, Equal, Blank };
struct Layout {
    Place place;
    Serials serials;
};
const Layout kLayouts[] = {
    {Place::TwoBays, Serials::Distinct},    {Place::TwoBays, Serials::Equal},    {Place::TwoBays, Serials::Blank},
    {Place::ThreeBays, Serials::Distinct},  {Place::ThreeBays, Serials::Equal},  {Place::ThreeBays, Serials::Blank},
    {Place::Controller, Serials::Distinct}, {Place::Controller, Serials::Equal}, {Place::Controller, Serials::Blank},
    {Place::NvmeSlots, Serials::Distinct},  {Place::NvmeSlots, Serials::Equal},  {Place::NvmeSlots, Serials::Blank},
};

std::string LayoutName(const Layout& l) {
    const char* place = l.place == Place::TwoBays     ? "in bay 1 of 2"
                        : l.place == Place::ThreeBays  ? "in bay 1 of 3"
                        : l.place == Place::Controller ? "on port 3 of an AHCI controller"
                                                       : "beside another NVMe drive";
    const char* serials = l.serials == Serials::Distinct ? "distinct serials"
                          : l.serials == Serials::Equal  ? "equal serials"
                                                         : "blank serials";
    return std::string(place) + ", " + serials;
}

bool IsNvme(const Kind& k) { return std::string(k.bus) == "NVMe"; }

bool Fits(const Layout& l, const LineRun& r) { return (l.place == Place::NvmeSlots) == IsNvme(r.kind); }

// The DC_SWEEP_BRIEF slice: each place once, under a row that searches for the drive there:
// the three-bay enclosure with distinct serials, the two-bay one (another family in bay 0)
// with blank serials, the AHCI controller with equal ones, and one row of each NVMe family.
bool InBriefSlice(const Layout& l, const LineRun& r) {
    const std::string name = r.name;
    if (l.place == Place::ThreeBays && l.serials == Serials::Distinct)
        return name == "QM4120 SATA normal from EA mode" || name == "QM4340 A whole system from EA mode, returning late";
    if (l.place == Place::TwoBays && l.serials == Serials::Blank) return name == "QM4340 A normal from EA mode, returning new";
    if (l.place == Place::Controller && l.serials == Serials::Equal) return name == "QM4340 A normal from EA mode, returning new";
    if (l.place == Place::NvmeSlots && l.serials == Serials::Distinct)
        return name == "QM4120 NVMe normal from EA mode" || name == "QM4230 normal from EA mode";
    return false;
}

struct ScanCase {
    std::size_t layout, row;
};

std::vector<ScanCase> ScanCases() {
    std::vector<ScanCase> out;
    for (std::size_t l = 0; l < std::size(kLayouts); ++l)
        for (std::size_t r = 0; r < std::size(kRuns); ++r)
            if (Fits(kLayouts[l], kRuns[r]) && (!BriefSize() || InBriefSlice(kLayouts[l], kRuns[r])))
                out.push_back({l, r});
    return out;
}

// The row's keys of its drive without its place, its serial and its neighbour: the layout
// gives those.
std::string OwnKeys(const char* keys) {
    std::string out;
    std::istringstream in(keys);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind('[', 0) == 0) break;
        const std::string name = line.substr(0, line.find('='));
        if (name == "Attach" || name == "Controller" || name == "SataPort" || name == "Hub" || name == "HubPort" ||
            name == "Serial")
            continue;
        out += line + "\n";
    }
    return out;
}

// A family beside the drive: another than its own, or its own.
struct Beside {
    const char* family;
    const char* bus;
    int edition;  // -1: the family has none
};
Beside OtherFamily(const Kind& k) {
    if (IsNvme(k)) return std::string(k.family) == "QM4230" ? Beside{"QM4120", "NVMe", 2} : Beside{"QM4230", "NVMe", -1};
    return std::string(k.family) == "QM4120" ? Beside{"QM4340", "SATA", 0} : Beside{"QM4120", "SATA", 2};
}
Beside OwnFamily(const Kind& k) { return {k.family, k.bus, k.edition}; }

struct ScanBench {
    std::string text;
    sim::DriveKey drive;
    std::vector<sim::DriveKey> neighbours;
};

ScanBench BenchFor(const Layout& l, const LineRun& r) {
    auto serial = [&](int n) -> std::string {
        switch (l.serials) {
            case Serials::Distinct: return "Serial=VXLINE" + std::to_string(n) + "\n";
            case Serials::Equal: return "Serial=VXLINE\n";
            case Serials::Blank: return "";
        }
        return "";
    };
    auto place = [&](int n) -> std::string {
        switch (l.place) {
            case Place::TwoBays:
            case Place::ThreeBays: return "Attach=USB\nHub=h1\nHubPort=2\nBay=" + std::to_string(n) + "\n";
            case Place::Controller: return "Attach=AHCI\nController=c0\nSataPort=" + std::to_string(n == 1 ? 3 : 0) + "\n";
            case Place::NvmeSlots: return "";
        }
        return "";
    };
    auto neighbour = [&](const Beside& b, int n) {
        return "[beside " + std::to_string(n) + "]\nFamily=" + b.family + "\nBus=" + b.bus +
               "\nBlocks=1048576\nMode=normal\nModel=VELTRIX " + b.family + " SSD\n" +
               (b.edition >= 0 ? "Edition=" + std::to_string(b.edition) + "\n" : std::string()) + serial(n) + place(n);
    };
    const Kind& k = r.kind;
    const bool whole = r.flow == Flow::WholeSystem || r.flow == Flow::ClearWhole;
    const std::string drive = "[drive]\nFamily=" + std::string(k.family) + "\nBus=" + k.bus +
                              "\nBlocks=" + std::to_string(whole ? 2 * 1048576 : 1048576) + "\nModel=VELTRIX " + k.family +
                              " SSD\nLlfPolls=1\n" +
                              "Edition=" + std::to_string(k.edition) + "\n" + OwnKeys(r.keys) + serial(1) + place(1);
    const sim::Library library = IsNvme(k) ? sim::Library::NVMe : sim::Library::SATA;
    ScanBench b;
    // Listed in bay, port or slot order: the drive second.
    b.text = neighbour(l.place == Place::ThreeBays ? OwnFamily(k) : OtherFamily(k), 0) + drive;
    b.drive = {library, 1};
    b.neighbours = {{library, 0}};
    if (l.place == Place::ThreeBays) {
        b.text += neighbour(OtherFamily(k), 2);
        b.neighbours.push_back({library, 2});
    }
    return b;
}

// A node as the bench has it: the drive's own, a neighbour's, or counted from the drive's
// own (a bench loaded again numbers its tree on).
std::string NodeName(DEVINST n, sim::DriveKey drive, const std::vector<sim::DriveKey>& neighbours) {
    const sim::DevInstId own = sim::TheBench().Nodes(drive)->device;
    if (n == 0) return "none";
    if (n == own) return "the drive's";
    for (sim::DriveKey k : neighbours)
        if (n == sim::TheBench().Nodes(k)->device) return "neighbour " + std::to_string(k.dev) + "'s";
    return std::to_string(static_cast<long long>(n) - static_cast<long long>(own));
}

// The drive object's place and identity as a scan left them, as one text.
std::string ObjectText(const VtxSSD& d, sim::DriveKey drive, const std::vector<sim::DriveKey>& neighbours) {
    auto node = [&](DEVINST n) { return NodeName(n, drive, neighbours); };
    std::ostringstream out;
    out << "bus " << d.m_nBusType << ", bridge " << d.m_bUsbBridge << ", node " << node(d.m_devInst) << ", parent "
        << node(d.m_parentDevInst) << ", port node " << node(d.m_portDevInst) << ", controller " << node(d.m_ahciDevInst)
        << ", hub " << node(d.m_hubDevInst) << " port " << d.m_nHubPort << ", port address " << Hex(d.m_dwPortAddress, 8)
        << ", device address " << Hex(d.m_dwDevAddress, 8) << ", disk " << node(d.m_diskDevInst) << ", type "
        << d.m_nIcVersion << " edition " << static_cast<int>(d.m_nIcEdition) << ", blocks " << d.m_ullLbaCount
        << ", serial \"" << std::string(d.m_szSerial.data(), strnlen(d.m_szSerial.data(), d.m_szSerial.size()))
        << "\", model \"" << std::string(d.m_szModel.data(), strnlen(d.m_szModel.data(), d.m_szModel.size())) << "\"";
    return out.str();
}

// Where the drive object stands after the flow: the node and the disk the next step reaches.
std::string ObjectPlace(const VtxSSD& d, sim::DriveKey drive, const std::vector<sim::DriveKey>& neighbours) {
    return "node " + NodeName(d.m_devInst, drive, neighbours) + ", disk " + NodeName(d.m_diskDevInst, drive, neighbours);
}

class ScanThenFlow : public FlowLineTest, public ::testing::WithParamInterface<ScanCase> {
protected:
    const LineRun& row() const { return kRuns[GetParam().row]; }
    const Layout& layout() const { return kLayouts[GetParam().layout]; }

    void Fresh() {
        cfgtest::ResetConfigState();
        g_bFlashPropertyDetected = 0;
        g_strSerialNum.clear();
    }

    enum class TakeBase { No, Take, Check };
    Outcome RunOnce(const ScanBench& b, const std::optional<Fault>& fault, TakeBase takeBase = TakeBase::No) {
        Outcome out;
        Fresh();
        const LineRun& r = row();
        bench_.reset();
        bench_ = std::make_unique<sim::ScopedBench>(b.text);
        EXPECT_TRUE(bench_->result().ok) << plat::WideToNarrow(bench_->result().error);
        if (!bench_->result().ok) return out;
        key_ = b.drive;
        auto disk = [](sim::DriveKey key) {
            sim::DevInstId node = 0;
            sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) { node = d.diskNode(); });
            return node;
        };
        if (r.flow == Flow::WholeSystem || r.flow == Flow::ClearWhole) {
            EXPECT_TRUE(sim::TheDiskLayer().SetLayout(disk(key_), dctest::MbrLayout(1)));
        }
        for (sim::DriveKey n : b.neighbours) EXPECT_TRUE(sim::TheDiskLayer().SetLayout(disk(n), dctest::MbrLayout(1)));
        if (r.programmed) {
            // What an earlier run left, through an object of its own.
            VtxSSD earlier;
            earlier.SetDevice(key_.dev, sim::TheBench().Nodes(key_)->device,
                              IsNvme(r.kind) ? VtxSSD::kBusNvme : VtxSSD::kBusSata);
            ProgramSpiBefore(earlier, key_);
        }
        for (const char* call : kTreeCalls) sim::TheBench().AddFault(key_, call, UINT_MAX);
        for (sim::DriveKey n : b.neighbours) sim::TheBench().AddFault(n, "SetupDiCallClassInstaller", UINT_MAX);
        sim::TheBench().WithDrive(key_, [](sim::SimDrive& d) { d.memory().ForgetWrites(); });
        for (sim::DriveKey n : b.neighbours) sim::TheBench().WithDrive(n, [](sim::SimDrive& d) { d.memory().ForgetWrites(); });
        if (takeBase == TakeBase::Take) {
            base_ = WholeMemory(key_);
            neighbourBases_.clear();
            for (sim::DriveKey n : b.neighbours) neighbourBases_.push_back(WholeMemory(n));
        } else if (takeBase == TakeBase::Check) {
            EXPECT_TRUE(WholeMemory(key_) == base_) << "the bench loads the drive otherwise from run to run";
            for (std::size_t i = 0; i < b.neighbours.size(); ++i) {
                EXPECT_TRUE(WholeMemory(b.neighbours[i]) == neighbourBases_[i]) << "the bench loads a neighbour otherwise";
            }
        }
        out.before = Holds(key_);
        for (sim::DriveKey n : b.neighbours) out.othersBefore.push_back(Holds(n));
        out.callsBefore = sim::TheBench().CallCounts(key_);
        bool reached = false;
        if (fault) {
            EXPECT_TRUE(sim::TheBench().AddFault(key_, fault->call, fault->nth)) << fault->call;
        }
        log_.Clear();
        worker_.Dispatch(dctest::Msg(WM_SCAN_DEVICE));
        out.scanLog = log_.text;
        out.scanCalls = sim::TheBench().CallCounts(key_);
        if (fault) reached = sim::TheBench().CallCount(key_, fault->call) >= fault->nth;
        for (sim::DriveKey n : b.neighbours) out.othersCallsBefore.push_back(sim::TheBench().CallCounts(n));

        // The drive in the list: its library's drive of its number.
        VtxSSD* ssd = nullptr;
        MPTestOperation* op = nullptr;
        for (int i = 0; i < worker_.DeviceCount(); ++i) {
            VtxSSD* d = worker_.DriveAt(i);
            const bool nvme = d->m_nBusType == VtxSSD::kBusNvme;
            if (nvme == (key_.library == sim::Library::NVMe) && d->m_nDevNum == key_.dev) {
                ssd = d;
                op = worker_.OperationAt(i);
            }
        }
        out.built = op != nullptr;
        out.listed = ssd != nullptr;
        if (ssd) out.object = ObjectText(*ssd, key_, b.neighbours);
        if (op) {
            PrepareRun(*op, r);
            FlowWindow window(folder_.wide() + L"llf_config.ini", folder_.wide(), [reached] { return reached; });
            window.place = [&] { return ObjectPlace(*ssd, key_, b.neighbours); };
            op->m_pMainWnd = GetMainWindow();
            log_.Clear();
            for (std::size_t i = 0; i < r.states.size(); ++i) {
                window.Show(L"start at state " + std::to_wstring(r.states[i]), false);
                const int result = StartOn(*op, r.entry, r.states[i]);
                window.Show(L"start returned " + std::to_wstring(result), result == 1);
                const auto passes = window.TakePasses();
                if (i + 1 == r.states.size()) break;
                if (result != 1 || passes != std::vector<std::int64_t>{r.states[i + 1]}) break;
                const bool found = RestartAndFindOn(*op, *ssd);
                window.Show(found ? L"restarted and found again" : L"restarted, not found again", false);
                if (!found) break;
            }
            out.shown = window.shown;
            out.log = log_.text;
        }
        SetMainWindow({&window_.sink, &window_.host});
        if (op) op->m_pMainWnd = GetMainWindow();
        if (ssd) out.objectAfter = ObjectPlace(*ssd, key_, b.neighbours);
        out.after = Holds(key_);
        out.callsAfter = sim::TheBench().CallCounts(key_);
        for (sim::DriveKey n : b.neighbours) {
            out.othersAfter.push_back(Holds(n));
            out.othersCallsAfter.push_back(sim::TheBench().CallCounts(n));
        }
        out.balanced = sim::TheBench().AllBalanced();
        return out;
    }

    std::vector<std::string> Check(const Outcome& got, const Outcome& clean, const Fault& fault, Tally& tally) {
        std::vector<std::string> wrong;
        auto reached = got.scanCalls.find(fault.call);
        if (reached == got.scanCalls.end() || reached->second < fault.nth) wrong.push_back("the call was not reached");
        bool asClean = false;
        if (!got.built) {
            ++tally.refused;
            // A list without the drive shows itself; the scan of a library that answered
            // nothing is silent, as the library's own failure is.
            if (got.listed && !LogNamesFailure(got.scanLog, clean.scanLog, false))
                wrong.push_back("no object and the scan's log names no failure");
        } else {
            // A success once the run has left the clean run's way, or over a drive or an
            // object that is not the clean run's.
            const std::size_t n = std::min(got.shown.size(), clean.shown.size());
            std::size_t i = 0;
            while (i < n && got.shown[i].line == clean.shown[i].line) ++i;
            const bool sameShown = i == got.shown.size() && i == clean.shown.size();
            std::optional<std::wstring> success;
            for (std::size_t k = i; k < got.shown.size() && !success; ++k)
                if (got.shown[k].success) success = got.shown[k].line;
            // A success shown while the drive object stood elsewhere than the clean run's.
            std::optional<std::size_t> elsewhere;
            for (std::size_t k = 0; k < i && !elsewhere; ++k)
                if (got.shown[k].success && got.shown[k].place != clean.shown[k].place) elsewhere = k;
            if (elsewhere) {
                const FlowWindow::Shown& at = got.shown[*elsewhere];
                wrong.push_back("success (" + Narrow(at.line) + ") after the failed scan call with the drive object on " + at.place +
                                " where the clean run's was on " + clean.shown[*elsewhere].place);
            } else if (success) {
                wrong.push_back("success (" + Narrow(*success) + ") after the failed scan call, where the run left the clean run's way: " +
                                ShownDifference(got, clean));
            } else if (sameShown && !got.cleanFailed()) {
                std::wstring first;
                for (const FlowWindow::Shown& shown : got.shown)
                    if (shown.success && first.empty()) first = shown.line;
                const std::string pass = "success (" + Narrow(first) + ") after the failed scan call";
                const std::string heldDiff = HeldDifference(got.after, clean.after, base_);
                if (!heldDiff.empty()) {
                    wrong.push_back(pass + "; " + heldDiff);
                } else if (got.objectAfter != clean.objectAfter) {
                    wrong.push_back(pass + ", and the drive object ends on " + got.objectAfter + " where the clean run's ends on " +
                                    clean.objectAfter);
                } else {
                    // The flow needed nothing the failed read would have told (a close, a
                    // text, or a place no step of this flow searches).
                    asClean = true;
                    ++tally.accepted;
                    tally.why[fault.call + ": the flow needed nothing it would have told"].insert("the scan");
                }
            }
            if (!asClean && !LogNamesFailure(got.scanLog + got.log, clean.scanLog + clean.log, clean.cleanFailed()))
                wrong.push_back("the debug log names no failure");
        }
        const std::string outside = WrittenOutside(got.before, got.after, clean.after, base_);
        if (!outside.empty()) wrong.push_back(outside);
        for (std::size_t k = 0; k < got.othersAfter.size(); ++k) {
            const std::string who = "the neighbour " + std::to_string(k == 0 ? 0 : 2);
            const std::string called = CallsChanged(got.othersCallsBefore[k], got.othersCallsAfter[k]);
            if (!called.empty()) wrong.push_back(who + " was called (" + called + ")");
            const std::string changed = HeldDifference(got.othersAfter[k], got.othersBefore[k], neighbourBases_[k]);
            if (!changed.empty()) wrong.push_back(who + " changed: " + changed);
        }
        const bool failedClose = fault.call == "VaClose" || fault.call == "NvmeClose" || fault.call == "DiskClose";
        if (!got.balanced && !failedClose) wrong.push_back("a drive was left open");
        return wrong;
    }

    CTestThread worker_;
    Base base_;
    std::vector<Base> neighbourBases_;
};

TEST_P(ScanThenFlow, AFlowAfterAScanThatReadTheDriveInPartShowsNoPassAndLeavesTheNeighboursAlone) {
    const auto started = std::chrono::steady_clock::now();
    const LineRun& r = row();
    Report& report = TheReport();
    const std::size_t linesBefore = report.lines.size();
    const std::string where = std::string(r.name) + " (" + r.kind.name + ", from " + ModeOf(r) + ", " +
                              LayoutName(layout()) + ")";
    const ScanBench bench = BenchFor(layout(), r);

    const Outcome clean = RunOnce(bench, std::nullopt, TakeBase::Take);
    if (HasFatalFailure()) return;
    const Outcome again = RunOnce(bench, std::nullopt, TakeBase::Check);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(clean.built) << where << ": the clean scan gave the drive no object";
    ASSERT_EQ(ShownDifference(again, clean), "") << where << ": the clean run does not repeat";
    ASSERT_EQ(HeldDifference(again.after, clean.after, base_), "") << where << ": the clean run does not repeat";
    ASSERT_EQ(again.object, clean.object) << where << ": the clean scan does not repeat";
    ASSERT_EQ(again.objectAfter, clean.objectAfter) << where << ": the clean run does not repeat";
    ASSERT_TRUE(clean.balanced) << where << ": the clean run left a drive open";
    for (std::size_t k = 0; k < clean.othersAfter.size(); ++k) {
        EXPECT_EQ(CallsChanged(clean.othersCallsBefore[k], clean.othersCallsAfter[k]), "") << where << ", clean run";
        EXPECT_EQ(HeldDifference(clean.othersAfter[k], clean.othersBefore[k], neighbourBases_[k]), "")
            << where << ", clean run";
    }

    Tally tally = RowTally(r, r.name + std::string(", ") + LayoutName(layout()), clean.shown);
    std::string calls;
    for (const auto& [call, n] : clean.scanCalls) {
        auto it = clean.callsBefore.find(call);
        const unsigned first = it == clean.callsBefore.end() ? 0 : it->second;
        if (n == first) continue;
        ++tally.calls;
        calls += (calls.empty() ? "" : ", ") + call + " " + std::to_string(n - first);
        for (unsigned k = 1; k <= n - first; ++k) {
            const Fault fault{call, first + k};
            const Outcome got = RunOnce(bench, fault);
            if (HasFatalFailure()) return;
            ++report.runs;
            ++tally.positions;
            const std::vector<std::string> wrong = Check(got, clean, fault, tally);
            if (wrong.empty()) continue;
            ++tally.reported;
            std::string line = where + ", scan call " + call + " #" + std::to_string(k) + " of " + std::to_string(n - first) +
                               (got.listed ? got.built ? "" : " (no object)" : " (not listed)") + ":";
            for (const std::string& w : wrong) line += " " + w + ".";
            report.lines.push_back(line);
            if (std::getenv("DC_SWEEP_TRACE"))
                std::cout << line << "\n" << Narrow(got.scanLog).substr(0, 20000) << "\n----\n" << Narrow(got.log).substr(0, 20000) << "\n";
        }
    }
    report.table.push_back(tally);
    std::cout << "  " << where << ", the scan's calls: " << calls << "\n";
    std::string text;
    for (std::size_t i = linesBefore; i < report.lines.size(); ++i) text += report.lines[i] + "\n";
    const auto seconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count() / 1000.0;
    std::cout << "  " << tally.positions << " runs, " << (report.lines.size() - linesBefore) << " rows reported, "
              << seconds << " s\n";
    EXPECT_TRUE(text.empty()) << text << (report.lines.size() - linesBefore) << " rows reported";
}

INSTANTIATE_TEST_SUITE_P(Scans, ScanThenFlow, ::testing::ValuesIn(ScanCases()),
                         [](const ::testing::TestParamInfo<ScanCase>& info) {
                             std::string name = kRuns[info.param.row].name + std::string(" ") +
                                                LayoutName(kLayouts[info.param.layout]);
                             name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }),
                                        name.end());
                             return name;
                         });

// The closing table: flow run × calls × positions tried × successes accepted × reported.
class TableAtTheEnd : public ::testing::Environment {
public:
    void TearDown() override {
        const Report& report = TheReport();
        std::cout << "\n| flow run | family | from | clean run | calls | positions tried | successes accepted | reported |\n"
                     "|---|---|---|---|---|---|---|---|\n";
        for (const Tally& t : report.table) {
            std::string why;
            for (const auto& [reason, steps] : t.why) {
                std::string in;
                for (const std::string& step : steps) in += (in.empty() ? "" : ", ") + step;
                why += (why.empty() ? " (" : "; ") + reason + " [" + in + "]";
            }
            if (!why.empty()) why += ")";
            const std::string refused =
                t.refused ? " (" + std::to_string(t.refused) + " with no object for the drive after the scan)" : "";
            std::cout << "| " << t.row << " | " << t.family << " | " << t.mode << " | " << t.clean << " | " << t.calls
                      << " | " << t.positions << refused << " | " << t.accepted << why << " | " << t.reported << " |\n";
        }
        std::cout << report.runs << " runs with a failed call, " << report.lines.size() << " rows reported ("
                  << (FullSize() ? "full" : BriefSize() ? "brief" : "CI") << " size)\n";
    }
};
const auto* const kTable = ::testing::AddGlobalTestEnvironment(new TableAtTheEnd);

}  // namespace
