// The QM4230 bad-block read on a simulated drive: the read-ID with the family's done code,
// the map published as die-mapping words, the walk over the banks they name (LLF and
// whole-system forms), the RDT entry, the flash-ID check and the error-list text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operation/QM4230Fixture.h"

namespace {

using optest::kQmIdAText;
using optest::kQmIdBText;

// Prefix of the bad-block read's waiting and result texts.
constexpr const wchar_t* kTitle = L"-- Load Bad Block Info --  ->";

class QM4230WalkTest : public optest::QM4230Test {
protected:
    // Each RDT execution is one NvmeLlfExecute call, so this counts the banks the walk started.
    unsigned Executes() const { return Calls("", "NvmeLlfExecute"); }
    // Die-mapping words of a map that puts banks 0, 1, 2 ... on the given positions and
    // numbers the other positions after them; bankNum as given.
    static void PublishBanks(const std::vector<std::pair<int, int>>& banks, const wchar_t* bankNum) {
        // Maps the 64 positions, numbered channel × 8 + CE. Listed banks get 0, 1, 2 in order and
        // every other position the next free number. For banks (5,3), (2,6) and (0,0), position 43
        // gets 0, 22 gets 1 and 0 gets 2, while positions 1, 2 and 3 get 3, 4 and 5.
        std::array<int, 64> map;
        map.fill(-1);
        int next = 0;
        for (const auto& [ch, ce] : banks) map[static_cast<std::size_t>(ch * 8 + ce)] = next++;
        for (int& n : map)
            if (n < 0) n = next++;
        // Sixteen words of four positions each, lowest byte first: word 0 of the example above is
        // 0x05040302.
        for (int k = 0; k < 16; ++k) {
            std::uint32_t word = 0;
            for (int b = 0; b < 4; ++b) word |= static_cast<std::uint32_t>(map[static_cast<std::size_t>(4 * k + b)]) << (8 * b);
            SetFw(DieMappingKey(k), plat::Format(L"0x%X", word));
        }
        // The bank count is written as given, so tests can publish a count that disagrees with the
        // map.
        SetFw(L"0xc58_2_BankNum", bankNum);
    }
};

// ---- the read-ID ----

TEST_F(QM4230WalkTest, TheReadIdEndsDoneWithCode202DButAnRdtWithItHasNoResult) {
    // The firmware ends its read-ID with 0x202D; here its RDTs end with that code too.
    BuildQM4230(IdKeys(Positions({{0, 0}, {6, 0}, {7, 0}})) + "LlfPolls=2\nLlfError=0x202D\nLlfErrorOn=Execute\n");
    // LlfError applies here to RDT executions only, so the read-ID can end done with 0x202D while
    // each RDT fails with it.
    const auto start = clock_.clock().NowMs();
    EXPECT_EQ(qm_->RetriveFlashInfo(), 1);
    // LlfPolls=2 means three reads of the response, 50 ms before each: 150 ms.
    EXPECT_EQ(clock_.clock().NowMs() - start, 3u * 50u) << "50 ms before each of the three reads";
    EXPECT_EQ(qm_->m_arrFlashId[0], kQmIdAText);
    // A position without flash reads as eight bytes of ff.
    EXPECT_EQ(qm_->m_arrFlashId[1], L"ff ff ff ff ff ff ff ff");
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] Runing [100 / 100]\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::PassReadFlashIdCmd -> [DUT 0] Llf response success\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::PassReadFlashIdCmd -> [DUT 0] Retry to get resp: 2\n"));

    EXPECT_EQ(qm_->ReadAllChCeRdtResult(), 1);
    // The walk returns 1 with both banks recorded, but each bank is marked not valid and keeps the
    // code 0x202D.
    ASSERT_EQ(qm_->m_nBankCount, 2);
    EXPECT_EQ(qm_->m_bankResult[0].valid, 0);
    EXPECT_EQ(qm_->m_bankResult[0].errorCode, 0x202D);
}

