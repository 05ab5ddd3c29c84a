#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "operation/FlashBankSettings.h"
#include "operation/NandFlashConfig.h"
#include "operation/families/FamilyConfigGeneration.h"
#include "tests/operation/ConfigFixture.h"
#include "tests/operation/ConfigImage.h"
#include "tests/support/FileBytes.h"

namespace {

using cfgtest::FirstDifference;
using cfgtest::Image;

std::wstring DataFile(const char* name) {
    const char* folder = std::getenv("DRIVECRAFTS_TEST_DATA");
    return plat::NarrowToWide(std::string(folder ? folder : "tests/data") + "/config/" + name);
}

using dctest::ReadFile;

class ConfigGeneration : public cfgtest::ConfigTest {
protected:
    std::uint32_t Item(const wchar_t* name) {
        std::uint32_t v = 0xDEAD;
        NandFlashConfig::GetConfigValue(name, &v);
        return v;
    }
    std::size_t ItemCount() {
        plat::CriticalSectionLock lock(g_csIniConfig);
        return g_arrConfigItem.size();
    }
};

TEST_F(ConfigGeneration, TemplateOfTheProductType) {
    const std::pair<int, const char*> types[] = {
        {0, "config_4120_NVME.ini"}, {1, "config_4120_SATA.ini"}, {2, "config_4340.ini"}, {3, "config_4450.ini"},
        {4, "config_4230.ini"},      {5, "config_4120.ini"},      {-1, "config_4120.ini"}};
    for (const auto& [type, name] : types) Write(name, "[FW_SECTION]\n");
    std::wstring folder = tmp_.wide();
    for (const auto& [type, name] : types) {
        SCOPED_TRACE(name);
        g_iProductType.store(type);
        dctest::LogCapture log;
        ASSERT_EQ(NandFlashConfig::LoadConfigTemp(folder), 1);
        EXPECT_EQ(g_strConfigTemplatePath, folder + plat::NarrowToWide(name));
        EXPECT_EQ(log.text,
                  L"NandFlashConfig::LoadConfigTemp -> Config template file path: " + g_strConfigTemplatePath + L"\n");
    }
    // A folder without its final '/' is joined with one.
    g_iProductType.store(2);
    ASSERT_EQ(NandFlashConfig::LoadConfigTemp(folder.substr(0, folder.size() - 1)), 1);
    EXPECT_EQ(g_strConfigTemplatePath, folder + L"config_4340.ini");
    // Nothing found: 0, and the path of an earlier search is gone.
    dctest::LogCapture log;
    EXPECT_EQ(NandFlashConfig::LoadConfigTemp(folder + L"none/"), 0);
    EXPECT_EQ(g_strConfigTemplatePath, L"");
    EXPECT_EQ(log.text, L"NandFlashConfig::LoadConfigTemp -> Config template file path: \n");
}

TEST_F(ConfigGeneration, TemplateMergeAddsOnlyWhatIsMissing) {
    Load("[FW_SECTION]\n0x10_1_CHNum=4\n[TEST_PARAMETER]\nFLASH_TYPE=0x18A25\n");
    const std::wstring path = Write("t.ini",
                                    "[fw_section]\n0x10_1_chnum=8\n0x11_1_CENum=2\n[NEW_SECTION]\nA=1\nB=\n"
                                    "[TEST_PARAMETER]\nRDT_CYCLE=3\n");
    dctest::LogCapture log;
    ASSERT_EQ(NandFlashConfig::MergeTemplateToConfigInfo(path), 1);
    EXPECT_EQ(log.text,
              L"NandFlashConfig::MergeTemplateToConfigInfo -> ......\n"
              L"NandFlashConfig::MergeTemplateToConfigInfo -> Add item to config [fw_section] 0x11_1_CENum -> 2\n"
              L"NandFlashConfig::MergeTemplateToConfigInfo -> Add item to config [NEW_SECTION] A -> 1\n"
              L"NandFlashConfig::MergeTemplateToConfigInfo -> Add item to config [NEW_SECTION] B -> \n"
              L"NandFlashConfig::MergeTemplateToConfigInfo -> Add item to config [TEST_PARAMETER] RDT_CYCLE -> 3\n");
    EXPECT_EQ(Value(kFwSection, L"0x10_1_CHNum"), L"4");  // another letter case: the configuration's text stays
    EXPECT_EQ(Value(kFwSection, L"0x11_1_CENum"), L"2");
    EXPECT_EQ(Value(L"NEW_SECTION", L"A"), L"1");
    EXPECT_EQ(Value(L"NEW_SECTION", L"B"), L"");
    EXPECT_EQ(Value(kTestParameterSection, L"FLASH_TYPE"), L"0x18A25");
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        EXPECT_EQ(g_iniConfig.NumKeys(), 3u);
        EXPECT_EQ(g_iniConfig.KeyNameAt(0), L"FW_SECTION");  // the section keeps the configuration's name
        EXPECT_EQ(g_iniConfig.KeyNameAt(2), L"NEW_SECTION");
    }
    // A missing template changes nothing.
    log.Clear();
    const std::wstring missing = tmp_.wide() + L"none.ini";
    EXPECT_EQ(NandFlashConfig::MergeTemplateToConfigInfo(missing), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::MergeTemplateToConfigInfo -> Can not find file: " + missing + L"\n"));
}

// A template the INI reader stopped in is not merged in part: the rebuild fails and no
// image is made, where a missing template leaves the configuration's own keys to it.
TEST_F(ConfigGeneration, ATemplateTheReaderStoppedInFailsTheRebuild) {
    const std::string config = "[FW_SECTION]\n0x10_1_CHNum=4\n";
    const std::string whole = "[FW_SECTION]\n0x300_1_A=5\n0x301_1_B=6\n0x302_1_C=7\n";
    const std::string stopped = "[FW_SECTION]\n0x300_1_A=5\n\t0x301_1_B=6\n0x302_1_C=7\n";
    const std::wstring bin = tmp_.wide() + L"config.bin";

    Load(config);
    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(Write("t.ini", whole)), 1);
    ASSERT_EQ(NandFlashConfig::ConfigToBin(bin), 1);
    EXPECT_EQ(FirstDifference(ReadFile(tmp_ / "config.bin"),
                              Image().Put(0x10, 1, 4).Put(0x300, 1, 5).Put(0x301, 1, 6).Put(0x302, 1, 7).bytes),
              "");
    std::filesystem::remove(tmp_ / "config.bin");

