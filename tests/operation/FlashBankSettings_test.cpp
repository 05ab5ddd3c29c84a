/*
 * Checks the flash bank helpers as plain functions, and checks the configuration writers against a
 * loaded FW_SECTION. The lookups (ID alias, vendor code, structure code, Intel B0KB check) are
 * table-driven. Each case gives an input and the expected result, and the lookups with an out
 * value also give a sentinel that a failed lookup must leave in place. MakeBankMappingValue is
 * checked for its packing and its range limits, and the chip-enable helpers for counting over
 * per-channel counts. The FlashBankUpdates fixture loads INI text through ConfigTest, runs
 * UpdateDieMappingToConfig or UpdateConfigNumbers, then reads the keys back.
 */
#include "operation/FlashBankSettings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/operation/ConfigFixture.h"

namespace {

using cfgtest::ConfigTest;

// The alias applies when its five-byte sequence appears anywhere in the ID, and then it replaces
// the whole ID, dropping any bytes before or after it; one differing byte, a shorter prefix or an
// empty ID come back unchanged.
TEST(FlashBankSettings, FlashIdAliasReplacesTheWholeId) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"89 a4 64 32 aa", L"89 b4 78 32 aa"},
        {L"98 3a 89 a4 64 32 aa 08 00", L"89 b4 78 32 aa"},  // wherever it stands, whatever else
        {L"89 a4 64 32 ab", L"89 a4 64 32 ab"},
        {L"89 a4 64 32", L"89 a4 64 32"},
        {L"", L""},
    };
    for (const auto& [id, lookedUp] : cases) EXPECT_EQ(ApplyFlashIdAlias(id), lookedUp) << plat::WideToNarrow(id);
}

