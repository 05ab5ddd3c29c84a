/*
 * Keeps the process-wide NAND configuration: the parsed INI document g_iniConfig, the typed config
 * items and the flash property lists, all guarded by g_csIniConfig. ReadConfigInfoFromIni parses a
 * new document outside the lock and swaps it in only when the read completed, then derives the
 * language and product type from it. Lookups go either by config item name, exact after ASCII
 * lower-casing and checked for type, or by section and by a substring of the value name in the
 * document. AddConfigIniFile writes into the document. The bank-map record remembers the values
 * written for one drive, so BankMapDriveNow can tell whether they still stand. ConfigToBin packs
 * the items into an image file.
 */
#include "operation/NandFlashConfig.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "foundation/GlobalFunc.h"
#include "foundation/LangStringTable.h"
#include "foundation/define.h"
#include "operation/ConfigText.h"
#include "platform/text.h"

// Definition order is construction order.
std::vector<int> g_arrFlashIndexList;
std::vector<std::wstring> g_arrFlashVendorName;
std::vector<FlashProperty> g_arrFlashProperty;
std::vector<FlashProperty> g_arrTimeDriveProperty;
std::vector<ConfigItem> g_arrConfigItem;
std::wstring g_strConfigTemplatePath;
CIniFile g_iniConfig;
CIniFile g_iniConfigTemplate;

std::atomic<int> g_iProductType{0};
plat::CriticalSection& g_csIniConfig = plat::MakeProcessLock();

// Starts at -1 before any flash or time-drive entry is chosen.
int g_iCurFlashIndex = -1;
int g_iCurTimeDriveIndex = -1;
std::uint32_t g_uFlashVendorNum = 0;
std::uint32_t g_uFlashTypeValue = 0;
int g_bNeedGenConfig = 1;
int g_bCheckEachFlashId = 0;

namespace {

// What the generation behind g_iniConfig made of MAPPING_VALUE (under g_csIniConfig).
std::optional<std::uint32_t> g_generatedMapping;
// The FW_SECTION values of the last bad-block read and its drive; under g_csIniConfig.
struct BankMapRecord {
    // The drive whose bad-block read produced the values.
    BankMapDrive drive;
    // The key and text pairs written to FW_SECTION for that drive, in write order.
    std::vector<std::pair<std::wstring, std::wstring>> values;
};
std::optional<BankMapRecord> s_bankMapRecord;

using cfgtext::AsciiLower;
using cfgtext::Lowered;
using cfgtext::TrimQuotes;

// First value of the section whose name contains the item (both lower-cased); false when
// the section is missing (logged) or no name matches.
bool FindDocumentValue(const std::wstring& section, const std::wstring& itemName, const wchar_t* function,
                       std::wstring* found) {
    // The match is a substring test on lower-cased names, and the first value in document order
    // wins. For example, item "speed" matches a value named PCIE_SPEED, because "pcie_speed"
    // contains "speed".
    const int keyId = g_iniConfig.FindKeyIndex(section);
    if (keyId < 0) {
        ReportDebugMsg(L"%s -> No %S section\n", function, plat::WideToNarrow(section));
        return false;
    }
    const std::wstring wanted = Lowered(itemName);
    const unsigned count = g_iniConfig.NumValuesAt(static_cast<unsigned>(keyId));
    for (unsigned i = 0; i < count; ++i) {
        if (Lowered(g_iniConfig.ValueNameAt(static_cast<unsigned>(keyId), i)).find(wanted) == std::wstring::npos)
            continue;
        *found = TrimQuotes(g_iniConfig.GetValueAt(static_cast<unsigned>(keyId), i, std::wstring()));
        return true;
    }
    return false;
}

struct ProductModel {
    const wchar_t* model;
    int type;
};
// Two model names map to type 0 and two to type 4. A model not listed here leaves g_iProductType
// as it was.
constexpr ProductModel kProductModels[] = {
    {L"vtx2210", 0}, {L"vtx2211", 0}, {L"vtx2241", 1}, {L"vtx2242dl", 2},
    {L"vtx2243dl", 3}, {L"vtx2212", 4}, {L"vtx2213dl", 4},
};

// These overloads let GetNumberItemValue call one name, with the scanner chosen by the pointer
// type.
int ScanNumber(const std::wstring& text, int* value) { return NandFlashConfig::GetIntValue(text, value); }
int ScanNumber(const std::wstring& text, std::uint32_t* value) { return NandFlashConfig::GetIntValue(text, value); }
int ScanNumber(const std::wstring& text, std::uint64_t* value) { return NandFlashConfig::GetUint64Value(text, value); }

// A number item's value by name, for the three number forms of GetConfigValue.  The item
// must be of the form's kind (the 64-bit form's, or the 32-bit one's for the others); a
// value that does not scan fails, so the caller keeps its default rather than taking 0 as
// the setting.  The 64-bit form logs no success.
template <class T>
int GetNumberItemValue(const std::wstring& itemName, T* value) {
    constexpr bool kWide = std::is_same_v<T, std::uint64_t>;
    constexpr const wchar_t* kFunction = L"NandFlashConfig::GetConfigValue";
    plat::CriticalSectionLock lock(g_csIniConfig);
    int index = 0;
    const ConfigItem* item =
        FindConfigItemOfType(itemName, kWide ? kConfigItemNumber64 : kConfigItemNumber, kFunction, &index);
    if (!item) return 0;
    T number{};
    if (!ScanNumber(plat::NarrowToWide(item->ValueText()), &number)) {
        ReportDebugMsg(L"%s -> Value of %s is not a number: %S\n", kFunction, itemName, item->ValueText());
        return 0;
    }
    *value = number;
    if constexpr (!kWide)
        ReportDebugMsg(L"%s -> Index: %d, ItemName: %s, Value: %u\n", kFunction, index, itemName, number);
    return 1;
}

}  // namespace

