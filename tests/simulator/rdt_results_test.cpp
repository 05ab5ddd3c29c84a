// The NAND behind the firmware as the host reads it: the flash-ID table after a read-ID,
// the RDT result area after an execute (bank result, tables, header word, erase counts)
// with each planned ending, the block-status data, LUNs, which firmware takes which
// command, and what the drive records of the commands it was sent.  Offsets are the
// record layout's, written out here rather than taken from any parser.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "device/VtxNvmed.h"
#include "tests/simulator/DriveFixture.h"

namespace {

using simtest::ErrorCode;
using simtest::Head;
using simtest::kDone;
using simtest::kFamilies;
using simtest::Le32;
using simtest::Response;

// The header word that each completed RDT in these tests leaves at kHeaderOffset past the result
// area; the tests compare it whole and use only whether it is there.
constexpr std::uint32_t kHeaderWord = 0x03FFFFF1;
// Offsets from the start of the result area: tables from kTablesOffset, the header word at
// kHeaderOffset and erase counts at kEraseCountOffset. The tables must end before the header word,
// so their total stays under 0x4008 - 0x1000 = 0x3008 bytes.
constexpr std::uint32_t kHeaderOffset = 0x4008;
constexpr std::uint32_t kTablesOffset = 0x1000;
constexpr std::uint32_t kEraseCountOffset = 0x8000;
// Byte offsets inside the 4096-byte record: a 32-bit block count, six 8-byte table descriptors,
// and the bad-block list that runs to the end of the record.
constexpr std::size_t kBsNumberAt = 160;
constexpr std::size_t kDescriptorsAt = 208;
constexpr std::size_t kBadBlocksAt = 2048;

// Entries of kFamilies picked by position, for tests that need one family rather than a loop over
// all of them.
const simtest::FamilyCase& QM4120 = kFamilies[0];
const simtest::FamilyCase& QM4230 = kFamilies[1];
const simtest::FamilyCase& QM4340 = kFamilies[2];

// Lowercase hex of n bytes starting at at, high nibble first, so bytes 0x01 0x02 give "0102"; the
// caller keeps at + n within bytes.
std::string Hex(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        static const char* digits = "0123456789abcdef";
        s += digits[bytes[at + i] >> 4];
        s += digits[bytes[at + i] & 0xF];
    }
    return s;
}

// One decoded bad-block entry: reason and round come from the entry's first two bytes, block from
// its last two.
struct Entry {
    int reason, round, block;
};
// The bad-block list of a record, up to its end mark.
std::vector<Entry> BadBlockList(const std::vector<std::uint8_t>& record) {
    std::vector<Entry> list;
    // Entries are 4 bytes each from 2048 up to 4096, so there are at most 512. Bytes 04 02 11 00
    // decode to reason 4, round 2, block 17 (little-endian). A list that fills every slot has no
    // end mark and is read to 4096, so the record must hold at least 4096 bytes.
    for (std::size_t at = kBadBlocksAt; at + 4 <= 4096; at += 4) {
        const int block = record[at + 2] | (record[at + 3] << 8);
        if (block == 0xFFFF) break;
        list.push_back({record[at], record[at + 1], block});
    }
    return list;
}

// Adds to DriveTest the RDT steps the tests repeat: sending an execute and polling it out, finding
// the result area, and reading block-status data.
class RdtTest : public simtest::DriveTest {
protected:
    // An RDT command as the hosts send it: clear, execute, poll to the end.
    Response Execute(std::uint8_t mode, int ch, int ce, std::uint32_t address = 0, int most = 100) {
        ClearState();
        // Channel goes in the high nibble and chip enable in the low one, so ch 1, ce 7 sends
        // 0x17, as the recorded call in the last test shows. The send itself must return 1,
        // however the command later ends.
        EXPECT_EQ(ssd_->DeviceLlfExecute(mode, static_cast<std::uint8_t>(ch << 4 | ce), address), 1);
        // most caps the number of polls; the never-ending case passes 500 and then reads a
        // response that has not ended.
        return PollToEnd(most);
    }
    // The result area's address is the word 4 bytes past the family's state address. It changes
    // from one execute to the next, so it is read afresh after each one.
    std::uint32_t ResultAddress() { return Word(family_.state + 4); }
    // Eight 512-byte sectors, the 4096 bytes that BadBlockList and the descriptor offsets assume.
    std::vector<std::uint8_t> Record() { return Blocks(ResultAddress(), 8); }
    std::vector<std::uint8_t> BlockStatus(int ch, int ce, int lun = 0, std::uint32_t count = 64) {
        // Prefilled with 0xEE so that bytes the call leaves alone differ from bytes it writes; 64
        // sectors give 32768 bytes.
        std::vector<std::uint8_t> data(count * 512, 0xEE);
        // Any return other than 1 gives an empty vector, which the tests read as a refused
        // request.
        if (ssd_->DeviceGetBsInfo(static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(ce),
                                  static_cast<std::uint8_t>(lun), count, data.data()) != 1)
            return {};
        return data;
    }
};

