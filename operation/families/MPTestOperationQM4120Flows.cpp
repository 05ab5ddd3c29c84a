// The QM4120 production flows over NVMe and over SATA.  Over NVMe the normal flow is
// resumable by state like the base's, with the family's unlock RAM code; over SATA it runs
// in one pass and the whole-system flow can be started again at state 4, after the reset
// into the newly written SPI code.  No flow downloads FC tables.
#include "operation/families/MPTestOperationQM4120Nvme.h"
#include "operation/families/MPTestOperationQM4120Sata.h"

// ---- NVMe ----

int MPTestOperationQM4120Nvme::StartMPNormalWithoutBridge() {
    return RunStagedFlow(L"MPTestOperationQM4120Nvme::StartMPNormalWithoutBridge",
                         [this] { return !ShouldUnlockSpi() || UnlockSpiSteps(); });
}

int MPTestOperationQM4120Nvme::StartMPWholeSystemWithoutBridge() {
    m_nStepIndex = 0;
    if (EraseWholeSystemSteps() && FlowStep(ReturnToRomCode())) return PassStage(3);
    return EndFlow(0, FlowEnd::FinishedAndVerdict);
}

int MPTestOperationQM4120Nvme::StartMPClearWithoutBridge() {
    m_nStepIndex = 0;
    // EA mode is not asked here: the edition alone decides the unlock.
    const int prepared = m_bWholeSystem ? EraseWholeSystemSteps() : (!ShouldUnlockSpi() || UnlockSpiSteps());
    return EndFlow(prepared && FlowStep(ReturnToRomCode()), FlowEnd::FinishedAndVerdict);
}

// ---- SATA ----

int MPTestOperationQM4120Sata::StartMPNormalWithoutBridge() {
    // The state is only logged: this flow runs in one pass.
    ReportDebugMsg(L"%s -> [DUT %d] Current state: %d\n", L"MPTestOperationQM4120Sata::StartMPNormalWithoutBridge",
                   m_nDutIndex, m_nCurState);
    m_nStepIndex = 0;
    const int result = (!(m_bEaMode && ShouldUnlockSpi()) || (FlowStep(ReturnToRomCode()) && UnlockSpiSteps())) &&
                       FlowStep(DownloadSpi()) && FlowStep(WriteSettingToSip()) && FlowStep(ReturnToSpiCode()) &&
                       FormatSteps(false);
    return EndFlow(result, FlowEnd::FinishedOnly);
}

int MPTestOperationQM4120Sata::StartMPWholeSystemWithoutBridge() {
    ReportDebugMsg(L"%s -> [DUT %d] Current state: %d\n",
                   L"MPTestOperationQM4120Sata::StartMPWholeSystemWithoutBridge", m_nDutIndex, m_nCurState);
    m_nStepIndex = 0;
    // State 4: the drive already runs the SPI code this flow wrote before its reset.
    const int programmed = m_nCurState == 4 ||
                           (FlowStep(DeletePartitionInfo()) && EraseWholeSystemSteps() && FlowStep(ReturnToRomCode()) &&
                            FlowStep(DownloadSpi()) && FlowStep(WriteSettingToSip()) && FlowStep(ResetDevice(2)));
    return EndFlow(programmed && FormatSteps(false), FlowEnd::FinishedOnly);
}

int MPTestOperationQM4120Sata::StartMPClearWithoutBridge() {
    m_nStepIndex = 0;
    // EA mode is not asked here: the edition alone decides the unlock.
    const int prepared = m_bWholeSystem ? EraseWholeSystemSteps()
                                        : (!ShouldUnlockSpi() || (FlowStep(ReturnToRomCode()) && UnlockSpiSteps()));
    return EndFlow(prepared && FlowStep(ClearSpiTagAndSetting()), FlowEnd::FinishedOnly);
}
