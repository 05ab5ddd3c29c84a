// QM4340 banks: the choice of the drive's flash ID, the bank mapping it gives, the
// location table the configuration's die-mapping words give back, the "Bad Block" step
// that passes one to the other, the RDT reads of the configured banks, and the check of
// the configured banks' IDs.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "tests/operation/QM4340Fixture.h"

namespace {

using optest::kQM4450;
using optest::kVersionA;
using optest::kVersionB;
using optest::Qm4340Kinds;
using optest::Qm4340Test;

constexpr const wchar_t* kId = L"98 3c 98 b3 76 72 00 00";  // optest::kIdA as text
constexpr const wchar_t* kIdUpper = L"98 3C 98 B3 76 72 00 00";
constexpr const wchar_t* kOtherId = L"2c a4 08 32 a1 00 00 00";
constexpr const wchar_t* kZeroId = L"00 00 00 00 00 00 00 00";

using Locations = std::vector<BankLocation>;
using Qm4340BankTest = Qm4340Test;

// CheckAndGetFlashId walks the 64 ID slots and takes the first slot that is neither all zero nor
// all FF as the chosen ID. Every later valid slot must match it, ignoring case. A slot that
// differs fails the step, and the log names it by channel and CE. For example, slot 45 is logged
// as (5, 5), because 45 / 8 = 5 and 45 % 8 = 5.
TEST_F(Qm4340BankTest, TheChosenIdIsTheFirstValidOneAndEveryOtherValidIdMustEqualIt) {
    BuildKind(kVersionA);
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::wstring>> ids;
        int result;
        const wchar_t* chosen;
        const wchar_t* log;
    } cases[] = {
        {"no valid ID", {{0, kZeroId}, {9, L"FF FF FF FF FF FF FF FF"}}, 0, L"",
         L"MPTestOperationQM4340Sata::CheckAndGetFlashId -> No valid flash id\n"},
        {"zero IDs skipped", {{0, kZeroId}, {3, kId}, {8, kId}}, 1, kId,
         L"MPTestOperationQM4340Sata::CheckAndGetFlashId -> Get flash id: 98 3c 98 b3 76 72 00 00\n"},
        {"case ignored", {{2, kIdUpper}, {8, kId}, {63, kId}}, 1, kIdUpper,
         L"MPTestOperationQM4340Sata::CheckAndGetFlashId -> [DUT 0] Get next channel and ce: 7 7\n"},
        {"a differing ID far out", {{0, kId}, {1, kId}, {45, kOtherId}}, 0, L"",
         L"MPTestOperationQM4340Sata::CheckAndGetFlashId -> [DUT 0] flash id(5, 5) invalid\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is cleared for each case, so Has can only find lines written by that case.
        log_.text.clear();
        SetIds(c.ids);
        EXPECT_EQ(Family().CheckAndGetFlashId(), c.result);
        EXPECT_EQ(Family().m_szChosenFlashId, c.chosen);
        EXPECT_TRUE(log_.Has(c.log)) << plat::WideToNarrow(log_.text);
    }
    // Here the list is 63 IDs long and every entry matches. It is still refused, and the reason is
    // its count alone, not any ID.
    op_->m_arrFlashId.assign(63, kId);
    EXPECT_EQ(Family().CheckAndGetFlashId(), 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::CheckAndGetFlashId -> Flash id count(63) invalid\n"));
}

// Byte k of the four words holds the bank number of position k, where k = channel * 8 + CE and
// bytes are read low first. With IDs at 0, 1 and 8, byte 0 is 0x00, byte 8 is 0x01 and byte 1 is
// 0x02. Banks alternate CH0, CH1, CH0. The free positions then take 3, 4, 5 and so on, alternating
// the same way: byte 2 is 0x03 and byte 9 is 0x04.
TEST_F(Qm4340BankTest, BanksAlternateBetweenTheChannelsAndFreePositionsTakeTheNumbersAfterThem) {
    BuildKind(kVersionA);
    struct Case {
        const char* what;
        std::vector<int> positions;  // channel * 8 + CE holding the chosen ID
        std::array<std::uint32_t, 4> words;
        int banks;
        // bank0 and bank1 are the first position holding the ID on channel 0 and on channel 1. A
        // channel with no ID gives kNoBankLocation, as the single-channel cases show.
        BankLocation bank0, bank1;
        int ce0, ce1;
    } cases[] = {
        {"CH0 CE0, CE1 and CH1 CE0", {0, 1, 8}, {0x05030200, 0x0D0B0907, 0x08060401, 0x0F0E0C0A}, 3, {0, 0}, {1, 0}, 2, 1},
        {"all sixteen", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         {0x06040200, 0x0E0C0A08, 0x07050301, 0x0F0D0B09}, 16, {0, 0}, {1, 0}, 8, 8},
        {"channel 0 only", {2, 5}, {0x06000402, 0x0C0A0108, 0x09070503, 0x0F0E0D0B}, 2, {0, 2}, kNoBankLocation, 2, 0},
        {"channel 1 only", {12}, {0x07050301, 0x0F0D0B09, 0x08060402, 0x0E0C0A00}, 1, kNoBankLocation, {1, 4}, 0, 1},
        {"none", {}, {0x06040200, 0x0E0C0A08, 0x07050301, 0x0F0D0B09}, 0, kNoBankLocation, kNoBankLocation, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<int, std::wstring>> ids;
        // Odd positions get the upper-case text, so each case also checks that the comparison
        // ignores case.
        for (int k : c.positions) ids.emplace_back(k, k % 2 ? kIdUpper : kId);
        ids.emplace_back(16, kId);  // beyond the two channels: no bank
        SetIds(ids);
        // The chosen ID is set directly, so the test runs ParseIdToGetBankMapping without
        // CheckAndGetFlashId.
        Family().m_szChosenFlashId = kId;
        EXPECT_EQ(Family().ParseIdToGetBankMapping(), 1);
        EXPECT_EQ(MapWords(), c.words);
        EXPECT_EQ(Family().m_nBankNum, c.banks);
        EXPECT_EQ(Family().m_locBank0, c.bank0);
        EXPECT_EQ(Family().m_locBank1, c.bank1);
        // m_nCeCount counts the positions holding the ID on each channel. For example, {2, 5}
        // gives 2 and 0.
        EXPECT_EQ(Family().m_nCeCount, (std::array<int, 2>{c.ce0, c.ce1}));
    }
    // The cases with no channel-1 bank log that bank as CH-1 CE-1.
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::ParseIdToGetBankMapping -> Bank1: CH-1 CE-1\n"));
    // The first case's word 0 is logged in hex with its leading zero kept.
    EXPECT_TRUE(
        log_.Has(L"MPTestOperationQM4340Sata::ParseIdToGetBankMapping -> Bank mapping 0: 0x05030200\n"));
}

// With IDs at 0, 1, 8, 10 and 11, the order alternates CH0 CE0, CH1 CE0, CH0 CE1. Once channel 0
// runs out, the remaining channel-1 positions CE2 and CE3 follow in CE order.
TEST_F(Qm4340BankTest, TheBankOrderIsTheOneTheIdsGive) {
    BuildKind(kVersionA);
    SetIds({{0, kId}, {1, kId}, {8, kId}, {10, kId}, {11, kId}});
    Family().m_szChosenFlashId = kId;
    ASSERT_EQ(Family().ParseIdToGetBankMapping(), 1);
    const auto& order = Family().m_bankOrder;
    EXPECT_EQ(Locations(order.begin(), order.begin() + 5),
              (Locations{{0, 0}, {1, 0}, {0, 1}, {1, 2}, {1, 3}}));
}

// No BankNum or die-mapping keys are set here, so GetChCeLocation falls back to its default table,
// one LUN per CE and two banks.
TEST_F(Qm4340BankTest, WithoutKeysTheDefaultsGiveTheLocationsAndTwoBanks) {
    BuildKind(kVersionA);
    EXPECT_EQ(Family().GetChCeLocation(), 1);
    EXPECT_EQ(Family().m_nLocationCount, 2);
    EXPECT_EQ(op_->m_nLunCountPerCe, 1);
    EXPECT_EQ(FirstLocations(16), (Locations{{0, 0}, {1, 0}, {0, 4}, {1, 2}, {0, 6}, {1, 4}, {0, 3}, {1, 3},
                                              {0, 1}, {1, 1}, {0, 5}, {1, 5}, {0, 2}, {1, 6}, {0, 7}, {1, 7}}));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::GetChCeLocation -> [DUT 0] LunCountPerCe: 1, BankNum: 2\n"));
    // With two banks the RDT reads cover CH0 CE0 and CH1 CE0.
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
    // The reads take the first two entries of the default table, in table order.
    EXPECT_EQ(Banks(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}}));
}

// BankNum must lie in 0 to 16, and every mapping byte must lie in 0 to 15. A count of 0 is
// accepted and reads nothing. In the mapping cases, the byte 0x10 in word 3 and the byte 0xFF in
// word 0 are each refused.
TEST_F(Qm4340BankTest, TheBankCountAndTheMappingBytesAreRefusedOutsideTheTable) {
    struct Case {
        const wchar_t* banks;
        std::array<std::uint32_t, 4> words;
        int result;
        unsigned executes;
        const wchar_t* log;
    } cases[] = {
        {L"0", {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}, 1, 0, nullptr},
        {L"16", {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}, 1, 16, nullptr},
        {L"17", {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}, 0, 0,
         L"MPTestOperationQM4340Sata::GetChCeLocation -> [DUT 0] BankNum 17 outside 0 to 16, refused\n"},
        {L"-1", {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}, 0, 0,
         L"MPTestOperationQM4340Sata::GetChCeLocation -> [DUT 0] BankNum -1 outside 0 to 16, refused\n"},
        {L"99999", {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}, 0, 0, nullptr},
        {L"2", {0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E100C}, 0, 0,
         L"MPTestOperationQM4340Sata::GetChCeLocation -> [DUT 0] Invalid mapping value\n"},
        {L"2", {0xFF020100, 0x07060504, 0x0B0A0908, 0x0F0E0D0C}, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.banks));
        // Each case builds a fresh object, so a refused count cannot leave banks or opens behind
        // for the next case.
        BuildKind(kVersionA);
        SetFw(L"0xc58_2_BankNum", c.banks);
        SetDieWords(c.words);
        // If the keys could not be written, the remaining checks would test nothing, so the test
        // stops.
        if (HasFatalFailure()) return;
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), c.result);
        EXPECT_EQ(Executes(), c.executes);
        // m_nBankCount follows the accepted count: 16 banks give 16 executes, and a refused one
        // gives 0.
        EXPECT_EQ(op_->m_nBankCount, static_cast<int>(c.executes));
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, c.result ? 1u : 0u) << "refused before the drive is opened";
        if (c.log) {
            EXPECT_TRUE(log_.Has(c.log)) << plat::WideToNarrow(log_.text);
        }
        // Every refused case also fails in ReadAllChCeRdtResultLlf and logs its parse failure
        // there.
        if (!c.result) {
            EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::ReadAllChCeRdtResultLlf [DUT 0] Parse mapping fail\n"));
        }
    }
}

