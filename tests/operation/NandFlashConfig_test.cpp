/*
 * Tests the shared configuration store that every operation reads. ReadConfigInfoFromIni loads an
 * INI file into g_iniConfig under g_csIniConfig, sets g_iConfigLanguage from LAN_ID and
 * g_iProductType from PRODUCT_TYPE, and empties g_arrConfigItem. A missing or partly read file
 * leaves the document, language and type of the load before. Values can be read back two ways: by
 * item name from g_arrConfigItem, or by a name contained in a key of a document section, each
 * through the same decimal and 0x number parsers. The fixture puts all these globals back to a
 * fresh program's state around every test, so no test depends on the order they run in.
 */
#include "operation/NandFlashConfig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "foundation/LangStringTable.h"
#include "platform/debug_output.h"
#include "tests/support/TempFolder.h"

namespace {

// While alive, appends every debug output line to text. The destructor removes the hook, so lines
// written after it is gone do not reach a destroyed object. Each capture replaces any earlier
// hook.
struct LogCapture {
    std::wstring text;
    LogCapture() {
        plat::SetDebugOutputHook([this](const std::wstring& line) { text += line; });
    }
    ~LogCapture() { plat::SetDebugOutputHook({}); }
    bool Has(const std::wstring& part) const { return text.find(part) != std::wstring::npos; }
};

// Reads in binary mode so \r\n line ends compare byte for byte with what was written.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Every test starts from the state of a fresh program: nothing loaded, English, type 0.
class NandFlashConfigTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    // Runs both before and after each test, so a test that fails part way leaves no items,
    // document path, language or type behind for the next.
    static void Reset() {
        NandFlashConfig::ClearConfigInfo();
        g_iniConfig.SetPath(L"");
        g_iConfigLanguage.store(0);
        g_iProductType.store(0);
    }
    // Writes the text unchanged in binary and returns the full wide path; writing the same name
    // again replaces the file.
    std::wstring Write(const std::string& name, const std::string& text) {
        std::ofstream(tmp_ / name, std::ios::binary) << text;
        return plat::NarrowToWide((tmp_ / name).string());
    }
    static std::wstring Value(const wchar_t* section, const wchar_t* key) {
        plat::CriticalSectionLock lock(g_csIniConfig);
        return g_iniConfig.GetValueByName(section, key, L"<none>");
    }
    dctest::TempFolder tmp_;
};

// Parses an "offset_width_name" key and its value into a ConfigItem, failing the test if the parse
// returns 0.
ConfigItem Item(const char* key, const char* value) {
    ConfigItem item;
    EXPECT_EQ(NandFlashConfig::ParseConfigItemName(key, value, &item), 1) << key;
    return item;
}

}  // namespace

// ZH_CN sets the language to 1 and VTX2212 the product type to 4. The item pushed before the load
// is gone after it.
TEST_F(NandFlashConfigTest, LoadSetsLanguageAndProductType) {
    const std::wstring path = Write("llf.ini",
                                    "[AP_SECTION]\r\nLAN_ID=ZH_CN\r\nPRODUCT_TYPE=VTX2212\r\n"
                                    "[FW_SECTION]\r\n0xc58_2_BankNum=2\r\n[TEST_PARAMETER]\r\nLLF_INIT_TIMEOUT=60000\r\n");
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        g_arrConfigItem.push_back(Item("0x10_4_CHNum", "8"));
    }
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(path), 1);
    EXPECT_EQ(g_iConfigLanguage.load(), 1);
    EXPECT_EQ(g_iProductType.load(), 4);
    EXPECT_TRUE(g_arrConfigItem.empty());  // a load leaves the item table empty
    EXPECT_EQ(Value(kFwSection, L"0xc58_2_BankNum"), L"2");
    EXPECT_EQ(Value(kTestParameterSection, L"LLF_INIT_TIMEOUT"), L"60000");
    plat::CriticalSectionLock lock(g_csIniConfig);
    // GetNumKeys counts sections: the file's four values sit in three sections.
    EXPECT_EQ(g_iniConfig.GetNumKeys(), 3u);
}

