// The RDT bank walk on a simulated drive: which banks get the command and with which
// arguments, what each bank's result area gives (no result, a result, its tables, the
// erase counts), the failures that end the walk, and the entries that post its outcome.
//
// The drive's NAND is planned in the bench text (dies, bad blocks, how each RDT ends); the
// firmware leaves each result in one of its two areas in turn, and the tests compare what
// the walk recorded with what the bench planned.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "simulator/firmware/RdtJobs.h"
#include "tests/operation/OperationFixture.h"

namespace {

// Where the QM4340 firmware leaves its results: this area and the one 64 KiB above, in turn.
constexpr std::uint32_t kArea = 0x80140000;
// The second result area; EachBankIsReadFromTheAreaItsResultNames finds the drive's fourth and
// eighth results here.
constexpr std::uint32_t kSecondArea = kArea + 0x10000;
constexpr std::uint32_t kQM4340ResultAddress = 0xAFF00414;  // response state + 4

// Erase counts as the bench plans them: block b of position p, LUN 0, counts
// base + (37b + 11p) mod 64, two bytes each.
std::vector<std::uint8_t> PlannedEraseCounts(int base, int position, int blocks) {
    std::vector<std::uint8_t> counts;
    for (int b = 0; b < blocks; ++b) {
        const int count = base + (37 * b + 11 * position) % 64;
        counts.push_back(static_cast<std::uint8_t>(count));
        counts.push_back(static_cast<std::uint8_t>(count >> 8));
    }
    return counts;
}

class RdtWalkTest : public optest::ConfiguredOperationTest {
protected:
    // Counts execute calls under both the SATA and the NVMe name, so one test body serves every
    // family.
    unsigned Executes() const { return Calls("VaLLFExecute", "NvmeLlfExecute"); }
    // The bench's LLF calls for this drive in order, keeping only the executes with their three
    // arguments and whether each was taken.
    std::vector<sim::LlfCall> ExecuteCalls() const {
        std::vector<sim::LlfCall> calls;
        for (const sim::LlfCall& c : sim::TheBench().LlfCalls(key_))
            if (c.command == sim::LlfCommand::Execute) calls.push_back(c);
        return calls;
    }
    // The record and the table data the drive's firmware writes for the die at a position.
    std::array<std::uint8_t, sim::kBankResultSize> PlannedRecord(int position) const {
        std::array<std::uint8_t, sim::kBankResultSize> record{};
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) {
            record = sim::WriteBankResult(sim::DieResult(d.nand(), position, 0));
        });
        return record;
    }
    std::vector<std::uint8_t> PlannedTables(int position) const {
        std::vector<std::uint8_t> tables;
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) {
            tables = sim::WriteBankTables(sim::DieResult(d.nand(), position, 0));
        });
        return tables;
    }
    // The erase counts the walk kept, as a byte vector; empty when no buffer was allocated.
    std::vector<std::uint8_t> EraseCountsRead() const {
        const std::uint8_t* p = op_->m_pEraseCount.get();
        return p ? std::vector<std::uint8_t>(p, p + op_->m_nEraseCountSize) : std::vector<std::uint8_t>();
    }
    // Drops every config item under the config lock, so a case starts without the previous case's
    // items.
    static void ClearConfig() {
        plat::CriticalSectionLock lock(g_csIniConfig);
        g_arrConfigItem.clear();
    }
};

TEST_F(RdtWalkTest, EveryBankOfTheEightByEightArrayGetsTheCommand) {
    // Dies at every chip enable of CH0 and at CE0-5 of CH1 on every family (QM4340 has the
    // two channels only); the die at CH1 CE2 leaves no header.  The other 50 positions hold
    // no die and end in LLF error 0x0D00.
    const std::string keys = "NandPositions=0.*, 1.0-5\nRdtStatus=1.2:badheader\n";
    for (const auto& family : {optest::kQM4120Nvme, optest::kQM4230Nvme, optest::kQM4340Sata}) {
        SCOPED_TRACE(family.family);
        Build(family, keys);
        log_.text.clear();
        // Two walks on one operation. The second must start from empty records, so the bank count
        // stays 64 instead of growing.
        for (int walk = 0; walk < 2; ++walk) {
            EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
            EXPECT_EQ(op_->m_nBankCount, 64) << "each walk starts from empty records";
        }
        const auto calls = ExecuteCalls();
        ASSERT_EQ(calls.size(), 128u);
        EXPECT_EQ(Executes(), 128u);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            // Bank k selects channel k / 8 in the high nibble and chip enable k % 8 in the low
            // one: k = 10 gives 0x12, CH1 CE2.
            const auto k = static_cast<std::uint32_t>(i % 64);
            EXPECT_EQ(calls[i].a, 0u) << "mode 0 on a drive that is not a whole system";
            EXPECT_EQ(calls[i].b, (k / 8) << 4 | (k % 8)) << i;
            EXPECT_EQ(calls[i].c, 0u);
            EXPECT_TRUE(calls[i].taken);
        }
        EXPECT_EQ(LastArgs().b, 0x77u) << "CH7 CE7 last";
        for (int k = 0; k < 64; ++k) {
            const RdtBankResult& bank = op_->m_bankResult[static_cast<std::size_t>(k)];
            EXPECT_EQ(bank.ch * 8 + bank.ce, k);
            // Positions 0 to 13 hold dies (CH0 CE0-7 and CH1 CE0-5). Position 10, CH1 CE2, has a
            // die but no header, so only it sets headFail.
            const bool die = k < 14 && k != 10;
            EXPECT_EQ(bank.valid, die ? 1 : 0) << k;
            EXPECT_EQ(bank.pass, die ? 1 : 0) << k;
            EXPECT_EQ(bank.tablesPresent, die ? 1 : 0) << k;
            EXPECT_EQ(bank.headFail, k == 10 ? 1 : 0) << k;
            EXPECT_EQ(bank.errorCode, k < 14 ? 0 : 0x0D00) << k;
        }
        EXPECT_EQ(op_->m_nEccTableBankCount, 13);
        EXPECT_EQ(op_->m_nLunCountPerCe, 1);
        EXPECT_EQ(op_->m_bAllBankPass, 0);
        // Logged once per walk, for the die without a header.
        EXPECT_EQ(log_.Count(L"MPTestOperation::ReadRdtResult -> [DUT 0] Header value invalid(0x00000000), "
                             L"no rdt reuslt\n"),
                  2u);
        // The last selector, 0x77, is logged in decimal as 119.
        EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadRdtResult -> [DUT 0] CH7 CE7 LUN0, arg1: 119\n"));
    }
}