    Load(config);
    dctest::LogCapture log;
    const std::wstring path = Write("t.ini", stopped);
    EXPECT_EQ(NandFlashConfig::MergeTemplateToConfigInfo(path), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::MergeTemplateToConfigInfo -> Read of " + path +
                        L" stopped at a bad line, nothing merged\n"));
    EXPECT_EQ(Value(kFwSection, L"0x300_1_A"), L"<none>") << "not even the line before the stop";
    EXPECT_EQ(NandFlashConfig::GenerateConfigInfo(path), 0);
    EXPECT_EQ(ItemCount(), 0u);
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        EXPECT_EQ(g_iniConfigTemplate.NumKeys(), 0u) << "no half template kept";
    }

    // A missing one still goes on.
    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(tmp_.wide() + L"none.ini"), 1);
    EXPECT_EQ(ItemCount(), 1u);
}

TEST_F(ConfigGeneration, FlashTypeValue) {
    struct Case {
        const char* testParameter;
        std::optional<std::uint32_t> entry;  // the flash entry's type, given before the rebuild
        std::uint32_t after;
    };
    const Case cases[] = {
        {"", std::nullopt, 0x18A25},  // no FLASH_TYPE: the default
        {"FLASH_TYPE=0x18A25\n", std::nullopt, 0x18A25},
        {"FLASH_TYPE=0X28a25\n", std::nullopt, 0x28A25},
        {"FLASH_TYPE=100901\n", std::nullopt, 100901},  // decimal, no longer read as 0
        {"FLASH_TYPE=18A25\n", std::nullopt, 0},        // neither: not a number
        {"FLASH_TYPE=0x18A25\n", 0x38A25, 0x38A25},     // set from the flash entry before: kept
        {"", 0x38A25, 0x38A25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.testParameter << " " << c.entry.value_or(0));
        Load(std::string("[FW_SECTION]\n0x10_1_CHNum=4\n[TEST_PARAMETER]\n") + c.testParameter);
        NandFlashConfig::SetEntryFlashType(c.entry);
        dctest::LogCapture log;
        EXPECT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 1);
        EXPECT_EQ(g_uFlashTypeValue, c.after);
        EXPECT_TRUE(
            log.Has(plat::Format(L"NandFlashConfig::GenerateConfigInfo -> Get flash type value: 0x%08x\n", c.after)));
    }
}

