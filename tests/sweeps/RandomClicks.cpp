// Random clicks through the real dialog and worker, with drives plugged in and out between
// bursts: every command reaches only a drive the user chose, no success is shown for a
// click that could reach none, and no page shows another drive's results.
//
// Each seed builds a pool of the maker's drives (one AHCI controller, one hub with two bays
// of one enclosure, PCIe drives; distinct, equal or blank serials) and clicks at random:
// Scan, selections with the mouse and the keyboard, SELECT ALL, tabs, both Browse buttons
// and every sender of every page.  A burst of clicks is made while the worker is free,
// held in a library call (a busy worker) or held in a Scan clicked first.  After each burst
// the checker reads the drives' own counters and the pages, and compares them with what
// each click was entitled to reach when it was made: the drive shown selected; the shown
// list with SELECT ALL and for Update; none while a Scan is queued or after the drives
// changed under the list shown.  A report names the one click after which the drive was
// reached or the page showed what it did, with the burst's clicks beside it: after each
// click a marker goes to the worker, which takes the drives' counters when it serves it,
// and the pages are read after each click and each marker's turn on the UI thread.
//
// Now and then a Scan is clicked alone with one of a drive's identity reads failing (its
// IC edition, or the DRAM flag of a QM4230): the drive is then listed read in part, and no
// family action (Bad Block, Dump, LLFInit, the logs, Die Map, Bad CE) may reach it until a
// later Scan reads it whole; the clicks, replugs and scans go on around it.
//
// DC_SWEEP_FULL=1 runs the full table (many seeds, more steps).
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/UiListCtrl.h"
#include "app/UiResource.h"
#include "app/controls/ColorListCtrl.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "platform/wformat.h"
#include "simulator/bench/Bench.h"
#include "simulator/firmware/SimDrive.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/TempFolder.h"

using apptest::MainDialog;
using apptest::WaitUntil;
namespace fs = std::filesystem;

namespace {

constexpr int kToolsTab = 0, kUpdateInfoTab = 1, kFwLogTab = 2, kBadBlockTab = 3, kRunningInfoTab = 4;
constexpr int kTabs = 5;
// A message no handler takes: the worker logs it and drops it, so once its line shows,
// everything posted before it has been served.
constexpr std::uint32_t kMarker = WM_USER + 999;
// The same, posted after each click of a burst.
constexpr std::uint32_t kClickMarker = WM_USER + 998;
constexpr std::uint64_t kUpdateMinBytes = 0x20000000;  // the "UpdateInfo" page leaves smaller drives out

// ---- the drives ----

struct FamilyRow {
    const char* tag;  // in the model name
    const char* family;
    bool nvme;
    int edition;
    const char* mode;
    const char* keys;  // further bench keys
    bool dieMap;       // the die map lives in its SPI settings
    bool badCe;        // Bad CE reads its eFuse (QM4340 version B)
};

// The model names the family: that is how the program tells the SATA families apart.
const FamilyRow kFamilies[] = {
    {"QM4120S", "QM4120", false, 2, "normal", "", false, false},
    {"QM4120N", "QM4120", true, 2, "normal", "DeviceId = 2210\n", false, false},
    {"QM4230", "QM4230", true, 1, "llf", "DeviceId = 2212\nDram = 1\n", false, false},
    {"QM4340A", "QM4340", false, 0, "llf", "WsLogCycles = 2\n", true, false},
    {"QM4340B", "QM4340", false, 1, "llf", "WsLogCycles = 2\n", true, true},
    {"QM4450", "QM4450", false, 0, "normal", "WsLogCycles = 2\n", true, false},
};

enum class Place { Pcie, Controller, Hub, Bay };
enum class Serials { Distinct, Equal, Blank, Mixed };
const char* const kSerialNames[] = {"distinct", "equal", "blank", "mixed"};

struct PoolDrive {
    int id = 0;
    const FamilyRow* family = nullptr;
    Place place = Place::Pcie;
    int port = 0;  // SATA port or hub port
    std::string serial;
    std::uint64_t blocks = 0;
    std::string model;

