// The QM4340 and QM4450 steps not built yet: the production flows, the reset, the rescan
// and the return to SPI code of the drive, and the configuration generation.  Until then
// each fails with a log line.
#include "operation/families/MPTestOperationQM4340Sata.h"
#include "operation/families/MPTestOperationQM4340SataVb.h"

// The flow reports itself by its qualified name, and what NotAvailable returns is its whole
// result. It reads no member, and m_nStepIndex is not reset here.
int MPTestOperationQM4340Sata::StartMPNormalWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4340Sata::StartMPNormalWithoutBridge");
}
int MPTestOperationQM4340Sata::StartMPWholeSystemWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4340Sata::StartMPWholeSystemWithoutBridge");
}
int MPTestOperationQM4340Sata::StartMPClearWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4340Sata::StartMPClearWithoutBridge");
}
// The flows' shared SPI run of steps ends with FlowStep(ReturnToSpiCode()), so with this body that
// step's outcome comes from NotAvailable alone. The hub and no-hub variants below give the same
// outcome on their own, with no check of the bridge flag.
int MPTestOperationQM4340Sata::ReturnToSpiCode() { return NotAvailable(L"MPTestOperationQM4340Sata::ReturnToSpiCode"); }
int MPTestOperationQM4340Sata::ReturnToSpiCodeWithHub() {
    return NotAvailable(L"MPTestOperationQM4340Sata::ReturnToSpiCodeWithHub");
}
int MPTestOperationQM4340Sata::ReturnToSpiCodeWithoutHub() {
    return NotAvailable(L"MPTestOperationQM4340Sata::ReturnToSpiCodeWithoutHub");
}
// The mode is unnamed and dropped. The flows pass 0 and the whole-system clear passes 2, and
// neither changes the result.
int MPTestOperationQM4340Sata::ResetDevice(int) { return NotAvailable(L"MPTestOperationQM4340Sata::ResetDevice"); }
int MPTestOperationQM4340Sata::ResetDeviceNormal(int) {
    return NotAvailable(L"MPTestOperationQM4340Sata::ResetDeviceNormal");
}
int MPTestOperationQM4340Sata::ResetDeviceWithHub(int) {
    return NotAvailable(L"MPTestOperationQM4340Sata::ResetDeviceWithHub");
}
// Nothing here looks at m_pSSD or its bridge flag, so no device is touched.
int MPTestOperationQM4340Sata::RescanDevice() { return NotAvailable(L"MPTestOperationQM4340Sata::RescanDevice"); }
// The normal and whole-system flows chain AutoGenConfig with &&, so its result alone decides
// whether they get past that step.
int MPTestOperationQM4340Sata::AutoGenConfig() { return NotAvailable(L"MPTestOperationQM4340Sata::AutoGenConfig"); }
// None of these configuration steps reads the configuration or the device. Each gives back only
// NotAvailable's result under its own name.
int MPTestOperationQM4340Sata::DetectFlashProperty() {
    return NotAvailable(L"MPTestOperationQM4340Sata::DetectFlashProperty");
}
int MPTestOperationQM4340Sata::UpdateSettingToConfig() {
    return NotAvailable(L"MPTestOperationQM4340Sata::UpdateSettingToConfig");
}
int MPTestOperationQM4340Sata::UpdateFlashParameterToConfig() {
    return NotAvailable(L"MPTestOperationQM4340Sata::UpdateFlashParameterToConfig");
}
int MPTestOperationQM4340Sata::UpdateTimeDriveSettingToConfig() {
    return NotAvailable(L"MPTestOperationQM4340Sata::UpdateTimeDriveSettingToConfig");
}
int MPTestOperationQM4340Sata::UpdateBankSettingToConfig() {
    return NotAvailable(L"MPTestOperationQM4340Sata::UpdateBankSettingToConfig");
}

// Version B's overrides of the three production flows, plus its default operation and its plain
// clear, follow the same pattern under the version-B class name.
int MPTestOperationQM4340SataVb::StartMPNormalWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4340SataVb::StartMPNormalWithoutBridge");
}
int MPTestOperationQM4340SataVb::StartMPWholeSystemWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4340SataVb::StartMPWholeSystemWithoutBridge");
}
int MPTestOperationQM4340SataVb::StartMPClearWithoutBridge() {
    return NotAvailable(L"MPTestOperationQM4340SataVb::StartMPClearWithoutBridge");
}
int MPTestOperationQM4340SataVb::StartOperationDefault() {
    return NotAvailable(L"MPTestOperationQM4340SataVb::StartOperationDefault");
}
int MPTestOperationQM4340SataVb::StartMPClear() { return NotAvailable(L"MPTestOperationQM4340SataVb::StartMPClear"); }
