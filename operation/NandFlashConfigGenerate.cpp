// Configuration generation: the template of the product type and its merge into the
// configuration, the item table rebuilt from FW_SECTION, and single values set in the
// item table and the document.
#include <algorithm>
#include <array>
#include <optional>
#include <utility>

#include "foundation/GlobalFunc.h"
#include "foundation/define.h"
#include "operation/ConfigText.h"
#include "operation/NandFlashConfig.h"
#include "platform/text.h"

namespace {

// FLASH_TYPE when the configuration has none.
constexpr std::uint32_t kDefaultFlashType = 100901;  // 0x18A25

const wchar_t* TemplateFileName(int productType) {
    static const wchar_t* const kNames[] = {
        L"config_4120_NVME.ini", L"config_4120_SATA.ini", L"config_4340.ini", L"config_4450.ini", L"config_4230.ini",
    };
    if (productType < 0 || productType >= static_cast<int>(std::size(kNames))) return L"config_4120.ini";
    return kNames[productType];
}

// Whether the section's keys of the item are of the kind: each key's present value gives
// its kind as the rebuild will read it.  A key whose value gives none (empty, a quote at one
// end only, a field too large for its kind) takes no update: the update would choose the
// kind, and the rebuild take it.
bool DocumentKindIs(const std::wstring& section, const std::wstring& itemName, std::int32_t type) {
    const int keyId = g_iniConfig.FindKeyIndex(section);
    for (unsigned v = 0; keyId >= 0 && v < g_iniConfig.NumValuesAt(static_cast<unsigned>(keyId)); ++v) {
        ConfigKey key;
        std::int32_t kind = 0;
        if (ParseConfigKey(g_iniConfig.ValueNameAt(static_cast<unsigned>(keyId), v), &key) != ConfigKeyFault::None ||
            !cfgtext::EqualNoCase(key.name, itemName))
            continue;
        const std::string value = plat::WideToNarrow(g_iniConfig.GetValueAt(static_cast<unsigned>(keyId), v, {}));
        if (ConfigValueKind(value, key.byteCount, &kind) != ConfigValueFault::None || kind != type) return false;
    }
    return true;
}

// The item table's entry of that name gets the value when it is of the kind asked for.
// While the table lacks the item (it is empty until GenerateConfigInfo) the kind is that of
// the section's keys of it, so that a value of another kind never reaches the document and
// the image.  False when refused (logged).
bool SetTableValue(const std::wstring& section, const std::wstring& itemName, std::int32_t type,
                   const std::array<char, kConfigValueBytes>& value, const wchar_t* function) {
    int index = -1;
    ConfigItem* item = FindConfigItemOfType(itemName, type, function, &index);
    if (item) {
        item->value = value;
        return true;
    }
    if (index >= 0) return false;
    if (DocumentKindIs(section, itemName, type)) return true;
    ReportDebugMsg(L"%s -> Data type mismatch\n", function);
    return false;
}

// A number's decimal text as an item value, zero after it.
std::array<char, kConfigValueBytes> DecimalValue(std::uint64_t number) {
    std::array<char, kConfigValueBytes> value{};
    const std::string text = plat::WideToNarrow(cfgtext::FormatNumber(number));
    std::copy(text.begin(), text.end(), value.begin());
    return value;
}

// Sets a number item in the table and the document.  An item the table lacks (the table
// is empty until GenerateConfigInfo) still reaches the document, so the rebuild before
// the image takes it.
int UpdateNumber(const std::wstring& section, const std::wstring& itemName, std::int32_t type, std::uint64_t number,
                 const std::wstring& documentText) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::UpdateConfigValue";
    plat::CriticalSectionLock lock(g_csIniConfig);
    if (!SetTableValue(section, itemName, type, DecimalValue(number), kFunction)) return 0;
    return NandFlashConfig::UpdateConfigIniFile(section, itemName, documentText);
}

// The flash type of the flash entry the running generation applied, until its
// GenerateConfigInfo takes it.
std::optional<std::uint32_t> g_entryFlashType;

