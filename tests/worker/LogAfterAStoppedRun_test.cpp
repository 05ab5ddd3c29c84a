// Through the worker: a whole-system log that stopped part way, or an RDT round whose
// execute was refused, is ended before the drive's next log, also after a Scan, which
// gives every drive new objects and a new place while the drives' firmware keeps where it
// was.  A drive of the new list may be the one left part way: its first log ends what may
// have been left, and reads the log whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RdtLogFiles.h"
#include "tests/support/WorkerOnBench.h"

namespace {

using dctest::Msg;
using dctest::ReadFile;
using dctest::Serve;

// A QM4340 A drive and a QM4450 drive, each with a whole-system log of its own.
const std::string kBench =
    "[a]\nFamily=QM4340\nBus=SATA\nAttach=AHCI\nEdition=0\nMode=llf\nBlocks=1000000\nModel=VX QM4340 A\nSerial=A1\n"
    "WsLogCycles=3, 5, 2\n"
    "[q]\nFamily=QM4450\nBus=SATA\nAttach=AHCI\nMode=normal\nBlocks=1000000\nModel=VX QM4450\nSerial=Q1\nWsLogCycles=4, 4, 1\n";
const std::vector<int> kCycles[] = {{3, 5, 2}, {4, 4, 1}};

class LogAfterAStoppedRun : public dctest::WorkerOnBench {
protected:
    void SetUp() override {
        WorkerOnBench::SetUp();
        LoadAndScan(kBench, 2);
    }
    sim::DriveKey Key(int drive) const { return {sim::Library::SATA, drive}; }
    unsigned Executes(int drive) const { return sim::TheBench().CallCount(Key(drive), "VaLLFExecute"); }
    void FailAt(int drive, const char* call, unsigned nth) {
        ASSERT_TRUE(sim::TheBench().AddFault(Key(drive), call, sim::TheBench().CallCount(Key(drive), call) + nth));
    }
    std::filesystem::path WsLog() const { return folder_ / "Rdt_WS_Log.bin"; }
    // The action on the drive: the box it showed, and the debug log.
    struct Shown {
        std::wstring box;
        std::wstring log;
    };
    Shown Action(int drive, std::uint32_t message) {
        Select(drive);
        dctest::LogCapture log;
        const std::size_t boxes = window_.host.Boxes().size();
        Serve(worker_, message);
        const auto all = window_.host.Boxes();
        return {all.size() == boxes + 1 ? all.back().text : L"<" + std::to_wstring(all.size() - boxes) + L" boxes>",
                log.text};
    }
    static bool StartsWith(const std::wstring& text, const std::wstring& start) { return text.rfind(start, 0) == 0; }
};

TEST_F(LogAfterAStoppedRun, ARetryOnTheSameListReadsTheLogWhole) {
    if (HasFatalFailure()) return;
    // This program's first log of the drive, to its end: from then on it knows where the log stands.
    EXPECT_EQ(Action(0, WM_GEN_WS_RDT_LOG).box, L"Gen RDT_WS_Log Done");
    FailAt(0, "VaLLFExecute", 2);
    EXPECT_TRUE(StartsWith(Action(0, WM_GEN_WS_RDT_LOG).box, L"Gen RDT_WS_Log Fail: log not read whole"));
    const Shown retry = Action(0, WM_GEN_WS_RDT_LOG);
    EXPECT_EQ(retry.box, L"Gen RDT_WS_Log Done");
    EXPECT_TRUE(ReadFile(WsLog()) == dctest::WsLogFile(kCycles[0])) << "from the first cycle";
    EXPECT_NE(retry.log.find(L"read to its last tag and discarded"), std::wstring::npos) << plat::WideToNarrow(retry.log);
}

TEST_F(LogAfterAStoppedRun, AfterAScanADriveLeftPartWayIsReadWhole) {
    if (HasFatalFailure()) return;
    // This program's first logs of the drives, to their ends.
    for (int drive : {0, 1}) EXPECT_EQ(Action(drive, WM_GEN_WS_RDT_LOG).box, L"Gen RDT_WS_Log Done");
    FailAt(0, "VaReadReg", 5);  // the first tag word of the second cycle
    EXPECT_TRUE(StartsWith(Action(0, WM_GEN_WS_RDT_LOG).box, L"Gen RDT_WS_Log Fail"));

    worker_.Dispatch(Msg(WM_SCAN_DEVICE));
    ASSERT_EQ(worker_.DeviceCount(), 2);
    for (int drive : {0, 1}) {
        SCOPED_TRACE(drive);
        const Shown shown = Action(drive, WM_GEN_WS_RDT_LOG);
        EXPECT_EQ(shown.box, L"Gen RDT_WS_Log Done");
        EXPECT_TRUE(ReadFile(WsLog()) == dctest::WsLogFile(kCycles[drive])) << "the log whole";
        EXPECT_NE(shown.log.find(L"may be this drive"), std::wstring::npos) << plat::WideToNarrow(shown.log);
        // Ended once: the next log of the drive is its cycles alone.
        const unsigned executes = Executes(drive);
        EXPECT_EQ(Action(drive, WM_GEN_WS_RDT_LOG).box, L"Gen RDT_WS_Log Done");
        EXPECT_EQ(Executes(drive) - executes, kCycles[drive].size());
        EXPECT_TRUE(ReadFile(WsLog()) == dctest::WsLogFile(kCycles[drive]));
    }
}

// The drain of the log after a Scan reads the window's tags, where an RDT round's answer
// leaves those of an earlier cycle past its own 16 KiB: a last tag there would end the drain
// at the round's answer with the log still part way.  A last cycle of six blocks leaves one,
// a run stopped after its first cycle leaves the log part way.
TEST_F(LogAfterAStoppedRun, ARoundRefusedBeforeAScanIsNotTheNextLogsFirstCycle) {
    if (HasFatalFailure()) return;
    LoadAndScan("[w]\nFamily=QM4340\nBus=SATA\nAttach=AHCI\nEdition=0\nMode=llf\nBlocks=1000000\nModel=VX QM4340 A\n"
                "Serial=W1\nWsLogCycles=3, 6\n",
                1);
    if (HasFatalFailure()) return;
    const std::vector<int> cycles = {3, 6};
    EXPECT_EQ(Action(0, WM_GEN_WS_RDT_LOG).box, L"Gen RDT_WS_Log Done");
    FailAt(0, "VaReadReg", 1);  // the first tag word of the first cycle
    EXPECT_TRUE(StartsWith(Action(0, WM_GEN_WS_RDT_LOG).box, L"Gen RDT_WS_Log Fail"));
    FailAt(0, "VaLLFExecute", 1);
    const Shown refused = Action(0, WM_GEN_RDT_LOG);
    EXPECT_TRUE(StartsWith(refused.box, L"Gen RDT_Log Fail")) << plat::WideToNarrow(refused.box);
    EXPECT_NE(refused.log.find(L"LLFExcute fail"), std::wstring::npos) << "the round was written";
    worker_.Dispatch(Msg(WM_SCAN_DEVICE));
    ASSERT_EQ(worker_.DeviceCount(), 1);
    EXPECT_EQ(Action(0, WM_GEN_WS_RDT_LOG).box, L"Gen RDT_WS_Log Done");
    EXPECT_TRUE(ReadFile(WsLog()) == dctest::WsLogFile(cycles))
        << ReadFile(WsLog()).size() << " bytes: the log whole, its first cycle first";
}

}  // namespace