TEST_F(Qm4340BankTest, ABankNamedTwiceTakesItsLaterPositionAndTheOtherKeepsItsOwn) {
    BuildKind(kVersionA);
    // Bank 0 at CH0 CE0 and, later in the walk over the bytes, at CH1 CE5; no byte names 13.
    SetDieWords({0x03020100, 0x07060504, 0x0B0A0908, 0x0F0E000C});
    // Entry 13 is seeded so the test can see that GetChCeLocation leaves it as it was, since no
    // byte names bank 13.
    Family().m_chCeLocation[13] = {1, 7};
    EXPECT_EQ(Family().GetChCeLocation(), 1);
    const Locations table = FirstLocations(16);
    EXPECT_EQ(table[0], (BankLocation{1, 5})) << "the later byte wins";
    EXPECT_EQ(table[13], (BankLocation{1, 7})) << "it keeps its location";
    // Byte 12 is 0x0C, so bank 12 sits at position 12, which is CH1 CE4.
    EXPECT_EQ(table[12], (BankLocation{1, 4}));
}

// RetriveBadBlockInfo writes BankNum and the four die words as hex text without leading zeros. For
// IDs at 3, 12, 13 and 15, bank 0 is CH0 CE3 (the 0x00 byte of "0x80604") and bank 1 is CH1 CE4.
// Channel 0 then runs out, so banks 2 and 3 are CH1 CE5 and CH1 CE7, giving bytes 0x02 and 0x03 of
// "0x30D0201".
TEST_P(Qm4340Kinds, TheBadBlockStepPassesTheDrivesBankMapToTheLaterReads) {
    struct Case {
        std::vector<int> positions;
        const wchar_t* banks;
        std::array<const wchar_t*, 4> words;
    } cases[] = {
        {{0, 1, 8}, L"3", {L"0x5030200", L"0xD0B0907", L"0x8060401", L"0xF0E0C0A"}},
        {{3, 12, 13, 15}, L"4", {L"0x80604", L"0xF0E0C0A", L"0xB090705", L"0x30D0201"}},
        {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         L"16",
         {L"0x6040200", L"0xE0C0A08", L"0x7050301", L"0xF0D0B09"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.banks));
        // PositionsKey makes the drive report the ID at the listed positions, so the drive itself
        // decides the map.
        BuildKind(GetParam(), PositionsKey(c.positions));
        if (HasFatalFailure()) return;
        EXPECT_EQ(op_->RetriveBadBlockInfo(), 1);
        EXPECT_EQ(FwValue(L"0xc58_2_BankNum"), c.banks);
        for (std::size_t k = 0; k < 4; ++k) EXPECT_EQ(FwValue(optest::kDieKeys[k]), c.words[k]) << k;
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Load Bad Block Info --  -> Pass"});

        // Every bank comes back at the position it was given, and the walk read them in
        // bank order.
        const int n = Family().m_nBankNum;
        const auto order = Family().m_bankOrder;
        const auto map = Family().m_byBankMap;
        // Reading the written words back through GetChCeLocation must rebuild the same order that
        // ParseIdToGetBankMapping produced.
        ASSERT_EQ(Family().GetChCeLocation(), 1);
        EXPECT_EQ(Family().m_nLocationCount, n);
        EXPECT_EQ(FirstLocations(n), Locations(order.begin(), order.begin() + n));
        // This is the inverse check: the bank named by byte k must land at position k.
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ(Family().m_chCeLocation[map[static_cast<std::size_t>(k)]], (BankLocation{k / 8, k % 8})) << k;
        std::vector<std::pair<int, int>> banks;
        for (int b = 0; b < n; ++b) banks.emplace_back(order[static_cast<std::size_t>(b)].ch, order[static_cast<std::size_t>(b)].ce);
        // The RDT walk reads the banks in bank order, one execute each, and each bank's result is
        // valid.
        EXPECT_EQ(Banks(), banks);
        EXPECT_EQ(Executes(), static_cast<unsigned>(n));
        for (int b = 0; b < n; ++b) EXPECT_EQ(op_->m_bankResult[static_cast<std::size_t>(b)].valid, 1) << b;
    }
}