// Generations one after another, with nothing reset between them: each takes the flash
// type of its own configuration.
TEST_F(ConfigGeneration, EachGenerationReadsItsOwnFlashType) {
    struct Step {
        const char* testParameter;
        std::uint32_t want;
    };
    const Step steps[] = {
        {"FLASH_TYPE=0x28A25\n", 0x28A25},
        {"FLASH_TYPE=0x38A25\n", 0x38A25},
        {"", 0x18A25},
        {"FLASH_TYPE=18A25\n", 0},  // not a number: not the type before it either
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.testParameter);
        Load(std::string("[FW_SECTION]\n0x10_1_CHNum=4\n[TEST_PARAMETER]\n") + s.testParameter);
        ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 1);
        EXPECT_EQ(g_uFlashTypeValue, s.want);
    }
    // A family's generation that applied its flash entry but stopped before the rebuild
    // leaves that entry's type to no later generation.
    auto applyEntry = [] {
        NandFlashConfig::SetEntryFlashType(0x48A25);
        return 1;
    };
    EXPECT_EQ(UpdateSettingsThenGenerate(applyEntry, [] { return 0; }, [] { return 1; }), 0);
    EXPECT_EQ(g_uFlashTypeValue, 0x48A25u);
    Load("[FW_SECTION]\n0x10_1_CHNum=4\n[TEST_PARAMETER]\nFLASH_TYPE=0x28A25\n");
    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 1);
    EXPECT_EQ(g_uFlashTypeValue, 0x28A25u);
}

TEST_F(ConfigGeneration, ItemTableRebuild) {
    Load("[FW_SECTION]\n0x10_1_CHNum=4\n0x11_1_CENum=2\n[TEST_PARAMETER]\n");
    dctest::LogCapture log;
    // An empty template path: the merge finds no file, the rebuild goes on.
    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 1);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::MergeTemplateToConfigInfo -> Can not find file: \n"));
    EXPECT_EQ(ItemCount(), 2u);
    EXPECT_EQ(Item(L"CENum"), 2u);
    // A third key that does not parse keeps the two before it.
    Load("[FW_SECTION]\n0x10_1_CHNum=4\n0x11_1_CENum=2\n0x12_CENum=1\n0x13_1_Late=1\n");
    EXPECT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 0);
    EXPECT_EQ(ItemCount(), 2u);
    // Without FW_SECTION the table stays as it was.
    Load("[FW_SECTION]\n0x10_1_CHNum=4\n");
    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 1);
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        g_iniConfig.DeleteKey(kFwSection);
    }
    EXPECT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 0);
    EXPECT_EQ(ItemCount(), 1u);
}

