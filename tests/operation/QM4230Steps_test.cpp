// The QM4230 class's own steps on a simulated QM4230 drive: its addresses, the LLF
// initialisation that lets the polls decide, the RAM-code download with its second attempt,
// the read-ID response, the clearing of the SPI settings words and the address choice.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operation/QM4230Fixture.h"

namespace {

using optest::Pattern;
using optest::WriteFile;

// Load address of the RAM code, used below for every memory check of the download; it equals the
// m_dwRamCodeAddr the constructor sets.
constexpr std::uint32_t kRam = 0x80100000;

// Fixture for the QM4230 steps. Its helpers count only what the simulated bench recorded since the
// latest BuildQM4230, so each case starts from zero.
class QM4230StepsTest : public optest::QM4230Test {
protected:
    // Each 512-byte block of the RAM code costs one NvmeWriteBlk, so this count is the number of
    // blocks sent, retries included.
    unsigned Writes() const { return Calls("", "NvmeWriteBlk"); }
    // Result texts of the steps, taken from the WM_UPDATE_DEVICE_INFO messages in the order they
    // were posted.
    std::vector<std::wstring> Infos() const { return Texts(WM_UPDATE_DEVICE_INFO); }
};

TEST_F(QM4230StepsTest, TheTableBuildsTheClassForEveryEditionOfDeviceType4WithItsAddresses) {
    // Edition 15 sits beside the small editions, so the type-4 entry must match whatever the
    // edition is, not just a listed few.
    for (std::uint8_t edition : {0, 1, 2, 15}) {
        auto op = CreateOperation(4, edition, 3, nullptr);
        // The cast checks the concrete class; the edition is printed on failure because the loop
        // otherwise hides which one broke.
        ASSERT_NE(dynamic_cast<MPTestOperationQM4230Nvme*>(op.get()), nullptr) << int(edition);
        EXPECT_EQ(op->m_nDutIndex, 3);
        // Slot 0 ran after the constructor: its delay and low-power setting win.
        EXPECT_EQ(op->m_nStepDelay, 1000);
        EXPECT_EQ(op->m_uLowPower, 0xFFFFFFFFu);
    }
    // An object built directly skips the table's slot 0, so it keeps the constructor's 20 ms delay
    // and 0xFFFFFFE5 low-power mask instead of 1000 and 0xFFFFFFFF.
    MPTestOperationQM4230Nvme op;
    EXPECT_EQ(op.m_nStepDelay, 20);
    EXPECT_EQ(op.m_uLowPower, 0xFFFFFFE5u);
    EXPECT_EQ(op.m_strFwBinFile, L"QM4230.bin");
    EXPECT_EQ(op.m_strUnlockRamFile, L"");
    EXPECT_EQ(op.m_strLlfRamFile, L"bank_imem.ram");
    // Eleven addresses in a fixed order. The zeros mean the constructor leaves the response-data
    // register and both RDT addresses unset, and the error-info register shares 0xAFF03860 with
    // the flash-ID address.
    const std::vector<std::uint32_t> addresses = {op.m_dwConfigAddr,   op.m_dwRamCodeAddr, op.m_dwFcTableAddr,
                                                  op.m_dwLlfRamAddr,   op.m_dwRespStateReg, op.m_dwRespDataReg,
                                                  op.m_dwFlashIdAddr,  op.m_dwErrCountReg, op.m_dwErrInfoReg,
                                                  op.m_dwRdtHeaderAddr, op.m_dwRdtResultAddr};
    EXPECT_EQ(addresses, (std::vector<std::uint32_t>{0x8810C000, 0x80100000, 0x88102040, 0x88002040, 0xAFF03850, 0,
                                                     0xAFF03860, 0xAFF0385C, 0xAFF03860, 0, 0}));
    EXPECT_EQ(op.m_nLocationCount, 0);
    EXPECT_EQ(op.m_nBankNum, 0);
    // Index 63 is the last of the 64 CE positions; it starts zeroed, while bank 0's location
    // starts at the kNoBankLocation marker.
    EXPECT_EQ(op.m_chCeLocation[63], (BankLocation{0, 0}));
    EXPECT_EQ(op.m_locBank0, kNoBankLocation);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::MPTestOperationQM4230Nvme -> \n"));
}

// A default object has no action of its own for these three steps, so each returns 0.
TEST_F(QM4230StepsTest, StepsWithoutAnActionOfTheirOwnFail) {
    MPTestOperationQM4230Nvme op;
    EXPECT_EQ(op.ReturnToSpiCode(), 0);
    EXPECT_EQ(op.ReturnToRomCode(), 0);
    EXPECT_EQ(op.ReservedStep(1, 2), 0);
}

// ---- LLF initialisation ----

TEST_F(QM4230StepsTest, LlfInitPassesWhenTheJobEndsDone) {
    // With LlfPolls=3 the job reports done on the fourth poll, so the run reads the response five
    // times.
    BuildQM4230("LlfPolls=3\n");
    const auto start = clock_.clock().NowMs();
    // LlfInit takes a wait before the first poll and a timeout in milliseconds; 1 is pass.
    EXPECT_EQ(qm_->LlfInit(5, 60000), 1);
    EXPECT_EQ(Calls("", "NvmeLlfResp"), 1u + 4u) << "the read before the command, then the polls";
    // Simulated time is 5 + 4 × 2000 = 8005 ms: the initial wait, then one 2000 ms interval before
    // each of the four polls.
    EXPECT_EQ(clock_.clock().NowMs() - start, 5u + 4u * 2000u) << "the wait, then 2000 ms before each poll";
    EXPECT_EQ(Infos(), std::vector<std::wstring>{L"-- Step 00 -- Llf Init -> Pass"});
    // The single result text sits between the start and stop of the waiting indicator.
    EXPECT_EQ(window_.sink.Numbers(),
              (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::LlfInit -> [DUT 0] WaitTime: 5, timeout: 60000\n"));
    // The simulated drive records the last LLF command: an Init with both arguments 0xFF.
    sim::TheBench().WithDrive(key_, [](sim::SimDrive& d) {
        EXPECT_EQ(d.llf().lastCommand(), sim::LlfCommand::Init);
        EXPECT_EQ(d.llf().lastArgs().a, 0xFFu);
        EXPECT_EQ(d.llf().lastArgs().b, 0xFFu);
    });
}

TEST_F(QM4230StepsTest, AFailedInitCommandIsOnlyLoggedAndTheResponsesDecide) {
    // @2 fails only the second NvmeLlfInit call, so the first LlfInit below passes and the second
    // does not.
    BuildQM4230("Fail=NvmeLlfInit@2\n");
    ASSERT_EQ(qm_->LlfInit(5, 60000), 1);  // leaves a done response behind
    const unsigned polls = Calls("", "NvmeLlfResp");
    window_.sink.Clear();
    // Cleared before the command: the earlier "done" does not answer for it.
    EXPECT_EQ(qm_->LlfInit(5, 6000), 0);
    // With a 6000 ms timeout there is room for 6000 / 2000 = 3 polls after the read before the
    // command. None sees "done", so the failed command ends in a timeout, not an error.
    EXPECT_EQ(Calls("", "NvmeLlfResp"), polls + 1u + 3u);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::LlfInit -> [DUT 0] Llf init fail\n"));
    EXPECT_EQ(Infos(), std::vector<std::wstring>{L"-- Step 00 -- Llf Init -> Timeout"});

    // Without @n every Init call fails, yet LlfInit still waits out its timeout on the polls.
    BuildQM4230("Fail=NvmeLlfInit\n");
    EXPECT_EQ(qm_->LlfInit(5, 6000), 0);
    EXPECT_EQ(Calls("", "NvmeLlfResp"), 1u + 3u) << "the polls still run";
    EXPECT_EQ(Infos(), std::vector<std::wstring>{L"-- Step 00 -- Llf Init -> Timeout"});
}

TEST_F(QM4230StepsTest, LlfInitOutcomes) {
    struct Case {
        const char* keys;
        int timeoutMs;
        int result;
        const wchar_t* info;
        // Reads of the response counted per case; the 2000 ms interval makes the count one plus
        // the timeout divided by 2000.
        unsigned reads;  // of the response: once before the command, then its polls
    };
    // 1999 ms is less than one 2000 ms interval, so no poll runs even though the job would end on
    // its first. 4000 ms allows two polls of a job that never ends. @3 fails the third response
    // read, which is the second poll. A failed open stops before any read.
    const Case cases[] = {
        {"LlfPolls=1\n", 1999, 0, L"-- Step 00 -- Llf Init -> Timeout", 1},
        {"LlfNeverEnds=1\n", 4000, 0, L"-- Step 00 -- Llf Init -> Timeout", 1 + 2},
        {"LlfPolls=4\nFail=NvmeLlfResp@3\n", 60000, 0, L"-- Step 00 -- Llf Init -> Llf get response fail", 1 + 2},
        {"Fail=NvmeOpenByInst\n", 60000, 0, L"-- Step 00 -- Llf Init -> Open device fail", 0},
    };
    for (const Case& c : cases) {
        // Each case rebuilds the simulated drive and the fixture, so counts and texts start empty.
        BuildQM4230(c.keys);
        EXPECT_EQ(qm_->LlfInit(5, c.timeoutMs), c.result) << c.keys;
        EXPECT_EQ(Calls("", "NvmeLlfResp"), c.reads) << c.keys;
        EXPECT_EQ(Infos(), std::vector<std::wstring>{c.info}) << c.keys;
        // Only the failed open leaves out WM_START_WAITING, so the open comes before the waiting
        // indicator starts.
        EXPECT_EQ(Texts(WM_START_WAITING).size(), std::string(c.keys).starts_with("Fail=NvmeOpen") ? 0u : 1u);
    }
}

TEST_F(QM4230StepsTest, AnLlfErrorIsReportedWithItsDetailAndTheResponseKept) {
    // The error list holds one pair of words, and the result text turns it into the CH2 CE3 line
    // checked below.
    BuildQM4230("LlfPolls=1\nLlfError=0x0D00\nLlfErrorWords=0x00020003,0xFF000005\n");
    EXPECT_EQ(qm_->LlfInit(5, 60000), 0);
    const auto infos = Infos();
    ASSERT_EQ(infos.size(), 1u);
    // Two spaces, a double dash and two spaces part the step's verdict from the error detail.
    EXPECT_TRUE(infos[0].starts_with(L"-- Step 00 -- Llf Init -> Fail  --  ")) << plat::WideToNarrow(infos[0]);
    // The error code is printed as four lower-case hex digits.
    EXPECT_NE(infos[0].find(L"ErrorCode: 0x0d00"), std::wstring::npos);
    EXPECT_NE(infos[0].find(L"\r\n\tCH2 CE3 FAIL; Get    5 bad blocks"), std::wstring::npos);
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] Get error code: 0x0d00\n"));
    // The 512-byte LLF response is saved to Dut0_LlfResp.dat in the firmware folder when the job
    // ends in error.
    EXPECT_EQ(optest::ReadFile(folder_ / "Dut0_LlfResp.dat").size(), 512u);
}

// ---- the read-ID response ----

TEST_F(QM4230StepsTest, TheReadIdResponseTakesCode202DAsNoError) {
    struct Case {
        // The first four bytes of a response: a busy flag, the progress out of 100, then the
        // 16-bit code low byte first. For example, 0x2D, 0x20 is code 0x202D.
        std::array<std::uint8_t, 4> head;
        LlfRespStatus status;
    };
    // The last case has the busy flag set and progress 10, yet code 0x0D00 makes it an error. A
    // non-zero code wins over running unless that code is 0x202D. A code of 0 or 0x202D is done
    // only with the flag clear and progress 100.
    const Case cases[] = {
        {{0x00, 100, 0x00, 0x00}, LLF_RESP_DONE},    {{0x00, 100, 0x2D, 0x20}, LLF_RESP_DONE},
        {{0x00, 99, 0x2D, 0x20}, LLF_RESP_RUNNING},  {{0x01, 100, 0x2D, 0x20}, LLF_RESP_RUNNING},
        {{0x00, 40, 0x00, 0x00}, LLF_RESP_RUNNING},  {{0x00, 100, 0x01, 0x00}, LLF_RESP_ERROR},
        {{0x00, 100, 0x2C, 0x20}, LLF_RESP_ERROR},   {{0x00, 100, 0x2D, 0x21}, LLF_RESP_ERROR},
        {{0x01, 10, 0x00, 0x0D}, LLF_RESP_ERROR},
    };
    MPTestOperationQM4230Nvme op;
    for (const Case& c : cases) {
        // The rest of the 512-byte buffer stays zero, so only the four head bytes decide the
        // status.
        std::array<std::uint8_t, 512> resp{};
        std::copy(c.head.begin(), c.head.end(), resp.begin());
        EXPECT_EQ(op.CheckReadIdResponse(resp.data(), 512), c.status)
            << int(c.head[0]) << " " << int(c.head[1]) << " " << int(c.head[2]) << " " << int(c.head[3]);
        // The base check of every other LLF command counts 0x202D as an error.
        if (c.head[2] == 0x2D && c.head[3] == 0x20) {
            // Only the read-ID check accepts 0x202D; the shared check used by the other LLF
            // commands returns error for the same bytes.
            EXPECT_EQ(op.CheckLlfResponse(resp.data(), 512), LLF_RESP_ERROR);
        }
    }
    // The running case logs its progress, for example 99 of 100.
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] Runing [99 / 100]\n"));
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] ErrorCode: 0x202c\n"));
    // A null buffer is an error rather than a crash.
    EXPECT_EQ(op.CheckReadIdResponse(nullptr, 512), LLF_RESP_ERROR);
}

