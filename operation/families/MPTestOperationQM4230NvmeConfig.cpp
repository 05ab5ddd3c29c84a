// QM4230 NVMe configuration generation: the flash entry and time-drive entry of the drive's
// flash ID and geometry, the bank-mapping value and die-mapping words of its bank map, all
// into the process-wide configuration, once per run for the first drive that gets there.
#include "foundation/ProcessLocks.h"
#include "operation/families/FamilyConfigGeneration.h"
#include "operation/families/MPTestOperationQM4230Nvme.h"

namespace {

using Q = MPTestOperationQM4230Nvme;

// One form serves all three Update methods. Its word count equals kDieMappingWords, so the
// generator writes as many die-mapping words as GetChCeLocation reads back.
constexpr FamilyConfigForm kForm{
    .vendors = kFlashVendorCodesWithSandisk,
    .numbersAndTestInfo = true,
    .writesChNum = true,
    .timeDriveByCeCount = true,
    .dieMappingWords = Q::kDieMappingWords,
};

// A view of the fields ParseIdToGetBankMapping fills, so it is meaningful only after that call has
// succeeded.
BankSettingsInput BanksOf(const Q& q) { return {q.m_nCeCount, q.m_nBankNum, q.m_locBank0, q.m_locBank1, q.m_byBankMap}; }

}  // namespace

int MPTestOperationQM4230Nvme::ReadBankMapForConfig(const wchar_t* logFunction) {
    const wchar_t* failed = nullptr;
    // The steps stop at the first failure. Each needs the previous one: the flash info supplies
    // the IDs, and the chosen ID drives the bank map.
    if (!RetriveFlashInfo())  // slot 33
        failed = L"%s -> [DUT %d] RetriveFlashInfo fail\n";
    else if (!CheckAndGetFlashId())  // slot 52
        failed = L"%s -> [DUT %d] CheckAndGetFlashId fail\n";
    else if (!ParseIdToGetBankMapping())
        failed = L"%s -> [DUT %d] ParseIdToGetBankMapping fail\n";
    // A null logFunction makes a failure silent, as AutoGenConfig uses it.
    if (failed && logFunction) ReportDebugMsg(failed, logFunction, m_nDutIndex);
    return failed ? 0 : 1;
}

int MPTestOperationQM4230Nvme::AutoGenConfig() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::AutoGenConfig";
    ReportDebugMsg(L"%s -> [DUT %d]\n", kFunction, m_nDutIndex);
    const std::wstring title = plat::Format(GetMsgString(22), m_nStepIndex);
    // With detection already done, the pass is reported without beginning or ending a step.
    if (g_bFlashPropertyDetected) {
        ReportDebugMsg(L"%s -> [DUT %d] Config is ready\n", kFunction, m_nDutIndex);
        SetDeviceInfo(GetMsgString(100), title);
        return 1;
    }
    StepBegin(title);
    int result = 1;
    {
        // g_csGenConfig serializes the drives. The first to get here with g_bNeedGenConfig set
        // generates the configuration, and later ones find the flag cleared and pass.
        plat::CriticalSectionLock lock(g_csGenConfig);
        if (!g_bNeedGenConfig) {
            SetDeviceInfo(GetMsgString(100), title);
        } else {
            // The chain stops at the first failure. Only a written image clears g_bNeedGenConfig,
            // so after a failure the next drive tries again.
            result = ReadBankMapForConfig(nullptr) && GetFlashIndexList() && UpdateSettingToConfig() &&  // 54, 55
                             WriteConfigImage()
                         ? 1
                         : 0;
            // A written image is the step's pass; only a failure has a text.
            if (result)
                g_bNeedGenConfig = 0;
            else
                SetDeviceInfo(GetMsgString(101), title);
        }
    }
    StepEnd();
    return result;
}

int MPTestOperationQM4230Nvme::DetectFlashProperty() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::DetectFlashProperty";
    ReportDebugMsg(L"%s -> [DUT %d] \n", kFunction, m_nDutIndex);
    plat::CriticalSectionLock lock(g_csGenConfig);
    // Once the configuration has been generated, this returns 1 without reading the drive.
    if (!g_bNeedGenConfig) return 1;
    if (!m_bEaMode) {
        // The way out of EA mode rewrites the SPI flash and then needs a return to SPI code,
        // which this controller cannot do: the detection would always fail with the drive's
        // SPI image replaced, so it is refused before the flash is touched.
        ReportDebugMsg(L"%s -> [DUT %d] Not in EA mode, the SPI flash is left as it is\n", kFunction, m_nDutIndex);
        return 0;
    }
    // In EA mode the bank map is only read here; neither the configuration nor g_bNeedGenConfig
    // changes.
    return ReadBankMapForConfig(kFunction);
}