// The flash type of this generation: its flash entry's, else FLASH_TYPE of TEST_PARAMETER
// ("0x" hexadecimal or decimal), else the default; never one an earlier generation left.
void TakeFlashTypeValue(const wchar_t* function) {
    if (g_entryFlashType) {
        g_uFlashTypeValue = *std::exchange(g_entryFlashType, std::nullopt);
        return;
    }
    const int keyId = g_iniConfig.FindKeyIndex(kTestParameterSection);
    const int valueId = keyId < 0 ? -1 : g_iniConfig.FindValueIndex(static_cast<unsigned>(keyId), L"FLASH_TYPE");
    if (valueId < 0) {
        g_uFlashTypeValue = kDefaultFlashType;
        return;
    }
    const std::wstring text =
        g_iniConfig.GetValueAt(static_cast<unsigned>(keyId), static_cast<unsigned>(valueId), std::wstring());
    std::uint32_t value = 0;
    if (!NandFlashConfig::GetIntValue(text, &value))
        ReportDebugMsg(L"%s -> FLASH_TYPE %s is not a number\n", function, text);
    g_uFlashTypeValue = value;
}

}  // namespace

void NandFlashConfig::SetEntryFlashType(std::optional<std::uint32_t> flashType) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    g_entryFlashType = flashType;
    if (flashType) g_uFlashTypeValue = *flashType;
}

int NandFlashConfig::LoadConfigTemp(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'/' && folder.back() != L'\\') folder += L'/';
    std::wstring path = folder + TemplateFileName(g_iProductType.load());
    plat::CriticalSectionLock lock(g_csIniConfig);
    g_strConfigTemplatePath.clear();
    int result = 0;
    if (IsFileExist(path)) {
        g_strConfigTemplatePath = path;
        result = 1;
    }
    ReportDebugMsg(L"%s -> Config template file path: %s\n", L"NandFlashConfig::LoadConfigTemp",
                   g_strConfigTemplatePath);
    return result;
}

namespace {

enum class TemplateMerge {
    Missing,  // no file: the generation goes on without a template
    Unread,   // a file that could not be opened or was read only in part: nothing merged
    Merged,
};

TemplateMerge MergeTemplate(const std::wstring& templatePath) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::MergeTemplateToConfigInfo";
    ReportDebugMsg(L"%s -> ......\n", kFunction);
    std::wstring found = templatePath;
    if (!IsFileExist(found)) {
        ReportDebugMsg(L"%s -> Can not find file: %s\n", kFunction, templatePath);
        return TemplateMerge::Missing;
    }
    plat::CriticalSectionLock lock(g_csIniConfig);
    g_iniConfigTemplate.Clear();
    g_iniConfigTemplate.SetPath(found);
    g_iniConfigTemplate.ReadFromFile();
    const CIniFile::ReadStatus status = g_iniConfigTemplate.LastReadStatus();
    if (status != CIniFile::ReadStatus::Complete) {
        // Half a template would leave the values after the stop to the image's zeros.
        if (status == CIniFile::ReadStatus::OpenFailed)
            ReportDebugMsg(L"%s -> Can not open file: %s\n", kFunction, found);
        else
            ReportDebugMsg(L"%s -> Read of %s stopped at a bad line, nothing merged\n", kFunction, found);
        g_iniConfigTemplate.Clear();
        return TemplateMerge::Unread;
    }
    for (unsigned k = 0; k < g_iniConfigTemplate.NumKeys(); ++k) {
        const std::wstring section = g_iniConfigTemplate.KeyNameAt(k);
        for (unsigned v = 0; v < g_iniConfigTemplate.NumValuesAt(k); ++v) {
            const std::wstring name = g_iniConfigTemplate.ValueNameAt(k, v);
            const int keyId = g_iniConfig.FindKeyIndex(section);
            if (keyId >= 0 && g_iniConfig.FindValueIndex(static_cast<unsigned>(keyId), name) >= 0) continue;
            const std::wstring value = g_iniConfigTemplate.GetValueAt(k, v, std::wstring());
            g_iniConfig.SetValueByName(section, name, value, true);
            ReportDebugMsg(L"%s -> Add item to config [%S] %S -> %S\n", kFunction, plat::WideToNarrow(section),
                           plat::WideToNarrow(name), plat::WideToNarrow(value));
        }
    }
    return TemplateMerge::Merged;
}

}  // namespace

int NandFlashConfig::MergeTemplateToConfigInfo(std::wstring templatePath) {
    return MergeTemplate(templatePath) == TemplateMerge::Merged ? 1 : 0;
}