// ---- the RAM-code download ----

TEST_F(QM4230StepsTest, TheRamCodeGoesInWholeBlocksPaddedWithZeros) {
    struct Case {
        std::size_t size;
        unsigned writes;
    };
    // The block count is the size rounded up to 512 bytes: 1000 → 2, exactly 1024 → 2, 1 → 1.
    for (const Case c : {Case{1000, 2}, Case{1024, 2}, Case{1, 1}}) {
        BuildQM4230();
        // Pattern gives bytes of the requested length from a seed, so each case's image is known
        // in advance.
        const auto code = Pattern(c.size, 1);
        WriteFile(folder_ / "banka1_llf.ram", code);
        EXPECT_EQ(qm_->DownloadBanka1(), 1) << c.size;
        EXPECT_EQ(Writes(), c.writes) << c.size;
        auto sent = code;
        // The drive must hold the image followed by zeros up to the last whole block, for example
        // 1000 bytes then 24 zero bytes.
        sent.resize(c.writes * 512u, 0);
        EXPECT_EQ(Memory(kRam, sent.size()), sent) << c.size;
        EXPECT_EQ(Infos(), std::vector<std::wstring>{L"-- Step 00 -- Download banka1  -> Pass"});
        // FileLen is the file size and DataSize the padded size, for example 1000 and 1024.
        EXPECT_TRUE(log_.Has(plat::Format(L"MPTestOperationQM4230Nvme::DownloadBanka1 -> FileLen: %u, DataSize: %u\n",
                                          static_cast<unsigned>(c.size), c.writes * 512u)));
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::DownloadBanka1 [DUT 0] File path: " + folder_.wide() +
                         L"banka1_llf.ram\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::DownloadBanka1 -> PASS\n"));
    // A clean run never reaches a second attempt.
    EXPECT_FALSE(log_.Has(L"Retry index: 2"));
}