    int dieMapBad() const { return (id * 5 + 3) % 16; }
    // Block numbers no other drive of the pool has: a row of the "Bad Block" page names its drive.
    int block(int j) const { return 100 + id * 8 + j; }
};

std::string DriveText(const PoolDrive& d) {
    const FamilyRow& f = *d.family;
    std::string t = "[d" + std::to_string(d.id) + "]\nFamily = " + f.family + "\nBus = " + (f.nvme ? "NVMe" : "SATA") +
                    "\nEdition = " + std::to_string(f.edition) + "\nMode = " + f.mode + "\n" + f.keys;
    switch (d.place) {
        case Place::Pcie: t += "Attach = PCIe\n"; break;
        case Place::Controller: t += "Attach = AHCI\nController = SWEEPC\nSataPort = " + std::to_string(d.port) + "\n"; break;
        case Place::Hub:
        case Place::Bay: t += "Attach = USB\nHub = SWEEPH\nHubPort = " + std::to_string(d.port) + "\n"; break;
    }
    t += "Blocks = " + std::to_string(d.blocks) + "\nModel = " + d.model + "\nSerial = " + d.serial +
         "\nFirmware = SW" + std::to_string(d.id) + "\nLlfPolls = 1\nNandBlocks = 256\n";
    t += "BadBlocks = 0.0.0:" + std::to_string(d.block(0)) + ":0, 0.1.0:" + std::to_string(d.block(1)) +
         ":4, 1.2.0:" + std::to_string(d.block(2)) + ":2\n";
    if (f.dieMap) t += plat::WideToNarrow(plat::Format(L"DieMap = 0x%08X\n", 0xFFFF0000u & ~(1u << (16 + d.dieMapBad()))));
    if (f.badCe)
        t += "BadCe = origin:" + std::to_string(d.id / 8 % 2) + "." + std::to_string(d.id % 8) +
             ", new:" + std::to_string((15 - d.id) / 8 % 2) + "." + std::to_string((15 - d.id) % 8) + "\n";
    return t;
}

// What the die-map boxes show for the drive: the bad chip enables of each channel.
std::pair<std::wstring, std::wstring> DieMapTexts(const PoolDrive& d) {
    if (!d.family->dieMap) return {};
    std::wstring box[2];
    for (int ch = 0; ch < 2; ++ch) {
        box[ch] = L"CH" + std::to_wstring(ch) + L":\r\n";
        if (d.dieMapBad() / 8 == ch) box[ch] += L"CE" + std::to_wstring(d.dieMapBad() % 8) + L"\r\n";
        else box[ch] += L"All Die Valid\r\n";
    }
    return {box[0], box[1]};
}

std::pair<std::wstring, std::wstring> BadCeTexts(const PoolDrive& d) {
    auto line = [](int ch, int ce) { return plat::Format(L"CH : %d\tCE : %d\r\n", ch, ce); };
    return {line(d.id / 8 % 2, d.id % 8), line((15 - d.id) / 8 % 2, (15 - d.id) % 8)};
}

std::wstring Trimmed(const std::wstring& s) {
    const auto a = s.find_first_not_of(L" \t\r\n");
    if (a == std::wstring::npos) return L"";
    return s.substr(a, s.find_last_not_of(L" \t\r\n") - a + 1);
}

std::wstring Wide(const std::string& s) { return QString::fromStdString(s).toStdWString(); }

std::wstring CapacityText(std::uint64_t blocks) {
    return plat::Format(L"%.2f GB", static_cast<double>(blocks * 512) / (1024.0 * 1024.0 * 1024.0));
}

// ---- the clicks ----

enum class Kind { None, Scan, CleanSmart, SecurityErase, Dump, BadBlock, LlfInit, GenRdtLog, GenWsRdtLog, DieMap, BadCe, Update };

struct SenderRow {
    Kind kind;
    const char* name;
    int tab;
    bool selectAll;  // the click samples SELECT ALL
    std::function<QAbstractButton*(CDriveCraftsDlg&)> button;
};

const SenderRow kSenders[] = {
    {Kind::CleanSmart, "Clean SMART", kToolsTab, true, [](CDriveCraftsDlg& d) { return d.m_dlgCleanSmart.m_btnCleanSmart; }},
    {Kind::SecurityErase, "Security Erase", kToolsTab, true,
     [](CDriveCraftsDlg& d) { return d.m_dlgCleanSmart.m_btnSecurityErase; }},
    {Kind::Update, "Update", kUpdateInfoTab, false, [](CDriveCraftsDlg& d) { return d.m_dlgUpdateInfo.m_btnUpdate; }},
    {Kind::Dump, "Dump", kFwLogTab, false, [](CDriveCraftsDlg& d) { return d.m_dlgFwLog.Item<QPushButton>(IDC_BUTTON_DUMP); }},
    {Kind::BadBlock, "Bad Block", kBadBlockTab, true, [](CDriveCraftsDlg& d) { return d.m_dlgBadBlock.m_btnBadBlock; }},
    {Kind::LlfInit, "LLFInit", kRunningInfoTab, false, [](CDriveCraftsDlg& d) { return d.m_dlgDebugInfo.m_btnLlfInit; }},
    {Kind::GenRdtLog, "GenRdtLog", kRunningInfoTab, false,
     [](CDriveCraftsDlg& d) { return d.m_dlgDebugInfo.m_btnGenRdtLog; }},
    {Kind::GenWsRdtLog, "GenWSRdtLog", kRunningInfoTab, false,
     [](CDriveCraftsDlg& d) { return d.m_dlgDebugInfo.Item<QPushButton>(IDC_BUTTON_GEN_WS_RDT_LOG); }},
    {Kind::DieMap, "Die Map", kRunningInfoTab, false,
     [](CDriveCraftsDlg& d) { return d.m_dlgDebugInfo.Item<QPushButton>(IDC_BUTTON_DIE_MAP); }},
    {Kind::BadCe, "Bad CE", kRunningInfoTab, false, [](CDriveCraftsDlg& d) { return d.m_dlgDebugInfo.m_btnBadCe; }},
};

// The success boxes and the sender whose success each one is.
const std::pair<const wchar_t*, Kind> kSuccessBoxes[] = {
    {L"Clean smart succeed", Kind::CleanSmart}, {L"Security erase succeed", Kind::SecurityErase},
    {L"Dump information succeed", Kind::Dump},  {L"LLF Init Done", Kind::LlfInit},
    {L"Gen RDTLog Done", Kind::GenRdtLog},      {L"Gen RDT_Log Done", Kind::GenRdtLog},
    {L"Gen RDT_WS_Log Done", Kind::GenWsRdtLog},
};

// Calls only one sender makes: a drive that took one was reached by that sender.
const std::pair<Kind, std::vector<const char*>> kOwnCalls[] = {
    {Kind::CleanSmart, {"VaCleanSmart", "NvmeCleanSmart"}},
    {Kind::SecurityErase, {"VaSecurityErase", "NvmeFormat"}},
    {Kind::Update, {"VaSetSblkItem", "NvmeSetSblkItem"}},
};

// The actions a drive's family decides: a drive the scan read in part gets none of them.
bool FamilyAction(Kind k) {
    return k == Kind::Dump || k == Kind::BadBlock || k == Kind::LlfInit || k == Kind::GenRdtLog ||
           k == Kind::GenWsRdtLog || k == Kind::DieMap || k == Kind::BadCe;
}

// The identity read a partial scan fails: the register reads of the drive's IC edition
// (and, on a QM4230, its DRAM flag), made after every text the page shows was read.
const char* IdentityRead(bool nvme) { return nvme ? "NvmeReadReg" : "VaReadReg"; }

const char* KindName(Kind k) {
    for (const SenderRow& s : kSenders)
        if (s.kind == k) return s.name;
    return k == Kind::Scan ? "Scan" : "?";
}

// One step as the checker sees it.
struct Click {
    int step = 0;
    Kind kind = Kind::None;
    std::string text;       // as the report names it
    std::set<int> entitled;  // pool ids the click may reach
    bool pastTheDialog = false;
    bool marked = false;  // its marker is posted
    bool onPartial = false;  // a family action on the drive the list shown was read in part
};

// A drive's counters at the start of a burst.
struct Counters {
    unsigned opens = 0;
    unsigned diskOpens = 0;
    std::map<Kind, unsigned> own;
};

Counters Read(sim::DriveKey key) {
    sim::Bench& bench = sim::TheBench();
    Counters c;
    c.opens = bench.Opens(key).opens;
    c.diskOpens = bench.CallCount(key, "DiskOpen");
    for (const auto& [kind, calls] : kOwnCalls)
        for (const char* call : calls) c.own[kind] += bench.CallCount(key, call);
    return c;
}

// ---- the table ----

struct SeedRow {
    unsigned seed;
    int drives;  // in the first bench
    Serials serials;
    int steps;
    bool selfTest;  // one burst posts a request past the dialog
};

struct Totals {
    int clicks = 0, replugs = 0, bursts = 0, scans = 0;
    // Scans with an identity read failing, those that read the drive in part, and the
    // family actions then clicked on it.
    int partialScans = 0, readInPart = 0, familyOnPartial = 0;
    unsigned opensChecked = 0, boxesChecked = 0;
    // Checks that found results on a page: the Bad Block lists, the die map, the bad CEs.
    std::array<unsigned, 3> pagesChecked{};
    // Per sender: clicks, clicks that could reach a drive, success boxes.
    std::map<Kind, std::array<int, 3>> senders;
    void Add(const Totals& t) {
        clicks += t.clicks, replugs += t.replugs, bursts += t.bursts, scans += t.scans;
        partialScans += t.partialScans, readInPart += t.readInPart, familyOnPartial += t.familyOnPartial;
        opensChecked += t.opensChecked, boxesChecked += t.boxesChecked;
        for (std::size_t i = 0; i < pagesChecked.size(); ++i) pagesChecked[i] += t.pagesChecked[i];
        for (const auto& [k, n] : t.senders)
            for (int i = 0; i < 3; ++i) senders[k][static_cast<std::size_t>(i)] += n[static_cast<std::size_t>(i)];
    }
};

std::atomic<int> g_markers{0};

// The worker's way through a burst: marker k, served after everything click k posted, takes
// the drives' counters.  While the UI thread holds the bench (a burst behind a busy worker)
// nothing can reach a drive and the UI thread may be waiting for the debug-output hook the
// marker is served in, so the worker only counts such markers and the UI thread takes their
// counters before it lets go.
struct ClickMarks {
    std::mutex lock;
    bool holding = false;
    int deferred = 0;
    int served = 0;
    std::vector<std::map<int, Counters>> after;     // by click of the burst
    std::function<std::map<int, Counters>()> read;  // set while no marker is out
};
ClickMarks g_marks;
// The UI thread's turn after marker k: the answers to what click k posted have been shown.
std::function<void(int)> g_pagesAfterMarker;

void ServeClickMarker() {
    int index = 0;
    bool held = false;
    {
        std::lock_guard<std::mutex> guard(g_marks.lock);
        index = g_marks.served++;
        held = g_marks.holding;
        if (held) ++g_marks.deferred;
    }
    if (!held) {
        std::map<int, Counters> now = g_marks.read ? g_marks.read() : std::map<int, Counters>{};
        std::lock_guard<std::mutex> guard(g_marks.lock);
        g_marks.after.push_back(std::move(now));
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [index] { if (g_pagesAfterMarker) g_pagesAfterMarker(index); },
        Qt::QueuedConnection);
}

// What the pages show at one moment, and whose drive is selected then.
struct Shown {
    int selection = -1;
    int owner = -1;  // the pool id of the selected entry (-1: none)
    std::array<std::vector<int>, 2> badBlocks;  // the block numbers of the original and runtime lists
    std::pair<std::wstring, std::wstring> dieMap, badCe;
    std::wstring model, serial, capacity;
    std::map<Kind, int> successes;  // success boxes since the burst began
};

// One read of the pages during a burst: after click `click` (-1: before the first), its
// own action or the answers to it.
struct PagesRead {
    int click = -1;
    bool answers = false;
    Shown shown;
};

// A click named by a report.
struct Named {
    int step = 0;
    std::string text;
    std::string when;  // how it is after that click, when not at once
};

// One seed: the pool, the dialog, the random clicks and the checker.
class Sweep {
public:
    Sweep(const SeedRow& row, UiScriptedPrompt& prompt) : row_(row), prompt_(prompt), rng_(row.seed) {}

