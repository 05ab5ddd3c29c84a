// The QM4340 production flows of silicon versions B and C: neither patch nor unlock
// download, and the SPI flash written only when m_bSpiDownloadInFlow asks for it.
#include "operation/families/MPTestOperationQM4340SataVb.h"

// Steps run through && in order, so the first failing step ends the chain and EndFlow receives 0.
// The reset with mode 0 (EA mode only) and the SPI settings steps run only when
// m_bSpiDownloadInFlow is set. The format steps always close a run that gets that far.
int MPTestOperationQM4340SataVb::StartMPNormalWithoutBridge() {
    ReportDebugMsg(L"%s -> [DUT %d] Current state: %d\n", L"MPTestOperationQM4340SataVb::StartMPNormalWithoutBridge",
                   m_nDutIndex, m_nCurState);
    m_nStepIndex = 0;
    const int result = FlowStep(AutoGenConfig()) && FlowStep(SwitchToLlfMode()) &&
                       (!m_bSpiDownloadInFlow || ((!m_bEaMode || FlowStep(ResetDevice(0))) && SpiSettingsSteps())) &&
                       FormatSteps(true);
    return EndFlow(result, FlowEnd::FinishedOnly);
}

int MPTestOperationQM4340SataVb::StartMPWholeSystemWithoutBridge() {
    ReportDebugMsg(L"%s -> [DUT %d] Current state: %d\n",
                   L"MPTestOperationQM4340SataVb::StartMPWholeSystemWithoutBridge", m_nDutIndex, m_nCurState);
    m_nStepIndex = 0;
    // Without an SPI download in the flow, one reset with mode 2 takes the place of both
    // ResetOrSettleSteps and SpiSettingsSteps.
    const int result = FlowStep(DeletePartitionInfo()) && FlowStep(AutoGenConfig()) && FlowStep(SwitchToLlfMode()) &&
                       (m_bSpiDownloadInFlow ? ResetOrSettleSteps() && SpiSettingsSteps() : FlowStep(ResetDevice(2))) &&
                       FormatSteps(true);
    return EndFlow(result, FlowEnd::FinishedOnly);
}

int MPTestOperationQM4340SataVb::StartMPClearWithoutBridge() {
    m_nStepIndex = 0;
    // A whole-system clear deletes the partitions. Otherwise the clear is only the switch to LLF
    // mode and the SPI tag and settings cleared.
    const int result = m_bWholeSystem ? ClearWholeSystemSteps(true)
                                      : FlowStep(SwitchToLlfMode()) && FlowStep(ClearSpiTagAndSetting());
    return EndFlow(result, FlowEnd::FinishedOnly);
}

// Slot 50 is StartOperation with argument 0.
int MPTestOperationQM4340SataVb::StartOperationDefault() { return StartOperation(0); }

int MPTestOperationQM4340SataVb::StartMPClear() { return StartMPClearWithoutBridge(); }