// Each die is entry 8 * channel + chip enable in a 64-entry table of 8-byte IDs, one 512-byte
// sector. Positions 0.0-3 and 1.* make entries 0-3 and 8-15 present, and the 1.4 override lands on
// entry 12.
TEST_F(RdtTest, ReadIdLeavesTheFlashIdTableInTheMailboxOnceItEnds) {
    struct Case {
        const char* absentKey;
        std::uint8_t absent;
    } cases[] = {{"", 0xFF}, {"NandAbsentId=00\n", 0x00}};
    const std::array<std::uint8_t, 8> id = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const std::array<std::uint8_t, 8> other = {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x00, 0x11};
    for (const auto& f : kFamilies)
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.family) + " absent " + std::to_string(c.absent));
            Load(f, std::string("LlfPolls=2\nNandPositions=0.0-3, 1.*\n") + c.absentKey +
                        "FlashId=11 22 33 44 55 66 77 88, 1.4:aa bb cc dd ee ff 00 11\n");
            // The mailbox is filled with 0x5C first, so the check after the first poll can tell a
            // table written early from none at all.
            ASSERT_TRUE(sim::TheBench().WriteMemory(key_, f.words, std::vector<std::uint8_t>(512, 0x5C)));
            ClearState();
            ASSERT_EQ(ssd_->DeviceLlfReadId(0xFF, 0xFF), 1);
            // With LlfPolls=2, byte 0 is still 1 after the first poll, so the command is still
            // running.
            EXPECT_EQ(Poll()[0], 1);
            EXPECT_EQ(Blocks(f.words, 1), std::vector<std::uint8_t>(512, 0x5C)) << "nothing before the end";
            // The expected done head is chosen by the family of the loaded spec.
            EXPECT_EQ(Head(PollToEnd()), simtest::ReadIdDoneHead(sim::TheBench().Spec(key_)->family));
            const auto table = Blocks(f.words, 1);
            for (int k = 0; k < 64; ++k) {
                const bool present = k < 4 || (k >= 8 && k < 16);
                std::array<std::uint8_t, 8> want{};
                if (!present) want.fill(c.absent);
                else want = k == 12 ? other : id;
                EXPECT_TRUE(std::equal(want.begin(), want.end(), table.begin() + 8 * k)) << "entry " << k;
            }
            // A read-ID that ends well leaves the error count word at zero.
            EXPECT_EQ(Word(f.count), 0u) << "no error list";
        }
}