    std::vector<std::string> violations;
    std::vector<std::string> selfTestCaught;  // the violations of the burst past the dialog
    int selfTestStep = 0;                     // the step of its request
    Totals totals;
    int steps() const { return step_; }

    void Run() {
        plat::ScopedVirtualClock clock;  // the LLF polls and pauses pass at once
        dctest::TempFolder program;
        MakePool();
        WriteFirmwareFolder(program / "fw");
        fw_ = program / "fw" / "llf_config.ini";
        dumps_ = program / "dumps";
        fs::create_directories(dumps_);

        // First the whole pool, to learn what one scan sends each drive.
        plugged_.clear();
        for (const PoolDrive& d : pool_) plugged_.push_back(d.id);
        sim::ScopedBench bench(BenchText());
        if (!bench.result().ok) return Fail(0, "bench", -1, "refused: " + plat::WideToNarrow(bench.result().error));
        MainDialog dlg;
        dlg_ = &dlg;
        if (!dlg.Open()) return Fail(0, "open", -1, "the first scan never answered");
        for (int id : plugged_) {
            scanCost_[id] = Read(KeyOf(id));
            scanReads_[id] = sim::TheBench().CallCount(KeyOf(id), IdentityRead(Pool(id).family->nvme));
        }
        ShownFromScan();
        if (!Settle()) return;

        // Then the seed's first bench.
        std::shuffle(plugged_.begin(), plugged_.end(), rng_);
        plugged_.resize(static_cast<std::size_t>(row_.drives));
        Replug("first bench");
        int burst = 0;
        bool posted = false;
        while (step_ < row_.steps && ok_) {
            // The self-test's seed keeps its drives: its request must find a list to act on.
            if (burst > 0 && !row_.selfTest && Chance(12)) RandomReplug();
            const bool past = row_.selfTest && !posted && burst >= 6 && ListFresh() && Selection() >= 0;
            posted = posted || past;
            RunBurst(past);
            ++burst;
        }
        totals.bursts = burst;
        if (ok_ && !dlg.Close()) Fail(step_, "close", -1, "the dialog did not close");
        if (ok_ && !sim::TheBench().AllBalanced()) Fail(step_, "close", -1, "a drive was left open");
        dlg_ = nullptr;
    }

private:
    // ---- random choices ----
    int Below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
    bool Chance(int percent) { return Below(100) < percent; }

    void MakePool() {
        const int total = std::min(row_.drives + 2, 10);
        int sataPort = 0, hubPort = 2;
        for (int id = 0; id < total; ++id) {
            PoolDrive d;
            d.id = id;
            // The first three: a drive on the controller and the two bays of one enclosure.
            if (id == 0) d.place = Place::Controller;
            else if (id == 1 || id == 2) d.place = Place::Bay;
            else d.place = static_cast<Place>(Below(3));
            if (d.place == Place::Hub && hubPort > 4) d.place = Place::Controller;
            std::vector<const FamilyRow*> fits;
            for (const FamilyRow& f : kFamilies)
                if (f.nvme == (d.place == Place::Pcie)) fits.push_back(&f);
            d.family = fits[static_cast<std::size_t>(Below(static_cast<int>(fits.size())))];
            d.port = d.place == Place::Controller ? sataPort++ : d.place == Place::Bay ? 1 : d.place == Place::Hub ? hubPort++ : 0;
            Serials s = row_.serials;
            if (s == Serials::Mixed) s = static_cast<Serials>(Below(3));
            d.serial = s == Serials::Distinct ? "SW" + std::to_string(row_.seed % 1000) + "D" + std::to_string(1000 + id)
                       : s == Serials::Equal  ? "SWEQUAL0001"
                                              : "";
            // Distinct sizes: the capacity shown tells the drives apart; now and then one the
            // "UpdateInfo" page leaves out.
            d.blocks = Chance(15) ? 700000 + 30000u * static_cast<unsigned>(id)
                                  : 2000000 + 400000u * static_cast<unsigned>(id);
            d.model = std::string("VX SWEEP ") + d.family->tag;
            pool_.push_back(d);
        }
    }

    const PoolDrive& Pool(int id) const { return pool_[static_cast<std::size_t>(id)]; }

    // NVMe first, then SATA, each in the bench file's order: the scan's list.
    std::vector<int> ListOrder() const {
        std::vector<int> list;
        for (bool nvme : {true, false})
            for (int id : plugged_)
                if (Pool(id).family->nvme == nvme) list.push_back(id);
        return list;
    }

    sim::DriveKey KeyOf(int id) const {
        const bool nvme = Pool(id).family->nvme;
        int dev = 0;
        for (int other : plugged_) {
            if (other == id) break;
            if (Pool(other).family->nvme == nvme) ++dev;
        }
        return {nvme ? sim::Library::NVMe : sim::Library::SATA, dev};
    }

    std::string BenchText() const {
        std::string text;
        for (int id : plugged_) text += DriveText(Pool(id));
        return text;
    }

