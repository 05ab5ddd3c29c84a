/*
 * Tests NandFlashConfig's two tables, the flash property table and the time-drive table, against
 * small INI files built in the test and against fixture files on disk. A read fills the global
 * arrays g_arrFlashProperty, g_arrTimeDriveProperty and g_arrFlashVendorName, and a refused read
 * keeps or drops entries as each case states. Lookups by NAND ID, type text or vendor number with
 * die, CE and LUN counts then set g_iCurFlashIndex, g_arrFlashIndexList or g_iCurTimeDriveIndex.
 * The field getters and UpdateFlashConfig read the entry those indices name, so each test reads a
 * table before it looks anything up.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "operation/NandFlashConfig.h"
#include "tests/operation/ConfigFixture.h"

namespace {

// Resolves a file under DRIVECRAFTS_TEST_DATA, or under the relative "tests/data" when that
// variable is unset, and widens the result; for example, "flash_property.ini" with the variable
// unset gives "tests/data/config/flash_property.ini".
std::wstring DataFile(const char* name) {
    const char* folder = std::getenv("DRIVECRAFTS_TEST_DATA");
    return plat::NarrowToWide(std::string(folder ? folder : "tests/data") + "/config/" + name);
}

// A flash table with the columns the lookups need, entries as given ("vendor|fields").
std::string FlashFile(const std::vector<std::string>& lines, const std::string& columns = "NandID=\nMID=\nNote=\n") {
    std::string vendors, sections;
    std::string last;
    // Keys run on across vendors, so every key in the file is unique: {"A|x", "B|y"} gives "[A]
    // 0=x" and "[B] 1=y".
    int n = 0;
    for (const std::string& line : lines) {
        const std::string vendor = line.substr(0, line.find('|'));
        // Only neighbouring lines are grouped; a vendor that comes back after another gets a
        // second VendorList key and a second section.
        if (vendor != last) {
            vendors += vendor + "=\n";
            sections += "[" + vendor + "]\n";
            last = vendor;
        }
        sections += std::to_string(n++) + "=" + line.substr(line.find('|') + 1) + "\n";
    }
    // For example, FlashFile({"A|1;t;n;"}) gives
    // "[PropertyName]\nNandID=\nMID=\nNote=\n[VendorList]\nA=\n[A]\n0=1;t;n;\n".
    return "[PropertyName]\n" + columns + "[VendorList]\n" + vendors + sections;
}

class FlashPropertyTable : public cfgtest::ConfigTest {
protected:
    // An ASSERT inside a void helper returns only from the helper, so a failed read here does not
    // stop the calling test. Both reads report success as 1.
    void LoadFixtureTables() {
        ASSERT_EQ(NandFlashConfig::ReadFlashPropertyFromIni(DataFile("flash_property.ini")), 1);
        ASSERT_EQ(NandFlashConfig::ReadTimeDrivePropertyFromIni(DataFile("time_drive.ini")), 1);
    }
    static std::wstring CurrentField(const wchar_t* column) {
        std::wstring value = L"<none>";
        NandFlashConfig::GetFlashPropertyValue(column, &value);
        return value;
    }
};

// Checks how the fixture files land in the tables: entry count, vendor order as listed, the
// trimmed type text, and how each item's type is set (0 for numbers, 1 for text).
TEST_F(FlashPropertyTable, FixtureFileEntries) {
    LoadFixtureTables();
    ASSERT_EQ(g_arrFlashProperty.size(), 7u);  // Intel's third line is not ended by ';' and is skipped
    EXPECT_EQ(g_arrFlashVendorName, (std::vector<std::wstring>{L"Toshiba", L"Micron", L"Intel", L"SanDisk"}));
    const FlashProperty& micron = g_arrFlashProperty[3];
    EXPECT_EQ(micron.VendorText(), L"Micron");
    EXPECT_EQ(micron.TypeText(), L"MT29F1T08EEHAF-X");  // field 1, its tabs trimmed
    // The item count includes the type field, so items[5] is the sixth column of the entry's line.
    ASSERT_EQ(micron.itemCount, 8);
    EXPECT_EQ(micron.items[5].NameText(), L"PageNumPerBlock");
    EXPECT_EQ(micron.items[5].ValueText(), "2304");
    EXPECT_EQ(micron.items[5].type, 0);  // a number
    EXPECT_EQ(micron.items[2].type, 0);  // "0x28A26"
    EXPECT_EQ(micron.items[7].ValueText(), "Engineering sample");
    EXPECT_EQ(micron.items[7].type, 1);
    EXPECT_EQ(g_arrFlashProperty[6].VendorText(), L"SanDisk");
    // The time-drive fixture is read into its own array and leaves the flash table as it was.
    ASSERT_EQ(g_arrTimeDriveProperty.size(), 6u);
    EXPECT_EQ(g_arrTimeDriveProperty[0].TypeText(), L"");  // the time-drive table has no type text
    EXPECT_EQ(g_arrTimeDriveProperty[5].VendorText(), L"Intel");
}

// ParsePropertyLine appends the fields up to the last ';' even when it returns 0. It returns 1
// only when nothing but blanks follows that ';' or the line is empty. Blanks and tabs around a
// field are trimmed. Type 0 means decimal or 0x/0X hex, so "-1" and "1 2" are text.
TEST_F(FlashPropertyTable, SplittingALine) {
    struct Case {
        const wchar_t* line;
        int result;
        std::vector<std::string> fields;
        std::vector<int> types;
    };
    const Case cases[] = {
        {L" a ; b\t;\t c \t;", 1, {"a", "b", "c"}, {1, 1, 1}},
        {L"1;0x1F; 0X2a ;abc;-1;1 2;", 1, {"1", "0x1F", "0X2a", "abc", "-1", "1 2"}, {0, 0, 0, 1, 1, 1}},
        {L"a;b", 0, {"a"}, {1}},            // the unended rest is not a field
        {L"a;b; ", 0, {"a", "b"}, {1, 1}},  // nor is a blank after the last ';'
        {L"", 1, {}, {}},
        {L";;", 1, {"", ""}, {1, 1}},
        {L"x;\u4e2d;", 1, {"x", "?"}, {1, 1}},  // fields are narrow text
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.line));
        // A fresh vector for each case, because the call appends and the size check would
        // otherwise count earlier fields.
        std::vector<FlashPropertyItem> items;
        EXPECT_EQ(NandFlashConfig::ParsePropertyLine(c.line, &items), c.result);
        // ASSERT here rather than EXPECT, so that the loop below never indexes past the fields
        // that were parsed.
        ASSERT_EQ(items.size(), c.fields.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].ValueText(), c.fields[i]);
            EXPECT_EQ(items[i].type, c.types[i]);
        }
    }
}

// Each refusal ends the read with 0 and keeps the entries read before it.
TEST_F(FlashPropertyTable, FilesTheRecordsCannotHoldAreRefused) {
    // 64 characters is one past the 63 a field or name may hold; the "fits" case uses 63.
    const std::string longText(64, 'x');
    std::string columns65;
    // 65 columns and 65 fields, one past the 64 an entry holds.
    for (int i = 0; i < 65; ++i) columns65 += "C" + std::to_string(i) + "=\n";
    std::string fields65;
    for (int i = 0; i < 65; ++i) fields65 += "v;";
    struct Case {
        const char* what;
        std::string file;
        int result;
        std::size_t entries;
        std::wstring log;  // a part of the log; empty: none asked for
    };
    // The "field count" case keeps entry 1 and refuses entry 2, which has two fields where three
    // columns are named, so the third line is never reached.
    const Case cases[] = {
        {"fits", FlashFile({"A|1;t;" + std::string(63, 'x') + ";"}), 1, 1, L""},
        {"no VendorList", "[PropertyName]\nNandID=\nMID=\n[A]\n0=1;2;\n", 0, 0, L""},
        {"no PropertyName", "[VendorList]\nA=\n[A]\n0=1;2;\n", 0, 0, L""},
        {"vendor without a section", "[PropertyName]\nNandID=\nMID=\nNote=\n[VendorList]\nA=\nB=\n[A]\n0=1;2;3;\n", 0,
         1, L""},
        {"field count", FlashFile({"A|1;t;n;", "A|2;t;", "A|3;t;n;"}), 0, 1,
         L"NandFlashConfig::GenerateFlashPropertyInfo -> Flash property info invalid\n"},
        {"field too long", FlashFile({"A|1;t;n;", "A|2;t;" + longText + ";"}), 0, 1,
         L"NandFlashConfig::ParsePropertyLine -> Field " + plat::NarrowToWide(longText) + L" longer than 63 bytes\n"},
        {"empty entry", FlashFile({"A|1;t;n;", "A|"}), 0, 1, L"Flash property info invalid\n"},
        {"one column", FlashFile({"A|1;"}, "NandID=\n"), 0, 0,
         L"NandFlashConfig::GenerateFlashPropertyInfo -> 1 columns, an entry holds 2 to 64\n"},
        {"65 columns", FlashFile({"A|" + fields65}, columns65), 0, 0, L"65 columns, an entry holds 2 to 64\n"},
        {"column name too long", FlashFile({"A|1;2;3;"}, "NandID=\nMID=\n" + longText + "=\n"), 0, 0,
         L"Column name " + plat::NarrowToWide(longText) + L" longer than 63 characters\n"},
        {"vendor name too long", FlashFile({longText + "|1;2;3;"}), 0, 0, L"longer than 63 characters\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dctest::LogCapture log;
        // GenerateFlashPropertyInfo is called directly, without the Read wrapper, so its own
        // result and log lines are the ones checked. Write comes from the fixture and gives the
        // path of the written file.
        EXPECT_EQ(NandFlashConfig::GenerateFlashPropertyInfo(Write("p.ini", c.file)), c.result);
        EXPECT_EQ(g_arrFlashProperty.size(), c.entries);
        EXPECT_TRUE(log.Has(c.log)) << plat::WideToNarrow(log.text);
        // Every kept entry has the three named fields, so a refused entry is never kept
        // half-filled.
        for (const FlashProperty& e : g_arrFlashProperty) EXPECT_EQ(e.itemCount, 3);
    }
    // The vendor named without a section is listed all the same.
    NandFlashConfig::GenerateFlashPropertyInfo(Write("p.ini", cases[3].file));
    EXPECT_EQ(g_arrFlashVendorName, (std::vector<std::wstring>{L"A", L"B"}));
    // One column is enough for the time-drive table, which takes no type text.
    EXPECT_EQ(NandFlashConfig::GenerateTimeDrivePropertyInfo(Write("t.ini", FlashFile({"A|1;"}, "TotalDie=\n"))), 1);
    EXPECT_EQ(g_arrTimeDriveProperty.size(), 1u);
}

// A missing file, or a file without both sections, gives 0 and a log line naming the reader.
TEST_F(FlashPropertyTable, MissingFilesAndFailedReads) {
    dctest::LogCapture log;
    // A file name that the test never writes in the temporary folder.
    const std::wstring missing = tmp_.wide() + L"none.ini";
    EXPECT_EQ(NandFlashConfig::ReadFlashPropertyFromIni(missing), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::ReadFlashPropertyFromIni -> Can not find file: " + missing + L"\n"));
    EXPECT_EQ(NandFlashConfig::ReadTimeDrivePropertyFromIni(Write("t.ini", "[VendorList]\n")), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::ReadTimeDrivePropertyFromIni -> Read time driving property fail\n"));
    EXPECT_EQ(NandFlashConfig::ReadFlashPropertyFromIni(Write("f.ini", "[PropertyName]\n")), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::ReadFlashPropertyFromIni -> Read flash property fail\n"));
    // A read starts from an empty table.
    LoadFixtureTables();
    EXPECT_EQ(NandFlashConfig::ReadFlashPropertyFromIni(Write("f.ini", FlashFile({"A|1;t;n;"}))), 1);
    EXPECT_EQ(g_arrFlashProperty.size(), 1u);
    EXPECT_EQ(g_arrFlashVendorName, std::vector<std::wstring>{L"A"});
}

// A line the INI reader stops at (one beginning with a tab) ends the read: the entries
// before it are not taken as the whole table, whose part of the same ID may follow.
TEST_F(FlashPropertyTable, AFileTheReaderStoppedInIsNotTaken) {
    // The second entry's ID, "2c a4 64", extends the first entry's ID, so a drive ID can begin
    // with both.
    const std::string flash = FlashFile({"A|2c a4;general;n;", "A|2c a4 64;own;n;"});
    // The first "1=" in the text is the key of the second entry, so the tab line is placed between
    // entry 0 and entry 1.
    const std::string stopped = flash.substr(0, flash.find("1=")) + "\t; the drive's own part\n" +
                                flash.substr(flash.find("1="));
    const std::string timeDrive = FlashFile({"A|1;", "A|2;"}, "TotalDie=\n");
    // In the time-drive text "0=1;" holds no "1=", so here too the tab line lands between the two
    // entries.
    const std::string timeDriveStopped =
        timeDrive.substr(0, timeDrive.find("1=")) + "\tx\n" + timeDrive.substr(timeDrive.find("1="));
    struct Case {
        const char* what;
        int (*read)(std::wstring);
        // A reference to the global array, so each case checks the table its own reader fills.
        const std::vector<FlashProperty>& table;
        std::string whole, stopped;
        const wchar_t* reader;
        const wchar_t* failure;
    };
    const Case cases[] = {
        {"flash table", &NandFlashConfig::ReadFlashPropertyFromIni, g_arrFlashProperty, flash, stopped,
         L"NandFlashConfig::GenerateFlashPropertyInfo", L"NandFlashConfig::ReadFlashPropertyFromIni -> Read flash property fail\n"},
        {"time-drive table", &NandFlashConfig::ReadTimeDrivePropertyFromIni, g_arrTimeDriveProperty, timeDrive,
         timeDriveStopped, L"NandFlashConfig::GenerateTimeDrivePropertyInfo",
         L"NandFlashConfig::ReadTimeDrivePropertyFromIni -> Read time driving property fail\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole file first, so that the check after the stopped read shows an earlier full
        // table being dropped.
        ASSERT_EQ(c.read(Write("p.ini", c.whole)), 1);
        EXPECT_EQ(c.table.size(), 2u);
        dctest::LogCapture log;
        const std::wstring path = Write("p.ini", c.stopped);
        // The stopped read fails and leaves its table empty; entry 0, read before the stop, is not
        // kept.
        EXPECT_EQ(c.read(path), 0);
        EXPECT_TRUE(c.table.empty()) << "neither the entry before the stop nor an earlier table";
        EXPECT_TRUE(log.Has(std::wstring(c.reader) + L" -> Read of " + path + L" stopped at a bad line, no entry taken\n"));
        EXPECT_TRUE(log.Has(c.failure));
    }
    // With the flash table emptied, an ID that begins with both entries' IDs finds nothing.
    EXPECT_EQ(NandFlashConfig::GetFlashIndexList(L"2c a4 64 32"), 0);
}

TEST_F(FlashPropertyTable, BeginsWithAgainstContains) {
    LoadFixtureTables();
    struct Case {
        const wchar_t* id;
        std::vector<int> list;  // GetFlashIndexList: NandID begins the ID
        int current;
        int contained;  // GetFlashIndex: NandID anywhere in the ID; -1 none
    };
    const Case cases[] = {
        {L"98 3a 98 a3 76 51 08 04", {0}, 0, 0},
        {L"98 3C 98 B3 76 72", {1}, 1, 1},  // commas in the entry, case in the ID
        {L"983c98b37672", {1}, 1, 1},
        {L"ff 98 3a 98 a3 76 51", {}, -1, 0},   // after the first byte: contained only
        {L"2c a4 64 32 aa 04", {2, 3}, -1, 2},  // two entries: the caller chooses
        {L"2c a4 64 32 ab", {3}, 3, 3},
        {L"89 a4 64 32 aa 04", {}, -1, -1},  // the unended line was never read
        {L"45 3c 98 b3 76", {}, -1, -1},
        {L"00 00 00 00 00 00", {}, -1, -1},  // the entry without an ID matches nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.id));
        // Preset to 5 to show that GetFlashIndexList always overwrites the current index: with the
        // single match when there is one, with -1 when there are none or two.
        g_iCurFlashIndex = 5;
        // The list lookup returns 1 exactly when at least one entry's NandID begins the ID.
        EXPECT_EQ(NandFlashConfig::GetFlashIndexList(c.id), c.list.empty() ? 0 : 1);
        EXPECT_EQ(g_arrFlashIndexList, c.list);
        EXPECT_EQ(g_iCurFlashIndex, c.current);
        // The -7 preset shows that GetFlashIndex leaves its output untouched when no entry's
        // NandID occurs in the ID.
        int index = -7;
        EXPECT_EQ(NandFlashConfig::GetFlashIndex(c.id, &index), c.contained >= 0 ? 1 : 0);
        EXPECT_EQ(index, c.contained >= 0 ? c.contained : -7);
    }
}

TEST_F(FlashPropertyTable, LookupsOnEmptyTablesAndMissingColumns) {
    dctest::LogCapture log;
    int index = 0;
    // A stale list is cleared even though the lookup then fails on the empty table.
    g_arrFlashIndexList = {3, 4};  // of a table read before
    EXPECT_EQ(NandFlashConfig::GetFlashIndexList(L"98"), 0);
    EXPECT_TRUE(g_arrFlashIndexList.empty());
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetFlashIndexList -> Can not find any flash property info\n"));
    EXPECT_EQ(NandFlashConfig::GetFlashIndex(L"98", &index), 0);
    EXPECT_EQ(NandFlashConfig::GetFlashIndexByTypeStr(L"T", &index), 0);
    EXPECT_EQ(NandFlashConfig::GetTimeDriveIndex(8, 1), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetTimeDriveIndex -> Can not find any time drive property info\n"));
    // On the time-drive array the column lookup still logs "flash property info".
    EXPECT_EQ(NandFlashConfig::GetPropertyIndex(&g_arrTimeDriveProperty, L"TotalDie", &index), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetPropertyIndex -> Can not find any flash property info\n"));

    // Each pair leaves out one of the three columns that the list lookup needs, and the log names
    // the missing one.
    const std::pair<const char*, const wchar_t*> missing[] = {
        {"MID=\nNote=\n", L"NandFlashConfig::GetFlashIndexList -> NandID - Invalid flash property info\n"},
        {"NandID=\nNote=\n", L"NandFlashConfig::GetFlashIndexList -> MID - Invalid flash property info\n"},
        {"NandID=\nMID=\n", L"NandFlashConfig::GetFlashIndexList -> Note - Invalid flash property info\n"},
    };
    for (const auto& [columns, line] : missing) {
        // The read succeeds without NandID, MID or Note; those columns are asked for only when
        // looking up.
        ASSERT_EQ(NandFlashConfig::GenerateFlashPropertyInfo(Write("p.ini", FlashFile({"A|98;t;"}, columns))), 1);
        // Cleared so that log.text has to equal exactly the "Try to find" line followed by the
        // refusal.
        log.Clear();
        EXPECT_EQ(NandFlashConfig::GetFlashIndexList(L"98"), 0);
        EXPECT_EQ(log.text,
                  L"NandFlashConfig::GetFlashIndexList -> Try to find flash property for 98\n" + std::wstring(line));
    }
    // Without a NandID column GetFlashIndex fails too, with its own log line.
    NandFlashConfig::GenerateFlashPropertyInfo(Write("p.ini", FlashFile({"A|98;t;"}, "MID=\nNote=\n")));
    EXPECT_EQ(NandFlashConfig::GetFlashIndex(L"98", &index), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetFlashIndex -> Invalid flash property info\n"));
    // The column index ignores case.
    ASSERT_TRUE(NandFlashConfig::GetPropertyIndex(&g_arrFlashProperty, L"note", &index));
    // With the columns "MID=\nNote=\n", MID is column 0 and Note is column 1, so "note" matches at
    // 1.
    EXPECT_EQ(index, 1);
}

// GetFlashIndexByTypeStr upper-cases and trims the text (see the logged typeStr) and looks for
// each entry's MID inside it.
TEST_F(FlashPropertyTable, TypeTextLookup) {
    LoadFixtureTables();
    dctest::LogCapture log;
    int index = -1;
    // The first MID that occurs in the text wins, so the shorter Micron MID comes first.
    EXPECT_EQ(NandFlashConfig::GetFlashIndexByTypeStr(L"  micron mt29f1t08eehaf-x b17a ", &index), 1);
    EXPECT_EQ(index, 2);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetFlashIndexByTypeStr -> typeStr: MICRON MT29F1T08EEHAF-X B17A\n"));
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetFlashIndexByTypeStr -> Get flash index: 2\n"));
    // Lower-case input still matches, because the text is upper-cased before the MIDs are
    // searched.
    EXPECT_EQ(NandFlashConfig::GetFlashIndexByTypeStr(L"th58tft1ddlba8h", &index), 1);
    EXPECT_EQ(index, 1);
    // Reset because the call above set index to 1; the next check shows that a failed lookup
    // leaves it untouched.
    index = -1;
    EXPECT_EQ(NandFlashConfig::GetFlashIndexByTypeStr(L"unknown part", &index), 0);
    EXPECT_EQ(index, -1);
}

TEST_F(FlashPropertyTable, FieldsOfTheCurrentEntry) {
    LoadFixtureTables();
    std::wstring vendor = L"<none>";
    // Only the result is checked; whether vendor is written on failure is not asserted.
    EXPECT_EQ(NandFlashConfig::GetFlashVendor(&vendor), 0);  // no current entry yet
    EXPECT_EQ(NandFlashConfig::GetVendorName(), L"");
    EXPECT_EQ(NandFlashConfig::GetFlashType(), L"");
    EXPECT_EQ(CurrentField(L"MID"), L"<none>");

    // A single match makes entry 0 current, and the getters below read that entry.
    ASSERT_EQ(NandFlashConfig::GetFlashIndexList(L"98 3a 98 a3 76 51"), 1);
    EXPECT_EQ(NandFlashConfig::GetVendorName(), L"Toshiba");
    // The type text is the type followed by the note in parentheses when the note is not empty.
    EXPECT_EQ(NandFlashConfig::GetFlashType(), L"TH58TFT0DDLBA8H (BiCS3 256Gb)");
    EXPECT_EQ(NandFlashConfig::GetNote(), L"BiCS3 256Gb");
    // Column names match regardless of case, so "flashtypenew" finds its column.
    EXPECT_EQ(CurrentField(L"flashtypenew"), L"0x18A25");
    EXPECT_EQ(CurrentField(L"MLC/TLC/3D"), L"3DT");
    EXPECT_EQ(CurrentField(L"NoSuchColumn"), L"<none>");
    ASSERT_EQ(NandFlashConfig::GetFlashIndexList(L"98 3c 98 b3 76 72"), 1);
    EXPECT_EQ(NandFlashConfig::GetFlashType(), L"TH58TFT1DDLBA8H");  // an empty note adds nothing

    // An index that names no entry counts as none, as after a read of a shorter table.
    g_iCurFlashIndex = 7;
    EXPECT_EQ(NandFlashConfig::GetVendorName(), L"");
    g_iCurFlashIndex = 1001;
    EXPECT_EQ(CurrentField(L"MID"), L"<none>");

    // Without a Note column the type text is refused.
    NandFlashConfig::GenerateFlashPropertyInfo(Write("p.ini", FlashFile({"A|98;t;"}, "NandID=\nMID=\n")));
    // Set directly, because GetFlashIndexList would refuse a table without a Note column.
    g_iCurFlashIndex = 0;
    dctest::LogCapture log;
    EXPECT_EQ(NandFlashConfig::GetFlashType(), L"");
    EXPECT_EQ(NandFlashConfig::GetNote(), L"");
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetFlashType -> Note - Invalid flash property info\n"));
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetNote -> Note - Invalid flash property info\n"));
}

// GetTimeDriveIndex matches g_uFlashVendorNum and the die, CE and LUN counts against entries, with
// the matched values in the log line. The two-argument form takes the die and LUN counts only.
TEST_F(FlashPropertyTable, TimeDriveLookup) {
    LoadFixtureTables();
    struct Case {
        std::uint32_t vendor;
        int totalDie, ceCount, lun;  // ceCount -1: the two-argument form
        int index;
        const wchar_t* log;
    };
    const Case cases[] = {
        {0x1003A, 8, -1, 1, 0, L"Get match FlashVendorNum: 0x0001003a, total die: 8\n"},
        {0x1003A, 16, -1, 1, 1, L"Get match FlashVendorNum: 0x0001003a, total die: 16\n"},  // "0x10" reads 16
        {0x1003A, 16, -1, 2, 2, L"Get match FlashVendorNum: 0x0001003a, total die: 16, lun num: 2\n"},
        {0x1003A, 16, 4, 1, 2, L"Get match FlashVendorNum: 0x0001003a, total die: 16, ce num: 4\n"},  // decimal only
        {0x1003A, 16, 2, 2, 3, L"total die: 16, ce num: 2, lun num: 2\n"},
        {0x89C4B4A4, 7, 1, 1, 4, L"Get match FlashVendorNum: 0x89c4b4a4, total die: 7, ce num: 1\n"},
        {0x89C4B4A4, 7, 2, 0, 5, L"total die: 7, ce num: 2\n"},
        {0x1003A, 8, -1, 3, -1, L""},
        {0x1003B, 8, -1, 1, -1, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " " << c.totalDie << " " << c.ceCount << " " << c.lun);
        g_uFlashVendorNum = c.vendor;
        // Preset to 4 so that a failed lookup is seen to set -1 rather than keep the old index.
        g_iCurTimeDriveIndex = 4;
        dctest::LogCapture log;
        const int result = c.ceCount < 0 ? NandFlashConfig::GetTimeDriveIndex(c.totalDie, c.lun)
                                         : NandFlashConfig::GetTimeDriveIndex(c.totalDie, c.ceCount, c.lun);
        EXPECT_EQ(result, c.index >= 0 ? 1 : 0);
        EXPECT_EQ(g_iCurTimeDriveIndex, c.index);
        // The "Get match" line is logged exactly when an entry matches.
        EXPECT_EQ(log.Has(L"NandFlashConfig::GetTimeDriveIndex -> Get match FlashVendorNum: "), c.index >= 0);
        EXPECT_TRUE(log.Has(c.log)) << plat::WideToNarrow(log.text);
    }
    std::wstring capacity;
    g_uFlashVendorNum = 0x89C4B4A4;
    // CE count 2 selects entry 5, whose capacity is then read through a lower-case column name.
    ASSERT_EQ(NandFlashConfig::GetTimeDriveIndex(7, 2, 1), 1);
    EXPECT_EQ(NandFlashConfig::GetTimeDriveValue(L"capacity", &capacity), 1);
    EXPECT_EQ(capacity, L"1920000000000");

    // A field that does not scan is not read as 0: the entry matches no drive, not one of 0.
    NandFlashConfig::GenerateTimeDrivePropertyInfo(
        Write("t.ini", FlashFile({"A|0x2C8464G;0;1;2;", "A|0;x;1;2;", "A|0;0;one;3;", "A|0;0;1;4;"},
                                 "FlashVendorNumNew=\nTotalDie=\nCENum=\nCapacity=\n")));
    g_uFlashVendorNum = 0;
    // Entry 2 is skipped because its CENum "one" does not scan, so entry 3 is taken.
    ASSERT_EQ(NandFlashConfig::GetTimeDriveIndex(0, 1, 1), 1);
    EXPECT_EQ(g_iCurTimeDriveIndex, 3);
    // Without a CE count, entry 2's bad CENum is never read, and entry 2 matches first.
    ASSERT_EQ(NandFlashConfig::GetTimeDriveIndex(0, 1), 1);
    EXPECT_EQ(g_iCurTimeDriveIndex, 2) << "the two-argument form takes no CE count";

    // A LUN count below 2 needs no LunNumPerCE column; 2 or more does.
    NandFlashConfig::GenerateTimeDrivePropertyInfo(
        Write("t.ini", FlashFile({"A|0x1003A;8;"}, "FlashVendorNumNew=\nTotalDie=\n")));
    g_uFlashVendorNum = 0x1003A;
    EXPECT_EQ(NandFlashConfig::GetTimeDriveIndex(8, 1), 1);
    // The capture starts here, so log.text holds only the two refusals below.
    dctest::LogCapture log;
    EXPECT_EQ(NandFlashConfig::GetTimeDriveIndex(8, 2), 0);
    EXPECT_EQ(NandFlashConfig::GetTimeDriveIndex(8, 1, 1), 0);  // the three-argument form needs CENum
    EXPECT_EQ(log.text,
              L"NandFlashConfig::GetTimeDriveIndex -> Invalid time drive property info\n"
              L"NandFlashConfig::GetTimeDriveIndex -> Invalid time drive property info\n");
    // The last refusal leaves the index at -1.
    EXPECT_EQ(g_iCurTimeDriveIndex, -1);
}

// Each column reaches the FW_SECTION keys of exactly its item name; the item table is
// changed only where an item is named exactly like the column.
TEST_F(FlashPropertyTable, ApplyingAnEntry) {
    // FW_SECTION keys are read here as address, size and item name. Only keys whose whole name is
    // a column name, whatever its case, are expected to change; "_slc", "SMID" and "MIDDLE" stay.
    Load(
        "[FW_SECTION]\n0x100_2_PageNumPerBlock=0\n0x102_2_pagenumperblock_slc=9\n0x104_2_BlockNumPerLun=0\n"
        "0x200_4_SMID=0x5A5A5A5A\n0x204_4_MIDDLE=1\n0x300_4_blocknumperlun=0\n");
    LoadFixtureTables();
    // With no current entry both updates return 0 and leave the keys as loaded.
    EXPECT_EQ(NandFlashConfig::UpdateFlashConfig(), 0);  // no current entry
    EXPECT_EQ(NandFlashConfig::UpdateTimeDriveConfig(), 0);
    EXPECT_EQ(Value(kFwSection, L"0x100_2_PageNumPerBlock"), L"0");

    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 1);  // an item table with lower-case names
    // The ID begins more than one entry's NandID; the test makes the first listed one current.
    ASSERT_EQ(NandFlashConfig::GetFlashIndexList(L"2c a4 64 32 aa 00"), 1);
    g_iCurFlashIndex = g_arrFlashIndexList.front();
    EXPECT_EQ(NandFlashConfig::UpdateFlashConfig(), 1);
    EXPECT_EQ(Value(kFwSection, L"0x100_2_PageNumPerBlock"), L"2304");
    EXPECT_EQ(Value(kFwSection, L"0x102_2_pagenumperblock_slc"), L"9");
    EXPECT_EQ(Value(kFwSection, L"0x104_2_BlockNumPerLun"), L"1048");
    // Both keys named "blocknumperlun", in either case, get the entry's value.
    EXPECT_EQ(Value(kFwSection, L"0x300_4_blocknumperlun"), L"1048");  // the same item, another key
    EXPECT_EQ(Value(kFwSection, L"0x200_4_SMID"), L"0x5A5A5A5A");      // "MID" is not "SMID"
    EXPECT_EQ(Value(kFwSection, L"0x204_4_MIDDLE"), L"1");
    std::uint32_t pages = 0;
    ASSERT_EQ(NandFlashConfig::GetConfigValue(L"PageNumPerBlock", &pages), 1);
    // The item table itself keeps 0, because its item name differs in case from the column name.
    EXPECT_EQ(pages, 0u);  // "PageNumPerBlock" is not the item name "pagenumperblock"
    // Rebuilding the item table from the updated FW_SECTION picks up 2304.
    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 1);
    ASSERT_EQ(NandFlashConfig::GetConfigValue(L"PageNumPerBlock", &pages), 1);
    EXPECT_EQ(pages, 2304u);  // the rebuild takes the document's value
}

}  // namespace
