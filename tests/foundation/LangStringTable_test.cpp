/*
 * Tests the two-language string tables: each test starts from allocated, filled tables with both
 * language globals set to English, and TearDown releases the tables and restores those globals.
 * Rows are read either through GetString, given a table array, a language index and a row, or
 * through the per-table getters, which pick the language from g_iUiLanguage or g_iConfigLanguage.
 * The helpers above the tests describe each table's expected shape and pull the printf conversions
 * out of a text, so each Chinese format can be checked against its English one. Other tests cover
 * language selection, out-of-range indexes, the tables' lifetime, refilling one table and reading
 * while another thread changes the language.
 */
#include "foundation/LangStringTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui_language.h"
#include "platform/wformat.h"

namespace {

enum class Table { Ui, Test, Report };

using LanguageTables = StringTable[kLanguageCount];

// Any value other than Ui or Test falls to the report tables.
const LanguageTables& TablesOf(Table t) {
    switch (t) {
        case Table::Ui: return g_pUiStrings;
        case Table::Test: return g_pTestStrings;
        default: return g_pReportStrings;
    }
}

// Copying into std::wstring lets EXPECT_EQ compare contents, since GetString hands back a wide C
// string.
std::wstring Row(Table t, int lang, int row) {
    return LangStringTable::GetString(TablesOf(t), lang, row);
}

// Rows below filledRows must hold text unless listed in emptyRows, and every row from filledRows
// to g_iStringTableRows must be empty.
struct TableShape {
    Table table;
    const char* name;
    int filledRows;
    std::set<int> emptyRows;      // empty in both languages
    std::set<int> asEnglishRows;  // Chinese holds exactly the English text
};

// Built once on first call and shared by the shape-driven tests.
const std::vector<TableShape>& Shapes() {
    static const std::vector<TableShape> shapes = {
        {Table::Ui, "user interface", 21, {}, {}},
        {Table::Test, "operation messages", 117, {30, 51, 70, 73}, {}},
        {Table::Report, "RDT report", 66, {}, {25, 39, 40, 41, 42, 43, 44, 45, 46, 47}},
    };
    return shapes;
}

// The printf conversions of a text, in order ("%02d", "%s", "%-.2f", ...).
std::vector<std::wstring> Conversions(const std::wstring& text) {
    // Matches flags, width, optional precision, an optional length modifier including I64, then
    // the conversion letter. %% counts too, so a literal percent sign must appear in both
    // languages. For example, "%-.2f℃" yields "%-.2f".
    static const std::wregex conv(L"%[-+ #0]*[0-9]*(\\.[0-9]*)?(I64|ll|l|hh|h)?[diouxXeEfgGcsSp%]");
    std::vector<std::wstring> out;
    for (std::wsregex_iterator it(text.begin(), text.end(), conv), end; it != end; ++it) {
        out.push_back(it->str());
    }
    return out;
}

// Drops every digit, so "%4d" becomes "%d" and "%02x" becomes "%x". Precision digits go as well,
// so "%.2f" becomes "%.f".
std::wstring WithoutWidths(const std::wstring& spec) {
    std::wstring out;
    for (wchar_t c : spec) {
        if (c < L'0' || c > L'9') out += c;
    }
    return out;
}

class LangStringTableTest : public ::testing::Test {
protected:
    // Allocation must come first: a fill with nothing allocated writes nothing, as
    // LookupsOutsideTheTablesLifetimeAreEmpty shows.
    void SetUp() override {
        LangStringTable::AllocStringTables();
        LangStringTable::FillStringTables();
    }
    // Tests that change the language globals rely on this reset, so the next test again starts in
    // English with the override back at 0.
    void TearDown() override {
        LangStringTable::ReleaseStringTables();
        g_iUiLanguage = kLanguageEnglish;
        g_iConfigLanguage = kLanguageEnglish;
        plat::SetUiLanguageOverride(0);
    }
};

// Language 0 holds the English text and 1 the Chinese.
struct Sample {
    Table table;
    int lang;
    int row;
    const wchar_t* text;
};

TEST_F(LangStringTableTest, SampleRowsHoldTheirTexts) {
    const Sample samples[] = {
        // first and last rows of each table and language
        {Table::Ui, 0, 0, L"Device List:"},
        {Table::Ui, 1, 0, L"设备列表:"},
        {Table::Ui, 0, 20, L"Cancel"},
        {Table::Ui, 1, 20, L"取消"},
        {Table::Test, 0, 0, L"-- Step %02d -- Switch To Llf Mode  ->  "},
        {Table::Test, 1, 0, L"-- 第 %02d 步 -- 将设备切到开卡模式  ->  "},
        {Table::Test, 0, 116, L"Active the new firmware fail"},
        {Table::Test, 1, 116, L"启用新的固件失败"},
        {Table::Report, 0, 0, L"Device Detail Info"},
        {Table::Report, 1, 0, L"设备详细信息"},
        {Table::Report, 0, 65,
         L"Total SLC program fail blocks: %d\r\nTotal SLC erase fail blocks: %d\r\n"
         L"Total SLC read fail blocks: %d\r\n\r\n"},
        {Table::Report, 1, 65,
         L"SLC program失败个数: %d\r\nSLC erase失败个数: %d\r\nSLC read失败个数: %d\r\n\r\n"},
        // escapes, the file-dialog filter, trailing blanks
        {Table::Ui, 0, 10,
         L"New firmware is ready for device.\r\nPlease power off and restart to take effect."},
        {Table::Ui, 1, 13, L"配置文件 (*.ini)|*.ini|所有文件 (*.*)|*.*||"},
        {Table::Test, 1, 1, L"-- 第 %02d 步 -- 准备下载代码  ->  "},
        {Table::Test, 0, 77, L"\r\n\tCH%d CE%d PASS; Get %4d bad blocks"},
        {Table::Test, 1, 98, L"\r\n\tCH%d CE%d Block0 检测失败; 坏块个数: %d; 新增坏块数: %d"},
        {Table::Report, 0, 38, L"    No Data\r\n"},
        {Table::Report, 1, 38, L"\t没有有效数据\r\n"},
        {Table::Report, 1, 63,
         L"坏块总个数: %d\r\n出厂标记个数: %d\r\nPorgram失败个数: %d\r\nErase失败个数: %d\r\n"
         L"Read失败个数: %d\r\n新增坏块个数: %d\r\n\r\n"},
        // formats that later code fills, and the texts' own misspellings
        {Table::Test, 0, 56, L"%s Write efuse(%d) fail"},
        {Table::Test, 1, 56, L"%s 烧写Efuse失败"},
        {Table::Test, 0, 75, L"%s Pass \r\nSerial Num: %s, Model Name: %s, Capacity: %.2fGB"},
        {Table::Test, 0, 102, L"%s Fail  --  Error Code: 0x%02x%02x"},
        {Table::Test, 0, 106, L"Unknow error"},
        {Table::Report, 0, 13, L"Porgram Fail Count:"},
        {Table::Report, 0, 50, L"Get assert in %S line %d\n"},
        {Table::Report, 1, 53, L"CH%d CE%d LUN%d 失败, FW assert：文件 %S 行数 %d\r\n"},
        {Table::Report, 1, 44,
         L"      ECC bits: %u / %u / %u / %u / %u (~10 / ~20 / ~30 / ~40 / >40)\r\n"},
    };
    // The streamed message names the failing table, language and row, because the expected text
    // alone is hard to trace back.
    for (const Sample& s : samples) {
        EXPECT_EQ(Row(s.table, s.lang, s.row), s.text)
            << "table " << int(s.table) << " language " << s.lang << " row " << s.row;
    }
}

// The Chinese texts come from UTF-8 source: compare against explicit code points.
TEST_F(LangStringTableTest, ChineseCharactersSurviveTheSourceEncoding) {
    EXPECT_EQ(Row(Table::Ui, 1, 0), L"\u8BBE\u5907\u5217\u8868:");
    EXPECT_EQ(Row(Table::Test, 1, 24), L"\u68C0\u6D4B\u8BBE\u5907\u5931\u8D25");
    EXPECT_EQ(Row(Table::Test, 1, 26), L"\u64CD\u4F5C\u64CD\u4F5C\u5931\u8D25");
    EXPECT_EQ(Row(Table::Report, 1, 22), L"\u574F\u5FEB");
    const std::wstring zh31 = Row(Table::Test, 1, 31);
    ASSERT_FALSE(zh31.empty());
    // U+FF1F is the full-width question mark, which a narrow conversion would lose.
    EXPECT_EQ(zh31.back(), L'\uFF1F');
    // U+2103 is the degree Celsius sign.
    EXPECT_NE(Row(Table::Report, 0, 39).find(L"\u2103\r\n"), std::wstring::npos);
    EXPECT_NE(Row(Table::Report, 1, 62).find(L"%-.2f\u2103"), std::wstring::npos);
}

TEST_F(LangStringTableTest, EveryRowIsFilledEmptyOrAsEnglishAsListed) {
    for (const TableShape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        std::size_t longest = 0;
        // Walks every row up to g_iStringTableRows, not just the filled ones, so stray text past
        // the end is caught.
        for (int row = 0; row < g_iStringTableRows; ++row) {
            const std::wstring en = Row(shape.table, 0, row);
            const std::wstring zh = Row(shape.table, 1, row);
            longest = std::max({longest, en.size(), zh.size()});
            // A listed empty row or any row past filledRows must be empty in both languages.
            if (row >= shape.filledRows || shape.emptyRows.count(row)) {
                EXPECT_TRUE(en.empty() && zh.empty()) << "row " << row;
                continue;
            }
            EXPECT_FALSE(en.empty()) << "row " << row;
            EXPECT_FALSE(zh.empty()) << "row " << row;
            // Only the rows listed as such hold the English text in Chinese.
            EXPECT_EQ(zh == en, shape.asEnglishRows.count(row) == 1) << "row " << row;
            // The escapes stand for their characters; no text keeps a backslash.
            EXPECT_EQ(en.find(L'\\'), std::wstring::npos) << "row " << row;
            EXPECT_EQ(zh.find(L'\\'), std::wstring::npos) << "row " << row;
        }
        // The check is strict, so a text whose length equals g_iStringTableWidth fails.
        EXPECT_LT(longest, std::size_t(g_iStringTableWidth));
    }
    // The longest text is the English totals of the report (169 characters), so nothing
    // was cut to fit a row.
    EXPECT_EQ(Row(Table::Report, 0, 63).size(), 169u);
}

// A transcription slip in a format is the dangerous kind: the caller passes arguments for
// the English conversions in either language.
TEST_F(LangStringTableTest, ChineseFormatsTakeTheEnglishArguments) {
    // In these Test rows the two languages differ only in field widths, for example "%4d" in row
    // 77. Stripping the digits compares only the flags and the order of conversions.
    const std::set<int> widthOnlyRows = {77, 78, 79, 80, 81, 82, 93, 94, 95, 96, 97, 98};
    for (const TableShape& shape : Shapes()) {
        SCOPED_TRACE(shape.name);
        for (int row = 0; row < shape.filledRows; ++row) {
            std::vector<std::wstring> en = Conversions(Row(shape.table, 0, row));
            std::vector<std::wstring> zh = Conversions(Row(shape.table, 1, row));
            // An ASSERT failure below returns from the whole test, so the remaining rows go
            // unchecked.
            if (shape.table == Table::Test && widthOnlyRows.count(row)) {
                std::transform(en.begin(), en.end(), en.begin(), WithoutWidths);
                std::transform(zh.begin(), zh.end(), zh.begin(), WithoutWidths);
            } else if (shape.table == Table::Test && row == 56) {
                ASSERT_EQ(en.size(), 2u);
                en.pop_back();  // the Chinese text leaves the efuse number out
            }
            // Comparing the vectors checks both the number and the order of conversions.
            EXPECT_EQ(en, zh) << "row " << row;
        }
    }
}

TEST_F(LangStringTableTest, RowsFormatWithTheirCallersArguments) {
    g_iConfigLanguage = kLanguageChinese;
    // The Chinese format ignores the extra argument 3, so the efuse number does not appear in the
    // result.
    EXPECT_EQ(plat::Format(LangStringTable::GetTestString(56), L"T", 3), L"T 烧写Efuse失败");
    EXPECT_EQ(plat::Format(LangStringTable::GetTestString(0), 7),
              L"-- 第 07 步 -- 将设备切到开卡模式  ->  ");
    g_iConfigLanguage = kLanguageEnglish;
    EXPECT_EQ(plat::Format(LangStringTable::GetTestString(56), L"T", 3), L"T Write efuse(3) fail");
    // "%4d" pads 12 to "  12".
    EXPECT_EQ(plat::Format(LangStringTable::GetTestString(77), 0, 1, 12),
              L"\r\n\tCH0 CE1 PASS; Get   12 bad blocks");
    // The expected text shows %S taking the narrow string "main.c".
    EXPECT_EQ(plat::Format(LangStringTable::GetReportString(53), 1, 2, 0, "main.c", 42),
              L"CH1 CE2 LUN0 Fail, Get assert in file main.c line 42\r\n");
}

// Of these IDs only 2052 selects Chinese. It comes again after two English cases, to show the
// selection switches back.
TEST_F(LangStringTableTest, UserInterfaceFollowsTheSystemLanguage) {
    const struct {
        std::uint16_t langId;
        int language;
        const wchar_t* row0;
    } cases[] = {
        {2052, kLanguageChinese, L"设备列表:"},
        {1033, kLanguageEnglish, L"Device List:"},
        {1028, kLanguageEnglish, L"Device List:"},  // traditional Chinese is not served
        {2052, kLanguageChinese, L"设备列表:"},
    };
    for (const auto& c : cases) {
        plat::SetUiLanguageOverride(c.langId);
        EXPECT_EQ(LangStringTable::SelectUiLanguage(), c.language) << c.langId;
        // SelectUiLanguage both returns the language and stores it in g_iUiLanguage.
        EXPECT_EQ(g_iUiLanguage, c.language);
        EXPECT_EQ(LangStringTable::GetUiString(0), c.row0) << c.langId;
    }
    // The user-interface language leaves the other two tables alone.
    EXPECT_STREQ(LangStringTable::GetTestString(24), L"Check device fail");
}

TEST_F(LangStringTableTest, MessagesFollowEachLoadedConfiguration) {
    // After SetUp, and after any earlier test's TearDown, the configuration language is English.
    EXPECT_EQ(g_iConfigLanguage.load(), kLanguageEnglish);
    EXPECT_STREQ(LangStringTable::GetTestString(24), L"Check device fail");
    const struct {
        const wchar_t* lanId;
        const wchar_t* row24;
        const wchar_t* report1;
    } loads[] = {
        {L"zh_cn", L"检测设备失败", L"RDT结果"},
        {L"", L"Check device fail", L"RDT Result"},  // no LAN_ID: the loader passes its default
        {L"ZH_CN", L"检测设备失败", L"RDT结果"},
        {L"en_us", L"Check device fail", L"RDT Result"},
        {L"Zh_Cn", L"检测设备失败", L"RDT结果"},
        {L"zh_tw", L"Check device fail", L"RDT Result"},
        {L" zh_cn", L"Check device fail", L"RDT Result"},
    };
    // Each load replaces the last one, so the alternating order shows that a mixed-case "zh_cn"
    // gives Chinese. An empty ID, "zh_tw" or one with a leading space falls back to English even
    // right after Chinese.
    for (const auto& load : loads) {
        LangStringTable::SetConfigLanguage(load.lanId);
        EXPECT_STREQ(LangStringTable::GetTestString(24), load.row24) << load.lanId;
        EXPECT_STREQ(LangStringTable::GetReportString(1), load.report1) << load.lanId;
    }
    // The user-interface table does not follow the configuration.
    LangStringTable::SetConfigLanguage(L"zh_cn");
    // GetUiString reads g_iUiLanguage, which SetConfigLanguage leaves alone.
    EXPECT_EQ(LangStringTable::GetUiString(0), L"Device List:");
}

TEST_F(LangStringTableTest, OutOfRangeLookupsGiveTheEmptyText) {
    // Row 255 is the last row inside the table and 256 the first one beyond it. INT_MAX and
    // INT_MIN probe the extremes of the index range.
    for (int row : {-1, 256, 1000, INT_MAX, INT_MIN}) {
        for (int lang : {0, 1}) {
            EXPECT_STREQ(LangStringTable::GetString(g_pTestStrings, lang, row), L"") << row;
        }
        EXPECT_EQ(LangStringTable::GetUiString(row), L"") << row;
        EXPECT_STREQ(LangStringTable::GetTestString(row), L"") << row;
        EXPECT_STREQ(LangStringTable::GetReportString(row), L"") << row;
    }
    for (int lang : {-1, 2, INT_MAX}) {
        EXPECT_STREQ(LangStringTable::GetString(g_pReportStrings, lang, 0), L"") << lang;
        // Out-of-range languages set through the globals must give the same empty text from each
        // getter.
        g_iUiLanguage = lang;
        EXPECT_EQ(LangStringTable::GetUiString(0), L"") << lang;
        g_iConfigLanguage = lang;
        EXPECT_STREQ(LangStringTable::GetTestString(24), L"") << lang;
        EXPECT_STREQ(LangStringTable::GetReportString(0), L"") << lang;
    }
    // The last row inside the table is simply empty.
    g_iConfigLanguage = kLanguageEnglish;
    EXPECT_STREQ(LangStringTable::GetTestString(255), L"");
}

TEST_F(LangStringTableTest, LookupsOutsideTheTablesLifetimeAreEmpty) {
    // Once released, lookups still return a non-null pointer, but to empty text.
    LangStringTable::ReleaseStringTables();
    for (const TableShape& shape : Shapes()) {
        for (int lang : {0, 1}) {
            EXPECT_NE(LangStringTable::GetString(TablesOf(shape.table), lang, 0), nullptr);
            EXPECT_EQ(Row(shape.table, lang, 0), L"") << shape.name;
        }
    }
    LangStringTable::ReleaseStringTables();  // a second release is harmless
    LangStringTable::FillStringTables();     // a fill with nothing allocated writes nothing
    EXPECT_EQ(LangStringTable::GetUiString(0), L"");

    LangStringTable::AllocStringTables();  // allocated, not yet filled: all rows empty
    for (const TableShape& shape : Shapes()) {
        for (int row = 0; row < g_iStringTableRows; ++row) {
            EXPECT_EQ(Row(shape.table, 0, row), L"");
            EXPECT_EQ(Row(shape.table, 1, row), L"");
        }
    }
    LangStringTable::FillStringTables();  // and the start-up order works again
    EXPECT_EQ(LangStringTable::GetUiString(0), L"Device List:");
    // A null table pointer makes AllocStringTable return false, and ReleaseStringTable accepts
    // null.
    EXPECT_FALSE(LangStringTable::AllocStringTable(nullptr));
    LangStringTable::ReleaseStringTable(nullptr);
}

TEST_F(LangStringTableTest, OneTableCanBeRefilledAlone) {
    // Allocating only the Chinese test table again leaves its rows empty, while the report table
    // keeps its text. FillTestStrings then refills just the test strings.
    LangStringTable::AllocStringTable(&g_pTestStrings[kLanguageChinese]);
    g_iConfigLanguage = kLanguageChinese;
    EXPECT_STREQ(LangStringTable::GetTestString(24), L"");
    EXPECT_STREQ(LangStringTable::GetReportString(1), L"RDT结果");
    LangStringTable::FillTestStrings();
    EXPECT_STREQ(LangStringTable::GetTestString(24), L"检测设备失败");
}

// The worker reads the messages while the UI thread loads another configuration.
TEST_F(LangStringTableTest, WorkerReadsWhileTheLanguageChanges) {
    // The worker may see either language, but never any other text, such as an empty or partial
    // string.
    const std::wstring en = L"Check device fail";
    const std::wstring zh = L"检测设备失败";
    std::atomic<bool> stop{false};
    // Only the worker writes this counter, and it is read only after join.
    int wrong = 0;
    std::thread worker([&] {
        while (!stop.load()) {
            const std::wstring text = LangStringTable::GetTestString(24);
            if (text != en && text != zh) ++wrong;
        }
    });
    // Odd i loads "zh_cn" and even i loads "en_us", 2000 times in all.
    for (int i = 0; i < 2000; ++i) LangStringTable::SetConfigLanguage(i % 2 ? L"zh_cn" : L"en_us");
    stop = true;
    // Joining before the check orders the worker's writes to wrong before the read.
    worker.join();
    EXPECT_EQ(wrong, 0);
}

}  // namespace
