#include "operation/MPTestOperation.h"

#include "foundation/define.h"

// Interim base: the slots whose steps are not built yet fail with a log line.
namespace {
int NotBuilt(const wchar_t* slot) {
    ReportDebugMsg(L"%s -> not available in this build\n", slot);
    return 0;
}
}  // namespace

MPTestOperation::MPTestOperation() {
    ResetOperation(0);
    ReportDebugMsg(L"%s -> \n", L"MPTestOperation::MPTestOperation");
}
MPTestOperation::~MPTestOperation() = default;

int MPTestOperation::ResetOperation(int dutIndex) {
    m_nDutIndex = dutIndex;
    return 1;
}
void MPTestOperation::InitOperation() {
    m_pMainWnd = GetMainWindow();
    ReportDebugMsg(L"%s -> DUT index: %d\n", L"MPTestOperation::InitOperation", m_nDutIndex);
}
int MPTestOperation::StartOperation(int) { return NotBuilt(L"MPTestOperation::StartOperation"); }
int MPTestOperation::StartMPWithoutBridge() { return NotBuilt(L"MPTestOperation::StartMPWithoutBridge"); }
int MPTestOperation::StartMPNormalWithoutBridge() { return NotBuilt(L"MPTestOperation::StartMPNormalWithoutBridge"); }
int MPTestOperation::StartMPWholeSystemWithoutBridge() { return NotBuilt(L"MPTestOperation::StartMPWholeSystemWithoutBridge"); }
int MPTestOperation::StartMPClearWithoutBridge() { return NotBuilt(L"MPTestOperation::StartMPClearWithoutBridge"); }
int MPTestOperation::SwitchToLlfMode() { return NotBuilt(L"MPTestOperation::SwitchToLlfMode"); }
int MPTestOperation::ReturnToRomCode() { return 0; }
int MPTestOperation::ReturnToSpiCode() { return 0; }
int MPTestOperation::DownloadSpi() { return NotBuilt(L"MPTestOperation::DownloadSpi"); }
int MPTestOperation::DownloadConfig() { return NotBuilt(L"MPTestOperation::DownloadConfig"); }
int MPTestOperation::DownloadFileAndLLFInit() { return NotBuilt(L"MPTestOperation::DownloadFileAndLLFInit"); }
int MPTestOperation::DownloadFcTables() { return NotBuilt(L"MPTestOperation::DownloadFcTables"); }
int MPTestOperation::LlfInit(int, int) { return NotBuilt(L"MPTestOperation::LlfInit"); }
int MPTestOperation::WriteSettingToSip() { return NotBuilt(L"MPTestOperation::WriteSettingToSip"); }
int MPTestOperation::WriteSettingToEfuse() { return NotBuilt(L"MPTestOperation::WriteSettingToEfuse"); }
int MPTestOperation::UnlockSpi() { return NotBuilt(L"MPTestOperation::UnlockSpi"); }
int MPTestOperation::ClearSpiTagAndSetting() { return NotBuilt(L"MPTestOperation::ClearSpiTagAndSetting"); }
int MPTestOperation::CheckFlashType() { return NotBuilt(L"MPTestOperation::CheckFlashType"); }
int MPTestOperation::DownloadBanka1() { return NotBuilt(L"MPTestOperation::DownloadBanka1"); }
int MPTestOperation::DownloadBanka1File(const std::wstring&) { return NotBuilt(L"MPTestOperation::DownloadBanka1File"); }
int MPTestOperation::DownloadCodeForUnlockSpi() { return NotBuilt(L"MPTestOperation::DownloadCodeForUnlockSpi"); }
int MPTestOperation::EraseNandFlash(int) { return NotBuilt(L"MPTestOperation::EraseNandFlash"); }
int MPTestOperation::DoLlf() { return NotBuilt(L"MPTestOperation::DoLlf"); }
int MPTestOperation::ResetDevice(int) { return 0; }
int MPTestOperation::RescanDevice() { return NotBuilt(L"MPTestOperation::RescanDevice"); }
int MPTestOperation::ReadWriteTest() { return NotBuilt(L"MPTestOperation::ReadWriteTest"); }
int MPTestOperation::SaveLogInfo() { return NotBuilt(L"MPTestOperation::SaveLogInfo"); }
int MPTestOperation::TryToDetectFlashProperty() { return NotBuilt(L"MPTestOperation::TryToDetectFlashProperty"); }
int MPTestOperation::TryToRetriveFlashId(IMainWindowSink*) { return NotBuilt(L"MPTestOperation::TryToRetriveFlashId"); }
int MPTestOperation::TryToRetriveRdtResult() { return NotBuilt(L"MPTestOperation::TryToRetriveRdtResult"); }
int MPTestOperation::TryToRetriveBadBlockInfo() { return NotBuilt(L"MPTestOperation::TryToRetriveBadBlockInfo"); }
int MPTestOperation::RetriveFlashInfo() { return NotBuilt(L"MPTestOperation::RetriveFlashInfo"); }
int MPTestOperation::RetriveRdtResult() { return NotBuilt(L"MPTestOperation::RetriveRdtResult"); }
int MPTestOperation::RetriveBadBlockInfo() { return NotBuilt(L"MPTestOperation::RetriveBadBlockInfo"); }
int MPTestOperation::UpdateFirmware() { return NotBuilt(L"MPTestOperation::UpdateFirmware"); }
int MPTestOperation::DeletePartitionInfo() { return NotBuilt(L"MPTestOperation::DeletePartitionInfo"); }
int MPTestOperation::GenerateRDTLog() { return 1; }
int MPTestOperation::GenerateRDTLogWS() { return 1; }
int MPTestOperation::LoadBadCeInfo() { return 1; }
LlfRespStatus MPTestOperation::CheckLlfResponse(std::uint8_t*, int) { return LLF_RESP_ERROR; }
int MPTestOperation::DetectFlashProperty() { return 1; }
int MPTestOperation::RetriveFlashId(int) { return NotBuilt(L"MPTestOperation::RetriveFlashId"); }
int MPTestOperation::PassReadFlashIdCmd() { return NotBuilt(L"MPTestOperation::PassReadFlashIdCmd"); }
int MPTestOperation::CheckAllFlashId(int*, std::wstring*) { return NotBuilt(L"MPTestOperation::CheckAllFlashId"); }
void MPTestOperation::FormatFlashIdFailInfo(int*, std::wstring*) {}
int MPTestOperation::ReadAllChCeRdtResult() { return NotBuilt(L"MPTestOperation::ReadAllChCeRdtResult"); }
void MPTestOperation::ReadDieMap() {
    if (m_pMainWnd.host) m_pMainWnd.host->SetDieMapText(L"UnValid");
}
int MPTestOperation::GetTestConfig(CIniFile*) { return 1; }
void MPTestOperation::ResetFlashInfo() {
    ReportDebugMsg(L"%s -> \n", L"MPTestOperation::ResetFlashInfo");
    m_arrFlashId.clear();
    m_arrFlashIdValid.clear();
}
void MPTestOperation::ResetRdtInfo() {
    ReportDebugMsg(L"%s -> \n", L"MPTestOperation::ResetRdtInfo");
    ClearRdtResult();
}
