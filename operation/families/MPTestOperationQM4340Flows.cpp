// The QM4340 production flows of silicon version A (the QM4450 runs them too) and the runs
// of steps they share with version B.  Version A patches the controller and leaves EA mode
// through the unlock RAM code.
#include "operation/families/MPTestOperationQM4340Sata.h"
#include "platform/clock.h"

namespace {
// The drive settles in LLF mode this long where no reset follows.
constexpr std::uint32_t kLlfModeSettleMs = 5000;
}  // namespace

// ---- shared runs of steps ----

int MPTestOperationQM4340Sata::SpiSettingsSteps() {
    return FlowStep(DownloadSpi()) && FlowStep(WriteSettingToSip()) && FlowStep(SetLlfTag()) &&
           FlowStep(ReturnToSpiCode());
}

int MPTestOperationQM4340Sata::ResetOrSettleSteps() {
    if (m_bEaMode) return FlowStep(ResetDevice(0));
    plat::Sleep(kLlfModeSettleMs);
    return 1;
}

int MPTestOperationQM4340Sata::ClearWholeSystemSteps(bool deletePartitions) {
    return (!deletePartitions || FlowStep(DeletePartitionInfo())) && FlowStep(AutoGenConfig()) &&
           FlowStep(SwitchToLlfMode()) && FlowStep(ResetDevice(2)) && FlowStep(DownloadBanka1()) &&
           FlowStep(DownloadConfig()) && FlowStep(DownloadFcTables()) &&
           FlowStep(LlfInit(m_nLlfInitWaitTime, m_nLlfInitTimeout)) && FlowStep(EraseNandFlash(1)) &&
           FlowStep(ClearSpiTagAndSetting());
}

// ---- version A ----

int MPTestOperationQM4340Sata::StartMPNormalWithoutBridge() {
    ReportDebugMsg(L"%s -> [DUT %d] Current state: %d\n", L"MPTestOperationQM4340Sata::StartMPNormalWithoutBridge",
                   m_nDutIndex, m_nCurState);
    m_nStepIndex = 0;
    const int result = FlowStep(AutoGenConfig()) && (!m_bEaMode || (UnlockSpiSteps() && FlowStep(ResetDevice(0)))) &&
                       FlowStep(PatchForVersionA()) && SpiSettingsSteps() && FormatSteps(true);
    return EndFlow(result, FlowEnd::FinishedOnly);
}

int MPTestOperationQM4340Sata::StartMPWholeSystemWithoutBridge() {
    ReportDebugMsg(L"%s -> [DUT %d] Current state: %d\n",
                   L"MPTestOperationQM4340Sata::StartMPWholeSystemWithoutBridge", m_nDutIndex, m_nCurState);
    m_nStepIndex = 0;
    const int result = (!m_bEaMode || FlowStep(DeletePartitionInfo())) && FlowStep(AutoGenConfig()) &&
                       FlowStep(SwitchToLlfMode()) && ResetOrSettleSteps() && FlowStep(PatchForVersionA()) &&
                       SpiSettingsSteps() && FormatSteps(true);
    return EndFlow(result, FlowEnd::FinishedOnly);
}

int MPTestOperationQM4340Sata::StartMPClearWithoutBridge() {
    m_nStepIndex = 0;
    const int result = m_bWholeSystem ? ClearWholeSystemSteps(m_bEaMode != 0)
                                      : FlowStep(PatchForVersionA()) && UnlockSpiSteps() &&
                                            FlowStep(ClearSpiTagAndSetting());
    return EndFlow(result, FlowEnd::FinishedOnly);
}