TEST_F(RdtWalkTest, EveryExecuteNamesItsBankInTheModeOfTheDrive) {
    struct Case {
        const char* perChannel;
        bool wholeSystem;
        std::vector<std::uint32_t> selectors;
    };
    // The CE count per channel is one hex digit, CH0 in the lowest. 0x12 gives CH0 two chip
    // enables and CH1 one; 0x80000001 gives CH0 one and CH7 eight.
    const Case cases[] = {
        {"0x00000012", false, {0x00, 0x01, 0x10}},  // CH0 CE0-1, CH1 CE0, no other channel
        {"0x00000012", true, {0x00, 0x01, 0x10}},
        {"0x80000001", false, {0x00, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.perChannel << (c.wholeSystem ? " whole system" : ""));
        ClearConfig();
        AddConfigItem("0x010_4_CENumPerChannel", c.perChannel);
        Build(optest::kQM4120Nvme);
        // Whole-system mode changes only the first argument, 2 instead of 0.
        op_->m_bWholeSystem = c.wholeSystem ? 1 : 0;
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
        const auto calls = sim::TheBench().LlfCalls(key_);
        ASSERT_EQ(calls.size(), c.selectors.size()) << "the walk sends the execute and nothing else";
        std::vector<std::pair<int, int>> banks;
        for (std::size_t i = 0; i < calls.size(); ++i) {
            EXPECT_EQ(calls[i].command, sim::LlfCommand::Execute);
            EXPECT_EQ(calls[i].a, c.wholeSystem ? 2u : 0u);
            EXPECT_EQ(calls[i].b, c.selectors[i]) << i;
            EXPECT_EQ(calls[i].c, 0u) << "LUN 0 at block and page 0";
            EXPECT_TRUE(calls[i].taken);
            banks.emplace_back(c.selectors[i] >> 4, c.selectors[i] & 0xF);
        }
        EXPECT_EQ(Banks(), banks);
    }
}

TEST_F(RdtWalkTest, ChipEnablesPerChannelChooseTheBanks) {
    // 0x12: two chip enables on CH0, one on CH1, none elsewhere.  The drive keeps only its
    // last command's arguments, so each selector is seen by ending the walk at that bank's
    // first response.
    AddConfigItem("0x010_4_CENumPerChannel", "0x00000012");
    const std::uint32_t selectors[] = {0x00, 0x01, 0x10};
    for (unsigned n = 1; n <= 2; ++n) {
        // The nth response read fails, so the walk ends with 0 after n executes and the last
        // arguments are those of bank n.
        Build(optest::kQM4340Sata, "Fail=VaLLFResponse@" + std::to_string(n) + "\n");
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), 0);
        EXPECT_EQ(Executes(), n);
        EXPECT_EQ(LastArgs().b, selectors[n - 1]) << n;
    }
    // Without a fault, all three banks are walked.
    Build(optest::kQM4340Sata);
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
    EXPECT_EQ(Executes(), 3u);
    EXPECT_EQ(LastArgs().b, selectors[2]);
    EXPECT_EQ(Banks(), (std::vector<std::pair<int, int>>{{0, 0}, {0, 1}, {1, 0}}));
}

TEST_F(RdtWalkTest, MoreBanksThanTheRecordsHoldAreRefusedBeforeAnyCommand) {
    struct Case {
        const char* value;
        int result;
        unsigned executes;
    };
    const Case cases[] = {
        {"0x0004FFFF", 1, 64},  // 15 + 15 + 15 + 15 + 4: exactly the 64 records
        {"0x0005FFFF", 0, 0},
        {"0xFFFFFFFF", 0, 0},
        {"0", 1, 64},  // not set: eight of each
    };
    for (const Case& c : cases) {
        {
            plat::CriticalSectionLock lock(g_csIniConfig);
            g_arrConfigItem.clear();
        }
        AddConfigItem("0x010_4_CENumPerChannel", c.value);
        Build(optest::kQM4340Sata);
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), c.result) << c.value;
        EXPECT_EQ(Executes(), c.executes) << c.value;
        // A refused walk never opens the drive; an accepted one opens it once.
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, c.result ? 1u : 0u) << c.value;
    }
    // The refused value is logged in lowercase hex together with its bank count.
    EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadAllChCeRdtResult -> [DUT 0] CENumPerChannel 0x0005ffff names 65 banks, "
                         L"more than 64, refused\n"));
}

