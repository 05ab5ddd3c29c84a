#pragma once
// The LLF configuration: the process-wide INI document the user chooses, its message
// language and product type, the configuration-item table and the configuration image.
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "foundation/IniFile.h"
#include "operation/ConfigItem.h"
#include "platform/critical_section.h"

// Process-wide objects of the unit, constructed in this order and destroyed in reverse.
extern std::vector<int> g_arrFlashIndexList;
// The current entry of the flash-property table; -1 none.
extern int g_iCurFlashIndex;
extern std::vector<std::wstring> g_arrFlashVendorName;
extern std::vector<FlashProperty> g_arrFlashProperty;
extern std::vector<FlashProperty> g_arrTimeDriveProperty;
extern std::vector<ConfigItem> g_arrConfigItem;
extern std::wstring g_strConfigTemplatePath;
extern CIniFile g_iniConfig;
extern CIniFile g_iniConfigTemplate;

// Product type 0 to 4 from PRODUCT_TYPE; set on the UI thread, read on the worker.
extern std::atomic<int> g_iProductType;
// The flash type the eFuse and SPI-settings writes use; 0 until configuration generation
// sets it.
extern std::atomic<std::uint32_t> g_uFlashTypeValue;

// g_iniConfig is loaded on the UI thread and read and extended on the worker, so every
// access to it and to g_arrConfigItem holds g_csIniConfig: NandFlashConfig's functions take
// it themselves, code that reads g_iniConfig directly takes
//     plat::CriticalSectionLock lock(g_csIniConfig);
// around the reads.  The lock is re-entrant; take no lock but the debug log's inside it.
// A load reads the file into a document of its own and swaps it in under the lock, so a
// reader sees the old document or the new one, never a half-cleared one.
extern plat::CriticalSection& g_csIniConfig;

// Section and key names the program looks up.
inline constexpr const wchar_t* kFwSection = L"FW_SECTION";
inline constexpr const wchar_t* kApSection = L"AP_SECTION";
inline constexpr const wchar_t* kTestParameterSection = L"TEST_PARAMETER";

class NandFlashConfig {
public:
    NandFlashConfig() {}
    ~NandFlashConfig();

    // Loads g_iniConfig from the file and sets the message language and the product type.
    // 0 when the file is missing (everything stays as it was), cannot be opened, or the
    // reader stopped at a bad line (what stood before it is loaded, and logged as partial).
    static int ReadConfigInfoFromIni(std::wstring path);
    // Empties g_iniConfig (its path stays) and the item table.
    static void ClearConfigInfo();
    // AP_SECTION/LAN_ID to the operation-message and RDT-report language; always 1.
    static int GetLanguage();
    // AP_SECTION/PRODUCT_TYPE to g_iProductType; 0 when AP_SECTION is missing.
    static int InitProductType();

    // One FW_SECTION key ("0x790_4_FC_DIE_MAPPING_CE0") and its value into an item.  An
    // item whose field would lie outside the 4096-byte image or outside its record is
    // refused.
    static int ParseConfigItemName(std::string key, std::string value, ConfigItem* item);
    static int GetConfigItemIndex(std::wstring itemName, int* index);

    // By item name, from the item table.  DWORD and UINT are the same 32-bit type here, so
    // the UINT form also serves the DWORD callers.  A value that does not scan as a number
    // fails and leaves the out-value as it was.
    static int GetConfigValue(std::wstring itemName, std::uint32_t* value);
    static int GetConfigValue(std::wstring itemName, int* value);
    static int GetConfigValue(std::wstring itemName, std::wstring* value);
    static int GetConfigValue(std::wstring itemName, std::uint64_t* value);
    // By section and item, from the document: the first value name that contains the item
    // (both lower-cased), with the double quotes at its two ends trimmed.
    static int GetConfigValue(std::wstring section, std::wstring itemName, std::wstring* value);
    static int GetConfigValue(std::wstring section, std::wstring itemName, std::uint32_t* value);

    // Strict number texts: trimmed, then decimal digits only (int), or "0x" and hex digits
    // or decimal digits (UINT, ULONGLONG); out of range fails.  The out-value is set only
    // on success.
    static int GetIntValue(std::wstring text, int* value);
    static int GetIntValue(std::wstring text, std::uint32_t* value);
    static int GetUint64Value(std::wstring text, std::uint64_t* value);

    // Sets a value of g_iniConfig in memory only (never written back to the file),
    // creating section and value as needed.
    static int AddConfigIniFile(std::wstring section, std::wstring itemName, std::wstring value);
    static int AddConfigIniFile(std::wstring section, std::wstring itemName, std::uint32_t value, int hex);
    static int AddConfigIniFile(std::wstring section, std::wstring itemName, std::uint64_t value);

    // Replaces the value of the first item whose name equals itemName exactly.
    static int SetConfigData(std::wstring itemName, std::span<const char, kConfigValueBytes> value);
    // Writes the 4096-byte image of the item table; no file when an item is refused.
    static int ConfigToBin(std::wstring path);

    // Applies every column of the current flash-property entry to the configuration.
    static int UpdateFlashConfig();
};