// Returns a pointer into g_arrConfigItem that stays valid only until the vector is cleared or
// changed, so callers hold g_csIniConfig while using it. *index is set even when the type then
// mismatches.
ConfigItem* FindConfigItemOfType(const std::wstring& itemName, std::int32_t type, const wchar_t* function, int* index) {
    if (!NandFlashConfig::GetConfigItemIndex(itemName, index)) {
        ReportDebugMsg(L"%s -> No config match, itemName: %s\n", function, itemName);
        return nullptr;
    }
    ConfigItem& item = g_arrConfigItem[static_cast<std::size_t>(*index)];
    if (item.type != type) {
        ReportDebugMsg(L"%s -> Data type mismatch\n", function);
        return nullptr;
    }
    return &item;
}

NandFlashConfig::~NandFlashConfig() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    ClearFlashPropertyInfo();
    ClearTimeDrivePropertyInfo();
    ClearConfigInfo();
}

int NandFlashConfig::ReadConfigInfoFromIni(std::wstring path) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::ReadConfigInfoFromIni";
    std::wstring found = path;
    if (!IsFileExist(found)) {
        ReportDebugMsg(L"%s -> Can not find file: %s\n", kFunction, path);
        return 0;
    }
    // Read outside the lock into a document of its own; readers on the worker keep the old
    // document until the new one is complete.
    CIniFile fresh;
    fresh.SetPath(found);
    fresh.ReadFromFile();
    const CIniFile::ReadStatus status = fresh.LastReadStatus();
    if (status == CIniFile::ReadStatus::OpenFailed) {
        ReportDebugMsg(L"%s -> Can not open file: %s\n", kFunction, found);
        return 0;
    }
    if (status != CIniFile::ReadStatus::Complete) {
        // Half a configuration is never the one the operations read: the loaded one stays.
        ReportDebugMsg(L"%s -> Read of %s stopped at a bad line, configuration incomplete\n", kFunction, found);
        return 0;
    }
    plat::CriticalSectionLock lock(g_csIniConfig);
    // Clears the items, the generated mapping and the bank-map record along with the old document,
    // so none of them outlives the configuration they came from. The items are not rebuilt here.
    ClearConfigInfo();
    g_iniConfig = std::move(fresh);
    // GetLanguage and InitProductType each take g_csIniConfig again while it is already held here,
    // as ClearConfigInfo does just above.
    GetLanguage();
    InitProductType();
    return 1;
}

