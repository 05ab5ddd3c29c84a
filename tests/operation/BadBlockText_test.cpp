// The device error list as bad-block text: one line per bank by its entry count and error
// type, the bounds of the list, and the step that keeps the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operation/OperationFixture.h"

namespace {

// Build in SetUp gives each test a fresh operation object and simulated device to read the list
// from.
class BadBlockTextTest : public optest::OperationTest {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        Build(optest::kQM4340Sata);
    }
    // The mailbox as the firmware leaves it: the word count, then the words.
    void WriteErrorList(const std::vector<std::uint32_t>& words) {
        // The count word goes first, then word i at errInfo + 4*i; word 3, for example, lands at
        // errInfo + 12.
        ASSERT_TRUE(sim::TheBench().WriteWord(key_, family_.errCount, static_cast<std::uint32_t>(words.size())));
        for (std::size_t i = 0; i < words.size(); ++i)
            ASSERT_TRUE(sim::TheBench().WriteWord(key_, family_.errInfo + 4 * static_cast<std::uint32_t>(i), words[i]));
    }
    // RetriveBadBlockInfo returns 1 on success. Failure tests pass 0 and still read the text,
    // which is then "Device operation fail".
    std::wstring Decode(int expected = 1) {
        std::wstring text;
        EXPECT_EQ(op_->RetriveBadBlockInfo(&text), expected);
        return text;
    }
};

// As the tests read it, the high half is the channel and the low half the CE: 0x00010002 is CH1
// CE2 and 0x00070000 is CH7 CE0.
constexpr std::uint32_t kCh1Ce2 = 0x00010002;
// The type goes in the high half and the count in the low half; for example, What(0xFF04, 3) is
// 0xFF040003. An entry is a bank word followed by one of these.
std::uint32_t What(std::uint32_t type, std::uint32_t count) { return type << 16 | count; }

TEST_F(BadBlockTextTest, EachBankGetsTheLineOfItsEntryCountAndType) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> words;
        std::wstring text;
    };
    // The count is right-aligned in four places ("Get   12"). A read error alone is the line,
    // whatever follows it. A third entry for one bank leaves no line, and an odd trailing word is
    // ignored.
    const Case cases[] = {
        {"one pass entry", {kCh1Ce2, What(0, 12)}, L"\r\n\tCH1 CE2 PASS; Get   12 bad blocks"},
        {"one fail entry", {kCh1Ce2, What(0xFF00, 7)}, L"\r\n\tCH1 CE2 FAIL; Get    7 bad blocks"},
        {"one block-0 entry", {kCh1Ce2, What(0xFF01, 3)}, L"\r\n\tCH1 CE2 Block0 Test Fail; Get    3 bad blocks"},
        {"one read error", {kCh1Ce2, What(0x1234, 9)}, L"\r\n\tCH1 CE2 Read Error(0x1234)"},
        {"pass, then new bad blocks",
         {kCh1Ce2, What(0, 12), kCh1Ce2, What(0xFF04, 3)},
         L"\r\n\tCH1 CE2 PASS; Get   12 bad blocks; New bad blocks 3"},
        {"fail, then new bad blocks",
         {kCh1Ce2, What(0xFF00, 5), kCh1Ce2, What(0xFF04, 1)},
         L"\r\n\tCH1 CE2 FAIL; Get    5 bad blocks; New bad blocks 1"},
        {"new bad blocks, then block-0 fail",
         {kCh1Ce2, What(0xFF04, 2), kCh1Ce2, What(0xFF01, 4)},
         L"\r\n\tCH1 CE2 Block0 Test Fail; Get    4 bad blocks; New bad blocks 2"},
        {"read error, then new bad blocks",
         {kCh1Ce2, What(0x0042, 0), kCh1Ce2, What(0xFF04, 9)},
         L"\r\n\tCH1 CE2 Read Error(0x0042)"},
        {"a third entry empties the line",
         {kCh1Ce2, What(0, 12), kCh1Ce2, What(0xFF04, 3), kCh1Ce2, What(0, 1)},
         L""},
        {"three read errors", {kCh1Ce2, What(5, 0), kCh1Ce2, What(6, 0), kCh1Ce2, What(7, 0)}, L""},
        {"banks in bank order, not list order",
         {0x00070007, What(0xFF00, 1), 0x00000000, What(0, 0)},
         L"\r\n\tCH0 CE0 PASS; Get    0 bad blocks\r\n\tCH7 CE7 FAIL; Get    1 bad blocks"},
        {"a word without its pair is left out", {kCh1Ce2, What(0, 12), kCh1Ce2}, L"\r\n\tCH1 CE2 PASS; Get   12 bad blocks"},
        {"an empty list", {}, L""},
    };
    for (const Case& c : cases) {
        WriteErrorList(c.words);
        EXPECT_EQ(Decode(), c.text) << c.name;
    }
}