TEST_F(QM4230WalkTest, AFailedReadIdLeavesNoIds) {
    struct Case {
        const char* keys;
        const wchar_t* log;
        unsigned polls;
    };
    // An LLF error stops after one poll. A job that never ends gets 100 polls of 50 ms, 5000 ms in
    // all. The command or the resp-state clear failing means no poll, since the clear comes before
    // the command.
    const Case cases[] = {
        {"LlfError=0x0300\n", L"PassReadFlashIdCmd -> [DUT 0] Llf response get error\n", 1},
        {"LlfNeverEnds=1\n", L"PassReadFlashIdCmd -> [DUT 0] Read flash id timeout\n", 100},
        {"Fail=NvmeLlfReadId\n", L"PassReadFlashIdCmd -> [DUT 0] Read flash id command fail\n", 0},
        {"Fail=NvmeLlfResp\n", L"PassReadFlashIdCmd -> [DUT 0] Llf response fail\n", 1},
        {"Fail=NvmeWriteReg\n", L"PassReadFlashIdCmd -> [DUT 0] Clear resp state fail\n", 0},
    };
    for (const Case& c : cases) {
        BuildQM4230(c.keys);
        const auto start = clock_.clock().NowMs();
        EXPECT_EQ(qm_->RetriveFlashInfo(), 0) << c.keys;
        // No failure leaves any IDs behind.
        EXPECT_TRUE(qm_->m_arrFlashId.empty()) << c.keys;
        EXPECT_TRUE(log_.Has(std::wstring(L"MPTestOperationQM4230Nvme::") + c.log)) << c.keys;
        EXPECT_EQ(Calls("", "NvmeLlfResp"), c.polls) << c.keys;
        if (c.polls == 100) {
            EXPECT_EQ(clock_.clock().NowMs() - start, 5000u);
        }
    }
}

// ---- the bad-block read ----

TEST_F(QM4230WalkTest, TheBadBlockReadPublishesTheMapAndWalksTheBanksInBankOrder) {
    // Bad blocks read as channel.CE.LUN:block:reason, so both entries fall on CH1 CE0 LUN 0.
    BuildQM4230(IdKeys(Positions({{0, 0}, {0, 1}, {1, 0}, {1, 1}}), Positions({{5, 5}})) + "NandBlocks=300\n" +
                "BadBlocks=1.0.0:17:0, 1.0.0:40:4\n");
    EXPECT_EQ(op_->TryToRetriveBadBlockInfo(), 1);  // slot 32
    EXPECT_EQ(Fw(L"0xc58_2_BankNum"), L"4");
    // Word 0 packs positions 0 to 3 lowest byte first: CH0 CE0 holds bank 0 and CH0 CE1 holds bank
    // 2, matching the walk order checked below.
    EXPECT_EQ(Fw(DieMappingKey(0)), L"0xC040200");
    EXPECT_EQ(Fw(DieMappingKey(1)), L"0x2C241C14");
    EXPECT_EQ(Fw(DieMappingKey(15)), L"0x3F39332B") << "CH7 CE4..7 hold 43, 51, 57, 63";
    // Banks are numbered CE first, then channel, so CH1 CE0 is bank 1 before CH0 CE1.
    EXPECT_EQ(Banks(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {0, 1}, {1, 1}}));
    // The RDT selector is the channel in the high nibble and the CE in the low one, for example
    // 0x10 for CH1 CE0.
    EXPECT_EQ(RdtSelectors(), (std::vector<std::uint32_t>{0x00, 0x10, 0x01, 0x11}));
    const auto args = LastArgs();
    EXPECT_EQ(args.a, 0u) << "mode 0: the drive is no whole system";
    EXPECT_EQ(args.c, 0u);
    // Each bank's own result: CH1 CE0 (bank 1) holds the two bad blocks.
    EXPECT_EQ(qm_->m_nEccTableBankCount, 4);
    EXPECT_EQ(qm_->m_bankResult[1].valid, 1);
    EXPECT_EQ(qm_->m_bankResult[1].pass, 1);
    EXPECT_EQ(qm_->m_bankResult[1].badBlockCount, 2);
    EXPECT_EQ(qm_->m_bankResult[1].BadBlockEntry(1).blockIndex, 40);
    EXPECT_EQ(qm_->m_bankResult[0].badBlockCount, 0);
    // The block count per bank is taken from the drive's NandBlocks value.
    EXPECT_EQ(qm_->m_nBsNumber, 300);
    EXPECT_EQ(Texts(WM_START_WAITING), std::vector<std::wstring>{kTitle});
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{std::wstring(kTitle) + L" Pass"});
    const auto numbers = window_.sink.Numbers();
    ASSERT_FALSE(numbers.empty());
    // The run ends with the RDT-result message, carrying no text when it passes.
    EXPECT_EQ(numbers.back(), WM_UPDATE_RDT_RESULT);
    EXPECT_FALSE(window_.sink.Messages().back().text.has_value());
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::RetriveBadBlockInfo -> [DUT 0] Return: 1\n"));
    // Each published word is logged as it is stored in the configuration.
    EXPECT_TRUE(log_.Has(L"NandFlashConfig::AddConfigIniFile -> Set item(0x7cc_4_FC_DIE_MAPPING_CE15) : 0x3F39332B\n"));
}

