#include "operation/families/MPTestOperationQM4120Nvme.h"

namespace {
// The firmware needs this long after the initialise command before its first response
// means anything, whatever wait the caller asks for.
constexpr int kLlfInitSettleMs = 3000;
}  // namespace

MPTestOperationQM4120Nvme::MPTestOperationQM4120Nvme() {
    m_strFwBinFile = L"QM4120.bin";
    m_strUnlockRamFile = L"unlock_spi_nvme.ram";
    m_strLlfRamFile = L"nvme_bank_dram_pm.ram";
    m_dwConfigAddr = 0x8021F000;
    m_dwRamCodeAddr = 0x80100000;
    m_dwLlfRamAddr = 0x00100000;
    m_dwRespStateReg = 0xAFF03850;
    m_dwRespDataReg = 0xAFF03860;
    m_dwFlashIdAddr = 0xAFF03860;
    m_dwErrCountReg = 0xAFF0385C;
    m_dwErrInfoReg = 0xAFF03860;
    m_dwRdtHeaderAddr = 0;
    m_dwRdtResultAddr = 0;
    // No FC-table address: the family keeps no FC tables in device memory, so the
    // "LLFInit" action skips that download.
    ReportDebugMsg(L"%s -> \n", L"MPTestOperationQM4120Nvme::MPTestOperationQM4120Nvme");
}

int MPTestOperationQM4120Nvme::LlfInit(int waitMs, int timeoutMs) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4120Nvme::LlfInit";
    ReportDebugMsg(L"%s -> [DUT %d] waitTime: %d, timeout: %d\n", kFunction, m_nDutIndex, waitMs, timeoutMs);
    return LlfInitStep(kFunction, kLlfInitSettleMs, timeoutMs, true);
}
