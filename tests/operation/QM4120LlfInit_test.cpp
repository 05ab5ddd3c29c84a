// The two QM4120 classes as the worker's table builds them: their addresses and file
// names, their LLF initialisation (the NVMe form waits a fixed time and ends at once on a
// refused command, the SATA form waits as asked and polls for the command's own answer), and
// the whole "LLFInit" action on them, which has no FC tables to download.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "operation/families/MPTestOperationQM4120Nvme.h"
#include "operation/families/MPTestOperationQM4120Sata.h"
#include "tests/operation/OperationFixture.h"

namespace {

using optest::OperationTest;
using optest::Pattern;

// One QM4120 drive kind: its bench bus, the worker's device type, its class and the
// library calls of the LLF initialisation.
struct Qm4120Kind {
    const char* bus;
    int deviceType;
    const wchar_t* initFunction;  // the class's qualified LlfInit name in its log lines
    const char* initCall;
    const char* responseCall;
    bool fixedWait;  // waits 3000 ms whatever waitMs says
};
void PrintTo(const Qm4120Kind& kind, std::ostream* out) { *out << kind.bus; }

constexpr Qm4120Kind kNvme{"NVMe", 0, L"MPTestOperationQM4120Nvme::LlfInit", "NvmeLlfInit", "NvmeLlfResp", true};
constexpr Qm4120Kind kSata{"SATA", 1, L"MPTestOperationQM4120Sata::LlfInitWithoutHub", "VaLLFInit", "VaLLFResponse",
                           false};

class Qm4120Test : public OperationTest {
protected:
    void BuildKind(const Qm4120Kind& kind, const std::string& keys = std::string()) {
        BuildByTable("QM4120", kind.bus, kind.deviceType, 2, keys);
    }
    // The firmware starts an LLF initialisation only on RAM code and a configuration image
    // written since it booted: one block of each.
    void SeedLlfCode() {
        const auto block = Pattern(512, 9);
        ASSERT_EQ(ssd_->DeviceOpen(), 1);
        ASSERT_EQ(ssd_->DeviceWriteBlk(0x80100000, 1, 512, block.data()), 1);
        ASSERT_EQ(ssd_->DeviceWriteBlk(0x8021F000, 1, 512, block.data()), 1);
        ASSERT_EQ(ssd_->DeviceClose(), 1);
    }
    unsigned Polls(const Qm4120Kind& kind) const { return sim::TheBench().CallCount(key_, kind.responseCall); }
    std::uint64_t Now() { return clock_.clock().NowMs(); }
    const std::vector<std::uint32_t> kOneStep{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING};
};

// The same behaviour on both drive kinds.
class Qm4120Kinds : public Qm4120Test, public testing::WithParamInterface<Qm4120Kind> {};
INSTANTIATE_TEST_SUITE_P(BothBuses, Qm4120Kinds, testing::Values(kNvme, kSata),
                         [](const testing::TestParamInfo<Qm4120Kind>& info) { return std::string(info.param.bus); });

TEST_F(Qm4120Test, TheTableGivesEachDriveItsFamilyClassWithTheFamilysAddresses) {
    struct Row {
        const char* bus;
        int deviceType;
        int edition;
        bool sata;
    } rows[] = {{"NVMe", 0, 2, false}, {"SATA", 1, 0, true}, {"SATA", 1, 7, true}, {"NVMe", 9, 0, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "type " << r.deviceType << " edition " << r.edition);
        log_.text.clear();
        BuildByTable("QM4120", r.bus, r.deviceType, static_cast<std::uint8_t>(r.edition));
        if (HasFatalFailure()) return;
        EXPECT_EQ(dynamic_cast<MPTestOperationQM4120Sata*>(op_.get()) != nullptr, r.sata);
        EXPECT_EQ(dynamic_cast<MPTestOperationQM4120Nvme*>(op_.get()) != nullptr, !r.sata);
        const std::wstring cls = r.sata ? L"MPTestOperationQM4120Sata" : L"MPTestOperationQM4120Nvme";
        EXPECT_TRUE(log_.Has(cls + L"::" + cls + L" -> \n"));
        EXPECT_EQ(op_->m_strFwBinFile, L"QM4120.bin");
        EXPECT_EQ(op_->m_strUnlockRamFile, r.sata ? L"unlock_spi_sata.ram" : L"unlock_spi_nvme.ram");
        EXPECT_EQ(op_->m_strLlfRamFile, r.sata ? L"sata_bank_dram_pm.ram" : L"nvme_bank_dram_pm.ram");
        // Kept through the worker's reset after construction.
        const std::uint32_t addresses[] = {op_->m_dwConfigAddr,   op_->m_dwRamCodeAddr, op_->m_dwFcTableAddr,
                                           op_->m_dwLlfRamAddr,   op_->m_dwRespStateReg, op_->m_dwRespDataReg,
                                           op_->m_dwFlashIdAddr,  op_->m_dwErrCountReg, op_->m_dwErrInfoReg,
                                           op_->m_dwRdtHeaderAddr, op_->m_dwRdtResultAddr};
        const std::uint32_t expected[] = {0x8021F000, 0x80100000, 0,          0x00100000, 0xAFF03850, 0xAFF03860,
                                          0xAFF03860, 0xAFF0385C, 0xAFF03860, 0,          0};
        EXPECT_EQ(std::vector<std::uint32_t>(std::begin(addresses), std::end(addresses)),
                  std::vector<std::uint32_t>(std::begin(expected), std::end(expected)));
    }
}

TEST_P(Qm4120Kinds, LlfInitWaitsBeforeItsFirstPoll) {
    const Qm4120Kind& kind = GetParam();
    for (int waitMs : {0, 5, 30000}) {
        SCOPED_TRACE(testing::Message() << "waitMs " << waitMs);
        BuildKind(kind, "LlfPolls=2\n");
        SeedLlfCode();
        if (HasFatalFailure()) return;
        window_.sink.Clear();
        log_.text.clear();
        const auto start = Now();
        EXPECT_EQ(op_->LlfInit(waitMs, 60000), 1);
        const std::uint64_t wait = kind.fixedWait ? 3000u : static_cast<std::uint64_t>(waitMs);
        // The drive runs during the wait: a wait as long as the job (3 steps of 10 s)
        // leaves its end for the first poll.
        const unsigned polls = wait + 2000u >= 3u * sim::LlfEngine::kStepMs ? 1u : 3u;
        EXPECT_EQ(Polls(kind), 1u + polls) << "the read before the command, then the polls";
        EXPECT_EQ(Now() - start, wait + polls * 2000u);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Step 00 -- Llf Init -> Pass"});
        EXPECT_EQ(window_.sink.Numbers(), kOneStep);
        EXPECT_TRUE(
            log_.Has(plat::Format(L"%s -> [DUT 0] waitTime: %d, timeout: 60000\n", kind.initFunction, waitMs)));
    }
}

TEST_P(Qm4120Kinds, ATimeoutBelowThePollIntervalGivesNoPollAndTimeout) {
    const Qm4120Kind& kind = GetParam();
    BuildKind(kind);
    SeedLlfCode();
    if (HasFatalFailure()) return;
    const auto start = Now();
    EXPECT_EQ(op_->LlfInit(5, 1999), 0);
    EXPECT_EQ(Polls(kind), 1u) << "only the read before the command";
    EXPECT_EQ(Now() - start, kind.fixedWait ? 3000u : 5u);
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Step 00 -- Llf Init -> Timeout"});
}

TEST_F(Qm4120Test, ARefusedInitCommandEndsTheNvmeStepAndNotTheSataOne) {
    struct Case {
        const Qm4120Kind& kind;
        unsigned polls;
        std::uint64_t elapsedMs;
        const wchar_t* text;
    } cases[] = {
        // Each reads the response once before its command.
        {kNvme, 1, 0, L"-- Step 00 -- Llf Init -> Llf init fail"},
        {kSata, 1 + 10, 5 + 10 * 2000, L"-- Step 00 -- Llf Init -> Timeout"},  // a drive with no job runs none
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind.bus);
        BuildKind(c.kind, std::string("Fail=") + c.kind.initCall + "\n");
        if (HasFatalFailure()) return;
        window_.sink.Clear();
        const auto start = Now();
        EXPECT_EQ(op_->LlfInit(5, 20000), 0);
        EXPECT_EQ(Polls(c.kind), c.polls);
        EXPECT_EQ(Now() - start, c.elapsedMs);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{c.text});
        EXPECT_EQ(window_.sink.Numbers(), kOneStep);
        EXPECT_TRUE(log_.Has(std::wstring(c.kind.initFunction) + L" -> [DUT 0] Llf init fail"));
    }
}

