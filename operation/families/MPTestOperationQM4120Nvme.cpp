/*
 * Builds the QM4120 operation for an NVMe drive. The constructor sets the firmware, unlock-RAM and
 * LLF-RAM file names and then takes the family's device addresses, which the SATA class also
 * takes. LlfInit runs the base's LLF initialisation step with a fixed settle time in place of the
 * caller's wait.
 */
#include "operation/families/MPTestOperationQM4120Nvme.h"

#include "operation/families/QM4120Family.h"

namespace {
// This family waits a fixed time after the initialise command; the caller's wait is only
// logged.
constexpr int kLlfInitSettleMs = 3000;
}  // namespace

MPTestOperationQM4120Nvme::MPTestOperationQM4120Nvme() {
    m_strFwBinFile = L"QM4120.bin";
    m_strUnlockRamFile = L"unlock_spi_nvme.ram";
    m_strLlfRamFile = L"nvme_bank_dram_pm.ram";
    SetQM4120DeviceAddresses(*this);
    ReportDebugMsg(L"%s -> \n", L"MPTestOperationQM4120Nvme::MPTestOperationQM4120Nvme");
}

int MPTestOperationQM4120Nvme::LlfInit(int waitMs, int timeoutMs) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4120Nvme::LlfInit";
    ReportDebugMsg(L"%s -> [DUT %d] waitTime: %d, timeout: %d\n", kFunction, m_nDutIndex, waitMs, timeoutMs);
    // The wait is always 3000 ms, whatever waitMs the caller passed. endOnRefusedInit is true, so
    // a refused initialise command ends the step here, whereas the SATA form leaves the verdict to
    // the responses.
    return LlfInitStep({.function = kFunction,
                        .waitMs = kLlfInitSettleMs,
                        .timeoutMs = timeoutMs,
                        .initFailLog = L"%s -> [DUT %d] Llf init fail",
                        .endOnRefusedInit = true});
}
