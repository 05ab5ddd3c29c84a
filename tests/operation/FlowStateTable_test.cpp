// The production flows of every family as a table: flow state, EA mode, IC edition, whole
// system, clear flow, PROGRAM_EFUSE, DEBUG_MODE and a failing step, against the steps the
// flow calls (in order, with their arguments and the step counter at each call), the
// WM_MP_* messages it posts and the pauses it takes.  The entry runs on a simulated drive;
// the flow's steps are recorded.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "operation/families/MPTestOperationQM4120Nvme.h"
#include "operation/families/MPTestOperationQM4120Sata.h"
#include "operation/families/MPTestOperationQM4230Nvme.h"
#include "operation/families/MPTestOperationQM4340Sata.h"
#include "operation/families/MPTestOperationQM4340SataVb.h"
#include "operation/families/MPTestOperationQM4450Sata.h"
#include "tests/operation/FlowFixture.h"
#include "tests/operation/FlowRecording.h"
#include "tests/operation/OperationFixture.h"

namespace {

using optest::Posted;
using optest::RecordingFlows;
using optest::RecordingQM4340Flows;

// The DUT number the flow is reset with; it comes back as wParam of WM_MP_FINISHED.
constexpr int kDut = 2;
// Each counted step pauses this long on the virtual clock; Run checks the total.
constexpr int kStepDelayMs = 1000;

// WM_MP_FINISHED carries lParam 1 for a pass and 0 for a failure.
const Posted kFinishedPass{WM_MP_FINISHED, kDut, 1};
const Posted kFinishedFail{WM_MP_FINISHED, kDut, 0};
const Posted kPassEnd{WM_MP_PASS, 0, 0};
const Posted kFail{WM_MP_FAIL, 0, 0};
// A pass that carries the state to continue at, for example PassState(3) after stage A.
Posted PassState(int state) { return {WM_MP_PASS, state, 0}; }

// The entry Enter calls: kStart calls StartOperation(state); kStartDefault and kStartClear are
// taken only for version B.
enum Entry { kStart = 2, kStartDefault = 50, kStartClear = 51 };

// One flow run. steps is the expected Calls() string, posted is the expected WM_MP_* sequence, and
// the result Run expects is derived from posted.
struct Row {
    int state = 0;
    bool ea = false;
    int edition = 1;
    bool whole = false;
    bool clear = false;
    bool efuse = false;
    bool debug = false;
    const char* failing = "";
    std::string steps;
    std::vector<Posted> posted;
    Entry entry = kStart;
    bool spiInFlow = false;  // version B only
    int settleMs = 0;        // a pause that is no step
};

// The formats of the flows, as the tables spell them.
const std::string kFormat = "CheckFlashType DownloadBanka1 DownloadConfig LlfInit(30000,60000) DoLlf";
// With PROGRAM_EFUSE set to 1, WriteSettingToEfuse takes the place of CheckFlashType.
const std::string kFormatEfuse = "WriteSettingToEfuse DownloadBanka1 DownloadConfig LlfInit(30000,60000) DoLlf";
const std::string kFormatFc =
    "CheckFlashType DownloadBanka1 DownloadConfig DownloadFcTables LlfInit(30000,60000) DoLlf";
// The erase a whole-system row takes; its LlfInit waits 10000 ms where the format waits 30000.
const std::string kEraseWhole = "SwitchToLlfMode DownloadConfig LlfInit(10000,60000) EraseNandFlash(1)";

class FlowStateTable : public optest::FlowOnBenchTest {
protected:
    // ClearConfigInfo on both sides, so the PROGRAM_EFUSE key each row adds does not carry into
    // another test.
    void SetUp() override {
        FlowOnBenchTest::SetUp();
        NandFlashConfig::ClearConfigInfo();
    }
    void TearDown() override {
        NandFlashConfig::ClearConfigInfo();
        FlowOnBenchTest::TearDown();
    }
    // Runs every row on a fresh drive of the family and a fresh recording object.
    template <class Recording>
    void Run(const char* family, const char* bus, const std::vector<Row>& rows) {
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& row = rows[i];
            SCOPED_TRACE("row " + std::to_string(i + 1) + ": " + row.steps);
            // An EA row builds the drive with "EaMode=1" in its configuration text.
            BuildDrive(family, bus, row.ea ? "EaMode=1\n" : "");
            // ASSERTs inside BuildDrive end only that helper, so a fatal failure is checked here
            // before ssd_ is used.
            if (HasFatalFailure()) return;
            auto rec = std::make_unique<Recording>();
            // Reset with the DUT number, then init, then attach the device, before the drive
            // fields below are set.
            rec->ResetOperation(kDut);
            rec->InitOperation();
            rec->SetSsdDevice(ssd_.get());
            ssd_->m_nIcEdition = static_cast<std::uint8_t>(row.edition);
            // A whole-system row gives the drive twice the LBA count of the other rows, and that
            // is the only way it differs from them.
            ssd_->m_ullLbaCount = row.whole ? 2 * 1048576 : 1048576;
            rec->m_nStepDelay = kStepDelayMs;
            // The flash-type step reads it from the configuration in use.
            ASSERT_EQ(
                NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"PROGRAM_EFUSE", row.efuse ? L"1" : L"0"), 1);
            rec->m_bDebugMode = row.debug;
            rec->m_bClearFlow = row.clear;
            rec->m_bSpiDownloadInFlow = row.spiInFlow;
            rec->failing = row.failing;
            // Cleared so that MpMessages returns only this row's messages.
            window_.sink.Clear();
            const auto start = clock_.clock().NowMs();
            const int result = Enter(*rec, row);
            // For example, {PassState(3)} counts as a pass and expects result 1, while
            // {kFinishedFail, kFail} expects 0.
            const bool passed = !row.posted.empty() && row.posted.front() != kFinishedFail;
            EXPECT_EQ(result, passed ? 1 : 0);
            EXPECT_EQ(rec->Calls(), row.steps);
            EXPECT_EQ(MpMessages(), row.posted);
            // Every step counts the steps that passed before it; the log dump after a
            // failure sees the failed one uncounted, and takes no pause.
            unsigned pauses = 0;
            // For the row "DownloadCodeForUnlockSpi SwitchToLlfMode SaveLogInfo" failing at
            // SwitchToLlfMode, the counters are 0, 1, 1, and there are two pauses, 2000 ms in all.
            for (std::size_t k = 0; k < rec->steps.size(); ++k) {
                if (rec->steps[k].call == "SaveLogInfo") {
                    EXPECT_EQ(rec->steps[k].stepIndex, static_cast<int>(k) - 1);
                } else {
                    EXPECT_EQ(rec->steps[k].stepIndex, static_cast<int>(k)) << rec->steps[k].call;
                    ++pauses;
                }
            }
            // The failed step's pause counts, the log dump's does not, and settleMs adds any pause
            // that is no step.
            EXPECT_EQ(clock_.clock().NowMs() - start, pauses * kStepDelayMs + row.settleMs);
            // A drive that was asked nothing but its mode is closed as often as opened.
            EXPECT_TRUE(sim::TheBench().AllBalanced());
        }
    }

    template <class Recording>
    int Enter(Recording& rec, const Row& row) {
        // Checked at compile time because only version B has StartOperationDefault and
        // StartMPClear; the other families never reach those calls.
        if constexpr (std::is_base_of_v<MPTestOperationQM4340SataVb, Recording>) {
            if (row.entry == kStartDefault) return rec.StartOperationDefault();
            if (row.entry == kStartClear) {
                // Slot 51 runs the clear flow as it finds the object.
                rec.m_bWholeSystem = row.whole;
                rec.m_bEaMode = row.ea;
                return rec.StartMPClear();
            }
        }
        return rec.StartOperation(row.state);
    }

};