// Only the item's own keys change: the name after the second '_' must equal the item.
TEST_F(ConfigGeneration, UpdatesMatchTheItemNameExactly) {
    Load(
        "[FW_SECTION]\n0x10_1_CENum=0\n0x11_1_CENumPerChannel=0x44\n0x12_1_cenum=0\n0x13_1_MaxCENum=9\n"
        "0x790_4_FC_DIE_MAPPING_CE1=0\n0x7b8_4_FC_DIE_MAPPING_CE10=0xA\n0x7cc_4_FC_DIE_MAPPING_CE15=0xF\n"
        "CENum=5\nCENum_1_x=6\n[TEST_PARAMETER]\nFLASH_TYPE=0x18A25\nFLASH_TYPE_2=1\n");
    dctest::LogCapture log;
    EXPECT_EQ(NandFlashConfig::UpdateConfigIniFile(kFwSection, L"CENUM", L"4"), 1);
    EXPECT_EQ(Value(kFwSection, L"0x10_1_CENum"), L"4");
    EXPECT_EQ(Value(kFwSection, L"0x12_1_cenum"), L"4");  // every key of the item, in any case
    EXPECT_EQ(Value(kFwSection, L"0x11_1_CENumPerChannel"), L"0x44");
    EXPECT_EQ(Value(kFwSection, L"0x13_1_MaxCENum"), L"9");
    EXPECT_EQ(Value(kFwSection, L"CENum"), L"4");  // a key without offset and count is its own name
    EXPECT_EQ(Value(kFwSection, L"CENum_1_x"), L"6");
    EXPECT_EQ(log.text,
              L"NandFlashConfig::UpdateConfigIniFile -> itemNameStr: CENUM, valueStr: 4\n"
              L"NandFlashConfig::UpdateConfigIniFile -> Set item(CENUM) : 4\n"
              L"NandFlashConfig::UpdateConfigIniFile -> Set item(CENUM) : 4\n"
              L"NandFlashConfig::UpdateConfigIniFile -> Set item(CENUM) : 4\n");
    EXPECT_EQ(NandFlashConfig::UpdateConfigIniFile(kFwSection, L"FC_DIE_MAPPING_CE1", 0x0E040A02u, 1), 1);
    EXPECT_EQ(Value(kFwSection, L"0x790_4_FC_DIE_MAPPING_CE1"), L"0xE040A02");
    EXPECT_EQ(Value(kFwSection, L"0x7b8_4_FC_DIE_MAPPING_CE10"), L"0xA");
    EXPECT_EQ(Value(kFwSection, L"0x7cc_4_FC_DIE_MAPPING_CE15"), L"0xF");
    EXPECT_EQ(NandFlashConfig::UpdateConfigIniFile(kTestParameterSection, L"flash_type", 100901u, 0), 1);
    EXPECT_EQ(Value(kTestParameterSection, L"FLASH_TYPE"), L"100901");
    EXPECT_EQ(Value(kTestParameterSection, L"FLASH_TYPE_2"), L"1");
    EXPECT_EQ(NandFlashConfig::UpdateConfigIniFile(kFwSection, L"MaxCapacity", std::uint64_t{1} << 40), 0);
    // Failures are reported, not passed off as success.
    log.Clear();
    EXPECT_EQ(NandFlashConfig::UpdateConfigIniFile(kFwSection, L"CENumPer", 7u, 0), 0);
    EXPECT_EQ(NandFlashConfig::UpdateConfigIniFile(kFwSection, L"", L"7"), 0);
    EXPECT_EQ(NandFlashConfig::UpdateConfigIniFile(L"NO_SECTION", L"CENum", L"7"), 0);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::UpdateConfigIniFile -> No NO_SECTION section\n"));
    EXPECT_EQ(Value(kFwSection, L"0x11_1_CENumPerChannel"), L"0x44");
}