    static void WriteFirmwareFolder(const fs::path& folder) {
        fs::create_directories(folder);
        dctest::WriteLlfFolder(folder);
        for (const char* table :
             {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin", "seed_table.bin"})
            std::ofstream(folder / table, std::ios::binary) << std::string(256, '\x5A');
    }

    // ---- the bench changing under the dialog ----

    void Replug(const std::string& what) {
        ++step_;
        ++totals.replugs;
        const sim::BenchLoadResult r = sim::TheBench().LoadText(BenchText());
        if (!r.ok) return Fail(step_, "replug", -1, "bench refused: " + plat::WideToNarrow(r.error));
        drivesChanged_ = true;
        Log(step_, "replug (" + what + ")");
    }

    void RandomReplug() {
        std::vector<int> out;
        for (const PoolDrive& d : pool_)
            if (std::find(plugged_.begin(), plugged_.end(), d.id) == plugged_.end()) out.push_back(d.id);
        const int how = Below(4);
        std::string what;
        if (how == 0 && plugged_.size() > 2) {
            const auto at = plugged_.begin() + Below(static_cast<int>(plugged_.size()));
            what = "d" + std::to_string(*at) + " out";
            plugged_.erase(at);
        } else if (how == 1 && !out.empty() && plugged_.size() < 8) {
            const int id = out[static_cast<std::size_t>(Below(static_cast<int>(out.size())))];
            plugged_.insert(plugged_.begin() + Below(static_cast<int>(plugged_.size()) + 1), id);
            what = "d" + std::to_string(id) + " in";
        } else if (how == 2 && !out.empty()) {
            const int at = Below(static_cast<int>(plugged_.size()));
            const int id = out[static_cast<std::size_t>(Below(static_cast<int>(out.size())))];
            what = "d" + std::to_string(plugged_[static_cast<std::size_t>(at)]) + " out, d" + std::to_string(id) + " in";
            plugged_[static_cast<std::size_t>(at)] = id;
        } else {
            std::shuffle(plugged_.begin(), plugged_.end(), rng_);
            what = "all out and back in another order";
        }
        Replug(what);
    }

    // ---- the model of what the dialog shows ----

    struct Identity {
        std::wstring model, serial, capacity;
    };

    // The list a Scan gave: the plugged drives as the bench holds them (the bench changes
    // only between bursts).
    void ScanNow() {
        scanList_ = ListOrder();
        scanIdentity_.clear();
        for (int id : scanList_) {
            // As the drive reports itself now: Update may have written its serial number.
            std::wstring model, serial;
            sim::TheBench().WithDrive(KeyOf(id), [&](sim::SimDrive& drive) {
                model = Trimmed(Wide(drive.Model()));
                serial = Trimmed(Wide(drive.Serial()));
            });
            scanIdentity_.push_back({model, serial, CapacityText(Pool(id).blocks)});
        }
    }
    void ShownFromScan() {
        ScanNow();
        shown_ = scanList_;
        shownIdentity_ = scanIdentity_;
        drivesChanged_ = false;
    }

    bool ListFresh() const { return !scanQueued_ && !drivesChanged_; }
    int Selection() const { return (*dlg_)->m_comboDevice->currentIndex(); }
    int ShownAt(int index) const {
        return index >= 0 && index < static_cast<int>(shown_.size()) ? shown_[static_cast<std::size_t>(index)] : -1;
    }

    // ---- one burst ----

    void RunBurst(bool pastTheDialog) {
        clicks_.clear();
        firstBox_ = prompt_.MessageBoxes().size();
        base_.clear();
        for (int id : plugged_) base_[id] = Read(KeyOf(id));
        scansInBurst_ = 0;
        burstPartial_ = partial_;
        {
            std::lock_guard<std::mutex> guard(g_marks.lock);
            g_marks.served = 0;
            g_marks.deferred = 0;
            g_marks.after.clear();
            g_marks.read = [this] {
                std::map<int, Counters> now;
                for (int id : plugged_) now[id] = Read(KeyOf(id));
                return now;
            };
        }
        reads_.clear();
        ReadPages(-1, false);
        g_pagesAfterMarker = [this](int k) { ReadPages(k, true); };

        // The self-test's burst is its request between two tab clicks, on the list shown: its
        // report names the request, not the click made last.
        const int how = pastTheDialog ? 99 : Below(100);
        const bool held = how < 55;
        const bool behindScan = how < 20;
        // A Scan alone, on a free worker, with an identity read of one drive failing.
        const bool partialScan = !pastTheDialog && !held && Chance(12) && ArmIdentityFault();
        const int length = pastTheDialog || partialScan ? 0 : 1 + Below(6);
        heldBurst_ = held;
        if (std::getenv("DC_SWEEP_TRACE")) {
            std::string state = held ? (behindScan ? "burst behind a queued Scan" : "burst behind a busy worker") : "burst";
            state += "; bench:";
            for (int id : ListOrder()) state += " d" + std::to_string(id);
            state += "; shown:";
            for (int id : shown_) state += " d" + std::to_string(id);
            state += drivesChanged_ ? " (drives changed since)" : "";
            Log(step_, state + "; selected " + std::to_string(Selection()));
        }
        auto clicks = [&] {
            if (behindScan || partialScan) ClickScan();
            for (int i = 0; i < length && step_ < row_.steps; ++i) RandomStep(held);
            if (pastTheDialog) {
                const int tab = ((*dlg_)->m_tabTool->TabBar()->currentIndex() + 1) % kTabs;
                SwitchTab(tab);
                PostPastTheDialog();
                SwitchTab((tab + 1) % kTabs);
            }
            ClickDone();
        };
        if (held) {
            {
                std::lock_guard<std::mutex> guard(g_marks.lock);
                g_marks.holding = true;
            }
            // The worker stands in its first library call until the clicks are made.
            sim::TheBench().WithDrive(KeyOf(plugged_.front()), [&](sim::SimDrive&) {
                clicks();
                std::lock_guard<std::mutex> guard(g_marks.lock);
                for (; g_marks.deferred > 0; --g_marks.deferred) g_marks.after.push_back(g_marks.read());
                g_marks.holding = false;
            });
        } else {
            clicks();
        }
        const bool settled = Settle();
        g_pagesAfterMarker = nullptr;
        {
            std::lock_guard<std::mutex> guard(g_marks.lock);
            g_marks.read = nullptr;
            after_ = g_marks.after;
        }
        if (armed_.id >= 0) {
            const sim::DriveKey key = KeyOf(armed_.id);
            const bool failed = sim::TheBench().CallCount(key, armed_.call) >= armed_.nth;
            sim::TheBench().ClearFaults(key);
            Log(step_, "  the scan " + std::string(failed ? "read " : "did not reach the failing read of ") +
                           DriveName(armed_.id) + (failed ? " in part" : ""));
            partial_ = failed ? armed_.id : -1;
            ++totals.partialScans;
            totals.readInPart += failed;
            armed_ = {};
        } else if (scanQueued_) {
            partial_ = -1;  // every scan since read every drive whole
        }
        if (!settled) return;
        if (scanQueued_) {
            // The drives as the scan found them, after what was queued before it.
            ScanNow();
            scanQueued_ = false;
            shown_ = scanList_;
            shownIdentity_ = scanIdentity_;
            drivesChanged_ = false;
            written_.clear();
        }
        const std::size_t before = violations.size();
        Check();
        if (pastTheDialog) {
            selfTestCaught.assign(violations.begin() + static_cast<std::ptrdiff_t>(before), violations.end());
            violations.resize(before);
        }
    }

    // One identity read of a plugged drive fails at the next scan; false when none has one.
    bool ArmIdentityFault() {
        std::vector<int> readable;
        for (int id : plugged_)
            if (scanReads_[id] > 0) readable.push_back(id);
        if (readable.empty() || !(*dlg_)->m_btnScan->isEnabled()) return false;
        const int id = readable[static_cast<std::size_t>(Below(static_cast<int>(readable.size())))];
        const sim::DriveKey key = KeyOf(id);
        armed_.id = id;
        armed_.call = IdentityRead(Pool(id).family->nvme);
        const auto position = static_cast<unsigned>(Below(static_cast<int>(scanReads_[id])));
        armed_.nth = sim::TheBench().CallCount(key, armed_.call) + 1 + position;
        sim::TheBench().AddFault(key, armed_.call, armed_.nth);
        Log(step_, "the next scan fails " + armed_.call + " #" + std::to_string(armed_.nth) + " of " + DriveName(id));
        return true;
    }
    // The drive read in part selected, then a family action.
    void ClickOnPartial() {
        const auto at = std::find(shown_.begin(), shown_.end(), partial_);
        if (at == shown_.end()) return;
        const int entry = static_cast<int>(at - shown_.begin());
        if (Selection() != entry) Select(true, entry);
        std::vector<const SenderRow*> family;
        for (const SenderRow& s : kSenders)
            if (FamilyAction(s.kind)) family.push_back(&s);
        ClickSender(*family[static_cast<std::size_t>(Below(static_cast<int>(family.size())))]);
    }

    void RandomStep(bool held) {
        const int r = Below(100);
        if (partial_ >= 0 && ListFresh() && Chance(30)) ClickOnPartial();
        else if (r < 8) ClickScan();
        else if (r < 26) Select(Chance(50));
        else if (r < 33) ToggleSelectAll();
        else if (r < 40) SwitchTab(Below(kTabs));
        else if (r < 46) {
            // Browse waits for the configuration lock an operation holds: not while the
            // test holds the worker inside a library call.
            if (held) ClickSender(kSenders[static_cast<std::size_t>(Below(static_cast<int>(std::size(kSenders))))]);
            else if (Chance(50)) BrowseFirmware();
            else BrowseDumpFolder();
        } else {
            ClickSender(kSenders[static_cast<std::size_t>(Below(static_cast<int>(std::size(kSenders))))]);
        }
    }

    // The click before is done: its marker, and the pages as its action left them.
    void ClickDone() {
        if (clicks_.empty() || clicks_.back().marked) return;
        clicks_.back().marked = true;
        (*dlg_)->TestThread()->PostThreadMessage({kClickMarker, 0, 0, false, std::nullopt});
        ReadPages(static_cast<int>(clicks_.size()) - 1, false);
    }

    Click& NewClick(Kind kind, const std::string& text) {
        ClickDone();
        ++step_;
        ++totals.clicks;
        clicks_.push_back({step_, kind, text, {}, false, false, false});
        Log(step_, text);
        return clicks_.back();
    }

    void ClickScan() {
        CDriveCraftsDlg& d = **dlg_;
        if (!d.m_btnScan->isEnabled()) return;
        Click& c = NewClick(Kind::Scan, "Scan");
        QTest::mouseClick(d.m_btnScan, Qt::LeftButton);
        if (d.m_btnScan->isEnabled()) return Fail(c.step, c.text, -1, "the click did not start a scan");
        for (int id : ListOrder()) c.entitled.insert(id);
        scanQueued_ = true;
        ++scansInBurst_;
        ++totals.scans;
    }

    void Select(bool mouse, int entry = -1) {
        CDriveCraftsDlg& d = **dlg_;
        QComboBox* combo = d.m_comboDevice;
        const int n = combo->count();
        if (n == 0) return;
        if (mouse) {
            const int to = entry >= 0 && entry < n ? entry : Below(n);
            Click& c = NewClick(Kind::None, "select " + std::to_string(to) + " with the mouse");
            combo->showPopup();
            QAbstractItemView* view = combo->view();
            const QRect rect = view->visualRect(view->model()->index(to, 0));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, rect.center());
            if (combo->view()->isVisible()) combo->hidePopup();
            if (combo->currentIndex() != to)
                Fail(c.step, c.text, -1, "the combo box shows " + std::to_string(combo->currentIndex()));
        } else {
            static const std::pair<Qt::Key, const char*> kKeys[] = {
                {Qt::Key_Down, "Down"}, {Qt::Key_Up, "Up"}, {Qt::Key_Home, "Home"}, {Qt::Key_End, "End"}};
            const auto& [key, name] = kKeys[static_cast<std::size_t>(Below(4))];
            NewClick(Kind::None, std::string("key ") + name + " on the device list");
            QTest::keyClick(combo, key);
        }
    }

    void ToggleSelectAll() {
        QCheckBox* box = (*dlg_)->m_checkSelectAll;
        const bool was = box->isChecked();
        Click& c = NewClick(Kind::None, was ? "SELECT ALL off" : "SELECT ALL on");
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        if (box->isChecked() == was) Fail(c.step, c.text, -1, "the box did not change");
    }

    void SwitchTab(int tab) {
        QTabBar* bar = (*dlg_)->m_tabTool->TabBar();
        if (bar->currentIndex() == tab) return;
        Click& c = NewClick(Kind::None, "tab " + bar->tabText(tab).toStdString());
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(tab).center());
        if (bar->currentIndex() != tab) Fail(c.step, c.text, -1, "the tab did not change");
    }