// The base stages: stage A leaves EA mode and passes at state 3, stage B writes the SPI flash and
// passes at 4, and stage C formats. Whole-system rows erase first, and clear rows end with the
// finished pass.
TEST_F(FlowStateTable, BaseFlowsAsTheQM4230UsesThem) {
    Run<RecordingFlows<MPTestOperationQM4230Nvme>>(
        "QM4230", "NVMe",
        {
            // Stage A: out of EA mode, unlocking where the edition needs it.
            {.state = 0, .ea = true, .edition = 1, .steps = "ReturnToRomCode", .posted = {PassState(3)}},
            {.state = 0, .ea = true, .edition = 2,
             .steps = "DownloadCodeForUnlockSpi SwitchToLlfMode ReturnToRomCode", .posted = {PassState(3)}},
            {.state = 7, .ea = true, .edition = 3, .debug = true, .failing = "ReturnToRomCode",
             .steps = "DownloadCodeForUnlockSpi SwitchToLlfMode ReturnToRomCode SaveLogInfo",
             .posted = {kFinishedFail, kFail}},
            {.state = 0, .ea = true, .edition = 2, .debug = true, .failing = "SwitchToLlfMode",
             .steps = "DownloadCodeForUnlockSpi SwitchToLlfMode SaveLogInfo", .posted = {kFinishedFail, kFail}},
            // Stage B: the SPI flash, from ROM code.
            {.state = 3, .ea = false, .edition = 2, .steps = "DownloadSpi WriteSettingToSip", .posted = {PassState(4)}},
            {.state = 3, .ea = false, .debug = true, .steps = "DownloadSpi WriteSettingToSip",
             .posted = {PassState(4)}},
            {.state = 0, .ea = false, .edition = 3, .steps = "DownloadSpi WriteSettingToSip", .posted = {PassState(4)}},
            {.state = 0, .ea = false, .failing = "WriteSettingToSip", .steps = "DownloadSpi WriteSettingToSip",
             .posted = {kFinishedFail, kFail}},
            // Stage C: the format.
            {.state = 4, .ea = false, .debug = true, .steps = kFormat, .posted = {kFinishedPass, kPassEnd}},
            {.state = 4, .ea = true, .efuse = true, .steps = kFormatEfuse, .posted = {kFinishedPass, kPassEnd}},
            {.state = 3, .ea = true, .edition = 2, .debug = true, .failing = "DoLlf", .steps = kFormat + " SaveLogInfo",
             .posted = {kFinishedFail, kFail}},
            {.state = 4, .failing = "DownloadBanka1", .steps = "CheckFlashType DownloadBanka1",
             .posted = {kFinishedFail, kFail}},
            // A whole system: erased, back to ROM code, continued at state 3.
            {.state = 0, .ea = true, .edition = 2, .whole = true, .steps = kEraseWhole + " ReturnToRomCode",
             .posted = {PassState(3)}},
            {.state = 4, .whole = true, .debug = true, .failing = "EraseNandFlash",
             .steps = kEraseWhole + " SaveLogInfo", .posted = {kFinishedFail, kFail}},
            // The clear flow.
            {.ea = true, .edition = 2, .clear = true,
             .steps = "DownloadCodeForUnlockSpi SwitchToLlfMode ReturnToRomCode", .posted = {kFinishedPass, kPassEnd}},
            {.ea = false, .edition = 2, .clear = true, .steps = "ReturnToRomCode", .posted = {kFinishedPass, kPassEnd}},
            {.ea = true, .edition = 1, .clear = true, .steps = "ReturnToRomCode", .posted = {kFinishedPass, kPassEnd}},
            {.ea = true, .whole = true, .clear = true, .steps = kEraseWhole + " ReturnToRomCode",
             .posted = {kFinishedPass, kPassEnd}},
            {.ea = true, .edition = 3, .clear = true, .debug = true, .failing = "DownloadCodeForUnlockSpi",
             .steps = "DownloadCodeForUnlockSpi SaveLogInfo", .posted = {kFinishedFail, kFail}},
        });
}

