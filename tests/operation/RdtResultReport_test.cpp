/*
 * Checks how RdtResultInfo turns per-bank RDT results into report files and failure summaries. Raw
 * bank records built with RawResult pass through ParseRdtResultForBank, and ParseEccTableForBank
 * for table data, into one RdtResultInfo. Its Save methods then write a statistics file and
 * numbered table files beside a base path, and FormatRdtFailInfo turns the same records into a
 * short failure text. The fixture loads the language string tables before each test and releases
 * them after it, and a virtual clock fixes the banner's time stamp. The last tests cover
 * RdtReportFile on its own: mode strings, encodings, unit scrambling and how a replaced report is
 * kept until it is written whole.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "foundation/LangStringTable.h"
#include "operation/RdtReportFile.h"
#include "operation/RdtResultInfo.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "tests/operation/ConfigFixture.h"
#include "tests/operation/RdtRawResult.h"
#include "tests/support/FileSizeLimit.h"

namespace {

using rdttest::RawResult;

// Reads the bytes unchanged, so byte-order marks and UTF-16 units can be compared byte for byte. A
// file that cannot be opened gives an empty string, because the stream yields nothing.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The UTF-8 byte-order mark that files opened with ccs=UTF-8 start with, as ModeStrings checks.
const std::string kBom = "\xEF\xBB\xBF";

// The exact bytes a ccs=UTF-8 report should hold for the given text: the mark, then the text in
// UTF-8.
std::string Utf8File(const std::wstring& text) { return kBom + plat::ToUtf8(text); }

// The version fields every result of the fixtures carries.
RawResult Result(std::uint32_t status) {
    // The version text at offset 272 shows up as "RDT Version: RDT_V1.2" in every expected
    // statistics file.
    RawResult raw;
    raw.Status(status).Text(272, "RDT_V1.2");
    raw.b[288] = 5;
    raw.b[292] = 30;
    raw.b[296] = 3;
    raw.b[297] = 1;
    return raw;
}

// The lines of RecordFourBanks' two banks with a result, the same in either language:
// the statistics after the header, and the bad-block list after its header.
const std::wstring kPassBankLines =
    L"             Round: 3                 Time: 120              Max Temp: 45.30\u2103\r\n"
    L"            BadNum: 2             Blk0Fail: 0             ProgramFail: 0     \r\n"
    L"        FactoryBad: 1            EraseFail: 0                ReadFail: 0             LaterBad: 1     \r\n"
    L"    SLCProgramFail: 0         SLCEraseFail: 0             SLCReadFail: 0     \r\n"
    L"          OpenRead: 0            EraseSlow: 0     \r\n"
    L"      ECC bits: 1000 / 20 / 0 / 0 / 1 (~10 / ~20 / ~30 / ~40 / >40)\r\n"
    L"       MPBlockFail: 1            PowerDrop: 2     \r\n"
    L"    ReadOffsetFlag: 3      ReadOffsetLevel: 0x10   ReadOffsetLevel1St: 0x20  \r\n";
// The slow bank has an extra FirstRoundTime row carrying the values RecordFourBanks puts at
// offsets 256 to 268. The pass bank sets none of them and has no such row.
const std::wstring kSlowBankLines =
    L"             Round: 3                 Time: 130              Max Temp: 46.12\u2103\r\n"
    L"            BadNum: 2             Blk0Fail: 0             ProgramFail: 1     \r\n"
    L"        FactoryBad: 0            EraseFail: 0                ReadFail: 0             LaterBad: 0     \r\n"
    L"    SLCProgramFail: 0         SLCEraseFail: 0             SLCReadFail: 0     \r\n"
    L"          OpenRead: 0            EraseSlow: 0     \r\n"
    L"      ECC bits: 0 / 0 / 7 / 0 / 0 (~10 / ~20 / ~30 / ~40 / >40)\r\n"
    L"    FirstRoundTime: 500       WriteLatency: 60            ReadLatency: 70        EraseLatency: 3000  \r\n"
    L"       MPBlockFail: 0            PowerDrop: 4     \r\n"
    L"    ReadOffsetFlag: 0      ReadOffsetLevel: 0x0    ReadOffsetLevel1St: 0x0   \r\n";
// The second and third columns are the block and the fail round that Entry recorded: block 5 in
// round 0 as Factory, block 0 in round 2 as LaterBad.
const std::wstring kPassBadBlocks =
    L"( 0      5         0    Factory        )    \r\n"
    L"( 0      0         2    LaterBad       )    \r\n";
// Reason 12, at block 900, has no name of its own and prints as Undefine.
const std::wstring kSlowBadBlocks =
    L"( 0     77         1    ProgramFail    )    \r\n"
    L"( 0    900         3    Undefine       )    \r\n";

// The words of one language in the two per-bank sections of RecordFourBanks' report.
struct BankSectionWords {
    // The banner that opens the per-bank statistics section, written once before the first bank
    // header.
    const wchar_t* statisticsBanner;
    const wchar_t* pass;  // of a bank header "CH%d CE%d LUN%d <word>:"
    const wchar_t* fail;
    const wchar_t* fwAssert;  // the statistics lines of the assert and of the bank without a result
    const wchar_t* noData;
    // The banner between the statistics section and the bad-block detail section.
    const wchar_t* detailBanner;
    // The header word of each bank's detail list; the assert bank's detail header uses "Assert" in
    // both languages instead.
    const wchar_t* badBlocks;
    const wchar_t* assertAt;  // the assert's detail line
};

// Builds both sections in bank order CH0, CH1, CH2, CH3, each bank followed by a blank line. The
// statistics come first (pass lines, slow lines, assert line, no-data line), then the detail
// lists, where the bank without a result ends with an empty list and an extra blank line. Only the
// words vary with the language.
std::wstring BankSections(const BankSectionWords& w) {
    auto header = [](const wchar_t* bank, const wchar_t* word) { return std::wstring(bank) + L" " + word + L":\r\n"; };
    return w.statisticsBanner + header(L"CH0 CE0 LUN0", w.pass) + kPassBankLines + L"\r\n" +
           header(L"CH1 CE0 LUN0", w.fail) + kSlowBankLines + L"\r\n" + header(L"CH2 CE1 LUN0", w.fail) +
           w.fwAssert + L"\r\n" + header(L"CH3 CE0 LUN1", w.fail) + w.noData + L"\r\n" + w.detailBanner +
           header(L"CH0 CE0 LUN0", w.badBlocks) + kPassBadBlocks + L"\r\n" + header(L"CH1 CE0 LUN0", w.badBlocks) +
           kSlowBadBlocks + L"\r\n" + header(L"CH2 CE1 LUN0", L"Assert") + L"    " + w.assertAt + L"\r\n" +
           header(L"CH3 CE0 LUN1", w.badBlocks) + L"\r\n\r\n";
}

class RdtReport : public cfgtest::ConfigTest {
protected:
    // The string tables are allocated and filled after the config fixture is up. DUT index 1 is
    // what the log lines below show as [DUT 1].
    void SetUp() override {
        ConfigTest::SetUp();
        LangStringTable::AllocStringTables();
        LangStringTable::FillStringTables();
        info_.m_nDutIndex = 1;
    }
    // Releases in the reverse order of SetUp: the tables first, then the config fixture.
    void TearDown() override {
        LangStringTable::ReleaseStringTables();
        ConfigTest::TearDown();
    }

    // A pass, a performance failure, an assert and a bank without a result.
    void RecordFourBanks() {
        // Offset 136 holds 453000, which the report prints as Max Temp 45.30: the value over 10000
        // with two decimals, so 461234 prints as 46.12.
        RawResult pass = Result(0);
        pass.Put32(128, 3).Put32(132, 120).Put32(136, 453000);
        // The settings block. 140 is the test round count, 196 the SLC round count, and 144 to 156
        // are the four limits 100, 40, 10 and 12, in the order they are printed.
        pass.Put32(140, 3).Put32(196, 1).Put32(144, 100).Put32(148, 40).Put32(152, 10).Put32(156, 12);
        // Entry takes list index, reason, round and block. Block 0xFFFF ends the list, so BadNum
        // is 2.
        pass.Entry(0, 0, 0, 5).Entry(1, 4, 2, 0).Entry(2, 0, 0, 0xFFFF);
        // ECC counts are one word per bit count from offset 512. Index 0 holds 1000, index 15
        // holds 20 and index 45 holds 1, and they print in the ~10, ~20 and >40 columns.
        pass.Put32(512, 1000).Put32(512 + 4 * 15, 20).Put32(512 + 4 * 45, 1);
        // Offsets 176 to 192 give MPBlockFail 1, PowerDrop 2, ReadOffsetFlag 3 and the two read
        // offset levels 0x10 and 0x20.
        pass.Put32(176, 1).Put32(180, 2).Put32(184, 3).Put32(188, 0x10).Put32(192, 0x20);

        // Status -15 gives a FAIL header with full statistics. The latencies at 256 to 268 fill
        // the FirstRoundTime row, and 180 makes PowerDrop 4.
        RawResult slow = Result(static_cast<std::uint32_t>(-15));
        slow.Put32(128, 3).Put32(132, 130).Put32(136, 461234).Put32(140, 9);  // settings of the first bank win
        slow.Put32(256, 500).Put32(260, 60).Put32(264, 70).Put32(268, 3000).Put32(180, 4);
        // Block 77 fails by reason 1 (ProgramFail) in round 1; block 900 has reason 12 in round 3.
        slow.Entry(0, 1, 1, 77).Entry(1, 12, 3, 900).Entry(2, 0, 0, 0xFFFF);
        // Bit count 25 falls in the ~30 column.
        slow.Put32(512 + 4 * 25, 7);

        RawResult assert = Result(0xAEAE0123);
        assert.Text(4, "ftl_core.c").Put32(128, 3).Put32(132, 140).Put32(136, 470000);

        // The order of these parses is the order of the banks in every report section.
        ASSERT_EQ(info_.ParseRdtResultForBank(0, 0, 0, pass.b), 1);
        ASSERT_EQ(info_.ParseRdtResultForBank(1, 0, 0, slow.b), 1);
        ASSERT_EQ(info_.ParseRdtResultForBank(2, 1, 0, assert.b), 1);
        // Status 5 gives the bank without a result: No Data in the statistics and an empty
        // bad-block list.
        ASSERT_EQ(info_.ParseRdtResultForBank(3, 0, 1, Result(5).b), 1);
    }

    // A bank without a result first, then one with three tables: 2 rounds of 4 one-byte
    // items, 1 round of 2 two-byte items, and 1 round of one six-byte item.
    void RecordTables() {
        // This five-argument form records a bank with no result: fourth argument 1 and no error
        // code. Such a bank holds no tables and is later logged with zero rounds, items and size.
        ASSERT_EQ(info_.ParseRdtResultForBank(0, 0, 0, 1, 0), 1);
        RawResult raw = Result(0);
        // Table takes index, byte size, item count and item size. Each size is the 32-byte title
        // plus rounds x items x item size: 32 + 2 x 4 x 1, 32 + 1 x 2 x 2 and 32 + 1 x 1 x 6.
        // Index 1 is left out.
        raw.Put32(128, 2).Table(0, 32 + 8, 4, 1).Table(2, 32 + 4, 2, 2).Table(3, 32 + 6, 1, 6);
        ASSERT_EQ(info_.ParseRdtResultForBank(1, 2, 0, raw.b), 1);
        std::vector<std::uint8_t> data;
        // Each table's data is its title padded with zeros to 32 bytes, then its rounds, with the
        // tables back to back in index order.
        auto header = [&](const std::string& text) {
            for (std::size_t i = 0; i < 32; ++i)
                data.push_back(i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
        };
        header("ECC TABLE HEADER");
        for (std::uint8_t v : {1, 2, 3, 4, 5, 6, 7, 8}) data.push_back(v);
        header("ERASE AFTER READ");
        // Two little-endian two-byte items, 0x1234 = 4660 and 0xFFFF = 65535 in the table file.
        for (std::uint8_t v : {0x34, 0x12, 0xFF, 0xFF}) data.push_back(v);
        header("WIDE");
        // One six-byte item; the table file shows its low four bytes, 0x04030201 = 67305985.
        for (std::uint8_t v : {1, 2, 3, 4, 5, 6}) data.push_back(v);
        // Attaches this data to the bank at CH1 CE2 LUN0 recorded above.
        ASSERT_EQ(info_.ParseEccTableForBank(1, 2, 0, data), 1);
    }

    // Base path for the Save calls: SaveRdtResultToFile adds _0.dat for the statistics and _N.dat
    // for each table file.
    std::wstring Base() const { return tmp_.wide() + L"rdt"; }
    std::string File(int n) const { return ReadBytes(tmp_ / ("rdt_" + std::to_string(n) + ".dat")); }

    plat::ScopedVirtualClock clock_;  // the statistics file's time stamp: 2026-01-02 03:04:05
    RdtResultInfo info_;
};

TEST_F(RdtReport, StatisticsFileOfFourBanks) {
    RecordFourBanks();
    ASSERT_EQ(info_.SaveRdtResultToFile(Base(), 0), 1);
    // The settings come from the first bank, so the test round is 3 and not the slow bank's 9.
    // Total fail blocks, 4, counts the two entries of both the pass and the slow bank. Block 900's
    // reason 12 goes into no per-reason total.
    const std::wstring want =
        L"\r\n************************    20260102030405    ************************\r\n\r\n"
        L"\r\n----------------------    RDT Setting    ----------------------\r\n\r\n"
        L"RDT Version: RDT_V1.2\r\n"
        L"Table Version: 1.3\r\n"
        L"Bypass options: 00000101\r\n"
        L"Retention: 30\r\n"
        L"Test Round: 3\r\n"
        L"SLC Round:: 1\r\n"
        L"Bad Block Count Limit: 100\r\n"
        L"ECC Bit Count Limit (2K): 40\r\n"
        L"Program Fail Count Limit: 10\r\n"
        L"Erase Fail Count Limit: 12\r\n\r\n"
        L"\r\n----------------------    RDT Result    ----------------------\r\n\r\n"
        // Round, time and temperature of the last bank with a result: the assert.
        L"Round: 3\r\nTime: 140\r\nMax Temp: 47.00\u2103\r\n\r\n"
        L"Total fail blocks: 4\r\nTotal factory bad blocks: 1\r\nTotal program fail blocks: 1\r\n"
        L"Total erase fail blocks: 0\r\nTotal read fail blocks: 0\r\nTotal later bad blocks: 1\r\n"
        L"Total Open Read blocks: 0\r\nTotal Erase Slow blocks: 0\r\n"
        L"Total SLC program fail blocks: 0\r\nTotal SLC erase fail blocks: 0\r\nTotal SLC read fail blocks: 0\r\n\r\n"
        + BankSections({L"\r\n----------------------    Bad block information for CH/CE/LUN    "
                        L"----------------------\r\n\r\n",
                        L"PASS", L"FAIL", L"    Get FW ASSERT\r\n", L"    No Data\r\n",
                        L"\r\n----------------------    Detail bad block information    ----------------------\r\n\r\n",
                        L"Bad Blocks", L"Get assert in ftl_core.c line 291\n"});
    // Compared byte for byte, CRLF endings and the degree sign included.
    EXPECT_EQ(File(0), Utf8File(want));
    // After the save each of the four banks has one statistics entry and one block-info entry.
    EXPECT_EQ(info_.m_arrBankStatistics.size(), 4u);
    EXPECT_EQ(info_.m_arrBankBlockInfo.size(), 4u);
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "rdt_1.dat"));  // no bank holds tables
}

// A bank with only an LLF error code still gives a full file: every figure is zero and the bank is
// FAIL with No Data.
TEST_F(RdtReport, NothingValidGivesZeros) {
    ASSERT_EQ(info_.ParseRdtResultForBank(0, 0, 0, 0, 0x0D00), 1);
    ASSERT_EQ(info_.SaveRdtStatisticsToFile(Base() + L"_0.dat", 0, L"w,ccs=UTF-8"), 1);
    const std::string text = File(0);
    // The degree sign appears here as its three UTF-8 bytes, because the raw file text is
    // searched.
    for (const char* line : {"Test Round: 0\r\n", "SLC Round:: 0\r\n", "Erase Fail Count Limit: 0\r\n",
                             "Round: 0\r\nTime: 0\r\nMax Temp: 0.00\xE2\x84\x83\r\n", "Total fail blocks: 0\r\n",
                             "CH0 CE0 LUN0 FAIL:\r\n    No Data\r\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST_F(RdtReport, ChineseRowsInUtf8) {
    g_iConfigLanguage.store(kLanguageChinese);
    RecordFourBanks();
    ASSERT_EQ(info_.SaveRdtStatisticsToFile(Base() + L"_0.dat", 0, L"w,ccs=UTF-8"), 1);
    // The rows of the Chinese table; the per-bank figures and reason names read as in English.
    const std::wstring want =
        L"\r\n************************    20260102030405    ************************\r\n\r\n"
        L"\r\n----------------------    RDT 设置    ----------------------\r\n\r\n"
        L"RDT版本: RDT_V1.2\r\n"
        L"Table版本: 1.3\r\n"
        L"RDT特殊配置: 00000101\r\n"
        L"Retention: 30\r\n"
        L"测试圈数: 3\r\n"
        L"SLC测试圈数:: 1\r\n"
        L"Die坏块个数限制: 100\r\n"
        L"ECC限制 (2K): 40\r\n"
        L"Program失败限制: 10\r\n"
        L"Erase失败限制: 12\r\n\r\n"
        L"\r\n----------------------    RDT 结果    ----------------------\r\n\r\n"
        L"测试圈数: 3\r\n测试总时间: 140\r\n最大温度: 47.00\u2103\r\n\r\n"
        L"坏块总个数: 4\r\n出厂标记个数: 1\r\nPorgram失败个数: 1\r\n"
        L"Erase失败个数: 0\r\nRead失败个数: 0\r\n新增坏块个数: 1\r\n\r\n"
        L"Open Read个数: 0\r\nErase Slow个数: 0\r\n"
        L"SLC program失败个数: 0\r\nSLC erase失败个数: 0\r\nSLC read失败个数: 0\r\n\r\n"
        + BankSections({L"\r\n----------------------    坏块统计信息    ----------------------\r\n\r\n", L"成功",
                        L"失败", L"    固件 ASSERT\r\n", L"\t没有有效数据\r\n",
                        L"\r\n----------------------    坏块详细信息    ----------------------\r\n\r\n",
                        L"坏块详细信息", L"FW assert 信息\uff1a文件 ftl_core.c 行数 291\n"});
    // Unlike the English layout, a blank line follows the later-bad row before Open Read, and the
    // no-data line starts with a tab.
    EXPECT_EQ(File(0), Utf8File(want));
}

TEST_F(RdtReport, FailureSummaryKeepsEveryFailure) {
    RecordFourBanks();
    // Both outputs start with other values: 7 becomes 1, and the old text is replaced rather than
    // appended to.
    int failed = 7;
    std::wstring text = L"old";
    info_.FormatRdtFailInfo(&failed, &text);
    // The bank without a result comes last and merely failed: the assert before it stays reported.
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(
        text,
        L"CH1 CE0 LUN0 Fail\r\nCH2 CE1 LUN0 Fail, Get assert in file ftl_core.c line 291\r\nCH3 CE0 LUN1 Fail\r\n");
}

TEST_F(RdtReport, FailureSummaryByKind) {
    struct Case {
        const char* what;
        const char* width;  // gubdram_dq_width item; null: none
        int failed;
        std::wstring text;
    };
    // An RDT failure (-1) alone leaves the failed flag at 0. An error code, a missing header, a
    // power drop (-14) or a DRAM failure (-13) set it to 1.
    const Case cases[] = {
        {"error code", nullptr, 1, L"CH0 CE1 LUN0 Fail, Can not find RDT result, Error Code: 0x0d00\r\n"},
        {"no header", nullptr, 1, L"CH0 CE1 LUN0 Fail, Can not find RDT result\r\n"},
        {"power drop", nullptr, 1, L"CH0 CE1 LUN0 Power Drop\r\n"},
        {"rdt fail", nullptr, 0, L"CH0 CE1 LUN0 Fail\r\n"},
        {"dram", nullptr, 1, L"DRAM 0 fail\r\n\r\nPlease replace the DRAM and retry\r\n"},
        {"dram", "1", 1, L"DRAM 0 fail\r\nDRAM 1 pass\r\n\r\nPlease replace the DRAM and retry\r\n"},
        {"dram", "7", 1,
         L"DRAM 0 fail\r\nDRAM 1 pass\r\nDRAM 2 pass\r\nDRAM 3 pass\r\n\r\nPlease replace the DRAM and retry\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << (c.width ? c.width : "-"));
        // Each case starts from Reset and then adds its own width item, if it has one.
        Reset();
        if (c.width) {
            ConfigItem item;
            // The width item is parsed as a config line and appended under the config lock. With
            // no item one DRAM is listed, with 1 two and with 7 four, DRAM 0 failing each time.
            ASSERT_EQ(NandFlashConfig::ParseConfigItemName("0x20_1_gubdram_dq_width", c.width, &item), 1);
            plat::CriticalSectionLock lock(g_csIniConfig);
            g_arrConfigItem.push_back(item);
        }
        RdtResultInfo info;
        // In the five-argument form below, a fourth argument of 1 records a missing header. A 0
        // with code 0x0D00 records an LLF error, which is printed in lowercase hex.
        ASSERT_EQ(info.ParseRdtResultForBank(0, 0, 0, Result(0).b), 1);  // a passing bank adds nothing
        const std::string what = c.what;
        if (what == "error code") info.ParseRdtResultForBank(0, 1, 0, 0, 0x0D00);
        if (what == "no header") info.ParseRdtResultForBank(0, 1, 0, 1, 0);
        if (what == "power drop") info.ParseRdtResultForBank(0, 1, 0, Result(static_cast<std::uint32_t>(-14)).b);
        if (what == "rdt fail") info.ParseRdtResultForBank(0, 1, 0, Result(static_cast<std::uint32_t>(-1)).b);
        if (what == "dram") {
            // Status -13 gives the DRAM text; the word at offset 4 is all ones here.
            info.ParseRdtResultForBank(0, 1, 0, Result(static_cast<std::uint32_t>(-13)).Put32(4, 0xFFFFFFFF).b);
            info.ParseRdtResultForBank(0, 2, 0, 1, 0);  // after a DRAM failure the walk ends
        }
        int failed = 7;
        std::wstring text;
        info.FormatRdtFailInfo(&failed, &text);
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(text, c.text);
    }
    // All banks passed: no failure, and the text is left alone.
    RdtResultInfo info;
    info.ParseRdtResultForBank(0, 0, 0, Result(0).b);
    int failed = 7;
    std::wstring text = L"kept";
    info.FormatRdtFailInfo(&failed, &text);
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(text, L"kept");
}

// Tables are looked for in every bank, not only the first; a table without data takes
// no file number.
TEST_F(RdtReport, TableFilesNumberedByWhatIsWritten) {
    // Table 0 goes to rdt_1, table 2 to rdt_2 and table 3 to rdt_3. Table 1, absent, is only
    // logged.
    RecordTables();
    dctest::LogCapture log;
    ASSERT_EQ(info_.SaveRdtResultToFile(Base(), 0), 1);
    const std::string title = "      CH      CE     LUN   Round   Index   Data\n";
    // One-byte items, two rounds of four, for bank CH1 CE2 LUN0; rounds count from 1 and indices
    // from 0.
    EXPECT_EQ(File(1), kBom + "ECC TABLE HEADER\n" + title +
                           "       1        2        0        1        0        1\n"
                           "       1        2        0        1        1        2\n"
                           "       1        2        0        1        2        3\n"
                           "       1        2        0        1        3        4\n"
                           "       1        2        0        2        0        5\n"
                           "       1        2        0        2        1        6\n"
                           "       1        2        0        2        2        7\n"
                           "       1        2        0        2        3        8\n");
    EXPECT_EQ(File(2), kBom + "ERASE AFTER READ\n" + title +
                           "       1        2        0        1        0     4660\n"
                           "       1        2        0        1        1    65535\n");
    // A six-byte item gives its low four bytes.
    EXPECT_EQ(File(3), kBom + "WIDE\n" + title + "       1        2        0        1        0 67305985\n");
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "rdt_4.dat"));
    EXPECT_TRUE(log.Has(L"RdtResultInfo::SaveTableInfoToFile -> [DUT 1] Table 1 no data\n"));
    // The bank without a result is still visited and logged with zero rounds, items and size.
    EXPECT_TRUE(log.Has(
        L"RdtResultInfo::SaveTableInfoToFile -> [DUT 1] CH0 CE0 LUN0    round num: 0, item count: 0, item size: 0\n"));
    EXPECT_TRUE(log.Has(L"RdtResultInfo::SaveTableInfoToFile -> [DUT 1] Table 3 item size 6, low 4 bytes written\n"));
    // Index 6 is out of range: the call returns 0 and no file is created.
    EXPECT_EQ(info_.SaveTableInfoToFile(6, Base() + L"_x.dat", 0, L"w,ccs=UTF-8"), 0);
    EXPECT_TRUE(log.Has(L"RdtResultInfo::SaveTableInfoToFile -> [DUT 1] Table index invalid\n"));
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "rdt_x.dat"));
}

TEST_F(RdtReport, ByteTables) {
    RecordTables();
    // Mode "w" without ccs writes UTF-16LE units and no mark, so the expected text is compared as
    // UTF-16.
    ASSERT_EQ(info_.SaveEccTableToFile(Base() + L"_ecc.dat", 0, L"w"), 1);
    const std::u16string ecc = plat::ToUtf16(
        L"      CH      CE     LUN   Round   Index   MaxECC\n"
        L"       1        2        0        1        0        1\n");
    const std::string raw = ReadBytes(tmp_ / "rdt_ecc.dat");
    // Each further data line is 54 units: 8 for CH, 9 for each of the other five columns and the
    // newline. The ECC file shows one value per byte, so the 8 bytes of table 0 give eight lines.
    ASSERT_EQ(raw.size(), 2 * (ecc.size() + 7 * 54));  // eight lines of data
    EXPECT_EQ(raw.substr(0, 2 * ecc.size()), std::string(reinterpret_cast<const char*>(ecc.data()), 2 * ecc.size()));
    // Three tables: the erase times before write (table 1, absent here) and after read.
    ASSERT_EQ(info_.SaveEraseTimeBeforeWriteToFile(Base() + L"_before.dat", 0, L"w,ccs=UTF-8"), 1);
    ASSERT_EQ(info_.SaveEraseTimeAfterReadToFile(Base() + L"_after.dat", 0, L"w,ccs=UTF-8"), 1);
    EXPECT_EQ(ReadBytes(tmp_ / "rdt_before.dat"),
              kBom + "      CH      CE     LUN   Round   Index   EraseTimeBeforeWrite\n");
    // The erase-time file reads table 2 one byte per item: 0x34 and 0x12 print as 52 and 18, where
    // the table file read the same two bytes as 4660.
    EXPECT_EQ(ReadBytes(tmp_ / "rdt_after.dat"), kBom +
                                                     "      CH      CE     LUN   Round   Index   EraseTimeAfterRead\n"
                                                     "       1        2        0        1        0       52\n"
                                                     "       1        2        0        1        1       18\n");
    // Without tables nothing is written, and that is no failure.
    RdtResultInfo none;
    EXPECT_EQ(none.SaveEccTableToFile(Base() + L"_none.dat", 0, L"w,ccs=UTF-8"), 1);
    EXPECT_EQ(none.SaveEraseTimeAfterReadToFile(Base() + L"_none.dat", 0, L"w,ccs=UTF-8"), 1);
    EXPECT_FALSE(std::filesystem::exists(tmp_ / "rdt_none.dat"));
}

TEST_F(RdtReport, ScrambledFilesAreRawUtf16) {
    RecordFourBanks();
    ASSERT_EQ(info_.SaveRdtStatisticsToFile(Base() + L"_plain.dat", 0, L"w,ccs=UTF-8"), 1);
    // Scramble flag 1 writes raw UTF-16LE units, each passed through ScrambleUnit, with no mark
    // even though the mode names UTF-8.
    ASSERT_EQ(info_.SaveRdtStatisticsToFile(Base() + L"_0.dat", 1, L"w,ccs=UTF-8"), 1);
    const std::string plain = ReadBytes(tmp_ / "rdt_plain.dat");
    const std::string scrambled = File(0);
    // An odd byte count would mean the file does not hold whole 16-bit units.
    ASSERT_EQ(scrambled.size() % 2, 0u);
    std::u16string units;
    for (std::size_t i = 0; i < scrambled.size(); i += 2) {
        // Units are rebuilt little-endian, low byte first.
        const auto unit = static_cast<std::uint16_t>(static_cast<unsigned char>(scrambled[i]) |
                                                     static_cast<unsigned char>(scrambled[i + 1]) << 8);
        units.push_back(static_cast<char16_t>(RdtResultInfo::UnscrambleUnit(unit)));
    }
    EXPECT_EQ(plat::FromUtf16(units), plat::FromFsPath(plain.substr(3)));  // no mark, the same text
}

TEST(RdtReportScramble, EveryUnitRoundTripsThroughAFile) {
    std::set<std::uint16_t> images;
    std::wstring all;
    // Every 16-bit unit is scrambled and unscrambled. 65536 distinct images show that ScrambleUnit
    // is one-to-one over the whole range.
    for (std::uint32_t u = 0; u <= 0xFFFF; ++u) {
        const auto unit = static_cast<std::uint16_t>(u);
        const std::uint16_t s = RdtResultInfo::ScrambleUnit(unit);
        EXPECT_EQ(RdtResultInfo::UnscrambleUnit(s), unit);
        images.insert(s);
        all.push_back(static_cast<wchar_t>(u));
    }
    EXPECT_EQ(images.size(), 65536u);
    // Scrambled, the units include lone surrogates, which no UTF-8 file could carry: the
    // file must hold the raw units for the text to come back.
    dctest::TempFolder tmp(false);
    const std::wstring path = plat::NarrowToWide((tmp / "all.dat").string());
    // Opened with true and written with flag 1, the file must hold exactly two bytes per unit and
    // no mark, and unscrambling each unit must give the text back.
    auto file = RdtReportFile::Open(path, L"w,ccs=UTF-8", true);
    ASSERT_TRUE(file);
    RdtResultInfo::WriteLineToFile(all, file.get(), 1);
    ASSERT_TRUE(file->Close());
    const std::string bytes = ReadBytes(tmp / "all.dat");
    ASSERT_EQ(bytes.size(), 2u * 65536u);
    std::wstring back;
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        const auto unit = static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[i]) |
                                                     static_cast<unsigned char>(bytes[i + 1]) << 8);
        back.push_back(static_cast<wchar_t>(RdtResultInfo::UnscrambleUnit(unit)));
    }
    // On a mismatch, std::mismatch gives the first differing index for the message.
    EXPECT_TRUE(back == all) << "the unscrambled file differs from the text first at unit "
                             << std::mismatch(back.begin(), back.end(), all.begin(), all.end()).first - back.begin();
}

TEST_F(RdtReport, OpenAndWriteFailuresAreReported) {
    RecordTables();
    dctest::LogCapture log;
    const std::wstring missingFolder = tmp_.wide() + L"no/such/rdt";
    // A missing folder fails the opens of both the statistics file and the table files. Each
    // failure is logged, and the whole save returns 0.
    EXPECT_EQ(info_.SaveRdtResultToFile(missingFolder, 0), 0);
    EXPECT_TRUE(log.Has(L"RdtResultInfo::SaveRdtStatisticsToFile -> [DUT 1] Open log file fail\n"));
    EXPECT_TRUE(log.Has(L"RdtResultInfo::SaveTableInfoToFile -> [DUT 1] Open log file fail\n"));
    // A full device takes the open and refuses the bytes.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    log.Clear();
    // /dev/full accepts the open but not the bytes, so every Save returns 0; the statistics save
    // logs the path.
    EXPECT_EQ(info_.SaveRdtStatisticsToFile(L"/dev/full", 0, L"w,ccs=UTF-8"), 0);
    EXPECT_TRUE(log.Has(L"RdtResultInfo::SaveRdtStatisticsToFile -> [DUT 1] Write log file fail: /dev/full\n"));
    EXPECT_EQ(info_.SaveTableInfoToFile(0, L"/dev/full", 0, L"w,ccs=UTF-8"), 0);
    EXPECT_EQ(info_.SaveEccTableToFile(L"/dev/full", 0, L"w,ccs=UTF-8"), 0);
}

TEST_F(RdtReport, ModeStrings) {
    const std::wstring path = tmp_.wide() + L"m.dat";
    struct Case {
        const wchar_t* mode;
        bool opens;
        std::string bytes;  // of "A\n" written once
    };
    // ccs is matched ignoring case, and a space may follow the comma. UTF-16LE and UNICODE write
    // the FF FE mark; plain "w" and "w+b" write UTF-16LE with no mark. Read modes, unknown
    // letters, an empty mode and unknown encodings do not open.
    const Case cases[] = {
        {L"w,ccs=UTF-8", true, kBom + "A\n"},
        {L"wt, ccs=utf-8", true, kBom + "A\n"},
        {L"w,ccs=UTF-16LE", true,
         std::string("\xFF\xFE"
                     "A\0\n\0",
                     6)},
        {L"wb,ccs=UNICODE", true,
         std::string("\xFF\xFE"
                     "A\0\n\0",
                     6)},
        {L"w", true, std::string("A\0\n\0", 4)},
        {L"w+b", true, std::string("A\0\n\0", 4)},
        {L"r", false, ""},
        {L"rw", false, ""},
        {L"wa", false, ""},
        {L"", false, ""},
        {L"w,ccs=latin1", false, ""},
        {L"x", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.mode));
        std::filesystem::remove(tmp_ / "m.dat");
        auto file = RdtReportFile::Open(path, c.mode, false);
        ASSERT_EQ(static_cast<bool>(file), c.opens);
        if (!file) continue;
        file->Write(u"A\n");
        ASSERT_TRUE(file->Close());
        EXPECT_EQ(ReadBytes(tmp_ / "m.dat"), c.bytes);
    }
    // Appending puts no second mark between the texts; "w" replaces the file.
    for (const wchar_t* mode : {L"w,ccs=UTF-8", L"a,ccs=UTF-8", L"a,ccs=UTF-8"}) {
        auto file = RdtReportFile::Open(path, mode, false);
        ASSERT_TRUE(file);
        file->Write(u"\u2103\r\n");
        ASSERT_TRUE(file->Close());
    }
    EXPECT_EQ(ReadBytes(tmp_ / "m.dat"), kBom + "\xE2\x84\x83\r\n\xE2\x84\x83\r\n\xE2\x84\x83\r\n");
}

// "w" replaces the file the path names, through a symbolic link; a report that cannot be
// written whole leaves the old one as it was.
TEST_F(RdtReport, AReplacedReportKeepsTheOldOneUntilItIsWhole) {
    const std::filesystem::path file = tmp_ / "r.dat", link = tmp_ / "link.dat";
    std::ofstream(file, std::ios::binary) << "old report";
    std::filesystem::create_symlink(file, link);
    const std::u16string longText(4000, u'x');
    {
        auto report = RdtReportFile::Open(plat::FromFsPath(link.string()), L"w,ccs=UTF-8", false);
        ASSERT_TRUE(report);
        // With the size limit, the 4000-unit write fails and Close returns false.
        dctest::FileSizeLimit limit(1024);
        report->Write(longText);
        EXPECT_FALSE(report->Close());
    }
    // The link's target keeps its old bytes.
    EXPECT_EQ(ReadBytes(file), "old report");
    {
        auto report = RdtReportFile::Open(plat::FromFsPath(link.string()), L"w,ccs=UTF-8", false);
        ASSERT_TRUE(report);
        report->Write(u"new\r\n");
        // A second report on the same target is opened and never closed. It is dropped when it
        // leaves scope.
        auto unclosed = RdtReportFile::Open(plat::FromFsPath(file.string()), L"w,ccs=UTF-8", false);
        ASSERT_TRUE(unclosed);
        unclosed->Write(u"never closed\r\n");
        EXPECT_TRUE(report->Close());
    }  // the unclosed one goes without replacing anything
    // The link stays a link, and the new text lands in its target.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadBytes(file), kBom + "new\r\n");
    std::set<std::string> names;
    // Besides the link and its target, no file remains in the folder after either report.
    for (const auto& e : std::filesystem::directory_iterator(tmp_.path())) names.insert(e.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"link.dat", "r.dat"}));
}

TEST(RdtReportText, BytesToHexString) {
    std::wstring text = L"ID:";
    const std::uint8_t bytes[] = {0x98, 0x3A, 0x00, 0xFF};
    // Each byte is appended as a space and two lowercase hex digits; an empty span appends nothing
    // and leaves the text as it was.
    RdtResultInfo::BytesToHexString(bytes, &text);
    EXPECT_EQ(text, L"ID: 98 3a 00 ff");
    RdtResultInfo::BytesToHexString({}, &text);
    EXPECT_EQ(text, L"ID: 98 3a 00 ff");
}

}  // namespace