    void BrowseFirmware() {
        SwitchTab(kRunningInfoTab);
        NewClick(Kind::None, "Browse (Running Info)");
        prompt_.QueuePath(Chance(85) ? std::optional<std::wstring>(Wide(fw_.string())) : std::nullopt);
        QTest::mouseClick((*dlg_)->m_dlgDebugInfo.m_btnBrowse, Qt::LeftButton);
    }

    void BrowseDumpFolder() {
        SwitchTab(kFwLogTab);
        NewClick(Kind::None, "Browse (FW Log)");
        prompt_.QueuePath(Chance(85) ? std::optional<std::wstring>(Wide(dumps_.string())) : std::nullopt);
        QTest::mouseClick((*dlg_)->m_dlgFwLog.Item<QPushButton>(IDC_BUTTON_BROWSE), Qt::LeftButton);
    }

    void ClickSender(const SenderRow& s) {
        CDriveCraftsDlg& d = **dlg_;
        SwitchTab(s.tab);
        QAbstractButton* button = s.button(d);
        if (!button || !button->isVisible() || !button->isEnabled()) return;
        const bool all = s.selectAll && d.m_checkSelectAll->isChecked();
        if (s.kind == Kind::Update) {
            // A new first serial number each time, as typed: the page refuses one it sent.
            serialBase_ += 100;
            d.m_dlgUpdateInfo.m_editSerialNumber->setText(QString("SWU%1").arg(serialBase_, 7, 10, QChar('0')));
        }
        Click& c = NewClick(s.kind, std::string(s.name) + (all ? ", SELECT ALL" : ""));
        const int sel = Selection();
        if (ListFresh()) {
            if (all) c.entitled.insert(shown_.begin(), shown_.end());
            else if (s.kind == Kind::Update) {
                for (std::size_t i = 0; i < shown_.size(); ++i)
                    if (Pool(shown_[i]).blocks * 512 >= kUpdateMinBytes) c.entitled.insert(shown_[i]);
            } else if (ShownAt(sel) >= 0) {
                c.entitled.insert(ShownAt(sel));
            }
            if (FamilyAction(s.kind) && partial_ >= 0 && c.entitled.erase(partial_)) {
                c.onPartial = true;
                ++totals.familyOnPartial;
            }
        }
        if (s.kind == Kind::Update) updateRows_ = c.entitled, lastUpdate_ = c.step;
        std::string may;
        for (int id : c.entitled) may += " d" + std::to_string(id);
        Log(c.step, "  may reach:" + (may.empty() ? std::string(" none") : may));
        QTest::mouseClick(button, Qt::LeftButton);
        if (s.kind == Kind::Update) {
            // The serial numbers the rows were sent with: a drive's object takes its own.
            const UiListCtrl* list = d.m_dlgUpdateInfo.m_listDevice;
            for (int r = 0; r < list->GetItemCount(); ++r)
                if (list->GetItemText(r, CUpdateInfoDlg::kColResult).empty() && ShownAt(r) >= 0)
                    written_[ShownAt(r)].insert(Trimmed(list->GetItemText(r, CUpdateInfoDlg::kColSerialNumber)));
        }
    }

    // The self-test: a request that no click made, straight to the worker.
    void PostPastTheDialog() {
        CDriveCraftsDlg& d = **dlg_;
        Click& c = NewClick(Kind::CleanSmart, "Clean SMART, SELECT ALL, posted past the dialog");
        c.pastTheDialog = true;
        selfTestStep = c.step;
        ThreadMessage m;
        m.message = WM_CLEAN_SMART;
        m.wParam = std::max(0, Selection());
        m.selectAll = true;
        m.listId = d.m_nDeviceListId;
        d.TestThread()->PostThreadMessage(std::move(m));
    }

    // Everything the clicks posted has been served and its answers shown.
    bool Settle() {
        CDriveCraftsDlg& d = **dlg_;
        for (int round = 0; round < 3; ++round) {
            const int before = g_markers.load();
            d.TestThread()->PostThreadMessage({kMarker, 0, 0, false, std::nullopt});
            if (!WaitUntil([&] { return g_markers.load() > before; })) {
                Fail(step_, "settle", -1, "the worker did not come back within 20 s");
                return false;
            }
            QCoreApplication::sendPostedEvents(d.Transport()->Context());
            QCoreApplication::processEvents();
        }
        if (!d.m_btnScan->isEnabled()) {
            Fail(step_, "settle", -1, "the scan button stays disabled");
            return false;
        }
        return true;
    }

    // ---- the checker ----

    std::string DriveName(int id) const {
        if (id < 0) return "none";
        const PoolDrive& p = Pool(id);
        return "d" + std::to_string(id) + " (" + p.family->tag + ", serial '" + p.serial + "')";
    }

    // The burst's clicks of a kind (Kind::None: every sender and Scan), for a report.
    std::pair<int, std::string> ClicksOf(Kind kind) const {
        std::vector<const Click*> of;
        for (const Click& c : clicks_)
            if (kind == Kind::None ? c.kind != Kind::None : c.kind == kind) of.push_back(&c);
        if (of.empty()) return {clicks_.empty() ? step_ : clicks_.back().step, "none of the burst"};
        if (of.size() == 1) return {of[0]->step, of[0]->text};
        std::string out;
        for (const Click* c : of) out += (out.empty() ? "" : "; ") + std::string("step ") + std::to_string(c->step) + " " + c->text;
        return {of.back()->step, out};
    }

    // Every click of the burst: the context of a report.
    std::string BurstList() const {
        std::string out;
        for (const Click& c : clicks_)
            out += (out.empty() ? "" : "; ") + std::string("step ") + std::to_string(c.step) + " " + c.text;
        return out.empty() ? "no click" : out;
    }

    // Click k of the burst; past the last: what the dialog sent on after it.
    Named ClickAt(std::size_t k) const {
        if (clicks_.empty()) return {step_, "none of the burst", ""};
        if (k >= clicks_.size()) return {clicks_.back().step, clicks_.back().text, "in what the dialog sent on after it"};
        return {clicks_[k].step, clicks_[k].text, ""};
    }
    static Named Of(const std::pair<int, std::string>& clicks) { return {clicks.first, clicks.second, ""}; }