TEST_F(QM4230StepsTest, ATransferFailureInTheFirstAttemptStartsTheSecondFromTheFirstBlock) {
    struct Case {
        const char* fault;
        int result;
        const wchar_t* info;
        unsigned writes, opens;
    };
    // 1300 bytes pad to 3 blocks. Each block is read back right after its write, which the
    // ReadBlk@1, @3 case shows. Read 1 fails after one write; in the retry, read 2 checks block 0
    // and read 3 fails on block 1 at 0x80100200 after two more writes. WriteBlk@2 costs 1 + 1
    // writes before the retry's 3; an open failed on the retry counts no second open.
    const Case cases[] = {
        {"NvmeWriteBlk@2", 1, L"-- Step 00 -- Download banka1  -> Pass", 1 + 1 + 3, 2},
        {"NvmeReadBlk@3", 1, L"-- Step 00 -- Download banka1  -> Pass", 3 + 3, 2},
        {"NvmeWriteBlk@1, NvmeWriteBlk@2", 0, L"-- Step 00 -- Download banka1  -> Write block(0x80100000) fail", 2, 2},
        {"NvmeReadBlk@1, NvmeReadBlk@3", 0, L"-- Step 00 -- Download banka1  -> Read block(0x80100200) fail", 1 + 2, 2},
        {"NvmeWriteBlk@1, NvmeOpenByInst@2", 0, L"-- Step 00 -- Download banka1  -> Open device fail", 1, 1},
        {"NvmeOpenByInst@1", 0, L"-- Step 00 -- Download banka1  -> Open device fail", 0, 0},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE names the fault on every failing expectation in the case.
        SCOPED_TRACE(c.fault);
        BuildQM4230(std::string("Fail=") + c.fault + "\n");
        const auto code = Pattern(1300, 2);
        WriteFile(folder_ / "banka1_llf.ram", code);
        EXPECT_EQ(qm_->DownloadBanka1(), c.result);
        // One text only: the first attempt's failure is not reported.
        EXPECT_EQ(Infos(), std::vector<std::wstring>{c.info});
        EXPECT_EQ(Writes(), c.writes);
        // The bench counts opens and closes; equal counts mean every opened handle was closed, on
        // both attempts and on failure.
        const sim::OpenCounts opens = sim::TheBench().Opens(key_);
        EXPECT_EQ(opens.opens, c.opens);
        EXPECT_EQ(opens.closes, c.opens);
        EXPECT_EQ(opens.strayCloses, 0u) << "no close of a drive that was not opened";
        // After a successful retry the drive holds the whole padded image of 1536 bytes.
        if (c.result) {
            auto sent = code;
            sent.resize(1536, 0);
            EXPECT_EQ(Memory(kRam, sent.size()), sent);
        }
        // Whatever the outcome, the step starts and stops the waiting indicator.
        EXPECT_EQ(window_.sink.Numbers().front(), WM_START_WAITING);
        EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);
    }
    // The second attempt is logged as retry index 2.
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::DownloadBanka1 -> Retry index: 2\n"));
}

