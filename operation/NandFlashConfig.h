#pragma once
// The LLF configuration: the process-wide INI document the user chooses, its message
// language and product type, the configuration-item table and the configuration image;
// the flash-property and time-drive tables; the configuration generation's template merge
// and updates (NandFlashProperty.cpp, NandFlashConfigGenerate.cpp).
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "device/DriveListPlace.h"
#include "foundation/IniFile.h"
#include "foundation/ProcessLocks.h"
#include "operation/ConfigItem.h"
#include "operation/NandFlashProperty.h"
#include "platform/critical_section.h"

// Process-wide objects of the unit, constructed in this order and destroyed in reverse.
extern std::vector<int> g_arrFlashIndexList;
extern std::vector<std::wstring> g_arrFlashVendorName;
extern std::vector<FlashProperty> g_arrFlashProperty;
extern std::vector<FlashProperty> g_arrTimeDriveProperty;
extern std::vector<ConfigItem> g_arrConfigItem;
extern std::wstring g_strConfigTemplatePath;
extern CIniFile g_iniConfig;
extern CIniFile g_iniConfigTemplate;

// Product type 0 to 4 from PRODUCT_TYPE; set on the UI thread, read on the worker.
extern std::atomic<int> g_iProductType;

// Current entries of the flash-property and time-drive tables, -1 for none.  An index
// counts as current only while it names an entry of its table.
extern int g_iCurFlashIndex;
extern int g_iCurTimeDriveIndex;
// Flash vendor number of the chosen flash entry (set by the families); the key of the
// time-drive lookup.
extern std::uint32_t g_uFlashVendorNum;
// Flash type value of the last generation: its flash entry's type, else TEST_PARAMETER/
// FLASH_TYPE as GenerateConfigInfo found it; the eFuse and SPI-settings writes use it.
extern std::uint32_t g_uFlashTypeValue;
// 1 until the first drive's configuration generation succeeds.
extern int g_bNeedGenConfig;
// Choose the reference flash ID by a flash-table match instead of the first valid one.
extern int g_bCheckEachFlashId;

// The tables, the current indices and the values above are shared by all operation
// objects: they are read and changed under g_csGenConfig (foundation/ProcessLocks.h), which
// the families' configuration generation holds; the functions below also take
// g_csIniConfig around every access to the tables and the documents.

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

// The drive a bank map was read from: its place in the run, which tells it from every
// other drive, and its serial number, only for the log (two drives may share one).
struct BankMapDrive {
    std::string serial;
    DriveListPlace place;
};

// Room of a flash-property entry: columns, and characters of names and texts (one less
// than the record's room, which keeps a terminator).
inline constexpr std::size_t kMaxPropertyColumns = 64;
inline constexpr std::size_t kMaxPropertyText = 63;

class NandFlashConfig {
public:
    NandFlashConfig() {}
    ~NandFlashConfig();

    // Loads g_iniConfig from the file and sets the message language and the product type.
    // 0 when the file is missing, cannot be opened, or the reader stopped at a bad line
    // (logged as incomplete); the configuration loaded before then stays as it was.
    static int ReadConfigInfoFromIni(std::wstring path);
    // Empties g_iniConfig (its path stays) and the item table; no generation is behind the
    // empty configuration.
    static void ClearConfigInfo();
    // The bank-mapping value the generation behind the configuration in use made (what it
    // left in MAPPING_VALUE); nothing while no generation has made one since the
    // configuration was loaded, whatever MAPPING_VALUE the file or the default gives.
    static std::optional<std::uint32_t> GeneratedMappingValue();
    // A generation's bank settings wrote value as MAPPING_VALUE.
    static void SetGeneratedMappingValue(std::uint32_t value);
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

    // ---- the bank map of a bad-block read ----
    // Sets the FW_SECTION values (key, text) a drive's bad-block read made and remembers the
    // drive with them until the configuration is loaded or cleared again.
    static void SetBankMapOfDrive(const BankMapDrive& drive,
                                  std::span<const std::pair<std::wstring, std::wstring>> values);
    // The drive whose bad-block read made the bank map FW_SECTION holds now; nullopt when
    // it is the configuration's own (no read since the load, or the values changed since).
    static std::optional<BankMapDrive> BankMapDriveNow();

