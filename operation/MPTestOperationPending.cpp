// Slots whose steps belong to other parts of the operation object (burn-in
// and firmware update).  Until those are built each fails with a log line, so a caller
// sees a failed step rather than a silent success.
#include "operation/MPTestOperation.h"

int MPTestOperation::NotAvailable(const wchar_t* qualifiedName) {
    ReportDebugMsg(L"%s -> not available in this build\n", qualifiedName);
    return 0;
}

int MPTestOperation::ReadWriteTest() { return NotAvailable(L"MPTestOperation::ReadWriteTest"); }
int MPTestOperation::UpdateFirmware() { return NotAvailable(L"MPTestOperation::UpdateFirmware"); }
