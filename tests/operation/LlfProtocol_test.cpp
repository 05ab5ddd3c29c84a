// The LLF protocol of the operation object on a simulated drive: the response check, the
// poll loop of the LLF initialisation, what a failed response leaves behind, the texts of
// the error codes and the error list, and the drive-mode queries.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "foundation/ProcessLocks.h"
#include "operation/NandFlashConfig.h"
#include "tests/operation/OperationFixture.h"
#include "tests/support/LlfDownloads.h"

namespace {

using optest::OperationTest;

// Four head bytes decide: a nonzero error code in bytes 2 and 3 gives an error; otherwise a
// nonzero byte 0 or a byte-1 progress other than 100 keeps the job running. Only 00 64 00 00 is
// done; progress 0x65 (101) still reads as running.
TEST_F(OperationTest, CheckLlfResponseDecidesByErrorCodeThenStatusAndProgress) {
    Build(optest::kQM4340Sata);
    struct Case {
        std::array<std::uint8_t, 4> head;
        LlfRespStatus status;
    };
    const Case cases[] = {
        {{0x00, 0x64, 0x00, 0x00}, LLF_RESP_DONE},    {{0x01, 0x64, 0x00, 0x00}, LLF_RESP_RUNNING},
        {{0x00, 0x32, 0x00, 0x00}, LLF_RESP_RUNNING}, {{0x00, 0x64, 0x2D, 0x20}, LLF_RESP_ERROR},
        {{0x01, 0x10, 0x01, 0x00}, LLF_RESP_ERROR},   {{0x00, 0x00, 0x00, 0x01}, LLF_RESP_ERROR},
        {{0x00, 0x65, 0x00, 0x00}, LLF_RESP_RUNNING},
    };
    for (const Case& c : cases) {
        // A zeroed 512-byte response, so only the four copied head bytes can affect the answer.
        std::array<std::uint8_t, 512> resp{};
        std::copy(c.head.begin(), c.head.end(), resp.begin());
        EXPECT_EQ(op_->CheckLlfResponse(resp.data(), 512), c.status)
            << int(c.head[0]) << " " << int(c.head[1]) << " " << int(c.head[2]) << " " << int(c.head[3]);
    }
    // The code is read little-endian from bytes 2 and 3: 0x2D then 0x20 gives 0x202d.
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] ErrorCode: 0x202d\n"));
    // Progress byte 0x32 is 50, logged against 100.
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] Runing [50 / 100]\n"));
    std::array<std::uint8_t, 4> head{0x00, 0x64, 0x00, 0x00};
    // Three bytes cannot hold the code in bytes 2 and 3, so a head that would otherwise be done is
    // refused.
    EXPECT_EQ(op_->CheckLlfResponse(head.data(), 3), LLF_RESP_ERROR) << "too short to hold an error code";
    EXPECT_EQ(op_->CheckLlfResponse(nullptr, 512), LLF_RESP_ERROR);
}

// LlfInit refuses to run on a drive that lacks the LLF downloads, so every build here seeds them
// first.
class LlfInitTest : public OperationTest {
protected:
    // A drive that got its downloads, so that its LLF init runs.
    void Build(const optest::FamilyAddresses& family, const std::string& keys = std::string()) {
        OperationTest::Build(family, keys);
        dctest::SeedLlfDownloads(key_);
    }
    // The family's library decides which response command the drive receives, so both names are
    // counted. The count includes the one read made before the initialise command.
    unsigned Polls() const { return Calls("VaLLFResponse", "NvmeLlfResp"); }
};