    // The click after whose work the drive's count first went past what the burst's scans up
    // to it account for; none when a marker did not come back.
    std::optional<Named> WorkerClick(int id, const std::function<unsigned(const Counters&)>& count, bool scansCount) const {
        if (after_.size() != clicks_.size()) return std::nullopt;
        const unsigned base = count(base_.at(id));
        unsigned expected = 0;
        for (std::size_t k = 0; k <= clicks_.size(); ++k) {
            Counters point;
            if (k == clicks_.size()) {
                point = Read(KeyOf(id));
            } else {
                const auto it = after_[k].find(id);
                if (it == after_[k].end()) return std::nullopt;
                point = it->second;
                if (scansCount && clicks_[k].kind == Kind::Scan) expected += count(scanCost_.at(id));
            }
            if (count(point) - base > expected) return ClickAt(k);
        }
        return std::nullopt;
    }

    Shown ReadShown() const {
        const CDriveCraftsDlg& d = **dlg_;
        Shown s;
        s.selection = Selection();
        const auto sel = static_cast<std::size_t>(s.selection);
        if (s.selection >= 0 && sel < d.m_arrDeviceCapacity.size())
            for (const PoolDrive& p : pool_)
                if (p.blocks * 512 == d.m_arrDeviceCapacity[sel]) s.owner = p.id;
        const CBadBlockIndexDlg* pages[] = {&d.m_dlgBadBlock.m_dlgIndexOriginal, &d.m_dlgBadBlock.m_dlgIndexRuntime};
        for (std::size_t i = 0; i < 2; ++i)
            for (int r = 0; r < pages[i]->m_listBadBlock->GetItemCount(); ++r)
                s.badBlocks[i].push_back(std::stoi(pages[i]->m_listBadBlock->GetItemText(r, 3)));
        const CDebugInfo& info = d.m_dlgDebugInfo;
        s.dieMap = {info.GetDlgItemText(IDC_EDIT_DIE_MAP1), info.GetDlgItemText(IDC_EDIT_DIE_MAP2)};
        s.badCe = {info.GetDlgItemText(IDC_EDIT_ORIGIN_CE), info.GetDlgItemText(IDC_EDIT_NEW_CE)};
        s.model = apptest::Text(d.m_editModelName);
        s.serial = apptest::Text(d.m_editSerialNumber);
        s.capacity = apptest::Text(d.m_editCapacity);
        const auto boxes = prompt_.MessageBoxes();
        for (std::size_t i = firstBox_; i < boxes.size(); ++i)
            for (const auto& [text, kind] : kSuccessBoxes)
                if (boxes[i].text == text) ++s.successes[kind];
        return s;
    }
    void ReadPages(int click, bool answers) { reads_.push_back({click, answers, ReadShown()}); }

    struct Finding {
        std::string key, where, what;
    };
    // What the pages show that is not the drive's the selection stands for.
    std::vector<Finding> Foreign(const Shown& s, int owner) const {
        std::vector<Finding> out;
        for (std::size_t i = 0; i < 2; ++i)
            for (int block : s.badBlocks[i]) {
                const int whose = block >= 100 ? (block - 100) / 8 : -1;
                if (whose != owner) {
                    out.push_back({"bad block " + std::to_string(i), "the Bad Block page",
                                   "it lists block " + std::to_string(block) + " of " + DriveName(whose)});
                    break;
                }
            }
        // "UnValid" and "Device operation fail" are what a read that failed shows, of no drive.
        const std::pair<std::wstring, std::wstring> unread{L"UnValid", L"UnValid"};
        if ((!s.dieMap.first.empty() || !s.dieMap.second.empty()) && s.dieMap != unread &&
            (owner < 0 || DieMapTexts(Pool(owner)) != s.dieMap))
            out.push_back({"die map", "the Running Info page",
                           "the die-map fields show " + Whose(s.dieMap, DieMapTexts) + " die map (" + Escaped(s.dieMap) + ")"});
        const std::pair<std::wstring, std::wstring> badCeUnread{L"Device operation fail", L"Device operation fail"};
        if ((!s.badCe.first.empty() || !s.badCe.second.empty()) && s.badCe != badCeUnread &&
            (owner < 0 || !Pool(owner).family->badCe || BadCeTexts(Pool(owner)) != s.badCe))
            out.push_back({"bad ce", "the Running Info page",
                           "the bad-CE fields show " + Whose(s.badCe, BadCeTexts) + " bad chip enables (" +
                               Escaped(s.badCe) + ")"});
        return out;
    }

    // The click after which the pages showed it and kept showing it: the first of the reads
    // that all show it up to the end.
    Named UiClick(const std::function<bool(const PagesRead&)>& shows) const {
        std::size_t from = reads_.size();
        while (from > 0 && shows(reads_[from - 1])) --from;
        if (from == reads_.size()) return ClickAt(clicks_.size());
        const PagesRead& r = reads_[from];
        if (r.click < 0) return {clicks_.empty() ? step_ : clicks_.front().step, "none of the burst", "so before it began"};
        Named n = ClickAt(static_cast<std::size_t>(r.click));
        if (r.answers) n.when = "once its answers were shown";
        return n;
    }
    Named UiClick(const std::string& key) const {
        return UiClick([&](const PagesRead& r) {
            for (const Finding& f : Foreign(r.shown, r.shown.owner))
                if (f.key == key) return true;
            return false;
        });
    }

