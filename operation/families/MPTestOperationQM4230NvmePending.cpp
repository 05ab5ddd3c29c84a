// The slot of the QM4230 class whose step belongs to another part of the family: the
// rescan after a reset.  Until it is built it fails with a log line, so a caller sees a
// failed step rather than a silent success.
#include "operation/families/MPTestOperationQM4230Nvme.h"

namespace {
int NotBuilt(const wchar_t* slot) {
    ReportDebugMsg(L"%s -> not available in this build\n", slot);
    return 0;
}
}  // namespace

int MPTestOperationQM4230Nvme::RescanDevice() { return NotBuilt(L"MPTestOperationQM4230Nvme::RescanDevice"); }