TEST_F(BadBlockTextTest, TwoEntriesFillOneRecordAndTheLogNamesEveryBank) {
    WriteErrorList({kCh1Ce2, What(0, 12), kCh1Ce2, What(0xFF04, 3)});
    EXPECT_EQ(Decode(), L"\r\n\tCH1 CE2 PASS; Get   12 bad blocks; New bad blocks 3");
    // CH1 CE2 is record 10, that is channel * 8 + CE, which gives the 64 banks of CH0 CE0 to CH7
    // CE7.
    const BankErrInfo& bank = op_->m_bankErrInfo[10];
    EXPECT_EQ(bank.count, 2);
    EXPECT_EQ(bank.ch, 1);
    EXPECT_EQ(bank.ce, 2);
    EXPECT_EQ(bank.errorType, 0);
    EXPECT_EQ(bank.badBlocks, 12);
    EXPECT_EQ(bank.newBadBlocks, 3);
    // 65284 is 0xFF04 written in decimal.
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] CH1 CE2, errorType: 65284, get 3 bad blocks\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperation::RetriveBadBlockInfo -> [DUT 0] Bad block info for bank(10): "
                         L"\r\n\tCH1 CE2 PASS; Get   12 bad blocks; New bad blocks 3\n"));
    // 63 is the 64 banks minus the one that has entries.
    EXPECT_EQ(log_.Count(L"MPTestOperation::RetriveBadBlockInfo -> [DUT 0] No bad block info for this bank("), 63u);
}

TEST_F(BadBlockTextTest, ADecodeStartsFromEmptyRecords) {
    // Counting on from an earlier list would turn one entry into the two-entry line.
    WriteErrorList({kCh1Ce2, What(0xFF00, 4)});
    const std::wstring first = Decode();
    EXPECT_EQ(first, L"\r\n\tCH1 CE2 FAIL; Get    4 bad blocks");
    // Decoding the same list again gives the same text, and the count stays 1 instead of growing
    // to 2.
    EXPECT_EQ(Decode(), first);
    EXPECT_EQ(op_->m_bankErrInfo[10].count, 1);
    WriteErrorList({0x00000001, What(0, 2)});
    EXPECT_EQ(Decode(), L"\r\n\tCH0 CE1 PASS; Get    2 bad blocks") << "no line left from the list before";
    EXPECT_EQ(op_->m_bankErrInfo[10].count, 0);
}

TEST_F(BadBlockTextTest, EntriesNamingNoBankAreSkipped) {
    // 0x00080000 is CH8 CE0 and 0xFFFFFFFF is CH65535 CE65535; both lie outside the 8 by 8 array.
    WriteErrorList({0x00080000, What(0, 1), 0x00000008, What(0, 2), 0xFFFFFFFF, What(0xFF00, 3), 0x00070000,
                    What(0, 4)});
    EXPECT_EQ(Decode(), L"\r\n\tCH7 CE0 PASS; Get    4 bad blocks");
    EXPECT_TRUE(log_.Has(L"CH8 CE0 outside the flash array, entry skipped\n"));
    EXPECT_TRUE(log_.Has(L"CH0 CE8 outside the flash array, entry skipped\n"));
    EXPECT_TRUE(log_.Has(L"CH65535 CE65535 outside the flash array, entry skipped\n"));
}

TEST_F(BadBlockTextTest, AListLongerThanItsBufferIsRefused) {
    WriteErrorList({});
    // The count alone is raised past the 1024-word buffer, and the decode must fail before
    // reading.
    ASSERT_TRUE(sim::TheBench().WriteWord(key_, family_.errCount, 1025));
    EXPECT_EQ(Decode(0), L"Device operation fail");
    EXPECT_TRUE(log_.Has(L"Error msg count 1025 words exceeds 1024, refused\n"));
    // 1024 words fill the buffer exactly: 512 entries for CH0 CE0 (the words read 0).
    ASSERT_TRUE(sim::TheBench().WriteWord(key_, family_.errCount, 1024));
    // 512 entries for one bank is more than two, so by the third-entry rule there is no line.
    EXPECT_EQ(Decode(), L"");
    EXPECT_EQ(op_->m_bankErrInfo[0].count, 512);
}

TEST_F(BadBlockTextTest, AListThatCannotBeReadGivesTheOperationFailText) {
    WriteErrorList({kCh1Ce2, What(0, 12)});
    ASSERT_TRUE(sim::TheBench().AddFault(key_, "VaReadReg", Calls("VaReadReg", "NvmeReadReg") + 2));
    EXPECT_EQ(Decode(0), L"Device operation fail");
    EXPECT_TRUE(log_.Has(L"MPTestOperation::RetriveFlashInfo -> [DUT 0] Read reg fail\n"));
    ASSERT_TRUE(sim::TheBench().AddFault(key_, "VaOpenByInst"));
    EXPECT_EQ(Decode(0), L"Device operation fail");
}

TEST_F(BadBlockTextTest, TheStepKeepsTheTextAndReportsItsOutcome) {
    WriteErrorList({kCh1Ce2, What(0xFF01, 6)});
    // Step index 3 shows as "Step 03" in the title.
    op_->m_nStepIndex = 3;
    op_->m_strBadBlockInfo = L"from before";
    EXPECT_EQ(op_->GetBadBlockInfo(), 1);
    EXPECT_EQ(op_->m_strBadBlockInfo, L"\r\n\tCH1 CE2 Block0 Test Fail; Get    6 bad blocks");
    const std::wstring title = L"-- Step 03 -- Get bad block info  ->";
    EXPECT_EQ(Texts(WM_START_WAITING), std::vector<std::wstring>{title});
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{title + L" Pass"});
    EXPECT_EQ(window_.sink.Numbers(),
              (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));

    window_.sink.Clear();
    ASSERT_TRUE(sim::TheBench().AddFault(key_, "VaReadReg"));
    EXPECT_EQ(op_->GetBadBlockInfo(), 0);
    // The old text is emptied at the start of the step, so a failure leaves it empty rather than
    // holding the earlier text. The stop-waiting message still comes last.
    EXPECT_EQ(op_->m_strBadBlockInfo, L"") << "emptied at the start of the step";
    EXPECT_EQ(LastInfo(), title + L" Fail");
    EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);
}

}  // namespace
