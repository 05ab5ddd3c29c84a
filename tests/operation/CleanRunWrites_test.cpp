// What a clean run writes into its drive, with no other run to compare with: every page
// action on every drive of the built-in bench and of the same drives all in LLF mode, and
// every run of the production-flow table, each without a fault, write device memory only
// inside the drive's own family's named areas (the download areas, the SPI flash with its
// settings sector and their views, the answer words and result areas, the controller's
// registers), leave the neighbour of a flow unwritten, and write no super-block item but an
// Update's items 0, 1 and 2.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/MessagePayloads.h"
#include "app/TestThread.h"
#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "simulator/bench/DefaultBench.h"
#include "simulator/firmware/FamilyProfile.h"
#include "simulator/firmware/SimDrive.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FlowLines.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/WorkerOnBench.h"

namespace {

namespace fs = std::filesystem;

struct Area {
    std::uint64_t first, end;
    std::string name;
};

// Every address a family names (the bench's family values, as the drive has them).
std::vector<std::pair<std::uint32_t, const char*>> NamedAddresses(const sim::FamilyProfile& p) {
    return {{p.ramCode, "RAM code"},
            {p.configImage, "configuration image"},
            {p.configImageDramLess, "configuration image (no DRAM)"},
            {p.fcTables, "FC tables"},
            {p.fcTablesDramLess, "FC tables (no DRAM)"},
            {p.llfRamCode, "LLF RAM code"},
            {p.responseState, "response state"},
            {p.errorCount, "error count"},
            {p.errorWords, "error words and flash-ID table"},
            {p.rdtResultArea, "RDT result areas"},
            {p.rdtLogSelector, "RDT-log selector"},
            {p.rdtLogRound, "RDT-log round"},
            {p.rdtLogWindow, "RDT-log window"},
            {p.rdtLogRecord, "RDT-log record"},
            {p.settingsAlias, "settings sector view"},
            {p.spiSettingsEaView, "settings sector EA view"},
            {p.spiControl, "SPI controller"},
            {p.spiSetup, "SPI controller"}};
}

// The drive's family's named areas: where the family's drive takes its downloads (and the
// LLF RAM code of the flows, which only the program's object for the drive names where the
// drive needs none), where its firmware leaves its answer words, results and logs, the SPI
// flash with its settings sector and their views, the controller's registers.  An area the
// bench or the program gives a size has it; any other runs to the next address a family
// names above it, as a download area may not reach the next area, another family's too.
std::vector<Area> NamedAreas(sim::Family family, const MPTestOperation& op) {
    const sim::FamilyProfile& p = sim::ProfileOf(family);
    std::vector<Area> sized = {
        {sim::kSpiWindowFirst, std::uint64_t{sim::kSpiWindowFirst} + sim::kSpiWindowSize, "SPI flash and settings sector"},
        {sim::reg::kBlockFirst, std::uint64_t{sim::reg::kBlockLast} + 1, "controller registers"},
        {p.errorWords, std::uint64_t{p.errorWords} + MPTestOperation::kErrorListBytes, "error words and flash-ID table"}};
    for (const std::uint32_t view : {p.settingsAlias, p.spiSettingsEaView})
        if (view) sized.push_back({view, std::uint64_t{view} + sim::kSpiSettingsSize, "settings sector view"});
    for (const std::uint32_t word : {p.spiControl, p.spiSetup})
        if (word) sized.push_back({word, std::uint64_t{word} + 4, "SPI controller"});
    std::vector<std::pair<std::uint32_t, const char*>> own = NamedAddresses(p);
    if (!p.llfRamCode) own.push_back({op.m_dwLlfRamAddr, "LLF RAM code of the flows"});
    std::set<std::uint64_t> fences = {sim::AddressSpace::kSize, op.m_dwLlfRamAddr};
    for (const sim::Family f : {sim::Family::QM4120, sim::Family::QM4230, sim::Family::QM4340, sim::Family::QM4450})
        for (const auto& [at, name] : NamedAddresses(sim::ProfileOf(f))) fences.insert(at);
    for (const Area& a : sized) fences.insert(a.first);
    std::vector<Area> out;
    for (const Area& a : sized)
        if (a.first) out.push_back(a);
    for (const auto& [at, name] : own)
        if (at) out.push_back({at, *fences.upper_bound(at), name});
    return out;
}

std::string Hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%08llX", static_cast<unsigned long long>(value));
    return text;
}

