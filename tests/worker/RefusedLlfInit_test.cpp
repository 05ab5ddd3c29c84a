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
#include "simulator/firmware/SimDrive.h"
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

// ---- an earlier command whose job the host stopped following ----

// The built-in bench with every drive in LLF mode and its jobs running for `polls` polls.
std::string AllInLlfModeWithPolls(int polls) {
    std::string text = AllInLlfMode();
    const std::string mode = "Mode=llf\n";
    const std::string with = mode + "LlfPolls=" + std::to_string(polls) + "\n";
    for (std::size_t at = text.find(mode); at != std::string::npos; at = text.find(mode, at + with.size()))
        text.replace(at, mode.size(), with);
    return text;
}

const char* ResponseCall(const Drive& d) { return d.key.library == sim::Library::NVMe ? "NvmeLlfResp" : "VaLLFResponse"; }

// A first action that leaves the drive running a job nobody follows any more: its response
// read `failedRead` (counted from the action's start; 0: none) fails, or its polls run out.
// The worker's 20 s timeout gives an LLF init 10 polls.
struct Abandoned {
    const char* name;
    std::uint32_t message;
    unsigned failedRead;
    int polls;  // the bench's LlfPolls
};
const Abandoned kAbandoned[] = {
    {"an LLFInit whose first response read fails", WM_LLF_INIT, 1, 5},
    {"an LLFInit whose second response read fails", WM_LLF_INIT, 2, 5},
    {"a Bad Block read whose first response read fails", WM_GET_BAD_BLOCK, 1, 5},
    {"an LLFInit slower than its polls", WM_LLF_INIT, 0, 15},
};

bool JobRuns(const sim::DriveKey& key) {
    bool runs = false;
    sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) { runs = d.llf().running(); });
    return runs;
}

// The texts of these messages.
std::vector<std::wstring> StepTexts(const std::vector<WindowMessage>& all) {
    std::vector<std::wstring> out;
    for (const WindowMessage& m : all) out.push_back(m.text.value_or(L""));
    return out;
}

// The QM4120 NVMe class (the QM4120 NVMe drive and the drive reported through its AHCI
// controller) ends its step at a refused initialise command; the others poll.
bool EndsAtARefusedInit(int index) { return index == 0 || index == 6; }

TEST_F(RefusedLlfInit, FailsWhileTheJobOfAnEarlierCommandStillRuns) {
    for (int index = 0; index < static_cast<int>(std::size(kDrives)); ++index) {
        const Drive& d = kDrives[index];
        if (EndsAtARefusedInit(index)) continue;
        for (const Abandoned& a : kAbandoned) {
            SCOPED_TRACE(std::string(d.name) + " after " + a.name);
            LoadAndScan(AllInLlfModeWithPolls(a.polls), 7);
            if (HasFatalFailure()) return;
            PrepareFolder();
            if (HasFatalFailure()) return;
            Select(index);
            const char* resp = ResponseCall(d);
            if (a.failedRead) {
                ASSERT_TRUE(sim::TheBench().AddFault(d.key, resp, sim::TheBench().CallCount(d.key, resp) + a.failedRead));
            }
            const std::size_t first = window_.host.Boxes().size();
            Serve(worker_, a.message);
            const std::vector<std::wstring> before = BoxesSince(first);
            ASSERT_TRUE(before.empty() || before == std::vector<std::wstring>{L"LLF Init Fail"}) << "it did not pass";
            const unsigned inits = sim::TheBench().CallCount(d.key, d.initCall);
            ASSERT_TRUE(sim::TheBench().AddFault(d.key, d.initCall, inits + 1));
            window_.sink.Clear();
            const std::size_t second = window_.host.Boxes().size();
            Serve(worker_, WM_LLF_INIT);
            EXPECT_EQ(BoxesSince(second), std::vector<std::wstring>{L"LLF Init Fail"});
            const auto texts = StepTexts(Only(WM_UPDATE_DEVICE_INFO));
            ASSERT_FALSE(texts.empty());
            EXPECT_EQ(texts.back().find(L"Llf Init -> Pass"), std::wstring::npos) << plat::WideToNarrow(texts.back());
        }
    }
}

// The good case: the earlier job ends within the step's timeout, and only then is the
// initialise command sent; it runs and passes, on every drive.
TEST_F(RefusedLlfInit, AnEarlierJobThatEndsInTimeIsAwaitedThenTheInitPasses) {
    for (int index = 0; index < static_cast<int>(std::size(kDrives)); ++index) {
        const Drive& d = kDrives[index];
        for (const Abandoned& a : {kAbandoned[1], kAbandoned[2]}) {
            SCOPED_TRACE(std::string(d.name) + " after " + a.name);
            LoadAndScan(AllInLlfModeWithPolls(a.polls), 7);
            if (HasFatalFailure()) return;
            PrepareFolder();
            if (HasFatalFailure()) return;
            Select(index);
            const char* resp = ResponseCall(d);
            ASSERT_TRUE(sim::TheBench().AddFault(d.key, resp, sim::TheBench().CallCount(d.key, resp) + a.failedRead));
            Serve(worker_, a.message);
            ASSERT_TRUE(JobRuns(d.key)) << "the first action left its job running";
            const std::size_t calls = sim::TheBench().LlfCalls(d.key).size();
            const std::size_t second = window_.host.Boxes().size();
            Serve(worker_, WM_LLF_INIT);
            EXPECT_EQ(BoxesSince(second), std::vector<std::wstring>{L"LLF Init Done"});
            const auto sent = sim::TheBench().LlfCalls(d.key);
            ASSERT_EQ(sent.size(), calls + 1) << "one initialise command";
            EXPECT_EQ(sent.back().command, sim::LlfCommand::Init);
            EXPECT_FALSE(sent.back().overRunningJob) << "sent while the earlier job still ran";
        }
    }
}

}  // namespace
