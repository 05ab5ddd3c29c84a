// Slots of the QM4230 class whose steps belong to other parts of the family: the rescan
// after a reset and the configuration generation.  Until those are built each fails with a
// log line, so a caller sees a failed step rather than a silent success.
#include "operation/families/MPTestOperationQM4230Nvme.h"

namespace {
int NotBuilt(const wchar_t* slot) {
    ReportDebugMsg(L"%s -> not available in this build\n", slot);
    return 0;
}
}  // namespace

int MPTestOperationQM4230Nvme::RescanDevice() { return NotBuilt(L"MPTestOperationQM4230Nvme::RescanDevice"); }
int MPTestOperationQM4230Nvme::DetectFlashProperty() {
    return NotBuilt(L"MPTestOperationQM4230Nvme::DetectFlashProperty");
}
int MPTestOperationQM4230Nvme::AutoGenConfig() { return NotBuilt(L"MPTestOperationQM4230Nvme::AutoGenConfig"); }
int MPTestOperationQM4230Nvme::DetectFlashPropertyUpdateConfig() {
    return NotBuilt(L"MPTestOperationQM4230Nvme::DetectFlashPropertyUpdateConfig");
}
int MPTestOperationQM4230Nvme::GetFlashIndex(std::wstring, int*) {
    return NotBuilt(L"MPTestOperationQM4230Nvme::GetFlashIndex");
}
int MPTestOperationQM4230Nvme::GetFlashIndexList() {
    return NotBuilt(L"MPTestOperationQM4230Nvme::GetFlashIndexList");
}
int MPTestOperationQM4230Nvme::UpdateSettingToConfig() {
    return NotBuilt(L"MPTestOperationQM4230Nvme::UpdateSettingToConfig");
}