TEST_F(RdtWalkTest, TheRawAddressCarriesTheLunAboveThePageAndBlockBits) {
    struct Case {
        std::optional<const char*> pages, lunShift;
        std::uint8_t lun;
        std::uint32_t address;
    };
    // The address is the LUN shifted left by the page bits plus the LUN block shift. 256 pages
    // take 8 bits, so 256 with shift 12 puts LUN 1 at bit 20. With neither item set the shift is 0
    // and the address is the LUN itself, and a total shift of 32 leaves 0.
    const Case cases[] = {
        {std::nullopt, std::nullopt, 1, 0x1},
        {"256", "12", 1, 1u << 20},
        {"256", std::nullopt, 2, 2u << 8},
        {"1000", "4", 3, 3u << 14},  // 1000 pages take 10 bits
        {std::nullopt, "31", 1, 0x80000000},
        {"256", "24", 1, 0},  // shifted past bit 31
        {"256", "12", 0, 0},
    };
    for (const Case& c : cases) {
        {
            plat::CriticalSectionLock lock(g_csIniConfig);
            g_arrConfigItem.clear();
        }
        if (c.pages) AddConfigItem("0x020_4_PageNumPerBlock", *c.pages);
        if (c.lunShift) AddConfigItem("0x024_4_LunBlockShift", *c.lunShift);
        Build(optest::kQM4230Nvme);
        // ReadRdtResult is called directly here, so the test opens and closes the device around
        // it.
        ASSERT_EQ(ssd_->DeviceOpen(), 1);
        EXPECT_EQ(op_->ReadRdtResult(3, 5, c.lun), 1);
        ASSERT_EQ(ssd_->DeviceClose(), 1);
        const auto args = LastArgs();
        // 0x35: CH3 in the high nibble, CE5 in the low one.
        EXPECT_EQ(args.b, 0x35u);
        EXPECT_EQ(args.c, c.address) << c.pages.value_or("-") << " " << c.lunShift.value_or("-") << " " << int(c.lun);
        EXPECT_EQ(op_->m_bankResult[0].lun, c.lun);
    }
}

TEST_F(RdtWalkTest, AnLlfErrorRecordsTheBankWithItsCodeAndTheWalkGoesOn) {
    Build(optest::kQM4340Sata, "LlfPolls=2\nLlfError=0x0D00\n");
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
    ASSERT_EQ(op_->m_nBankCount, 64);
    for (int k = 0; k < 64; ++k) {
        const RdtBankResult& bank = op_->m_bankResult[static_cast<std::size_t>(k)];
        EXPECT_EQ(bank.valid, 0);
        EXPECT_EQ(bank.headFail, 0);
        EXPECT_EQ(bank.errorCode, 0x0D00);
    }
    // LlfPolls=2 gives three response reads per bank.
    EXPECT_EQ(Calls("VaLLFResponse", "NvmeLlfResp"), 64u * 3u);
    EXPECT_EQ(log_.Count(L"MPTestOperation::ReadRdtResult -> [DUT 0] Llf response get error\n"), 64u);
    // A bank ending in an LLF error still reports 100 percent, and the walk goes on and returns 1.
    EXPECT_EQ(log_.Count(L"MPTestOperation::ReadRdtResult -> [DUT 0] Get rdt info 100 percent\n"), 64u);
}

TEST_F(RdtWalkTest, ABankThatNeverFinishesEndsTheWalk) {
    Build(optest::kQM4340Sata, "LlfNeverEnds=1\n");
    const auto start = clock_.clock().NowMs();
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 0);
    EXPECT_EQ(Executes(), 1u);
    // 100 response reads 20 ms apart make up the 2000 ms the virtual clock advances.
    EXPECT_EQ(Calls("VaLLFResponse", "NvmeLlfResp"), 100u);
    EXPECT_EQ(clock_.clock().NowMs() - start, 2000u) << "20 ms after the command and between reads";
    EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadRdtResult -> [DUT 0] Read rdt info timeout\n"));
    // The walk closes the drive on the timeout: no open remains.
    EXPECT_EQ(sim::TheBench().Opens(key_).depth, 0);
}

// ---- banks with a result ----

