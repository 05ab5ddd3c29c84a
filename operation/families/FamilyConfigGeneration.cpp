/*
 * Moves the flash, time-drive and bank settings found through NandFlashConfig into the
 * configuration, then generates it and writes the image. UpdateSettingsThenGenerate merges the
 * template and then runs three caller-given steps in order, stopping at the first that returns 0,
 * before GenerateConfigInfo. Each Update...ToConfig function returns 1 or 0 and stops at its first
 * failure, so earlier writes stay in place. FamilyConfigForm chooses between two forms. With
 * numbersAndTestInfo, values go in as numbers and test-parameter keys are added; without it, the
 * FW_SECTION texts are replaced. The flash step also sets globals (vendor number, entry flash
 * type), and generation clears the entry flash type whether it succeeds or not.
 */
#include "operation/families/FamilyConfigGeneration.h"

#include <vector>

#include "foundation/GlobalFunc.h"
#include "operation/NandFlashConfig.h"

namespace {

// A value of the image that did not reach the configuration fails the step, with its name.
int CheckReached(int result, const wchar_t* name, const std::wstring& text) {
    // Passes result through unchanged and logs the name and text only on 0, so callers can return
    // it directly.
    if (!result)
        ReportDebugMsg(L"%s -> %s = %s did not reach the configuration\n", L"CheckReached", name, text);
    return result;
}

// Replaces the FW_SECTION value of the item with the entry's text.
int UpdateFwText(const wchar_t* name, const std::wstring& text) {
    // Only FW_SECTION writes are checked this way; the test-parameter writes below are not.
    return CheckReached(NandFlashConfig::UpdateConfigIniFile(kFwSection, name, text), name, text);
}

std::wstring TemplatePath() {
    // The path is copied under g_csIniConfig, so the caller keeps its own copy once the lock is
    // released.
    plat::CriticalSectionLock lock(g_csIniConfig);
    return g_strConfigTemplatePath;
}

}  // namespace

int UpdateFlashParametersToConfig(const FamilyConfigForm& form, const ConfigGenLog& log) {
    // A failure here returns before any key below is written.
    if (!NandFlashConfig::UpdateFlashConfig()) {
        log(L"Update flash parameter to config fail!\n");
        return 0;
    }
    std::wstring vendorNumText, vendor, flashTypeText;
    std::uint32_t vendorNumValue = 0, flashTypeValue = 0;
    // A text that is no number would go into the image (and the time-drive lookup) as 0.
    if (!NandFlashConfig::GetFlashPropertyValue(L"FlashVendorNumNew", &vendorNumText) ||
        !NandFlashConfig::GetIntValue(vendorNumText, &vendorNumValue)) {
        log(L"Get flash vendor num fail\n");
        return 0;
    }
    if (!NandFlashConfig::GetFlashVendor(&vendor)) {
        log(L"Get flash vendor name fail\n");
        return 0;
    }
    // IsIntelB0KB is written as 0 or 1 from the vendor-number text and the vendor name, before the
    // flash type is read.
    const ConfigNumber intelB0[] = {{L"IsIntelB0KB", static_cast<std::uint32_t>(IsIntelB0KB(vendorNumText, vendor)), 0}};
    if (!UpdateConfigNumbers(intelB0)) return 0;
    if (!NandFlashConfig::GetFlashPropertyValue(L"FlashTypeNew", &flashTypeText) ||
        !NandFlashConfig::GetIntValue(flashTypeText, &flashTypeValue)) {
        log(L"Get flash type fail\n");
        return 0;
    }
    NandFlashConfig::SetEntryFlashType(flashTypeValue);
    // Numbers form: FLASH_TYPE is added to the test parameters and FLASHTYPE is written from
    // g_uFlashTypeValue. Text form: both are replaced with the flash-type text. Only the FW
    // write's result is checked.
    if (form.numbersAndTestInfo) {
        NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"FLASH_TYPE", flashTypeText);
        const ConfigNumber flashType[] = {{L"FLASHTYPE", g_uFlashTypeValue, 1}};
        if (!UpdateConfigNumbers(flashType)) return 0;
    } else {
        NandFlashConfig::UpdateConfigIniFile(kTestParameterSection, L"FLASH_TYPE", flashTypeText);
        if (!UpdateFwText(L"FLASHTYPE", flashTypeText)) return 0;
    }
    log(L"Get flash type value: 0x%08x\n", g_uFlashTypeValue);

    // Set before the write, so the global holds the parsed vendor number even when the write below
    // fails.
    g_uFlashVendorNum = vendorNumValue;
    if (form.numbersAndTestInfo) {
        const ConfigNumber vendorNum[] = {{L"FlashVendorNum", g_uFlashVendorNum, 1}};
        if (!UpdateConfigNumbers(vendorNum)) return 0;
    } else if (!UpdateFwText(L"FlashVendorNum", vendorNumText)) {
        return 0;
    }
    log(L"Get flash vendor num value: 0x%08x\n", g_uFlashVendorNum);
    // Vendor name and flash type go to the test parameters only in the numbers form, and their
    // results are not checked.
    if (form.numbersAndTestInfo) {
        NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"FLASH_VENDOR", NandFlashConfig::GetVendorName());
        NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"FLASH_INFO", NandFlashConfig::GetFlashType());
    }
    return 1;
}

