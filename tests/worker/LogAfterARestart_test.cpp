// Through the worker, across a program restart (a new worker on the same drives of the
// built-in bench): the drive's firmware keeps its whole-system log's place and an RDT round
// no execute took, while the new program knows nothing of them.  Its first log of each drive
// gives the clean run's file byte for byte, whatever a run of the earlier program left.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "app/TestThread.h"
#include "operation/NandFlashConfig.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/support/FileBytes.h"
#include "tests/support/RdtLogFiles.h"
#include "tests/support/WorkerOnBench.h"

namespace {

using dctest::Msg;
using dctest::ReadFile;
using dctest::Serve;

// The built-in bench's drives that have a whole-system log: their place in the worker's
// list, in the SATA library's, and their WsLogCycles.
struct Drive {
    const char* name;
    int index;
    sim::DriveKey key;
    std::vector<int> cycles;
};
const Drive kA{"QM4340 A", 3, {sim::Library::SATA, 1}, {3, 5, 2}};
const Drive kB{"QM4340 B", 4, {sim::Library::SATA, 2}, {2}};
const Drive kQM4450{"QM4450", 5, {sim::Library::SATA, 3}, {4, 4, 1}};

class LogAfterARestart : public dctest::WorkerOnBench {
protected:
    // The program closed and started again: a new worker, the process-wide configuration
    // empty, its first scan.
    CTestThread& NewProgram() {
        program_.reset();
        NandFlashConfig::ClearConfigInfo();
        program_ = std::make_unique<CTestThread>();
        program_->Dispatch(Msg(WM_SCAN_DEVICE));
        EXPECT_EQ(program_->DeviceCount(), 7);
        return *program_;
    }
    // The one box the action on the drive showed.
    std::wstring Action(CTestThread& program, const Drive& d, std::uint32_t message) {
        Serve(program, WM_SELECT_DEVICE, d.index);
        const std::size_t boxes = window_.host.Boxes().size();
        Serve(program, message);
        const auto all = window_.host.Boxes();
        return all.size() == boxes + 1 ? all.back().text : L"<" + std::to_wstring(all.size() - boxes) + L" boxes>";
    }
    unsigned Calls(const Drive& d, const char* call) const { return sim::TheBench().CallCount(d.key, call); }
    void FailAt(const Drive& d, const char* call, unsigned nth) {
        ASSERT_TRUE(sim::TheBench().AddFault(d.key, call, Calls(d, call) + nth));
    }
    std::filesystem::path WsLog() const { return folder_ / "Rdt_WS_Log.bin"; }
    static bool StartsWith(const std::wstring& text, const std::wstring& start) { return text.rfind(start, 0) == 0; }

