// The production flows on simulated drives: the log dump of a failed flow in debug mode,
// the serial number and summary of the entry, the whole-system and clear flows through the
// NAND erase to their family's return, the QM4230's stage A that fails at the base return
// to ROM code, and the QM4340 clear flows, which run to their end.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ByteOrder.h"
#include "operation/families/MPTestOperationQM4340Sata.h"
#include "simulator/windows/DiskLayer.h"
#include "tests/operation/FlowFixture.h"
#include "tests/support/DiskLayouts.h"

namespace {

using optest::Posted;
using optest::Pattern;
using optest::WriteFile;

constexpr int kDut = 1;


class FlowsOnBench : public optest::FlowOnBenchTest {
protected:
    // A drive of the family and the worker's object for it, as DUT kDut.
    void BuildFor(const char* family, const char* bus, int deviceType, std::uint8_t edition, const std::string& keys) {
        BuildByTable(family, bus, deviceType, edition, keys);
        if (HasFatalFailure()) return;
        op_->ResetOperation(kDut);
        op_->InitOperation();
        op_->SetSsdDevice(ssd_.get());
        ssd_->m_nIcEdition = edition;
        WriteFile(folder_ / "config.bin", Pattern(4096, 3));
        window_.sink.Clear();
        log_.text.clear();
    }
};

// ---- the log dump ----

TEST_F(FlowsOnBench, SaveLogInfoDumpsThePrintBufferInAStep) {
    struct Case {
        const char* keys;
        int result;
        const wchar_t* text;
        bool file;
    } cases[] = {
        {"", 1, L"-- Step 06 -- Save log info  -> Pass", true},
        {"Fail=NvmeReadBlk@7\n", 0, L"-- Step 06 -- Save log info  -> Fail", false},
        {"Fail=NvmeOpenByInst\n", 0, L"-- Step 06 -- Save log info  -> Fail", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildFor("QM4230", "NVMe", 4, 2, c.keys);
        if (HasFatalFailure()) return;
        std::filesystem::remove(folder_ / "Dut1_printBuffer.dat");
        op_->m_nStepIndex = 6;
        EXPECT_EQ(op_->SaveLogInfo(), c.result);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{c.text});
        EXPECT_EQ(window_.sink.Numbers(),
                  (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
        EXPECT_EQ(std::filesystem::exists(folder_ / "Dut1_printBuffer.dat"), c.file);
        if (c.file) {
            EXPECT_EQ(optest::ReadFile(folder_ / "Dut1_printBuffer.dat"), Memory(0x200000, 1 << 20));
        }
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

// ---- the QM4230's stage A, kept as its class has it ----

TEST_F(FlowsOnBench, TheQM4230LeavesEaModeNeverAndADebugRunDumpsItsLog) {
    BuildFor("QM4230", "NVMe", 4, 1, "EaMode=1\nMode=normal\n");
    if (HasFatalFailure()) return;
    g_strSerialNum = "\"QM4230-000041\"";
    op_->m_bDebugMode = 1;
    EXPECT_EQ(op_->StartOperation(0), 0);
    EXPECT_EQ(op_->m_bEaMode, 1);
    EXPECT_EQ(op_->m_bWholeSystem, 0);
    // The entry chose the drive's serial number and made its summary first.
    EXPECT_EQ(std::string(op_->m_fwSetting.serialNum, 13), "QM4230-000041");
    EXPECT_EQ(g_strSerialNum, "\"QM4230-000042\"");
    EXPECT_NE(op_->m_strDevSummary.find(L"Serial number: QM4230-000041"), std::wstring::npos);
    EXPECT_EQ(MpMessages(), (std::vector<Posted>{{WM_MP_FINISHED, kDut, 0}, {WM_MP_FAIL, 0, 0}}));
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Step 00 -- Save log info  -> Pass"})
        << "the failed return to ROM code reports nothing itself";
    EXPECT_TRUE(std::filesystem::exists(folder_ / "Dut1_printBuffer.dat"));
    g_strSerialNum.clear();
}

// ---- the whole-system and clear flows on a whole system ----

// Each switches the running SPI code into LLF mode, whose own LLF code takes the
// configuration alone, erases the NAND flash (mode 1) and then returns as its family does:
// the QM4230 keeps the base return to ROM code, which always fails (and reports nothing);
// the QM4120 over NVMe outside EA mode is already in ROM mode, so its whole-system flow
// names state 3 and its clear flow passes; over SATA the whole-system flow goes on to
// program the SPI flash (its image is missing here; the end-to-end tests give it) and the
// clear flow ends with the base clearing of the download tag, which outside EA mode passes
// untouched under the title of the return to ROM code.  The wait after the initialise
// command is a third of LLF_INIT_WAIT_TIME where the family's initialisation waits as told
// (the QM4120 over NVMe waits a fixed time).
TEST_F(FlowsOnBench, WholeSystemFlowsEraseTheNandInTheLlfCodeOfTheSpiCodeAndReturn) {
    const std::vector<std::wstring> erase = {L"Switch To Llf Mode  ->   Pass", L"Load Configure File  -> Pass",
                                             L"Llf Init -> Pass", L"Erase nand flash  -> Pass"};
    const std::wstring already = L"Reset Device to ROM Code  -> Already in rom mode";
    const std::wstring noImage = L"Download Spi  -> Check file(" + folder_.wide() + L"QM4120.bin) fail";
    struct Case {
        const char* name;
        const char* family;
        const char* bus;
        int deviceType;
        bool clear;
        bool partitionsFirst;
        std::vector<std::wstring> after;  // the steps after the erase
        int result;
        std::vector<Posted> posted;
        std::uint64_t waitPerThird;  // wait added by 3 s more of LLF_INIT_WAIT_TIME
    } cases[] = {
        {"QM4230 whole system", "QM4230", "NVMe", 4, false, false, {}, 0,
         {{WM_MP_FINISHED, kDut, 0}, {WM_MP_FAIL, 0, 0}}, 1000},
        {"QM4230 clear", "QM4230", "NVMe", 4, true, false, {}, 0, {{WM_MP_FINISHED, kDut, 0}, {WM_MP_FAIL, 0, 0}}, 1000},
        {"QM4120 NVMe whole system", "QM4120", "NVMe", 0, false, false, {already}, 1, {{WM_MP_PASS, 3, 0}}, 0},
        {"QM4120 NVMe clear", "QM4120", "NVMe", 0, true, false, {already}, 1,
         {{WM_MP_FINISHED, kDut, 1}, {WM_MP_PASS, 0, 0}}, 0},
        {"QM4120 SATA whole system", "QM4120", "SATA", 1, false, true, {already, noImage}, 0,
         {{WM_MP_FINISHED, kDut, 0}}, 1000},
        {"QM4120 SATA clear", "QM4120", "SATA", 1, true, false, {L"Reset Device to ROM Code  -> Pass"}, 1,
         {{WM_MP_FINISHED, kDut, 1}}, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint64_t elapsed[2] = {};
        for (int run = 0; run < 2; ++run) {
            BuildFor(c.family, c.bus, c.deviceType, 2, "Mode=normal\n");
            if (HasFatalFailure()) return;
            ssd_->m_ullLbaCount = 2 * 1048576;
            const DEVINST disk = DiskOfDrive();
            ASSERT_TRUE(sim::TheDiskLayer().SetLayout(disk, dctest::MbrLayout(1)));
            ssd_->m_diskDevInst = disk;
            op_->m_bClearFlow = c.clear;
            op_->m_nLlfInitWaitTime = 30000 + run * 3000;
            const auto start = Now();
            EXPECT_EQ(op_->StartOperation(0), c.result);
            elapsed[run] = Now() - start;

            std::vector<std::wstring> steps;
            if (c.partitionsFirst) steps.push_back(L"Clear Partition  -> Pass");
            steps.insert(steps.end(), erase.begin(), erase.end());
            steps.insert(steps.end(), c.after.begin(), c.after.end());
            EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), optest::StepTexts(steps));
            EXPECT_EQ(MpMessages(), c.posted);
            EXPECT_TRUE(DriveInLlfMode());
            EXPECT_EQ(TakenLlfCommands(), (std::vector<sim::LlfCommand>{sim::LlfCommand::Init, sim::LlfCommand::EraseNand}));
            EXPECT_EQ(sim::TheDiskLayer().Layout(disk).partitions.size(), c.partitionsFirst ? 0u : 1u);
            // The serial field: blanks from the entry's serial number (none configured) on
            // the way through slot 3, as reset on the clear flow's way.
            EXPECT_EQ(Memory(op_->m_dwConfigAddr + 0x40, 24), std::vector<std::uint8_t>(24, c.clear ? 0 : ' '));
            g_strSerialNum.clear();
            EXPECT_TRUE(sim::TheBench().AllBalanced());
        }
        EXPECT_EQ(elapsed[1] - elapsed[0], c.waitPerThird);
    }
}

// ---- the resumable normal flow ----

// From ROM code (no EA mode): stage B writes the SPI image and settings and names state 4;
// started again at state 4 the flow formats.  The QM4120 over NVMe runs to its end; the
// base flow downloads no FC tables, so the bench refuses the QM4230's LLF initialisation.
TEST_F(FlowsOnBench, TheNormalFlowProgramsTheSpiFlashThenFormatsAtState4) {
    struct Case {
        const char* family;
        int deviceType;
        const wchar_t* spiImage;
        const wchar_t* llfRam;
        std::vector<std::wstring> formatTexts;  // stage C
        std::vector<Posted> formatEnd;
    } cases[] = {
        {"QM4120", 0, L"QM4120.bin", L"nvme_bank_dram_pm.ram",
         {L"-- Step 00 -- Check Flash Type  -> Pass", L"-- Step 01 -- Download banka1  -> Pass",
          L"-- Step 02 -- Load Configure File  -> Pass", L"-- Step 03 -- Llf Init -> Pass",
          L"-- Step 04 -- Do LLF  -> Pass"},
         {{WM_MP_FINISHED, kDut, 1}, {WM_MP_PASS, 0, 0}}},
        {"QM4230", 4, L"QM4230.bin", L"bank_imem.ram",
         {L"-- Step 00 -- Check Flash Type  -> Pass", L"-- Step 01 -- Download banka1  -> Pass",
          L"-- Step 02 -- Load Configure File  -> Pass", L"-- Step 03 -- Llf Init -> Fail  --  "},
         {{WM_MP_FINISHED, kDut, 0}, {WM_MP_FAIL, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family);
        BuildFor(c.family, "NVMe", c.deviceType, 2, "LlfPolls=1\n");
        if (HasFatalFailure()) return;
        g_uFlashTypeValue = 0x00018A25;
        const auto image = Pattern(3000, 5);
        WriteFile(folder_ / plat::WideToNarrow(c.spiImage), image);
        const auto ramCode = Pattern(1500, 6);
        WriteFile(folder_ / "banka1_llf.ram", ramCode);
        const auto llfRam = Pattern(900, 7);
        WriteFile(folder_ / plat::WideToNarrow(c.llfRam), llfRam);

        EXPECT_EQ(op_->StartOperation(0), 1);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), (std::vector<std::wstring>{L"-- Step 00 -- Download Spi  -> Pass",
                                                                            L"-- Step 01 -- Set Flash Type  -> Pass"}));
        EXPECT_EQ(MpMessages(), (std::vector<Posted>{{WM_MP_PASS, 4, 0}}));
        EXPECT_EQ(Memory(0xBFC40000, image.size()), image);
        EXPECT_EQ(LoadLe32(Memory(0xBFC7FFE0, 4), 0), 0x00018A25u);

        window_.sink.Clear();
        EXPECT_EQ(op_->StartOperation(4), c.formatEnd.front().lParam);
        auto texts = Texts(WM_UPDATE_DEVICE_INFO);
        if (c.formatEnd.front().lParam == 0 && !texts.empty()) {
            // The refusal's text follows the title.
            std::wstring detail;
            op_->FailDetailInfo(0x0900, &detail);
            EXPECT_EQ(texts.back(), c.formatTexts.back() + detail);
            texts.back() = c.formatTexts.back();
        }
        EXPECT_EQ(texts, c.formatTexts);
        EXPECT_EQ(MpMessages(), c.formatEnd);
        EXPECT_EQ(Memory(op_->m_dwRamCodeAddr, ramCode.size()), ramCode);
        if (c.formatEnd.front().lParam) {
            EXPECT_EQ(Memory(op_->m_dwLlfRamAddr, llfRam.size()), llfRam);
        }
        EXPECT_TRUE(sim::TheBench().AllBalanced());
        g_uFlashTypeValue = 0;
        g_strSerialNum.clear();
    }
}

// ---- the QM4340 clear flows, which run to their end ----

TEST_F(FlowsOnBench, QM4340ClearFlowsOfADriveThatIsNoWholeSystem) {
    constexpr std::uint32_t kEaTag = 0xA003FFFC;
    struct Case {
        const char* name;
        std::uint8_t edition;  // 0: version A, 1: version B
        const char* keys;
        std::vector<std::wstring> texts;
    } cases[] = {
        // The bench's firmware takes the unlock command in LLF mode only so far.
        {"version A",
         0,
         "EaMode=1\nMode=llf\n",
         {L"-- Step 00 -- Prepare For Download Code  -> Pass", L"-- Step 01 -- Download banka1  -> Pass",
          L"-- Step 02 -- Llf Init -> Pass", L"-- Step 03 -- Clear DL Tag and setting in SPI  -> Pass"}},
        {"version B",
         1,
         "EaMode=1\nMode=normal\n",
         {L"-- Step 00 -- Switch To Llf Mode  ->   Pass", L"-- Step 01 -- Clear DL Tag and setting in SPI  -> Pass"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildFor("QM4340", "SATA", 2, c.edition, c.keys);
        if (HasFatalFailure()) return;
        const auto unlock = Pattern(700, 9);
        WriteFile(folder_ / "qm4340A_llf_for_spiwp_unlock.ram", unlock);
        // The download tag, flash type and bank mapping an earlier SPI download left.
        std::vector<std::uint8_t> words(32, 0x5A);
        ASSERT_TRUE(sim::TheBench().WriteMemory(key_, 0xBFC7FFE0, words));
        op_->m_bClearFlow = 1;
        EXPECT_EQ(op_->StartOperation(0), 1);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), c.texts);
        EXPECT_EQ(MpMessages(), (std::vector<Posted>{{WM_MP_FINISHED, kDut, 1}}));
        for (std::uint32_t address : {kEaTag, kEaTag - 28, kEaTag - 24}) {
            EXPECT_EQ(Memory(address, 4), std::vector<std::uint8_t>(4, 0)) << std::hex << address;
        }
        if (c.edition == 0) {
            EXPECT_EQ(Memory(0x80100000, unlock.size()), unlock);
            std::vector<std::uint32_t> patch;
            sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { patch = d.patchWords(); });
            EXPECT_EQ(patch, (std::vector<std::uint32_t>{0xC0100280, 0xC301E1F1, 0xC302E02E}));
        } else {
            EXPECT_TRUE(DriveInLlfMode());
        }
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

}  // namespace