// The dialog clears its status text when a step ends: a failure is shown after the end so
// that it stays, a pass before it, as every step shows one.
TEST_P(Qm4340Kinds, TheBadBlockStepEndsBeforeItsFailureIsShown) {
    struct Case {
        const char* keys;
        int result;
        std::vector<std::uint32_t> order;
    } cases[] = {
        {"", 1, {WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}},
        {"FlashId=ff ff ff ff ff ff ff ff\n", 0, {WM_START_WAITING, WM_STOP_WAITING, WM_UPDATE_DEVICE_INFO}},
        {"Fail=VaLLFExecute\n", 0, {WM_START_WAITING, WM_STOP_WAITING, WM_UPDATE_DEVICE_INFO}},
    };
    // Only the waiting and device-info messages are compared. Other window messages may come
    // between them without affecting the order checked.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildKind(GetParam(), c.keys);
        if (HasFatalFailure()) return;
        EXPECT_EQ(op_->RetriveBadBlockInfo(), c.result);
        std::vector<std::uint32_t> order;
        for (std::uint32_t n : window_.sink.Numbers())
            if (n == WM_START_WAITING || n == WM_STOP_WAITING || n == WM_UPDATE_DEVICE_INFO) order.push_back(n);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(LastInfo(), c.result ? L"-- Load Bad Block Info --  -> Pass" : L"-- Load Bad Block Info --  -> Fail");
    }
}

