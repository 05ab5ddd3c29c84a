// The production flows: the entry, the three base flows with their stages, the frame every
// family's flows share (step pause, step counter, the end messages), and the steps that
// only the flows use: LLF mode, the LLF-all, the NAND erase, the log dump and the
// partition delete.
#include "device/DiskOperation.h"
#include "device/VtxSSD.h"
#include "operation/MPTestOperation.h"
#include "operation/SettingKeys.h"
#include "platform/text.h"

namespace {

// The erase answers at its own pace, whatever the configured poll interval.
constexpr int kEraseNandPolls = 30;
// Thirty polls 2 seconds apart give the erase about a minute before it is reported as timed out.
constexpr int kEraseNandPauseMs = 2000;

}  // namespace

// ---- the frame of every flow -------------------------------------------------------------

int MPTestOperation::FlowStep(int passed) {
    // The pause runs even after a failed step, so every attempted step costs m_nStepDelay.
    PauseMs(m_nStepDelay);
    // The counter moves only on a pass. Step titles, which are formatted with m_nStepIndex,
    // therefore number the steps that have passed so far.
    if (passed) ++m_nStepIndex;
    return passed;
}

int MPTestOperation::SetFlashTypeStep() {
    // The configuration in use decides whether the one-time fuse is burnt.
    const std::optional<std::uint32_t> programEfuse = ConfiguredSetting(
        L"MPTestOperation::SetFlashTypeStep", settingkey::kProgramEfuse, settingkey::kNothingBurnt);
    // If the setting cannot be had, the step fails under the title of message 7 and neither action
    // runs.
    if (!programEfuse) {
        SetDeviceInfo(GetMsgString(101), plat::Format(GetMsgString(7), m_nStepIndex));
        return 0;
    }
    // A nonzero setting burns the fuse. Zero only checks the flash type.
    return *programEfuse ? WriteSettingToEfuse() : CheckFlashType();
}

int MPTestOperation::UnlockSpiSteps() {
    // The && chain stops at the first failed step. Steps after it are neither run nor counted.
    return FlowStep(DownloadBanka1File(FirmwareFolder() + m_strUnlockRamFile)) && FlowStep(UnlockSpi());
}

int MPTestOperation::FormatSteps(bool withFcTables) {
    // Without FC tables, the parenthesised term is true and no step is counted for it, so LLF init
    // is numbered one lower.
    return FlowStep(SetFlashTypeStep()) && FlowStep(DownloadBanka1()) && FlowStep(DownloadConfig()) &&
           (!withFcTables || FlowStep(DownloadFcTables())) &&
           FlowStep(LlfInit(m_nLlfInitWaitTime, m_nLlfInitTimeout)) && FlowStep(DoLlf());
}

int MPTestOperation::EraseWholeSystemSteps() {
    // LLF init waits a third of the configured time here: 9000 ms becomes 3000, with the same
    // timeout. The erase then runs in mode 1.
    return FlowStep(SwitchToLlfMode()) && FlowStep(DownloadConfig()) &&
           FlowStep(LlfInit(m_nLlfInitWaitTime / 3, m_nLlfInitTimeout)) && FlowStep(EraseNandFlash(1));
}

void MPTestOperation::PostFlowMessage(std::uint32_t number, std::int64_t wParam, std::int64_t lParam) {
    Post(m_pMainWnd.sink, number, wParam, std::nullopt, lParam);
}

int MPTestOperation::PassStage(int nextState) {
    // The next state goes out as wParam. The flow returns 1 without WM_MP_FINISHED, so the run is
    // not ended yet.
    PostFlowMessage(WM_MP_PASS, nextState, 0);
    return 1;
}

int MPTestOperation::EndFlow(int result, FlowEnd form) {
    // Only a failed flow in debug mode dumps the firmware log, and it does so before the finished
    // message goes out.
    if (!result && m_bDebugMode) SaveLogInfo();
    PostFlowMessage(WM_MP_FINISHED, m_nDutIndex, result ? 1 : 0);
    // The pass or fail verdict follows the finished message only in the FinishedAndVerdict form.
    if (form == FlowEnd::FinishedAndVerdict) PostFlowMessage(result ? WM_MP_PASS : WM_MP_FAIL, 0, 0);
    return result;
}