// The poll cap is the timeout divided by the 2000 ms poll interval, so the default timeout gives
// 30 polls after the initial wait.
TEST_F(LlfInitTest, WithTheDefaultsItPollsAtMostThirtyTimesAfterTheWait) {
    Build(optest::kQM4340Sata, "LlfNeverEnds=1\n");
    const auto start = clock_.clock().NowMs();
    EXPECT_EQ(op_->LlfInit(op_->m_nLlfInitWaitTime, op_->m_nLlfInitTimeout), 0);
    EXPECT_EQ(Polls(), 1u + 30u) << "the read before the command, then the polls";
    // 30000 ms of wait, then 30 polls × 2000 ms, so 90000 ms on the test clock.
    EXPECT_EQ(clock_.clock().NowMs() - start, 30000u + 30u * 2000u);
    const std::wstring title = L"-- Step 00 -- Llf Init ->";
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{title + L" Timeout"});
    // One status text, bracketed by the waiting messages that a step that opened the drive always
    // posts.
    EXPECT_EQ(window_.sink.Numbers(),
              (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
}

// With LlfPolls=4 the loop makes five polls and stops at the done answer, long before the 60000 ms
// cap. The 5 passed first is the wait in ms.
TEST_F(LlfInitTest, ItStopsAtTheFirstDoneResponse) {
    Build(optest::kQM4340Sata, "LlfPolls=4\n");
    // The step index feeds the "Step 03" prefix of the status text.
    op_->m_nStepIndex = 3;
    EXPECT_EQ(op_->LlfInit(5, 60000), 1);
    EXPECT_EQ(Polls(), 1u + 5u) << "the read before the command, then the polls";
    EXPECT_EQ(LastInfo(), L"-- Step 03 -- Llf Init -> Pass");
}

// 1999 / 2000 rounds down to zero polls, so only the pre-command read happens and the step times
// out.
TEST_F(LlfInitTest, ATimeoutBelowThePollIntervalPollsNever) {
    Build(optest::kQM4340Sata);
    EXPECT_EQ(op_->LlfInit(5, 1999), 0);
    EXPECT_EQ(Polls(), 1u) << "only the read before the command";
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Llf Init -> Timeout");
}

// Read 2 is the first poll, because read 1 comes before the command. Its failure ends the step
// even though ten polls were planned.
TEST_F(LlfInitTest, AFailedResponseReadEndsTheStepAtOnce) {
    Build(optest::kQM4340Sata, "LlfPolls=10\nFail=VaLLFResponse@2\n");
    EXPECT_EQ(op_->LlfInit(5, 60000), 0);
    EXPECT_EQ(Polls(), 2u);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Llf Init -> Llf get response fail");
}

// The family classes as the worker's table builds them.
struct FamilyClass {
    const char* name;
    const char* family;
    const char* bus;
    int deviceType;
    std::uint8_t edition;
};
// Edition 0 and 1 give the QM4340's version A and version B classes.
const FamilyClass kFamilyClasses[] = {
    {"QM4120 NVMe", "QM4120", "NVMe", 0, 2}, {"QM4120 SATA", "QM4120", "SATA", 1, 2},
    {"QM4230", "QM4230", "NVMe", 4, 2},      {"QM4340 A", "QM4340", "SATA", 2, 0},
    {"QM4340 B", "QM4340", "SATA", 2, 1},    {"QM4450", "QM4450", "SATA", 3, 0},
};

// What the drive runs before the initialise command is read first: an earlier command's job
// that is still running is awaited within the step's timeout, and one that outlasts it
// refuses the step with nothing sent; a read that fails tells nothing, so nothing is sent.
TEST_F(LlfInitTest, AnEarlierJobThatOutlastsTheTimeoutOrAnUnreadResponseRefusesTheStep) {
    const std::wstring title = L"-- Step 00 -- Llf Init ->";
    for (const FamilyClass& c : kFamilyClasses) {
        SCOPED_TRACE(c.name);
        // Thirty planned polls against a 20000 ms timeout (10 polls) leave the first initialise
        // job still running on the drive.
        BuildByTable(c.family, c.bus, c.deviceType, c.edition, "LlfPolls=30\n");
        if (HasFatalFailure()) return;
        dctest::SeedLlfDownloads(key_);
        ASSERT_EQ(op_->LlfInit(5, 20000), 0);
        ASSERT_EQ(LastInfo(), title + L" Timeout") << "10 polls of 30";
        log_.text.clear();
        window_.sink.Clear();
        // The second call's pre-command read finds that job. Its remaining polls need more than
        // the 10 the timeout allows, so the step is refused before any command is sent.
        EXPECT_EQ(op_->LlfInit(5, 20000), 0);
        EXPECT_EQ(LastInfo(), title + L" The drive still runs an earlier command");
        // The one LLF call is the first run's initialise command.
        EXPECT_EQ(sim::TheBench().LlfCalls(key_).size(), 1u) << "no second initialise command";
        EXPECT_TRUE(log_.Has(L"[DUT 0] The drive still runs an earlier command (progress "));
        EXPECT_EQ(window_.sink.Numbers(),
                  (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));

        // SATA families read responses through the VA call, NVMe families through the NVMe call,
        // so the fault must name the one the drive uses.
        const char* resp = key_.library == sim::Library::NVMe ? "NvmeLlfResp" : "VaLLFResponse";
        // The fault hits read 1, the pre-command read, so the drive's state is unknown.
        BuildByTable(c.family, c.bus, c.deviceType, c.edition, std::string("Fail=") + resp + "@1\n");
        if (HasFatalFailure()) return;
        dctest::SeedLlfDownloads(key_);
        EXPECT_EQ(op_->LlfInit(5, 20000), 0);
        EXPECT_EQ(LastInfo(), title + L" Llf get response fail");
        EXPECT_TRUE(sim::TheBench().LlfCalls(key_).empty()) << "nothing sent over an unknown state";
    }
}

// The pre-command read succeeds, the initialise command itself fails, and no poll follows it.
TEST_F(LlfInitTest, AFailedInitCommandReportsAndPollsNothing) {
    Build(optest::kQM4230Nvme, "Fail=NvmeLlfInit\n");
    EXPECT_EQ(op_->LlfInit(5, 60000), 0);
    EXPECT_EQ(Polls(), 1u) << "only the read before the command";
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Llf Init -> Llf init fail");
    // Even after the command fails, the waiting bracket is closed.
    EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);
    // The line has no end of its own: the outcome's line follows it directly.
    EXPECT_TRUE(log_.Has(L"MPTestOperation::LlfInit -> [DUT 0] Llf init failMPTestOperation::SetDeviceInfo -> "));
}