    void Check() {
        CDriveCraftsDlg& d = **dlg_;

        std::set<int> entitled;
        std::map<Kind, std::set<int>> entitledBy;
        std::map<Kind, int> reachingClicks;
        for (const Click& c : clicks_) {
            if (c.kind == Kind::Scan) continue;
            if (c.kind != Kind::None && !c.pastTheDialog) {
                ++totals.senders[c.kind][0];
                if (!c.entitled.empty()) ++totals.senders[c.kind][1];
            }
            entitled.insert(c.entitled.begin(), c.entitled.end());
            entitledBy[c.kind].insert(c.entitled.begin(), c.entitled.end());
            if (!c.entitled.empty()) ++reachingClicks[c.kind];
        }
        const int last = clicks_.empty() ? step_ : clicks_.back().step;
        const Named lastClick = clicks_.empty() ? Named{step_, "none of the burst", ""} : ClickAt(clicks_.size() - 1);

        // Every drive a command reached: one a click was entitled to.
        for (int id : plugged_) {
            const Counters now = Read(KeyOf(id));
            const Counters& was = base_[id];
            const Counters& scan = scanCost_[id];
            const unsigned opens = now.opens - was.opens, diskOpens = now.diskOpens - was.diskOpens;
            totals.opensChecked += opens + diskOpens;
            const unsigned scanOpens = scansInBurst_ * scan.opens, scanDiskOpens = scansInBurst_ * scan.diskOpens;
            if (!entitled.count(id) && (opens != scanOpens || diskOpens != scanDiskOpens)) {
                std::optional<Named> at = WorkerClick(id, [](const Counters& c) { return c.opens; }, true);
                if (!at) at = WorkerClick(id, [](const Counters& c) { return c.diskOpens; }, true);
                Report(at.value_or(Of(ClicksOf(Kind::None))), id,
                       plat::WideToNarrow(plat::Format(L"opened %u times and its disk %u times, its scans account for "
                                                       L"%u and %u; no click was entitled to it",
                                                       opens, diskOpens, scanOpens, scanDiskOpens)) +
                           (id == burstPartial_ ? " (the scan read it in part)" : ""));
            }
            for (const auto& [kind, calls] : kOwnCalls) {
                const unsigned n = now.own.at(kind) - was.own.at(kind);
                if (n && !entitledBy[kind].count(id)) {
                    const Kind k = kind;
                    const auto own = [k](const Counters& c) { return c.own.at(k); };
                    Report(WorkerClick(id, own, false).value_or(Of(ClicksOf(kind))), id,
                           std::to_string(n) + " " + KindName(kind) + " command(s), no " + KindName(kind) +
                               " click was entitled to it");
                }
            }
        }

        // A family action never reaches the drive the list shown was read in part; where
        // another click of the burst may reach it, by what each click's work opened.
        const int partial = burstPartial_;
        if (partial >= 0 && entitled.count(partial) && !heldBurst_ && after_.size() == clicks_.size()) {
            unsigned was = base_[partial].opens + base_[partial].diskOpens;
            for (std::size_t k = 0; k < clicks_.size(); ++k) {
                const auto it = after_[k].find(partial);
                if (it == after_[k].end()) break;
                const unsigned now = it->second.opens + it->second.diskOpens;
                if (clicks_[k].onPartial && now > was)
                    Report(ClickAt(k), partial,
                           std::to_string(now - was) + " open(s) by a family action of a drive the scan read in part");
                was = now;
            }
        }

        // No success for a click that could reach no drive.
        const auto boxes = prompt_.MessageBoxes();
        std::map<Kind, int> successes;
        for (std::size_t i = firstBox_; i < boxes.size(); ++i) {
            ++totals.boxesChecked;
            for (const auto& [text, kind] : kSuccessBoxes)
                if (boxes[i].text == text) ++successes[kind];
        }
        for (const auto& [kind, n] : successes) totals.senders[kind][2] += n;
        for (const auto& [kind, n] : successes)
            if (n > reachingClicks[kind]) {
                // The click after which there were more of them than clicks up to it that could reach a drive.
                const Kind k = kind;
                const Named at = UiClick([&](const PagesRead& r) {
                    const auto it = r.shown.successes.find(k);
                    int reaching = 0;
                    for (int c = 0; c <= r.click; ++c)
                        if (clicks_[static_cast<std::size_t>(c)].kind == k && !clicks_[static_cast<std::size_t>(c)].entitled.empty())
                            ++reaching;
                    return it != r.shown.successes.end() && it->second > reaching;
                });
                Report(at, -1,
                       std::to_string(n) + " success box(es) \"" + KindName(kind) + "\" for " +
                           std::to_string(reachingClicks[kind]) + " click(s) that could reach a drive");
            }
        if (lastUpdate_ > 0 && std::any_of(clicks_.begin(), clicks_.end(), [](const Click& c) { return c.kind == Kind::Update; })) {
            const UiListCtrl* list = d.m_dlgUpdateInfo.m_listDevice;
            for (int r = 0; r < list->GetItemCount(); ++r)
                if (list->GetItemText(r, CUpdateInfoDlg::kColResult) == L"PASS" && !updateRows_.count(ShownAt(r)))
                    Report(Named{lastUpdate_, "Update", ""}, ShownAt(r), "its row says PASS, the click was not entitled to it");
        }

        // The identity shown and the worker's current drive follow the selection (whose
        // object follows the serial numbers Update wrote).
        const int sel = Selection();
        if (d.m_comboDevice->count() != static_cast<int>(shown_.size()))
            return Report(lastClick, -1,
                          "the device list shows " + std::to_string(d.m_comboDevice->count()) + " drives, the scan found " +
                              std::to_string(shown_.size()));
        if (!shown_.empty()) {
            const int current = d.TestThread()->m_nCurIndex;
            if (current != sel)
                Report(lastClick, ShownAt(sel),
                       "the list shows entry " + std::to_string(sel) + ", the worker's current index is " +
                           std::to_string(current),
                       "the selection");
            if (sel >= 0) {
                const Identity& want = shownIdentity_[static_cast<std::size_t>(sel)];
                const std::wstring model = apptest::Text(d.m_editModelName), serial = apptest::Text(d.m_editSerialNumber),
                                   capacity = apptest::Text(d.m_editCapacity);
                const bool serialOk = serial == want.serial || written_[ShownAt(sel)].count(serial);
                if (std::getenv("DC_SWEEP_TRACE"))
                    for (int i = 0; i < d.m_comboDevice->count(); ++i)
                        Log(last, "  combo " + std::to_string(i) + ": " + d.m_comboDevice->itemText(i).toStdString());
                if (model != want.model || !serialOk || capacity != want.capacity)
                    Report(UiClick([&](const PagesRead& r) {
                               const Shown& s = r.shown;
                               return s.owner >= 0 && s.model == model && s.serial == serial && s.capacity == capacity &&
                                      !IdentityOf(s.owner, s.model, s.serial, s.capacity);
                           }),
                           ShownAt(sel),
                           "the identity shows '" + plat::WideToNarrow(model + L" " + serial + L" " + capacity) +
                               "', the drive selected is '" +
                               plat::WideToNarrow(want.model + L" " + want.serial + L" " + want.capacity) + "'",
                           "the selection");
            }
        }
        // No page shows another drive's results.
        const Shown final = ReadShown();
        totals.pagesChecked[0] += !final.badBlocks[0].empty();
        totals.pagesChecked[0] += !final.badBlocks[1].empty();
        totals.pagesChecked[1] += !final.dieMap.first.empty() || !final.dieMap.second.empty();
        totals.pagesChecked[2] += !final.badCe.first.empty() || !final.badCe.second.empty();
        for (const Finding& f : Foreign(final, ShownAt(sel))) Report(UiClick(f.key), ShownAt(sel), f.what, f.where);
        if (!sim::TheBench().AllBalanced()) Report(Of(ClicksOf(Kind::None)), -1, "a drive was left open");
    }

    // Whether the identity fields are those of pool drive id as a scan would show it.
    bool IdentityOf(int id, const std::wstring& model, const std::wstring& serial, const std::wstring& capacity) const {
        const PoolDrive& p = Pool(id);
        const auto written = written_.find(id);
        return model == Trimmed(Wide(p.model)) && capacity == CapacityText(p.blocks) &&
               (serial == Trimmed(Wide(p.serial)) || (written != written_.end() && written->second.count(serial)));
    }

    static std::string Escaped(const std::pair<std::wstring, std::wstring>& texts) {
        std::string out;
        for (const std::wstring* t : {&texts.first, &texts.second}) {
            out += out.empty() ? "'" : " | '";
            for (wchar_t c : *t) out += c == L'\r' ? std::string() : c == L'\n' ? std::string(" ") : c == L'\t' ? std::string(" ") : std::string(1, static_cast<char>(c));
            out += "'";
        }
        return out;
    }

    template <class Texts>
    std::string Whose(const std::pair<std::wstring, std::wstring>& shown, Texts texts) const {
        std::string out;
        for (const PoolDrive& p : pool_)
            if ((texts != BadCeTexts || p.family->badCe) && texts(p) == shown) out += (out.empty() ? "" : " or ") + DriveName(p.id) + "'s";
        return out.empty() ? "no drive's" : out;
    }

    // ---- reports ----

    void Log(int step, const std::string& what) {
        if (std::getenv("DC_SWEEP_TRACE")) std::printf("RandomClicks: seed %u step %d %s\n", row_.seed, step, what.c_str());
    }

    // A burst's report: the one click it names, then the burst's clicks.
    void Report(const Named& click, int drive, const std::string& what, const std::string& where = {}) {
        violations.push_back("seed " + std::to_string(row_.seed) + " step " + std::to_string(click.step) + " click \"" +
                             click.text + "\"" + (click.when.empty() ? "" : " (" + click.when + ")") + " drive " +
                             DriveName(drive) + ": " + (where.empty() ? "" : where + ": ") + what +
                             "; the burst: " + BurstList());
    }
    void Report(int step, const std::string& click, int drive, const std::string& what) {
        const std::string line = "seed " + std::to_string(row_.seed) + " step " + std::to_string(step) + " click \"" +
                                 click + "\" drive " + DriveName(drive) + ": " + what;
        violations.push_back(line);
    }

    void Fail(int step, const std::string& click, int drive, const std::string& what) {
        Report(step, click, drive, what);
        ok_ = false;
    }