TEST_F(QM4230StepsTest, AReadBackMismatchFailsAtOnceWithoutASecondAttempt) {
    // 0x80100210 lies in block 1 (0x80100200 to 0x801003FF), so the second block's compare fails.
    BuildQM4230("CorruptRead=0x80100210\n");
    WriteFile(folder_ / "banka1_llf.ram", Pattern(1500, 3));
    EXPECT_EQ(qm_->DownloadBanka1(), 0);
    EXPECT_EQ(Infos(), std::vector<std::wstring>{L"-- Step 00 -- Download banka1  -> Compare block(0x80100200) fail"});
    // Only two of the three blocks are written: the mismatch stops the download at once.
    EXPECT_EQ(Writes(), 2u);
    EXPECT_EQ(sim::TheBench().Opens(key_).opens, 1u);
    EXPECT_FALSE(log_.Has(L"Retry index: 2"));
}

TEST_F(QM4230StepsTest, AMissingRamCodeFailsBeforeTheDriveIsOpened) {
    BuildQM4230();
    EXPECT_EQ(qm_->DownloadBanka1(), 0);
    // The missing file is named in full in the result text.
    EXPECT_EQ(Infos(), std::vector<std::wstring>{L"-- Step 00 -- Download banka1  -> Check file(" + folder_.wide() +
                                                 L"banka1_llf.ram) fail"});
    // Only the result text is posted; no waiting indicator starts, because the file check comes
    // before the step begins.
    EXPECT_EQ(window_.sink.Numbers(), std::vector<std::uint32_t>{WM_UPDATE_DEVICE_INFO}) << "no step begun";
    EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u);
    EXPECT_EQ(sim::TheBench().Opens(key_).strayCloses, 0u);
}