    std::unique_ptr<CTestThread> program_;
};

// A fresh program's first log of a fresh drive knows nothing of the drive yet: it may end a
// round and read the log to its last tag first, but what it writes is the log whole, and
// it costs no more than one round's end and one pass of tag words over the log.
TEST_F(LogAfterARestart, AFreshProgramsFirstLogIsTheLogWholeAndItsNextCostsTheLogAlone) {
    for (const Drive& d : {kA, kB, kQM4450}) {
        SCOPED_TRACE(d.name);
        LoadAndScan();
        if (HasFatalFailure()) return;
        CTestThread& program = NewProgram();
        const unsigned cycles = static_cast<unsigned>(d.cycles.size());
        const unsigned blocks = static_cast<unsigned>(std::accumulate(d.cycles.begin(), d.cycles.end(), 0));
        const auto whole = dctest::WsLogFile(d.cycles);
        for (bool first : {true, false}) {
            SCOPED_TRACE(first ? "first log" : "second log");
            const unsigned executes = Calls(d, "VaLLFExecute");
            const unsigned reads = Calls(d, "VaReadBlk");
            const unsigned tags = Calls(d, "VaReadReg");
            EXPECT_EQ(Action(program, d, WM_GEN_WS_RDT_LOG), L"Gen RDT_WS_Log Done");
            EXPECT_TRUE(ReadFile(WsLog()) == whole) << ReadFile(WsLog()).size() << " bytes";
            // Data blocks only for the file; tag words: a cycle's data blocks and its tag.
            EXPECT_EQ(Calls(d, "VaReadBlk") - reads, blocks * 8);
            if (first) {
                EXPECT_LE(Calls(d, "VaLLFExecute") - executes, 1 + 2 * cycles);
                EXPECT_LE(Calls(d, "VaReadReg") - tags, 2 * (blocks + cycles));
            } else {
                EXPECT_EQ(Calls(d, "VaLLFExecute") - executes, cycles);
                EXPECT_EQ(Calls(d, "VaReadReg") - tags, blocks + cycles);
            }
        }
    }
}

// A run of the earlier program that left the log part way or a round armed: the new
// program's first whole-system log is the clean run's file.  Also where the new program
// ran a log to its end on another drive and scanned again before: nothing it saw tells it
// of this drive.
TEST_F(LogAfterARestart, WhatAnEarlierProgramLeftIsNotTakenAsThisProgramsLog) {
    struct Case {
        const char* name;
        Drive drive;
        std::uint32_t firstAction;
        const char* call;
        unsigned nth;
        bool scanAfterAnotherDrivesLog;
    };
    // The first tag word of the second cycle is read cycles[0] + 2.
    const Case cases[] = {
        {"tag read of the second cycle", kA, WM_GEN_WS_RDT_LOG, "VaReadReg", 3 + 2, false},
        {"second execute", kA, WM_GEN_WS_RDT_LOG, "VaLLFExecute", 2, false},
        {"third execute", kA, WM_GEN_WS_RDT_LOG, "VaLLFExecute", 3, false},
        {"a round's execute refused", kA, WM_GEN_RDT_LOG, "VaLLFExecute", 1, false},
        {"tag read of the second cycle, a Scan after another drive's log", kA, WM_GEN_WS_RDT_LOG, "VaReadReg", 5, true},
        {"a round's execute refused, a Scan after another drive's log", kA, WM_GEN_RDT_LOG, "VaLLFExecute", 1, true},
        {"a round's execute refused", kB, WM_GEN_RDT_LOG, "VaLLFExecute", 1, false},
        {"tag read of the second cycle", kQM4450, WM_GEN_WS_RDT_LOG, "VaReadReg", 4 + 2, false},
        {"second execute", kQM4450, WM_GEN_WS_RDT_LOG, "VaLLFExecute", 2, false},
        {"a round's execute refused", kQM4450, WM_GEN_RDT_LOG, "VaLLFExecute", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.drive.name << ": " << c.name);
        LoadAndScan();
        if (HasFatalFailure()) return;
        // The clean run: a program's only log of the drive.
        EXPECT_EQ(Action(NewProgram(), c.drive, WM_GEN_WS_RDT_LOG), L"Gen RDT_WS_Log Done");
        const auto clean = ReadFile(WsLog());
        ASSERT_TRUE(clean == dctest::WsLogFile(c.drive.cycles)) << clean.size() << " bytes";
        std::filesystem::remove(WsLog());

        LoadAndScan();
        if (HasFatalFailure()) return;
        CTestThread& earlier = NewProgram();
        FailAt(c.drive, c.call, c.nth);
        const std::wstring failed = Action(earlier, c.drive, c.firstAction);
        EXPECT_TRUE(StartsWith(failed, c.firstAction == WM_GEN_WS_RDT_LOG ? L"Gen RDT_WS_Log Fail" : L"Gen RDT_Log Fail"))
            << plat::WideToNarrow(failed);

        CTestThread& program = NewProgram();
        if (c.scanAfterAnotherDrivesLog) {
            const Drive& other = c.drive.index == kA.index ? kQM4450 : kA;
            EXPECT_EQ(Action(program, other, WM_GEN_WS_RDT_LOG), L"Gen RDT_WS_Log Done");
            program.Dispatch(Msg(WM_SCAN_DEVICE));
            ASSERT_EQ(program.DeviceCount(), 7);
        }
        EXPECT_EQ(Action(program, c.drive, WM_GEN_WS_RDT_LOG), L"Gen RDT_WS_Log Done");
        const auto log = ReadFile(WsLog());
        EXPECT_TRUE(log == clean) << log.size() << " bytes, the clean run's " << clean.size();
    }
}

}  // namespace