TEST_F(RdtTest, AReadIdEndingInTheWarningCodeStillLeavesItsTableAnotherErrorItsList) {
    // Normal firmware ends with code 0 and 0x202D still leaves the table. With 0x0700, the
    // LlfErrorWords are copied into the mailbox and counted instead.
    struct Case {
        const char* keys;
        std::uint16_t code;
        bool table;
    } cases[] = {
        {"Mode=normal\n", 0, true},  // the normal firmware reads the IDs too
        {"LlfError=0x202D\nLlfErrorOn=ReadId\n", 0x202D, true},
        {"LlfError=0x0700\nLlfErrorOn=ReadId\nLlfErrorWords=0x00010002,0xFF000003\n", 0x0700, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Load(QM4340, std::string(c.keys) + "FlashId=01 02 03 04 05 06 07 08\n");
        ClearState();
        ASSERT_EQ(ssd_->DeviceLlfReadId(0xFF, 0xFF), 1);
        EXPECT_EQ(ErrorCode(PollToEnd()), c.code);
        const auto mailbox = Blocks(QM4340.words, 1);
        if (c.table) {
            EXPECT_EQ(Hex(mailbox, 0, 8), "0102030405060708");
            // Entry 15 (channel 1, chip enable 7 by 8 * ch + ce) carries the same single FlashId
            // as entry 0.
            EXPECT_EQ(Hex(mailbox, 8 * 15, 8), "0102030405060708");
        } else {
            // The count word holds the number of LlfErrorWords, two here, and the words sit in
            // order at the start of the mailbox.
            EXPECT_EQ(Word(QM4340.count), 2u);
            EXPECT_EQ(Le32(mailbox.data()), 0x00010002u);
            EXPECT_EQ(Le32(mailbox.data() + 4), 0xFF000003u);
        }
    }
}

TEST_F(RdtTest, EachPlannedStatusGivesItsBankResultWithTablesAndEraseCounts) {
    // The status word is kept in two's complement, so -13 is 0xFFFFFFF3. A -13 plan also sets the
    // first word after the status to all ones, the second with :1, or both with :both. An assert
    // plan puts 0xAEAE above the code and a file name after the status.
    struct Case {
        const char* plan;
        std::uint32_t status, dram0, dram1;
        const char* assertFile;
    } cases[] = {
        {"0", 0, 0, 0, nullptr},
        {"-1", 0xFFFFFFFF, 0, 0, nullptr},
        {"-13", 0xFFFFFFF3, 0xFFFFFFFF, 0, nullptr},
        {"-13:1", 0xFFFFFFF3, 0, 0xFFFFFFFF, nullptr},
        {"-13:both", 0xFFFFFFF3, 0xFFFFFFFF, 0xFFFFFFFF, nullptr},
        {"-14", 0xFFFFFFF2, 0, 0, nullptr},
        {"-15", 0xFFFFFFF1, 0, 0, nullptr},
        {"assert:0x0123", 0xAEAE0123, 0, 0, "rdt_flow.c"},
        {"5", 5, 0, 0, nullptr},  // no RDT result
    };
    for (const auto& f : {QM4120, QM4340}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.family) + " " + c.plan);
            // Bad blocks are written channel.ce.lun:block:reason[:round]: 1.5.0:17:4:2 comes back
            // as reason 4, round 2, block 17, and a missing round reads as 0.
            Load(f, std::string("LlfPolls=3\nNandBlocks=700\nEraseCount=2000\nRdtStatus=1.5:") + c.plan +
                        "\nBadBlocks=1.5.0:0:0, 1.5.0:17:4:2, 1.5.0:699:9\n");
            const Response r = Execute(0, 1, 5);
            // Every plan ends as done, the negative and assert ones included; the status shows
            // only in the record.
            ASSERT_EQ(Head(r), kDone);
            const std::uint32_t area = ResultAddress();
            // The header word is written whatever the status, including 5.
            EXPECT_EQ(Word(area + kHeaderOffset), kHeaderWord);
            const auto record = Record();
            EXPECT_EQ(Le32(record.data()), c.status);
            if (c.assertFile) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.data() + 4)), c.assertFile);
            } else {
                EXPECT_EQ(Le32(record.data() + 4), c.dram0);
                EXPECT_EQ(Le32(record.data() + 8), c.dram1);
            }
            // The block count at kBsNumberAt follows NandBlocks, 700 here.
            EXPECT_EQ(Le32(record.data() + kBsNumberAt), 700u);
            const auto list = BadBlockList(record);
            ASSERT_EQ(list.size(), 3u);
            EXPECT_EQ((std::array<int, 3>{list[0].reason, list[0].round, list[0].block}), (std::array<int, 3>{0, 0, 0}));
            EXPECT_EQ((std::array<int, 3>{list[1].reason, list[1].round, list[1].block}), (std::array<int, 3>{4, 2, 17}));
            EXPECT_EQ((std::array<int, 3>{list[2].reason, list[2].round, list[2].block}), (std::array<int, 3>{9, 0, 699}));

            // The tables: each its header and its rounds, all of them before the header word.
            const std::uint32_t rounds = Le32(record.data() + 128);
            std::uint32_t total = 0;
            for (std::size_t i = 0; i < 6; ++i) {
                // Each descriptor is a size word then a shape word. A nonzero size must equal a
                // 32-byte header plus rounds × low 28 bits × top 4 bits of the shape, so with 3
                // rounds a shape of 0x20000010 gives 32 + 3 × 16 × 2 = 128.
                const std::uint32_t size = Le32(record.data() + kDescriptorsAt + 8 * i);
                const std::uint32_t shape = Le32(record.data() + kDescriptorsAt + 8 * i + 4);
                // A size of 0 marks an unused descriptor and is kept out of the total.
                if (size == 0) continue;
                EXPECT_EQ(size, 32 + rounds * (shape & 0x0FFFFFFF) * (shape >> 28)) << "table " << i;
                total += size;
            }
            EXPECT_GT(total, 0u);
            // The tables must end before the header word, which sits 0x4008 - 0x1000 = 0x3008
            // bytes past their start.
            EXPECT_LT(total, 0x3008u);
            // Rounded up to whole sectors, so a total of 600 bytes reads 2 sectors.
            const auto tables = Blocks(area + kTablesOffset, (total + 511) / 512);
            // The first table starts with the NUL-ended text "MAX ECC".
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(tables.data())), "MAX ECC");

            // Erase counts, 2 bytes a block, the same as the block-status data holds.
            const auto counts = Blocks(area + kEraseCountOffset, 3);
            const auto status = BlockStatus(1, 5);
            ASSERT_EQ(status.size(), 32768u);
            // Block-status data repeats the 4096-byte record first, then holds the erase counts
            // from byte 16384.
            EXPECT_TRUE(std::equal(record.begin(), record.end(), status.begin()));
            EXPECT_TRUE(std::equal(counts.begin(), counts.begin() + 1400, status.begin() + 16384));
            // Block 0's little-endian count must lie from EraseCount up to 63 above it.
            EXPECT_GE(counts[0] | (counts[1] << 8), 2000);
            EXPECT_LT(counts[0] | (counts[1] << 8), 2064);
        }
    }
}