// Word 0x00010002 names CH1 CE2 (channel in the high half, CE in the low). Word 0xFF000003 is a
// fail entry with 3 bad blocks. The bank index is channel × 8 + CE, so 1 × 8 + 2 = 10.
TEST_F(LlfInitTest, AFlashErrorIsExplainedFromTheErrorListWhileTheStepHoldsTheDrive) {
    // CH1 CE2 failed with 3 bad blocks; the list is read with the drive still open for
    // the step, and every open is closed again (checked by the fixture).
    Build(optest::kQM4340Sata, "LlfPolls=1\nLlfError=0x0D00\nLlfErrorWords=0x00010002,0xFF000003\n");
    EXPECT_EQ(op_->LlfInit(5, 60000), 0);
    EXPECT_EQ(LastInfo(),
              L"-- Step 00 -- Llf Init -> Fail  --  Flash fail. ErrorCode: 0x0d00\r\n\tCH1 CE2 FAIL; Get    3 bad blocks");
    EXPECT_EQ(op_->m_bankErrInfo[10].badBlocks, 3);
    EXPECT_EQ(window_.sink.Numbers(),
              (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
}

// Without an open drive no waiting bracket starts; only the status text is posted.
TEST_F(LlfInitTest, ADriveThatCannotBeOpenedGetsNoStep) {
    Build(optest::kQM4340Sata, "Fail=VaOpenByInst\n");
    EXPECT_EQ(op_->LlfInit(5, 60000), 0);
    EXPECT_EQ(window_.sink.Numbers(), std::vector<std::uint32_t>{WM_UPDATE_DEVICE_INFO});
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Llf Init -> Open device fail");
}

// The error code 0x0900 sits little-endian in bytes 2 and 3. The whole 512-byte response is saved
// to the DUT's file and dumped to the log as 32 lines of 16 bytes.
TEST_F(LlfInitTest, AnErrorLeavesTheResponseFileAndTheHexDump) {
    Build(optest::kQM4340Sata, "LlfPolls=2\nLlfError=0x0900\n");
    EXPECT_EQ(op_->LlfInit(5, 60000), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Llf Init -> Fail  --  Config: Wrong code size. ErrorCode: 0x0900");
    const auto saved = optest::ReadFile(folder_ / "Dut0_LlfResp.dat");
    ASSERT_EQ(saved.size(), 512u);
    std::array<std::uint8_t, 512> last{};
    sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { last = d.llf().Last(); });
    EXPECT_TRUE(std::equal(saved.begin(), saved.end(), last.begin()));
    EXPECT_EQ(saved[2], 0x00);
    EXPECT_EQ(saved[3], 0x09);
    EXPECT_TRUE(log_.Has(L"[FW_INFO] ->  [DUT 0] LLF init get error, resp data:\r\n"));
    EXPECT_EQ(log_.Count(L"[FW_INFO] ->  [DUT 0] "), 33u) << "a header and 32 lines of 16 bytes";
    EXPECT_TRUE(log_.Has(L"[FW_INFO] ->  [DUT 0] 0000\t 00 64 00 09 01 00 00 00 00 00 00 00 00 00 00 00\r\n"));
    // Dump lines are counted in decimal, so the last of 32 lines is 0031, not 001f.
    EXPECT_TRUE(log_.Has(L"[FW_INFO] ->  [DUT 0] 0031\t"));
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] Get error code: 0x0900\n"));
}

// 20 bytes make one full line of 16 and a short line of 4, each numbered by line rather than by
// offset.
TEST_F(OperationTest, AHexDumpHasAHeaderAndALinePerSixteenBytes) {
    Build(optest::kQM4340Sata);
    log_.text.clear();
    std::vector<std::uint8_t> data(20);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xF0 + i);
    EXPECT_EQ(op_->TraceDataBuffer(L"title", data.data(), 20), 1);
    EXPECT_EQ(log_.text,
              L"[FW_INFO] ->  [DUT 0] title\r\n"
              L"[FW_INFO] ->  [DUT 0] 0000\t f0 f1 f2 f3 f4 f5 f6 f7 f8 f9 fa fb fc fd fe ff\r\n"
              L"[FW_INFO] ->  [DUT 0] 0001\t 00 01 02 03\r\n");
    // A null buffer and a zero length are both refused with 0, and the log says why.
    EXPECT_EQ(op_->TraceDataBuffer(L"title", nullptr, 20), 0);
    EXPECT_EQ(op_->TraceDataBuffer(L"title", data.data(), 0), 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::TraceDataBuffer -> Data invalid\n"));
}

// ---- error codes and the error list ----

class ErrorTextTest : public OperationTest {
protected:
    // A drive whose mailbox holds these words after an error.
    void WithErrorList(const std::vector<std::uint32_t>& words) {
        // The words go into the drive keys in decimal, so 0x00010002 is written as 65538.
        std::string keys = "LlfError=0x0D00\nLlfErrorWords=";
        for (std::size_t i = 0; i < words.size(); ++i) keys += (i ? "," : "") + std::to_string(words[i]);
        // An empty list builds a drive with no LLF error at all.
        Build(optest::kQM4340Sata, words.empty() ? std::string() : keys + "\n");
        dctest::SeedLlfDownloads(key_);
        // One initialise and one response read, made directly through the drive object and closed
        // again, leave the error code and its word list in the drive's mailbox for FailDetailInfo
        // to read.
        ASSERT_EQ(ssd_->DeviceOpen(), 1);
        ASSERT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1);
        std::array<std::uint8_t, 512> resp{};
        ASSERT_EQ(ssd_->DeviceLlfResp(512, resp.data()), 1);
        ASSERT_EQ(ssd_->DeviceClose(), 1);
    }
    // FailDetailInfo returns 1 even for an unknown code; the text carries the outcome.
    std::wstring Text(std::uint16_t code) {
        std::wstring text;
        EXPECT_EQ(op_->FailDetailInfo(code, &text), 1);
        return text;
    }
    // The DRAM tests add configuration items under g_csIniConfig; clearing them here keeps them
    // from reaching the next test.
    void TearDown() override {
        plat::CriticalSectionLock lock(g_csIniConfig);
        g_arrConfigItem.clear();
        OperationTest::TearDown();
    }
};