// LAN_ID is matched case-insensitively: zh_cn gives 1, and any other or empty value, a missing key
// or a missing AP_SECTION gives 0.
TEST_F(NandFlashConfigTest, LanguageFollowsLanId) {
    const std::pair<const char*, int> cases[] = {
        {"[AP_SECTION]\nLAN_ID=zh_cn\n", 1}, {"[AP_SECTION]\nLAN_ID=Zh_CN\n", 1}, {"[AP_SECTION]\nLAN_ID=en_us\n", 0},
        {"[AP_SECTION]\nLAN_ID=fr_fr\n", 0}, {"[AP_SECTION]\nLAN_ID=\n", 0},     {"[AP_SECTION]\nDEBUG_MODE=1\n", 0},
        {"[FW_SECTION]\n0x0_1_A=1\n", 0},
    };
    for (const auto& [text, language] : cases) {
        SCOPED_TRACE(text);
        // Starting from the opposite language proves the load writes it in every case rather than
        // leaving it.
        g_iConfigLanguage.store(1 - language);  // the load must set it either way
        ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(Write("lan.ini", text)), 1);
        EXPECT_EQ(g_iConfigLanguage.load(), language);
    }
}

// Models match without regard to case: 2210 and 2211 give 0, 2241 gives 1, 2242DL 2, 2243DL 3, and
// 2212 and 2213DL both 4. Starting from -5 shows each load sets the type.
TEST_F(NandFlashConfigTest, ProductTypeFollowsTheModel) {
    const std::pair<const char*, int> models[] = {
        {"vtx2210", 0}, {"VTX2211", 0}, {"vtx2241", 1}, {"Vtx2242DL", 2}, {"vtx2243dl", 3}, {"VTX2212", 4}, {"vtx2213dl", 4},
    };
    for (const auto& [model, type] : models) {
        SCOPED_TRACE(model);
        g_iProductType.store(-5);
        ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(Write("p.ini", std::string("[AP_SECTION]\nPRODUCT_TYPE=") + model + "\n")), 1);
        EXPECT_EQ(g_iProductType.load(), type);
    }
    // A model not in the table keeps the type of the load before.
    NandFlashConfig::ReadConfigInfoFromIni(Write("p.ini", "[AP_SECTION]\nPRODUCT_TYPE=vtx2241\n"));
    NandFlashConfig::ReadConfigInfoFromIni(Write("p.ini", "[AP_SECTION]\nPRODUCT_TYPE=vtx9999\n"));
    EXPECT_EQ(g_iProductType.load(), 1);
    // AP_SECTION without PRODUCT_TYPE gives 0.
    NandFlashConfig::ReadConfigInfoFromIni(Write("p.ini", "[AP_SECTION]\nLAN_ID=en_us\n"));
    EXPECT_EQ(g_iProductType.load(), 0);
    // No AP_SECTION: InitProductType fails and changes nothing.
    g_iProductType.store(3);
    NandFlashConfig::ReadConfigInfoFromIni(Write("p.ini", "[FW_SECTION]\n0x0_1_A=1\n"));
    EXPECT_EQ(NandFlashConfig::InitProductType(), 0);
    EXPECT_EQ(g_iProductType.load(), 3);
}

// A missing file returns 0 and logs its path; the loaded values, one added in memory, the language
// and the type all stay.
TEST_F(NandFlashConfigTest, MissingFileKeepsTheLoadedConfiguration) {
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(
                  Write("a.ini", "[AP_SECTION]\nLAN_ID=zh_cn\nPRODUCT_TYPE=vtx2241\n[FW_SECTION]\n0x0_1_A=7\n")),
              1);
    NandFlashConfig::AddConfigIniFile(kFwSection, L"0xc58_2_BankNum", 4u, 0);
    LogCapture log;
    const std::wstring missing = tmp_.wide() + L"none.ini";
    EXPECT_EQ(NandFlashConfig::ReadConfigInfoFromIni(missing), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::ReadConfigInfoFromIni -> Can not find file: " + missing + L"\n"));
    EXPECT_EQ(Value(kFwSection, L"0x0_1_A"), L"7");
    EXPECT_EQ(Value(kFwSection, L"0xc58_2_BankNum"), L"4");
    EXPECT_EQ(g_iConfigLanguage.load(), 1);
    EXPECT_EQ(g_iProductType.load(), 1);
}

