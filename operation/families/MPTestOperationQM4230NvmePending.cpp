// Slots of the QM4230 class whose steps belong to another part of the family: the
// configuration generation.  Until those are built each fails with a
// log line, so a caller sees a failed step rather than a silent success.
#include "operation/families/MPTestOperationQM4230Nvme.h"

namespace {
int NotBuilt(const wchar_t* slot) {
    ReportDebugMsg(L"%s -> not available in this build\n", slot);
    return 0;
}
}  // namespace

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