// An update sets a key exactly when the rebuild reads that key as the item.
TEST_F(ConfigGeneration, UpdatesAndTheRebuildReadKeysAlike) {
    struct Case {
        const char* key;
        bool item;
    };
    const Case cases[] = {
        {"0x10_1_X", true},          {"0X10_1_x", true},       {"0x100000010_1_X", false},  // offset past 31 bits
        {"0x10_4294967297_X", false}, {"0x1g_1_X", false},      {"10_1_X", false},
        {"0x10_-1_X", false},         {"0x10_1x_X", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Load(std::string("[FW_SECTION]\n") + c.key + "=1\n");
        EXPECT_EQ(NandFlashConfig::UpdateConfigIniFile(kFwSection, L"X", L"7"), c.item ? 1 : 0);
        ConfigItem parsed;
        EXPECT_EQ(NandFlashConfig::ParseConfigItemName(c.key, "1", &parsed), c.item ? 1 : 0);
    }
}

// Before the item table is built, an update still reaches the document and so the image.
TEST_F(ConfigGeneration, UpdatesBeforeTheTableIsBuiltReachTheDocument) {
    Load("[FW_SECTION]\n0x10_1_CHNum=0\n0x20_8_MaxCapacity=0\n0x40_16_Model=\"old\"\n");
    dctest::LogCapture log;
    EXPECT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"CHNum", 3u, 0), 1);
    EXPECT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"MaxCapacity", std::uint64_t{960000000000}), 1);
    EXPECT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"Model", L"new", 0x20), 1);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::UpdateConfigValue -> No config match, itemName: CHNum\n"));
    EXPECT_EQ(ItemCount(), 0u);
    EXPECT_EQ(Value(kFwSection, L"0x10_1_CHNum"), L"3");
    EXPECT_EQ(Value(kFwSection, L"0x20_8_MaxCapacity"), L"960000000000");
    EXPECT_EQ(Value(kFwSection, L"0x40_16_Model"), L"\"new\"");
    // An item the configuration has no key for is lost: that is reported.
    EXPECT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"CENum", 4u, 0), 0);
    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 1);
    EXPECT_EQ(Item(L"CHNum"), 3u);
}

// The kind of an item is that of its key, table or not: an update of another kind is
// refused before the table is built as after, and the image keeps the configuration's value.
TEST_F(ConfigGeneration, UpdatesBeforeTheTableIsBuiltKeepTheItemKind) {
    struct Case {
        const char* what;
        int (*update)();
        const wchar_t* key;
        const wchar_t* kept;
    };
    const Case cases[] = {
        {"text into a number", [] { return NandFlashConfig::UpdateConfigValue(kFwSection, L"CHNum", L"abc", 0); },
         L"0x100_1_CHNum", L"4"},
        {"number into a text", [] { return NandFlashConfig::UpdateConfigValue(kFwSection, L"Model", 5u, 0); },
         L"0x120_16_Model", L"\"old\""},
        {"64-bit number into a 32-bit one",
         [] { return NandFlashConfig::UpdateConfigValue(kFwSection, L"CHNum", std::uint64_t{5}); }, L"0x100_1_CHNum",
         L"4"},
        {"32-bit number into a 64-bit one",
         [] { return NandFlashConfig::UpdateConfigValue(kFwSection, L"MaxCapacity", 5u, 0); },
         L"0x108_8_MaxCapacity", L"7"},
    };
    const std::wstring bin = tmp_.wide() + L"config.bin";
    // A key whose value gives no kind takes no update of any kind: the update would give it
    // one, and the rebuild would take the text "abc" as the byte 0x61 of a one-byte field.
    const Case noKind[] = {
        {"text into an empty value", [] { return NandFlashConfig::UpdateConfigValue(kFwSection, L"CHNum", L"abc", 0); },
         L"0x10_1_CHNum", L""},
        {"number into an empty value", [] { return NandFlashConfig::UpdateConfigValue(kFwSection, L"CHNum", 3u, 0); },
         L"0x10_1_CHNum", L""},
        {"number into a quote at one end",
         [] { return NandFlashConfig::UpdateConfigValue(kFwSection, L"Model", 5u, 0); }, L"0x20_16_Model", L"\"old"},
        {"text into a quote at one end",
         [] { return NandFlashConfig::UpdateConfigValue(kFwSection, L"Model", L"new", 0x20); }, L"0x20_16_Model",
         L"\"old"},
        {"64-bit number into a quote at the end",
         [] { return NandFlashConfig::UpdateConfigValue(kFwSection, L"MaxCapacity", std::uint64_t{5}); },
         L"0x30_8_MaxCapacity", L"7\""},
    };
    struct Group {
        std::span<const Case> cases;
        const char* config;
        int rebuild;  // of the configuration as it stands, which the refused update leaves
        std::vector<std::uint8_t> image;
    };
    const Group groups[] = {
        {cases, "[FW_SECTION]\n0x100_1_CHNum=4\n0x108_8_MaxCapacity=7\n0x120_16_Model=\"old\"\n", 1,
         Image().Put(0x100, 1, 4).Put(0x108, 8, 7).Text(0x120, 16, "old").bytes},
        {noKind, "[FW_SECTION]\n0x10_1_CHNum=\n0x20_16_Model=\"old\n0x30_8_MaxCapacity=7\"\n", 0,
         Image().bytes},  // the rebuild refuses the first key: an image of no item
    };
    for (const Group& g : groups) {
        for (const Case& c : g.cases) {
            SCOPED_TRACE(c.what);
            Load(g.config);
            dctest::LogCapture log;
            EXPECT_EQ(c.update(), 0);
            EXPECT_TRUE(log.Has(L"NandFlashConfig::UpdateConfigValue -> Data type mismatch\n"));
            EXPECT_EQ(Value(kFwSection, c.key), c.kept);
            EXPECT_EQ(NandFlashConfig::GenerateConfigInfo(L""), g.rebuild);
            ASSERT_EQ(NandFlashConfig::ConfigToBin(bin), 1);
            EXPECT_EQ(FirstDifference(ReadFile(tmp_ / "config.bin"), g.image), "");
        }
    }
}