TEST_F(QM4230WalkTest, AFailedPartEndsTheReadWithTheFailTextAfterTheStep) {
    struct Case {
        const char* keys;
        bool ids;
        const wchar_t* log;
        const wchar_t* bankNum;
    };
    // A read-ID error and a failed ID check both stop before the map is published. An RDT failure
    // on the second bank comes after it, so BankNum holds 4.
    const Case cases[] = {
        {"LlfError=0x0300\nLlfErrorOn=ReadId\n", true, L"RetriveFlashInfo fail\n", L"<none>"},
        {"", false, L"CheckAndGetFlashId fail\n", L"<none>"},
        {"Fail=NvmeLlfExecute@2\n", true, L"ReadAllChCeRdtResult fail\n", L"4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        NandFlashConfig::ClearConfigInfo();
        BuildQM4230(IdKeys(c.ids ? Positions({{0, 0}, {0, 1}, {1, 0}, {1, 1}}) : std::bitset<64>()) + c.keys);
        EXPECT_EQ(op_->TryToRetriveBadBlockInfo(), 0);
        EXPECT_TRUE(log_.Has(std::wstring(L"MPTestOperationQM4230Nvme::RetriveBadBlockInfo -> ") + c.log));
        EXPECT_EQ(Fw(L"0xc58_2_BankNum"), c.bankNum);
        // On failure the result text and the fail text follow the stop of the waiting indicator.
        EXPECT_EQ(window_.sink.Numbers(), (std::vector<std::uint32_t>{WM_START_WAITING, WM_STOP_WAITING,
                                                                      WM_UPDATE_DEVICE_INFO, WM_UPDATE_RDT_RESULT}));
        const auto messages = window_.sink.Messages();
        EXPECT_EQ(messages[2].text, std::wstring(kTitle) + L" Fail");
        EXPECT_EQ(messages[3].text, L"Get bad block info fail");
    }
}

// ---- the walk ----

TEST_F(QM4230WalkTest, TheWalkGoesOverTheBanksTheWordsName) {
    BuildQM4230();
    // The count 3 matches the three listed banks, so the walk visits exactly them.
    PublishBanks({{5, 3}, {2, 6}, {0, 0}}, L"3");
    EXPECT_EQ(qm_->ReadAllChCeRdtResult(), 1);
    EXPECT_EQ(Banks(), (std::vector<std::pair<int, int>>{{5, 3}, {2, 6}, {0, 0}}));
    // The selectors follow the published bank order, not position order.
    EXPECT_EQ(RdtSelectors(), (std::vector<std::uint32_t>{0x53, 0x26, 0x00}));
    EXPECT_EQ(qm_->m_nLunCountPerCe, 1);

    // Another walk starts from empty records.
    PublishBanks({{7, 7}}, L"1");
    // One bank now: the walk's records hold only CH7 CE0.
    EXPECT_EQ(qm_->ReadAllChCeRdtResult(), 1);
    EXPECT_EQ(Banks(), (std::vector<std::pair<int, int>>{{7, 7}}));
    EXPECT_EQ(RdtSelectors().back(), 0x77u);
}

TEST_F(QM4230WalkTest, ABankCountOf0PassesWithNoRecordsAndAnUnusableMapFailsBeforeTheDriveIsOpened) {
    struct Case {
        const wchar_t* bankNum;
        const wchar_t* word0;
        int result;
        unsigned opens;
    };
    // A count of 0 passes and still opens the drive once. Word 0x40020100 differs from the others
    // only in position 3 holding 0x40 (64), and that fails the parse. Counts of 65 and −3 are
    // refused too. All three failures happen before any open.
    const Case cases[] = {
        {L"0", L"0x03020100", 1, 1},
        {L"2", L"0x40020100", 0, 0},
        {L"65", L"0x03020100", 0, 0},
        {L"-3", L"0x03020100", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.bankNum));
        BuildQM4230();
        SetFw(L"0xc58_2_BankNum", c.bankNum);
        SetFw(DieMappingKey(0), c.word0);
        EXPECT_EQ(qm_->ReadAllChCeRdtResult(), c.result);
        // No case records a bank, and no RDT runs.
        EXPECT_EQ(qm_->m_nBankCount, 0);
        EXPECT_EQ(Executes(), 0u);
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, c.opens);
    }
    // Only the three refused maps log the parse failure.
    EXPECT_EQ(log_.Count(L"MPTestOperationQM4230Nvme::ReadAllChCeRdtResultLlf [DUT 0] Parse mapping fail\n"), 3u);
}

