// The RDT bank walk on a simulated drive: which banks get the command and with which
// arguments, what each bank's result area gives (no result, a result, its tables, the
// erase counts), the failures that end the walk, and the entries that post its outcome.
//
// The drive's firmware answers each execute without filling a result area, so a test that
// needs one writes it into device memory itself; every bank of such a walk then finds the
// same area.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/operation/OperationFixture.h"
#include "tests/operation/RawBankResult.h"

namespace {

using optest::RawResult;

constexpr std::uint32_t kArea = 0x80200000;  // where the tests put the result area
constexpr std::uint32_t kHeaderValid = 0x03FFFFF1;

class RdtWalkTest : public optest::ConfiguredOperationTest {
protected:
    // The result address in the word above the response state, the header word and the
    // bank result, as the firmware leaves them after an execute.
    void WriteResultArea(const RawResult& result, std::uint32_t header = kHeaderValid) {
        ASSERT_TRUE(sim::TheBench().WriteWord(key_, family_.respState + 4, kArea));
        ASSERT_TRUE(sim::TheBench().WriteWord(key_, kArea + 0x4008, header));
        ASSERT_TRUE(sim::TheBench().WriteMemory(key_, kArea, result.b));
    }
    // A complete pass with bsNumber blocks and one table of tableBytes (header included)
    // holding one round.
    static RawResult Pass(int bsNumber, std::uint32_t tableBytes = 0) {
        RawResult r;
        r.Status(0).Put32(128, 1).Put32(160, static_cast<std::uint32_t>(bsNumber));
        if (tableBytes) r.Table(0, tableBytes, (tableBytes - 32) / 8, 8);
        return r;
    }
    unsigned Executes() const { return Calls("VaLLFExecute", "NvmeLlfExecute"); }
    sim::LlfEngine::Args LastArgs() const {
        sim::LlfEngine::Args args;
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { args = d.llf().lastArgs(); });
        return args;
    }
    std::vector<std::pair<int, int>> Banks() const {
        std::vector<std::pair<int, int>> banks;
        for (int i = 0; i < op_->m_nBankCount; ++i)
            banks.emplace_back(op_->m_bankResult[static_cast<std::size_t>(i)].ch,
                               op_->m_bankResult[static_cast<std::size_t>(i)].ce);
        return banks;
    }
};

TEST_F(RdtWalkTest, EveryBankOfTheEightByEightArrayGetsTheCommand) {
    for (const auto& family : {optest::kQM4120Nvme, optest::kQM4230Nvme, optest::kQM4340Sata}) {
        Build(family);
        for (int walk = 0; walk < 2; ++walk) {
            EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1) << family.family;
            EXPECT_EQ(op_->m_nBankCount, 64) << "each walk starts from empty records";
        }
        EXPECT_EQ(Executes(), 128u);
        const auto args = LastArgs();
        EXPECT_EQ(args.a, 0u) << "mode 0 on a drive that is not a whole system";
        EXPECT_EQ(args.b, 0x77u) << "CH7 CE7 last";
        EXPECT_EQ(args.c, 0u);
        for (int k = 0; k < 64; ++k) {
            const RdtBankResult& bank = op_->m_bankResult[static_cast<std::size_t>(k)];
            EXPECT_EQ(bank.ch * 8 + bank.ce, k);
            // Nothing in the result area: a bank without result, with head-fail set.
            EXPECT_EQ(bank.valid, 0);
            EXPECT_EQ(bank.headFail, 1);
            EXPECT_EQ(bank.errorCode, 0);
        }
        EXPECT_EQ(op_->m_nLunCountPerCe, 1);
        EXPECT_EQ(op_->m_bAllBankPass, 0);
        EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadRdtResult -> [DUT 0] Header value invalid(0x00000000), no rdt reuslt\n"));
        EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadRdtResult -> [DUT 0] CH7 CE7 LUN0, arg1: 119\n"));
    }
}

TEST_F(RdtWalkTest, ChipEnablesPerChannelChooseTheBanks) {
    // 0x12: two chip enables on CH0, one on CH1, none elsewhere.  The drive keeps only its
    // last command's arguments, so each selector is seen by ending the walk at that bank's
    // first response.
    AddConfigItem("0x010_4_CENumPerChannel", "0x00000012");
    const std::uint32_t selectors[] = {0x00, 0x01, 0x10};
    for (unsigned n = 1; n <= 2; ++n) {
        Build(optest::kQM4340Sata, "Fail=VaLLFResponse@" + std::to_string(n) + "\n");
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), 0);
        EXPECT_EQ(Executes(), n);
        EXPECT_EQ(LastArgs().b, selectors[n - 1]) << n;
    }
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
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, c.result ? 1u : 0u) << c.value;
    }
    EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadAllChCeRdtResult -> [DUT 0] CENumPerChannel 0x0005ffff names 65 banks, "
                         L"more than 64, refused\n"));
}