TEST_F(Qm4340BankTest, AFailingPartOfTheBadBlockStepFailsItAndWritesNoMap) {
    struct Case {
        std::string keys;
        const wchar_t* log;
    } cases[] = {
        {"LlfNeverEnds=1\n", L"MPTestOperationQM4340Sata::RetriveBadBlockInfo -> RetriveFlashInfo fail\n"},
        {"FlashId=ff ff ff ff ff ff ff ff\n", L"MPTestOperationQM4340Sata::RetriveBadBlockInfo -> CheckAndGetFlashId fail\n"},
        {"FlashId=" + IdText(optest::kIdA) + ", 1.1:" + IdText(optest::kIdB) + "\n",
         L"MPTestOperationQM4340Sata::RetriveBadBlockInfo -> CheckAndGetFlashId fail\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The shared configuration is cleared before each case, so a BankNum left by an earlier
        // case cannot hide the "<missing>" expected below.
        NandFlashConfig::ClearConfigInfo();
        BuildKind(kVersionA, c.keys);
        if (HasFatalFailure()) return;
        EXPECT_EQ(op_->RetriveBadBlockInfo(), 0);
        EXPECT_TRUE(log_.Has(c.log)) << plat::WideToNarrow(log_.text);
        // Each of these failures comes before the map is written, so BankNum is still absent.
        EXPECT_EQ(FwValue(L"0xc58_2_BankNum"), L"<missing>");
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO).back(), L"-- Load Bad Block Info --  -> Fail");
        EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::RetriveBadBlockInfo -> [DUT 0] Return: 0\n"));
    }
    // The walk fails after the map is written: the map stays for the later reads.
    NandFlashConfig::ClearConfigInfo();
    BuildKind(kVersionA, "Fail=VaLLFExecute\n" + PositionsKey({0, 8}));
    EXPECT_EQ(op_->RetriveBadBlockInfo(), 0);
    // Positions 0 and 8 give two banks. The map written before the walk failed is still there.
    EXPECT_EQ(FwValue(L"0xc58_2_BankNum"), L"2");
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::RetriveBadBlockInfo -> ReadAllChCeRdtResult fail\n"));
}