TEST_F(FlowStateTable, QM4120OverNvme) {
    // DownloadBanka1File is recorded with its path relative to the firmware folder.
    const std::string unlock = "DownloadBanka1File(unlock_spi_nvme.ram) UnlockSpi";
    Run<RecordingFlows<MPTestOperationQM4120Nvme>>(
        "QM4120", "NVMe",
        {
            {.state = 0, .ea = true, .edition = 2, .steps = unlock + " ReturnToRomCode", .posted = {PassState(3)}},
            {.state = 5, .ea = true, .edition = 1, .steps = "ReturnToRomCode", .posted = {PassState(3)}},
            {.state = 0, .ea = true, .edition = 3, .failing = "UnlockSpi", .steps = unlock,
             .posted = {kFinishedFail, kFail}},
            {.state = 3, .ea = false, .edition = 2, .steps = "DownloadSpi WriteSettingToSip", .posted = {PassState(4)}},
            {.state = 3, .ea = true, .edition = 2, .steps = kFormat, .posted = {kFinishedPass, kPassEnd}},
            {.state = 4, .efuse = true, .debug = true, .failing = "LlfInit",
             .steps = "WriteSettingToEfuse DownloadBanka1 DownloadConfig LlfInit(30000,60000) SaveLogInfo",
             .posted = {kFinishedFail, kFail}},
            {.state = 0, .ea = false, .whole = true, .steps = kEraseWhole + " ReturnToRomCode",
             .posted = {PassState(3)}},
            {.state = 0, .ea = true, .whole = true, .failing = "ReturnToRomCode",
             .steps = kEraseWhole + " ReturnToRomCode", .posted = {kFinishedFail, kFail}},
            {.whole = true, .clear = true, .steps = kEraseWhole + " ReturnToRomCode",
             .posted = {kFinishedPass, kPassEnd}},
            // The clear flow asks the edition only, not EA mode.
            {.ea = false, .edition = 3, .clear = true, .steps = unlock + " ReturnToRomCode",
             .posted = {kFinishedPass, kPassEnd}},
            {.ea = true, .edition = 1, .clear = true, .steps = "ReturnToRomCode", .posted = {kFinishedPass, kPassEnd}},
            {.edition = 2, .clear = true, .debug = true, .failing = "DownloadBanka1File",
             .steps = "DownloadBanka1File(unlock_spi_nvme.ram) SaveLogInfo", .posted = {kFinishedFail, kFail}},
        });
}