// Half a configuration is never loaded: the one before stays, its language and type too.
TEST_F(NandFlashConfigTest, PartlyReadConfigurationFailsAndKeepsTheLoadedOne) {
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(
                  Write("a.ini", "[AP_SECTION]\nLAN_ID=en_us\nPRODUCT_TYPE=vtx2241\n[TEST_PARAMETER]\nLLF_INIT_TIMEOUT=9\n")),
              1);
    // Two kinds of bad line stop the read: one that opens with a control character and one that
    // opens with a tab. The lines before the stop set zh_cn and vtx2212, yet the load returns 0
    // and the earlier en_us, 9, language 0 and type 1 stay.
    for (const char* stop : {"\x01garbage", "\tLAN_ID=en_us"}) {
        SCOPED_TRACE(stop);
        LogCapture log;
        const std::wstring path = Write("bad.ini", std::string("[AP_SECTION]\nLAN_ID=zh_cn\nPRODUCT_TYPE=vtx2212\n") +
                                                       stop + "\n[TEST_PARAMETER]\nLLF_INIT_TIMEOUT=5\n");
        EXPECT_EQ(NandFlashConfig::ReadConfigInfoFromIni(path), 0);
        EXPECT_TRUE(log.Has(L"NandFlashConfig::ReadConfigInfoFromIni -> Read of " + path +
                            L" stopped at a bad line, configuration incomplete\n"));
        EXPECT_EQ(Value(kApSection, L"LAN_ID"), L"en_us");
        EXPECT_EQ(Value(kTestParameterSection, L"LLF_INIT_TIMEOUT"), L"9");
        EXPECT_EQ(g_iConfigLanguage.load(), 0);
        EXPECT_EQ(g_iProductType.load(), 1);
    }
}

// AddConfigIniFile changes only the in-memory document. Its last argument picks the form: 0 writes
// decimal 16, 1 writes 0x10 in upper-case hex digits without leading zeros. A 64-bit value is
// written in decimal.
TEST_F(NandFlashConfigTest, AddedValuesStayInMemoryOnly) {
    const std::string file = "[AP_SECTION]\r\nLAN_ID=en_us\r\n";
    const std::wstring path = Write("mem.ini", file);
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(path), 1);
    LogCapture log;
    EXPECT_EQ(NandFlashConfig::AddConfigIniFile(kFwSection, L"0xc58_2_BankNum", 16u, 0), 1);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::AddConfigIniFile -> Set item(0xc58_2_BankNum) : 16\n"));
    EXPECT_EQ(Value(kFwSection, L"0xc58_2_BankNum"), L"16");
    EXPECT_EQ(NandFlashConfig::AddConfigIniFile(kFwSection, L"0xc58_2_BankNum", 16u, 1), 1);
    EXPECT_EQ(Value(kFwSection, L"0xc58_2_BankNum"), L"0x10");
    for (int k = 0; k < 16; ++k) {
        // For k = 15 the key is 0x7cc_4_FC_DIE_MAPPING_CE15 (0x790 + 60) and the value is
        // 0xE040A11.
        const std::wstring key = plat::Format(L"0x%x_4_FC_DIE_MAPPING_CE%d", 0x790 + 4 * k, k);
        NandFlashConfig::AddConfigIniFile(kFwSection, key, 0x0E040A02u + static_cast<std::uint32_t>(k), 1);
    }
    EXPECT_EQ(Value(kFwSection, L"0x790_4_FC_DIE_MAPPING_CE0"), L"0xE040A02");
    EXPECT_EQ(Value(kFwSection, L"0x7cc_4_FC_DIE_MAPPING_CE15"), L"0xE040A11");
    NandFlashConfig::AddConfigIniFile(kFwSection, L"0x800_8_Big", std::uint64_t{1} << 40);
    EXPECT_EQ(Value(kFwSection, L"0x800_8_Big"), L"1099511627776");
    NandFlashConfig::AddConfigIniFile(kApSection, L"LAN_ID", L"zh_cn");
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        // 18 FW_SECTION values: BankNum, the 16 die-mapping keys and Big, since rewriting BankNum
        // replaced its value; LAN_ID goes to AP_SECTION.
        EXPECT_EQ(g_iniConfig.NumValuesByName(kFwSection), 18u);  // one section, created once
    }
    // Nothing reaches the file, and the next load discards them.
    EXPECT_EQ(ReadBytes(tmp_ / "mem.ini"), file);
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(path), 1);
    EXPECT_EQ(Value(kFwSection, L"0xc58_2_BankNum"), L"<none>");
    EXPECT_EQ(Value(kApSection, L"LAN_ID"), L"en_us");
}