TEST_F(RdtWalkTest, TheRawAddressCarriesTheLunAboveThePageAndBlockBits) {
    struct Case {
        std::optional<const char*> pages, lunShift;
        std::uint8_t lun;
        std::uint32_t address;
    };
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
        ASSERT_EQ(ssd_->DeviceOpen(), 1);
        EXPECT_EQ(op_->ReadRdtResult(3, 5, c.lun), 1);
        ASSERT_EQ(ssd_->DeviceClose(), 1);
        const auto args = LastArgs();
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
    EXPECT_EQ(Calls("VaLLFResponse", "NvmeLlfResp"), 64u * 3u);
    EXPECT_EQ(log_.Count(L"MPTestOperation::ReadRdtResult -> [DUT 0] Llf response get error\n"), 64u);
    EXPECT_EQ(log_.Count(L"MPTestOperation::ReadRdtResult -> [DUT 0] Get rdt info 100 percent\n"), 64u);
}

TEST_F(RdtWalkTest, ABankThatNeverFinishesEndsTheWalk) {
    Build(optest::kQM4340Sata, "LlfNeverEnds=1\n");
    const auto start = clock_.clock().NowMs();
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 0);
    EXPECT_EQ(Executes(), 1u);
    EXPECT_EQ(Calls("VaLLFResponse", "NvmeLlfResp"), 100u);
    EXPECT_EQ(clock_.clock().NowMs() - start, 2000u) << "20 ms after the command and between reads";
    EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadRdtResult -> [DUT 0] Read rdt info timeout\n"));
    EXPECT_EQ(sim::TheBench().Opens(key_).depth, 0);
}

// ---- banks with a result ----

TEST_F(RdtWalkTest, ACompleteResultIsFollowedByItsTablesWithTheLastPartialBlock) {
    AddConfigItem("0x010_4_CENumPerChannel", "0x21");  // three banks
    Build(optest::kQM4340Sata);
    WriteResultArea(Pass(100, 1000));
    const auto tables = optest::Pattern(1024, 7);
    ASSERT_TRUE(sim::TheBench().WriteMemory(key_, kArea + 0x1000, tables));
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
    ASSERT_EQ(op_->m_nBankCount, 3);
    EXPECT_EQ(op_->m_nEccTableBankCount, 3);
    EXPECT_EQ(op_->m_nTableTotalSize, 1000);
    EXPECT_EQ(Calls("VaReadBlk", "NvmeReadBlk"), 3u * (8u + 2u)) << "8 result blocks and 2 table blocks a bank";
    for (int i = 0; i < 3; ++i) {
        const RdtBankResult& bank = op_->m_bankResult[static_cast<std::size_t>(i)];
        EXPECT_EQ(bank.valid, 1);
        EXPECT_EQ(bank.pass, 1);
        EXPECT_EQ(bank.tablesPresent, 1);
        const auto round = bank.tables[0].Round(0);
        ASSERT_EQ(round.size(), 968u);
        // Bytes 512 to 999 of the table data come from the second, partial block.
        EXPECT_TRUE(std::equal(round.begin(), round.end(), tables.begin() + 32)) << i;
    }
    EXPECT_EQ(op_->m_nEraseCountInfoSize, 200) << "two bytes per block, kept for a whole system";
    EXPECT_EQ(op_->m_pEraseCount, nullptr) << "no erase counts on a drive that is not a whole system";
    EXPECT_EQ(Banks(), (std::vector<std::pair<int, int>>{{0, 0}, {1, 0}, {1, 1}}));
}

TEST_F(RdtWalkTest, AResultOfNoRdtGetsNoTables) {
    Build(optest::kQM4340Sata);
    RawResult r = Pass(100, 1000);
    r.Status(5);
    WriteResultArea(r);
    EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1);
    EXPECT_EQ(op_->m_nBankCount, 64);
    EXPECT_EQ(op_->m_nEccTableBankCount, 0);
    EXPECT_EQ(op_->m_bankResult[0].valid, 0);
    EXPECT_EQ(op_->m_bankResult[0].headFail, 0);
    EXPECT_EQ(Calls("VaReadBlk", "NvmeReadBlk"), 64u * 8u);
}