int MPTestOperation::RunStagedFlow(const wchar_t* function, const std::function<int()>& unlockSteps) {
    // Stages by m_nCurState: in state 4, or state 3 in EA mode, the format runs and the flow ends.
    // Outside EA mode, the SPI code is written and the flow passes to state 4. Otherwise the
    // unlock steps and the return to ROM code run, and the flow passes to state 3.
    ReportDebugMsg(L"%s -> [DUT %d] Current state: %d\n", function, m_nDutIndex, m_nCurState);
    m_nStepIndex = 0;
    const int state = m_nCurState;
    if (state == 4 || (state == 3 && m_bEaMode)) return EndFlow(FormatSteps(false), FlowEnd::FinishedAndVerdict);
    if (!m_bEaMode) {
        if (FlowStep(DownloadSpi()) && FlowStep(WriteSettingToSip())) return PassStage(4);
        return EndFlow(0, FlowEnd::FinishedAndVerdict);
    }
    if (unlockSteps() && FlowStep(ReturnToRomCode())) return PassStage(3);
    return EndFlow(0, FlowEnd::FinishedAndVerdict);
}

// ---- the entry and the base flows ----------------------------------------------------------

int MPTestOperation::StartOperation(int state) {
    // The three register queries run in this order and stop at the first failure. They set the
    // flags that every later flow reads.
    if (IsDeviceWholeSystem(&m_bWholeSystem) && IsRunInForceLlf(&m_bForceLlf) && IsRunInEaMode(&m_bEaMode)) {
        m_nCurState = state;
        return m_bClearFlow ? StartMPClearWithoutBridge() : StartMPWithoutBridge();
    }
    SetDeviceInfo(GetMsgString(24));
    // A failed query ends the run with WM_MP_FINISHED and result 0, but without a verdict message.
    PostFlowMessage(WM_MP_FINISHED, m_nDutIndex, 0);
    return 0;
}

int MPTestOperation::StartMPWithoutBridge() {
    // The serial number and device info are made before either flow runs.
    GenSerialNum();
    FormatDeviceInfo();
    return m_bWholeSystem ? StartMPWholeSystemWithoutBridge() : StartMPNormalWithoutBridge();
}

int MPTestOperation::StartMPNormalWithoutBridge() {
    return RunStagedFlow(L"MPTestOperation::StartMPNormalWithoutBridge", [this] {
        // If no unlock is needed, these steps pass without counting a step.
        return !ShouldUnlockSpi() || (FlowStep(DownloadCodeForUnlockSpi()) && FlowStep(SwitchToLlfMode()));
    });
}

int MPTestOperation::WholeSystemOrRomCodeSteps() {
    if (m_bWholeSystem) return EraseWholeSystemSteps() && FlowStep(ReturnToRomCode());
    // Outside the whole-system case, the SPI unlock runs only in EA mode and only when
    // ShouldUnlockSpi asks for it.
    const bool unlocked = !(m_bEaMode && ShouldUnlockSpi()) ||
                          (FlowStep(DownloadCodeForUnlockSpi()) && FlowStep(SwitchToLlfMode()));
    return unlocked && FlowStep(ReturnToRomCode());
}

int MPTestOperation::StartMPWholeSystemWithoutBridge() {
    m_nStepIndex = 0;
    if (WholeSystemOrRomCodeSteps()) return PassStage(3);
    return EndFlow(0, FlowEnd::FinishedAndVerdict);
}

int MPTestOperation::StartMPClearWithoutBridge() {
    m_nStepIndex = 0;
    // The clear flow ends in one pass with a verdict instead of passing to a next stage.
    return EndFlow(WholeSystemOrRomCodeSteps(), FlowEnd::FinishedAndVerdict);
}