// The first lookup fills g_mapErrorCodeMessage with 36 texts. A code outside it gets the "Unknow
// error" form without the ErrorCode suffix.
TEST_F(ErrorTextTest, EveryMappedCodeHasItsTextAndAnUnknownCodeSaysSo) {
    WithErrorList({});
    EXPECT_EQ(Text(0x0900), L"Config: Wrong code size. ErrorCode: 0x0900");
    EXPECT_EQ(Text(0xFF00), L"Config: wrong capacity. ErrorCode: 0xff00");
    EXPECT_EQ(Text(0xFF21), L"Technical error. ErrorCode: 0xff21");
    EXPECT_EQ(Text(0x0D01), L"Inherit fail. ErrorCode: 0x0d01");
    EXPECT_EQ(Text(0x1234), L"Unknow error(0x1234)");
    // 0x0403 falls in a flash class, but with no words in the list no bank line follows.
    EXPECT_EQ(Text(0x0403), L"Flash fail. ErrorCode: 0x0403") << "an empty list adds no line";
    EXPECT_EQ(g_mapErrorCodeMessage.size(), 36u);
}

// Each lookup checks g_iConfigLanguage and rebuilds the map when it has changed, in both
// directions.
TEST_F(ErrorTextTest, TheMapIsRefilledWhenTheLanguageChanges) {
    WithErrorList({});
    EXPECT_EQ(Text(0x0B01), L"Config: Mismatch header size. ErrorCode: 0x0b01");
    g_iConfigLanguage = kLanguageChinese;
    EXPECT_EQ(Text(0x0B01), L"配置错误：头大小错误. 错误码: 0x0b01");
    EXPECT_EQ(Text(0x0A01).substr(0, 12), L"DRAM错误. 错误码:") << "DRAM texts still lead to the DRAM detail";
    g_iConfigLanguage = kLanguageEnglish;
    EXPECT_EQ(Text(0x0B01), L"Config: Mismatch header size. ErrorCode: 0x0b01");
}