// The bytes written outside the areas: their count and the first, with the area below it.
std::string WrittenOutside(sim::DriveKey key, const std::vector<Area>& areas) {
    std::map<std::uint32_t, sim::AddressSpace::WrittenBytes> written;
    sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) {
        d.memory().ForEachWritten([&](std::uint32_t at, const sim::AddressSpace::WrittenBytes& bits) { written[at] = bits; });
    });
    std::size_t count = 0;
    std::uint64_t first = 0;
    for (const auto& [page, bits] : written)
        for (std::size_t k = 0; k < bits.size(); ++k) {
            if (!bits.test(k)) continue;
            const std::uint64_t at = std::uint64_t{page} + k;
            if (std::any_of(areas.begin(), areas.end(), [&](const Area& a) { return at >= a.first && at < a.end; }))
                continue;
            if (count++ == 0) first = at;
        }
    if (!count) return {};
    const Area* below = nullptr;
    for (const Area& a : areas)
        if (a.end <= first && (!below || a.end > below->end)) below = &a;
    return std::to_string(count) + " bytes written outside the family's areas, the first at " + Hex(first) +
           (below ? " (above the " + below->name + ", which ends at " + Hex(below->end) + ")" : std::string());
}

void ForgetWrites(sim::DriveKey key) {
    sim::TheBench().WithDrive(key, [](sim::SimDrive& d) { d.memory().ForgetWrites(); });
}

constexpr std::uint32_t kItemsLooked = 64;

std::map<std::uint32_t, std::vector<std::uint8_t>> Items(sim::DriveKey key) {
    std::map<std::uint32_t, std::vector<std::uint8_t>> items;
    for (std::uint32_t item = 0; item < kItemsLooked; ++item)
        if (auto bytes = sim::TheBench().SuperBlockItem(key, item)) items[item] = *bytes;
    return items;
}

// The super-block items that changed, but those allowed.
std::string ItemsWritten(const std::map<std::uint32_t, std::vector<std::uint8_t>>& before,
                         const std::map<std::uint32_t, std::vector<std::uint8_t>>& after,
                         const std::set<std::uint32_t>& allowed) {
    std::string out;
    for (std::uint32_t item = 0; item < kItemsLooked; ++item) {
        auto b = before.find(item), a = after.find(item);
        const bool changed = (b == before.end()) != (a == after.end()) || (a != after.end() && a->second != b->second);
        if (changed && !allowed.count(item)) out += (out.empty() ? "super-block item " : ", ") + std::to_string(item);
    }
    return out.empty() ? out : out + " written";
}

sim::Family FamilyOf(sim::DriveKey key) {
    sim::Family family = sim::Family::QM4120;
    sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) { family = d.spec().family; });
    return family;
}

// ---- the page actions ----------------------------------------------------------------------

struct PageAction {
    const char* name;
    std::uint32_t message;
};

const PageAction kPageActions[] = {
    {"Clean SMART", WM_CLEAN_SMART}, {"Security Erase", WM_SECURITY_ERASE}, {"Dump", WM_DUMP_FW_LOG},
    {"Bad Block", WM_GET_BAD_BLOCK}, {"LLFInit", WM_LLF_INIT},          {"GenRdtLog", WM_GEN_RDT_LOG},
    {"GenWSRdtLog", WM_GEN_WS_RDT_LOG}, {"Die Map", WM_DIE_MAP},        {"Bad CE", WM_BAD_CE},
    {"Update", WM_WRITE_IDENTITY},
};

std::string AllInLlfMode() {
    std::string text(sim::DefaultBenchText());
    for (std::size_t at = text.find("Mode=normal"); at != std::string::npos; at = text.find("Mode=normal", at))
        text.replace(at, 11, "Mode=llf");
    return text;
}