TEST(FlashBankSettings, VendorCodesByFamilyTable) {
    struct Case {
        const wchar_t* vendor;
        std::optional<std::uint32_t> code;         // kFlashVendorCodes
        std::optional<std::uint32_t> withSandisk;  // kFlashVendorCodesWithSandisk
    };
    // Vendor names match regardless of case but not with a trailing space; sandisk has a code only
    // in the WithSandisk table, and samsung has none in either table.
    const Case cases[] = {
        {L"toshiba", 0, 0},
        {L"Toshiba", 0, 0},
        {L"MICRON", 1, 1},
        {L"hynix", 2, 2},
        {L"Intel", 1, 1},
        {L"sandisk", std::nullopt, 4},
        {L"SanDisk", std::nullopt, 4},
        {L"samsung", std::nullopt, std::nullopt},
        {L"toshiba ", std::nullopt, std::nullopt},
        {L"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.vendor));
        dctest::LogCapture log;
        for (const auto& [table, want] :
             {std::pair{std::span<const FlashVendorCode>(kFlashVendorCodes), c.code},
              std::pair{std::span<const FlashVendorCode>(kFlashVendorCodesWithSandisk), c.withSandisk}}) {
            // 77 is a sentinel: a failed lookup must leave the out value alone, so it is expected
            // back whenever want is empty.
            std::uint32_t code = 77;
            EXPECT_EQ(GetFlashVendorCode(c.vendor, table, &code), want ? 1 : 0);
            EXPECT_EQ(code, want.value_or(77));
        }
        EXPECT_EQ(log.text, L"");  // an unknown vendor fails the step without a line of its own
    }
}

TEST(FlashBankSettings, StructureCodes) {
    const std::pair<const wchar_t*, std::optional<std::uint32_t>> cases[] = {
        {L"2DM", 0},
        {L"3DM", 1},
        {L"2DT", 2},
        {L"3DT", 3},
        {L"3dt", std::nullopt},
        {L"QLC", std::nullopt},
        {L"3DT ", std::nullopt},
        {L"", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        std::uint32_t code = 9;
        EXPECT_EQ(GetFlashStructureCode(text, &code), want ? 1 : 0) << plat::WideToNarrow(text);
        EXPECT_EQ(code, want.value_or(9));
    }
}

TEST(FlashBankSettings, BankMappingValue) {
    struct Case {
        std::uint32_t vendor, structure;
        int bank0Ch, bank0Ce, bank1Ch, bank1Ce;
        std::optional<std::uint32_t> value;
    };
    // Expected values pack the fields into nibbles from the top: vendor in the top byte, then
    // structure, Bank0 CH, Bank0 CE, Bank1 CH and Bank1 CE, with a low nibble of 6 in every case.
    // For 4,1,2,3,7,5 that gives 0x04, 1, 2, 3, 7, 5, 6, which is 0x04123756. A vendor above 255,
    // any other field above 15, or a negative channel or CE is refused; the out value keeps its
    // sentinel and the failure line is logged.
    const Case cases[] = {
        {0, 3, 0, 0, 1, 0, 0x00300106u},  // toshiba, 3DT, Bank0 CH0 CE0, Bank1 CH1 CE0
        {4, 1, 2, 3, 7, 5, 0x04123756u},
        {1, 3, 1, 0, 2, 0, 0x01310206u},
        {255, 15, 15, 15, 15, 15, 0xFFFFFFF6u},
        // A missing Bank1 would add -256 - 16 and turn 0x00300106 into 0x002FFEF6.
        {0, 3, 0, 0, -1, -1, std::nullopt},
        {0, 3, -1, -1, 1, 0, std::nullopt},
        {256, 0, 0, 0, 1, 0, std::nullopt},
        {0, 16, 0, 0, 1, 0, std::nullopt},
        {0, 0, 16, 0, 1, 0, std::nullopt},
        {0, 0, 0, 0, 1, 16, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " " << c.structure << " " << c.bank0Ch << " " << c.bank0Ce << " "
                                        << c.bank1Ch << " " << c.bank1Ce);
        dctest::LogCapture log;
        // Sentinel; every refused case expects it back unchanged.
        std::uint32_t value = 0x12345678;
        EXPECT_EQ(MakeBankMappingValue(c.vendor, c.structure, c.bank0Ch, c.bank0Ce, c.bank1Ch, c.bank1Ce, &value),
                  c.value ? 1 : 0);
        EXPECT_EQ(value, c.value.value_or(0x12345678u));
        EXPECT_EQ(log.Has(L"MakeBankMappingValue -> No bank-mapping value"), !c.value);
    }
}

TEST(FlashBankSettings, ChipEnableCounts) {
    struct Case {
        std::vector<int> counts;
        int channels, most, least;
    };
    // The minimum is taken only over channels that have chip enables: the first case has zeros yet
    // least is 1, and an all-zero or empty list gives 0 for all three.
    const Case cases[] = {
        {{0, 2, 4, 0, 0, 0, 0, 1}, 3, 4, 1},  // time-drive lookup with CE count 1
        {{0, 0, 0, 0, 0, 0, 0, 0}, 0, 0, 0},
        {{8, 8, 8, 8, 8, 8, 8, 8}, 8, 8, 8},
        {{3, 5}, 2, 5, 3},  // the two channels of QM4340
        {{}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChannelsWithCe(c.counts), c.channels);
        EXPECT_EQ(MaxCeCount(c.counts), c.most);
        EXPECT_EQ(MinCeCount(c.counts), c.least);
    }
}

TEST(FlashBankSettings, IntelB0KbByRevisionDigit) {
    const struct {
        const wchar_t* number;
        const wchar_t* vendor;
        int want;
    } cases[] = {
        {L"0x12345674", L"Intel", 1}, {L"0x12345673", L"INTEL", 1},  {L"0x123456740", L"intel", 1},
        {L"0x12345675", L"intel", 0}, {L"0x12345674", L"micron", 0}, {L"0x1234567", L"intel", 0},  // nine characters
        {L"", L"intel", 0},
    };
    // The revision digit is the tenth character of the number text, so 0x123456740 still reads 4
    // while 0x1234567 has no tenth character. 4 and 3 qualify and 5 does not, and in every case
    // the vendor must be intel, in any letter case.
    for (const auto& c : cases)
        EXPECT_EQ(IsIntelB0KB(c.number, c.vendor), c.want)
            << plat::WideToNarrow(c.number) << plat::WideToNarrow(c.vendor);
}

class FlashBankUpdates : public ConfigTest {};

TEST_F(FlashBankUpdates, DieMappingWordsReachTheirOwnKeysOnly) {
    Load(
        "[FW_SECTION]\n0x790_4_FC_DIE_MAPPING_CE0=0\n0x794_4_FC_DIE_MAPPING_CE1=0\n0x798_4_FC_DIE_MAPPING_CE2=0\n"
        "0x79c_4_FC_DIE_MAPPING_CE3=0\n0x7b8_4_FC_DIE_MAPPING_CE10=7\n0x7cc_4_FC_DIE_MAPPING_CE15=8\n");
    // Bytes are packed four per word, lowest byte in the lowest position: bytes 0,1,2,3 give
    // 0x3020100 and bytes 4,5,FF,FF give 0xFFFF0504. With a word count of 4, only CE0 to CE3 are
    // written.
    const std::array<std::uint8_t, 16> map = {0, 1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 6, 7, 8, 9};
    ASSERT_EQ(UpdateDieMappingToConfig(map, 4), 1);
    EXPECT_EQ(Value(kFwSection, L"0x790_4_FC_DIE_MAPPING_CE0"), L"0x3020100");
    EXPECT_EQ(Value(kFwSection, L"0x794_4_FC_DIE_MAPPING_CE1"), L"0xFFFF0504");
    EXPECT_EQ(Value(kFwSection, L"0x798_4_FC_DIE_MAPPING_CE2"), L"0xFFFFFFFF");
    EXPECT_EQ(Value(kFwSection, L"0x79c_4_FC_DIE_MAPPING_CE3"), L"0x9080706");
    EXPECT_EQ(Value(kFwSection, L"0x7b8_4_FC_DIE_MAPPING_CE10"), L"7");  // CE1 is not CE10
    EXPECT_EQ(Value(kFwSection, L"0x7cc_4_FC_DIE_MAPPING_CE15"), L"8");
    // More words than the map holds, or a word the configuration has no key for, fail.
    EXPECT_EQ(UpdateDieMappingToConfig(map, 5), 0);
    dctest::LogCapture log;
    // Sixteen words from a 64-byte zero map stop at CE4, the first key the loaded section lacks.
    EXPECT_EQ(UpdateDieMappingToConfig(std::array<std::uint8_t, 64>{}, 16), 0);
    EXPECT_TRUE(log.Has(L"UpdateConfigNumbers -> FC_DIE_MAPPING_CE4 = 0x0 did not reach the configuration\n"));
    EXPECT_EQ(Value(kFwSection, L"0x79c_4_FC_DIE_MAPPING_CE3"), L"0x0");  // the words before it are set
}

TEST_F(FlashBankUpdates, NumbersStopAtTheFirstThatIsLost) {
    Load("[FW_SECTION]\n0x10_1_CHNum=0\n0x11_1_CENum=0\n0x12_1_CENumPerChannel=0x44\n0xc58_2_BankNum=0\n");
    // SYS_BANKMAPPING has no key in the loaded section, so it is the lost value; CENumPerChannel
    // keeps its value because it is not in the list.
    const ConfigNumber values[] = {
        {L"CHNum", 3, 0}, {L"CENum", 4, 0}, {L"SYS_BANKMAPPING", 0x00300106, 1}, {L"BankNum", 7, 0}};
    dctest::LogCapture log;
    EXPECT_EQ(UpdateConfigNumbers(values), 0);
    EXPECT_TRUE(log.Has(L"UpdateConfigNumbers -> SYS_BANKMAPPING = 0x300106 did not reach the configuration\n"));
    // Values before the lost one are written in decimal, while the log line prints the lost value
    // in hex.
    EXPECT_EQ(Value(kFwSection, L"0x10_1_CHNum"), L"3");
    EXPECT_EQ(Value(kFwSection, L"0x11_1_CENum"), L"4");
    EXPECT_EQ(Value(kFwSection, L"0x12_1_CENumPerChannel"), L"0x44");
    EXPECT_EQ(Value(kFwSection, L"0xc58_2_BankNum"), L"0");  // after the lost one: not reached
    // The first two values alone all reach their keys, so the call succeeds.
    EXPECT_EQ(UpdateConfigNumbers(std::span(values).first(2)), 1);
}

}  // namespace