// Words come in pairs: a position word (CH in the high half, CE in the low) and an entry word
// (type in the high half, count in the low). Type 0xFF04 (65284) carries new bad blocks, type 0 a
// pass count. Lines are ordered by bank index: CH0 CE3 is 3, CH1 CE2 is 10.
TEST_F(ErrorTextTest, RdtErrorPairsBecomeOneLinePerBank) {
    // CH1 CE2: a new-bad-block entry (5), then a pass entry (7 bad blocks); CH0 CE3 fails.
    WithErrorList({0x00010002, 0xFF040005, 0x00010002, 0x00000007, 0x00000003, 0xFF000009});
    EXPECT_EQ(Text(0x0D00), L"Flash fail. ErrorCode: 0x0d00"
                            L"\r\n\tCH0 CE3 FAIL; Get    9 bad blocks"
                            L"\r\n\tCH1 CE2 PASS; Get    7 bad blocks; New bad blocks 5");
    // Bank 10 got two entries: 5 new bad blocks, then a pass with 7.
    EXPECT_EQ(op_->m_bankErrInfo[10].count, 2);
    EXPECT_EQ(op_->m_bankErrInfo[10].badBlocks, 7);
    EXPECT_EQ(op_->m_bankErrInfo[10].newBadBlocks, 5);
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] CH1 CE2, errorType: 65284, get 5 bad blocks\n"));
    EXPECT_TRUE(log_.Has(L"No bad block info for this bank(0)\n"));
}

// The per-bank counts are reset before each explanation. Without that reset, the second call would
// see count 2 and pick the two-entry line form.
TEST_F(ErrorTextTest, ARepeatedExplanationCountsTheListOnce) {
    // Counts carried over from the first text would select the two-entry line.
    WithErrorList({0x00010002, 0xFF000003});
    const std::wstring expected = L"Flash fail. ErrorCode: 0x0d00\r\n\tCH1 CE2 FAIL; Get    3 bad blocks";
    EXPECT_EQ(Text(0x0D00), expected);
    EXPECT_EQ(Text(0x0D00), expected);
    EXPECT_EQ(Text(0x0402), L"Flash fail. ErrorCode: 0x0402\r\n\tCH1 CE2 FAIL; Get    3 bad blocks");
    EXPECT_EQ(op_->m_bankErrInfo[10].count, 1);
}

// Type 0x1234 is shown as a read error with its type in hex. Type 0xFF01 is a block-0 test failure
// carrying a count of 2.
TEST_F(ErrorTextTest, OtherErrorTypesReadAsReadErrors) {
    WithErrorList({0x00020001, 0x12340000, 0x00030004, 0xFF010002});
    EXPECT_EQ(Text(0x0D00), L"Flash fail. ErrorCode: 0x0d00"
                            L"\r\n\tCH2 CE1 Read Error(0x1234)"
                            L"\r\n\tCH3 CE4 Block0 Test Fail; Get    2 bad blocks");
}

// For the 0x07xx codes only the entry count per bank picks the line. CH0 CE0's single 0xFF01 entry
// reads as a plain FAIL with 4. CH7 CE7's two entries give 1 bad block, then 2 new ones.
TEST_F(ErrorTextTest, BadBlockCodesChooseTheLineByCountOnly) {
    WithErrorList({0x00000000, 0xFF010004, 0x00070007, 0x00000001, 0x00070007, 0xFF040002});
    EXPECT_EQ(Text(0x0702), L"Flash fail. ErrorCode: 0x0702"
                            L"\r\n\tCH0 CE0 FAIL; Get    4 bad blocks"
                            L"\r\n\tCH7 CE7 FAIL; Get    1 bad blocks; New bad blocks 2");
}