// ---- the steps only the flows use ------------------------------------------------------------

int MPTestOperation::SwitchToLlfMode() {
    const std::wstring title = plat::Format(GetMsgString(0), m_nStepIndex);
    if (!OpenDeviceForStep(title)) return 0;
    // Requests firmware mode 1. A refused request reports message 31 and still closes the device.
    const int result = m_pSSD->DeviceSetFwMode(1) ? 1 : 0;
    SetDeviceInfo(GetMsgString(result ? 100 : 31), title);
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperation::DoLlf() { return DoLlfStep(L"MPTestOperation::DoLlf"); }

// The LLF RAM file is downloaded to m_dwLlfRamAddr, and LLF-all is issued after the blocks. When
// given, onDone replaces the default pass message once the polls report done.
int MPTestOperation::DoLlfStep(const wchar_t* function, const std::function<int(const std::wstring&)>& onDone) {
    const std::wstring title = plat::Format(GetMsgString(14), m_nStepIndex);
    auto llfAll = [&] {
        // A refused command reports message 53 without polling.
        if (!m_pSSD->DeviceLlfAll()) {
            SetDeviceInfo(GetMsgString(53), title);
            return 0;
        }
        std::function<int()> done;
        if (onDone) done = [&] { return onDone(title); };
        return PollLlfResponse(title, m_nLlfAllPollCount, m_nPollInterval, L"Do llf get error, resp data:",
                               LlfErrorReport::DetailText, done);
    };
    return DownloadFile(title, function, FirmwareFolder() + m_strLlfRamFile, m_dwLlfRamAddr,
                        {.dumpMismatch = true, .afterBlocks = llfAll});
}

int MPTestOperation::EraseNandFlash(int mode) {
    const std::wstring title = plat::Format(GetMsgString(6), m_nStepIndex);
    if (!OpenDeviceForStep(title)) return 0;
    StepBegin(title);
    int result = 0;
    // The mode is narrowed to one byte. A refused erase reports message 54 without polling.
    if (!m_pSSD->DeviceLlfEraseNand(static_cast<std::uint8_t>(mode))) {
        SetDeviceInfo(GetMsgString(54), title);
    } else {
        result = PollLlfResponse(title, kEraseNandPolls, kEraseNandPauseMs, L"Erase nand falsh get error, resp data:",
                                 LlfErrorReport::CodeBytes);
    }
    // The step ends before the device is closed, on both paths.
    StepEnd();
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperation::SaveLogInfo() {
    const std::wstring title = plat::Format(GetMsgString(19), m_nStepIndex);
    StepBegin(title);
    const int result = DumpFwDebugInfo();
    SetDeviceInfo(GetMsgString(result ? 100 : 101), title);
    StepEnd();
    return result;
}

int MPTestOperation::DeletePartitionInfo() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::DeletePartitionInfo";
    ReportDebugMsg(L"%s -> \n", kFunction);
    const std::wstring title = plat::Format(GetMsgString(20), m_nStepIndex);
    StepBegin(title);
    int result = 0;
    // Paths are refreshed before the disk number is looked up. Without a device, the number stays
    // -1 and the step fails.
    if (m_pSSD) m_pSSD->GetAllPath();
    const int disk = m_pSSD ? DiskOperation::GetDiskNum(m_pSSD->m_diskDevInst) : -1;
    if (disk == -1) {
        ReportDebugMsg(L"%s -> [DUT %d] Get disk number fail\n", kFunction, m_nDutIndex);
    } else if (DiskOperation::DeleteDriveLayout(static_cast<unsigned>(disk))) {
        ReportDebugMsg(L"%s -> [DUT %d] Partition on disk deleted\n", kFunction, m_nDutIndex);
        result = 1;
    } else {
        ReportDebugMsg(L"%s -> [DUT %d] Delete partition fail\n", kFunction, m_nDutIndex);
    }
    SetDeviceInfo(GetMsgString(result ? 100 : 101), title);
    StepEnd();
    return result;
}