TEST_F(RdtTest, ADieWithoutAResultEndsAsPlanned) {
    struct Case {
        const char* what;
        const char* keys;
        int ch, ce;
        std::uint16_t code;
        bool header;
    } cases[] = {
        {"planned LLF error", "RdtStatus=2.3:error:0x0405\nBadBlocks=2.3.0:8:0, 2.3.0:9:1\n", 2, 3, 0x0405, false},
        {"no die", "NandPositions=0.*\n", 2, 3, 0x0D00, false},
        {"no die, planned", "NandPositions=0.*\nRdtStatus=2.*:error:0x0800\n", 2, 3, 0x0800, false},
        {"bad header", "RdtStatus=2.3:badheader\n", 2, 3, 0, false},
        {"bench error, no plan", "LlfError=0x0800\nLlfErrorOn=Execute\nRdtStatus=2.4:-1\n", 2, 3, 0x0800, false},
        {"bench error, planned die", "LlfError=0x0800\nLlfErrorOn=Execute\nRdtStatus=2.4:-1\n", 2, 4, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(QM4230, std::string("LlfPolls=1\n") + c.keys);
        const Response r = Execute(0, c.ch, c.ce);
        EXPECT_EQ(ErrorCode(r), c.code);
        // Byte 1 is 100 at every ending, error or not.
        EXPECT_EQ(r[1], 100);
        // The header is checked only when the code is 0: a bad header leaves none, and the planned
        // die leaves one.
        if (c.code == 0) {
            EXPECT_EQ(Word(ResultAddress() + kHeaderOffset) == kHeaderWord, c.header);
        }
    }
    // The error list names the die and its bad blocks.
    Load(QM4230, "RdtStatus=2.3:error:0x0405\nBadBlocks=2.3.0:8:0, 2.3.0:9:1\n");
    // The planned code comes back, and the count word says two words follow at QM4230.words.
    EXPECT_EQ(ErrorCode(Execute(0, 2, 3)), 0x0405);
    EXPECT_EQ(Word(QM4230.count), 2u);
    EXPECT_EQ(Word(QM4230.words), 0x00020003u);
    EXPECT_EQ(Word(QM4230.words + 4), 0xFF000002u);
}

TEST_F(RdtTest, APlannedNeverEndingRdtKeepsRunning) {
    // The never plan keeps byte 0 at 1 and byte 1 below 100 through 500 polls. Die 1.2 still ends,
    // so the plan holds only for die 1.1.
    Load(QM4340, "RdtStatus=1.1:never\n");
    const Response r = Execute(0, 1, 1, 0, 500);
    EXPECT_EQ(r[0], 1);
    EXPECT_LT(r[1], 100);
    EXPECT_EQ(Head(Execute(0, 1, 2)), kDone) << "another die ends";
}

TEST_F(RdtTest, TheResultAreaAlternatesSoAnOldAddressReadsTheOtherBank) {
    // Block 10 sits on die 0.0 and block 20 on die 1.0, so each area's first entry shows which
    // execute wrote it. The third execute goes back to the first address.
    Load(QM4340, "BadBlocks=0.0.0:10:0, 1.0.0:20:4\n");
    ASSERT_EQ(Head(Execute(0, 0, 0)), kDone);
    const std::uint32_t first = ResultAddress();
    ASSERT_EQ(Head(Execute(0, 1, 0)), kDone);
    const std::uint32_t second = ResultAddress();
    EXPECT_NE(first, second);
    EXPECT_EQ(BadBlockList(Blocks(second, 8))[0].block, 20);
    EXPECT_EQ(BadBlockList(Blocks(first, 8))[0].block, 10) << "the old area keeps the first bank";
    ASSERT_EQ(Head(Execute(0, 0, 1)), kDone);
    EXPECT_EQ(ResultAddress(), first);
}

TEST_F(RdtTest, TheRawAddressNamesTheLun) {
    // 1024 blocks of 256 pages: the LUN starts at bit 8 + 10.
    Load(QM4120, "NandLuns=2\nNandBlocks=1024\nBadBlocks=0.0.0:6:0, 0.0.1:5:4\n");
    ASSERT_EQ(Head(Execute(0, 0, 0, 0)), kDone);
    EXPECT_EQ(BadBlockList(Record())[0].block, 6);
    ASSERT_EQ(Head(Execute(0, 0, 0, 1u << 18)), kDone);
    EXPECT_EQ(BadBlockList(Record())[0].block, 5);
    EXPECT_EQ(Head(Execute(0, 0, 0, (1u << 18) + 0x1234)), kDone) << "block and page bits are not looked at";
    // 2 << 18 names LUN 2, past NandLuns=2, and ends in 0x0D00 like a missing die.
    EXPECT_EQ(ErrorCode(Execute(0, 0, 0, 2u << 18)), 0x0D00) << "no third LUN";
    EXPECT_EQ(BadBlockList(BlockStatus(0, 0, 1))[0].block, 5);
    // Block status for LUN 2 is refused as well.
    EXPECT_TRUE(BlockStatus(0, 0, 2).empty());
}

TEST_F(RdtTest, EachFirmwareTakesItsCommands) {
    struct Command {
        const char* name;
        int (*send)(VtxSSD&);
        // The normal firmware takes only read-ID and the mode 2 execute; the LLF firmware takes
        // all seven commands.
        bool normal;  // taken by the normal firmware
    } commands[] = {
        {"init", [](VtxSSD& s) { return s.DeviceLlfInit(0xFF, 0xFF); }, false},
        {"read id", [](VtxSSD& s) { return s.DeviceLlfReadId(0xFF, 0xFF); }, true},
        {"rdt, LLF form", [](VtxSSD& s) { return s.DeviceLlfExecute(0, 0x01, 0); }, false},
        {"rdt, whole-system form", [](VtxSSD& s) { return s.DeviceLlfExecute(2, 0x01, 0); }, true},
        {"execute, other mode", [](VtxSSD& s) { return s.DeviceLlfExecute(0xAA, 0x55, 0); }, false},
        {"all", [](VtxSSD& s) { return s.DeviceLlfAll(); }, false},
        {"erase", [](VtxSSD& s) { return s.DeviceLlfEraseNand(1); }, false},
    };
    for (bool llf : {false, true}) {
        Load(QM4120, llf ? "Mode=llf\n" : "Mode=normal\n");
        std::vector<bool> taken;
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.name) + (llf ? " in LLF mode" : " in normal mode"));
            ClearState();
            // A taken command returns 1 and ends with code 0; a refused one returns 0 and is not
            // polled.
            EXPECT_EQ(c.send(*ssd_), llf || c.normal ? 1 : 0);
            if (llf || c.normal) {
                EXPECT_EQ(ErrorCode(PollToEnd()), 0);
            }
            taken.push_back(llf || c.normal);
        }
        // Refused commands are recorded too, with taken false, so the record has one entry for
        // each command sent since this load.
        const auto calls = sim::TheBench().LlfCalls(key_);
        ASSERT_EQ(calls.size(), taken.size());
        for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i].taken, taken[i]) << commands[i].name;
    }
    // The whole-system form from the normal firmware leaves a full result.
    Load(QM4120, "Mode=normal\nBadBlocks=7.7.0:3:4\n");
    // Mode 2 sent from the normal firmware ends with the header word, and the record holds the bad
    // block's reason.
    ASSERT_EQ(Head(Execute(2, 7, 7)), kDone);
    EXPECT_EQ(Word(ResultAddress() + kHeaderOffset), kHeaderWord);
    EXPECT_EQ(BadBlockList(Record())[0].reason, 4);
}

