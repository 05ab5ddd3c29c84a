// The QM4340 family's constants, its LLF initialisation and the read-ID response, and the
// steps that set the drive up: the bank-mapping clear, the SPI tag and settings, the SPI
// unlock, the LLF tag, the version-A patch and the eFuse settings.
#include "operation/families/MPTestOperationQM4340Sata.h"

#include <array>
#include <span>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "operation/NandFlashConfig.h"
#include "operation/SettingKeys.h"
#include "platform/clock.h"

namespace {

// The family waits this long after the initialise command; the caller's wait is only
// logged.
constexpr int kLlfInitSettleMs = 2000;
constexpr std::uint16_t kReadIdNoError = 0x202D;  // the read-ID's "finished" code, no fault
constexpr std::uint32_t kLlfModeTag = 0x77887788;
constexpr std::uint32_t kPatchWords[] = {0xC0100280, 0xC301E1F1, 0xC302E02E};
constexpr std::uint32_t kRegisterSettleMs = 50;
constexpr std::uint32_t kErasedWord = 0xFFFFFFFF;
// eFuse words of the settings.
constexpr int kEfuseFlashType = 2;
constexpr int kEfuseBankMapping = 4;
constexpr int kEfuseLowPower = 24;

}  // namespace

MPTestOperationQM4340Sata::MPTestOperationQM4340Sata() {
    m_strUnlockRamFile = L"qm4340A_llf_for_spiwp_unlock.ram";
    SetFamilyConstants(kVersionA);
    ReportDebugMsg(L"%s -> \n", L"MPTestOperationQM4340Sata::MPTestOperationQM4340Sata");
}

void MPTestOperationQM4340Sata::SetFamilyConstants(const FamilyConstants& constants) {
    m_strFwBinFile = constants.fwBinFile;
    m_strLlfRamFile = L"bank_imem.ram";
    m_dwConfigAddr = constants.configAddr;
    m_dwRamCodeAddr = 0x80100000;
    m_dwFcTableAddr = 0x8011E000;
    m_dwLlfRamAddr = constants.llfRamAddr;
    m_dwRespStateReg = 0xAFF00410;
    m_dwRespDataReg = 0xAFF00420;
    m_dwFlashIdAddr = 0xAFF00420;
    m_dwErrCountReg = 0xAFF0041C;
    m_dwErrInfoReg = 0xAFF00420;
    m_dwRdtHeaderAddr = 0;
    m_dwRdtResultAddr = 0;
    m_nFlashTypeFuse = kEfuseFlashType;
    m_nLocationCount = 0;
    m_nBankNum = 0;
    m_nCeCount.fill(0);
    m_bankOrder.fill(BankLocation{});
    m_chCeLocation.fill(BankLocation{});
}

// ---- LLF initialisation and the read-ID response ----------------------------------------

int MPTestOperationQM4340Sata::LlfInit(int waitMs, int timeoutMs) { return LlfInitWithoutHub(waitMs, timeoutMs); }

int MPTestOperationQM4340Sata::LlfInitWithoutHub(int waitMs, int timeoutMs) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::LlfInitWithoutHub";
    ReportDebugMsg(L"%s -> waitTime: %d, timeout: %d\n", kFunction, waitMs, timeoutMs);
    // A refused initialise command is only logged: the responses decide.
    return LlfInitStep({.function = kFunction,
                        .waitMs = kLlfInitSettleMs,
                        .timeoutMs = timeoutMs,
                        .initFailLog = L"%s -> [DUT %d] Llf init fail\n",
                        .endOnRefusedInit = false});
}

LlfRespStatus MPTestOperationQM4340Sata::CheckReadIdResponse(const std::uint8_t* resp) {
    return CheckReadIdResponseCode(resp, kReadIdNoError);
}

// ---- the bank mapping in the SPI settings -----------------------------------------------

int MPTestOperationQM4340Sata::ClearBankMapping() {
    return ClearBankMappingErasing(L"MPTestOperationQM4340Sata::ClearBankMapping", 1, 0);
}

