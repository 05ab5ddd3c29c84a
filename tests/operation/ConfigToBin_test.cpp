/*
 * Checks the parser that turns one INI key and value into a ConfigItem record, and the writer that
 * lays the shared item table out as a 4096-byte image. Tests fill g_arrConfigItem under
 * g_csIniConfig, either through ParseConfigItemName or with hand-made records, then call
 * ConfigToBin and compare the file with EmptyImage plus the expected fields. Numbers land low byte
 * first at their offset, and texts fill their whole field with zeros after the text. Items are
 * written in table order, so a later one overwrites an earlier one. Any refused item makes
 * ConfigToBin return 0 and write no file.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "operation/NandFlashConfig.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

namespace {

using dctest::LogCapture;
using dctest::ReadFile;

// The image of an empty table, written out by hand.
std::vector<std::uint8_t> EmptyImage() {
    // Bytes 16 to 95, 80 of them, start as spaces (0x20); every other byte of the empty image is
    // zero.
    std::vector<std::uint8_t> image(4096, 0);
    for (int i = 16; i < 96; ++i) image[static_cast<std::size_t>(i)] = 0x20;
    return image;
}

class ConfigToBinTest : public ::testing::Test {
protected:
    // The item table is shared global state, so it is emptied before and after each test to keep
    // items from passing between tests.
    void SetUp() override { NandFlashConfig::ClearConfigInfo(); }
    void TearDown() override { NandFlashConfig::ClearConfigInfo(); }
    // Parses each key into the table, in order.
    void Table(std::initializer_list<std::pair<const char*, const char*>> keys) {
        // The lock is held while each parsed record is pushed; a failing ASSERT here ends only
        // this helper, not the calling test.
        plat::CriticalSectionLock lock(g_csIniConfig);
        for (const auto& [key, value] : keys) {
            ConfigItem item;
            ASSERT_EQ(NandFlashConfig::ParseConfigItemName(key, value, &item), 1) << key;
            g_arrConfigItem.push_back(item);
        }
    }
    std::wstring Out() const { return plat::NarrowToWide((tmp_ / "config.bin").string()); }
    dctest::TempFolder tmp_;
};

}  // namespace

// Each row gives either ok 1 with the type, offset, byte count, lower-cased name and stored text,
// or ok 0 with the expected log line. Type 0 is a number of up to 4 bytes, type 1 a number of 5 to
// 8 bytes, and type 2 a quoted text. The offset is hex after a required 0x or 0X, and the count is
// decimal. A field must fit the image: 0xff0 plus 16 ends exactly at 0x1000 and is kept, while
// 0xffe plus 4 reaches 0x1002 and is refused.
TEST(ParseConfigItemName, KeysAndValues) {
    struct Case {
        const char* key;
        const char* value;
        int ok;
        int type, offset, byteCount;
        const wchar_t* name;
        const char* valueText;
        const wchar_t* log;
    };
    const Case cases[] = {
        {"0x790_4_FC_DIE_MAPPING_CE0", "0x0E040A02", 1, 0, 0x790, 4, L"fc_die_mapping_ce0", "0x0E040A02",
         L"NandFlashConfig::ParseConfigItemName -> Get config item (0x790_4_fc_die_mapping_ce0) value: 0x0E040A02\n"},
        {"0xc58_2_BankNum", "16", 1, 0, 0xC58, 2, L"banknum", "16", nullptr},
        {"0XC58_2_BankNum", "16", 1, 0, 0xC58, 2, L"banknum", "16", nullptr},
        {"0x20_8_MaxCapacity", "0x123456789A", 1, 1, 0x20, 8, L"maxcapacity", "0x123456789A", nullptr},
        {"0x20_5_Five", "1", 1, 1, 0x20, 5, L"five", "1", nullptr},
        {"0x40_24_Serial_Number_Text", "\"SN001\"", 1, 2, 0x40, 24, L"serial_number_text", "SN001", nullptr},
        {"0x40_4_Empty", "\"\"", 1, 2, 0x40, 4, L"empty", "", nullptr},
        {"0x40_8_Quoted", "\"\"a\"b\"\"", 1, 2, 0x40, 8, L"quoted", "a\"b", nullptr},
        {"0xff0_16_Last", "\"end\"", 1, 2, 0xFF0, 16, L"last", "end", nullptr},
        {"0x0_4096_All", "\"x\"", 0, 0, 0, 0, L"", "", L"Byte count of 0x0_4096_all invalid\n"},
        {"790_4_NoPrefix", "1", 0, 0, 0, 0, L"", "", L"Get offset for 790_4_noprefix fail\n"},
        {"0x-10_4_Negative", "1", 0, 0, 0, 0, L"", "", L"Get offset for 0x-10_4_negative fail\n"},
        {"0x_4_NoDigits", "1", 0, 0, 0, 0, L"", "", L"Get offset for 0x_4_nodigits fail\n"},
        {"0x1g_4_BadHex", "1", 0, 0, 0, 0, L"", "", L"Get offset for 0x1g_4_badhex fail\n"},
        {"0x10_x_Count", "1", 0, 0, 0, 0, L"", "", L"Get byte couont for 0x10_x_count fail\n"},
        {"0x10_-1_Count", "1", 0, 0, 0, 0, L"", "", L"Get byte couont for 0x10_-1_count fail\n"},
        {"0x10__Count", "1", 0, 0, 0, 0, L"", "", L"Get byte couont for 0x10__count fail\n"},
        {"0x10_4", "1", 0, 0, 0, 0, L"", "", L"Parsing 0x10_4 fail, format invalid\n"},
        {"NoUnderscore", "1", 0, 0, 0, 0, L"", "", L"Parsing nounderscore fail, format invalid\n"},
        {"0x10_9_Wide", "1", 0, 0, 0, 0, L"", "", L"Byte count of 0x10_9_wide invalid\n"},
        {"0x10_4_Open", "\"abc", 0, 0, 0, 0, L"", "", L"The value format of 0x10_4_open \"abc invalid\n"},
        {"0x10_4_Close", "abc\"", 0, 0, 0, 0, L"", "", L"The value format of 0x10_4_close abc\" invalid\n"},
        {"0x10_4_Blank", " \"abc\"", 0, 0, 0, 0, L"", "", L"The value format of 0x10_4_blank  \"abc\" invalid\n"},
        {"0x10_4_OneQuote", "\"", 0, 0, 0, 0, L"", "", L"The value format of 0x10_4_onequote \" invalid\n"},
        {"0x10_4_NoValue", "", 0, 0, 0, 0, L"", "", L"The value format of 0x10_4_novalue  invalid\n"},
        // Fields the image or the record has no room for.
        {"0x1000_1_Past", "1", 0, 0, 0, 0, L"", "", L"Field of 0x1000_1_past outside the 4096-byte image\n"},
        {"0xffe_4_Across", "1", 0, 0, 0, 0, L"", "", L"Field of 0xffe_4_across outside the 4096-byte image\n"},
        {"0x10_0_Zero", "1", 0, 0, 0, 0, L"", "", L"Field of 0x10_0_zero outside the 4096-byte image\n"},
        {"0xffffffffff_4_Huge", "1", 0, 0, 0, 0, L"", "", L"Get offset for 0xffffffffff_4_huge fail\n"},
        {"0x10_99999999999_Huge", "1", 0, 0, 0, 0, L"", "", L"Get byte couont for 0x10_99999999999_huge fail\n"},
        {"0x10_65_LongText", "\"a\"", 0, 0, 0, 0, L"", "", L"Byte count of 0x10_65_longtext invalid\n"},
        {"0x10_4_LongValue", "\"0123456789012345678901234567890123456789012345678901234567890123\"", 0, 0, 0, 0, L"",
         "", L"Value of 0x10_4_longvalue longer than 63 bytes\n"},
        {"0x10_4_name_of_exactly_sixty_four_characters_abcdefghijklmnopqrstuvwxyz", "1", 0, 0, 0, 0, L"", "",
         L"longer than 63 characters\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ConfigItem item;
        item.offset = 77;  // the parse starts from a zeroed record
        LogCapture log;
        ASSERT_EQ(NandFlashConfig::ParseConfigItemName(c.key, c.value, &item), c.ok);
        // Rows with a null log check only the result and the record; some accepted rows also check
        // the success line.
        if (c.log) {
            EXPECT_TRUE(log.Has(c.log)) << std::string(log.text.begin(), log.text.end());
        }
        if (!c.ok) continue;
        EXPECT_EQ(item.type, c.type);
        EXPECT_EQ(item.offset, c.offset);
        EXPECT_EQ(item.byteCount, c.byteCount);
        EXPECT_EQ(item.NameText(), c.name);
        EXPECT_EQ(item.ValueText(), c.valueText);
        const std::string text = c.valueText;
        // Every value byte after the stored text must be zero, so nothing of the record's earlier
        // contents survives the parse.
        for (std::size_t i = text.size(); i < item.value.size(); ++i) EXPECT_EQ(item.value[i], 0) << i;
    }
}

// With no items, the file is just the blanks, written as the full 4096 bytes.
TEST_F(ConfigToBinTest, EmptyTableImage) {
    ASSERT_EQ(NandFlashConfig::ConfigToBin(Out()), 1);
    EXPECT_EQ(ReadFile(tmp_ / "config.bin"), EmptyImage());
}

TEST_F(ConfigToBinTest, ItemsAtTheirOffsets) {
    // Numbers are stored low byte first: 0x0E040A02 at 0x790 becomes 02 0A 04 0E, 16 in two bytes
    // becomes 10 00, and 18446744073709551615 fills eight bytes with FF. The spaces around 66 are
    // ignored. The serial at 0x40 lies inside the blanks, so its zero padding replaces spaces.
    Table({{"0x790_4_FC_DIE_MAPPING_CE0", "0x0E040A02"},
           {"0xc58_2_BankNum", "16"},
           {"0xc52_1_LunNumPerCE", "0x102"},  // only the low byte
           {"0x20_5_Capacity", "0x123456789A"},
           {"0x28_8_Big", "18446744073709551615"},
           {"0x40_24_Serial", "\"SN\""},      // 24 bytes of the record: the text and zeros
           {"0x100_1_Speed", " 66 "}});
    ASSERT_EQ(NandFlashConfig::ConfigToBin(Out()), 1);
    std::vector<std::uint8_t> expected = EmptyImage();
    const std::pair<std::size_t, std::vector<std::uint8_t>> fields[] = {
        {0x790, {0x02, 0x0A, 0x04, 0x0E}},
        {0xC58, {0x10, 0x00}},
        {0xC52, {0x02}},
        {0x20, {0x9A, 0x78, 0x56, 0x34, 0x12}},
        {0x28, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {0x40, {'S', 'N', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x100, {66}},
    };
    for (const auto& [at, bytes] : fields)
        for (std::size_t i = 0; i < bytes.size(); ++i) expected[at + i] = bytes[i];
    const std::vector<std::uint8_t> image = ReadFile(tmp_ / "config.bin");
    ASSERT_EQ(image.size(), 4096u);
    // Comparing byte by byte names the first wrong offset in hex instead of printing two 4096-byte
    // vectors.
    for (std::size_t i = 0; i < image.size(); ++i) ASSERT_EQ(image[i], expected[i]) << "byte 0x" << std::hex << i;
}

TEST_F(ConfigToBinTest, LaterItemsWinWhereTheyOverlap) {
    // Trace: Word writes 44 33 22 11 at 0x10, then Byte puts AA at 0x12. Edge writes 04 03 02 01
    // at 0x5e, Text overwrites 0x60 to 0x63 with abcd, and Over puts XY at 0x61. From 0x5e that
    // gives 04 03 a X Y d.
    Table({{"0x10_4_Word", "0x11223344"},
           {"0x12_1_Byte", "0xAA"},         // inside the word, and inside the blanks
           {"0x5e_4_Edge", "0x01020304"},   // crosses the end of the blanks (0x5f)
           {"0x60_4_Text", "\"abcd\""},
           {"0x61_2_Over", "\"XY\""}});
    ASSERT_EQ(NandFlashConfig::ConfigToBin(Out()), 1);
    const std::vector<std::uint8_t> image = ReadFile(tmp_ / "config.bin");
    ASSERT_EQ(image.size(), 4096u);
    EXPECT_EQ((std::vector<std::uint8_t>(image.begin() + 0x10, image.begin() + 0x14)),
              (std::vector<std::uint8_t>{0x44, 0x33, 0xAA, 0x11}));
    // No item reaches 0x14, so it keeps its blank.
    EXPECT_EQ(image[0x14], 0x20);
    EXPECT_EQ((std::vector<std::uint8_t>(image.begin() + 0x5d, image.begin() + 0x66)),
              (std::vector<std::uint8_t>{0x20, 0x04, 0x03, 'a', 'X', 'Y', 'd', 0, 0}));
}

TEST_F(ConfigToBinTest, RefusedItemsWriteNoFile) {
    struct Case {
        const char* what;
        ConfigItem item;
    };
    // Builds a record directly, without the parser's checks, so ConfigToBin's own checks must
    // refuse each case.
    auto make = [](std::int32_t type, std::int32_t offset, std::int32_t count, const char* value) {
        ConfigItem item;
        item.type = type;
        item.offset = offset;
        item.byteCount = count;
        for (std::size_t i = 0; value[i]; ++i) item.value[i] = value[i];
        return item;
    };
    // Each row breaks one rule at write time: a value that does not scan as its kind of number, a
    // field outside the image or with no bytes, a count that does not suit its kind (6 bytes for
    // type 0, 65 for a text), or type 7.
    const Case cases[] = {
        {"a number that does not scan", make(0, 0x10, 4, "12z")},
        {"a 64-bit number that does not scan", make(1, 0x10, 8, "-1")},
        {"a negative offset", make(0, -4, 4, "1")},
        {"past the image", make(2, 4090, 8, "abc")},
        {"no bytes", make(0, 0x10, 0, "1")},
        {"a 32-bit number in 6 bytes", make(0, 0x10, 6, "1")},
        {"a text longer than its record", make(2, 0x10, 65, "abc")},
        {"an unknown kind", make(7, 0x10, 1, "1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file first means its absence afterwards shows that this call wrote nothing.
        std::filesystem::remove(tmp_ / "config.bin");
        {
            plat::CriticalSectionLock lock(g_csIniConfig);
            g_arrConfigItem.clear();
            ConfigItem good;
            // A valid item ahead of the bad one shows that one refused item stops the whole image,
            // not just its own field.
            ASSERT_EQ(NandFlashConfig::ParseConfigItemName("0x10_1_A", "1", &good), 1);
            g_arrConfigItem = {good, c.item};
        }
        EXPECT_EQ(NandFlashConfig::ConfigToBin(Out()), 0);
        EXPECT_FALSE(std::filesystem::exists(tmp_ / "config.bin"));
    }
}

TEST_F(ConfigToBinTest, UnwritablePathFails) {
    // A missing folder and an empty path both give 0.
    EXPECT_EQ(NandFlashConfig::ConfigToBin(tmp_.wide() + L"no/such/folder/config.bin"), 0);
    EXPECT_EQ(NandFlashConfig::ConfigToBin(L""), 0);
}

TEST_F(ConfigToBinTest, AnExistingFileIsReplacedWhole) {
    // The 5000-byte file must end up exactly the 4096-byte image, so the writer replaces the file
    // rather than overwriting its start.
    std::ofstream(tmp_ / "config.bin", std::ios::binary) << std::string(5000, 'z');
    ASSERT_EQ(NandFlashConfig::ConfigToBin(Out()), 1);
    EXPECT_EQ(ReadFile(tmp_ / "config.bin"), EmptyImage());
}