TEST_F(ConfigGeneration, UpdatesOfTheItemTable) {
    Load("[FW_SECTION]\n0x10_4_CHNum=0\n0x20_8_MaxCapacity=0\n0x40_16_Model=\"old\"\n0x60_4_Lost=0\n");
    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 1);
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        g_iniConfig.DeleteValue(kFwSection, L"0x60_4_Lost");
    }
    // The 32-bit form: decimal in the table, "0x" and capitals in the document.
    EXPECT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"CHNum", 0xABCu, 1), 1);
    EXPECT_EQ(Value(kFwSection, L"0x10_4_CHNum"), L"0xABC");
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        EXPECT_EQ(g_arrConfigItem[0].ValueText(), "2748");
    }
    // The 64-bit form writes the whole number into both.
    EXPECT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"MaxCapacity", std::uint64_t{0x123456789AB}), 1);
    EXPECT_EQ(Value(kFwSection, L"0x20_8_MaxCapacity"), L"1250999896491");
    std::uint64_t capacity = 0;
    ASSERT_EQ(NandFlashConfig::GetConfigValue(L"MaxCapacity", &capacity), 1);
    EXPECT_EQ(capacity, 0x123456789ABu);
    // Another kind changes nothing.
    dctest::LogCapture log;
    EXPECT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"CHNum", L"text", 0), 0);
    EXPECT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"Model", 5u, 0), 0);
    EXPECT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"CHNum", std::uint64_t{5}), 0);
    EXPECT_EQ(log.text,
              L"NandFlashConfig::UpdateConfigValue -> Data type mismatch\n"
              L"NandFlashConfig::UpdateConfigValue -> Data type mismatch\n"
              L"NandFlashConfig::UpdateConfigValue -> Data type mismatch\n");
    EXPECT_EQ(Value(kFwSection, L"0x10_4_CHNum"), L"0xABC");
    // The document's failure is the result, though the table took the value.
    EXPECT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"Lost", 1u, 0), 0);
}