TEST_F(RdtWalkTest, ACompleteResultIsFollowedByItsTablesWithTheLastPartialBlock) {
    AddConfigItem("0x010_4_CENumPerChannel", "0x21");  // three banks
    Build(optest::kQM4340Sata, "NandBlocks=100\n");
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
    ASSERT_EQ(op_->m_nBankCount, 3);
    EXPECT_EQ(op_->m_nEccTableBankCount, 3);
    EXPECT_EQ(op_->m_nTableTotalSize, 1632) << "three tables of 32 + 4 rounds x 64 items x 2 bytes";
    EXPECT_EQ(Calls("VaReadBlk", "NvmeReadBlk"), 3u * (8u + 4u)) << "8 result blocks and 4 table blocks a bank";
    // Bank positions are ch * 8 + ce: CH0 CE0 is 0, CH1 CE0 and CE1 are 8 and 9.
    const int positions[] = {0, 8, 9};
    const char* const titles[] = {"MAX ECC", "ERASE TIME BEFORE WRITE", "ERASE TIME AFTER READ"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const RdtBankResult& bank = op_->m_bankResult[static_cast<std::size_t>(i)];
        EXPECT_EQ(bank.valid, 1);
        EXPECT_EQ(bank.pass, 1);
        EXPECT_EQ(bank.tablesPresent, 1);
        const auto planned = PlannedTables(positions[i]);
        ASSERT_EQ(planned.size(), 1632u);
        for (int t = 0; t < 3; ++t) {
            const RdtTable& table = bank.tables[static_cast<std::size_t>(t)];
            EXPECT_STREQ(table.header.data(), titles[t]);
            ASSERT_EQ(table.roundCount, 4);
            for (int r = 0; r < 4; ++r) {
                const auto round = table.Round(r);
                ASSERT_EQ(round.size(), 128u);
                // Table t starts at 544 x t in the planned data, and its round r lies past the
                // 32-byte title at 32 + 128 x r.
                const auto from = planned.begin() + 544 * t + 32 + 128 * r;
                EXPECT_TRUE(std::equal(round.begin(), round.end(), from)) << "table " << t << " round " << r;
            }
        }
        // Bytes 1536 to 1631 end the last round of the last table: the fourth, partial block.
        EXPECT_TRUE(std::any_of(planned.begin() + 1536, planned.end(), [](std::uint8_t b) { return b != 0; }));
    }
    EXPECT_NE(PlannedTables(0), PlannedTables(9)) << "each die's tables are its own";
    EXPECT_EQ(op_->m_nEraseCountInfoSize, 200) << "two bytes per block, kept for a whole system";
    EXPECT_EQ(op_->m_pEraseCount, nullptr) << "no erase counts on a drive that is not a whole system";
    EXPECT_EQ(Banks(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}));
}

// A result whose tables the record cannot hold is kept as far as it fits, and the walk
// reads every bank after it.  The bench plans 4 rounds of 128 bytes in three tables of 544
// bytes; the host reads the descriptors of table 0 with one byte inverted in each of the
// drive's two result areas: byte 215 gives a round size far above 8192 bytes, bytes 128
// and 209 give 251 rounds run and a table of 64800 bytes.
TEST_F(RdtWalkTest, ATableTheRecordCannotHoldLeavesTheWalkGoingOn) {
    struct Family {
        optest::FamilyAddresses family;
        std::uint32_t area;
    };
    // Each family's first result area. The loop below also corrupts the same offsets 0x10000 above
    // it, since the drive uses both areas in turn.
    const Family families[] = {{optest::kQM4120Nvme, 0x80400000}, {optest::kQM4230Nvme, 0x88200000},
                               {optest::kQM4340Sata, kArea}};
    struct Case {
        const char* what;
        std::vector<std::uint32_t> offsets;
        int table0Rounds;
        const wchar_t* logged;
    };
    const Case cases[] = {
        {"a round size above 8192 bytes", {215}, 0, L"] Table[0] round size: 3271557952 outside 1..8192, table not taken\n"},
        {"251 rounds run", {128, 209}, 32, L"] Table[0] round count: 251 above 32, first 32 kept\n"},
    };
    for (const Family& f : families) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.family.family) + ": " + c.what);
            std::string corrupt;
            for (const std::uint32_t area : {f.area, f.area + 0x10000})
                for (const std::uint32_t offset : c.offsets)
                    corrupt += (corrupt.empty() ? "" : ", ") + plat::WideToNarrow(plat::Format(L"0x%08X", area + offset));
            Build(f.family, "NandPositions=0.*, 1.0-5\nCorruptRead=" + corrupt + "\n");
            log_.text.clear();
            EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
            // The walk goes on past each over-large table, so all 64 banks are read.
            ASSERT_EQ(op_->m_nBankCount, 64) << "every bank read";
            EXPECT_EQ(op_->m_nEccTableBankCount, 14);
            // Logged once per bank with a die, 14 in all.
            EXPECT_EQ(log_.Count(c.logged), 14u);
            for (int k = 0; k < 14; ++k) {
                SCOPED_TRACE(k);
                const RdtBankResult& bank = op_->m_bankResult[static_cast<std::size_t>(k)];
                EXPECT_EQ(bank.valid, 1);
                EXPECT_EQ(bank.tablesPresent, 1);
                std::vector<std::uint8_t> planned = PlannedTables(k);
                const RdtTable& table0 = bank.tables[0];
                // An over-long round count is cut to 32 rounds; a round size out of range leaves
                // table 0 without rounds.
                ASSERT_EQ(table0.roundCount, c.table0Rounds);
                if (c.table0Rounds) {
                    // Rounds past the four planned ones read what lies after them in the area.
                    planned.resize(32 + 128 * 32, 0);
                    EXPECT_STREQ(table0.header.data(), "MAX ECC");
                    for (int r = 0; r < 32; ++r) {
                        const auto round = table0.Round(r);
                        ASSERT_EQ(round.size(), 128u);
                        EXPECT_TRUE(std::equal(round.begin(), round.end(), planned.begin() + 32 + 128 * r)) << r;
                    }
                } else {
                    EXPECT_TRUE(table0.rounds.empty());
                    // The tables after it are taken at their own offsets.
                    const RdtTable& table1 = bank.tables[1];
                    EXPECT_STREQ(table1.header.data(), "ERASE TIME BEFORE WRITE");
                    ASSERT_EQ(table1.roundCount, 4);
                    EXPECT_TRUE(std::equal(table1.rounds.begin(), table1.rounds.end(), planned.begin() + 544 + 32));
                }
            }
            // The last record is CH7 CE7, position 63.
            EXPECT_EQ(op_->m_bankResult[63].ch * 8 + op_->m_bankResult[63].ce, 63);
        }
    }
}