// int takes decimal only, up to 2147483647. uint32 takes decimal or 0x/0X hex up to 4294967295,
// and uint64 up to 18446744073709551615. Whitespace around the number is allowed; a sign, an inner
// space, an empty or blank text, a bare 0x, a bad digit and trailing letters are refused.
TEST_F(NandFlashConfigTest, NumberTexts) {
    struct Case {
        const wchar_t* text;
        int intOk;
        int intValue;
        int uintOk;
        std::uint32_t uintValue;
        int u64Ok;
        std::uint64_t u64Value;
    };
    const Case cases[] = {
        {L" 12 ", 1, 12, 1, 12, 1, 12},
        {L"\t0x1F\r\n", 0, 0, 1, 31, 1, 31},
        {L"0X1F", 0, 0, 1, 31, 1, 31},
        {L"0x0000001f", 0, 0, 1, 31, 1, 31},
        {L"-1", 0, 0, 0, 0, 0, 0},
        {L"+1", 0, 0, 0, 0, 0, 0},
        {L"1 2", 0, 0, 0, 0, 0, 0},
        {L"", 0, 0, 0, 0, 0, 0},
        {L"   ", 0, 0, 0, 0, 0, 0},
        {L"0x", 0, 0, 0, 0, 0, 0},
        {L"0xg", 0, 0, 0, 0, 0, 0},
        {L"12abc", 0, 0, 0, 0, 0, 0},
        {L"2147483647", 1, 2147483647, 1, 2147483647u, 1, 2147483647u},
        {L"2147483648", 0, 0, 1, 2147483648u, 1, 2147483648u},
        {L"4294967295", 0, 0, 1, 4294967295u, 1, 4294967295u},
        {L"4294967296", 0, 0, 0, 0, 1, 4294967296u},
        {L"0xFFFFFFFF", 0, 0, 1, 0xFFFFFFFFu, 1, 0xFFFFFFFFu},
        {L"0x100000000", 0, 0, 0, 0, 1, 0x100000000u},
        {L"18446744073709551615", 0, 0, 0, 0, 1, 18446744073709551615u},
        {L"18446744073709551616", 0, 0, 0, 0, 0, 0},
        {L"0x1ffffffffffffffff", 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::wcslen(c.text)));
        // The -7 and 7 sentinels show that a refused text leaves the output untouched.
        int i = -7;
        std::uint32_t u = 7;
        std::uint64_t q = 7;
        EXPECT_EQ(NandFlashConfig::GetIntValue(c.text, &i), c.intOk);
        EXPECT_EQ(i, c.intOk ? c.intValue : -7);  // unchanged on failure
        EXPECT_EQ(NandFlashConfig::GetIntValue(c.text, &u), c.uintOk);
        EXPECT_EQ(u, c.uintOk ? c.uintValue : 7u);
        EXPECT_EQ(NandFlashConfig::GetUint64Value(c.text, &q), c.u64Ok);
        EXPECT_EQ(q, c.u64Ok ? c.u64Value : 7u);
    }
}