TEST_F(QM4230WalkTest, ACompleteResultIsFollowedByItsTablesAndAResultOfNoRdtIsNot) {
    // The empty status leaves each bank's result complete. With RdtStatus naming both default
    // banks, no RDT has run on them.
    for (const char* status : {"", "RdtStatus=6.0:5, 7.0:5\n"}) {
        SCOPED_TRACE(status);
        BuildQM4230(status);
        const bool complete = !*status;
        EXPECT_EQ(qm_->ReadAllChCeRdtResult(), 1);
        EXPECT_EQ(Banks(), (std::vector<std::pair<int, int>>{{6, 0}, {7, 0}})) << "the default words' first banks";
        EXPECT_EQ(qm_->m_nEccTableBankCount, complete ? 2 : 0);
        EXPECT_EQ(qm_->m_bankResult[1].tablesPresent, complete ? 1 : 0);
        // 8 blocks of result and, for a complete one, 4 of its 1632 bytes of tables.
        EXPECT_EQ(Calls("", "NvmeReadBlk"), complete ? 2u * (8u + 4u) : 2u * 8u);
    }
}

TEST_F(QM4230WalkTest, TheWholeSystemFormTakesEachBanksBlockStatusAndTheFirstBanksEraseCounts) {
    BuildQM4230("NandBlocks=100\nEraseCount=500\nBadBlocks=7.0.0:12:4\n");
    // The whole-system form reads block status instead of running RDTs.
    qm_->m_bWholeSystem = 1;
    EXPECT_EQ(qm_->ReadAllChCeRdtResult(), 1);
    EXPECT_EQ(Banks(), (std::vector<std::pair<int, int>>{{6, 0}, {7, 0}}));
    EXPECT_TRUE(RdtSelectors().empty()) << "no RDT command";
    const auto calls = sim::TheBench().BsInfoCalls(key_);
    ASSERT_EQ(calls.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(calls[i].channel, 6 + i);
        EXPECT_EQ(calls[i].chipEnable, 0);
        EXPECT_EQ(calls[i].lun, 0);
        // Each block-status request asks for 64 entries of the bank's CE on LUN 0.
        EXPECT_EQ(calls[i].count, 64u);
    }
    EXPECT_EQ(qm_->m_bankResult[0].badBlockCount, 0);
    EXPECT_EQ(qm_->m_bankResult[1].badBlockCount, 1);
    EXPECT_EQ(qm_->m_bankResult[1].BadBlockEntry(0).failReason, 4);
    EXPECT_EQ(qm_->m_nEccTableBankCount, 0);
    EXPECT_EQ(qm_->m_bEraseCountRead, 1);
    // 100 blocks × 2 bytes give 200 bytes, read only from the first bank.
    EXPECT_EQ(qm_->m_nEraseCountInfoSize, 200);
    ASSERT_EQ(qm_->m_nEraseCountSize, 200u);
    // Block b of CH6 CE0 (position 48): 500 + (37 b + 11 * 48) mod 64; CH7 CE0's differ.
    for (int b = 0; b < 100; ++b) {
        // Two bytes per block, low byte first.
        const int count = qm_->m_pEraseCount[2 * b] | qm_->m_pEraseCount[2 * b + 1] << 8;
        // 48 is CH6 CE0's position, 6 × 8 + 0. For block 1 the count is 500 + (37 + 528) mod 64 =
        // 500 + 53 = 553.
        ASSERT_EQ(count, 500 + (37 * b + 11 * 48) % 64) << b;
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::ReadDbtAndEraseCount -> [DUT 0] EraseCountInfoSize: 200\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::ReadDbtAndEraseCount -> [DUT 0] CH7 CE0 LUN0\n"));
}

TEST_F(QM4230WalkTest, AWholeSystemBankWithoutBlockStatusEndsTheWalk) {
    // Only CH7 CE0 has flash, so the first bank, CH6 CE0, returns no block status.
    BuildQM4230("NandPositions=7.0\n");
    qm_->m_bWholeSystem = 1;
    EXPECT_EQ(qm_->ReadAllChCeRdtResult(), 0);
    // The walk stops at the first bank, asking for block status only once.
    EXPECT_EQ(sim::TheBench().BsInfoCalls(key_).size(), 1u);
    EXPECT_EQ(qm_->m_nBankCount, 0);
    // After the failure no bank is kept and no erase-count buffer is left allocated.
    EXPECT_EQ(qm_->m_pEraseCount, nullptr);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::ReadDbtAndEraseCount -> [DUT 0] Get bs info fail\n"));
}

TEST_F(QM4230WalkTest, TheRdtEntryNeedsTheFlashPropertyBeforeItWalks) {
    BuildQM4230();
    // Without a flash-property table the detection reads the IDs and stops before the walk.
    EXPECT_EQ(qm_->RetriveRdtResult(), 0);
    EXPECT_EQ(RdtSelectors(), std::vector<std::uint32_t>{});
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::DetectFlashPropertyUpdateConfig -> [DUT 0] "
                         L"ParseIdToGetBankMappingGetFlashIndexList fail\n"));
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{std::wstring(kTitle) + L" Fail"});

    // Marking the flash property as detected lets the same entry walk the two default banks.
    g_bFlashPropertyDetected = 1;
    window_.sink.Clear();
    EXPECT_EQ(qm_->RetriveRdtResult(), 1);
    EXPECT_EQ(qm_->m_nBankCount, 2);
    EXPECT_EQ(window_.sink.Numbers(),
              (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::RetriveRdtResult -> [DUT 0] Return: 1\n"));
}

// ---- the flash-ID check ----

TEST_F(QM4230WalkTest, TheCheckFlagsTheBankPositionsThatHoldTheFirstValidId) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, std::wstring>> ids;  // over a table of ID A everywhere
        int result, bError;
        std::wstring text;
        std::vector<int> validAt;
    };
    const Case cases[] = {
        {"all equal", {}, 1, 0, L"\r\n", {48, 56}},
        {"a differing ID on bank 1", {{56, kQmIdBText}}, 0, 1, L"\r\n\tCH7 CE0 FAIL\r\n", {48}},
        {"the reference is the first valid ID", {{0, L"00 00 00 00 00 00 00 00"}, {1, kQmIdBText}}, 0, 1,
         L"\r\n\tCH6 CE0 FAIL\r\n\tCH7 CE0 FAIL\r\n", {}},
        {"an erased bank in upper case", {{48, L"FF FF FF FF FF FF FF FF"}}, 0, 1, L"\r\n\tCH6 CE0 FAIL\r\n", {56}},
        {"a reference in upper case is looked for in lower case", {{0, L"2C A4 08 32 A1 00 00 00"}}, 1, 0, L"\r\n",
         {48, 56}},
    };
    BuildQM4230();
    for (const Case& c : cases) {
        // The table, the flags and bError are reset before each case, with bError at −1, so each
        // case shows what the check writes.
        qm_->m_arrFlashId.assign(64, kQmIdAText);
        for (const auto& [k, id] : c.ids) qm_->m_arrFlashId[static_cast<std::size_t>(k)] = id;
        qm_->m_arrFlashIdValid.assign(64, 0);
        int bError = -1;
        std::wstring text;
        // The text gets one CRLF, tab and "CHx CEy FAIL" line per differing bank, and ends with
        // CRLF.
        EXPECT_EQ(qm_->CheckAllFlashId(&bError, &text), c.result) << c.name;
        EXPECT_EQ(bError, c.bError) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        EXPECT_EQ(ValidPositions(), c.validAt) << c.name;
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::CheckAllFlashId -> [DUT 0] Flash id(7, 0) invalid\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::CheckAllFlashId -> [DUT 0] Index: 56, id: " + std::wstring(kQmIdBText) + L"\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::FormatFlashIdFailInfo -> [DUT 0] bError: 1, \r\n\tCH7 CE0 FAIL\r\n\n"));
}

