// Slots whose steps belong to other parts of the operation object (production flows, SPI
// and eFuse settings, re-enumeration, burn-in and firmware update).  Until those are built each fails with a log line, so a caller sees a
// failed step rather than a silent success.
#include "operation/MPTestOperation.h"

namespace {
int NotBuilt(const wchar_t* slot) {
    ReportDebugMsg(L"%s -> not available in this build\n", slot);
    return 0;
}
}  // namespace

int MPTestOperation::StartOperation(int) { return NotBuilt(L"MPTestOperation::StartOperation"); }
int MPTestOperation::StartMPWithoutBridge() { return NotBuilt(L"MPTestOperation::StartMPWithoutBridge"); }
int MPTestOperation::StartMPNormalWithoutBridge() { return NotBuilt(L"MPTestOperation::StartMPNormalWithoutBridge"); }
int MPTestOperation::StartMPWholeSystemWithoutBridge() {
    return NotBuilt(L"MPTestOperation::StartMPWholeSystemWithoutBridge");
}
int MPTestOperation::StartMPClearWithoutBridge() { return NotBuilt(L"MPTestOperation::StartMPClearWithoutBridge"); }
int MPTestOperation::SwitchToLlfMode() { return NotBuilt(L"MPTestOperation::SwitchToLlfMode"); }
int MPTestOperation::DownloadSpi() { return NotBuilt(L"MPTestOperation::DownloadSpi"); }
int MPTestOperation::WriteSettingToSip() { return NotBuilt(L"MPTestOperation::WriteSettingToSip"); }
int MPTestOperation::WriteSettingToEfuse() { return NotBuilt(L"MPTestOperation::WriteSettingToEfuse"); }
int MPTestOperation::UnlockSpi() { return NotBuilt(L"MPTestOperation::UnlockSpi"); }
int MPTestOperation::ClearSpiTagAndSetting() { return NotBuilt(L"MPTestOperation::ClearSpiTagAndSetting"); }
int MPTestOperation::CheckFlashType() { return NotBuilt(L"MPTestOperation::CheckFlashType"); }
int MPTestOperation::EraseNandFlash(int) { return NotBuilt(L"MPTestOperation::EraseNandFlash"); }
int MPTestOperation::DoLlf() { return NotBuilt(L"MPTestOperation::DoLlf"); }
int MPTestOperation::RescanDevice() { return NotBuilt(L"MPTestOperation::RescanDevice"); }
int MPTestOperation::ReadWriteTest() { return NotBuilt(L"MPTestOperation::ReadWriteTest"); }
int MPTestOperation::SaveLogInfo() { return NotBuilt(L"MPTestOperation::SaveLogInfo"); }
int MPTestOperation::UpdateFirmware() { return NotBuilt(L"MPTestOperation::UpdateFirmware"); }
int MPTestOperation::DeletePartitionInfo() { return NotBuilt(L"MPTestOperation::DeletePartitionInfo"); }