// The SATA flow runs the stages it needs in one pass and posts only WM_MP_FINISHED, with no
// WM_MP_PASS or WM_MP_FAIL.
TEST_F(FlowStateTable, QM4120OverSata) {
    const std::string unlock = "DownloadBanka1File(unlock_spi_sata.ram) UnlockSpi";
    const std::string spi = "DownloadSpi WriteSettingToSip ReturnToSpiCode";
    Run<RecordingFlows<MPTestOperationQM4120Sata>>(
        "QM4120", "SATA",
        {
            // One pass whatever the state; only the end is posted.
            {.state = 0, .ea = true, .edition = 2, .steps = "ReturnToRomCode " + unlock + " " + spi + " " + kFormat,
             .posted = {kFinishedPass}},
            {.state = 3, .ea = true, .edition = 1, .steps = spi + " " + kFormat, .posted = {kFinishedPass}},
            {.state = 4, .ea = false, .edition = 2, .efuse = true, .steps = spi + " " + kFormatEfuse,
             .posted = {kFinishedPass}},
            {.state = 0, .debug = true, .failing = "ReturnToSpiCode", .steps = spi + " SaveLogInfo",
             .posted = {kFinishedFail}},
            {.state = 0, .ea = true, .edition = 3, .failing = "ReturnToRomCode", .steps = "ReturnToRomCode",
             .posted = {kFinishedFail}},
            // A whole system: erased, SPI written and reset, then formatted; from state 4
            // straight to the format.
            {.state = 0, .whole = true,
             .steps = "DeletePartitionInfo " + kEraseWhole +
                      " ReturnToRomCode DownloadSpi WriteSettingToSip ResetDevice(2) " + kFormat,
             .posted = {kFinishedPass}},
            {.state = 4, .ea = true, .whole = true, .steps = kFormat, .posted = {kFinishedPass}},
            {.state = 0, .whole = true, .debug = true, .failing = "DeletePartitionInfo",
             .steps = "DeletePartitionInfo SaveLogInfo", .posted = {kFinishedFail}},
            {.state = 0, .whole = true, .failing = "ResetDevice",
             .steps = "DeletePartitionInfo " + kEraseWhole +
                      " ReturnToRomCode DownloadSpi WriteSettingToSip ResetDevice(2)",
             .posted = {kFinishedFail}},
            // The clear flow.
            {.whole = true, .clear = true, .steps = kEraseWhole + " ClearSpiTagAndSetting", .posted = {kFinishedPass}},
            {.ea = false, .edition = 2, .clear = true, .steps = "ReturnToRomCode " + unlock + " ClearSpiTagAndSetting",
             .posted = {kFinishedPass}},
            {.ea = true, .edition = 1, .clear = true, .steps = "ClearSpiTagAndSetting", .posted = {kFinishedPass}},
            {.edition = 3, .clear = true, .debug = true, .failing = "ReturnToRomCode",
             .steps = "ReturnToRomCode SaveLogInfo", .posted = {kFinishedFail}},
        });
}