TEST_F(QM4230StepsTest, ARamCodeThatWouldReachTheFcTablesIsRefusedBeforeTheDriveIsOpened) {
    // Without DRAM the tables sit 122,880 bytes above the RAM code.
    struct Case {
        std::size_t size;
        bool fits;
    };
    // 0x8011E000 − 0x80100000 = 122880 bytes of room. 122880 and 122400 both pad to 240 blocks
    // (122880 bytes) and end exactly at the tables. 122881 pads to 241 blocks (123392 bytes) and
    // 130000 to 254 blocks (130048 bytes), both past them.
    const Case cases[] = {{122880, true}, {122400, true}, {122881, false}, {130000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        BuildQM4230("Dram=0\n");
        // The drive key and the fixture's DRAM flag are both set to none, and ResetMPAddress
        // recomputes the addresses from the flag.
        ssd_->m_bDramPresent = 0;
        qm_->ResetMPAddress();
        ASSERT_EQ(qm_->m_dwFcTableAddr, 0x8011E000u);
        const std::vector<std::uint8_t> tables = Pattern(512, 9);
        // The tables are seeded so any write that spills past the RAM code would show in the check
        // below.
        ASSERT_TRUE(sim::TheBench().WriteMemory(key_, 0x8011E000, tables));
        const auto code = Pattern(c.size, 4);
        WriteFile(folder_ / "banka1_llf.ram", code);
        // The log is emptied so the refusal message checked below can only come from this case.
        log_.text.clear();
        EXPECT_EQ(qm_->DownloadBanka1(), c.fits ? 1 : 0);
        // The tables stay even at 122880 bytes, where the padded image ends right where they
        // begin.
        EXPECT_EQ(Memory(0x8011E000, 512), tables) << "the tables stay";
        if (c.fits) {
            EXPECT_EQ(Memory(kRam, c.size), code);
            continue;
        }
        EXPECT_EQ(Infos(), std::vector<std::wstring>{L"-- Step 00 -- Download banka1  -> Check file(" + folder_.wide() +
                                                     L"banka1_llf.ram) fail"});
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u);
        // The logged size is the padded one, (size + 511) / 512 × 512.
        EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::DownloadBanka1 -> [DUT 0] " +
                             std::to_wstring((c.size + 511) / 512 * 512) +
                             L" bytes at 0x80100000 reach the next area at 0x8011e000\n"));
    }
}

// ---- the "LLFInit" action ----

