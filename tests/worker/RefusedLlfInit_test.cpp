// "LLFInit" with its initialise command refused, after an earlier command on the same
// drive left an answer behind: a "done" in the response state, or a log's execute.  Only
// the refused command's own answer may end the polls, so the action fails on every drive
// of the built-in bench with every drive in LLF mode, whatever ran before.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "operation/NandFlashConfig.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "simulator/bench/DefaultBench.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/WorkerOnBench.h"

namespace {

namespace fs = std::filesystem;
using dctest::Serve;

// The drives of the built-in bench in the worker's order (NVMe first), and the logs each
// family writes, by the box each shows when done.  The drive reported through its AHCI
// controller gets the QM4120 NVMe class, whose refused command ends the step at once.
struct Drive {
    const char* name;
    sim::DriveKey key;
    const char* initCall;
    const wchar_t* rdtLogDone;  // null: no RDT log
    bool wsLog;
};
constexpr const wchar_t* kRdtLogDone = L"Gen RDT_Log Done";
const Drive kDrives[] = {
    {"QM4120 NVMe", {sim::Library::NVMe, 0}, "NvmeLlfInit", nullptr, false},
    {"QM4230 NVMe", {sim::Library::NVMe, 1}, "NvmeLlfInit", L"Gen RDTLog Done", false},
    {"QM4120 SATA", {sim::Library::SATA, 0}, "VaLLFInit", nullptr, false},
    {"QM4340 A", {sim::Library::SATA, 1}, "VaLLFInit", kRdtLogDone, true},
    {"QM4340 B USB", {sim::Library::SATA, 2}, "VaLLFInit", kRdtLogDone, true},
    {"QM4450", {sim::Library::SATA, 3}, "VaLLFInit", kRdtLogDone, true},
    {"QM4120 AHCI port", {sim::Library::SATA, 4}, "VaLLFInit", nullptr, false},
};

enum class Before { LlfInit, BadBlock, RdtLog, WsLog };
struct Earlier {
    Before what;
    const char* name;
    std::vector<std::uint32_t> messages;
};
const Earlier kEarlier[] = {
    {Before::LlfInit, "an LLFInit", {WM_LLF_INIT}},
    {Before::BadBlock, "a Bad Block read", {WM_GET_BAD_BLOCK}},
    {Before::RdtLog, "an RDT log", {WM_GET_BAD_BLOCK, WM_GEN_RDT_LOG}},
    {Before::WsLog, "a whole-system log", {WM_GEN_WS_RDT_LOG}},
};

// The boxes the earlier commands show on the drive when they went well; none: the drive
// does not take them.
std::optional<std::vector<std::wstring>> BoxesOf(const Earlier& e, const Drive& d) {
    switch (e.what) {
        case Before::LlfInit: return std::vector<std::wstring>{L"LLF Init Done"};
        case Before::BadBlock: return std::vector<std::wstring>{};
        case Before::RdtLog:
            if (!d.rdtLogDone) return std::nullopt;
            return std::vector<std::wstring>{d.rdtLogDone};
        case Before::WsLog:
            if (!d.wsLog) return std::nullopt;
            return std::vector<std::wstring>{L"Gen RDT_WS_Log Done"};
    }
    return std::nullopt;
}

std::string AllInLlfMode() {
    std::string text(sim::DefaultBenchText());
    for (std::size_t at = text.find("Mode=normal"); at != std::string::npos; at = text.find("Mode=normal", at))
        text.replace(at, 11, "Mode=llf");
    return text;
}

class RefusedLlfInit : public dctest::WorkerOnBench {
protected:
    // The firmware folder with the FC tables and a configuration that keeps every family's
    // own die mapping, loaded as the page's Browse loads it.
    void PrepareFolder() {
        dctest::WriteLlfFolder(folder_.path());
        const fs::path ini = folder_ / "llf_config.ini";
        dctest::WriteBytes(ini, "[AP_SECTION]\r\nLAN_ID=en_us\r\n[FW_SECTION]\r\n0x00a_2_PID=0x2211\r\n"
                                "[TEST_PARAMETER]\r\nLLF_INIT_TIMEOUT=20\r\n");
        unsigned seed = 11;
        for (const char* name : {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin",
                                 "seed_table.bin"})
            dctest::WriteFile(folder_ / name, dctest::Pattern(300, seed++));
        ASSERT_NE(NandFlashConfig::ReadConfigInfoFromIni(plat::FromFsPath(ini.string())), 0);
        window_.host.SetLlfConfig(folder_.wide() + L"llf_config.ini", folder_.wide());
    }
    // The boxes shown since `from` were.
    std::vector<std::wstring> BoxesSince(std::size_t from) const {
        std::vector<std::wstring> out;
        const auto boxes = window_.host.Boxes();
        for (std::size_t k = from; k < boxes.size(); ++k) out.push_back(boxes[k].text);
        return out;
    }
};

TEST_F(RefusedLlfInit, FailsAfterWhateverRanBeforeOnTheDrive) {
    const std::string bench = AllInLlfMode();
    for (int index = 0; index < static_cast<int>(std::size(kDrives)); ++index) {
        const Drive& d = kDrives[index];
        for (const Earlier& e : kEarlier) {
            const auto before = BoxesOf(e, d);
            if (!before) continue;
            SCOPED_TRACE(std::string(d.name) + " after " + e.name);
            LoadAndScan(bench, 7);
            if (HasFatalFailure()) return;
            PrepareFolder();
            if (HasFatalFailure()) return;
            Select(index);
            const std::size_t first = window_.host.Boxes().size();
            for (const std::uint32_t message : e.messages) Serve(worker_, message);
            ASSERT_EQ(BoxesSince(first), *before) << "the earlier command went well";
            if (e.what == Before::BadBlock) {
                const auto updates = Only(WM_UPDATE_BAD_BLOCK);
                ASSERT_TRUE(!updates.empty() && updates.back().snapshot.has_value()) << "the read went well";
            }
            const unsigned earlierInits = sim::TheBench().CallCount(d.key, d.initCall);
            ASSERT_TRUE(sim::TheBench().AddFault(d.key, d.initCall, earlierInits + 1));
            Serve(worker_, WM_LLF_INIT);
            EXPECT_EQ(sim::TheBench().CallCount(d.key, d.initCall), earlierInits + 1) << "the init was sent";
            std::vector<std::wstring> expected = *before;
            expected.push_back(L"LLF Init Fail");
            EXPECT_EQ(BoxesSince(first), expected);
        }
    }
}

}  // namespace