int MPTestOperationQM4340Sata::ClearBankMappingErasing(const wchar_t* function, int erases, std::uint32_t pauseMs) {
    if (!m_pSSD || !m_pSSD->DeviceOpen()) return 0;
    const std::uint32_t address = kSpiSettingsSector + kBankMappingOffset;
    std::uint32_t word = 0;
    int result = 0;
    if (!ReadDeviceWord(address, word)) {
        ReportDebugMsg(L"%s -> [DUT %d] Read register(0x%08x) fail\n", function, m_nDutIndex, address);
    } else if (word == kErasedWord) {
        result = 1;  // already clear
    } else {
        result = 1;
        for (int i = 0; i < erases; ++i) {
            if (!m_pSSD->DeviceEraseNor(0)) {
                ReportDebugMsg(L"%s -> [DUT %d] erase nor flash fail\n", function, m_nDutIndex);
                result = 0;
                break;
            }
            plat::Sleep(pauseMs);
        }
    }
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperationQM4340Sata::ClearSpiTagAndSetting() {
    // The download-mode tag first, then the flash type and the bank mapping.
    return ClearSettingsWords(plat::Format(GetMsgString(23), m_nStepIndex),
                              {kDownloadTagOffset, kFlashTypeOffset, kBankMappingOffset}, {});
}

// ---- SPI unlock, LLF tag and the version-A patch ----------------------------------------

int MPTestOperationQM4340Sata::UnlockSpi() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::UnlockSpi";
    const std::wstring title = plat::Format(GetMsgString(12), m_nStepIndex);
    if (!OpenDeviceForStep(title)) return 0;
    StepBegin(title);
    int result = 0;
    std::uint32_t protect = 0;
    // Nothing is written back that was not read.
    if (!ReadDeviceWord(kRegSpiProtect, protect)) {
        ReportDebugMsg(L"%s -> [DUT %d] Read reg(0x%08x) fail\n", kFunction, m_nDutIndex, kRegSpiProtect);
    } else if (!WriteDeviceWord(kRegSpiProtect, protect & ~1u)) {
        ReportDebugMsg(L"%s -> [DUT %d] Write reg(0x%08x) fail\n", kFunction, m_nDutIndex, kRegSpiProtect);
    } else if (!m_pSSD->DeviceLlfInit(0xEE, 0xEE)) {
        ReportDebugMsg(L"%s -> [DUT %d] Llf init fail\n", kFunction, m_nDutIndex);
    } else {
        PauseMs(m_nRebootTimeout);
        SetDeviceInfo(GetMsgString(100), title);
        result = 1;
    }
    StepEnd();
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperationQM4340Sata::SetLlfTag() {
    const std::uint32_t words[] = {kLlfModeTag};
    return WriteRegisterStep(L"MPTestOperationQM4340Sata::SetLlfTag", 8, kRegLlfTag, words, 0);
}

int MPTestOperationQM4340Sata::PatchForVersionA() {
    return WriteRegisterStep(L"MPTestOperationQM4340Sata::PatchForVersionA", 1, kRegPatch, kPatchWords,
                             kRegisterSettleMs);
}

int MPTestOperationQM4340Sata::WriteRegisterStep(const wchar_t* function, int titleRow, std::uint32_t address,
                                                 std::span<const std::uint32_t> words, std::uint32_t pauseMs) {
    ReportDebugMsg(L"%s -> \n", function);
    const std::wstring title = plat::Format(GetMsgString(titleRow), m_nStepIndex);
    if (!OpenDeviceForStep(title)) return 0;
    StepBegin(title);
    int result = 1;
    for (const std::uint32_t word : words) {
        if (!WriteDeviceWord(address, word)) {
            if (words.size() > 1)
                ReportDebugMsg(L"%s -> [DUT %d] Write reg(0x%08x -> 0x%08x) fail\n", function, m_nDutIndex, address,
                               word);
            else
                ReportDebugMsg(L"%s -> [DUT %d] Write reg fail\n", function, m_nDutIndex);
            SetDeviceInfo(GetMsgString(26));
            result = 0;
            break;
        }
        plat::Sleep(pauseMs);
    }
    if (result) SetDeviceInfo(GetMsgString(100), title);
    StepEnd();
    m_pSSD->DeviceClose();
    return result;
}

// ---- the settings in eFuse and in the SPI settings sector -------------------------------

int MPTestOperationQM4340Sata::WriteSettingToEfuse() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::WriteSettingToEfuse";
    const std::wstring title = plat::Format(GetMsgString(7), m_nStepIndex);
    std::optional<std::uint32_t> programEfuse, lowPower, mapping;
    {
        // The fuses of one configuration.
        plat::CriticalSectionLock config(g_csIniConfig);
        programEfuse = ConfiguredSetting(kFunction, settingkey::kProgramEfuse, settingkey::kNothingBurnt);
        lowPower = ConfiguredSetting(kFunction, settingkey::kLowPower, settingkey::kNothingBurnt);
        mapping = GeneratedBankMapping(kFunction);
    }
    if (!programEfuse || !lowPower) {
        SetDeviceInfo(GetMsgString(56), title, programEfuse ? kEfuseLowPower : kEfuseFlashType);
        return 0;
    }
    ReportDebugMsg(L"%s -> [DUT %d] ProgramEfuse: %d\n", kFunction, m_nDutIndex, static_cast<int>(*programEfuse));
    struct Setting {
        int word;
        std::uint32_t value;
    };
    if (!mapping) {
        SetDeviceInfo(GetMsgString(56), title, kEfuseBankMapping);
        return 0;
    }
    // An unset low-power value is not blown into the fuses.
    const Setting settings[] = {{kEfuseFlashType, FlashTypeValue()},
                                {kEfuseBankMapping, *mapping},
                                {kEfuseLowPower, *lowPower == kErasedWord ? 0u : *lowPower}};
    if (!FlashTypeFusable(kFunction, title, kEfuseFlashType, settings[0].value)) return 0;
    if (!OpenDeviceForStep(title)) return 0;
    int result = 1;
    for (const Setting& s : settings) {
        // One-time fuses: a programmed word stays as it is.
        if (!FuseWordOnce(kFunction, title, s.word, s.value, FusedOther::Keep)) {
            result = 0;
            break;
        }
    }
    if (result) SetDeviceInfo(GetMsgString(100), title);
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperationQM4340Sata::WriteSettingToSip() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::WriteSettingToSip";
    const std::wstring title = plat::Format(GetMsgString(7), m_nStepIndex);
    std::optional<std::uint32_t> lowPower, mapping;
    {
        // The words of one configuration.
        plat::CriticalSectionLock config(g_csIniConfig);
        lowPower = ConfiguredSetting(kFunction, settingkey::kLowPower, settingkey::kNothingWritten);
        mapping = GeneratedBankMapping(kFunction);
    }
    if (!lowPower || !mapping) {
        SetDeviceInfo(GetMsgString(101), title);
        return 0;
    }
    // The sector keeps an unset low-power value as it is.
    return RewriteSettingsSector(kFunction, title,
                                 {{kFlashTypeOffset, FlashTypeValue()},
                                  {kBankMappingOffset, *mapping},
                                  {kLowPowerOffset, *lowPower}});
}

std::optional<std::uint32_t> MPTestOperationQM4340Sata::GeneratedBankMapping(const wchar_t* function) {
    // The value this object read when it was built may be the default or an earlier
    // configuration's: the drives of a run share the one generation, whichever drive made it.
    const std::optional<std::uint32_t> mapping = NandFlashConfig::GeneratedMappingValue();
    if (!mapping)
        ReportDebugMsg(L"%s -> [DUT %d] No bank mapping was generated for the configuration in use, nothing written\n",
                       function, m_nDutIndex);
    return mapping;
}