class CleanPageActions : public dctest::WorkerOnBench {
protected:
    // The program folder as a user's: the LLF configuration, its RAM code and FC tables, a
    // folder for the dump.
    void PrepareFolder() {
        dctest::WriteLlfFolder(folder_.path());
        const fs::path ini = folder_ / "llf_config.ini";
        dctest::WriteBytes(ini, "[AP_SECTION]\r\nLAN_ID=en_us\r\n[FW_SECTION]\r\n0x00a_2_PID=0x2211\r\n"
                                "0x040_24_Serial_Number=\"VXSN00000000000000000001\"\r\n"
                                "[TEST_PARAMETER]\r\nLLF_INIT_TIMEOUT=20\r\n");
        unsigned seed = 11;
        for (const wchar_t* name : MPTestOperation::kFcTableFiles)
            dctest::WriteFile(folder_.path() / fs::path(name), dctest::Pattern(300, seed++));
        window_.host.SetLlfConfig(folder_.wide() + L"llf_config.ini", folder_.wide());
        fs::create_directories(folder_ / "dump");
    }
    // The configuration loaded as the page's Browse loads it.
    void Browse() {
        NandFlashConfig::ClearConfigInfo();
        ASSERT_NE(NandFlashConfig::ReadConfigInfoFromIni(folder_.wide() + L"llf_config.ini"), 0);
    }
    sim::DriveKey Key(int index) const {
        const int nvme = sim::TheBench().DriveCount(sim::Library::NVMe);
        return index < nvme ? sim::DriveKey{sim::Library::NVMe, index} : sim::DriveKey{sim::Library::SATA, index - nvme};
    }
    void Start(const PageAction& action, int index) {
        if (action.message == WM_DUMP_FW_LOG) {
            ThreadMessage m = dctest::Msg(WM_DUMP_FW_LOG, 0, false, worker_.m_nDeviceListId);
            m.text = folder_.wide() + L"dump/";
            worker_.Dispatch(m);
        } else if (action.message == WM_WRITE_IDENTITY) {
            IdentityBatch batch;
            batch.listId = worker_.m_nDeviceListId;
            auto fill = [](auto& field, const std::string& text) {
                field.fill(' ');
                std::copy(text.begin(), text.end(), field.begin());
            };
            batch.model.emplace();
            fill(*batch.model, "CLEAN RUN MODEL");
            batch.firmware.emplace();
            fill(*batch.firmware, "CLN1");
            batch.writeSerial = true;
            IdentityBatch::Row row;
            row.index = index;
            fill(row.serial, "CLEAN0001");
            batch.rows.push_back(row);
            worker_.PostIdentityWrites(batch);
            worker_.Dispatch(dctest::Msg(WM_WRITE_IDENTITY));
        } else {
            dctest::Serve(worker_, action.message);
        }
    }
};

TEST_F(CleanPageActions, EveryActionOnEveryDriveWritesOnlyItsFamilysAreas) {
    struct BenchKind {
        const char* name;
        std::string text;
    };
    const BenchKind benches[] = {{"built-in", std::string(sim::DefaultBenchText())}, {"all LLF", AllInLlfMode()}};
    unsigned runs = 0, updatesWriting = 0;
    PrepareFolder();
    for (const BenchKind& bench : benches)
        for (int index = 0; index < 7; ++index)
            for (const PageAction& action : kPageActions) {
                SCOPED_TRACE(std::string(action.name) + " on drive " + std::to_string(index) + " of the " + bench.name +
                             " bench");
                LoadAndScan(bench.text);
                if (HasFatalFailure()) return;
                Browse();
                if (HasFatalFailure()) return;
                Select(index);
                const sim::DriveKey key = Key(index);
                const MPTestOperation* op = worker_.OperationAt(index);
                ASSERT_NE(op, nullptr);
                const std::vector<Area> areas = NamedAreas(FamilyOf(key), *op);
                ForgetWrites(key);
                const auto items = Items(key);
                Start(action, index);
                ++runs;
                EXPECT_EQ(WrittenOutside(key, areas), "");
                const bool update = action.message == WM_WRITE_IDENTITY;
                const auto after = Items(key);
                EXPECT_EQ(ItemsWritten(items, after, update ? std::set<std::uint32_t>{0, 1, 2} : std::set<std::uint32_t>{}),
                          "");
                if (update && after != items) ++updatesWriting;
            }
    EXPECT_EQ(runs, 2u * 7u * std::size(kPageActions));
    // The Update's rule is checked on writes that happened: every drive the page lists.
    EXPECT_GT(updatesWriting, 0u);
}

// ---- the production flows ------------------------------------------------------------------

class CleanFlows : public flowline::FlowLineTest {};

TEST_F(CleanFlows, EveryFlowRunWritesOnlyItsFamilysAreasAndNothingOnItsNeighbour) {
    using namespace flowline;
    for (const LineRun& r : kRuns) {
        SCOPED_TRACE(r.name);
        BuildRun(r);
        if (HasFatalFailure()) return;
        const bool beside = std::string(r.keys).find("[neighbour]") != std::string::npos;
        ForgetWrites(key_);
        if (beside) ForgetWrites(kNeighbour);
        const std::vector<Area> areas = NamedAreas(FamilyOf(key_), *op_);
        const auto items = Items(key_);
        for (std::size_t i = 0; i < r.states.size(); ++i) {
            const int result = Start(r.entry, r.states[i]);
            if (i + 1 == r.states.size() || result != 1) break;
            ASSERT_TRUE(RestartAndFind());
        }
        EXPECT_EQ(WrittenOutside(key_, areas), "");
        EXPECT_EQ(ItemsWritten(items, Items(key_), {}), "");
        if (beside) {
            EXPECT_EQ(WrittenOutside(kNeighbour, {}), "") << "on the neighbour";
        }
    }
}

}  // namespace