TEST_F(RdtWalkTest, AResultOfNoRdtGetsNoTables) {
    // Status 5 on every bank gives no tables, no header failure and no error code.
    Build(optest::kQM4120Nvme, "RdtStatus=*.*:5\n");
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
    EXPECT_EQ(op_->m_nBankCount, 64);
    EXPECT_EQ(op_->m_nEccTableBankCount, 0);
    for (int k = 0; k < 64; ++k) {
        const RdtBankResult& bank = op_->m_bankResult[static_cast<std::size_t>(k)];
        EXPECT_EQ(bank.valid, 0) << k;
        EXPECT_EQ(bank.headFail, 0) << k;
        EXPECT_EQ(bank.errorCode, 0) << k;
        EXPECT_EQ(bank.tablesPresent, 0) << k;
    }
    // Only the eight result blocks per bank are read, with no table blocks.
    EXPECT_EQ(Calls("VaReadBlk", "NvmeReadBlk"), 64u * 8u);
}

TEST_F(RdtWalkTest, AWalkOfMixedBanksKeepsItsRecordsWhenABankTimesOut) {
    // CH0: CE0 passes with two bad blocks, CE1 ends in an LLF error, CE2 leaves no header,
    // CE3 passes with a failed block 0, CE4 fails its RDT, CE5 never ends.
    Build(optest::kQM4340Sata,
          "BadBlocks=0.0.0:17:0, 0.0.0:503:4:2, 0.3.0:0:1, 0.3.0:96:4, 0.3.0:97:9:3, 0.4.0:5:2\n"
          "RdtStatus=0.1:error:0x0405, 0.2:badheader, 0.4:-1, 0.5:never\n");
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadRdtResult -> [DUT 0] Read rdt info timeout\n"));
    EXPECT_EQ(sim::TheBench().Opens(key_).depth, 0) << "the drive is closed";
    const auto calls = ExecuteCalls();
    ASSERT_EQ(calls.size(), 6u) << "no bank after the one that timed out";
    EXPECT_EQ(calls.back().b, 0x05u);

    struct Entry {
        int block, reason, round;
    };
    struct Bank {
        int valid, pass, headFail, errorCode, block0Failed;
        std::vector<Entry> entries;
    };
    // CE1 keeps only its LLF error code and CE2 only headFail. CE3's block-0 entry sets
    // block0Failed. CE4 has a result with status -1, so it is valid but not passed.
    const Bank planned[] = {
        {1, 1, 0, 0, 0, {{17, 0, 0}, {503, 4, 2}}},
        {0, 0, 0, 0x0405, 0, {}},
        {0, 0, 1, 0, 0, {}},
        {1, 1, 0, 0, 1, {{0, 1, 0}, {96, 4, 0}, {97, 9, 3}}},
        {1, 0, 0, 0, 0, {{5, 2, 0}}},
    };
    ASSERT_EQ(op_->m_nBankCount, 5) << "the banks before the timeout are kept";
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Bank& want = planned[i];
        const RdtBankResult& bank = op_->m_bankResult[static_cast<std::size_t>(i)];
        EXPECT_EQ(bank.ch, 0);
        EXPECT_EQ(bank.ce, i);
        EXPECT_EQ(bank.valid, want.valid);
        EXPECT_EQ(bank.pass, want.pass);
        EXPECT_EQ(bank.headFail, want.headFail);
        EXPECT_EQ(bank.errorCode, want.errorCode);
        EXPECT_EQ(bank.block0Failed, want.block0Failed);
        // Tables come with every valid result, passed or not.
        EXPECT_EQ(bank.tablesPresent, want.valid);
        ASSERT_EQ(bank.badBlockCount, static_cast<int>(want.entries.size()));
        std::array<int, kBadBlockReasonCount> reasons{};
        for (std::size_t k = 0; k < want.entries.size(); ++k) {
            const RdtBadBlockEntry e = bank.BadBlockEntry(static_cast<int>(k));
            EXPECT_EQ(e.blockIndex, want.entries[k].block) << k;
            EXPECT_EQ(e.failReason, want.entries[k].reason) << k;
            EXPECT_EQ(e.failRound, want.entries[k].round) << k;
            ++reasons[static_cast<std::size_t>(want.entries[k].reason)];
        }
        // failReasonCount tallies the entries by reason; CE3, for example, has one each of reasons
        // 1, 4 and 9.
        EXPECT_EQ(bank.failReasonCount, reasons);
    }
    EXPECT_EQ(op_->m_nEccTableBankCount, 3) << "the tables of the three complete results";
    EXPECT_EQ(op_->m_bAllBankPass, 0);
}