    const SeedRow row_;
    UiScriptedPrompt& prompt_;
    std::mt19937 rng_;
    MainDialog* dlg_ = nullptr;
    bool ok_ = true;
    int step_ = 0;
    std::vector<PoolDrive> pool_;
    std::vector<int> plugged_;          // pool ids in bench-file order
    std::vector<int> shown_;            // pool ids of the list the dialog shows
    std::vector<Identity> shownIdentity_;
    std::vector<int> scanList_;         // what the queued scan finds
    std::vector<Identity> scanIdentity_;
    bool scanQueued_ = false;
    bool drivesChanged_ = false;        // the bench changed after the list shown was scanned
    std::map<int, std::set<std::wstring>> written_;  // serial numbers Update wrote since the list shown was scanned
    std::map<int, Counters> scanCost_;
    std::map<int, unsigned> scanReads_;  // a scan's identity reads of each drive
    // The identity read the next scan fails, and the drive the list shown was read in part.
    struct ArmedFault {
        int id = -1;
        std::string call;
        unsigned nth = 0;
    } armed_;
    int partial_ = -1;
    int burstPartial_ = -1;  // partial_ as the burst's clicks found it
    bool heldBurst_ = false;
    std::map<int, Counters> base_;
    unsigned scansInBurst_ = 0;
    std::vector<Click> clicks_;
    std::vector<std::map<int, Counters>> after_;  // the drives' counters after each click's work
    std::vector<PagesRead> reads_;                // the pages during the burst, in order
    std::size_t firstBox_ = 0;
    std::set<int> updateRows_;
    int lastUpdate_ = 0;
    int serialBase_ = 0;
    fs::path fw_, dumps_;
};

bool FullSize() {
    const char* v = std::getenv("DC_SWEEP_FULL");
    return v && *v && std::string(v) != "0";
}

std::vector<SeedRow> Table() {
    if (!FullSize())
        return {{11, 4, Serials::Distinct, 500, false}, {23, 6, Serials::Equal, 500, false},
                {37, 3, Serials::Blank, 500, false},    {41, 8, Serials::Mixed, 500, false},
                {53, 5, Serials::Mixed, 500, false},    {67, 7, Serials::Distinct, 500, false}};
    std::vector<SeedRow> rows;
    for (unsigned seed = 100; seed < 164; ++seed)
        rows.push_back({seed, 3 + static_cast<int>(seed % 6), static_cast<Serials>(seed % 4), 800, false});
    return rows;
}

}  // namespace

class RandomClicksSweep : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    apptest::EnglishScriptedPrompt ui_;
    UiScriptedPrompt& prompt_ = ui_.prompt;
    Totals all_;
    int seeds_ = 0, steps_ = 0;
    double seconds_ = 0;

private slots:
    void initTestCase() {
        // The combo box's popup asks the offscreen platform for what it does not have.
        static QtMessageHandler qtTest = nullptr;
        qtTest = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            if (text.startsWith(QLatin1String("This plugin does not support"))) return;
            qtTest(type, context, text);
        });
        static const bool everyLine = std::getenv("DC_SWEEP_TRACE") && std::string(std::getenv("DC_SWEEP_TRACE")) == "2";
        plat::SetDebugOutputHook([](const std::wstring& line) {
            if (everyLine) std::printf("    %s", plat::WideToNarrow(line).c_str());
            if (line.find(L"Unknown message " + std::to_wstring(kClickMarker) + L" dropped") != std::wstring::npos)
                return ServeClickMarker();
            if (line.find(L"Unknown message " + std::to_wstring(kMarker) + L" dropped") == std::wstring::npos) return;
            ++g_markers;
            // Wakes the UI thread's wait at once rather than at its next tick.
            QMetaObject::invokeMethod(QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
        });
    }
    void cleanupTestCase() {
        plat::SetDebugOutputHook({});
        if (!seeds_) return;
        std::printf("RandomClicks: %s size: %d seeds, %d steps, %d clicks, %d bursts, %d scans, %d replugs, %u drive opens, "
                    "%u boxes checked, pages checked with results: %u Bad Block, %u die map, %u bad CE; %.1f s\n",
                    FullSize() ? "full" : "CI", seeds_, steps_, all_.clicks, all_.bursts, all_.scans, all_.replugs,
                    all_.opensChecked, all_.boxesChecked, all_.pagesChecked[0], all_.pagesChecked[1], all_.pagesChecked[2],
                    seconds_);
        std::printf("RandomClicks: %d scans with an identity read failing, %d of them read the drive in part; %d family "
                    "actions clicked on a drive read in part\n",
                    all_.partialScans, all_.readInPart, all_.familyOnPartial);
        std::printf("RandomClicks: %-16s %7s %9s %9s\n", "sender", "clicks", "entitled", "successes");
        for (const auto& [kind, n] : all_.senders)
            std::printf("RandomClicks: %-16s %7d %9d %9d\n", KindName(kind), n[0], n[1], n[2]);
        std::fflush(stdout);
    }
    void init() { prompt_.Clear(); }

    void clicksReachOnlyTheChosenDrives_data() {
        QTest::addColumn<int>("row");
        const auto table = Table();
        for (std::size_t i = 0; i < table.size(); ++i)
            QTest::newRow(qPrintable(QString("seed %1, %2 drives, %3 serials")
                                         .arg(table[i].seed)
                                         .arg(table[i].drives)
                                         .arg(kSerialNames[static_cast<int>(table[i].serials)])))
                << static_cast<int>(i);
    }
    void clicksReachOnlyTheChosenDrives() {
        QFETCH(int, row);
        const SeedRow seed = Table()[static_cast<std::size_t>(row)];
        const auto start = std::chrono::steady_clock::now();
        Sweep sweep(seed, prompt_);
        sweep.Run();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        for (const std::string& v : sweep.violations) std::printf("RandomClicks: %s\n", v.c_str());
        const Totals& t = sweep.totals;
        std::printf("RandomClicks: seed %u, %d drives, %s serials: %d steps, %d clicks, %d bursts, %d scans, %d replugs, "
                    "%u drive opens and %u boxes checked, %zu violations, %.1f s\n",
                    seed.seed, seed.drives, kSerialNames[static_cast<int>(seed.serials)], sweep.steps(), t.clicks,
                    t.bursts, t.scans, t.replugs, t.opensChecked, t.boxesChecked, sweep.violations.size(), seconds);
        std::fflush(stdout);
        all_.Add(t);
        steps_ += sweep.steps();
        ++seeds_;
        seconds_ += seconds;
        const std::string first = sweep.violations.empty() ? std::string() : sweep.violations.front();
        QVERIFY2(sweep.violations.empty(), first.c_str());
    }

    // A request posted straight to the worker, for drives no click chose, must be reported.
    void theCheckerReportsARequestPastTheDialog() {
        Sweep sweep({7, 4, Serials::Distinct, 60, true}, prompt_);
        sweep.Run();
        for (const std::string& v : sweep.selfTestCaught) std::printf("RandomClicks: self-test caught: %s\n", v.c_str());
        std::fflush(stdout);
        QVERIFY2(!sweep.selfTestCaught.empty(), "the checker did not report the request posted past the dialog");
        // Each names the request, with its step, and lists the burst's tab clicks beside it.
        const std::string request = "seed 7 step " + std::to_string(sweep.selfTestStep) +
                                    " click \"Clean SMART, SELECT ALL, posted past the dialog\"";
        for (const std::string& v : sweep.selfTestCaught) {
            QVERIFY2(v.rfind(request, 0) == 0, v.c_str());
            QVERIFY2(v.find("; the burst: step " + std::to_string(sweep.selfTestStep - 1) + " tab ") != std::string::npos &&
                         v.find("; step " + std::to_string(sweep.selfTestStep + 1) + " tab ") != std::string::npos,
                     v.c_str());
        }
        const bool named = std::any_of(sweep.selfTestCaught.begin(), sweep.selfTestCaught.end(), [](const std::string& v) {
            return v.find("no click was entitled") != std::string::npos;
        });
        QVERIFY(named);
        const bool box = std::any_of(sweep.selfTestCaught.begin(), sweep.selfTestCaught.end(), [](const std::string& v) {
            return v.find("success box") != std::string::npos;
        });
        QVERIFY(box);
    }
};

QTEST_MAIN(RandomClicksSweep)
#include "RandomClicks.moc"
