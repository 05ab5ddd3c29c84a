// The QM4340 family's two RDT logs share one execute, and the firmware keeps what a run
// left between runs: the whole-system log hands out one cycle per execute from where the
// last execute left it, and a written RDT round waits for the next execute.  A log after a
// run that stopped part way, or after a refused round, on the same drive (a fresh object
// for each action, as the worker builds one) gives the clean run's file byte for byte, or
// is refused with its box when what the earlier run left cannot be ended.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/operation/QM4340Fixture.h"
#include "tests/support/RdtLogFiles.h"

namespace {

using optest::Qm4340Kind;
using optest::ReadFile;

constexpr const char* kCycles = "WsLogCycles=3, 5, 2\n";
const std::vector<int> kCycleBlocks{3, 5, 2};

class LogAfterAStoppedRun : public optest::Qm4340Test, public testing::WithParamInterface<Qm4340Kind> {
protected:
    std::filesystem::path WsLog() const { return folder_ / "Rdt_WS_Log.bin"; }
    std::filesystem::path RdtLog() const { return folder_ / "Rdt_Log.bin"; }
    void Build(const std::string& keys = std::string()) { BuildKind(GetParam(), kCycles + keys); }
    // The next action on the same drive: a new object, as the worker builds one.
    int Log(bool wholeSystem) {
        op_ = CreateOperation(GetParam().deviceType, static_cast<std::uint8_t>(GetParam().edition), 0, ssd_.get());
        return wholeSystem ? op_->GenerateRDTLogWS() : op_->GenerateRDTLog();
    }
    // The nth call of the library function from now fails.
    void FailAt(const char* call, unsigned nth) {
        ASSERT_TRUE(sim::TheBench().AddFault(key_, call, sim::TheBench().CallCount(key_, call) + nth));
    }
    unsigned Executes() const { return sim::TheBench().CallCount(key_, "VaLLFExecute"); }
    std::vector<std::wstring> BoxesSince(std::size_t n) const {
        std::vector<std::wstring> texts;
        const auto boxes = window_.host.Boxes();
        for (std::size_t i = n; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
        return texts;
    }
    // The clean run's log on a drive of its own.
    std::vector<std::uint8_t> CleanLog(bool wholeSystem) {
        Build();
        EXPECT_EQ(Log(wholeSystem), 1);
        const std::filesystem::path file = wholeSystem ? WsLog() : RdtLog();
        auto bytes = ReadFile(file);
        std::filesystem::remove(file);
        return bytes;
    }
    bool Logged(const std::wstring& text) const {
        return log_.Has(L"MPTestOperationQM4340Sata::GenerateRDTLogWS -> [DUT 0] " + text);
    }
};
INSTANTIATE_TEST_SUITE_P(Family, LogAfterAStoppedRun,
                         testing::Values(optest::kVersionA, optest::kVersionB, optest::kQM4450), optest::KindName);

// Every call of the first run after its first execute, failing: the cycles are 3, 5 and 2
// blocks, so the tag words are register reads 1-4, 5-10 and 11-13, the data blocks reads
// 1-24, 25-64 and 65-80.
TEST_P(LogAfterAStoppedRun, AWholeSystemLogRetriedAfterOneThatStoppedIsTheCleanRunsLog) {
    const auto clean = CleanLog(true);
    ASSERT_EQ(clean, dctest::WsLogFile(kCycleBlocks));
    struct Stop {
        const char* call;
        unsigned nth;
    };
    std::vector<Stop> stops{{"VaLLFExecute", 2}, {"VaLLFExecute", 3}};
    for (unsigned n = 1; n <= 13; ++n) stops.push_back({"VaReadReg", n});
    for (unsigned n : {1u, 24u, 25u, 64u, 65u, 80u}) stops.push_back({"VaReadBlk", n});
    for (const Stop& s : stops) {
        SCOPED_TRACE(testing::Message() << s.call << "@" << s.nth);
        Build();
        if (HasFatalFailure()) return;
        FailAt(s.call, s.nth);
        EXPECT_EQ(Log(true), 0);
        EXPECT_FALSE(std::filesystem::exists(WsLog()));
        const std::size_t boxes = window_.host.Boxes().size();
        log_.Clear();

        EXPECT_EQ(Log(true), 1);
        EXPECT_TRUE(ReadFile(WsLog()) == clean) << "the log whole, from its first cycle";
        EXPECT_EQ(BoxesSince(boxes), std::vector<std::wstring>{L"Gen RDT_WS_Log Done"});
        // Once the last tag was read the log stands at its start: nothing to end.
        const bool lastTagRead = std::string(s.call) == "VaReadBlk" && s.nth > 64;
        EXPECT_EQ(log_.Has(L"read to its last tag and discarded\n"), !lastTagRead) << plat::WideToNarrow(log_.text);

        // What the drive was left with is ended: the next log starts at once.
        const unsigned executes = Executes();
        std::filesystem::remove(WsLog());
        EXPECT_EQ(Log(true), 1);
        EXPECT_EQ(Executes() - executes, 3u);
        EXPECT_TRUE(ReadFile(WsLog()) == clean);
        for (const auto& name : {"Rdt_WS_Log.bin", "Rdt_WS_Log_1.bin"}) std::filesystem::remove(folder_ / name);
    }
}

// A run that ends at a cycle whose first block holds the "more" tag (the log's rule) leaves
// the firmware before its last cycle: the next run reads from the first cycle again.
TEST_P(LogAfterAStoppedRun, ALogThatEndedAtAnEmptyCycleLeavesNoPartOfItForTheNext) {
    BuildKind(GetParam(), "WsLogCycles=1, 0, 3\n");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(Log(true), 1);
        EXPECT_TRUE(ReadFile(WsLog()) == dctest::WsLogFile({1}));
    }
    EXPECT_TRUE(Logged(L"Whole-system log an earlier run left part way: 1 more cycle(s) read to its last tag and "
                       L"discarded\n"))
        << plat::WideToNarrow(log_.text);
}

// An RDT log whose execute was refused after its round was written: the round is ended
// before the next log of either kind, which is then the clean run's.
TEST_P(LogAfterAStoppedRun, AnRdtRoundLeftArmedIsEndedBeforeTheNextLog) {
    const auto cleanWs = CleanLog(true);
    const auto cleanRdt = CleanLog(false);
    struct Case {
        const char* name;
        const char* call;
        unsigned nth;
        bool wsFirst;  // a whole-system log stopped after its first cycle before the RDT log
        bool nextWholeSystem;
    } cases[] = {
        {"first round refused, then whole-system log", "VaLLFExecute", 1, false, true},
        {"third round refused, then whole-system log", "VaLLFExecute", 3, false, true},
        {"last round refused, then whole-system log", "VaLLFExecute", 256, false, true},
        {"first round refused, then RDT log", "VaLLFExecute", 1, false, false},
        {"both left, then whole-system log", "VaLLFExecute", 2, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        if (HasFatalFailure()) return;
        if (c.wsFirst) {
            FailAt("VaLLFExecute", 2);
            EXPECT_EQ(Log(true), 0);
        }
        FailAt(c.call, c.nth);
        EXPECT_EQ(Log(false), 0);
        const std::size_t boxes = window_.host.Boxes().size();
        log_.Clear();

        EXPECT_EQ(Log(c.nextWholeSystem), 1);
        const auto file = ReadFile(c.nextWholeSystem ? WsLog() : RdtLog());
        EXPECT_EQ(file.size(), (c.nextWholeSystem ? cleanWs : cleanRdt).size());
        EXPECT_TRUE(file == (c.nextWholeSystem ? cleanWs : cleanRdt)) << "nothing of the earlier round";
        EXPECT_EQ(BoxesSince(boxes),
                  std::vector<std::wstring>{c.nextWholeSystem ? L"Gen RDT_WS_Log Done" : L"Gen RDT_Log Done"});
        if (c.nextWholeSystem) {
            EXPECT_TRUE(log_.Has(L"An RDT round an earlier run wrote was not taken: ended, its data discarded\n"))
                << plat::WideToNarrow(log_.text);
        }
        for (const auto& name : {"Rdt_WS_Log.bin", "Rdt_Log.bin", "Rdt_Log_1.bin", "Rdt_WS_Log_1.bin"})
            std::filesystem::remove(folder_ / name);
    }
}

// What the earlier run left cannot be ended: the log is refused before it reads, says why,
// and leaves the earlier file; the next run that can end it makes the clean log.
TEST_P(LogAfterAStoppedRun, ALogWhoseEarlierRunCannotBeEndedIsRefusedWithItsBox) {
    const auto clean = CleanLog(true);
    const std::wstring partWay = L"Gen RDT_WS_Log Fail: the log an earlier run left part way could not be read to its end";
    const std::wstring armed = L"Gen RDT_WS_Log Fail: the RDT round an earlier run left could not be ended";
    struct Case {
        const char* name;
        bool rdtRound;        // the earlier run left an RDT round, else a whole-system log part way
        const char* call;     // failing in the second run
        unsigned nth;
        const std::wstring* cause;
    } cases[] = {
        {"execute of the drain", false, "VaLLFExecute", 1, &partWay},
        {"second execute of the drain", false, "VaLLFExecute", 2, &partWay},
        {"tag read of the drain", false, "VaReadReg", 1, &partWay},
        {"selector write of the round's end", true, "VaWriteReg", 1, &armed},
        {"round write of the round's end", true, "VaWriteReg", 2, &armed},
        {"execute of the round's end", true, "VaLLFExecute", 1, &armed},
    };
    const std::vector<std::uint8_t> earlier(5000, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Build();
        if (HasFatalFailure()) return;
        FailAt("VaLLFExecute", c.rdtRound ? 1 : 2);
        EXPECT_EQ(Log(!c.rdtRound), 0);
        std::filesystem::remove(folder_ / "Rdt_WS_Log_1.bin");  // what that run read
        optest::WriteFile(WsLog(), earlier);
        log_.Clear();
        FailAt(c.call, c.nth);
        const std::size_t boxes = window_.host.Boxes().size();
        EXPECT_EQ(Log(true), 0);
        EXPECT_TRUE(ReadFile(WsLog()) == earlier) << "the earlier log as it was";
        EXPECT_FALSE(std::filesystem::exists(folder_ / "Rdt_WS_Log_1.bin")) << "nothing of the log read";
        EXPECT_EQ(BoxesSince(boxes), std::vector<std::wstring>{*c.cause + L"\r\n" + folder_.wide() +
                                                               L"Rdt_WS_Log.bin left as it was\r\nThis run's data: none"});
        EXPECT_EQ(log_.Count(L"One Execute Done"), 0u);

        EXPECT_EQ(Log(true), 1);
        EXPECT_TRUE(ReadFile(WsLog()) == clean);
        std::filesystem::remove(WsLog());
    }
}

}  // namespace
