#pragma once
// The three text tables the program shows in two languages: the user-interface table,
// the operation-message table and the RDT-report table.  Each exists once per language,
// is filled from literals at start-up and is only read afterwards, so a text is named by
// its table and row and the table's current language picks the version.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

inline constexpr int g_iStringTableRows = 256;
// Characters per row, the terminating zero included.
inline constexpr int g_iStringTableWidth = 256;

inline constexpr int kLanguageEnglish = 0;
inline constexpr int kLanguageChinese = 1;
inline constexpr int kLanguageCount = 2;

using StringTableRow = std::array<wchar_t, g_iStringTableWidth>;
// g_iStringTableRows zeroed rows, or none before the allocation and after the release.
using StringTable = std::unique_ptr<StringTableRow[]>;

// Indexed by language.
extern StringTable g_pUiStrings[kLanguageCount];
extern StringTable g_pTestStrings[kLanguageCount];
extern StringTable g_pReportStrings[kLanguageCount];

// Language of the user-interface table; set once by the main dialog before any lookup.
extern int g_iUiLanguage;
// Language of the operation-message and RDT-report tables; written on the UI thread when
// a configuration is loaded and read on the worker, hence atomic (pass .load() to a format).
extern std::atomic<int> g_iConfigLanguage;

class LangStringTable {
public:
    LangStringTable() = delete;

    // Start-up: AllocStringTables, then FillStringTables; shut-down: ReleaseStringTables.
    static void AllocStringTables();
    // False when the memory could not be had; the table is then left empty (none).
    static bool AllocStringTable(StringTable* table);
    static void FillStringTables();
    static void FillUiStrings();
    static void FillTestStrings();
    static void FillReportStrings();
    static void ReleaseStringTables();
    static void ReleaseStringTable(StringTable* table);

    // Every lookup gives the empty text for a row outside 0..255, a language other than
    // 0 or 1, or a table that is not allocated (before the allocation, after the release).
    // A returned pointer stays valid until the tables are released.
    static std::wstring GetUiString(int row);  // language g_iUiLanguage
    static const wchar_t* GetTestString(int row);    // operation messages, g_iConfigLanguage
    static const wchar_t* GetReportString(int row);  // RDT report, g_iConfigLanguage
    static const wchar_t* GetString(const StringTable (&tables)[kLanguageCount], int language,
                                    int row);

    // The table language for a Windows language id: 1 for 2052, 0 for any other.
    static int LanguageFromUiLangId(std::uint16_t langId);
    // Sets g_iUiLanguage from plat::GetSystemDefaultUILanguage() and returns it.
    static int SelectUiLanguage();

    // The table language for a configuration's LAN_ID value: 1 for "zh_cn" in any case,
    // 0 for "en_us", an empty or any other text.
    static int LanguageFromLanId(const std::wstring& lanId);
    // The configuration loader's setter: g_iConfigLanguage := LanguageFromLanId(lanId).
    static void SetConfigLanguage(const std::wstring& lanId);
};