// Version A's flows, which the QM4450 runs too.
std::vector<Row> VersionARows() {
    // The same unlock, SPI and clear-flow spellings serve both families that run these rows.
    const std::string unlock = "DownloadBanka1File(qm4340A_llf_for_spiwp_unlock.ram) UnlockSpi";
    const std::string spi = "PatchForVersionA DownloadSpi WriteSettingToSip SetLlfTag ReturnToSpiCode";
    const std::string clearWhole =
        "AutoGenConfig SwitchToLlfMode ResetDevice(2) DownloadBanka1 DownloadConfig DownloadFcTables "
        "LlfInit(30000,60000) EraseNandFlash(1) ClearSpiTagAndSetting";
    // In the rows below that set no state the flow starts at 0.
    return {
        {.ea = true, .edition = 2, .steps = "AutoGenConfig " + unlock + " ResetDevice(0) " + spi + " " + kFormatFc,
         .posted = {kFinishedPass}},
        {.state = 3, .ea = false, .efuse = true,
         .steps = "AutoGenConfig " + spi +
                  " WriteSettingToEfuse DownloadBanka1 DownloadConfig DownloadFcTables LlfInit(30000,60000) DoLlf",
         .posted = {kFinishedPass}},
        {.debug = true, .failing = "AutoGenConfig", .steps = "AutoGenConfig SaveLogInfo", .posted = {kFinishedFail}},
        {.ea = true, .failing = "DownloadFcTables",
         .steps = "AutoGenConfig " + unlock + " ResetDevice(0) " + spi +
                  " CheckFlashType DownloadBanka1 DownloadConfig DownloadFcTables",
         .posted = {kFinishedFail}},
        // A whole system: partitions deleted in EA mode only; outside it a settle time.
        {.ea = true, .whole = true,
         .steps = "DeletePartitionInfo AutoGenConfig SwitchToLlfMode ResetDevice(0) " + spi + " " + kFormatFc,
         .posted = {kFinishedPass}},
        {.ea = false, .whole = true, .steps = "AutoGenConfig SwitchToLlfMode " + spi + " " + kFormatFc,
         .posted = {kFinishedPass}, .settleMs = 5000},
        {.ea = false, .whole = true, .debug = true, .failing = "SetLlfTag",
         .steps = "AutoGenConfig SwitchToLlfMode PatchForVersionA DownloadSpi WriteSettingToSip SetLlfTag SaveLogInfo",
         .posted = {kFinishedFail}, .settleMs = 5000},
        // The clear flow.
        {.ea = true, .whole = true, .clear = true, .steps = "DeletePartitionInfo " + clearWhole,
         .posted = {kFinishedPass}},
        {.ea = false, .whole = true, .clear = true, .steps = clearWhole, .posted = {kFinishedPass}},
        {.ea = true, .edition = 1, .clear = true, .steps = "PatchForVersionA " + unlock + " ClearSpiTagAndSetting",
         .posted = {kFinishedPass}},
        {.clear = true, .debug = true, .failing = "ClearSpiTagAndSetting",
         .steps = "PatchForVersionA " + unlock + " ClearSpiTagAndSetting SaveLogInfo", .posted = {kFinishedFail}},
    };
}

// RecordingQM4340Flows also records AutoGenConfig, PatchForVersionA and SetLlfTag, the family's
// own steps.
TEST_F(FlowStateTable, QM4340VersionA) {
    Run<RecordingQM4340Flows<MPTestOperationQM4340Sata>>("QM4340", "SATA", VersionARows());
}

// The QM4450 is given exactly the version A rows and is expected to call the same steps.
TEST_F(FlowStateTable, QM4450RunsTheVersionAFlows) {
    Run<RecordingQM4340Flows<MPTestOperationQM4450Sata>>("QM4450", "SATA", VersionARows());
}