TEST_F(Qm4120Test, OnSataARefusedInitCommandFindsNoEarlierDone) {
    BuildKind(kSata, "LlfPolls=1\n");
    SeedLlfCode();
    if (HasFatalFailure()) return;
    ASSERT_EQ(op_->LlfInit(5, 60000), 1);
    ASSERT_EQ(Polls(kSata), 1u + 2u);
    ASSERT_TRUE(sim::TheBench().AddFault(key_, kSata.initCall, 2));
    window_.sink.Clear();
    // The first initialisation's "done" is cleared before the command: no answer comes.
    EXPECT_EQ(op_->LlfInit(5, 20000), 0);
    EXPECT_EQ(Polls(kSata), 3u + 1u + 10u) << "the read before the command, then the polls";
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Llf Init -> Timeout");
    EXPECT_TRUE(log_.Has(std::wstring(kSata.initFunction) + L" -> [DUT 0] Llf init fail"));
}

// ---- the "LLFInit" action ----

TEST_P(Qm4120Kinds, TheLlfInitActionSkipsTheFcTablesAndInitialises) {
    const Qm4120Kind& kind = GetParam();
    BuildKind(kind, "LlfPolls=1\n");
    if (HasFatalFailure()) return;
    const auto ramCode = WriteLlfConfigAndRamCode();
    EXPECT_EQ(op_->DownloadFileAndLLFInit(), 1);
    EXPECT_EQ(Memory(0x80100000, ramCode.size()), ramCode);
    EXPECT_EQ(Memory(0x8021F000 + 0x790, 4), (std::vector<std::uint8_t>{0x02, 0x0A, 0x04, 0x0E}));
    // Two blocks of RAM code and eight of the image: nothing went anywhere else.
    EXPECT_EQ(sim::TheBench().CallCount(key_, kind.deviceType == 0 ? "NvmeWriteBlk" : "VaWriteBlk"), 10u);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::DownloadFcTables -> [DUT 0] No FC table address for this family, "
                         L"FC tables skipped\n"));
    EXPECT_TRUE(log_.Has(std::wstring(kind.initFunction) + L" -> [DUT 0] waitTime: 5, timeout: 60000\n"));
    EXPECT_EQ(Texts(WM_START_WAITING),
              (std::vector<std::wstring>{L"-- Step 00 -- Download banka1  ->", L"-- Step 01 -- Load Configure File  ->",
                                         L"-- Step 03 -- Llf Init ->"}));
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO).back(), L"-- Step 03 -- Llf Init -> Pass");
    EXPECT_EQ(window_.host.Progress(), (std::vector<int>{25, 50, 75, 100, 0}));
    ASSERT_EQ(window_.host.Boxes().size(), 1u);
    EXPECT_EQ(window_.host.Boxes()[0].text, L"LLF Init Done");
}

}  // namespace