TEST_F(RdtWalkTest, EachBankIsReadFromTheAreaItsResultNames) {
    // Four results in turn: the firmware alternates its two areas, so a walk that kept an
    // earlier address would read another die's record.
    AddConfigItem("0x010_4_CENumPerChannel", "0x4");
    Build(optest::kQM4340Sata, "BadBlocks=0.0.0:1:0, 0.1.0:2:4, 0.1.0:3:4, 0.3.0:900:7\n");
    // Two walks make eight results, the first walk's 1 to 4 and the second's 5 to 8.
    for (int walk = 0; walk < 2; ++walk) {
        SCOPED_TRACE(walk);
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
        ASSERT_EQ(op_->m_nBankCount, 4);
        for (int i = 0; i < 4; ++i) {
            const RdtBankResult& bank = op_->m_bankResult[static_cast<std::size_t>(i)];
            EXPECT_TRUE(bank.rawResult == PlannedRecord(i)) << "bank " << i;
        }
        // Results 4 and 8 of the drive: the second area both times.
        EXPECT_EQ(op_->m_dwRdtResultAddr, kSecondArea);
        // The header word lies 0x4008 past the result area.
        EXPECT_EQ(op_->m_dwRdtHeaderAddr, kSecondArea + 0x4008);
        // The drive's result register names the area of its latest result.
        EXPECT_EQ(sim::TheBench().ReadWord(key_, kQM4340ResultAddress), kSecondArea);
    }
    EXPECT_EQ(op_->m_bankResult[1].badBlockCount, 2);
    EXPECT_EQ(op_->m_bankResult[2].badBlockCount, 0);
    EXPECT_EQ(sim::TheBench().ReadWord(key_, kArea + 0x4008), 0x03FFFFF1u);
    EXPECT_EQ(sim::TheBench().ReadWord(key_, kSecondArea + 0x4008), 0x03FFFFF1u);
}

// The erase-count bytes are twice the block count, capped at 16384 (8192 blocks). With byte
// 0x801400A2 inverted, 8191 = 0x1FFF reads as 0x00FF1FFF and is capped. With all four bytes of 2
// inverted, the count reads as ~2 = -3, which gives no counts at all.
TEST_F(RdtWalkTest, AWholeSystemGetsNoTablesAndItsEraseCountsOnce) {
    // bsNumber comes from the drive: counts the bench cannot plan are read back with bytes
    // of the first record's word (offset 160) inverted.
    struct Case {
        int blocks;
        const char* corrupt;
        std::size_t bytes;
        bool bounded;
    };
    const Case cases[] = {
        {5, nullptr, 10, false},  // an odd count ends in half a word
        {8192, nullptr, 16384, false},
        {8191, "0x801400A2", 16384, true},  // read as 0x00FF1FFF
        {2, "0x801400A0, 0x801400A1, 0x801400A2, 0x801400A3", 0, true},  // read as -3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        ClearConfig();
        AddConfigItem("0x010_4_CENumPerChannel", "0x3");
        std::string keys = "NandBlocks=" + std::to_string(c.blocks) + "\nEraseCount=2000\n";
        if (c.corrupt) keys += std::string("CorruptRead=") + c.corrupt + "\n";
        Build(optest::kQM4340Sata, keys);
        op_->m_bWholeSystem = 1;
        log_.text.clear();
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
        EXPECT_EQ(LastArgs().a, 2u) << "mode 2 on a whole system";
        EXPECT_EQ(op_->m_nEccTableBankCount, 0);
        EXPECT_EQ(op_->m_bankResult[0].tablesPresent, 0);
        EXPECT_EQ(Calls("VaReadBlk", "NvmeReadBlk"), 3u * 8u) << "no table block read";
        // Counts are read once, from 0x8000 past the first area.
        EXPECT_EQ(log_.Count(L"MPTestOperation::ReadEraseCount -> [DUT 0] Try to read erase count, addr: "
                             L"0x80148000......\n"),
                  1u);
        EXPECT_EQ(op_->m_nEraseCountInfoSize, static_cast<int>(c.bytes));
        ASSERT_EQ(op_->m_nEraseCountSize, c.bytes);
        // The area past a die's counts reads as zeros.
        auto planned = PlannedEraseCounts(2000, 0, c.blocks);
        // Past the die's counts, the expected buffer is padded with zeros up to the size read.
        planned.resize(c.bytes, 0);
        EXPECT_EQ(EraseCountsRead(), planned);
        EXPECT_EQ(log_.Has(L"erase counts bounded\n"), c.bounded);
    }
}

