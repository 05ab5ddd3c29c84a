/*
 * Builds the QM4120 operation for a SATA drive. The constructor sets the file names and the
 * family's shared device addresses. The LLF initialisation leaves a refused command to the
 * responses. The settings write puts a flash-type word and the configured bank-mapping word into
 * the settings sector. The LLF passes only when the controller's temperature is within the limit
 * afterwards. CheckDeviceTemp opens and closes the drive around CheckOpenDeviceTemp; DoLlf calls
 * CheckOpenDeviceTemp directly on the drive it already holds; both convert the reading through
 * TemperatureDegrees.
 */
#include "operation/families/MPTestOperationQM4120Sata.h"

#include "device/VtxSSD.h"
#include "operation/NandFlashConfig.h"
#include "operation/SettingKeys.h"
#include "operation/families/QM4120Family.h"
#include "platform/clock.h"

MPTestOperationQM4120Sata::MPTestOperationQM4120Sata() {
    m_strFwBinFile = L"QM4120.bin";
    m_strUnlockRamFile = L"unlock_spi_sata.ram";
    m_strLlfRamFile = L"sata_bank_dram_pm.ram";
    SetQM4120DeviceAddresses(*this);
    ReportDebugMsg(L"%s -> \n", L"MPTestOperationQM4120Sata::MPTestOperationQM4120Sata");
}

// The form without hub is used whether or not the drive sits behind a USB-SATA bridge.
int MPTestOperationQM4120Sata::LlfInit(int waitMs, int timeoutMs) { return LlfInitWithoutHub(waitMs, timeoutMs); }

int MPTestOperationQM4120Sata::LlfInitWithoutHub(int waitMs, int timeoutMs) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4120Sata::LlfInitWithoutHub";
    ReportDebugMsg(L"%s -> [DUT %d] waitTime: %d, timeout: %d\n", kFunction, m_nDutIndex, waitMs, timeoutMs);
    // A refused initialise command is only logged here: the responses decide.
    return LlfInitStep({.function = kFunction,
                        .waitMs = waitMs,
                        .timeoutMs = timeoutMs,
                        .initFailLog = L"%s -> [DUT %d] Llf init fail",
                        .endOnRefusedInit = false});
}

int MPTestOperationQM4120Sata::WriteSettingToSip() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4120Sata::WriteSettingToSip";
    const std::wstring title = plat::Format(GetMsgString(7), m_nStepIndex);
    std::optional<std::uint32_t> programEfuse, mapping;
    {
        // The two words of one configuration.
        plat::CriticalSectionLock config(g_csIniConfig);
        // Both words are read under the same lock, so they come from one consistent configuration
        // even if another thread updates it.
        programEfuse = ConfiguredSetting(kFunction, settingkey::kProgramEfuse, settingkey::kNothingWritten);
        mapping = ConfiguredSetting(kFunction, settingkey::kMappingValue, settingkey::kNothingWritten);
    }
    // If either setting is missing, the step ends with row 101 and RewriteSettingsSector is never
    // called, so the sector is left as it was.
    if (!programEfuse || !mapping) {
        SetDeviceInfo(GetMsgString(101), title);
        return 0;
    }
    // Only these two words are rewritten. The flash-type word depends only on whether ProgramEfuse
    // is non-zero; the mapping word goes in exactly as configured.
    return RewriteSettingsSector(
        kFunction, title,
        {{kFlashTypeOffset, SectorFlashType(kFunction, *programEfuse != 0)}, {kMappingOffset, *mapping}});
}

int MPTestOperationQM4120Sata::DoLlf() {
    return DoLlfStep(L"MPTestOperationQM4120Sata::DoLlf", [this](const std::wstring& title) {
        // The drive is still open for the LLF: the check reads the sensor on it.
        if (CheckOpenDeviceTemp()) {
            // Row 100 with 1 means the LLF step passes only when the temperature is at or below
            // the limit. Row 105 with 0 covers both a reading above the limit and a failed sensor
            // read.
            SetDeviceInfo(GetMsgString(100), title);
            return 1;
        }
        SetDeviceInfo(GetMsgString(105), title);
        return 0;
    });
}

double MPTestOperationQM4120Sata::TemperatureDegrees(std::uint32_t raw) {
    // In 64 bits: in 32 the product wraps above raw 0x346DC7 and a hot or garbled reading
    // would come out cool.
    const std::uint64_t tenThousandths = static_cast<std::uint64_t>(raw >> 3) * 10000 / 1024;
    return static_cast<double>(tenThousandths) / 10000.0;
}

int MPTestOperationQM4120Sata::CheckDeviceTemp() {
    // A null drive and a failed open both log and return 0. The drive is closed only when this
    // call opened it.
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s [DUT %d] Open device fail", L"MPTestOperationQM4120Sata::CheckDeviceTemp", m_nDutIndex);
        return 0;
    }
    const int result = CheckOpenDeviceTemp();
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperationQM4120Sata::CheckOpenDeviceTemp() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4120Sata::CheckDeviceTemp";
    std::uint32_t raw = 0;
    // A failed read returns 0, the same as a reading above the limit, so callers cannot tell the
    // two apart.
    if (!m_pSSD->DeviceReadTemperature(raw)) {
        ReportDebugMsg(L"%s [DUT %d] Device read thermal sensor data fail", kFunction, m_nDutIndex);
        return 0;
    }
    const double degrees = TemperatureDegrees(raw);
    ReportDebugMsg(L"%s -> [DUT %d] Temperature data: 0x%08x, temperature: %f\n", kFunction, m_nDutIndex, raw,
                   degrees);
    // Only a reading strictly above the limit fails. With a limit of 70.0, a reading of exactly
    // 70.0 still returns 1.
    return degrees > m_dTemperatureLimit ? 0 : 1;
}