TEST_F(FlowStateTable, QM4340VersionB) {
    // Unlike version A, the SPI part here has no PatchForVersionA.
    const std::string spi = "DownloadSpi WriteSettingToSip SetLlfTag ReturnToSpiCode";
    Run<RecordingQM4340Flows<MPTestOperationQM4340SataVb>>(
        "QM4340", "SATA",
        {
            // Slot 50 starts at state 0; the SPI part is skipped unless asked for.
            {.ea = true, .steps = "AutoGenConfig SwitchToLlfMode " + kFormatFc, .posted = {kFinishedPass},
             .entry = kStartDefault},
            {.ea = true, .steps = "AutoGenConfig SwitchToLlfMode ResetDevice(0) " + spi + " " + kFormatFc,
             .posted = {kFinishedPass}, .spiInFlow = true},
            {.ea = false, .steps = "AutoGenConfig SwitchToLlfMode " + spi + " " + kFormatFc, .posted = {kFinishedPass},
             .spiInFlow = true},
            {.debug = true, .failing = "DownloadFcTables",
             .steps = "AutoGenConfig SwitchToLlfMode CheckFlashType DownloadBanka1 DownloadConfig DownloadFcTables "
                      "SaveLogInfo",
             .posted = {kFinishedFail}, .entry = kStartDefault},
            // A whole system.
            {.ea = true, .whole = true,
             .steps = "DeletePartitionInfo AutoGenConfig SwitchToLlfMode ResetDevice(2) " + kFormatFc,
             .posted = {kFinishedPass}},
            {.ea = false, .whole = true,
             .steps = "DeletePartitionInfo AutoGenConfig SwitchToLlfMode " + spi + " " + kFormatFc,
             .posted = {kFinishedPass}, .spiInFlow = true, .settleMs = 5000},
            {.ea = true, .whole = true,
             .steps = "DeletePartitionInfo AutoGenConfig SwitchToLlfMode ResetDevice(0) " + spi + " " + kFormatFc,
             .posted = {kFinishedPass}, .spiInFlow = true},
            // Slot 51 and the clear flow through the entry.
            {.ea = false, .whole = true,
             .steps = "DeletePartitionInfo AutoGenConfig SwitchToLlfMode ResetDevice(2) DownloadBanka1 DownloadConfig "
                      "DownloadFcTables LlfInit(30000,60000) EraseNandFlash(1) ClearSpiTagAndSetting",
             .posted = {kFinishedPass}, .entry = kStartClear},
            {.ea = true, .debug = true, .steps = "SwitchToLlfMode ClearSpiTagAndSetting", .posted = {kFinishedPass},
             .entry = kStartClear},
            {.ea = true, .clear = true, .failing = "SwitchToLlfMode", .steps = "SwitchToLlfMode",
             .posted = {kFinishedFail}},
        });
}

// With its own slot 8 the QM4230 leaves EA mode never: the base one always fails.
TEST_F(FlowStateTable, TheQM4230StageAFailsAtTheBaseReturnToRomCode) {
    // Each case runs a stage A path that ends at ReturnToRomCode, in EA mode.
    struct Case {
        int edition;
        bool whole;
        const char* steps;
    } cases[] = {
        {1, false, "ReturnToRomCode"},
        {2, false, "DownloadCodeForUnlockSpi SwitchToLlfMode ReturnToRomCode"},
        {1, true, "SwitchToLlfMode DownloadConfig LlfInit(10000,60000) EraseNandFlash(1) ReturnToRomCode"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        BuildDrive("QM4230", "NVMe", "EaMode=1\n");
        if (HasFatalFailure()) return;
        RecordingFlows<MPTestOperationQM4230Nvme> rec;
        rec.ResetOperation(kDut);
        rec.InitOperation();
        rec.SetSsdDevice(ssd_.get());
        ssd_->m_nIcEdition = static_cast<std::uint8_t>(c.edition);
        ssd_->m_ullLbaCount = c.whole ? 2 * 1048576 : 1048576;
        // Only ReturnToRomCode runs the family's own version; every other step is recorded and
        // passes.
        rec.real = {"ReturnToRomCode"};
        window_.sink.Clear();
        // Every case ends with result 0 and the failure messages, whatever path led to
        // ReturnToRomCode.
        EXPECT_EQ(rec.StartOperation(0), 0);
        EXPECT_EQ(rec.Calls(), c.steps);
        EXPECT_EQ(MpMessages(), (std::vector<Posted>{kFinishedFail, kFail}));
    }
}

}  // namespace