// A load empties g_arrConfigItem, so an item-name lookup finds nothing, logs exactly these two
// lines and keeps the caller's 4.
TEST_F(NandFlashConfigTest, ItemLookupsAfterALoadFindNothing) {
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(Write("c.ini", "[FW_SECTION]\n0x10_1_CHNum=8\n")), 1);
    LogCapture log;
    std::uint32_t channels = 4;
    EXPECT_EQ(NandFlashConfig::GetConfigValue(L"CHNum", &channels), 0);
    EXPECT_EQ(channels, 4u);
    EXPECT_EQ(log.text,
              L"NandFlashConfig::GetConfigItemIndex -> Can not find any config item\n"
              L"NandFlashConfig::GetConfigValue -> No config match, itemName: CHNum\n");
}

// Item names match case-insensitively and the first match in table order wins: chnum finds CHNum's
// 8 at index 0, not 9 at index 5. A miss returns 0 and leaves the index as it was.
TEST_F(NandFlashConfigTest, ItemLookupsByNameAndKind) {
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        g_arrConfigItem = {Item("0x10_1_CHNum", "8"), Item("0x11_2_CENum", " 0x1F "), Item("0x20_8_MaxCapacity", "0x123456789A"),
                           Item("0x40_16_Model_Name", "\"Drive \"X\"\""), Item("0x60_4_Broken", "abc"),
                           Item("0x64_4_chnum", "9")};
    }
    int index = -1;
    EXPECT_EQ(NandFlashConfig::GetConfigItemIndex(L"CHNum", &index), 1);
    EXPECT_EQ(index, 0);  // the first equal name wins
    EXPECT_EQ(NandFlashConfig::GetConfigItemIndex(L"NoSuch", &index), 0);
    EXPECT_EQ(index, 0);

    LogCapture log;
    std::uint32_t u = 0;
    EXPECT_EQ(NandFlashConfig::GetConfigValue(L"CENum", &u), 1);
    EXPECT_EQ(u, 31u);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetConfigValue -> Index: 1, ItemName: CENum, Value: 31\n"));
    int i = -1;
    EXPECT_EQ(NandFlashConfig::GetConfigValue(L"chnum", &i), 1);
    EXPECT_EQ(i, 8);
    // A hexadecimal value is not an int, so the int read fails and i keeps 8.
    EXPECT_EQ(NandFlashConfig::GetConfigValue(L"CENum", &i), 0);  // hexadecimal: not an int
    EXPECT_EQ(i, 8);
    u = 5;
    EXPECT_EQ(NandFlashConfig::GetConfigValue(L"Broken", &u), 0);  // no number: the default stays
    EXPECT_EQ(u, 5u);
    // A 4-byte read of an 8-byte item is refused as a type mismatch; the 64-bit read takes it.
    EXPECT_EQ(NandFlashConfig::GetConfigValue(L"MaxCapacity", &u), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetConfigValue -> Data type mismatch\n"));
    std::uint64_t q = 0;
    EXPECT_EQ(NandFlashConfig::GetConfigValue(L"MaxCapacity", &q), 1);
    EXPECT_EQ(q, 0x123456789Au);
    std::wstring text;
    // Quote characters at both ends are stripped and the inner ones kept: "Drive "X"" reads as
    // Drive "X. A 1-byte item is not text, so reading CHNum as text fails.
    EXPECT_EQ(NandFlashConfig::GetConfigValue(L"Model_Name", &text), 1);
    EXPECT_EQ(text, L"Drive \"X");
    EXPECT_EQ(NandFlashConfig::GetConfigValue(L"CHNum", &text), 0);
}

TEST_F(NandFlashConfigTest, SetConfigDataMatchesExactly) {
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        g_arrConfigItem = {Item("0x10_1_CHNum", "8")};
    }
    std::array<char, 64> value{};
    value[0] = '4';
    EXPECT_EQ(NandFlashConfig::SetConfigData(L"CHNum", value), 0);
    std::uint32_t u = 0;
    NandFlashConfig::GetConfigValue(L"CHNum", &u);
    EXPECT_EQ(u, 8u);
    LogCapture log;
    // With "chnum" the item's text becomes 4 and the change is logged; the read that follows gives
    // 4.
    EXPECT_EQ(NandFlashConfig::SetConfigData(L"chnum", value), 1);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::SetConfigData -> Update config: chnum, 4\n"));
    NandFlashConfig::GetConfigValue(L"CHNum", &u);
    EXPECT_EQ(u, 4u);
    // A full 64-byte value without a terminator is read within its record.
    value.fill('7');
    // A 64-byte value that fills the array with no terminator is stored as exactly 64 characters.
    EXPECT_EQ(NandFlashConfig::SetConfigData(L"chnum", value), 1);
    plat::CriticalSectionLock lock(g_csIniConfig);
    EXPECT_EQ(g_arrConfigItem[0].ValueText(), std::string(64, '7'));
}

