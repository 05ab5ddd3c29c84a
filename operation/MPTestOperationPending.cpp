// Slots whose steps belong to other parts of the operation object (SPI and eFuse settings,
// re-enumeration, burn-in and firmware update).  Until those are built each fails with a
// log line, so a caller sees a failed step rather than a silent success.
#include "device/VtxSSD.h"
#include "operation/MPTestOperation.h"

int MPTestOperation::NotAvailable(const wchar_t* qualifiedName) {
    ReportDebugMsg(L"%s -> not available in this build\n", qualifiedName);
    return 0;
}

int MPTestOperation::DownloadSpi() { return NotAvailable(L"MPTestOperation::DownloadSpi"); }
int MPTestOperation::WriteSettingToSip() { return NotAvailable(L"MPTestOperation::WriteSettingToSip"); }
int MPTestOperation::WriteSettingToEfuse() { return NotAvailable(L"MPTestOperation::WriteSettingToEfuse"); }
int MPTestOperation::UnlockSpi() { return NotAvailable(L"MPTestOperation::UnlockSpi"); }
int MPTestOperation::ClearSpiTagAndSetting() { return NotAvailable(L"MPTestOperation::ClearSpiTagAndSetting"); }
int MPTestOperation::CheckFlashType() { return NotAvailable(L"MPTestOperation::CheckFlashType"); }
int MPTestOperation::RescanDevice() { return NotAvailable(L"MPTestOperation::RescanDevice"); }
int MPTestOperation::ReadWriteTest() { return NotAvailable(L"MPTestOperation::ReadWriteTest"); }
int MPTestOperation::UpdateFirmware() { return NotAvailable(L"MPTestOperation::UpdateFirmware"); }

// Until the SPI-settings unit is merged.
int MPTestOperation::ShouldUnlockSpi() { return m_pSSD && (m_pSSD->m_nIcEdition == 2 || m_pSSD->m_nIcEdition == 3); }