TEST_F(QM4230WalkTest, TheCheckFailsWithoutIdsAValidIdOrAUsableMap) {
    BuildQM4230();
    int bError = -1;
    std::wstring text = L"kept";
    // 63 IDs are one short of the 64 positions: the check fails before writing bError.
    qm_->m_arrFlashId.assign(63, kQmIdAText);
    EXPECT_EQ(qm_->CheckAllFlashId(&bError, &text), 0);
    EXPECT_EQ(bError, -1);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::CheckAllFlashId -> [DUT 0] Flash id count(63) invalid\n"));

    // With every position erased there is no reference, and bError stays 0.
    qm_->m_arrFlashId.assign(64, L"ff ff ff ff ff ff ff ff");
    EXPECT_EQ(qm_->CheckAllFlashId(&bError, &text), 0);
    EXPECT_EQ(bError, 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::CheckAllFlashId -> [DUT 0] No valid flash id\n"));

    // Each candidate must also name a flash-property entry once that is asked for.
    qm_->m_arrFlashId.assign(64, kQmIdAText);
    g_bCheckEachFlashId = 1;
    EXPECT_EQ(qm_->CheckAllFlashId(&bError, &text), 0);
    // With each-ID checking on, all 64 lookups fail for want of a flash-property table.
    EXPECT_EQ(log_.Count(L"NandFlashConfig::GetFlashIndex -> Can not find any flash property info\n"), 64u);
    g_bCheckEachFlashId = 0;

    // A bank count of 80 exceeds the 64 positions; the check then reports a mapping fault with
    // bError 1.
    SetFw(L"0xc58_2_BankNum", L"80");
    text.clear();
    EXPECT_EQ(qm_->CheckAllFlashId(&bError, &text), 0);
    EXPECT_EQ(bError, 1);
    EXPECT_EQ(text, L"\r\n\tBank mapping invalid");
}

// ---- the error-list text ----

class QM4230ErrorListTest : public QM4230WalkTest {
protected:
    void WriteErrorList(const std::vector<std::uint32_t>& words, std::uint32_t count) {
        // The count goes to the error-count register at 0xAFF0385C, and the words start at
        // 0xAFF03860, the error-info address.
        ASSERT_TRUE(sim::TheBench().WriteWord(key_, 0xAFF0385C, count));
        for (std::size_t i = 0; i < words.size(); ++i)
            ASSERT_TRUE(sim::TheBench().WriteWord(key_, 0xAFF03860 + 4 * static_cast<std::uint32_t>(i), words[i]));
    }
};

TEST_F(QM4230ErrorListTest, TheCodeChoosesHowTheListReads) {
    struct Case {
        std::uint16_t code;
        std::vector<std::uint32_t> words;
        const wchar_t* log;
        std::wstring lines;
    };
    // Pairs of words: the first names a position with the channel in its high half and the CE in
    // its low half, as 0x00020005 is CH2 CE5.
    const std::vector<std::uint32_t> pairs = {0x00020005, 0xFF000001, 0x00020005, 0xFF040002, 0x00040000, 0x00000007};
    // 0x0D00 reads RDT pairs, and skips the CH9 entry as outside the array. 0x0102 and 0x0800 list
    // only positions, CH2 CE5 once. 0x0401 sums bad and new bad blocks per position. Calibrate
    // takes positions then a frequency, and an empty list gives no lines.
    const Case cases[] = {
        {0x0D00, {0x00010002, 0x00000003, 0x00010002, 0xFF040001, 0x00090000, 0xFF000004, 0x00030004, 0x00AB0006}, L"Get rdt error",
         L"\r\n\tCH1 CE2 PASS; Get    3 bad blocks; New bad blocks 1\r\n\tCH3 CE4 Read Error(0x00ab)"},
        {0x0102, pairs, L"Get fw block fail", L"\r\n\tCH2 CE5 FAIL\r\n\tCH4 CE0 FAIL"},
        {0x0800, pairs, L"Get fw block fail", L"\r\n\tCH2 CE5 FAIL\r\n\tCH4 CE0 FAIL"},
        {0x0401, pairs, L"Get bad blocks error",
         L"\r\n\tCH2 CE5 FAIL; Get    1 bad blocks; New bad blocks 2\r\n\tCH4 CE0 FAIL; Get    7 bad blocks"},
        {0x0100, {0x00000001, 0x00030004, 800}, L"Calibrate fail",
         L"\r\n\tCH0 CE1 FAIL\r\n\tCH3 CE4 FAIL\r\n\tCalibrate Fail; Frequency: 800"},
        {0x0100, {}, L"Calibrate fail", L""},
        {0x0A00, {0x00010001, 0x00070007}, L"Get normal flash fail", L"\r\n\tCH1 CE1 FAIL\r\n\tCH7 CE7 FAIL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        BuildQM4230();
        // The count word equals the number of words written, so an empty list has count 0.
        WriteErrorList(c.words, static_cast<std::uint32_t>(c.words.size()));
        std::wstring text = L"old";
        EXPECT_EQ(qm_->FlashFailDetailInfo(c.code, L"Flash fail", &text), 1);
        // Any earlier content of the text is replaced, not appended to.
        EXPECT_EQ(text, plat::Format(L"Flash fail. ErrorCode: 0x%04x", c.code) + c.lines);
        EXPECT_TRUE(log_.Has(std::wstring(L"MPTestOperationQM4230Nvme::FlashFailDetailInfo -> [DUT 0] ") + c.log + L"\n"));
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::FlashFailDetailInfo -> [DUT 0] CH9 CE0 outside the flash array, "
                         L"entry skipped\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::FlashFailDetailInfo -> [DUT 0] Error list of 0 bytes holds no "
                         L"frequency\n"));
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] CH2 CE5 Get 2 bad blocks\n"));

    // The base reads 0x0800 as bad blocks.
    BuildQM4230();
    // Counts restart with this build, so the base call reads the same six words.
    WriteErrorList(pairs, static_cast<std::uint32_t>(pairs.size()));
    std::wstring text;
    // Calling the base class's version directly shows it reads 0x0800 as a bad-block list.
    op_->MPTestOperation::FlashFailDetailInfo(0x0800, L"Flash fail", &text);
    EXPECT_EQ(text, L"Flash fail. ErrorCode: 0x0800\r\n\tCH2 CE5 FAIL; Get    1 bad blocks; New bad blocks 2\r\n\tCH4 CE0 "
                    L"FAIL; Get    7 bad blocks");
}

TEST_F(QM4230ErrorListTest, AListThatCannotBeReadGivesTheDetailFailText) {
    for (const char* keys : {"", "Fail=NvmeReadReg@3\n", "Fail=NvmeOpenByInst\n"}) {
        SCOPED_TRACE(keys);
        BuildQM4230(keys);
        // The first case leaves the faults off but writes a count of 1025, above the limit of
        // 1024. The others write a proper count of 2 and fail the third register read or the open.
        WriteErrorList({0x00010001, 0x00000001}, *keys ? 2 : 1025);
        std::wstring text;
        // Even when the detail cannot be read the call returns 1, with ", Get detail info fail"
        // after the code.
        EXPECT_EQ(qm_->FlashFailDetailInfo(0x0D00, L"Flash fail", &text), 1);
        EXPECT_EQ(text, L"Flash fail. ErrorCode: 0x0d00, Get detail info fail");
    }
    EXPECT_TRUE(log_.Has(L"Error msg count 1025 words exceeds 1024, refused\n"));
}

}  // namespace
