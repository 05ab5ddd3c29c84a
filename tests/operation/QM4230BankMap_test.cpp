// The QM4230 bank map: the choice of the drive's flash ID, the numbering of the positions
// that hold it and of the free ones, the die-mapping words that carry the map and the
// location table read back from them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/operation/QM4230Fixture.h"

namespace {

using optest::kQmIdAText;
using optest::kQmIdBText;

// ID text of positions that hold neither test ID; the map treats them as free positions.
constexpr const wchar_t* kZeroId = L"00 00 00 00 00 00 00 00";

// The bank number of every position, channel by channel (row ch holds CE 0..7).
using Map = std::array<std::array<int, 8>, 8>;

class QM4230BankMapTest : public optest::QM4230Test {
protected:
    // The IDs as the table would give them: ID A on the mask, ID B on other, zeros elsewhere.
    void SetIds(std::bitset<64> mask, std::bitset<64> other = {}) {
        // Positions set in both masks end with ID B, because other is applied after mask.
        qm_->m_arrFlashId.assign(64, kZeroId);
        for (std::size_t k = 0; k < 64; ++k) {
            if (mask[k]) qm_->m_arrFlashId[k] = kQmIdAText;
            if (other[k]) qm_->m_arrFlashId[k] = kQmIdBText;
        }
    }
    Map BankMap() const {
        Map map{};
        // m_byBankMap is flat with position p = ch * 8 + ce, so p = 29 lands in row 3, column 5.
        for (int p = 0; p < 64; ++p) map[p / 8][p % 8] = qm_->m_byBankMap[static_cast<std::size_t>(p)];
        return map;
    }
    // The words of the current bank map into the configuration, as the bad-block read puts them.
    void PublishMap() const {
        // GetChCeLocation reads the bank count and the 16 die-mapping words back from here, so the
        // map can be checked through the configuration.
        SetFw(L"0xc58_2_BankNum", plat::Format(L"%u", static_cast<unsigned>(qm_->m_nBankNum)));
        for (int k = 0; k < 16; ++k) SetFw(DieMappingKey(k), plat::Format(L"0x%X", qm_->DieMappingWord(k)));
    }
    static bool IsPermutation(const Map& map) {
        std::set<int> seen;
        for (const auto& row : map) seen.insert(row.begin(), row.end());
        // 64 distinct ints with smallest 0 and largest 63 can only be 0 to 63 each once.
        return seen.size() == 64 && *seen.begin() == 0 && *seen.rbegin() == 63;
    }
};

// Each round takes the next matching CE of every channel in turn, then the free positions are
// numbered on the same way; in the gaps case round one gives CH0 CE1 = 0, CH2 CE0 = 1, CH5 CE7 =
// 2, round two CH0 CE3 = 3, and the free ones follow as CH0 CE0 = 4, CH1 CE0 = 5, CH2 CE1 = 6.
TEST_F(QM4230BankMapTest, BanksAreNumberedRoundRobinOverTheChannelsAndTheFreePositionsAfterThem) {
    std::bitset<64> all;
    all.set();
    struct Case {
        const char* name;
        std::bitset<64> mask, other;
        int bankNum;
        std::array<int, 8> ceCount;
        BankLocation bank0, bank1;
        std::vector<std::pair<std::pair<int, int>, int>> numbers;  // (CH, CE) -> bank number
    };
    const Case cases[] = {
        {"all 64 positions", all, {}, 64, {8, 8, 8, 8, 8, 8, 8, 8}, {0, 0}, {1, 0},
         {{{0, 0}, 0}, {{1, 0}, 1}, {{7, 0}, 7}, {{0, 1}, 8}, {{3, 5}, 43}, {{7, 7}, 63}}},
        {"channel 3 only", optest::QM4230Test::Positions({{3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}}),
         {}, 8, {0, 0, 0, 8, 0, 0, 0, 0}, {3, 0}, {-1, -1},
         {{{3, 0}, 0}, {{3, 7}, 7}, {{0, 0}, 8}, {{2, 0}, 10}, {{4, 0}, 11}, {{7, 0}, 14}, {{0, 1}, 15}, {{7, 7}, 63}}},
        {"two CEs of channels 0 and 1", optest::QM4230Test::Positions({{0, 0}, {0, 1}, {1, 0}, {1, 1}}), {}, 4,
         {2, 2, 0, 0, 0, 0, 0, 0}, {0, 0}, {1, 0},
         {{{0, 0}, 0}, {{1, 0}, 1}, {{0, 1}, 2}, {{1, 1}, 3}, {{0, 2}, 4}, {{1, 2}, 5}, {{2, 0}, 6}, {{3, 0}, 7},
          {{7, 0}, 11}, {{0, 3}, 12}, {{1, 3}, 13}, {{2, 1}, 14}}},
        {"gaps: each channel gives its next match per round",
         optest::QM4230Test::Positions({{0, 1}, {0, 3}, {2, 0}, {5, 7}}), {}, 4, {2, 0, 1, 0, 0, 1, 0, 0}, {0, 1}, {2, 0},
         {{{0, 1}, 0}, {{2, 0}, 1}, {{5, 7}, 2}, {{0, 3}, 3}, {{0, 0}, 4}, {{1, 0}, 5}, {{2, 1}, 6}, {{5, 0}, 9}}},
        {"a die of another ID is a free position", optest::QM4230Test::Positions({{0, 0}, {4, 2}}),
         optest::QM4230Test::Positions({{0, 1}, {1, 0}}), 2, {1, 0, 0, 0, 1, 0, 0, 0}, {0, 0}, {4, 2},
         {{{0, 0}, 0}, {{4, 2}, 1}, {{0, 1}, 2}, {{1, 0}, 3}, {{4, 0}, 6}}},
        {"the last channel only: no Bank1", optest::QM4230Test::Positions({{7, 6}}), {}, 1,
         {0, 0, 0, 0, 0, 0, 0, 1}, {7, 6}, {-1, -1}, {{{7, 6}, 0}, {{0, 0}, 1}, {{7, 0}, 8}, {{7, 7}, 56}, {{6, 7}, 63}}},
    };
    // Built once: each case replaces the IDs, and the log lines of all cases are checked together
    // at the end.
    BuildQM4230();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetIds(c.mask, c.other);
        ASSERT_EQ(qm_->CheckAndGetFlashId(), 1);
        EXPECT_EQ(qm_->m_szFlashId, kQmIdAText);
        EXPECT_EQ(qm_->ParseIdToGetBankMapping(), 1);
        EXPECT_EQ(qm_->m_nBankNum, c.bankNum);
        EXPECT_EQ(qm_->m_nCeCount, c.ceCount);
        EXPECT_EQ(qm_->m_locBank0, c.bank0);
        // Bank1 is {-1, -1} whenever no channel after Bank0's holds the ID, as in the
        // channel-3-only and channel-7-only cases.
        EXPECT_EQ(qm_->m_locBank1, c.bank1);
        const Map map = BankMap();
        EXPECT_TRUE(IsPermutation(map));
        for (const auto& [at, number] : c.numbers)
            EXPECT_EQ(map[at.first][at.second], number) << "CH" << at.first << " CE" << at.second;
        for (int i = 0; i < c.bankNum; ++i) {
            const BankLocation& b = qm_->m_bankOrder[static_cast<std::size_t>(i)];
            // m_bankOrder lists the positions in bank-number order, so it must be the inverse of
            // the map for the first bankNum numbers.
            EXPECT_EQ(map[b.ch][b.ce], i) << "bank order and map agree";
        }
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::ParseIdToGetBankMapping -> [DUT 0] Bank1: CH-1 CE-1\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::CheckAndGetFlashId -> [DUT 0] flash id(0, 1) invalid\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::CheckAndGetFlashId -> [DUT 0] Get next channel and ce: 4 2\n"));
    // Two CEs of channels 0 and 1: CH0's words hold 0, 2, 4, 12 and 20, 28, 36, 44.
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::ParseIdToGetBankMapping -> [DUT 0] Bank mapping 0: 0x0c040200\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::ParseIdToGetBankMapping -> [DUT 0] Bank mapping 0: 0x2c241c14\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::ParseIdToGetBankMapping -> [DUT 0] CH3 ce count: 8\n"));
}

TEST_F(QM4230BankMapTest, ThePositionsMatchTheChosenIdWhateverItsCase) {
    BuildQM4230();
    SetIds(optest::QM4230Test::Positions({{1, 1}, {2, 2}}));
    // Position 9 comes before position 18 and holds the same ID as the mask positions but spelled
    // differently, so it becomes the chosen text.
    qm_->m_arrFlashId[1 * 8 + 1] = L"2C A4 08 32 A1 00 00 00";
    ASSERT_EQ(qm_->CheckAndGetFlashId(), 1);
    EXPECT_EQ(qm_->m_szFlashId, L"2C A4 08 32 A1 00 00 00") << "the first valid ID as it reads";
    EXPECT_EQ(qm_->ParseIdToGetBankMapping(), 1);
    EXPECT_EQ(qm_->m_nBankNum, 2);
    EXPECT_EQ(BankMap()[2][2], 1);
    // 23 characters: eight two-digit bytes and seven spaces.
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::CheckAndGetFlashId -> [DUT 0] flash ID len: 23\n"));
}

TEST_F(QM4230BankMapTest, WithoutSixtyFourIdsOrAValidOneNoIdIsChosen) {
    BuildQM4230();
    qm_->m_szFlashId = L"kept";
    qm_->m_arrFlashId.assign(63, kQmIdAText);
    EXPECT_EQ(qm_->CheckAndGetFlashId(), 0);
    // With fewer than 64 IDs the earlier choice is kept, while a table without a valid ID clears
    // it to an empty string.
    EXPECT_EQ(qm_->m_szFlashId, L"kept");
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::CheckAndGetFlashId -> [DUT 0] Flash id count(63) invalid\n"));
    // An ID of all FF bytes is invalid however its letters are cased.
    for (const wchar_t* invalid : {L"ff ff ff ff ff ff ff ff", L"FF FF FF FF FF FF FF FF", L"Ff fF ff ff ff ff ff FF"}) {
        qm_->m_arrFlashId.assign(64, kZeroId);
        qm_->m_arrFlashId[9] = invalid;
        EXPECT_EQ(qm_->CheckAndGetFlashId(), 0) << plat::WideToNarrow(invalid);
        EXPECT_EQ(qm_->m_szFlashId, L"");
    }
    EXPECT_EQ(log_.Count(L"MPTestOperationQM4230Nvme::CheckAndGetFlashId -> [DUT 0] No valid flash id\n"), 3u);
}

TEST_F(QM4230BankMapTest, ForAnyIdMaskTheMapIsAPermutationAndItsWordsGiveEachPositionBack) {
    BuildQM4230();
    // A fixed seed makes each failing mask reproducible from its run number.
    std::mt19937 random(4230);
    for (int run = 0; run < 300; ++run) {
        // Sparse, dense and single-channel masks alike.
        const int density = 1 + run % 7;
        std::bitset<64> mask;
        for (std::size_t k = 0; k < 64; ++k)
            if (static_cast<int>(random() % 8) < density) mask.set(k);
        // Every tenth run keeps only the eight bits of one channel, (run / 10) % 8, which tests
        // single-channel masks.
        if (run % 10 == 0) mask &= std::bitset<64>(0xFFull << (8 * (run / 10 % 8)));
        if (mask.none()) mask.set(random() % 64);
        SetIds(mask);
        ASSERT_EQ(qm_->CheckAndGetFlashId(), 1);
        ASSERT_EQ(qm_->ParseIdToGetBankMapping(), 1);
        const Map map = BankMap();
        ASSERT_TRUE(IsPermutation(map)) << mask;
        ASSERT_EQ(qm_->m_nBankNum, static_cast<int>(mask.count()));
        for (int p = 0; p < 64; ++p)
            ASSERT_EQ(map[p / 8][p % 8] < qm_->m_nBankNum, mask[static_cast<std::size_t>(p)]) << mask << " " << p;
        PublishMap();
        // The fill value shows any entry that GetChCeLocation leaves unwritten.
        qm_->m_chCeLocation.fill(BankLocation{9, 9});
        ASSERT_EQ(qm_->GetChCeLocation(), 1) << mask;
        EXPECT_EQ(qm_->m_nLocationCount, qm_->m_nBankNum);
        for (int p = 0; p < 64; ++p)
            ASSERT_EQ(qm_->m_chCeLocation[static_cast<std::size_t>(map[p / 8][p % 8])], (BankLocation{p / 8, p % 8}))
                << mask << " " << p;
    }
}

// ---- the location table ----

TEST_F(QM4230BankMapTest, WithoutDieMappingWordsTheDefaultsPlaceSixteenBanksOnChannels6And7) {
    BuildQM4230();
    EXPECT_EQ(qm_->GetChCeLocation(), 1);
    // Without a BankNum key the count is 2, while the default words still place the sixteen banks
    // listed below.
    EXPECT_EQ(qm_->m_nLocationCount, 2) << "the default bank count";
    EXPECT_EQ(qm_->m_nLunCountPerCe, 1);
    const BankLocation expected[16] = {{6, 0}, {7, 0}, {6, 4}, {7, 2}, {6, 6}, {7, 4}, {6, 3}, {7, 3},
                                       {6, 1}, {7, 1}, {6, 5}, {7, 5}, {6, 2}, {7, 6}, {6, 7}, {7, 7}};
    for (int bank = 0; bank < 16; ++bank)
        EXPECT_EQ(qm_->m_chCeLocation[static_cast<std::size_t>(bank)], expected[bank]) << bank;
    EXPECT_EQ(qm_->m_chCeLocation[16], (BankLocation{0, 0})) << "no word names bank 16";
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::GetChCeLocation -> [DUT 0] LunCountPerCe: 1, BankNum: 2\n"));
}

TEST_F(QM4230BankMapTest, TheBankCountIsTakenFrom0To64Only) {
    struct Case {
        const wchar_t* value;
        int result, count;
    };
    // The value may be hex; anything outside 0 to 64, including the int extremes, fails and leaves
    // the count at 0 rather than its earlier 7.
    const Case cases[] = {{L"0", 1, 0},     {L"64", 1, 64}, {L"0x10", 1, 16}, {L"65", 0, 0},
                          {L"-1", 0, 0},    {L"2147483647", 0, 0}, {L"-2147483648", 0, 0}};
    BuildQM4230();
    for (const Case& c : cases) {
        SetFw(L"0xc58_2_BankNum", c.value);
        qm_->m_nLocationCount = 7;
        EXPECT_EQ(qm_->GetChCeLocation(), c.result) << plat::WideToNarrow(c.value);
        EXPECT_EQ(qm_->m_nLocationCount, c.count) << plat::WideToNarrow(c.value);
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::GetChCeLocation -> [DUT 0] BankNum 65 outside 0 to 64, refused\n"));
}

TEST_F(QM4230BankMapTest, AMappingByteOf64OrMoreFailsAfterTheLowerBytesWereTaken) {
    BuildQM4230();
    // Word k names banks k, 16 + k, 32 + k and 48 + k, except that word 15's top byte is 64.
    for (int k = 0; k < 16; ++k) {
        // Word 15's top byte is 64, one past the last bank number.
        const unsigned top = k == 15 ? 64u : 48u + static_cast<unsigned>(k);
        SetFw(DieMappingKey(k), plat::Format(L"0x%X", top << 24 | (32u + k) << 16 | (16u + k) << 8 | static_cast<unsigned>(k)));
    }
    qm_->m_chCeLocation.fill(BankLocation{9, 9});
    EXPECT_EQ(qm_->GetChCeLocation(), 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::GetChCeLocation -> [DUT 0] Invalid mapping value\n"));
    // Bank 3 is byte 0 of word 3, which is position 12, CH1 CE4; likewise bank 22 is position 25
    // and bank 45 is position 54.
    EXPECT_EQ(qm_->m_chCeLocation[3], (BankLocation{1, 4}));
    EXPECT_EQ(qm_->m_chCeLocation[16 + 6], (BankLocation{3, 1}));
    EXPECT_EQ(qm_->m_chCeLocation[32 + 13], (BankLocation{6, 6}));
    EXPECT_EQ(qm_->m_chCeLocation[48], (BankLocation{9, 9})) << "the failing byte writes nothing";

    // A word written without "0x" reads as 0: its four bytes all name bank 0.
    SetFw(DieMappingKey(15), L"3F2F1F0F");
    EXPECT_EQ(qm_->GetChCeLocation(), 1);
    // All 64 bytes name bank 0, so the last one taken, word 15's top byte at position 63, leaves
    // it at CH7 CE7.
    EXPECT_EQ(qm_->m_chCeLocation[0], (BankLocation{7, 7}));
}

}  // namespace