int UpdateTimeDriveSettingsToConfig(const FamilyConfigForm& form, const ConfigGenLog& log,
                                    const BankSettingsInput& banks) {
    // lunPerCe starts at 0, and GetConfigValue's result is not checked.
    int lunPerCe = 0;
    NandFlashConfig::GetConfigValue(L"LunNumPerCE", &lunPerCe);
    // The CE-count form also passes MinCeCount of the channels' CE counts to the lookup.
    const int found = form.timeDriveByCeCount
                          ? NandFlashConfig::GetTimeDriveIndex(banks.bankNum, MinCeCount(banks.ceCounts), lunPerCe)
                          : NandFlashConfig::GetTimeDriveIndex(banks.bankNum, lunPerCe);
    if (!found) {
        log(L"No time driving setting find!\n");
        return 0;
    }
    // Runs only after a time-drive entry was found.
    if (!NandFlashConfig::UpdateTimeDriveConfig()) {
        log(L"Update time driving parameter to config fail!\n");
        return 0;
    }
    std::wstring capacityText;
    std::uint64_t capacity = 0;
    // A capacity that is no number would go into the image as 0.
    if (!NandFlashConfig::GetTimeDriveValue(L"Capacity", &capacityText) ||
        !NandFlashConfig::GetUint64Value(capacityText, &capacity)) {
        log(L"Get capacity fail!\n");
        return 0;
    }
    // The numbers form writes the parsed 64-bit capacity and the text form copies the text as
    // read; both go through CheckReached, so a miss is logged with the text.
    const int written = form.numbersAndTestInfo
                            ? CheckReached(NandFlashConfig::UpdateConfigValue(kFwSection, L"MaxCapacity", capacity),
                                      L"MaxCapacity", capacityText)
                            : UpdateFwText(L"MaxCapacity", capacityText);
    if (!written) return 0;
    // The capacity passes 32 bits on any drive of today, so it is logged as the 64-bit number.
    log(L"Get drive capacity: %I64u\n", capacity);
    return 1;
}

int UpdateBankSettingsToConfig(const FamilyConfigForm& form, const ConfigGenLog& log, const BankSettingsInput& banks,
                               std::uint32_t* mappingValue) {
    std::wstring vendor, structure;
    if (!NandFlashConfig::GetFlashVendor(&vendor)) {
        log(L"Get flash name fail\n");
        return 0;
    }
    if (!NandFlashConfig::GetFlashPropertyValue(L"MLC/TLC/3D", &structure)) {
        log(L"Get flash struct fail\n");
        return 0;
    }
    std::uint32_t vendorCode = 0, structureCode = 0, value = 0;
    // Both codes must be found; a miss returns 0 with no log here.
    if (!GetFlashVendorCode(vendor, form.vendors, &vendorCode) || !GetFlashStructureCode(structure, &structureCode))
        return 0;
    if (!MakeBankMappingValue(vendorCode, structureCode, banks.bank0.ch, banks.bank0.ce, banks.bank1.ch,
                              banks.bank1.ce, &value))
        return 0;
    *mappingValue = value;
    // The mapping is stored as 0x and eight hex digits, e.g. 0x00012345. *mappingValue is already
    // set, so the caller has it even if a later write fails.
    const std::wstring mappingText = plat::Format(L"0x%08x", value);
    if (form.numbersAndTestInfo)
        NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"MAPPING_VALUE", mappingText);
    else
        NandFlashConfig::UpdateConfigIniFile(kTestParameterSection, L"MAPPING_VALUE", mappingText);
    NandFlashConfig::SetGeneratedMappingValue(value);

    std::vector<ConfigNumber> numbers;
    // CHNum is written only for forms that set writesChNum; CENum takes MaxCeCount of the
    // channels.
    if (form.writesChNum) numbers.push_back({L"CHNum", static_cast<std::uint32_t>(ChannelsWithCe(banks.ceCounts)), 0});
    numbers.push_back({L"CENum", static_cast<std::uint32_t>(MaxCeCount(banks.ceCounts)), 0});
    numbers.push_back({L"BankNum", static_cast<std::uint32_t>(banks.bankNum), 0});
    numbers.push_back({L"SYS_BANKMAPPING", value, 1});
    // The die mapping is written only when all the numbers were; && stops at the first 0.
    return UpdateConfigNumbers(numbers) && UpdateDieMappingToConfig(banks.bankMap, form.dieMappingWords) ? 1 : 0;
}

int UpdateSettingsThenGenerate(const std::function<int()>& flash, const std::function<int()>& timeDrive,
                               const std::function<int()>& banks) {
    // An empty template path skips the merge, and GenerateConfigInfo still gets the empty path.
    const std::wstring templatePath = TemplatePath();
    if (!templatePath.empty() && !NandFlashConfig::MergeTemplateToConfigInfo(templatePath)) {
        // A template that is there but was not read whole ends the generation here; one that
        // is gone leaves the configuration's own keys to it.
        std::wstring found = templatePath;
        // A merge failure with the file still present returns 0; with the file gone, generation
        // goes on without the template.
        if (IsFileExist(found)) return 0;
    }
    // Runs flash, time drive, banks, then generation, each only if the one before returned
    // nonzero.
    const int result = flash() && timeDrive() && banks() && NandFlashConfig::GenerateConfigInfo(templatePath) ? 1 : 0;
    NandFlashConfig::SetEntryFlashType(std::nullopt);  // a stopped generation's entry is no later one's
    return result;
}

int WriteConfigImage() {
    std::wstring folder;
    // The module folder and the file name are joined with no separator added.
    GetModulePath(folder);
    return NandFlashConfig::ConfigToBin(plat::Format(L"%sconfig.bin", folder));
}