TEST_F(RdtWalkTest, AWholeSystemReadsTheEraseCountsOfItsFirstCompleteBank) {
    // On a drive above 512 MiB: CH0 CE0 ends in an LLF error, CE1 has no RDT result, CE2 is
    // the first complete bank and its result lies in the second area.
    Build(optest::kQM4340Sata, "NandBlocks=300\nEraseCount=500\nRdtStatus=0.0:error:0x0405, 0.1:5\n");
    // 1048577 LBAs is one more than 512 MiB in 512-byte sectors, which makes the entry choose
    // whole-system mode.
    ssd_->m_ullLbaCount = 1048577;
    EXPECT_EQ(op_->TryToRetriveBadBlockInfo(), 1);
    EXPECT_EQ(op_->m_bWholeSystem, 1);
    EXPECT_EQ(op_->m_nBankCount, 64);
    EXPECT_EQ(op_->m_nEccTableBankCount, 0);
    EXPECT_EQ(log_.Count(L"Try to read erase count"), 1u);
    // 0x80158000 is 0x8000 past the second area, where CE2's result lies.
    EXPECT_TRUE(
        log_.Has(L"MPTestOperation::ReadEraseCount -> [DUT 0] Try to read erase count, addr: 0x80158000......\n"));
    // The counts are those of position 2, CE2, not of CE1 before it.
    EXPECT_EQ(EraseCountsRead(), PlannedEraseCounts(500, 2, 300));
    EXPECT_NE(PlannedEraseCounts(500, 2, 300), PlannedEraseCounts(500, 1, 300));
}