TEST_F(ConfigGeneration, TextItemsAndTheirFill) {
    Load("[FW_SECTION]\n0x100_16_Model=\"old\"\n0x200_64_Long=\"x\"\n");
    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 1);
    dctest::LogCapture log;
    ASSERT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"Model", L"abc", 0x20), 1);
    EXPECT_TRUE(log.Has(L"NandFlashConfig::UpdateConfigValue -> abc \"abc\"\n"));
    EXPECT_EQ(Value(kFwSection, L"0x100_16_Model"), L"\"abc\"");
    // A fill leaves no terminator in the 64-byte value: every reader stops at its end.
    const std::string text63(63, 'T');
    ASSERT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"Long", plat::NarrowToWide(text63), 'Z'), 1);
    std::wstring value;
    ASSERT_EQ(NandFlashConfig::GetConfigValue(L"Long", &value), 1);
    EXPECT_EQ(value, plat::NarrowToWide(text63));
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        EXPECT_EQ(g_arrConfigItem[1].ValueText(), text63 + "Z");
    }
    const std::wstring bin = tmp_.wide() + L"config.bin";
    ASSERT_EQ(NandFlashConfig::ConfigToBin(bin), 1);
    const std::vector<std::uint8_t> image = ReadFile(tmp_ / "config.bin");
    EXPECT_EQ(FirstDifference(image, Image().Text(0x100, 16, "abc             ").Text(0x200, 64, text63 + "Z").bytes),
              "");
    // A text of 64 bytes does not fit the value and its terminator.
    log.Clear();
    EXPECT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"Long", std::wstring(64, L'U'), 0), 0);
    EXPECT_TRUE(log.Has(L"longer than 63 bytes\n"));
    EXPECT_EQ(Value(kFwSection, L"0x200_64_Long"), L"\"" + plat::NarrowToWide(text63) + L"\"");
    // The rebuild takes the text from the document, without the fill.
    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(L""), 1);
    plat::CriticalSectionLock lock(g_csIniConfig);
    EXPECT_EQ(g_arrConfigItem[0].ValueText(), "abc");
}

