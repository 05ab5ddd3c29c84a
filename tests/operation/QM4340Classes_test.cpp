// The QM4340 family's three classes as the worker's table builds them: their constants and
// addresses, the QM4450's low-power value, the LLF initialisation (a fixed wait, polls
// whatever the command did, the response state cleared before the command), the whole
// "LLFInit" action into the family's addresses, and the read-ID response with its
// no-error code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operation/QM4340Fixture.h"

namespace {

using optest::kQM4450;
using optest::kVersionA;
using optest::kVersionB;
using optest::Pattern;
using optest::Qm4340Kind;
using optest::Qm4340Kinds;
using optest::Qm4340Test;

// The one instantiation of the Qm4340Kinds tests of every file: each further one would
// run all of them again under the same names.
INSTANTIATE_TEST_SUITE_P(Family, Qm4340Kinds, testing::Values(kVersionA, kVersionB, kQM4450), optest::KindName);

// The window messages of one reported step: one status text posted between the start and stop of a
// waiting span.
const std::vector<std::uint32_t> kOneStep{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING};

// Each row is built by the worker's table and checked by casting. The fourth row is a
// device-type-3 drive of edition 1, and it still gets the QM4450 class. On device type 2, edition
// 1 selects version B instead.
TEST_F(Qm4340Test, TheTableBuildsEachClassWithItsConstants) {
    struct Row {
        Qm4340Kind kind;
        const wchar_t* ownClass;  // the constructor logged after the family's, if any
        const wchar_t* fwBin;
        // Only these two addresses differ between rows. The QM4340 rows share one pair and the
        // QM4450 rows share the other.
        std::uint32_t config, llfRam;
    } rows[] = {
        {kVersionA, nullptr, L"QM4340.bin", 0xAFF06000, 0xC0002040},
        {kVersionB, L"MPTestOperationQM4340SataVb", L"QM4340.bin", 0xAFF06000, 0xC0002040},
        {kQM4450, L"MPTestOperationQM4450Sata", L"QM450.bin", 0x8021F000, 0xD0000000},
        {{"QM4450 edition 1", "QM4450", 3, 1}, L"MPTestOperationQM4450Sata", L"QM450.bin", 0x8021F000, 0xD0000000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind.name);
        // Cleared per row, so the constructor lines searched for below come only from this row's
        // build.
        log_.text.clear();
        BuildByTable(r.kind.family, "SATA", r.kind.deviceType, static_cast<std::uint8_t>(r.kind.edition));
        // BuildByTable fails fatally; returning here keeps the casts below from running on a null
        // op_.
        if (HasFatalFailure()) return;
        // The two subclass casts tell which class the table chose. The base cast below must
        // succeed for every row.
        const bool isB = dynamic_cast<MPTestOperationQM4340SataVb*>(op_.get()) != nullptr;
        const bool is4450 = dynamic_cast<MPTestOperationQM4450Sata*>(op_.get()) != nullptr;
        ASSERT_NE(dynamic_cast<MPTestOperationQM4340Sata*>(op_.get()), nullptr);
        // The version B class goes only to device type 2 with edition 1. The QM4450 class goes to
        // device type 3 whatever its edition.
        EXPECT_EQ(isB, r.kind.deviceType == 2 && r.kind.edition == 1);
        EXPECT_EQ(is4450, r.kind.deviceType == 3);
        const std::wstring family = L"MPTestOperationQM4340Sata::MPTestOperationQM4340Sata -> \n";
        ASSERT_TRUE(log_.Has(family));
        if (r.ownClass) {
            const std::wstring own = std::wstring(r.ownClass) + L"::" + r.ownClass + L" -> \n";
            // The subclass's constructor line must sit later in the log than the family's.
            EXPECT_GT(log_.text.find(own), log_.text.find(family)) << "the family's constructor runs first";
        }
        // Only the firmware image name changes for the QM4450 rows; the unlock and LLF RAM file
        // names are shared by the whole family.
        EXPECT_EQ(op_->m_strFwBinFile, r.fwBin);
        EXPECT_EQ(op_->m_strUnlockRamFile, L"qm4340A_llf_for_spiwp_unlock.ram");
        EXPECT_EQ(op_->m_strLlfRamFile, L"bank_imem.ram");
        // Kept through the worker's reset after construction.
        const std::vector<std::uint32_t> addresses = {
            op_->m_dwConfigAddr,   op_->m_dwRamCodeAddr, op_->m_dwFcTableAddr, op_->m_dwLlfRamAddr,
            op_->m_dwRespStateReg, op_->m_dwRespDataReg, op_->m_dwFlashIdAddr, op_->m_dwErrCountReg,
            op_->m_dwErrInfoReg,   op_->m_dwRdtHeaderAddr, op_->m_dwRdtResultAddr};
        // Three of these addresses share 0xAFF00420: the response data, the flash ID table and the
        // error info. The fixture's WriteIdTable writes the ID table there too. The RDT header and
        // result addresses stay 0.
        const std::vector<std::uint32_t> expected = {r.config,   0x80100000, 0x8011E000, r.llfRam, 0xAFF00410, 0xAFF00420,
                                                     0xAFF00420, 0xAFF0041C, 0xAFF00420, 0,        0};
        EXPECT_EQ(addresses, expected);
        // Both counts start at zero; only a detection fills them.
        EXPECT_EQ(Family().m_nLocationCount, 0);
        EXPECT_EQ(Family().m_nBankNum, 0);
    }
    // Edition 2 of device type 2 matches no row of the table, so CreateOperation returns null.
    EXPECT_EQ(CreateOperation(2, 2, 0, ssd_.get()), nullptr) << "no class for a QM4340 of edition 2";
}

// The QM4450 constructor sets its own value, 0xFFFFFFE5. After BuildKind, the worker's reset has
// replaced it with the configuration's LOW_POWER, or with the default 0xFFFFFFFF when that key is
// absent.
TEST_F(Qm4340Test, ItsOwnLowPowerValueLastsOnlyUntilTheWorkersReset) {
    const MPTestOperationQM4450Sata fresh;
    EXPECT_EQ(fresh.m_uLowPower, 0xFFFFFFE5u);
    EXPECT_EQ(MPTestOperationQM4340Sata().m_uLowPower, 0xFFFFFFFFu) << "the configuration's default";
    // The empty string stands for no LOW_POWER key at all. "0x1B" adds the key before the build.
    for (const char* configured : {"", "0x1B"}) {
        SCOPED_TRACE(configured);
        // Cleared on every pass, so the key added in one pass cannot reach the next build.
        NandFlashConfig::ClearConfigInfo();
        if (*configured) {
            ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"LOW_POWER", plat::NarrowToWide(configured)),
                      1);
        }
        BuildKind(kQM4450);
        if (HasFatalFailure()) return;
        // With the key the value is 0x1B; without it the value is the default, never the
        // constructor's 0xFFFFFFE5.
        EXPECT_EQ(op_->m_uLowPower, *configured ? 0x1Bu : 0xFFFFFFFFu);
    }
}