TEST_F(RdtWalkTest, AWholeSystemGetsNoTablesAndItsEraseCountsOnce) {
    struct Case {
        int bsNumber;
        std::size_t bytes;
        bool bounded;
    };
    const Case cases[] = {
        {5, 10, false},  // an odd count ends in half a word
        {8192, 16384, false},
        {20000, 16384, true},
        {-3, 0, true},
    };
    for (const Case& c : cases) {
        AddConfigItem("0x010_4_CENumPerChannel", "0x3");
        Build(optest::kQM4340Sata);
        op_->m_bWholeSystem = 1;
        WriteResultArea(Pass(c.bsNumber, 1000));
        const auto counts = optest::Pattern(16388, 2);
        ASSERT_TRUE(sim::TheBench().WriteMemory(key_, kArea + 0x8000, counts));
        log_.text.clear();
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1) << c.bsNumber;
        EXPECT_EQ(LastArgs().a, 2u) << "mode 2 on a whole system";
        EXPECT_EQ(op_->m_nEccTableBankCount, 0) << c.bsNumber;
        EXPECT_EQ(op_->m_bankResult[0].tablesPresent, 0);
        EXPECT_EQ(log_.Count(L"MPTestOperation::ReadEraseCount -> [DUT 0] Try to read erase count, addr: 0x80208000......\n"),
                  1u)
            << c.bsNumber;
        EXPECT_EQ(op_->m_nEraseCountInfoSize, static_cast<int>(c.bytes));
        ASSERT_EQ(op_->m_nEraseCountSize, c.bytes) << c.bsNumber;
        if (c.bytes) {
            EXPECT_TRUE(std::equal(counts.begin(), counts.begin() + static_cast<std::ptrdiff_t>(c.bytes),
                                   op_->m_pEraseCount.get()))
                << c.bsNumber;
        }
        EXPECT_EQ(log_.Has(L"erase counts bounded\n"), c.bounded) << c.bsNumber;
        {
            plat::CriticalSectionLock lock(g_csIniConfig);
            g_arrConfigItem.clear();
        }
    }
}

TEST_F(RdtWalkTest, AWholeSystemReadsNoEraseCountsWithoutACompleteResult) {
    struct Case {
        const char* keys;
        std::uint32_t status;
        std::uint32_t header;
    };
    const Case cases[] = {
        {"", 5, kHeaderValid},              // no RDT result in the record
        {"", 0xAEAE0123, kHeaderValid},     // an assert
        {"", 0, 0x12345678},                // no valid header
        {"LlfError=0x0D00\n", 0, kHeaderValid},
    };
    for (const Case& c : cases) {
        Build(optest::kQM4340Sata, c.keys);
        op_->m_bWholeSystem = 1;
        RawResult r = Pass(100);
        r.Status(c.status);
        WriteResultArea(r, c.header);
        log_.text.clear();
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), 1) << c.status;
        EXPECT_EQ(op_->m_nBankCount, 64);
        EXPECT_FALSE(log_.Has(L"Try to read erase count")) << c.keys << c.status;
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
    const Case cases[] = {
        {"VaWriteReg", 1, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] Clear resp state fail\n"},
        {"VaLLFExecute", 1, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] LlfExecute: 0 fail\n"},
        {"VaLLFResponse", 1, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] Llf response fail\n"},
        {"VaReadReg", 2, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] Read reg(0xaff00414) fail\n"},
        {"VaReadReg", 3, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] Read reg(0x80204008) fail\n"},
        {"VaReadBlk", 8, false, L"MPTestOperation::ReadRdtResult -> [DUT 0] Read block(0x80200e00) fail\n"},
        {"VaReadBlk", 10, false, L"MPTestOperation::ReadEccTable -> [DUT 0] Read block(0x80201200) fail\n"},
        {"VaReadReg", 5, true, L"MPTestOperation::ReadEraseCount -> [DUT 0] Read block(0x80208004) fail\n"},
        {"VaOpenByInst", 1, false, L"MPTestOperation::ReadAllChCeRdtResult [DUT 0] Open device fail\n"},
    };
    for (const Case& c : cases) {
        Build(optest::kQM4340Sata);
        op_->m_bWholeSystem = c.wholeSystem ? 1 : 0;
        WriteResultArea(Pass(100, 1000));
        ASSERT_TRUE(sim::TheBench().AddFault(key_, c.function, sim::TheBench().CallCount(key_, c.function) + c.nth));
        EXPECT_EQ(op_->ReadAllChCeRdtResult(), 0) << c.function << " " << c.nth;
        EXPECT_TRUE(log_.Has(c.log)) << c.function << " " << c.nth;
        EXPECT_LE(Executes(), 1u);
        EXPECT_TRUE(sim::TheBench().AllBalanced()) << c.function << " " << c.nth;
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
        op_->m_szResultMsg = L"from before";
        EXPECT_EQ((op_.get()->*e.slot)(), 1) << e.name;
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
            EXPECT_EQ(LastInfo(), c.step ? L"-- Load Bad Block Info --  -> Fail" : L"") << e.name << " " << c.keys;
            EXPECT_EQ(Executes(), c.executes) << e.name << " " << c.keys;
        }
    }
}

TEST_F(RdtWalkTest, TheEntryDecidesTheModeFromTheCapacity) {
    Build(optest::kQM4340Sata);
    ssd_->m_ullLbaCount = 1048577;
    WriteResultArea(Pass(4, 1000));
    EXPECT_EQ(op_->TryToRetriveBadBlockInfo(), 1);
    EXPECT_EQ(op_->m_bWholeSystem, 1);
    EXPECT_EQ(LastArgs().a, 2u);
    EXPECT_EQ(op_->m_nEraseCountSize, 8u);
    EXPECT_EQ(op_->m_nEccTableBankCount, 0);
}

}  // namespace