TEST_F(RdtWalkTest, AWholeSystemReadsNoEraseCountsWithoutACompleteResult) {
    struct Case {
        const char* keys;
        int valid, headFail, assertLine, errorCode;
    };
    // None of these leaves a complete result on a bank: a record without an RDT result, an assert
    // (valid, yet no counts read), a missing header, or an LLF error.
    const Case cases[] = {
        {"RdtStatus=*.*:5\n", 0, 0, 0, 0},  // no RDT result in the record
        {"RdtStatus=*.*:assert:291\n", 1, 0, 291, 0},
        {"RdtStatus=*.*:badheader\n", 0, 1, 0, 0},
        {"LlfError=0x0D00\n", 0, 0, 0, 0x0D00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Build(optest::kQM4340Sata, c.keys);
        op_->m_bWholeSystem = 1;
        log_.text.clear();
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
        EXPECT_EQ(op_->m_nBankCount, 64);
        const RdtBankResult& first = op_->m_bankResult[0];
        EXPECT_EQ(first.valid, c.valid);
        EXPECT_EQ(first.headFail, c.headFail);
        EXPECT_EQ(first.assertLine, c.assertLine);
        EXPECT_EQ(first.errorCode, c.errorCode);
        EXPECT_FALSE(log_.Has(L"Try to read erase count"));
        EXPECT_EQ(op_->m_pEraseCount, nullptr);
    }
}

TEST_F(RdtWalkTest, AFailedDeviceStepEndsTheWalkAndClosesTheDrive) {
    struct Case {
        const char* function;
        unsigned nth;  // counted from the walk's start
        bool wholeSystem;
        const wchar_t* log;
    };
    // Each fault hits the nth call after the walk starts. Register reads 2 and 3 are the result
    // register and the header word. Block read 8 is the last result block, 0xE00 past the area,
    // and reads 10 and 12 are table blocks at 0x1200 and 0x1600.
    const Case cases[] = {
        {"VaWriteReg", 1, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] Clear resp state fail\n"},
        {"VaLLFExecute", 1, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] LlfExecute: 0 fail\n"},
        {"VaLLFResponse", 1, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] Llf response fail\n"},
        {"VaReadReg", 2, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] Read reg(0xaff00414) fail\n"},
        {"VaReadReg", 3, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] Read reg(0x80144008) fail\n"},
        {"VaReadBlk", 8, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] Read block(0x80140e00) fail\n"},
        {"VaReadBlk", 10, false, L"MPTestOperation::ReadEccTable -> [DUT 0] Read block(0x80141200) fail\n"},
        {"VaReadBlk", 12, false, L"MPTestOperation::ReadEccTable -> [DUT 0] Read block(0x80141600) fail\n"},
        {"VaReadReg", 5, true, L"MPTestOperation::ReadEraseCount -> [DUT 0] Read block(0x80148004) fail\n"},
        {"VaOpenByInst", 1, false, L"MPTestOperation::ReadAllChCeRdtResult [DUT 0] Open device fail\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.function << " " << c.nth);
        Build(optest::kQM4340Sata);
        op_->m_bWholeSystem = c.wholeSystem ? 1 : 0;
        // The fault is placed past the calls Build already made, so nth counts from the walk's
        // start.
        ASSERT_TRUE(sim::TheBench().AddFault(key_, c.function, sim::TheBench().CallCount(key_, c.function) + c.nth));
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), 0);
        EXPECT_TRUE(log_.Has(c.log));
        // At most the first bank's execute is sent before the walk ends.
        EXPECT_LE(Executes(), 1u);
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

// ---- the entries ----

struct Entry {
    const char* name;
    int (MPTestOperation::*slot)();
    const wchar_t* function;
};
const Entry kEntries[] = {
    {"bad-block info", &MPTestOperation::TryToRetriveBadBlockInfo, L"MPTestOperation::TryToRetriveBadBlockInfo"},
    {"RDT result", &MPTestOperation::TryToRetriveRdtResult, L"MPTestOperation::TryToRetriveRdtResult"},
};

TEST_F(RdtWalkTest, TheEntryPostsNoTextAfterAWalk) {
    const std::wstring title = L"-- Load Bad Block Info --  ->";
    for (const Entry& e : kEntries) {
        Build(optest::kQM4340Sata);
        window_.sink.Clear();
        op_->m_pMainWnd = {};  // taken afresh by the entry
        op_->m_nDutIndex = 2;
        // A successful entry clears a message left from before.
        op_->m_szResultMsg = L"from before";
        EXPECT_EQ((op_.get()->*e.slot)(), 1) << e.name;
        // The messages in order: start waiting, device info, stop waiting, then the RDT result,
        // posted with the DUT index as wParam and no text.
        EXPECT_EQ(window_.sink.Numbers(), (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO,
                                                                       WM_STOP_WAITING, WM_UPDATE_RDT_RESULT}))
            << e.name;
        const WindowMessage posted = window_.sink.Messages().back();
        EXPECT_EQ(posted.wParam, 2);
        EXPECT_FALSE(posted.text.has_value()) << e.name;
        EXPECT_EQ(op_->m_szResultMsg, L"");
        EXPECT_EQ(Texts(WM_START_WAITING), std::vector<std::wstring>{title});
        EXPECT_EQ(LastInfo(), title + L" Pass");
        EXPECT_EQ(Executes(), 64u);
        EXPECT_TRUE(log_.Has(std::wstring(e.function) + L" -> [DUT 2] Update rdt result....\n")) << e.name;
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperation::RetriveBadBlockInfo -> [DUT 2] Return: 1\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperation::RetriveRdtResult -> [DUT 2] Return: 1\n"));
}

TEST_F(RdtWalkTest, TheEntryPostsItsFailureText) {
    struct Case {
        const char* keys;
        const wchar_t* text;
        bool step;
        unsigned executes;
    };
    // A timeout fails inside the load step. A failing mode query or a failing open fails before
    // the step starts and leaves no step status.
    const Case cases[] = {
        {"LlfNeverEnds=1\n", L"Get bad block info fail", true, 1},
        // The mode query fails: no step, no command.
        {"Fail=VaReadReg@1\n", L"Device operation fail", false, 0},
        {"Fail=VaOpenByInst\n", L"Device operation fail", false, 0},
    };
    for (const Entry& e : kEntries) {
        for (const Case& c : cases) {
            Build(optest::kQM4340Sata, c.keys);
            window_.sink.Clear();
            EXPECT_EQ((op_.get()->*e.slot)(), 0) << e.name << " " << c.keys;
            const auto numbers = window_.sink.Numbers();
            ASSERT_FALSE(numbers.empty());
            EXPECT_EQ(numbers.back(), WM_UPDATE_RDT_RESULT);
            EXPECT_EQ(window_.sink.Messages().back().text.value_or(L"(none)"), c.text) << e.name << " " << c.keys;
            EXPECT_EQ(op_->m_szResultMsg, c.text);
            // Only a failure inside the step leaves the step's Fail status.
            EXPECT_EQ(LastInfo(), c.step ? L"-- Load Bad Block Info --  -> Fail" : L"") << e.name << " " << c.keys;
            EXPECT_EQ(Executes(), c.executes) << e.name << " " << c.keys;
            // The dialog clears its status text at the step's end: the failure comes after it.
            std::vector<std::uint32_t> step;
            for (std::uint32_t n : numbers)
                if (n == WM_START_WAITING || n == WM_STOP_WAITING || n == WM_UPDATE_DEVICE_INFO) step.push_back(n);
            if (c.step) {
                EXPECT_EQ(step, (std::vector<std::uint32_t>{WM_START_WAITING, WM_STOP_WAITING, WM_UPDATE_DEVICE_INFO}))
                    << e.name << " " << c.keys;
            }
        }
    }
}

TEST_F(RdtWalkTest, TheEntryDecidesTheModeFromTheCapacity) {
    Build(optest::kQM4340Sata, "NandBlocks=4\n");
    // Above 512 MiB the entry walks in whole-system mode, so every execute's first argument is 2.
    ssd_->m_ullLbaCount = 1048577;
    EXPECT_EQ(op_->TryToRetriveBadBlockInfo(), 1);
    EXPECT_EQ(op_->m_bWholeSystem, 1);
    const auto calls = ExecuteCalls();
    ASSERT_EQ(calls.size(), 64u);
    EXPECT_TRUE(std::all_of(calls.begin(), calls.end(), [](const sim::LlfCall& c) { return c.a == 2; }));
    // Four blocks give 8 bytes of counts; with no EraseCount key they match base 1000 at position
    // 0.
    EXPECT_EQ(op_->m_nEraseCountSize, 8u);
    EXPECT_EQ(EraseCountsRead(), PlannedEraseCounts(1000, 0, 4));
    EXPECT_EQ(op_->m_nEccTableBankCount, 0);
}

}  // namespace