TEST_F(Qm4340BankTest, ACompleteResultBringsItsTablesAndABankWithoutResultDoesNot) {
    // The RdtStatus key gives the bank at CH0 CE4, bank 2 of the default order, a bad header.
    BuildKind(kVersionB, "RdtStatus=0.4:badheader\n");
    SetFw(L"0xc58_2_BankNum", L"3");
    // A bank whose header fails does not fail the step. The step still returns 1 and reads all
    // three banks.
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
    ASSERT_EQ(op_->m_nBankCount, 3);
    EXPECT_EQ(Banks(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 4}}));
    for (int b = 0; b < 2; ++b) {
        const RdtBankResult& bank = op_->m_bankResult[static_cast<std::size_t>(b)];
        EXPECT_EQ(bank.valid, 1);
        EXPECT_EQ(bank.tables[0].roundCount, 4) << "its tables were read";
    }
    // The failed bank is marked headFail, left invalid and gets no tables, while banks 0 and 1
    // keep their four rounds.
    const RdtBankResult& noResult = op_->m_bankResult[2];
    EXPECT_EQ(noResult.valid, 0);
    EXPECT_EQ(noResult.headFail, 1);
    EXPECT_EQ(noResult.tables[0].roundCount, 0);
}

// With m_bWholeSystem set, the walk reads block-status data per bank instead of running executes.
// Its third call asks at CH0 CE4 for 64 entries. With NandBlocks=100, the erase-count info takes
// 200 bytes at two a block. Only the first bank's erase counts are kept.
TEST_F(Qm4340BankTest, AWholeSystemDriveReadsBlockStatusDataAndTheFirstBanksEraseCounts) {
    BuildKind(kQM4450, "NandBlocks=100\n");
    op_->m_bWholeSystem = 1;
    SetFw(L"0xc58_2_BankNum", L"3");
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
    EXPECT_EQ(Executes(), 0u) << "the data the running system keeps";
    std::vector<sim::BsInfoCall> calls;
    sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { calls = d.bsInfoCalls(); });
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[2].channel, 0);
    EXPECT_EQ(calls[2].chipEnable, 4);
    EXPECT_EQ(calls[2].count, 64u);
    EXPECT_EQ(Banks(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 4}}));
    EXPECT_EQ(op_->m_bankResult[1].valid, 1);
    EXPECT_EQ(op_->m_nEraseCountInfoSize, 200) << "two bytes a block";
    std::vector<std::uint8_t> expected;
    sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { expected = d.nand().EraseCounts(0, 0); });
    ASSERT_EQ(op_->m_nEraseCountSize, expected.size());
    // The copied erase counts must match, byte for byte, what the drive holds for CH0 CE0.
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), op_->m_pEraseCount.get())) << "the first bank's";

    // A bank without block-status data ends the walk.
    BuildKind(kQM4450, "NandPositions=0.*\n");
    op_->m_bWholeSystem = 1;
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 0);
    EXPECT_EQ(Calls("VaGetBsInfo", ""), 2u);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::ReadDbtAndEraseCount -> [DUT 0] CH1 CE0 LUN0\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::ReadDbtAndEraseCount -> Get bs info fail\n"));
}