class QM4230LlfActionTest : public QM4230StepsTest {
protected:
    // The four FC tables in the firmware folder: parser 700, sequencer 300, index 512 and
    // seed 100 bytes.
    std::vector<std::vector<std::uint8_t>> WriteFcTables() {
        // The file order here is the order in which the action lays the tables out in drive
        // memory.
        const char* names[] = {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin",
                               "seed_table.bin"};
        const std::size_t sizes[] = {700, 300, 512, 100};
        std::vector<std::vector<std::uint8_t>> tables;
        for (unsigned i = 0; i < 4; ++i) {
            // Each table gets its own seed, 20 to 23, so the memory checks can tell the tables
            // apart.
            tables.push_back(Pattern(sizes[i], 20 + i));
            WriteFile(folder_ / names[i], tables.back());
        }
        return tables;
    }
    // Searches every LLF call the bench recorded, so an Init anywhere in the action counts.
    bool InitSent() const {
        for (const sim::LlfCall& call : sim::TheBench().LlfCalls(key_))
            if (call.command == sim::LlfCommand::Init) return true;
        return false;
    }
};

TEST_F(QM4230LlfActionTest, TheActionPutsEachDownloadWhereTheFirmwareLooksAndInitialises) {
    // LlfPolls=1 lets the final Llf Init pass on its first poll.
    BuildQM4230("LlfPolls=1\n", false);
    const auto ramCode = WriteLlfConfigAndRamCode();
    const auto tables = WriteFcTables();
    EXPECT_EQ(op_->DownloadFileAndLLFInit(), 1);
    EXPECT_EQ(Memory(kRam, ramCode.size()), ramCode);
    // Four bytes of the loaded configuration are checked at offset 0x790 from the configuration
    // address.
    EXPECT_EQ(Memory(0x8810C000 + 0x790, 4), (std::vector<std::uint8_t>{0x02, 0x0A, 0x04, 0x0E}));
    // The tables sit back to back from the FC table address in file order: parser at 0, sequencer
    // at 700, index at 1000, and seed at 1000 + 0x200 = 1512, right after the index's 512 bytes.
    EXPECT_EQ(Memory(0x88102040, 700), tables[0]);
    EXPECT_EQ(Memory(0x88102040 + 700, 300), tables[1]);
    EXPECT_EQ(Memory(0x88102040 + 1000, 512), tables[2]);
    EXPECT_EQ(Memory(0x88102040 + 1000 + 0x200, 100), tables[3]);
    // The four steps are numbered 00 to 03, each announced by its own WM_START_WAITING text.
    EXPECT_EQ(Texts(WM_START_WAITING),
              (std::vector<std::wstring>{L"-- Step 00 -- Download banka1  ->", L"-- Step 01 -- Load Configure File  ->",
                                         L"-- Step 02 -- Download FC Table  ->", L"-- Step 03 -- Llf Init ->"}));
    EXPECT_EQ(LastInfo(), L"-- Step 03 -- Llf Init -> Pass");
    // Progress rises by a quarter after each of the four steps, then returns to 0.
    EXPECT_EQ(window_.host.Progress(), (std::vector<int>{25, 50, 75, 100, 0}));
    ASSERT_EQ(window_.host.Boxes().size(), 1u);
    // Success ends with a single message box.
    EXPECT_EQ(window_.host.Boxes()[0].text, L"LLF Init Done");
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::DownloadBanka1 -> PASS\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::LlfInit -> [DUT 0] WaitTime: 5, timeout: "));
}

TEST_F(QM4230LlfActionTest, WithoutADownloadWhereTheFirmwareLooksTheActionFails) {
    struct Case {
        const char* name;
        const char* keys;
        bool fcTables;
        bool initSent;
        const wchar_t* box;
        std::wstring lastInfoStart;
    };
    // Without the FC tables the action stops at step 02, checking its first file,
    // parser_table.bin: no Init is sent and no box is shown.
    const Case cases[] = {
        {"no FC tables", "", false, false, nullptr,
         L"-- Step 02 -- Download FC Table  -> Check file(" + folder_.wide() + L"parser_table.bin) fail"},
        // The address choice by the DRAM flag has no caller: a drive without DRAM gets the
        // image and tables at the DRAM addresses, where its firmware does not look.
        {"a drive without DRAM", "Dram=0\n", true, true, L"LLF Init Fail",
         L"-- Step 03 -- Llf Init -> Fail  --  Config: Wrong code size. ErrorCode: 0x0900"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The LlfPolls=1 key is joined to each case's own keys, so the drive without DRAM also
        // answers its first poll.
        BuildQM4230(std::string("LlfPolls=1\n") + c.keys, false);
        WriteLlfConfigAndRamCode();
        if (c.fcTables) WriteFcTables();
        EXPECT_EQ(op_->DownloadFileAndLLFInit(), 0);
        EXPECT_EQ(InitSent(), c.initSent);
        EXPECT_TRUE(LastInfo().starts_with(c.lastInfoStart)) << plat::WideToNarrow(LastInfo());
        const auto boxes = window_.host.Boxes();
        // A box appears only when the action reaches Llf Init; when it stops at a file check it
        // shows none.
        ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(boxes[0].text, c.box);
        }
    }
}