TEST_F(RdtTest, BlockStatusDataHoldsTheBankResultThenTheEraseCounts) {
    for (const auto& f : {QM4230, QM4340}) {
        SCOPED_TRACE(f.family);
        // Normal mode with no LLF run: die 1.2 has no status plan and reads status 0, 0.6 is
        // planned at -15 and 0.7 to end in an error.
        Load(f, "Mode=normal\nNandBlocks=3000\nNandPositions=0.*, 1.0-3\nBadBlocks=1.2.0:2999:4\n"
                "RdtStatus=0.6:-15, 0.7:error:0x0400\n");
        const auto data = BlockStatus(1, 2);
        ASSERT_EQ(data.size(), 32768u);
        EXPECT_EQ(Le32(data.data()), 0u);
        EXPECT_EQ(Le32(data.data() + kBsNumberAt), 3000u);
        ASSERT_EQ(BadBlockList(data).size(), 1u);
        EXPECT_EQ(BadBlockList(data)[0].block, 2999);
        // Everything between the 4096-byte record and the counts at 16384 is zero.
        EXPECT_TRUE(std::all_of(data.begin() + 4096, data.begin() + 16384, [](std::uint8_t b) { return b == 0; }));
        // 3000 blocks take 6000 bytes of counts; block 2999's count sits at 16384 + 5998, and
        // zeros follow it to the end.
        EXPECT_NE(data[16384 + 2 * 2999] | data[16384 + 2 * 2999 + 1], 0) << "the last block's count";
        EXPECT_TRUE(std::all_of(data.begin() + 16384 + 6000, data.end(), [](std::uint8_t b) { return b == 0; }));
        // The -15 plan reads back as 0xFFFFFFF1.
        EXPECT_EQ(Le32(BlockStatus(0, 6).data()), 0xFFFFFFF1u);

        const auto head = BlockStatus(1, 2, 0, 8);
        EXPECT_TRUE(std::equal(head.begin(), head.end(), data.begin())) << "fewer sectors: the first of them";
        EXPECT_TRUE(BlockStatus(1, 4).empty()) << "no die";
        EXPECT_TRUE(BlockStatus(0, 7).empty()) << "its RDT ends in an error";
        EXPECT_TRUE(BlockStatus(2, 0).empty()) << "outside the array";
        // 65 sectors is one more than the 64 that fill the 32768-byte data.
        EXPECT_TRUE(BlockStatus(1, 2, 0, 65).empty());

        const auto calls = sim::TheBench().BsInfoCalls(key_);
        // Seven calls, in order: (1,2,64), (0,6), (1,2,8), (1,4) unanswered, (0,7), (2,0), and
        // (1,2,65) unanswered.
        ASSERT_EQ(calls.size(), 7u);
        EXPECT_EQ((std::vector<int>{calls[0].channel, calls[0].chipEnable, calls[0].lun, int(calls[0].count),
                                    calls[0].answered}),
                  (std::vector<int>{1, 2, 0, 64, 1}));
        EXPECT_EQ(calls[2].count, 8u);
        EXPECT_FALSE(calls[3].answered);
        EXPECT_EQ(calls[6].count, 65u);
        EXPECT_FALSE(calls[6].answered);
    }
    // The NVMe call's byte length must agree with its count.
    Load(QM4230, "");
    std::vector<std::uint8_t> buffer(32768);
    // A count of 64 sectors needs 32768 bytes; the same count with 4096 bytes is refused.
    EXPECT_EQ(NvmeGetBsInfo(0, 0, 0, 64, 32768, buffer.data(), 0), 1);
    EXPECT_EQ(NvmeGetBsInfo(0, 0, 0, 64, 4096, buffer.data(), 0), 0);
}