void NandFlashConfig::ClearConfigInfo() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    g_iniConfig.Clear();
    g_arrConfigItem.clear();
    g_generatedMapping.reset();
    s_bankMapRecord.reset();
}

std::optional<std::uint32_t> NandFlashConfig::GeneratedMappingValue() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    return g_generatedMapping;
}

void NandFlashConfig::SetGeneratedMappingValue(std::uint32_t value) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    g_generatedMapping = value;
}

// Writes each pair into FW_SECTION and records them with the drive, replacing any earlier record.
void NandFlashConfig::SetBankMapOfDrive(const BankMapDrive& drive,
                                        std::span<const std::pair<std::wstring, std::wstring>> values) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    BankMapRecord record{drive, {}};
    for (const auto& [key, text] : values) {
        AddConfigIniFile(kFwSection, key, text);
        record.values.emplace_back(key, text);
    }
    s_bankMapRecord = std::move(record);
}

// Gives the recorded drive only while every recorded key is still present in FW_SECTION with the
// same text. A missing section or key, or changed text, gives nullopt, but the record itself is
// kept.
std::optional<BankMapDrive> NandFlashConfig::BankMapDriveNow() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    if (!s_bankMapRecord) return std::nullopt;
    // A value set since (a generation's, or a hand edit) makes the map no read's.
    const int keyId = g_iniConfig.FindKeyIndex(kFwSection);
    for (const auto& [key, text] : s_bankMapRecord->values) {
        const int valueId = keyId < 0 ? -1 : g_iniConfig.FindValueIndex(static_cast<unsigned>(keyId), key);
        if (valueId < 0 ||
            g_iniConfig.GetValueAt(static_cast<unsigned>(keyId), static_cast<unsigned>(valueId), std::wstring()) != text)
            return std::nullopt;
    }
    return s_bankMapRecord->drive;
}

int NandFlashConfig::GetLanguage() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    // Falls back to en_us when AP_SECTION has no LAN_ID. It always returns 1.
    LangStringTable::SetConfigLanguage(g_iniConfig.GetValueByName(kApSection, L"LAN_ID", L"en_us"));
    return 1;
}

int NandFlashConfig::InitProductType() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    const int keyId = g_iniConfig.FindKeyIndex(kApSection);
    // With no AP section, 0 is returned and the product type is left untouched.
    if (keyId < 0) return 0;
    // A section without PRODUCT_TYPE resets the type to 0.
    if (g_iniConfig.FindValueIndex(static_cast<unsigned>(keyId), L"PRODUCT_TYPE") < 0) {
        g_iProductType.store(0);
        return 1;
    }
    // The model is compared after lower-casing and must equal a table name exactly.
    const std::wstring model = Lowered(g_iniConfig.GetValueByName(kApSection, L"PRODUCT_TYPE", std::wstring()));
    for (const ProductModel& m : kProductModels) {
        if (model == m.model) {
            g_iProductType.store(m.type);
            break;
        }
    }
    return 1;
}

// The name is lower-cased in ASCII and compared exactly, and the first match wins. A miss returns
// 0 without logging; FindConfigItemOfType logs it.
int NandFlashConfig::GetConfigItemIndex(std::wstring itemName, int* index) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    if (g_arrConfigItem.empty()) {
        ReportDebugMsg(L"%s -> Can not find any config item\n", L"NandFlashConfig::GetConfigItemIndex");
        return 0;
    }
    AsciiLower(itemName);
    for (std::size_t i = 0; i < g_arrConfigItem.size(); ++i) {
        if (g_arrConfigItem[i].NameText() == itemName) {
            *index = static_cast<int>(i);
            return 1;
        }
    }
    return 0;
}

int NandFlashConfig::GetConfigValue(std::wstring itemName, std::uint32_t* value) {
    return GetNumberItemValue(itemName, value);
}

int NandFlashConfig::GetConfigValue(std::wstring itemName, int* value) { return GetNumberItemValue(itemName, value); }

int NandFlashConfig::GetConfigValue(std::wstring itemName, std::wstring* value) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    int index = 0;
    const ConfigItem* item =
        FindConfigItemOfType(itemName, kConfigItemText, L"NandFlashConfig::GetConfigValue", &index);
    if (!item) return 0;
    *value = plat::NarrowToWide(item->ValueText().substr(0, kConfigValueBytes - 1));
    return 1;
}