// The rows give the status of the first four bytes. Bytes 2 and 3 are the code, read low byte
// first, so 0x2D 0x20 is 0x202D. A code of 0 or 0x202D with bytes 0 and 1 equal to 0x00 and 0x64
// gives done. The same codes with either byte different give running. Any other code gives error,
// whatever bytes 0 and 1 hold.
TEST_F(Qm4340Test, TheReadIdResponseCountsItsFinishedCodeAsNoError) {
    BuildKind(kVersionA);
    struct Row {
        std::array<std::uint8_t, 4> head;
        LlfRespStatus status;
    } rows[] = {
        {{0x00, 0x64, 0x00, 0x00}, LLF_RESP_DONE},    {{0x00, 0x64, 0x2D, 0x20}, LLF_RESP_DONE},
        {{0x01, 0x64, 0x00, 0x00}, LLF_RESP_RUNNING}, {{0x00, 0x32, 0x2D, 0x20}, LLF_RESP_RUNNING},
        {{0x01, 0x63, 0x2D, 0x20}, LLF_RESP_RUNNING}, {{0x00, 0x64, 0x01, 0x00}, LLF_RESP_ERROR},
        {{0x00, 0x10, 0x05, 0x00}, LLF_RESP_ERROR},   {{0x01, 0x00, 0x2D, 0x21}, LLF_RESP_ERROR},
        {{0x00, 0x64, 0x20, 0x2D}, LLF_RESP_ERROR},  // the code's bytes the other way round
    };
    for (const Row& r : rows) {
        // The response is zero beyond the four bytes of each row.
        std::array<std::uint8_t, 512> resp{};
        std::copy(r.head.begin(), r.head.end(), resp.begin());
        EXPECT_EQ(Family().CheckReadIdResponse(resp.data()), r.status)
            << int(r.head[0]) << " " << int(r.head[1]) << " " << int(r.head[2]) << " " << int(r.head[3]);
    }
    // Only the reversed row logs its code. Its bytes 0x20 0x2D read as 0x2d20.
    EXPECT_TRUE(log_.Has(L"[FW_INFO] -> [DUT 0] ErrorCode: 0x2d20\n"));
    // Rows holding the no-error code 0x202D never log it.
    EXPECT_FALSE(log_.Has(L"ErrorCode: 0x202d")) << "the no-error code is not logged as an error";
}