// CheckAllFlashId compares only the configured banks against the chosen ID. The position 20 entry
// matches but is outside the four banks, so it is never marked.
TEST_F(Qm4340BankTest, TheCheckOfTheConfiguredBanksListsEachBankWhoseIdFails) {
    BuildKind(kVersionA);
    SetFw(L"0xc58_2_BankNum", L"4");  // CH0 CE0, CH1 CE0, CH0 CE4, CH1 CE2
    // The upper-case ID at position 8 passes. The other ID at position 4 and the zero ID at
    // position 10 are listed as fails.
    SetIds({{0, kId}, {8, kIdUpper}, {4, kOtherId}, {10, kZeroId}, {20, kId}});
    int error = 0;
    std::wstring text;
    EXPECT_EQ(op_->CheckAllFlashId(&error, &text), 0);
    EXPECT_EQ(error, 1);
    EXPECT_EQ(text, L"\r\n\tCH0 CE4 FAIL\r\n\tCH1 CE2 FAIL\r\n");
    EXPECT_EQ(op_->m_arrFlashIdValid[0], 1);
    EXPECT_EQ(op_->m_arrFlashIdValid[8], 1);
    EXPECT_EQ(op_->m_arrFlashIdValid[20], 0) << "not a configured bank";
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::CheckAllFlashId -> [DUT 0] flash id(0, 4) invalid\n"));

    SetFw(L"0xc58_2_BankNum", L"2");
    text.clear();
    // With two banks, only CH0 CE0 and CH1 CE0 are checked, and both pass. The text is then just
    // the line break.
    EXPECT_EQ(op_->CheckAllFlashId(&error, &text), 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(text, L"\r\n");

    // A count of 40 is outside 0 to 16. The failure is reported as an invalid mapping, not as a
    // bank that failed.
    SetFw(L"0xc58_2_BankNum", L"40");
    text.clear();
    EXPECT_EQ(op_->CheckAllFlashId(&error, &text), 0);
    EXPECT_EQ(error, 1) << "a mapping that cannot be used is an error";
    EXPECT_EQ(text, L"\r\n\tInvalid mapping value\r\n");

    SetIds({{0, kZeroId}});
    // error starts at 7 to show that the call overwrites it. With no valid ID at all the check
    // fails, yet error is set to 0.
    error = 7;
    EXPECT_EQ(op_->CheckAllFlashId(&error, &text), 0);
    EXPECT_EQ(error, 0) << "no valid ID at all";
}

TEST_P(Qm4340Kinds, TheMappingCheckReadsTheIdsAndReportsTheFailingBanks) {
    // Banks 0, 1 and 2 at CH0 CE0, CH1 CE0 and CH0 CE4.
    BuildKind(GetParam(), "FlashId=" + IdText(optest::kIdA) + ", 0.4:" + IdText(optest::kIdB) + "\n");
    SetFw(L"0xc58_2_BankNum", L"3");
    if (HasFatalFailure()) return;
    EXPECT_EQ(Family().CheckMappingConfig(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Check Mapping Config  -> Fail  --  \r\n\tCH0 CE4 FAIL\r\n");
    BuildKind(GetParam(), "FlashId=" + IdText(optest::kIdA) + ", 0.5:" + IdText(optest::kIdB) + "\n");
    // CH0 CE5 is not one of the three banks, so its different ID does not matter and the check
    // passes.
    EXPECT_EQ(Family().CheckMappingConfig(), 1);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Check Mapping Config  -> Pass");
}

// TryToRetriveFlashId erases the mapping word once, but only when it is not already all ones, the
// drive is not in EA mode and m_bWholeSystem is off. Each case changes exactly one of these
// conditions.
TEST_P(Qm4340Kinds, TheFlashIdRoadClearsTheBankMappingWithOneEraseOutsideEaMode) {
    struct Case {
        const char* keys;
        std::uint32_t mapping;
        bool wholeSystem;
        unsigned erases;
    } cases[] = {
        {"", 0x00300106, false, 1}, {"", 0xFFFFFFFF, false, 0}, {"EaMode=1\n", 0x00300106, false, 0},
        {"", 0x00300106, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.keys << std::hex << c.mapping << " whole " << c.wholeSystem);
        BuildKind(GetParam(), c.keys);
        // The word is set after the build, so each case starts from the mapping value it names.
        SetWord(0xBFC7FFE4, c.mapping);
        if (HasFatalFailure()) return;
        op_->m_bWholeSystem = c.wholeSystem;
        const auto start = Now();
        EXPECT_EQ(op_->TryToRetriveFlashId(&window_.sink), 1);
        EXPECT_EQ(Erases(), c.erases) << "version B's own three-erase clear is not this road's";
        EXPECT_LT(Now() - start, 1000u) << "no pause after the erase";
        EXPECT_EQ(op_->m_arrFlashId.size(), 64u);
        const auto results = Texts(WM_FLASH_ID_RESULT);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], L"") << "no text on success";
        EXPECT_EQ(LastInfo(), L"-- Load flash id --  -> Pass");
        if (c.erases) {
            // After the erase, the mapping word reads as all ones, the value that needs no erase.
            EXPECT_EQ(Word(0xBFC7FFE4), 0xFFFFFFFFu);
        }
    }
}

// Each failure posts its own text in the single result message. A failed register read is reported
// as a device check, not as an ID failure.
TEST_F(Qm4340BankTest, AFlashIdRoadThatFailsPostsItsText) {
    struct Case {
        const char* keys;
        const wchar_t* text;
        const wchar_t* log;
    } cases[] = {
        {"Fail=VaReadReg\n", L"Check device fail", L"MPTestOperation::IsRunInEaMode -> [DUT 0] check device mode\n"},
        // The single-erase clear of the family, on a version-B object too.
        {"Fail=VaEraseNor\n", L"Get flash id fail",
         L"MPTestOperationQM4340Sata::ClearBankMapping -> [DUT 0] erase nor flash fail\n"},
        {"Fail=VaLLFReadId\n", L"Get flash id fail",
         L"MPTestOperationQM4340Sata::PassReadFlashIdCmd -> [DUT 0] Read flash id command fail\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // A version-B object is used here, so the erase failure comes from the family's
        // ClearBankMapping.
        BuildKind(kVersionB, c.keys);
        SetWord(0xBFC7FFE4, 0x00300106);  // a mapping to clear
        if (HasFatalFailure()) return;
        EXPECT_EQ(op_->TryToRetriveFlashId(&window_.sink), 0);
        EXPECT_EQ(Texts(WM_FLASH_ID_RESULT), std::vector<std::wstring>{c.text});
        EXPECT_TRUE(log_.Has(c.log)) << plat::WideToNarrow(log_.text);
    }
}

TEST_F(Qm4340BankTest, TheRdtResultStepDetectsTheFlashFirstUntilItIsKnown) {
    BuildKind(kVersionA);
    // Before g_bFlashPropertyDetected is set, RetriveRdtResult reports the bad-block step as
    // failed and reads no bank.
    EXPECT_EQ(op_->RetriveRdtResult(), 0);
    EXPECT_EQ(Executes(), 0u) << "no detection built: no bank is read";
    EXPECT_EQ(LastInfo(), L"-- Load Bad Block Info --  -> Fail");
    g_bFlashPropertyDetected = 1;
    // Once the flag is set, the step reads the two default banks and posts no WM_CONFIG_READY.
    EXPECT_EQ(op_->RetriveRdtResult(), 1);
    EXPECT_EQ(Executes(), 2u);
    EXPECT_TRUE(Texts(WM_CONFIG_READY).empty());
}

}  // namespace