// The generation as a family runs it, from the flash ID to "config.bin": every value it
// derives must stand in the image at its field.
TEST_F(ConfigGeneration, GeneratedImageHoldsEveryValue) {
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(DataFile("llf_config.ini")), 1);
    ASSERT_EQ(NandFlashConfig::ReadFlashPropertyFromIni(DataFile("flash_property.ini")), 1);
    ASSERT_EQ(NandFlashConfig::ReadTimeDrivePropertyFromIni(DataFile("time_drive.ini")), 1);
    ASSERT_EQ(NandFlashConfig::LoadConfigTemp(DataFile("")), 1);  // product type 4: config_4230.ini

    // The flash entry: the ID read from the drive stands for its alias.
    ASSERT_EQ(NandFlashConfig::GetFlashIndexList(ApplyFlashIdAlias(L"89 a4 64 32 aa 08")), 1);
    g_iCurFlashIndex = g_arrFlashIndexList.front();
    ASSERT_EQ(NandFlashConfig::UpdateFlashConfig(), 1);
    std::wstring vendorNum, vendor, flashType, structure;
    ASSERT_EQ(NandFlashConfig::GetFlashPropertyValue(L"FlashVendorNumNew", &vendorNum), 1);
    ASSERT_EQ(NandFlashConfig::GetFlashVendor(&vendor), 1);
    ASSERT_EQ(NandFlashConfig::GetFlashPropertyValue(L"FlashTypeNew", &flashType), 1);
    std::uint32_t flashTypeValue = 0;
    ASSERT_EQ(NandFlashConfig::GetIntValue(flashType, &flashTypeValue), 1);
    NandFlashConfig::SetEntryFlashType(flashTypeValue);
    ASSERT_EQ(NandFlashConfig::GetIntValue(vendorNum, &g_uFlashVendorNum), 1);
    NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"FLASH_TYPE", flashType);
    const ConfigNumber flashValues[] = {{L"IsIntelB0KB", static_cast<std::uint32_t>(IsIntelB0KB(vendorNum, vendor)), 0},
                                        {L"FLASHTYPE", g_uFlashTypeValue, 1},
                                        {L"FlashVendorNum", g_uFlashVendorNum, 1}};
    ASSERT_EQ(UpdateConfigNumbers(flashValues), 1);

    // The time-drive entry of the bank map: CE counts 0, 2, 4, 0, 0, 0, 0, 1.
    const std::array<int, 8> ceCounts = {0, 2, 4, 0, 0, 0, 0, 1};
    const int bankNum = 7;
    ASSERT_EQ(NandFlashConfig::GetTimeDriveIndex(bankNum, MinCeCount(ceCounts), 1), 1);
    ASSERT_EQ(NandFlashConfig::UpdateTimeDriveConfig(), 1);
    std::wstring capacityText;
    std::uint64_t capacity = 0;
    ASSERT_EQ(NandFlashConfig::GetTimeDriveValue(L"Capacity", &capacityText), 1);
    ASSERT_EQ(NandFlashConfig::GetUint64Value(capacityText, &capacity), 1);
    ASSERT_EQ(NandFlashConfig::UpdateConfigValue(kFwSection, L"MaxCapacity", capacity), 1);

    // The bank settings: Bank0 at CH1 CE0, Bank1 at CH2 CE0.
    std::uint32_t vendorCode = 0, structureCode = 0, mapping = 0;
    ASSERT_EQ(NandFlashConfig::GetFlashPropertyValue(L"MLC/TLC/3D", &structure), 1);
    ASSERT_EQ(GetFlashVendorCode(vendor, kFlashVendorCodesWithSandisk, &vendorCode), 1);
    ASSERT_EQ(GetFlashStructureCode(structure, &structureCode), 1);
    ASSERT_EQ(MakeBankMappingValue(vendorCode, structureCode, 1, 0, 2, 0, &mapping), 1);
    NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"MAPPING_VALUE", plat::Format(L"0x%08x", mapping));
    const ConfigNumber bankValues[] = {{L"CHNum", static_cast<std::uint32_t>(ChannelsWithCe(ceCounts)), 0},
                                       {L"CENum", static_cast<std::uint32_t>(MaxCeCount(ceCounts)), 0},
                                       {L"BankNum", bankNum, 0},
                                       {L"SYS_BANKMAPPING", mapping, 1}};
    ASSERT_EQ(UpdateConfigNumbers(bankValues), 1);
    const std::array<std::uint8_t, 16> bankMap = {0xFF, 0xFF, 0xFF, 0xFF, 0, 1,    0xFF, 0xFF,
                                                  2,    3,    4,    5,    6, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(UpdateDieMappingToConfig(bankMap, 4), 1);

    ASSERT_EQ(NandFlashConfig::GenerateConfigInfo(g_strConfigTemplatePath), 1);
    ASSERT_EQ(NandFlashConfig::ConfigToBin(tmp_.wide() + L"config.bin"), 1);

    EXPECT_EQ(g_uFlashTypeValue, 0x38A25u);  // the entry's type, not FLASH_TYPE re-read
    EXPECT_EQ(Value(kTestParameterSection, L"MAPPING_VALUE"), L"0x01310206");
    const Image want = Image()
                           .Put(0x000, 4, 0x4230)  // the configuration's, not the template's
                           .Text(0x010, 16, "DC4230 1TB")
                           .Put(0x100, 2, 2304)          // PageNumPerBlock of the flash entry
                           .Put(0x102, 2, 1024)          // BlockNumPerLun
                           .Put(0x104, 4, 0x38A25)       // FLASHTYPE
                           .Put(0x108, 4, 0x89C4B4A4)    // FlashVendorNum
                           .Put(0x10c, 1, 1)             // IsIntelB0KB: intel, revision digit 4
                           .Put(0x10d, 1, 3)             // CHNum
                           .Put(0x10e, 1, 4)             // CENum (after the time-drive entry's 1)
                           .Put(0x10f, 1, 0x44)          // CENumPerChannel untouched
                           .Put(0x110, 4, 0x01310206)    // SYS_BANKMAPPING
                           .Put(0x118, 8, 960000000000)  // MaxCapacity
                           .Put(0x120, 1, 5)             // TimingMode of the time-drive entry
                           .Put(0x200, 4, 0x5A5A5A5A)    // SMID untouched by the MID column
                           .Put(0x300, 1, 5)             // from the template
                           .Put(0xc58, 2, bankNum)
                           .Put(0x790, 4, 0xFFFFFFFF)
                           .Put(0x794, 4, 0xFFFF0100)
                           .Put(0x798, 4, 0x05040302)
                           .Put(0x79c, 4, 0xFFFFFF06)
                           .Put(0x7b8, 4, 0x0A0A0A0A);  // FC_DIE_MAPPING_CE10 untouched
    EXPECT_EQ(FirstDifference(ReadFile(tmp_ / "config.bin"), want.bytes), "");
}

}  // namespace