// ---- the SPI settings words ----

class QM4230SpiTest : public QM4230StepsTest {
protected:
    // The settings sector and the RAM behind its EA view hold something before the step.
    void SeedWords() {
        // Both 32-byte areas, eight words each, get their own address XOR 0x5A5A, so every word is
        // non-zero and distinct. One controller register is set to 0x77.
        for (std::uint32_t base : {0xBFC7FFE0u, 0xA003FFE0u})
            for (std::uint32_t a = base; a < base + 0x20; a += 4) ASSERT_TRUE(sim::TheBench().WriteWord(key_, a, a ^ 0x5A5A));
        ASSERT_TRUE(sim::TheBench().WriteWord(key_, 0xBFD40008, 0x77));
    }
    // Reads a word straight from the simulated drive's memory, bypassing the operation under test.
    std::uint32_t Word(std::uint32_t a) const { return sim::TheBench().ReadWord(key_, a); }
};

TEST_F(QM4230SpiTest, TheThreeWordsAreClearedInEitherMode) {
    // EaMode picks how the step reaches the settings words; both modes must give the same result.
    for (const char* mode : {"EaMode=0\n", "EaMode=1\n"}) {
        SCOPED_TRACE(mode);
        BuildQM4230(mode);
        SeedWords();
        const auto start = clock_.clock().NowMs();
        EXPECT_EQ(qm_->ClearSpiTagAndSetting(), 1);
        // The step takes 1000 + 3 × 50 = 1150 ms of simulated time.
        EXPECT_EQ(clock_.clock().NowMs() - start, 1000u + 3u * 50u);
        for (std::uint32_t a = 0xBFC7FFE0; a < 0xBFC80000; a += 4) {
            // Only the words at 0xBFC7FFE0, 0xBFC7FFE4 and 0xBFC7FFFC are cleared; the other five
            // keep their seeds.
            const bool cleared = a == 0xBFC7FFFC || a == 0xBFC7FFE0 || a == 0xBFC7FFE4;
            EXPECT_EQ(Word(a), cleared ? 0u : a ^ 0x5A5A) << std::hex << a;
        }
        // In EA mode the words were reached through their view; the RAM behind it is not written.
        for (std::uint32_t a = 0xA003FFE0; a < 0xA0040000; a += 4) EXPECT_EQ(Word(a), a ^ 0x5A5A) << std::hex << a;
        // The controller register seeded with 0x77 ends at 0, and the one at 0xBFD4011C ends at 1.
        EXPECT_EQ(Word(0xBFD40008), 0u);
        EXPECT_EQ(Word(0xBFD4011C), 1u);
        EXPECT_EQ(Infos(), std::vector<std::wstring>{L"-- Step 00 -- Clear DL Tag and setting in SPI  -> Pass"});
        EXPECT_EQ(window_.sink.Numbers().front(), WM_START_WAITING);
        EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);
    }
    // Counted after the loop, this covers only the last build's run, since each build restarts the
    // counts.
    const auto writes = Calls("", "NvmeWriteReg");
    EXPECT_EQ(writes, 5u) << "the controller's two registers, then the three words";
}

TEST_F(QM4230SpiTest, TheFirstFailureEndsTheStepNamingItsRegister) {
    struct Case {
        const char* fault;
        const wchar_t* result;
        unsigned writes;
    };
    // The register writes come in this order: 0xBFD40008, 0xBFD4011C, then each settings word
    // written and read back before the next. Write 3 is 0xBFC7FFFC, read 2 checks it, write 4 is
    // 0xBFC7FFE0, read 3 checks that, and write 5 is 0xBFC7FFE4. The first read is the device
    // mode, taken before any write, and the second open fails with no write made.
    const Case cases[] = {
        {"NvmeReadReg@1", L"Get device mode fail", 0},
        {"NvmeOpenByInst@2", L"Open device fail", 0},
        {"NvmeWriteReg@1", L"Write reg(0xbfd40008) fail", 1},
        {"NvmeWriteReg@2", L"Write reg(0xbfd4011c) fail", 2},
        {"NvmeWriteReg@3", L"Write reg(0xbfc7fffc) fail", 3},
        {"NvmeWriteReg@5", L"Write reg(0xbfc7ffe4) fail", 5},
        {"NvmeReadReg@2", L"Read reg(0xbfc7fffc) fail", 3},
        {"NvmeReadReg@3", L"Read reg(0xbfc7ffe0) fail", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        BuildQM4230(std::string("Fail=") + c.fault + "\n");
        EXPECT_EQ(qm_->ClearSpiTagAndSetting(), 0);
        EXPECT_EQ(Infos(), std::vector<std::wstring>{std::wstring(L"-- Step 00 -- Clear DL Tag and setting in SPI  -> ") +
                                                     c.result});
        // The failing write counts too, so a write fault @n leaves n writes.
        EXPECT_EQ(Calls("", "NvmeWriteReg"), c.writes);
        // Even a failed step stops the waiting indicator.
        EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);
    }
}