// VaLLFResponse calls count the polls. With LlfPolls=2 the third poll ends the read. An error ends
// it on the first poll, and a timeout takes 100 polls. The second case sets the error key to the
// no-error code 0x202D, and the read still succeeds.
TEST_P(Qm4340Kinds, ReadIdFinishesOnItsNoErrorCodeAndATimeoutReadsNoTable) {
    struct Case {
        const char* keys;
        int result;
        unsigned polls;
        const wchar_t* log;
    } cases[] = {
        {"LlfPolls=2\n", 1, 3, L"MPTestOperationQM4340Sata::PassReadFlashIdCmd -> [DUT 0] Llf response success\n"},
        {"LlfPolls=2\nLlfError=0x202D\n", 1, 3,
         L"MPTestOperationQM4340Sata::PassReadFlashIdCmd -> [DUT 0] Llf response success\n"},
        {"LlfError=0x0300\n", 0, 1, L"MPTestOperationQM4340Sata::PassReadFlashIdCmd -> [DUT 0] Llf response get error\n"},
        {"LlfNeverEnds=1\n", 0, 100, L"MPTestOperationQM4340Sata::PassReadFlashIdCmd -> [DUT 0] Read flash id timeout\n"},
        {"Fail=VaLLFReadId\n", 0, 0,
         L"MPTestOperationQM4340Sata::PassReadFlashIdCmd -> [DUT 0] Read flash id command fail\n"},
        {"Fail=VaWriteReg\n", 0, 0, L"MPTestOperationQM4340Sata::PassReadFlashIdCmd -> [DUT 0] Clear resp state fail\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildKind(GetParam(), c.keys);
        if (HasFatalFailure()) return;
        const auto start = Now();
        EXPECT_EQ(op_->RetriveFlashInfo(), c.result);
        EXPECT_EQ(Calls("VaLLFResponse", ""), c.polls);
        // For example, the timeout case gives 100 polls times 20 ms, which is 2000 ms. The failing
        // command cases never poll, so no time passes.
        EXPECT_EQ(Now() - start, 20u * c.polls) << "20 ms before each poll";
        // The 64-entry ID table is filled only on success. An error, timeout or failed command
        // leaves it empty.
        EXPECT_EQ(op_->m_arrFlashId.size(), c.result ? 64u : 0u) << "no table without a finished read-ID";
        EXPECT_TRUE(log_.Has(c.log)) << plat::WideToNarrow(log_.text);
    }
}

// Whether 0, 5 or 30000 ms is asked for, the elapsed time is 8000 ms. That is a fixed 2000 ms wait
// plus three polls 2000 ms apart. The value asked for only appears in the log line.
TEST_P(Qm4340Kinds, LlfInitWaitsTwoSecondsWhateverItIsAskedThenPollsForTheTimeout) {
    for (int waitMs : {0, 5, 30000}) {
        SCOPED_TRACE(waitMs);
        BuildKind(GetParam(), "LlfPolls=2\n");
        // Without these downloads the init fails with the wrong-code-size error; see the fourth
        // case of the next test.
        SeedDownloads();
        if (HasFatalFailure()) return;
        const auto start = Now();
        EXPECT_EQ(op_->LlfInit(waitMs, 60000), 1);
        EXPECT_EQ(Calls("VaLLFResponse", ""), 1u + 3u) << "the read before the command, then the polls";
        EXPECT_EQ(Now() - start, 2000u + 3u * 2000u);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Step 00 -- Llf Init -> Pass"});
        EXPECT_EQ(window_.sink.Numbers(), kOneStep);
        EXPECT_TRUE(log_.Has(plat::Format(L"MPTestOperationQM4340Sata::LlfInitWithoutHub -> waitTime: %d, timeout: 60000\n",
                                          waitMs)));
        // Whatever the wait asked for, the drive receives an Init command with both arguments
        // 0xFF.
        sim::TheBench().WithDrive(key_, [](sim::SimDrive& d) {
            EXPECT_EQ(d.llf().lastCommand(), sim::LlfCommand::Init);
            EXPECT_EQ(d.llf().lastArgs().a, 0xFFu);
            EXPECT_EQ(d.llf().lastArgs().b, 0xFFu);
        });
    }
}

// Left unanswered, the polls come one per full 2000 ms of the timeout: 7999 and 6000 ms give 3,
// 4000 ms gives 2 in a later test, and 1999 ms gives none. An error or a missing download ends the
// init on its first poll.
TEST_P(Qm4340Kinds, LlfInitEndsWithItsOutcomeText) {
    struct Case {
        const char* keys;
        bool downloads;  // the RAM code, image and FC tables written since the drive booted
        int timeoutMs;
        const wchar_t* text;  // null: an error response, saved, with its detail text
        unsigned polls;       // after the response was read once before the command
    } cases[] = {
        {"LlfNeverEnds=1\n", true, 7999, L"-- Step 00 -- Llf Init -> Timeout", 3},
        {"LlfPolls=1\n", true, 1999, L"-- Step 00 -- Llf Init -> Timeout", 0},
        {"LlfError=0x0D00\n", true, 60000, nullptr, 1},
        {"", false, 60000, L"-- Step 00 -- Llf Init -> Fail  --  Config: Wrong code size. ErrorCode: 0x0900", 1},
        // The read before the command fails: nothing is sent.
        {"Fail=VaLLFResponse\n", true, 60000, L"-- Step 00 -- Llf Init -> Llf get response fail", 0},
        // A refused command is only logged: the polls still decide, and nothing answers.
        {"Fail=VaLLFInit\n", true, 6000, L"-- Step 00 -- Llf Init -> Timeout", 3},
        {"Fail=VaOpenByInst\n", true, 60000, L"-- Step 00 -- Llf Init -> Open device fail", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildKind(GetParam(), c.keys);
        if (c.downloads) SeedDownloads();
        if (HasFatalFailure()) return;
        const auto start = Now();
        EXPECT_EQ(op_->LlfInit(5, c.timeoutMs), 0);
        // A failed open skips even the read before the command. A failed pre-read skips the
        // command itself.
        const bool opened = std::string(c.keys) != "Fail=VaOpenByInst\n";
        const bool sent = opened && std::string(c.keys) != "Fail=VaLLFResponse\n";
        // The read before the command happens only once the device is open.
        EXPECT_EQ(Calls("VaLLFResponse", ""), (opened ? 1u : 0u) + c.polls);
        const std::wstring text = LastInfo();
        if (c.text) {
            EXPECT_EQ(text, c.text);
        } else {
            EXPECT_EQ(text.rfind(L"-- Step 00 -- Llf Init -> Fail  --  ", 0), 0u) << plat::WideToNarrow(text);
        }
        // Both an error response and the no-download failure save the 512-byte response to
        // Dut0_LlfResp.dat.
        if (!c.text || !c.downloads) {
            EXPECT_EQ(optest::ReadFile(folder_ / "Dut0_LlfResp.dat").size(), 512u);
        }
        // Time is checked only when the command went out. Without it there is no 2000 ms wait.
        if (sent) {
            EXPECT_EQ(Now() - start, 2000u + 2000u * c.polls);
        }
    }
}

TEST_P(Qm4340Kinds, ARefusedInitialiseCommandIsLoggedOnALineOfItsOwn) {
    BuildKind(GetParam(), "Fail=VaLLFInit\n");
    SeedDownloads();
    if (HasFatalFailure()) return;
    EXPECT_EQ(op_->LlfInit(5, 2000), 0);
    // Counting the whole line, newline included, shows the refusal is logged exactly once and on a
    // line of its own.
    EXPECT_EQ(log_.Count(L"MPTestOperationQM4340Sata::LlfInitWithoutHub -> [DUT 0] Llf init fail\n"), 1u)
        << plat::WideToNarrow(log_.text);
}

TEST_P(Qm4340Kinds, LlfInitClearsTheResponseStateBeforeItsCommand) {
    // A read-ID ended "done" just before: an initialise command that is refused cannot pass
    // on that answer, and a clear that fails sends no command at all.
    BuildKind(GetParam(), "Fail=VaLLFInit\n");
    SeedDownloads();
    if (HasFatalFailure()) return;
    // The read-ID leaves 0x00006400 in the response state register, the state read as done.
    ASSERT_EQ(op_->RetriveFlashInfo(), 1);
    ASSERT_EQ(Word(0xAFF00410), 0x00006400u);
    window_.sink.Clear();
    EXPECT_EQ(op_->LlfInit(5, 4000), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Llf Init -> Timeout");
    // Only the low byte may remain set. Without the clear, the refused command would pass on the
    // read-ID's done state.
    EXPECT_EQ(Word(0xAFF00410) & 0xFFFFFF00u, 0u);
    EXPECT_EQ(Calls("VaLLFInit", ""), 1u);
    // 4000 ms of timeout gives two polls, one per full 2000 ms.
    EXPECT_EQ(Calls("VaLLFResponse", ""), 1u + 1u + 2u) << "the read-ID's, the read before the command, the polls";

    // A rebuild, so the second half starts from fresh counters and a fresh log.
    BuildKind(GetParam(), "Fail=VaWriteReg\n");
    if (HasFatalFailure()) return;
    EXPECT_EQ(op_->LlfInit(5, 60000), 0);
    EXPECT_EQ(Calls("VaLLFInit", ""), 0u);
    // A failed register write stops the init before any command is sent, and so before any poll.
    EXPECT_EQ(Calls("VaLLFResponse", ""), 1u) << "only the read before the command";
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Step 00 -- Llf Init -> Fail"});
    EXPECT_EQ(window_.sink.Numbers(), kOneStep);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::LlfInitWithoutHub -> [DUT 0] Clear resp state fail\n"));
}

TEST_P(Qm4340Kinds, TheLlfInitActionDownloadsIntoTheFamilysAddresses) {
    // The 1000-byte RAM code that ends up at 0x80100000.
    const auto ramCode = WriteLlfConfigAndRamCode();
    // Four FC tables laid end to end from 0x8011E000. The fourth starts at 700 + 300 + 512 = 1512.
    const auto tables = FcTables(700, 300, 512, 100);
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(folder_.wide() + L"llf_config.ini"), 1);
    BuildKind(GetParam(), "LlfPolls=2\n");
    if (HasFatalFailure()) return;
    EXPECT_EQ(op_->DownloadFileAndLLFInit(), 1);
    const auto image = optest::ReadFile(folder_ / "config.bin");
    ASSERT_EQ(image.size(), 4096u);
    auto expected = image;
    // Bytes 0x40 to 0x57 of the file are written as zero because no serial was chosen.
    std::fill(expected.begin() + 0x40, expected.begin() + 0x58, 0);  // no serial chosen
    EXPECT_EQ(Memory(op_->m_dwConfigAddr, 4096), expected);
    EXPECT_EQ(Memory(0x80100000, 1000), ramCode);
    EXPECT_EQ(Memory(0x8011E000, 700), tables[0]);
    EXPECT_EQ(Memory(0x8011E000 + 1512, 100), tables[3]);
    // A QM4450 writes its image to 0x8021F000, so 0xAFF06000 must stay blank. For the QM4340 kinds
    // it is the other way round.
    const std::uint32_t otherConfig = GetParam().deviceType == 3 ? 0xAFF06000 : 0x8021F000;
    EXPECT_EQ(Memory(otherConfig, 16), std::vector<std::uint8_t>(16, 0)) << "not the other profile's address";
    ASSERT_EQ(window_.host.Boxes().size(), 1u);
    EXPECT_EQ(window_.host.Boxes()[0].text, L"LLF Init Done");
    // The whole action reports step 03, not the step 00 that LlfInit alone reports.
    EXPECT_EQ(LastInfo(), L"-- Step 03 -- Llf Init -> Pass");
}

}  // namespace