int MPTestOperationQM4230Nvme::DetectFlashPropertyUpdateConfig() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::DetectFlashPropertyUpdateConfig";
    ReportDebugMsg(L"%s -> [DUT %d] \n", kFunction, m_nDutIndex);
    plat::CriticalSectionLock lock(g_csGenConfig);
    if (!g_bNeedGenConfig) return 1;
    // Unlike DetectFlashProperty, this path also writes the settings and clears g_bNeedGenConfig,
    // but it writes no image.
    if (!ReadBankMapForConfig(kFunction)) return 0;
    if (!GetFlashIndexList()) {  // slot 54
        ReportDebugMsg(L"%s -> [DUT %d] ParseIdToGetBankMappingGetFlashIndexList fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    if (!UpdateSettingToConfig()) {  // slot 55
        ReportDebugMsg(L"%s -> [DUT %d] UpdateSettingToConfig fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    g_bNeedGenConfig = 0;
    return 1;
}

int MPTestOperationQM4230Nvme::GetFlashIndex(std::wstring id, int* index) {
    // The alias is applied to the ID before the flash-table lookup.
    return NandFlashConfig::GetFlashIndex(ApplyFlashIdAlias(id), index);
}

int MPTestOperationQM4230Nvme::GetFlashIndexList() {
    if (!NandFlashConfig::GetFlashIndexList(ApplyFlashIdAlias(m_szFlashId))) return 0;
    // Of several entries beginning the ID, the first is taken.
    plat::CriticalSectionLock lock(g_csIniConfig);
    // The list and the current index are process-wide, so they are set under g_csIniConfig.
    g_iCurFlashIndex = g_arrFlashIndexList.front();
    return 1;
}

int MPTestOperationQM4230Nvme::UpdateSettingToConfig() {
    // The three updates are handed over in this order: flash parameters, time drive, bank
    // settings.
    return UpdateSettingsThenGenerate([this] { return UpdateFlashParameterToConfig(); },
                                      [this] { return UpdateTimeDriveSettingToConfig(); },
                                      [this] { return UpdateBankSettingToConfig(); });
}

int MPTestOperationQM4230Nvme::UpdateFlashParameterToConfig() {
    // Both fields are zeroed first, so after a failure they hold 0 rather than the previous
    // drive's values.
    m_uFlashTypeSetting = 0;
    m_uFlashVendorNum = 0;
    if (!UpdateFlashParametersToConfig(kForm, {L"MPTestOperationQM4230Nvme::UpdateFlashParameterToConfig", m_nDutIndex}))
        return 0;
    // Copied from the process-wide values that the shared update has just filled.
    m_uFlashTypeSetting = g_uFlashTypeValue;
    m_uFlashVendorNum = g_uFlashVendorNum;
    return 1;
}

int MPTestOperationQM4230Nvme::UpdateTimeDriveSettingToConfig() {
    return UpdateTimeDriveSettingsToConfig(
        kForm, {L"MPTestOperationQM4230Nvme::UpdateTimeDriveSettingToConfig", m_nDutIndex}, BanksOf(*this));
}

int MPTestOperationQM4230Nvme::UpdateBankSettingToConfig() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::UpdateBankSettingToConfig";
    // The shared updater also writes m_uMappingValue. The four values read back afterwards feed
    // only the log line and stay 0 when not read.
    if (!UpdateBankSettingsToConfig(kForm, {kFunction, m_nDutIndex}, BanksOf(*this), &m_uMappingValue)) return 0;
    std::uint32_t lunPerCe = 0, blocksPerLun = 0, bankNum = 0, pagesPerBlock = 0;
    NandFlashConfig::GetConfigValue(L"LunNumPerCE", &lunPerCe);
    NandFlashConfig::GetConfigValue(L"BlockNumPerLun", &blocksPerLun);
    NandFlashConfig::GetConfigValue(L"BankNum", &bankNum);
    NandFlashConfig::GetConfigValue(L"PageNumPerBlock", &pagesPerBlock);
    ReportDebugMsg(L"%s -> BlockNumPerLun: %u, LunNumPerCE: %u, BankNum: %u, PageNumPerBlock: %u\n", kFunction,
                   blocksPerLun, lunPerCe, bankNum, pagesPerBlock);
    return 1;
}

// All three derive from m_nCeCount, so they reflect the last ParseIdToGetBankMapping.
int MPTestOperationQM4230Nvme::GetChNum() const { return ChannelsWithCe(m_nCeCount); }
int MPTestOperationQM4230Nvme::GetMinCeNum() const { return MinCeCount(m_nCeCount); }
int MPTestOperationQM4230Nvme::GetMaxCeNum() const { return MaxCeCount(m_nCeCount); }