TEST_F(RdtTest, TheDriveRecordsItsLlfRebootAndBlockStatusCalls) {
    Load(QM4230, "");
    ASSERT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFE), 1);
    PollToEnd();
    ClearState();
    ASSERT_EQ(ssd_->DeviceLlfReadId(0xFF, 0xFF), 1);
    PollToEnd();
    // The execute is recorded with ch 1, ce 7 packed as 0x17.
    Execute(2, 1, 7, 0x40000);
    ASSERT_EQ(ssd_->DeviceLlfAll(), 1);
    ASSERT_EQ(ssd_->DeviceSetFwMode(0), 1);
    // After DeviceSetFwMode(0), erase is refused and recorded with taken false.
    EXPECT_EQ(ssd_->DeviceLlfEraseNand(1), 0);
    for (std::uint8_t mode : {1, 0, 2}) ASSERT_EQ(ssd_->DeviceReboot(mode), 1);
    std::vector<std::uint8_t> buffer(32768);
    ASSERT_EQ(ssd_->DeviceGetBsInfo(3, 1, 0, 64, buffer.data()), 1);

    const auto calls = sim::TheBench().LlfCalls(key_);
    // The mode switch and the reboots are not in LlfCalls, which leaves five calls.
    ASSERT_EQ(calls.size(), 5u);
    const sim::LlfCall want[] = {
        {sim::LlfCommand::Init, 0xFF, 0xFE, 0, true},     {sim::LlfCommand::ReadId, 0xFF, 0xFF, 0, true},
        {sim::LlfCommand::Execute, 2, 0x17, 0x40000, true}, {sim::LlfCommand::All, 0, 0, 0, true},
        {sim::LlfCommand::EraseNand, 1, 0, 0, false},
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(calls[i].command, want[i].command);
        EXPECT_EQ((std::array<std::uint32_t, 3>{calls[i].a, calls[i].b, calls[i].c}),
                  (std::array<std::uint32_t, 3>{want[i].a, want[i].b, want[i].c}));
        EXPECT_EQ(calls[i].taken, want[i].taken);
    }
    EXPECT_EQ(sim::TheBench().RebootModes(key_), (std::vector<int>{1, 0, 2}));
    // lastRebootMode keeps the last of the three modes, 2.
    EXPECT_EQ(sim::TheBench().State(key_).lastRebootMode, 2);
    const auto bs = sim::TheBench().BsInfoCalls(key_);
    ASSERT_EQ(bs.size(), 1u);
    EXPECT_EQ((std::array<int, 4>{bs[0].channel, bs[0].chipEnable, bs[0].lun, int(bs[0].count)}),
              (std::array<int, 4>{3, 1, 0, 64}));
}

}  // namespace