    // ---- flash-property and time-drive tables ----
    // A property file: [PropertyName] names the columns, [VendorList] the vendors, and each
    // vendor's section holds one entry per value, fields ended by ';'.  A file with fewer
    // than 2 or more than 64 columns, a name or field longer than 63 characters, or a
    // line with another number of fields ends the read with 0 (the entries before stay).
    static int ReadFlashPropertyFromIni(std::wstring path);
    static int ReadTimeDrivePropertyFromIni(std::wstring path);
    static int GenerateFlashPropertyInfo(std::wstring path);
    static int GenerateTimeDrivePropertyInfo(std::wstring path);
    // Splits one entry line into trimmed fields; 1 when the line is empty or ends with
    // ';' and every field fits its record (the fields before a failure are kept).
    static int ParsePropertyLine(std::wstring line, std::vector<FlashPropertyItem>* items);
    static void ClearFlashPropertyInfo();
    static void ClearTimeDrivePropertyInfo();
    // Column index by name, ignoring case; the columns are the first entry's.
    static int GetPropertyIndex(const std::vector<FlashProperty>* table, std::wstring name, int* index);
    // Every flash entry whose NandID (without blanks and commas) begins the ID; one match
    // becomes the current entry.  Entries with an empty NandID match nothing.
    static int GetFlashIndexList(std::wstring flashId);
    // The first flash entry whose NandID occurs anywhere in the ID.
    static int GetFlashIndex(std::wstring flashId, int* index);
    // The first flash entry whose MID occurs in the type text.
    static int GetFlashIndexByTypeStr(std::wstring typeText, int* index);
    static int GetFlashPropertyValue(std::wstring name, std::wstring* value);
    static int GetFlashVendor(std::wstring* vendor);
    static std::wstring GetVendorName();
    // The current entry's type text, with its note as "%s (%s)" when it has one.
    static std::wstring GetFlashType();
    static std::wstring GetNote();
    // The first time-drive entry of g_uFlashVendorNum and the total dies (and the LUNs per
    // CE when that is 2 or more) becomes the current one.
    static int GetTimeDriveIndex(int totalDie, int lunPerCe);
    // The same with the CE count as a further key (counts scanned as decimal only).
    static int GetTimeDriveIndex(int totalDie, int ceCount, int lunPerCe);
    static int GetTimeDriveValue(std::wstring name, std::wstring* value);
    // Every column of the current entry into the configuration: the item table's item of
    // exactly that name (SetConfigData) and the FW_SECTION keys of that item name.
    static int UpdateFlashConfig();
    static int UpdateTimeDriveConfig();

    // ---- configuration generation ----
    // The template of the product type in the folder (a folder without a final '/' gets
    // one) into g_strConfigTemplatePath; 0 and an empty path when there is none.
    static int LoadConfigTemp(std::wstring folder);
    // Adds every section and value of the template that g_iniConfig lacks; values the
    // configuration has (names compared ignoring case) keep their text.
    static int MergeTemplateToConfigInfo(std::wstring templatePath);
    // Merge, the flash type value, then the item table rebuilt from FW_SECTION.  The flash
    // type is the one SetEntryFlashType gave since the last rebuild, else FLASH_TYPE of
    // TEST_PARAMETER, else 0x18A25.
    static int GenerateConfigInfo(std::wstring templatePath);
    // The flash type of the flash entry the running generation applied: g_uFlashTypeValue
    // at once, and the next GenerateConfigInfo's instead of FLASH_TYPE.  nullopt withdraws
    // it, so that a generation that stopped before its rebuild leaves none to a later one.
    static void SetEntryFlashType(std::optional<std::uint32_t> flashType);
    // Sets every key of the section whose item name (after the second '_' of an FW_SECTION
    // key, else the whole name) equals the item, ignoring case; 0 when none was set.
    static int UpdateConfigIniFile(std::wstring section, std::wstring itemName, std::wstring value);
    static int UpdateConfigIniFile(std::wstring section, std::wstring itemName, std::uint32_t value, int hex);
    static int UpdateConfigIniFile(std::wstring section, std::wstring itemName, std::uint64_t value);
    // Sets an item in the item table (when it holds it, of the form's kind) and in the
    // document; the result is the document's update, so an item the configuration lacks
    // fails.  The text must be shorter than 64 bytes; the fill byte pads the table's value.
    static int UpdateConfigValue(std::wstring section, std::wstring itemName, std::wstring text, std::uint8_t fill);
    static int UpdateConfigValue(std::wstring section, std::wstring itemName, std::uint32_t value, int hex);
    static int UpdateConfigValue(std::wstring section, std::wstring itemName, std::uint64_t value);
};

// The item table's item of that name when it is of the kind asked for, else null, with
// the lookup or the kind logged under `function`; `*index` is set only when the table
// holds the name.  The caller holds g_csIniConfig.
ConfigItem* FindConfigItemOfType(const std::wstring& itemName, std::int32_t type, const wchar_t* function, int* index);