int NandFlashConfig::GenerateConfigInfo(std::wstring templatePath) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::GenerateConfigInfo";
    const TemplateMerge merged = MergeTemplate(templatePath);
    plat::CriticalSectionLock lock(g_csIniConfig);
    TakeFlashTypeValue(kFunction);
    ReportDebugMsg(L"%s -> Get flash type value: 0x%08x\n", kFunction, g_uFlashTypeValue);
    // A missing template goes on; one that exists but was not read whole fails the rebuild.
    if (merged == TemplateMerge::Unread) return 0;
    const int keyId = g_iniConfig.FindKeyIndex(kFwSection);
    if (keyId < 0) return 0;
    g_arrConfigItem.clear();
    for (unsigned v = 0; v < g_iniConfig.NumValuesAt(static_cast<unsigned>(keyId)); ++v) {
        const std::wstring name = g_iniConfig.ValueNameAt(static_cast<unsigned>(keyId), v);
        if (name.empty()) continue;
        const std::wstring value = g_iniConfig.GetValueAt(static_cast<unsigned>(keyId), v, std::wstring());
        ConfigItem item;
        if (!ParseConfigItemName(plat::WideToNarrow(name), plat::WideToNarrow(value), &item)) return 0;
        g_arrConfigItem.push_back(item);
    }
    return 1;
}

int NandFlashConfig::UpdateConfigIniFile(std::wstring section, std::wstring itemName, std::wstring value) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::UpdateConfigIniFile";
    plat::CriticalSectionLock lock(g_csIniConfig);
    const int keyId = g_iniConfig.FindKeyIndex(section);
    if (keyId < 0) {
        ReportDebugMsg(L"%s -> No %S section\n", kFunction, plat::WideToNarrow(section));
        return 0;
    }
    ReportDebugMsg(L"%s -> itemNameStr: %s, valueStr: %s\n", kFunction, itemName, value);
    // The item's own key only: a name merely containing it ("CENum" in "CENumPerChannel",
    // "FC_DIE_MAPPING_CE1" in "...CE12") is another item.
    int changed = 0;
    for (unsigned v = 0; !itemName.empty() && v < g_iniConfig.NumValuesAt(static_cast<unsigned>(keyId)); ++v) {
        if (!cfgtext::EqualNoCase(cfgtext::ConfigKeyItemName(g_iniConfig.ValueNameAt(static_cast<unsigned>(keyId), v)),
                                  itemName))
            continue;
        g_iniConfig.SetValueAt(static_cast<unsigned>(keyId), v, value);
        ReportDebugMsg(L"%s -> Set item(%S) : %S\n", kFunction, plat::WideToNarrow(itemName),
                       plat::WideToNarrow(value));
        ++changed;
    }
    return changed > 0 ? 1 : 0;
}

int NandFlashConfig::UpdateConfigIniFile(std::wstring section, std::wstring itemName, std::uint32_t value, int hex) {
    return UpdateConfigIniFile(std::move(section), std::move(itemName), cfgtext::FormatNumber(value, hex));
}

int NandFlashConfig::UpdateConfigIniFile(std::wstring section, std::wstring itemName, std::uint64_t value) {
    return UpdateConfigIniFile(std::move(section), std::move(itemName), cfgtext::FormatNumber(value));
}

int NandFlashConfig::UpdateConfigValue(std::wstring section, std::wstring itemName, std::wstring text,
                                       std::uint8_t fill) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::UpdateConfigValue";
    const std::string narrow = plat::WideToNarrow(text);
    if (narrow.size() >= kConfigValueBytes) {
        ReportDebugMsg(L"%s -> Text %s of %s longer than %u bytes\n", kFunction, text, itemName,
                       static_cast<unsigned>(kConfigValueBytes - 1));
        return 0;
    }
    std::array<char, kConfigValueBytes> value;
    value.fill(static_cast<char>(fill));
    std::copy(narrow.begin(), narrow.end(), value.begin());
    plat::CriticalSectionLock lock(g_csIniConfig);
    if (!SetTableValue(section, itemName, kConfigItemText, value, kFunction)) return 0;
    const std::wstring quoted = L"\"" + text + L"\"";
    ReportDebugMsg(L"%s -> %s %s\n", kFunction, text, quoted);
    return UpdateConfigIniFile(section, itemName, quoted);
}

int NandFlashConfig::UpdateConfigValue(std::wstring section, std::wstring itemName, std::uint32_t value, int hex) {
    return UpdateNumber(section, itemName, kConfigItemNumber, value, cfgtext::FormatNumber(value, hex));
}

int NandFlashConfig::UpdateConfigValue(std::wstring section, std::wstring itemName, std::uint64_t value) {
    return UpdateNumber(section, itemName, kConfigItemNumber64, value, cfgtext::FormatNumber(value));
}