// Under 0x0100 each word but the last names one failed position. The last word, 800, is the
// frequency.
TEST_F(ErrorTextTest, CalibrationListsItsPositionsThenTheFrequency) {
    WithErrorList({0x00010002, 0x00030000, 800});
    EXPECT_EQ(Text(0x0100), L"Flash fail. ErrorCode: 0x0100"
                            L"\r\n\tCH1 CE2 FAIL\r\n\tCH3 CE0 FAIL\r\n\tCalibrate Fail; Frequency: 800");
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] Fail frequency 800 \n"));
}

// Other flash codes read every word as a single CH/CE position; 0x00000001 is CH0 CE1.
TEST_F(ErrorTextTest, AnyOtherFlashCodeListsSingleWords) {
    WithErrorList({0x00050006, 0x00000001});
    EXPECT_EQ(Text(0x0321), L"Flash fail. ErrorCode: 0x0321\r\n\tCH5 CE6 FAIL\r\n\tCH0 CE1 FAIL");
}

// DRAM pairs name the DRAM in the high half of the first word: 0x00010000 is DRAM 1. The
// configured dq width plus one gives the DRAM count, so width 1 means DRAMs 0 and 1.
TEST_F(ErrorTextTest, TwoDramsWithTheSecondFailing) {
    WithErrorList({0x00010000, 0x00000000});
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        ConfigItem item;
        ASSERT_EQ(NandFlashConfig::ParseConfigItemName("0x300_1_gubdram_dq_width", "1", &item), 1);
        g_arrConfigItem.push_back(item);
    }
    EXPECT_EQ(Text(0x0A00), L"DRAM fail. ErrorCode: 0x0a00"
                            L"\r\n\tDRAM 0 pass\r\n\tDRAM 1 fail\r\nPlease replace the DRAM and retry\r\n");
}

// As bank pairs, CH9 CE1 and CH1 CE8 fall outside the 8 × 8 array and are skipped. Only CH7 CE0
// with count 0 remains.
TEST_F(ErrorTextTest, OutOfRangeEntriesAreRefusedNotIndexed) {
    // As bank pairs: CH 9 and CE 8 name no bank.  As DRAM pairs: DRAMs 9 and 7 are not
    // tracked, DRAM 1 is; a width of 7 asks for 8 DRAMs, of which 4 are tracked.
    WithErrorList({0x00090001, 0x00000003, 0x00010008, 0x00000004, 0x00070000, 0});
    EXPECT_EQ(Text(0x0D00), L"Flash fail. ErrorCode: 0x0d00\r\n\tCH7 CE0 PASS; Get    0 bad blocks");
    EXPECT_TRUE(log_.Has(L"CH9 CE1 outside the flash array, entry skipped\n"));
    EXPECT_TRUE(log_.Has(L"CH1 CE8 outside the flash array, entry skipped\n"));
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        ConfigItem item;
        ASSERT_EQ(NandFlashConfig::ParseConfigItemName("0x300_1_gubdram_dq_width", "7", &item), 1);
        g_arrConfigItem.push_back(item);
    }
    // Width 7 asks for 8 DRAMs; only 0 to 3 are tracked and shown. DRAM 1 fails, and the pairs for
    // DRAMs 9 and 7 are skipped.
    EXPECT_EQ(Text(0x0A00), L"DRAM fail. ErrorCode: 0x0a00\r\n\tDRAM 0 pass\r\n\tDRAM 1 fail\r\n\tDRAM 2 pass"
                            L"\r\n\tDRAM 3 pass\r\nPlease replace the DRAM and retry\r\n");
    EXPECT_TRUE(log_.Has(L"8 DRAMs configured, only 4 tracked\n"));
    EXPECT_TRUE(log_.Has(L"DRAM index 9 outside 0 to 3, entry skipped\n"));
    EXPECT_TRUE(log_.Has(L"DRAM index 7 outside 0 to 3, entry skipped\n"));
}