TEST_F(QM4230SpiTest, TheSettingsWritePutsTheBankMappingWhereTheFamilyKeepsAndClearsIt) {
    BuildQM4230("EaMode=0\n");
    SeedWords();
    // The flash type goes to the first settings word. The global is reset right after the call so
    // it does not reach later tests.
    g_uFlashTypeValue = 0x00018A25;
    // The mapping value comes from the configuration's test-parameter section and lands in the
    // second word.
    ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"MAPPING_VALUE", L"0x01300106"), 1);
    SetFw(L"0x102_1_pmenable", L"0");  // the link word would be 0x50422211
    EXPECT_EQ(qm_->WriteSettingToSip(), 1);
    g_uFlashTypeValue = 0;
    EXPECT_EQ(Word(0xBFC7FFE0), 0x00018A25u);
    EXPECT_EQ(Word(0xBFC7FFE4), 0x01300106u) << "the family's bank-mapping word";
    EXPECT_EQ(Word(0xBFC7FFE8), 0x1D9F2211u) << "the identifier word";
    // Words from 0xBFC7FFEC on keep their seeds, so the write touches only the first three words.
    for (std::uint32_t a = 0xBFC7FFEC; a < 0xBFC80000; a += 4) EXPECT_EQ(Word(a), a ^ 0x5A5A) << std::hex << a;
    EXPECT_EQ(Infos().back(), L"-- Step 00 -- Set Flash Type  -> Pass");

    // The clear of the settings takes back the mapping the write left.
    EXPECT_EQ(qm_->ClearSpiTagAndSetting(), 1);
    // The clear removes the mapping word the write left behind.
    EXPECT_EQ(Word(0xBFC7FFE4), 0u);
}

// ---- the address choice ----

TEST_F(QM4230StepsTest, TheAddressesFollowTheDramFlagAndTheLogSaysWhetherItIsDramLess) {
    struct Case {
        int dram;
        std::uint32_t config, fcTables, llfRam;
        const wchar_t* log;
    };
    // With DRAM, the configuration, FC table and LLF RAM addresses lie at 0x88xxxxxx; without
    // DRAM, they move to 0x8021F000, 0x8011E000 and 0x00100000.
    const Case cases[] = {
        {1, 0x8810C000, 0x88102040, 0x88002040, L"MPTestOperationQM4230Nvme::ResetMPAddress -> [DUT 0] DramLess: 0\n"},
        {0, 0x8021F000, 0x8011E000, 0x00100000, L"MPTestOperationQM4230Nvme::ResetMPAddress -> [DUT 0] DramLess: 1\n"},
    };
    // One build serves both cases, so the second case also checks that ResetMPAddress overrides
    // the first case's addresses.
    BuildQM4230();
    for (const Case& c : cases) {
        ssd_->m_bDramPresent = c.dram;
        // Five addresses are set to 1 first, so the check below proves ResetMPAddress rewrites
        // them to the same values in both modes.
        qm_->m_dwRamCodeAddr = qm_->m_dwRespStateReg = qm_->m_dwFlashIdAddr = 1;
        qm_->m_dwErrCountReg = qm_->m_dwErrInfoReg = 1;
        qm_->ResetMPAddress();
        EXPECT_EQ(qm_->m_dwConfigAddr, c.config) << c.dram;
        EXPECT_EQ(qm_->m_dwFcTableAddr, c.fcTables) << c.dram;
        EXPECT_EQ(qm_->m_dwLlfRamAddr, c.llfRam) << c.dram;
        const std::vector<std::uint32_t> same = {qm_->m_dwRamCodeAddr, qm_->m_dwRespStateReg, qm_->m_dwFlashIdAddr,
                                                 qm_->m_dwErrCountReg, qm_->m_dwErrInfoReg};
        EXPECT_EQ(same, (std::vector<std::uint32_t>{0x80100000, 0xAFF03850, 0xAFF03860, 0xAFF0385C, 0xAFF03860}));
        EXPECT_TRUE(log_.Has(c.log));
    }
}

}  // namespace