// Document lookups take a section and the first key, in file order, that contains the name without
// regard to case; the value is parsed as the output's type and logged before and after.
TEST_F(NandFlashConfigTest, DocumentLookupsByContainment) {
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(Write("d.ini",
                                                           "[FW_SECTION]\n"
                                                           "0x100_1_CENumPerChannel=0x44\n"
                                                           "0x101_1_CENum=4\n"
                                                           "0x200_40_Model_Name=\"\"SSD \"A\"\"\"\n"
                                                           "0x300_4_Word=0X1F\n"
                                                           "0x304_4_Bad=12z\n")),
              1);
    LogCapture log;
    std::wstring text = L"old";
    EXPECT_EQ(NandFlashConfig::GetConfigValue(kFwSection, L"model_NAME", &text), 1);
    EXPECT_EQ(text, L"SSD \"A");
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetConfigValue -> itemNameStr: model_NAME, valueStr: old\n"));
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetConfigValue -> Get item(model_NAME) : SSD \"A\n"));
    std::uint32_t u = 0;
    // Containment: "CENum" first meets the key that merely contains it.
    EXPECT_EQ(NandFlashConfig::GetConfigValue(kFwSection, L"CENum", &u), 1);
    EXPECT_EQ(u, 0x44u);
    EXPECT_EQ(NandFlashConfig::GetConfigValue(kFwSection, L"word", &u), 1);
    EXPECT_EQ(u, 31u);
    u = 9;
    // 12z is no number, so the call returns 0 and the caller's 9 stays.
    EXPECT_EQ(NandFlashConfig::GetConfigValue(kFwSection, L"Bad", &u), 0);
    EXPECT_EQ(u, 9u);
    EXPECT_EQ(NandFlashConfig::GetConfigValue(kFwSection, L"Nothing", &text), 0);
    EXPECT_EQ(text, L"SSD \"A");
    // A missing section returns 0 and logs its name.
    EXPECT_EQ(NandFlashConfig::GetConfigValue(L"NO_SECTION", L"x", &u), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::GetConfigValue -> No NO_SECTION section\n"));
}

// A reader on the worker that holds the lock sees either file whole, never a document
// between the clear and the end of the read.
TEST_F(NandFlashConfigTest, ReadersNeverSeeAHalfLoadedDocument) {
    // Each file holds 200 FW_SECTION values in two sections, so a reader under the lock that
    // counts anything else has seen a document part way through a load.
    std::string a = "[AP_SECTION]\nLAN_ID=en_us\n[FW_SECTION]\n", b = "[AP_SECTION]\nLAN_ID=zh_cn\n[FW_SECTION]\n";
    for (int k = 0; k < 200; ++k) {
        a += "0x" + std::to_string(k) + "_1_A" + std::to_string(k) + "=1\n";
        b += "0x" + std::to_string(k) + "_1_B" + std::to_string(k) + "=2\n";
    }
    const std::wstring pathA = Write("a.ini", a), pathB = Write("b.ini", b);
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(pathA), 1);
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0}, reads{0};
    std::thread worker([&] {
        while (!stop.load()) {
            plat::CriticalSectionLock lock(g_csIniConfig);
            if (g_iniConfig.NumValuesByName(kFwSection) != 200u || g_iniConfig.GetNumKeys() != 2u) ++bad;
            ++reads;
        }
    });
    // 100 loads alternate between the two files while the worker reads.
    for (int i = 0; i < 100; ++i) NandFlashConfig::ReadConfigInfoFromIni(i % 2 ? pathA : pathB);
    while (reads.load() < 100) std::this_thread::yield();
    stop.store(true);
    worker.join();
    EXPECT_EQ(bad.load(), 0);
}