// The list holds at most 1024 words. A larger count in the count register is refused, and the text
// says the detail failed.
TEST_F(ErrorTextTest, AWordCountBeyondTheListIsNotBelieved) {
    WithErrorList({});
    ASSERT_TRUE(sim::TheBench().WriteWord(key_, optest::kQM4340Sata.errCount, 5000));
    EXPECT_EQ(Text(0x0D00), L"Flash fail. ErrorCode: 0x0d00, Get detail info fail");
    EXPECT_TRUE(log_.Has(L"Error msg count 5000 words exceeds 1024, refused\n"));
    ASSERT_TRUE(sim::TheBench().WriteWord(key_, optest::kQM4340Sata.errCount, 1024));
    // Exactly 1024 is accepted. Since the list left by the build is empty, no line is added.
    EXPECT_EQ(Text(0x0D00), L"Flash fail. ErrorCode: 0x0d00") << "1024 words fill the list exactly";
}

// An empty calibration list has no last word to read as a frequency, so only the code's text is
// given.
TEST_F(ErrorTextTest, ACalibrationListTooShortForItsFrequencyAddsNothing) {
    WithErrorList({});
    EXPECT_EQ(Text(0x0100), L"Flash fail. ErrorCode: 0x0100");
    EXPECT_TRUE(log_.Has(L"Error list of 0 bytes holds no frequency\n"));
}

TEST_F(ErrorTextTest, AFailedListReadGivesTheDetailFailure) {
    WithErrorList({1, 2});
    // The fault is placed two register reads past those already made, so a read of the error list
    // fails partway through.
    ASSERT_TRUE(sim::TheBench().AddFault(key_, "VaReadReg", Calls("VaReadReg", "NvmeReadReg") + 2));
    EXPECT_EQ(Text(0x0600), L"Flash fail. ErrorCode: 0x0600, Get detail info fail");
}

// ---- drive-mode queries ----

TEST_F(OperationTest, ModeQueriesReadTheirRegisterBits) {
    Build(optest::kQM4230Nvme, "EaMode=1\nForceLlf=1\n");
    int ea = -1, forced = -1, whole = -1;
    EXPECT_EQ(op_->IsRunInEaMode(&ea), 1);
    EXPECT_EQ(ea, 1);
    EXPECT_EQ(op_->IsRunInForceLlf(&forced), 1);
    EXPECT_EQ(forced, 1);
    EXPECT_EQ(op_->IsDeviceWholeSystem(&whole), 1);
    EXPECT_EQ(whole, 0) << "1,048,576 blocks are exactly 512 MiB";
    ssd_->m_ullLbaCount = 1048577;
    EXPECT_EQ(op_->IsDeviceWholeSystem(&whole), 1);
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(op_->IsLlfMode(), 1);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::IsLlfMode -> Get fw mode: llf mode\n"));

    // The rebuilt drive fails every register read. Each query then returns 0 and leaves its output
    // value unchanged.
    Build(optest::kQM4230Nvme, "Mode=normal\nFail=NvmeReadReg\n");
    ea = forced = -1;
    EXPECT_EQ(op_->IsLlfMode(), 0);
    EXPECT_EQ(op_->IsRunInEaMode(&ea), 0);
    EXPECT_EQ(ea, -1) << "untouched when the read fails";
    EXPECT_EQ(op_->IsRunInForceLlf(&forced), 0);
    EXPECT_EQ(forced, -1);
}

// The drive must be open, since the register is written through the open handle. Clearing zeroes
// the upper three bytes, so 0x12345678 becomes 0x78. A failed write returns 0 and is logged.
TEST_F(OperationTest, ClearRespStateKeepsByteZeroOfTheStateRegister) {
    Build(optest::kQM4340Sata);
    ASSERT_TRUE(sim::TheBench().WriteWord(key_, optest::kQM4340Sata.respState, 0x12345678));
    ASSERT_EQ(ssd_->DeviceOpen(), 1);
    EXPECT_EQ(op_->ClearRespState(), 1);
    EXPECT_EQ(sim::TheBench().ReadWord(key_, optest::kQM4340Sata.respState), 0x78u);
    ASSERT_TRUE(sim::TheBench().AddFault(key_, "VaWriteReg"));
    EXPECT_EQ(op_->ClearRespState(), 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::ClearRespState [DUT 0] Write reg fail\n"));
    ASSERT_EQ(ssd_->DeviceClose(), 1);
}

}  // namespace
