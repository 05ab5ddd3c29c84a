/*
 * Tests RdtResultInfo against 4096-byte bank results built with RawResult and table data built
 * with TableData, and checks both the parsed fields and the debug lines caught by LogCapture.
 * ParseRdtResultForBank records one bank per accepted call, in call order, up to 64 banks. It also
 * reads the table descriptors that decide how ParseEccTableForBank later splits that bank's table
 * data, so the table parse works only after the bank has been recorded. ClearRdtResult returns the
 * object to its empty state and keeps only the DUT index.
 */
#include "operation/RdtResultInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/debug_output.h"
#include "tests/operation/RdtRawResult.h"

namespace {

using rdttest::RawResult;

// Collects every debug line written while it exists, so a capture must be built before the call
// whose log a test checks.
struct LogCapture {
    std::wstring text;
    LogCapture() {
        // The hook keeps `this`, so the destructor must reset it, or later output would reach a
        // destroyed capture.
        plat::SetDebugOutputHook([this](const std::wstring& line) { text += line; });
    }
    ~LogCapture() { plat::SetDebugOutputHook({}); }
    bool Has(const std::wstring& part) const { return text.find(part) != std::wstring::npos; }
};

}  // namespace

// The word at offset 0 selects the result kind. Zero means pass, -1 means fail, -13, -14 and -15
// mean DRAM, power drop and performance fail, and a top half of 0xAEAE means an assert. Any other
// value, such as 5, 0xAEAD0001 or -2, gives an invalid bank that also clears m_bLastResultPass.
TEST(RdtResultInfo, StatusWordDecidesTheKindOfResult) {
    struct Case {
        std::uint32_t status, word4, word8;
        int valid, pass, perf, power, dram, dram0, dram1, assert, assertLine, lastPass;
        const wchar_t* log;
    };
    // Worked assert case: 0xAEAE0123 keeps its low half 0x123 as the line, logged as 291. In the
    // DRAM cases, 0xFFFFFFFF in word 4 or word 8 sets that DRAM flag, while 0x12 leaves dram0
    // clear.
    const Case cases[] = {
        {0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, L"[FW_INFO] -> [DUT 3] CH2 CE5 LUN1 get rdt reuslt success, bsNumber: 0\n"},
        {0xFFFFFFFF, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, L"CH2 CE5 LUN1 get rdt reuslt fail\n"},
        {static_cast<std::uint32_t>(-13), 0xFFFFFFFF, 0, 1, 0, 0, 0, 1, 1, 0, 0, 0, 1,
         L"get dram fail, dram0 fail: 0xffffffff, dram1 fail: 0x00000000\n"},
        {static_cast<std::uint32_t>(-13), 0x12, 0xFFFFFFFF, 1, 0, 0, 0, 1, 0, 1, 0, 0, 1,
         L"get dram fail, dram0 fail: 0x00000012, dram1 fail: 0xffffffff\n"},
        {static_cast<std::uint32_t>(-14), 0xFFFFFFFF, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, L"get power drop fail\n"},
        {static_cast<std::uint32_t>(-15), 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1, L"get performance fail\n"},
        {0xAEAE0123, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1, 0x123, 0, L"get assert for rdt test at line 291\n"},
        {5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"CH2 CE5 LUN1 no rdt result\n"},
        {0xAEAD0001, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"no rdt result\n"},
        {static_cast<std::uint32_t>(-2), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, L"no rdt result\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        RdtResultInfo info;
        info.m_nDutIndex = 3;
        RawResult raw;
        // Words 4 and 8 hold the two DRAM fail words. They are only read as such when the status
        // is -13.
        raw.Status(c.status).Put32(4, c.word4).Put32(8, c.word8);
        // A fresh capture for each case keeps earlier cases' lines out of the checks.
        LogCapture log;
        // A fresh info each time, so the bank always lands in record 0 and the count is 1.
        ASSERT_EQ(info.ParseRdtResultForBank(2, 5, 1, raw.b), 1);
        const RdtBankResult& bank = info.m_bankResult[0];
        EXPECT_EQ(info.m_nBankCount, 1);
        EXPECT_EQ(bank.valid, c.valid);
        EXPECT_EQ(bank.pass, c.pass);
        EXPECT_EQ(bank.performanceFail, c.perf);
        EXPECT_EQ(bank.powerDropFail, c.power);
        EXPECT_EQ(bank.dramFail, c.dram);
        EXPECT_EQ(bank.dramFailed[0], c.dram0);
        EXPECT_EQ(bank.dramFailed[1], c.dram1);
        EXPECT_EQ(bank.assert, c.assert);
        EXPECT_EQ(bank.assertLine, c.assertLine);
        // A failing but valid result still leaves m_bLastResultPass at 1. Only pass itself feeds
        // m_bAllBankPass.
        EXPECT_EQ(info.m_bLastResultPass, c.lastPass);
        EXPECT_EQ(info.m_bAllBankPass, c.pass);
        EXPECT_EQ(bank.ch, 2);
        EXPECT_EQ(bank.ce, 5);
        EXPECT_EQ(bank.lun, 1);
        EXPECT_TRUE(log.Has(c.log)) << std::string(log.text.begin(), log.text.end());
        EXPECT_TRUE(log.Has(L"RdtResultInfo::ParseRdtResultForBank -> [DUT 3] Parse rdt result for CH2 CE5 LUN1\n"));
        EXPECT_TRUE(log.Has(L"RdtResultInfo::ParseRdtResultForBank -> [DUT 3] Get bad block count: 0\n"));
    }
}

// All-bank pass stays cleared once any bank fails, while the last-result flag follows only the
// latest call, here a passing one.
TEST(RdtResultInfo, OneFailingBankClearsAllBankPassForGood) {
    RdtResultInfo info;
    RawResult pass, fail;
    fail.Status(static_cast<std::uint32_t>(-1));
    info.ParseRdtResultForBank(0, 0, 0, pass.b);
    info.ParseRdtResultForBank(0, 1, 0, fail.b);
    info.ParseRdtResultForBank(0, 2, 0, pass.b);
    EXPECT_EQ(info.m_nBankCount, 3);
    EXPECT_EQ(info.m_bAllBankPass, 0);
    EXPECT_EQ(info.m_bLastResultPass, 1);
    EXPECT_EQ(info.m_bankResult[1].ce, 1);
    EXPECT_EQ(info.m_bankResult[2].pass, 1);
}

// Offsets: 160 is the bs number and 172 a raw word. 272..287 hold the 16-byte version, 288 the
// bypass byte, 292 the signed retention, 296/297 the table version and 208+8i the table
// descriptors.
TEST(RdtResultInfo, HeaderFieldsAtTheirOffsets) {
    RawResult raw;
    raw.Put32(160, 0x1234).Put32(172, 0xCAFEBABE).Put32(292, static_cast<std::uint32_t>(-7));
    raw.Put32(128, 7).Put32(132, 3600).Put32(136, 455000).Put32(196, 9);
    const char version[16] = {'R', 'D', 'T', '_', 'V', '1', '.', '2', '.', '3', '-', 'a', 'b', 'c', 'd', 'e'};
    for (int i = 0; i < 16; ++i) raw.b[272 + i] = static_cast<std::uint8_t>(version[i]);
    raw.b[288] = 5;
    raw.b[296] = 3;
    raw.b[297] = 1;
    // Only tables with a nonzero size count: 100 + 16 + 40 = 156 bytes in 3 tables.
    raw.Table(0, 100, 1, 1).Table(2, 16, 1, 1).Table(5, 40, 1, 1);  // 3 present, 156 bytes
    RdtResultInfo info;
    ASSERT_EQ(info.ParseRdtResultForBank(0, 0, 0, raw.b), 1);
    EXPECT_EQ(info.m_nBsNumber, 0x1234);
    EXPECT_EQ(static_cast<std::uint32_t>(info.m_nRawWord172), 0xCAFEBABEu);
    EXPECT_EQ(info.m_strRdtVersion, L"RDT_V1.2.3-abcde");  // all 16 bytes, no terminator needed
    // The bypass byte prints as eight bits, most significant first: 5 gives 00000101.
    EXPECT_EQ(info.m_strBypassOptions, L"00000101");
    EXPECT_EQ(info.m_strRetention, L"-7");
    // Byte 297 is printed before byte 296, so 3 and 1 read as 1.3.
    EXPECT_EQ(info.m_strTableVersion, L"1.3");
    EXPECT_EQ(info.m_nTableCount, 3);
    EXPECT_EQ(info.m_nTableTotalSize, 156);
    const RdtBankResult& bank = info.m_bankResult[0];
    EXPECT_EQ(bank.RawWord(128), 7u);
    EXPECT_EQ(bank.RawWord(132), 3600u);
    EXPECT_EQ(bank.RawWord(136), 455000u);
    EXPECT_EQ(bank.RawWord(196), 9u);
    EXPECT_TRUE(std::equal(raw.b.begin(), raw.b.end(), bank.rawResult.begin()));

    // The second call records bank 1 and overwrites the info-level strings from its own buffer.
    raw.b[272 + 4] = 0;  // a terminator inside ends the text
    raw.b[288] = 0x80;
    ASSERT_EQ(info.ParseRdtResultForBank(0, 1, 0, raw.b), 1);
    EXPECT_EQ(info.m_strRdtVersion, L"RDT_");
    EXPECT_EQ(info.m_strBypassOptions, L"10000000");
}

// 128 words at 512 form an ECC histogram. Indices 0..10, 11..20, 21..30, 31..40 and 41..127 fall
// into the five buckets: 1+2=3, 4+8=12, 16+32=48, 64+128=192, 256+512=768, total 1023.
TEST(RdtResultInfo, HistogramBuckets) {
    RawResult raw;
    const int entries[][2] = {{0, 1}, {10, 2}, {11, 4}, {20, 8}, {21, 16}, {30, 32}, {31, 64}, {40, 128}, {41, 256}, {127, 512}};
    for (const auto& e : entries) raw.Put32(512 + 4 * static_cast<std::size_t>(e[0]), static_cast<std::uint32_t>(e[1]));
    raw.Status(5);  // counted for any status
    RdtResultInfo info;
    info.ParseRdtResultForBank(0, 0, 0, raw.b);
    const RdtBankResult& bank = info.m_bankResult[0];
    EXPECT_EQ(bank.eccTotal, 1023);
    EXPECT_EQ(bank.eccBucket, (std::array<int, 5>{3, 12, 48, 192, 768}));

    RawResult huge;
    // 128 words of 0x7FFFFFFF would overflow an int sum well before the end.
    for (std::size_t j = 0; j < 128; ++j) huge.Put32(512 + 4 * j, 0x7FFFFFFF);
    info.ParseRdtResultForBank(0, 1, 0, huge.b);
    EXPECT_EQ(info.m_bankResult[1].eccTotal, INT_MAX);  // saturates instead of wrapping
    EXPECT_EQ(info.m_bankResult[1].eccBucket[4], INT_MAX);
}

// Bad-block entries start at 2048, 4 bytes each: reason, round, block index little-endian. Block
// 0xFFFF ends the list, and RawResult writes that terminator into entry 0 by default.
TEST(RdtResultInfo, BadBlockList) {
    RdtResultInfo info;
    {
        RawResult raw;  // terminator first
        info.ParseRdtResultForBank(0, 0, 0, raw.b);
        EXPECT_EQ(info.m_bankResult[0].badBlockCount, 0);
        EXPECT_EQ(info.m_bankResult[0].block0Failed, 0);
    }
    {
        RawResult raw;
        // Reasons 4, 0, 12, 4, 9 give slots 0:1, 4:2, 9:1. Reason 12 has no slot among the 10 but
        // still counts in badBlockCount. The block-0 entry sets block0Failed, and 0xFFFE is not a
        // terminator.
        raw.Entry(0, 4, 2, 0x0102).Entry(1, 0, 0, 0).Entry(2, 12, 0, 77).Entry(3, 4, 9, 0xFFFE).Entry(4, 9, 0, 5);
        raw.Entry(5, 1, 0, 0xFFFF).Entry(6, 1, 0, 6);  // after the terminator: not counted
        raw.Status(5);                                  // no result, counted all the same
        info.ParseRdtResultForBank(1, 0, 0, raw.b);
        const RdtBankResult& bank = info.m_bankResult[1];
        EXPECT_EQ(bank.badBlockCount, 5);
        EXPECT_EQ(bank.block0Failed, 1);
        EXPECT_EQ(bank.failReasonCount, (std::array<int, 10>{1, 0, 0, 0, 2, 0, 0, 0, 0, 1}));
        const RdtBadBlockEntry e = bank.BadBlockEntry(0);
        EXPECT_EQ(e.failReason, 4);
        EXPECT_EQ(e.failRound, 2);
        EXPECT_EQ(e.blockIndex, 0x0102);
        EXPECT_EQ(bank.BadBlockEntry(3).blockIndex, 0xFFFE);
        // An index past the list gives a zeroed entry.
        EXPECT_EQ(bank.BadBlockEntry(512).blockIndex, 0);  // outside the list
    }
    {
        RawResult raw;
        // 512 entries fill 2048..4095 with no terminator, so counting stops at the buffer's end.
        for (int k = 0; k < 512; ++k) raw.Entry(k, 3, 0, static_cast<std::uint16_t>(k + 1));
        info.ParseRdtResultForBank(2, 0, 0, raw.b);
        EXPECT_EQ(info.m_bankResult[2].badBlockCount, 512);
        EXPECT_EQ(info.m_bankResult[2].failReasonCount[3], 512);
        EXPECT_EQ(info.m_bankResult[2].block0Failed, 0);
    }
}

// Reason codes 0..9 have names, and anything else, negatives included, is Undefine. Only reason 4
// counts as a runtime bad block.
TEST(RdtResultInfo, ReasonNamesAndRuntimeSplit) {
    const std::pair<int, const wchar_t*> names[] = {
        {0, L"Factory"},        {1, L"ProgramFail"},  {2, L"EraseFail"},   {3, L"ReadFail"},
        {4, L"LaterBad"},       {5, L"SLCProgramFail"}, {6, L"SLCEraseFail"}, {7, L"SLCReadFail"},
        {8, L"OpenRead"},       {9, L"EraseSlow"},    {10, L"Undefine"},   {255, L"Undefine"},
        {-1, L"Undefine"},
    };
    for (const auto& [code, name] : names) {
        EXPECT_STREQ(BadBlockReasonName(code), name) << code;
        EXPECT_EQ(IsRuntimeBadBlock(code), code == 4) << code;
    }
}

// Only a buffer of exactly 4096 bytes is accepted. Both shorter and longer ones return 0, leave no
// record and do not touch the pass flags.
TEST(RdtResultInfo, RefusedResultsRecordNothing) {
    RdtResultInfo info;
    LogCapture log;
    std::vector<std::uint8_t> shortBuffer(4095, 0);
    EXPECT_EQ(info.ParseRdtResultForBank(0, 0, 0, shortBuffer), 0);
    EXPECT_TRUE(log.Has(L"RdtResultInfo::ParseRdtResultForBank -> [DUT 0] Buffer invalid\n"));
    std::vector<std::uint8_t> longBuffer(4097, 0);
    EXPECT_EQ(info.ParseRdtResultForBank(0, 0, 0, longBuffer), 0);
    EXPECT_EQ(info.m_nBankCount, 0);
    EXPECT_FALSE(info.m_bankResult.IsFilled(0));
    EXPECT_EQ(info.m_bAllBankPass, 1);
}

// Banks 0..63 fill every record. A 65th call returns 0 and clears both pass flags without adding a
// record.
TEST(RdtResultInfo, A65thBankIsRefused) {
    RdtResultInfo info;
    RawResult raw;
    for (int i = 0; i < 64; ++i) ASSERT_EQ(info.ParseRdtResultForBank(i / 8, i % 8, 0, raw.b), 1);
    EXPECT_EQ(info.m_bAllBankPass, 1);
    EXPECT_EQ(info.m_bLastResultPass, 1);
    EXPECT_EQ(info.ParseRdtResultForBank(8, 0, 0, raw.b), 0);
    EXPECT_EQ(info.m_nBankCount, 64);
    EXPECT_EQ(info.m_bLastResultPass, 0);  // so no table is read for it
    EXPECT_EQ(info.m_bAllBankPass, 0);
    // The no-result overload is refused the same way once all 64 records are used.
    EXPECT_EQ(info.ParseRdtResultForBank(8, 0, 0, 1, 0x55), 0);
    EXPECT_EQ(info.m_nBankCount, 64);
    EXPECT_EQ(info.m_bankResult[63].ch, 7);
    EXPECT_EQ(info.m_bankResult[63].ce, 7);
    // Indexing past the recorded banks yields an empty record rather than failing.
    EXPECT_EQ(info.m_bankResult[64].ch, 0);  // beyond the records: the empty record
}

// The five-argument form records a bank with no result. It stores the head-fail and error values,
// leaves it invalid, returns 1 and clears both pass flags.
TEST(RdtResultInfo, BankWithoutResult) {
    RdtResultInfo info;
    info.m_nDutIndex = 1;
    LogCapture log;
    RawResult raw;
    info.ParseRdtResultForBank(0, 0, 0, raw.b);
    EXPECT_EQ(info.m_bLastResultPass, 1);
    EXPECT_EQ(info.ParseRdtResultForBank(3, 4, 0, 0, 0x0203), 1);
    const RdtBankResult& bank = info.m_bankResult[1];
    EXPECT_EQ(bank.valid, 0);
    EXPECT_EQ(bank.headFail, 0);
    EXPECT_EQ(bank.errorCode, 0x0203);
    EXPECT_EQ(bank.ch, 3);
    EXPECT_EQ(bank.ce, 4);
    EXPECT_EQ(info.m_bAllBankPass, 0);
    EXPECT_EQ(info.m_bLastResultPass, 0);
    EXPECT_TRUE(log.Has(L"RdtResultInfo::ParseRdtResultForBank -> [DUT 1] HeadFail: 0, ErrorCode: 0x00000203\n"));
}

namespace {

// Table data as the device holds it: present tables back to back, a 32-byte header each.
struct TableData {
    // Add appends a table whose first 32 bytes are headerByte+i and whose rest are dataSeed+i,
    // wrapping at 256, and returns where it starts. For example, Add(56, 0x40, 0) puts 48 at
    // offset 48.
    std::vector<std::uint8_t> b;
    std::size_t Add(std::size_t size, std::uint8_t headerByte, std::uint8_t dataSeed) {
        const std::size_t at = b.size();
        for (std::size_t i = 0; i < size; ++i)
            b.push_back(i < 32 ? static_cast<std::uint8_t>(headerByte + i) : static_cast<std::uint8_t>(dataSeed + i));
        return at;
    }
};

}  // namespace

// Round size is items × item bytes, packed as items in the low 28 bits and item bytes in the top
// 4. Rounds are the data after the 32-byte header divided by that size, capped by word 128: 24/8 =
// 3, and 50/10 = 5 capped to 3.
TEST(RdtResultInfo, TablesSplitAtTheirOffsets) {
    RawResult raw;
    raw.Put32(128, 3);           // three rounds run
    raw.Table(0, 32 + 24, 4, 2)  // 8-byte rounds, 3 of them
        .Table(1, 16, 1, 1)      // too small for a header: skipped
        .Table(3, 32 + 50, 5, 2) // 10-byte rounds: 5 in the data, capped at 3 by word 128
        .Table(4, 32, 7, 1);     // a header and no rounds
    RdtResultInfo info;
    info.m_nDutIndex = 2;
    ASSERT_EQ(info.ParseRdtResultForBank(1, 2, 0, raw.b), 1);
    ASSERT_EQ(info.m_nTableTotalSize, 56 + 16 + 82 + 32);
    ASSERT_EQ(info.m_nTableCount, 4);

    TableData data;
    const std::size_t t0 = data.Add(56, 0x40, 0x00);
    data.Add(16, 0x70, 0x70);
    const std::size_t t3 = data.Add(82, 0xA0, 0x10);
    data.Add(32, 0xC0, 0x00);
    // The table data must be exactly the total size recorded from the descriptors.
    ASSERT_EQ(data.b.size(), static_cast<std::size_t>(info.m_nTableTotalSize));

    LogCapture log;
    ASSERT_EQ(info.ParseEccTableForBank(1, 2, 0, data.b), 1);
    EXPECT_EQ(info.m_nEccTableBankCount, 1);
    EXPECT_EQ(info.m_bEccTablePresent, 1);
    const RdtBankResult& bank = info.m_bankResult[0];
    EXPECT_EQ(bank.tablesPresent, 1);

    const RdtTable& a = bank.tables[0];
    EXPECT_EQ(a.roundSize, 8);
    EXPECT_EQ(a.roundCount, 3);
    EXPECT_EQ(a.itemCount, 4);
    EXPECT_EQ(a.itemSize, 2);
    EXPECT_EQ(static_cast<std::uint8_t>(a.header[0]), 0x40);
    EXPECT_EQ(static_cast<std::uint8_t>(a.header[31]), 0x40 + 31);
    // The header keeps 32 bytes, and the index after them reads 0.
    EXPECT_EQ(a.header[32], 0);
    ASSERT_EQ(a.Round(2).size(), 8u);
    // Round 2 starts at 32 + 2 × 8 = 48 bytes into the table.
    EXPECT_EQ(a.Round(2)[0], data.b[t0 + 32 + 16]);
    EXPECT_TRUE(a.Round(3).empty());

    EXPECT_EQ(bank.tables[1].roundCount, 0);  // skipped
    const RdtTable& d = bank.tables[3];
    EXPECT_EQ(d.roundSize, 10);
    EXPECT_EQ(d.roundCount, 3);
    // Table 1 is too small to parse but its 16 bytes are still stepped over, so table 3 starts at
    // 56 + 16 = 72, matching the logged index.
    EXPECT_EQ(static_cast<std::uint8_t>(d.header[0]), 0xA0);  // aligned after the 16-byte table
    ASSERT_EQ(d.Round(1).size(), 10u);
    // Round 1, byte 9 lies at 32 + 10 + 9 = 51 bytes into table 3.
    EXPECT_EQ(d.Round(1)[9], data.b[t3 + 32 + 19]);
    const RdtTable& e = bank.tables[4];
    EXPECT_EQ(e.roundCount, 0);
    EXPECT_EQ(static_cast<std::uint8_t>(e.header[0]), 0xC0);
    EXPECT_TRUE(log.Has(L"RdtResultInfo::ParseEccTableForBank -> [DUT 2] Parse ecc table for CH1 CE2 LUN0\n"));
    EXPECT_TRUE(log.Has(
        L"RdtResultInfo::ParseEccTableForBank -> [DUT 2] Table[3] size: 50, round size: 10, round count: 3, table data index: 72\n"));
}

// A table the record cannot hold is device content like any other: it is skipped, logged,
// and the split (and with it the walk) goes on.
TEST(RdtResultInfo, TablesOutsideTheRecordAreSkippedAndTheSplitGoesOn) {
    // Each case gives table 0 a round size outside 1..8192. Table 1, with 2 × 2 = 4-byte rounds in
    // 4 data bytes, must still yield one round.
    struct Case {
        const char* what;
        std::uint32_t items, itemBytes, testRounds, size;
    };
    const Case cases[] = {
        {"round size 0 (no items)", 0, 4, 2, 32 + 64},
        {"round size 0 (item size 0)", 16, 0, 2, 32 + 64},
        {"round size above 8192", 8193, 1, 1, 32 + 8193},
        {"round size that overflows 32 bits", 0x0FFFFFFF, 15, 1, 32 + 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RawResult raw;
        raw.Put32(128, c.testRounds).Table(0, c.size, c.items, c.itemBytes).Table(1, 32 + 4, 2, 2);
        RdtResultInfo info;
        info.ParseRdtResultForBank(0, 0, 0, raw.b);
        TableData data;
        data.Add(c.size, 0x11, 0);
        data.Add(36, 0x22, 0x5);
        LogCapture log;
        EXPECT_EQ(info.ParseEccTableForBank(0, 0, 0, data.b), 1);
        EXPECT_TRUE(log.Has(L"outside 1..8192, table not taken\n"));
        const RdtBankResult& bank = info.m_bankResult[0];
        EXPECT_EQ(bank.tables[0].roundCount, 0);
        EXPECT_TRUE(bank.tables[0].rounds.empty());
        // The table after it is still taken, at its own offset.
        EXPECT_EQ(static_cast<std::uint8_t>(bank.tables[1].header[0]), 0x22);
        EXPECT_EQ(bank.tables[1].roundCount, 1);
    }
}

// 160 data bytes of 4-byte rounds make 40 rounds, and word 128 also says 40. Only 32 are kept.
TEST(RdtResultInfo, MoreThan32RoundsKeepsThe32) {
    RawResult raw;
    raw.Put32(128, 40).Table(0, 32 + 40 * 4, 4, 1);
    RdtResultInfo info;
    info.ParseRdtResultForBank(0, 0, 0, raw.b);
    TableData data;
    data.Add(32 + 160, 0, 0);
    LogCapture log;
    EXPECT_EQ(info.ParseEccTableForBank(0, 0, 0, data.b), 1);
    EXPECT_TRUE(log.Has(L"RdtResultInfo::ParseEccTableForBank -> [DUT 0] Table[0] round count: 40 above 32, first 32 kept\n"));
    const RdtTable& t = info.m_bankResult[0].tables[0];
    EXPECT_EQ(t.roundCount, 32);
    EXPECT_EQ(t.rounds.size(), 32u * 4u);
    // Round 31 starts at data offset 32 + 124 = 156, whose seed-0 byte is 156.
    EXPECT_EQ(t.Round(31)[0], static_cast<std::uint8_t>(32 + 31 * 4));
}

// The largest accepted table is 262176 bytes, a 32-byte header plus 32 rounds of 8192. Sizes above
// it are left out of the count and total here, and in the table parse they stop the split, so
// table 3 goes untaken even though it fits.
TEST(RdtResultInfo, OversizedTableIsNotCountedAndStopsTheSplit) {
    RawResult raw;
    raw.Put32(128, 1).Table(0, 32 + 4, 4, 1).Table(1, 0x7FFFFFFF, 1, 1).Table(2, 0x7FFFFFFF, 1, 1).Table(3, 36, 4, 1);
    RdtResultInfo info;
    info.ParseRdtResultForBank(0, 0, 0, raw.b);
    EXPECT_EQ(info.m_nTableCount, 2);
    EXPECT_EQ(info.m_nTableTotalSize, 72);  // no overflow from the two huge sizes
    TableData data;
    data.Add(36, 0x11, 0);
    data.Add(36, 0x33, 0);
    LogCapture log;
    EXPECT_EQ(info.ParseEccTableForBank(0, 0, 0, data.b), 1);
    EXPECT_TRUE(log.Has(L"Table[1] size: 2147483647 above 262176, tables from here not taken\n"));
    EXPECT_EQ(info.m_bankResult[0].tables[0].roundCount, 1);
    EXPECT_EQ(info.m_bankResult[0].tables[3].roundCount, 0);
}

// The data holds 60 of the 80 bytes the descriptors promise. Table 0 (40 bytes, 2 rounds of 4) is
// kept, table 1 is not read, and the call returns 0.
TEST(RdtResultInfo, ShortTableDataIsNotOverRead) {
    RawResult raw;
    raw.Put32(128, 2).Table(0, 32 + 8, 4, 1).Table(1, 32 + 8, 4, 1);
    RdtResultInfo info;
    info.ParseRdtResultForBank(0, 0, 0, raw.b);
    TableData data;
    data.Add(40 + 20, 0x11, 0);  // the second table is cut
    EXPECT_EQ(info.ParseEccTableForBank(0, 0, 0, data.b), 0);
    EXPECT_EQ(info.m_bankResult[0].tables[0].roundCount, 2);
    EXPECT_EQ(info.m_bankResult[0].tables[1].roundCount, 0);
}

// Table data for a bank that was never recorded is refused and records nothing.
TEST(RdtResultInfo, TablesNeedARecordedBank) {
    RdtResultInfo info;
    std::vector<std::uint8_t> data(64, 0);
    EXPECT_EQ(info.ParseEccTableForBank(0, 0, 0, data), 0);
    EXPECT_EQ(info.m_nEccTableBankCount, 0);
    EXPECT_FALSE(info.m_bankResult.IsFilled(0));
}

// Bank 0 carries a failing status, one table, one bad block and a version byte, plus an
// erase-count copy and one statistics line, so the clear below has state of every kind to reset.
TEST(RdtResultInfo, ClearKeepsTheDutIndexAndFreesEverything) {
    RdtResultInfo info;
    info.m_nDutIndex = 4;
    info.m_nLunCountPerCe = 2;
    RawResult raw;
    raw.Status(static_cast<std::uint32_t>(-1)).Put32(128, 1).Table(0, 36, 4, 1).Entry(0, 4, 0, 9).Entry(1, 0, 0, 0xFFFF);
    raw.b[272] = 'V';
    info.ParseRdtResultForBank(0, 0, 0, raw.b);
    std::vector<std::uint8_t> tables(36, 1);
    info.ParseEccTableForBank(0, 0, 0, tables);
    const std::vector<std::uint8_t> counts{1, 2, 3, 4};
    info.ParseEraseCount(counts);
    ASSERT_NE(info.m_pEraseCount, nullptr);
    EXPECT_EQ(info.m_pEraseCount[3], 4);
    EXPECT_EQ(info.m_nEraseCountSize, 4u);
    info.m_arrBankStatistics.push_back(L"x");

    // Everything but m_nDutIndex resets: LUNs per CE back to 1, header size 32, all-bank pass 1,
    // last-result pass 0 and every allocation freed.
    info.ClearRdtResult();
    EXPECT_EQ(info.m_nDutIndex, 4);
    EXPECT_EQ(info.m_nBankCount, 0);
    EXPECT_EQ(info.m_nEccTableBankCount, 0);
    EXPECT_EQ(info.m_nTableCount, 0);
    EXPECT_EQ(info.m_nTableTotalSize, 0);
    EXPECT_EQ(info.m_nLunCountPerCe, 1);
    EXPECT_EQ(info.m_bAllBankPass, 1);
    EXPECT_EQ(info.m_bLastResultPass, 0);
    EXPECT_EQ(info.m_bEccTablePresent, 0);
    EXPECT_EQ(info.m_pEraseCount, nullptr);
    EXPECT_EQ(info.m_nEraseCountSize, 0u);
    EXPECT_TRUE(info.m_arrBankStatistics.empty());
    EXPECT_TRUE(info.m_strRdtVersion.empty());
    EXPECT_EQ(info.m_nTableHeaderSize, 32);
    EXPECT_FALSE(info.m_bankResult.IsFilled(0));
    EXPECT_EQ(info.m_bankResult[0].badBlockCount, 0);
    EXPECT_EQ(info.m_bankResult[0].valid, 0);
    EXPECT_EQ(info.AllocatedBytes(), 0u);
}

// Each call replaces the earlier copy, so only the two latest bytes remain.
TEST(RdtResultInfo, EraseCountCopyIsReplaced) {
    RdtResultInfo info;
    const std::vector<std::uint8_t> first(100, 7), second{9, 8};
    info.ParseEraseCount(first);
    info.ParseEraseCount(second);
    EXPECT_EQ(info.m_nEraseCountSize, 2u);
    EXPECT_EQ(info.m_pEraseCount[0], 9);
    EXPECT_EQ(info.m_pEraseCount[1], 8);
}

// The object itself stays under 4096 bytes, and storage is allocated only as banks and tables are
// read. The same CH/CE/LUN called 64 times still makes 64 records.
TEST(RdtResultInfo, StorageGrowsOnlyWithTheBanksRead) {
    RdtResultInfo info;
    EXPECT_LT(sizeof(RdtResultInfo), 4096u);
    EXPECT_EQ(info.AllocatedBytes(), 0u);
    RawResult raw;
    // 8192 one-byte items give the largest round size, and 32 of them the largest table: 262144
    // data bytes per bank.
    raw.Put32(128, 32).Table(0, 32 + 32 * 8192, 8192, 1);
    std::vector<std::uint8_t> tables(32 + 32 * 8192, 0);
    for (int i = 0; i < 64; ++i) {
        info.ParseRdtResultForBank(0, 0, 0, raw.b);
        info.ParseEccTableForBank(0, 0, 0, tables);
    }
    // A full table per bank is the most one table can hold.
    EXPECT_EQ(info.AllocatedBytes(), 64 * (sizeof(RdtBankResult) + 32u * 8192u));
    info.ClearRdtResult();
    EXPECT_EQ(info.AllocatedBytes(), 0u);
}
