// QM4340 and QM4450 configuration generation: the flash entry and time-drive entry of the
// drive's flash ID and geometry, the bank-mapping value and die-mapping words of its bank
// map, all into the process-wide configuration, once per run for the first drive that gets
// there.  Version B and the QM4450 take it unchanged (version B's bank-mapping clear here is
// the single erase of this class).
#include "foundation/ProcessLocks.h"
#include "operation/NandFlashConfig.h"
#include "operation/families/FamilyConfigGeneration.h"
#include "operation/families/MPTestOperationQM4340Sata.h"

namespace {

using Q = MPTestOperationQM4340Sata;

// One form is shared by the flash, time-drive and bank updates of this class: no numbers or test
// info, no channel count, a time drive not chosen by CE count, and four positions per die-mapping
// word.
constexpr FamilyConfigForm kForm{
    .vendors = kFlashVendorCodes,
    .numbersAndTestInfo = false,
    .writesChNum = false,
    .timeDriveByCeCount = false,
    .dieMappingWords = Q::kPositions / 4,
};

// Bundles the bank state left by ParseIdToGetBankMapping, so it means something only after that
// has run earlier in the same chain.
BankSettingsInput BanksOf(const Q& q) { return {q.m_nCeCount, q.m_nBankNum, q.m_locBank0, q.m_locBank1, q.m_byBankMap}; }

}  // namespace

int MPTestOperationQM4340Sata::GenerateSettings(const wchar_t* logFunction) {
    // Stops at the first failure; the bank-mapping clear is skipped in EA mode and on whole-system
    // drives.
    const bool done = (m_bEaMode || m_bWholeSystem || ClearBankMapping()) && RetriveFlashInfo() &&  // slot 33
                      CheckAndGetFlashId() && ParseIdToGetBankMapping() && UpdateSettingToConfig();
    // A null log name keeps the failure silent, which is how AutoGenConfig calls it.
    if (!done && logFunction) ReportDebugMsg(L"%s -> fail\n", logFunction);
    return done ? 1 : 0;
}

int MPTestOperationQM4340Sata::AutoGenConfig() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::AutoGenConfig";
    ReportDebugMsg(L"%s -> [DUT %d]\n", kFunction, m_nDutIndex);
    const std::wstring title = plat::Format(GetMsgString(22), m_nStepIndex);
    // When the property is already detected, no step is opened and success is reported at once.
    if (g_bFlashPropertyDetected) {
        ReportDebugMsg(L"%s -> Config is ready\n", kFunction);
        SetDeviceInfo(GetMsgString(100), title);
        Post(m_pMainWnd.sink, WM_CONFIG_READY, 1, std::nullopt);
        return 1;
    }
    StepBegin(title);
    int result = 1;
    bool imageWritten = false;
    {
        plat::CriticalSectionLock lock(g_csGenConfig);
        // Only one drive at a time generates; a drive that finds the flag already cleared reports
        // success but posts no readiness, leaving that to the drive that generated.
        if (g_bNeedGenConfig) {
            result = GenerateSettings(nullptr);
            if (result) {
                imageWritten = WriteConfigImage() != 0;
                result = imageWritten ? 1 : 0;
                // Without the image the next drive generates again.
                g_bNeedGenConfig = imageWritten ? 0 : 1;
            }
        }
    }
    SetDeviceInfo(GetMsgString(result ? 100 : 101), title);
    // Posted outside the lock, and only when the image was written.
    if (imageWritten) Post(m_pMainWnd.sink, WM_CONFIG_READY, 1, std::nullopt);
    StepEnd();
    return result;
}

int MPTestOperationQM4340Sata::DetectFlashProperty() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::DetectFlashProperty";
    ReportDebugMsg(L"%s -> \n", kFunction);
    plat::CriticalSectionLock lock(g_csGenConfig);
    // Shares AutoGenConfig's lock and flag, but clears the flag without writing the image.
    if (!g_bNeedGenConfig) return 1;
    if (!GenerateSettings(kFunction)) return 0;
    g_bNeedGenConfig = 0;
    return 1;
}

int MPTestOperationQM4340Sata::UpdateSettingToConfig() {
    // The three updates are handed over in the order flash, time drive, bank.
    return UpdateSettingsThenGenerate([this] { return UpdateFlashParameterToConfig(); },
                                      [this] { return UpdateTimeDriveSettingToConfig(); },
                                      [this] { return UpdateBankSettingToConfig(); });
}

int MPTestOperationQM4340Sata::UpdateFlashParameterToConfig() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::UpdateFlashParameterToConfig";
    // Zeroed first so that a failed lookup leaves no values from an earlier drive.
    m_uFlashTypeSetting = 0;
    m_uFlashVendorNum = 0;
    // The ID passes through ApplyFlashIdAlias before the lookup.
    if (!NandFlashConfig::GetFlashIndexList(ApplyFlashIdAlias(m_szChosenFlashId))) {
        ReportDebugMsg(L"%s -> No flash type find!\n", kFunction);
        return 0;
    }
    if (!UpdateFlashParametersToConfig(kForm, {kFunction, -1})) return 0;
    // Copied from the globals only after the shared update succeeds.
    m_uFlashTypeSetting = g_uFlashTypeValue;
    m_uFlashVendorNum = g_uFlashVendorNum;
    return 1;
}

int MPTestOperationQM4340Sata::UpdateTimeDriveSettingToConfig() {
    return UpdateTimeDriveSettingsToConfig(kForm, {L"MPTestOperationQM4340Sata::UpdateTimeDriveSettingToConfig", -1},
                                           BanksOf(*this));
}

int MPTestOperationQM4340Sata::UpdateBankSettingToConfig() {
    // The computed bank-mapping value comes back through m_uMappingValue.
    return UpdateBankSettingsToConfig(kForm, {L"MPTestOperationQM4340Sata::UpdateBankSettingToConfig", -1},
                                      BanksOf(*this), &m_uMappingValue);
}