int NandFlashConfig::GetConfigValue(std::wstring itemName, std::uint64_t* value) {
    return GetNumberItemValue(itemName, value);
}

int NandFlashConfig::GetConfigValue(std::wstring section, std::wstring itemName, std::wstring* value) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::GetConfigValue";
    plat::CriticalSectionLock lock(g_csIniConfig);
    if (g_iniConfig.FindKeyIndex(section) < 0) {
        ReportDebugMsg(L"%s -> No %S section\n", kFunction, plat::WideToNarrow(section));
        return 0;
    }
    // *value is read here for the log before any lookup, so the caller must pass an initialised
    // string.
    ReportDebugMsg(L"%s -> itemNameStr: %s, valueStr: %s\n", kFunction, itemName, *value);
    std::wstring found;
    if (!FindDocumentValue(section, itemName, kFunction, &found)) return 0;
    *value = found;
    ReportDebugMsg(L"%s -> Get item(%S) : %S\n", kFunction, plat::WideToNarrow(itemName), plat::WideToNarrow(found));
    return 1;
}

int NandFlashConfig::GetConfigValue(std::wstring section, std::wstring itemName, std::uint32_t* value) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::GetConfigValue";
    plat::CriticalSectionLock lock(g_csIniConfig);
    std::wstring found;
    if (!FindDocumentValue(section, itemName, kFunction, &found)) return 0;
    ReportDebugMsg(L"%s -> Get item(%S) : %S\n", kFunction, plat::WideToNarrow(itemName), plat::WideToNarrow(found));
    // A value that is no number leaves the out-value, and fails.
    return GetIntValue(found, value);
}

int NandFlashConfig::AddConfigIniFile(std::wstring section, std::wstring itemName, std::wstring value) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    // A refused set returns 0 with nothing logged.
    if (!g_iniConfig.SetValueByName(section, itemName, value, true)) return 0;
    ReportDebugMsg(L"%s -> Set item(%S) : %S\n", L"NandFlashConfig::AddConfigIniFile", plat::WideToNarrow(itemName),
                   plat::WideToNarrow(value));
    return 1;
}

int NandFlashConfig::AddConfigIniFile(std::wstring section, std::wstring itemName, std::uint32_t value, int hex) {
    // hex selects the text form of the number through cfgtext::FormatNumber.
    return AddConfigIniFile(std::move(section), std::move(itemName), cfgtext::FormatNumber(value, hex));
}

int NandFlashConfig::AddConfigIniFile(std::wstring section, std::wstring itemName, std::uint64_t value) {
    return AddConfigIniFile(std::move(section), std::move(itemName), cfgtext::FormatNumber(value));
}

// Unlike GetConfigItemIndex, the name is not lower-cased before comparing. Only the first matching
// item gets all kConfigValueBytes bytes.
int NandFlashConfig::SetConfigData(std::wstring itemName, std::span<const char, kConfigValueBytes> value) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    for (ConfigItem& item : g_arrConfigItem) {
        if (item.NameText() != itemName) continue;
        std::copy(value.begin(), value.end(), item.value.begin());
        ReportDebugMsg(L"%s -> Update config: %s, %S\n", L"NandFlashConfig::SetConfigData", itemName, item.ValueText());
        return 1;
    }
    return 0;
}

int NandFlashConfig::ConfigToBin(std::wstring path) {
    ConfigImage image{};
    std::size_t failed = 0;
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        // On refusal, failed gives the index of the refused item, which is logged, and no file is
        // written.
        if (!BuildConfigImage(g_arrConfigItem, image, &failed)) {
            const ConfigItem& item = g_arrConfigItem[failed];
            ReportDebugMsg(L"%s -> Item %s (offset 0x%x, %d bytes, value %S) refused, no image written\n",
                           L"NandFlashConfig::ConfigToBin", item.NameText(), item.offset, item.byteCount,
                           item.ValueText());
            return 0;
        }
    }
    // The image was built under the lock; saving it to disk happens after the lock is released.
    return SaveBufferToFile(path, image.data(), static_cast<int>(image.size()));
}
