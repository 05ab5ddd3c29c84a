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
// Size: at CI size every position up to kFirstPositions of each call name and a spread
// beyond; DC_SWEEP_FULL=1: every position.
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

#include "foundation/MainWindowHost.h"
#include "foundation/Messages.h"
#include "platform/text.h"
#include "simulator/libraries/LibraryNames.h"
#include "simulator/windows/DiskLayer.h"
#include "tests/support/FlowLines.h"
#include "tests/support/SweepText.h"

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
    void Show(std::wstring line, bool success) { shown.push_back({std::move(line), success, faultFired_()}); }
    // The states the flow's passes named since the present start.
    std::vector<std::int64_t> TakePasses() { return std::exchange(passedTo_, {}); }

private:
    std::wstring configPath_, configFolder_;
    std::function<bool()> faultFired_;
    std::vector<std::int64_t> passedTo_;
};

// What a drive holds and was sent, as the bench's drive has it.
struct Held {
    std::map<std::uint32_t, std::vector<std::uint8_t>> pages;  // device memory, by page address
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

constexpr std::uint32_t kItemsLooked = 64;  // super-block items 0 to 63

Held Holds(sim::DriveKey key) {
    Held h;
    sim::DevInstId disk = 0;
    sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) {
        d.memory().ForEachPage([&](std::uint32_t at, std::span<const std::uint8_t> bytes) {
            if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b != 0; }))
                h.pages[at].assign(bytes.begin(), bytes.end());
        });
        d.memory().ForEachWritten([&](std::uint32_t at, const sim::AddressSpace::WrittenBytes& bits) { h.written[at] = bits; });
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

std::uint8_t ByteAt(const Held& h, std::uint32_t page, std::size_t offset) {
    auto it = h.pages.find(page);
    return it == h.pages.end() ? 0 : it->second[offset];
}

// What a run wrote into the drive where the clean run wrote nothing (the drive's own
// answers, the response state and the error words, are writes of the run too).
std::string WrittenOutside(const Held& before, const Held& run, const Held& clean) {
    unsigned count = 0, changed = 0;
    std::string first;
    for (const auto& [page, bits] : run.written) {
        auto cleanBits = clean.written.find(page);
        const sim::AddressSpace::WrittenBytes outside =
            cleanBits == clean.written.end() ? bits : bits & ~cleanBits->second;
        if (outside.none()) continue;
        for (std::size_t k = 0; k < outside.size(); ++k) {
            if (!outside.test(k)) continue;
            const std::uint8_t was = ByteAt(before, page, k), now = ByteAt(run, page, k);
            if (now != was) ++changed;
            if (count++ == 0)
                first = Hex(page + k, 8) + " (" + Hex(was, 2) + (now != was ? " made " + Hex(now, 2) : std::string(" kept")) + ")";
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
std::string HeldDifference(const Held& run, const Held& clean) {
    if (run.pages != clean.pages) {
        std::set<std::uint32_t> pages;
        for (const auto& [at, bytes] : run.pages) pages.insert(at);
        for (const auto& [at, bytes] : clean.pages) pages.insert(at);
        for (std::uint32_t page : pages)
            for (std::size_t k = 0; k < 4096; ++k)
                if (ByteAt(run, page, k) != ByteAt(clean, page, k))
                    return "device memory differs from the clean run's at " + Hex(page + k, 8);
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
    std::optional<Held> neighbourBefore, neighbourAfter;
    Counts neighbourCallsBefore, neighbourCallsAfter;
    bool balanced = true;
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
    std::map<std::string, std::set<std::string>> why;  // "call: reason" -> the steps it fell in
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
        for (const auto& entry : fs::directory_iterator(folder_.path())) fs::remove_all(entry.path());
    }

    Outcome RunOnce(const std::optional<Fault>& fault) {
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
        const std::string heldDiff = HeldDifference(got.after, clean.after);
        if (!successes.empty()) {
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
        const std::string outside = WrittenOutside(got.before, got.after, clean.after);
        if (!outside.empty()) wrong.push_back(outside);
        if (got.neighbourAfter) {
            const std::string called = CallsChanged(got.neighbourCallsBefore, got.neighbourCallsAfter);
            if (!called.empty()) wrong.push_back("the neighbour was called (" + called + ")");
            const std::string changed = HeldDifference(*got.neighbourAfter, *got.neighbourBefore);
            if (!changed.empty()) wrong.push_back("the neighbour changed: " + changed);
        }
        // A close that failed leaves the bench's count one up whatever the program does.
        const bool failedClose = fault.call == "VaClose" || fault.call == "NvmeClose" || fault.call == "DiskClose";
        if (!got.balanced && !failedClose) wrong.push_back("a drive was left open");
        return wrong;
    }
};

TEST_P(FlowFailures, EachCallFailingOnceShowsNoPassAndWritesNothingElse) {
    const auto started = std::chrono::steady_clock::now();
    const LineRun& r = row();
    Report& report = TheReport();
    const std::size_t linesBefore = report.lines.size();
    const std::string where = std::string(r.name) + " (" + r.kind.name + ", from " + ModeOf(r) + ")";

    const Outcome clean = RunOnce(std::nullopt);
    if (HasFatalFailure()) return;
    const Outcome again = RunOnce(std::nullopt);
    if (HasFatalFailure()) return;
    ASSERT_EQ(ShownDifference(again, clean), "") << where << ": the clean run does not repeat";
    ASSERT_EQ(HeldDifference(again.after, clean.after), "") << where << ": the clean run does not repeat";
    ASSERT_TRUE(clean.balanced) << where << ": the clean run left a drive open";
    if (clean.neighbourAfter) {
        EXPECT_EQ(CallsChanged(clean.neighbourCallsBefore, clean.neighbourCallsAfter), "") << where << ", clean run";
    }

    Tally tally;
    tally.row = r.name;
    tally.family = r.kind.name;
    tally.mode = ModeOf(r);
    tally.clean = "no success";
    for (const FlowWindow::Shown& s : clean.shown)
        if (s.line.rfind(L"start returned", 0) == 0) tally.clean = Narrow(s.line);
    std::string calls;
    for (const auto& [call, n] : clean.callsAfter) {
        auto it = clean.callsBefore.find(call);
        const unsigned first = it == clean.callsBefore.end() ? 0 : it->second;
        if (n == first) continue;
        ++tally.calls;
        calls += (calls.empty() ? "" : ", ") + call + " " + std::to_string(n - first);
        for (unsigned k : Positions(n - first)) {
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

INSTANTIATE_TEST_SUITE_P(Flows, FlowFailures, ::testing::Range<std::size_t>(0, std::size(kRuns)),
                         [](const ::testing::TestParamInfo<std::size_t>& info) {
                             std::string name = kRuns[info.param].name;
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
            std::cout << "| " << t.row << " | " << t.family << " | " << t.mode << " | " << t.clean << " | " << t.calls
                      << " | " << t.positions << " | " << t.accepted << why << " | " << t.reported << " |\n";
        }
        std::cout << report.runs << " runs with a failed call, " << report.lines.size() << " rows reported ("
                  << (FullSize() ? "full" : "CI") << " size)\n";
    }
};
const auto* const kTable = ::testing::AddGlobalTestEnvironment(new TableAtTheEnd);

}  // namespace
