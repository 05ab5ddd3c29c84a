// Slots whose steps belong to other parts of the operation object (production flows and
// re-enumeration).  Until those are built each fails with a log line, so a caller sees a
// failed step rather than a silent success.
#include "operation/MPTestOperation.h"

int MPTestOperation::NotAvailable(const wchar_t* qualifiedName) {
    ReportDebugMsg(L"%s -> not available in this build\n", qualifiedName);
    return 0;
}

int MPTestOperation::StartOperation(int) { return NotAvailable(L"MPTestOperation::StartOperation"); }
int MPTestOperation::StartMPWithoutBridge() { return NotAvailable(L"MPTestOperation::StartMPWithoutBridge"); }
int MPTestOperation::StartMPNormalWithoutBridge() {
    return NotAvailable(L"MPTestOperation::StartMPNormalWithoutBridge");
}
int MPTestOperation::StartMPWholeSystemWithoutBridge() {
    return NotAvailable(L"MPTestOperation::StartMPWholeSystemWithoutBridge");
}
int MPTestOperation::StartMPClearWithoutBridge() { return NotAvailable(L"MPTestOperation::StartMPClearWithoutBridge"); }
int MPTestOperation::SwitchToLlfMode() { return NotAvailable(L"MPTestOperation::SwitchToLlfMode"); }
int MPTestOperation::EraseNandFlash(int) { return NotAvailable(L"MPTestOperation::EraseNandFlash"); }
int MPTestOperation::DoLlf() { return NotAvailable(L"MPTestOperation::DoLlf"); }
int MPTestOperation::RescanDevice() { return NotAvailable(L"MPTestOperation::RescanDevice"); }
int MPTestOperation::SaveLogInfo() { return NotAvailable(L"MPTestOperation::SaveLogInfo"); }
int MPTestOperation::DeletePartitionInfo() { return NotAvailable(L"MPTestOperation::DeletePartitionInfo"); }
