/*
 * Defines the per-language text tables and the two language selectors. AllocStringTables gives
 * each table 256 zeroed rows, and FillStringTables copies the literal rows into them, with Chinese
 * falling back to English. Every lookup goes through GetString, which checks the language, the row
 * and the allocation before it returns a row's text. The user-interface table follows
 * g_iUiLanguage, which comes from the system UI language. The other two follow the atomic
 * g_iConfigLanguage, which comes from a configuration's LAN_ID. After ReleaseStringTables, every
 * lookup gives the empty text.
 */
#include "foundation/LangStringTable.h"

#include <new>
#include <span>

#include "foundation/StringTableData.h"
#include "platform/ui_language.h"

StringTable g_pUiStrings[kLanguageCount];
StringTable g_pTestStrings[kLanguageCount];
StringTable g_pReportStrings[kLanguageCount];

int g_iUiLanguage = kLanguageEnglish;
std::atomic<int> g_iConfigLanguage{kLanguageEnglish};

namespace {

// Allocation and release both walk this list, so together they touch all three arrays for every
// language.
StringTable* const kAllTables[] = {g_pUiStrings, g_pTestStrings, g_pReportStrings};

// Copies at most width - 1 characters and always terminates, so a text longer than a row
// is cut instead of running into the next one.
void CopyBounded(StringTableRow& row, const wchar_t* text) {
    std::size_t n = 0;
    if (text) {
        // A null text leaves the row empty. Example: a 300-character text keeps 255 characters,
        // with the zero at index 255.
        for (; n + 1 < row.size() && text[n] != L'\0'; ++n) row[n] = text[n];
    }
    row[n] = L'\0';
}

// English rows first, then Chinese, as the tables were always filled.
void FillTable(StringTable (&tables)[kLanguageCount], std::span<const LangTextRow> texts) {
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        if (!tables[lang]) continue;  // its allocation failed: the table reads as empty
        // Rows past the literal count keep their zeros from allocation, and literals past 256 rows
        // are dropped.
        for (std::size_t i = 0; i < texts.size() && i < std::size_t(g_iStringTableRows); ++i) {
            const LangTextRow& t = texts[i];
            // A null Chinese text, kAsEnglish, takes the English text for that row.
            const wchar_t* text = lang == kLanguageEnglish ? t.en : (t.zh ? t.zh : t.en);
            CopyBounded(tables[lang][i], text);
        }
    }
}

}  // namespace

void LangStringTable::AllocStringTables() {
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        for (StringTable* tables : kAllTables) AllocStringTable(&tables[lang]);
    }
}

bool LangStringTable::AllocStringTable(StringTable* table) {
    if (!table) return false;
    // The old rows are freed before the new block is requested, so if the request fails the table
    // is left empty rather than stale.
    table->reset();
    // Value-initialised, so every row starts as the empty string.
    table->reset(new (std::nothrow) StringTableRow[g_iStringTableRows]());
    return *table != nullptr;
}

void LangStringTable::FillStringTables() {
    FillUiStrings();
    FillTestStrings();
    FillReportStrings();
}

void LangStringTable::FillUiStrings() { FillTable(g_pUiStrings, UiTextRows()); }
void LangStringTable::FillTestStrings() { FillTable(g_pTestStrings, TestTextRows()); }
void LangStringTable::FillReportStrings() { FillTable(g_pReportStrings, ReportTextRows()); }

void LangStringTable::ReleaseStringTables() {
    for (int lang = 0; lang < kLanguageCount; ++lang) {
        for (StringTable* tables : kAllTables) ReleaseStringTable(&tables[lang]);
    }
}

void LangStringTable::ReleaseStringTable(StringTable* table) {
    if (table) table->reset();
}

const wchar_t* LangStringTable::GetString(const StringTable (&tables)[kLanguageCount],
                                          int language, int row) {
    if (language < 0 || language >= kLanguageCount) return L"";
    if (row < 0 || row >= g_iStringTableRows) return L"";
    const StringTable& table = tables[language];
    if (!table) return L"";
    return table[row].data();
}

std::wstring LangStringTable::GetUiString(int row) {
    // Returned as a copy, unlike the raw pointers of the other two lookups.
    return GetString(g_pUiStrings, g_iUiLanguage, row);
}

const wchar_t* LangStringTable::GetTestString(int row) {
    // The language is loaded once per call, so a change on another thread selects one whole table
    // or the other.
    return GetString(g_pTestStrings, g_iConfigLanguage.load(), row);
}

const wchar_t* LangStringTable::GetReportString(int row) {
    return GetString(g_pReportStrings, g_iConfigLanguage.load(), row);
}

int LangStringTable::LanguageFromUiLangId(std::uint16_t langId) {
    return langId == plat::kLangSimplifiedChinese ? kLanguageChinese : kLanguageEnglish;
}

int LangStringTable::SelectUiLanguage() {
    g_iUiLanguage = LanguageFromUiLangId(plat::GetSystemDefaultUILanguage());
    return g_iUiLanguage;
}

int LangStringTable::LanguageFromLanId(const std::wstring& lanId) {
    std::wstring lower = lanId;
    // ASCII only: the comparison must not depend on the C locale.
    for (wchar_t& c : lower) {
        // Example: "ZH_CN" becomes "zh_cn" and selects Chinese. Characters outside A..Z pass
        // through unchanged.
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return lower == L"zh_cn" ? kLanguageChinese : kLanguageEnglish;
}

void LangStringTable::SetConfigLanguage(const std::wstring& lanId) {
    g_iConfigLanguage.store(LanguageFromLanId(lanId));
}
