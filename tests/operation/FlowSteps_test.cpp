// The steps only the production flows use, on a simulated drive: the switch into LLF
// mode, the LLF RAM code with its read-back and the LLF-all, the NAND erase with its fixed
// poll budget, the partition delete on the drive's disk, and the flow entry on a drive
// whose mode cannot be read.  Each leaves the drive closed as often as it was opened.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "operation/families/MPTestOperationQM4230Nvme.h"
#include "device/WinDeviceIo.h"
#include "simulator/windows/DiskLayer.h"
#include "tests/operation/FlowFixture.h"
#include "tests/support/DiskLayouts.h"

namespace {

using optest::Pattern;
using optest::WriteFile;

// Each case builds its own operation object against a bench-simulated QM4230 NVMe drive and judges
// one step by four signs: the method's return value, the messages in the window sink, the log
// text, and the bench's per-drive call counts and open/close balance. The key string given to the
// build sets the simulated faults and timings for that build only, such as Fail=NvmeLlfResp@2 or
// LlfPolls=3. Timing checks compare the fixture clock's NowMs before and after a call against the
// poll count times 2000 ms. kLlfRam is the address where the LLF RAM code is expected in drive
// memory.
constexpr std::uint32_t kLlfRam = 0x88002040;  // the QM4230 with DRAM

class FlowStepsTest : public optest::FlowOnBenchTest {
protected:
    // A QM4230 drive and its own object, whose LLF steps are the base's.
    void BuildQM4230(const std::string& keys = std::string()) {
        BuildByTable("QM4230", "NVMe", 4, 2, keys);
        // A return here does not end the test, so every caller repeats the HasFatalFailure check
        // before touching op_.
        if (HasFatalFailure()) return;
        // Clearing here keeps messages and log lines from building the drive out of every test's
        // expectations.
        window_.sink.Clear();
        log_.text.clear();
    }
    // Reads the bench's tally of the named simulated call for this drive's key_.
    unsigned Count(const char* call) const { return sim::TheBench().CallCount(key_, call); }
    std::vector<std::filesystem::path> FilesStartingWith(const std::string& prefix) const {
        std::vector<std::filesystem::path> found;
        // Scans only the top level of the folder; rfind(prefix, 0) == 0 is a starts-with test, so
        // ReadBlk_x.dat matches "ReadBlk_".
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
        return found;
    }
    std::vector<std::uint8_t> WriteLlfRamCode() {
        // 1300 bytes is not a multiple of 512: two full blocks plus 276 bytes, which the download
        // pads with 236 zeros to 1536.
        auto code = Pattern(1300, 41);
        // DoLlf reads the code from this fixed name in the folder, as its log line shows.
        WriteFile(folder_ / "bank_imem.ram", code);
        return code;
    }
};

// ---- LLF mode ----

TEST_F(FlowStepsTest, SwitchToLlfModeSetsModeOneAndReportsWithoutAStep) {
    struct Case {
        const char* keys;
        int result;
        const wchar_t* text;
        bool llfAfter;
    } cases[] = {
        {"Mode=normal\n", 1, L"-- Step 03 -- Switch To Llf Mode  ->   Pass", true},
        {"Mode=normal\nFail=NvmeSetFwMode\n", 0,
         L"-- Step 03 -- Switch To Llf Mode  ->   Set device to llf mode fail, SPI lock ?", false},
        {"Mode=normal\nFail=NvmeOpenByInst\n", 0, L"-- Step 03 -- Switch To Llf Mode  ->   Open device fail", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildQM4230(c.keys);
        if (HasFatalFailure()) return;
        // Sets the number in the "-- Step NN --" prefix; cases that leave it unset report Step 00.
        op_->m_nStepIndex = 3;
        EXPECT_EQ(op_->SwitchToLlfMode(), c.result);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{c.text});
        // SwitchToLlfMode posts only the info message, without the start/stop waiting pair that
        // DoLlf and DeletePartitionInfo send.
        EXPECT_EQ(window_.sink.Numbers(), std::vector<std::uint32_t>{WM_UPDATE_DEVICE_INFO}) << "no step is begun";
        // In both failure cases the drive stays in normal mode.
        EXPECT_EQ(DriveInLlfMode(), c.llfAfter);
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

// ---- the LLF RAM code and the LLF-all ----

TEST_F(FlowStepsTest, DoLlfDownloadsTheRamCodeAndPollsTheLlfAll) {
    // The expected count of four NvmeLlfResp polls is one more than the key, just as LlfPolls=2
    // gives three polls in the erase test.
    BuildQM4230("LlfPolls=3\n");
    if (HasFatalFailure()) return;
    const auto code = WriteLlfRamCode();
    op_->m_nStepIndex = 5;
    const auto start = clock_.clock().NowMs();
    EXPECT_EQ(op_->DoLlf(), 1);
    EXPECT_EQ(Memory(kLlfRam, code.size()), code);
    // The 236 bytes after the 1300-byte code must be zero, because the code goes down as three
    // whole 512-byte blocks.
    EXPECT_EQ(Memory(kLlfRam + 1300, 236), std::vector<std::uint8_t>(236, 0)) << "zero-padded to whole blocks";
    EXPECT_EQ(Count("NvmeLlfAll"), 1u);
    EXPECT_EQ(Count("NvmeLlfResp"), 4u);
    // Four polls at 2000 ms give 8000 ms; any wait per downloaded block would make the total
    // larger.
    EXPECT_EQ(clock_.clock().NowMs() - start, 4u * 2000) << "the poll interval before each poll, no pause per block";
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Step 05 -- Do LLF  -> Pass"});
    EXPECT_EQ(window_.sink.Numbers(),
              (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
    EXPECT_TRUE(log_.Has(L"MPTestOperation::DoLlf [DUT 0] File path: " + folder_.wide() + L"bank_imem.ram\n"));
    // A read-back that matches leaves no block dump files.
    EXPECT_TRUE(FilesStartingWith("ReadBlk_").empty());
}

TEST_F(FlowStepsTest, AnLlfRamCodeThatWouldReachTheFcTablesIsRefusedBeforeTheDriveIsOpened) {
    // The QM4230 with DRAM keeps 1 MiB for it below the FC tables.
    for (const std::size_t size : {std::size_t{0x100000}, std::size_t{0x100000 + 100}}) {
        SCOPED_TRACE(size);
        BuildQM4230("LlfPolls=1\n");
        if (HasFatalFailure()) return;
        // 0x88002040 + 0x100000 = 0x88102040, so exactly 1 MiB fits. 1 MiB + 100 pads to 0x100000
        // + 512 = 1049088 bytes, which the log names as reaching this address.
        const std::uint32_t fcTables = 0x88102040;
        const std::vector<std::uint8_t> tables = Pattern(512, 8);
        // Preloaded so that a download spilling past 1 MiB would show up as changed table bytes.
        ASSERT_TRUE(sim::TheBench().WriteMemory(key_, fcTables, tables));
        WriteFile(folder_ / "bank_imem.ram", Pattern(size, 42));
        const bool fits = size == 0x100000;
        EXPECT_EQ(op_->DoLlf(), fits ? 1 : 0);
        EXPECT_EQ(Memory(fcTables, 512), tables) << "the tables stay";
        EXPECT_EQ(Count("NvmeLlfAll"), fits ? 1u : 0u);
        // The fitting size is checked only for intact tables and a single LLF-all; the remaining
        // checks concern the refusal.
        if (fits) continue;
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Step 00 -- Do LLF  -> Check file(" +
                                                                          folder_.wide() + L"bank_imem.ram) fail"});
        // No opens at all shows the size is checked before the drive is touched.
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u);
        EXPECT_TRUE(log_.Has(L"MPTestOperation::DoLlf -> [DUT 0] 1049088 bytes at 0x88002040 reach the next area at "
                             L"0x88102040\n"));
    }
}

TEST_F(FlowStepsTest, DoLlfCompareFailureLeavesOneBlockPairNamedByTheSameSecond) {
    // The third block starts at 0x88002040 + 1024 = 0x88002440, so this address is offset 3 in
    // that block, and the test expects that byte inverted on read-back.
    BuildQM4230("CorruptRead=0x88002443\n");
    if (HasFatalFailure()) return;
    const auto code = WriteLlfRamCode();
    // Taken before the call; the expected dump names are built from this second.
    const plat::LocalTime t = clock_.clock().LocalNow();
    EXPECT_EQ(op_->DoLlf(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Do LLF  -> Compare block(0x88002440) fail");
    // The compare failure stops DoLlf before the LLF-all is issued.
    EXPECT_EQ(Count("NvmeLlfAll"), 0u);
    const std::string stamp = plat::WideToNarrow(
        plat::Format(L"%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second));
    // The failing block's write data: code bytes 1024 to 1299 followed by 236 zero bytes of
    // padding.
    std::vector<std::uint8_t> written(code.begin() + 1024, code.end());
    written.resize(512, 0);
    auto readBack = written;
    readBack[3] = static_cast<std::uint8_t>(~readBack[3]);
    ASSERT_EQ(FilesStartingWith("ReadBlk_").size(), 1u);
    ASSERT_EQ(FilesStartingWith("WriteBlk_").size(), 1u);
    EXPECT_EQ(optest::ReadFile(folder_ / ("ReadBlk_" + stamp + ".dat")), readBack);
    EXPECT_EQ(optest::ReadFile(folder_ / ("WriteBlk_" + stamp + ".dat")), written);
}

TEST_F(FlowStepsTest, TwoCompareFailuresInOneSecondKeepBothPairs) {
    BuildQM4230("CorruptRead=0x88002443\n");
    if (HasFatalFailure()) return;
    const plat::LocalTime t = clock_.clock().LocalNow();
    const std::string stamp = plat::WideToNarrow(
        plat::Format(L"%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second));
    std::vector<std::vector<std::uint8_t>> written;
    // Different seeds give each run distinct block contents, so the test can tell which pair of
    // files holds which run.
    for (unsigned seed : {41u, 42u}) {
        const auto code = Pattern(1300, seed);
        WriteFile(folder_ / "bank_imem.ram", code);
        EXPECT_EQ(op_->DoLlf(), 0);
        written.emplace_back(code.begin() + 1024, code.end());
        written.back().resize(512, 0);
    }
    // If the clock crossed into another second, the "_1" name would no longer be expected, so the
    // test stops here instead of reporting misleading file mismatches.
    ASSERT_EQ(clock_.clock().LocalNow().second, t.second) << "both in one second";
    EXPECT_EQ(FilesStartingWith("ReadBlk_").size(), 2u);
    EXPECT_EQ(FilesStartingWith("WriteBlk_").size(), 2u);
    // The second failure in the same second gets a "_1" suffix rather than overwriting the first
    // pair.
    const std::string names[] = {stamp + ".dat", stamp + "_1.dat"};
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(names[k]);
        auto readBack = written[k];
        readBack[3] = static_cast<std::uint8_t>(~readBack[3]);
        EXPECT_EQ(optest::ReadFile(folder_ / ("WriteBlk_" + names[k])), written[k]);
        EXPECT_EQ(optest::ReadFile(folder_ / ("ReadBlk_" + names[k])), readBack);
    }
}

TEST_F(FlowStepsTest, DoLlfFailuresAndTheLlfAllPollBudget) {
    // Worked counts: LlfNeverEnds polls 100 times (200 s at 2 s). LlfError after one busy poll
    // fails on the second poll. Fail=NvmeLlfResp@2 fails the second poll. A failed LLF-all never
    // polls.
    struct Case {
        const char* keys;
        const wchar_t* text;  // after "-- Step 00 -- Do LLF  -> "
        unsigned polls;
    } cases[] = {
        {"Fail=NvmeLlfAll\n", L"Llf all fail", 0},
        {"LlfNeverEnds=1\n", L"Timeout", 100},  // LLF_ALL_TIMEOUT 200 s at 2 s
        {"LlfPolls=1\nLlfError=0x0900\n", nullptr, 2},
        {"LlfPolls=3\nFail=NvmeLlfResp@2\n", L"Llf get response fail", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildQM4230(c.keys);
        if (HasFatalFailure()) return;
        WriteLlfRamCode();
        EXPECT_EQ(op_->DoLlf(), 0);
        EXPECT_EQ(Count("NvmeLlfResp"), c.polls);
        if (c.text) {
            EXPECT_EQ(LastInfo(), std::wstring(L"-- Step 00 -- Do LLF  -> ") + c.text);
        } else {
            std::wstring detail;
            // The expected detail comes from the object's own FailDetailInfo for 0x0900, so this
            // test does not pin the error wording.
            op_->FailDetailInfo(0x0900, &detail);
            EXPECT_EQ(LastInfo(), L"-- Step 00 -- Do LLF  -> Fail  --  " + detail);
            EXPECT_TRUE(log_.Has(L"Do llf get error, resp data:"));
        }
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

// ---- the NAND erase ----

TEST_F(FlowStepsTest, EraseNandFlashPollsThirtyTimesTwoSecondsApartWhateverTheInterval) {
    // Both timeout cases take 30 polls, 60000 ms, whether m_nPollInterval is 500 or 5000. Only the
    // error case writes Dut0_LlfResp.dat and logs the response dump.
    struct Case {
        const char* keys;
        int interval;
        int result;
        const wchar_t* text;  // after "-- Step 01 -- Erase nand flash  ->"
        unsigned polls;
        bool dumped;  // the response file and its dump
    } cases[] = {
        {"LlfPolls=2\n", 500, 1, L" Pass", 3, false},
        {"LlfNeverEnds=1\n", 500, 0, L" Timeout", 30, false},
        {"LlfNeverEnds=1\n", 5000, 0, L" Timeout", 30, false},
        // The error code's two bytes, high first; no error-code text.
        {"LlfPolls=1\nLlfError=0x0A05\n", 500, 0, L" Fail  --  Error Code: 0x0a05", 2, true},
        {"Fail=NvmeLlfEraseNand\n", 500, 0, L" Erase nand fail", 0, false},
        {"Fail=NvmeOpenByInst\n", 500, 0, L" Open device fail", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " interval " + std::to_string(c.interval));
        BuildQM4230(c.keys);
        if (HasFatalFailure()) return;
        // Removed first so a file left by an earlier case cannot satisfy the exists check.
        std::filesystem::remove(folder_ / "Dut0_LlfResp.dat");
        op_->m_nPollInterval = c.interval;
        op_->m_nStepIndex = 1;
        const auto start = clock_.clock().NowMs();
        EXPECT_EQ(op_->EraseNandFlash(1), c.result);
        EXPECT_EQ(LastInfo(), std::wstring(L"-- Step 01 -- Erase nand flash  ->") + c.text);
        EXPECT_EQ(Count("NvmeLlfResp"), c.polls);
        // Each poll costs exactly 2000 ms; for example LlfPolls=2 gives three polls, 6000 ms.
        // Failures before polling take no time.
        EXPECT_EQ(clock_.clock().NowMs() - start, c.polls * 2000u);
        if (c.polls) {
            // The mode 1 passed to EraseNandFlash is expected in field a of the bench's last
            // recorded arguments.
            EXPECT_EQ(LastArgs().a, 1u) << "the erase mode";
        }
        EXPECT_EQ(log_.Has(L"Erase nand falsh get error, resp data:"), c.dumped);
        EXPECT_EQ(std::filesystem::exists(folder_ / "Dut0_LlfResp.dat"), c.dumped);
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

// ---- the partitions of the drive's disk ----

TEST_F(FlowStepsTest, DeletePartitionInfoEmptiesTheDrivesDiskOnly) {
    struct Case {
        const char* name;
        bool onDisk;  // the object knows the drive's disk
        bool failDelete;
        int result;
        const wchar_t* logLine;  // after "MPTestOperation::DeletePartitionInfo -> [DUT 0] "
    } cases[] = {
        {"deleted", true, false, 1, L"Partition on disk deleted\n"},
        {"no disk number", false, false, 0, L"Get disk number fail\n"},
        {"delete refused", true, true, 0, L"Delete partition fail\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildQM4230();
        if (HasFatalFailure()) return;
        // Gives the drive's own disk an MBR with two partitions and volume G on partition 1, so
        // there is something to delete and a letter to read.
        DEVINST disk = 0;
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { disk = d.diskNode(); });
        ASSERT_TRUE(sim::TheDiskLayer().SetLayout(disk, dctest::MbrLayout(2)));
        ASSERT_TRUE(sim::TheDiskLayer().AddVolume(L'G', disk, 1));
        // Without m_diskDevInst the object has no disk to work on, which is the "Get disk number
        // fail" case.
        if (c.onDisk) ssd_->m_diskDevInst = disk;
        if (c.failDelete) sim::TheDiskLayer().FailRequest(disk, IOCTL_DISK_DELETE_DRIVE_LAYOUT, ERROR_ACCESS_DENIED);
        // Records disk 0's partition count before the call, so the check below can show the delete
        // stayed on the drive's disk.
        const std::size_t systemPartitions =
            sim::TheDiskLayer().Layout(sim::TheDiskLayer().DiskAt(0).value_or(0)).partitions.size();
        op_->m_nStepIndex = 2;
        EXPECT_EQ(op_->DeletePartitionInfo(), c.result);
        // Success leaves zero partitions; both failures leave the two that were set up.
        EXPECT_EQ(sim::TheDiskLayer().Layout(disk).partitions.size(), c.result ? 0u : 2u);
        EXPECT_EQ(sim::TheDiskLayer().Layout(sim::TheDiskLayer().DiskAt(0).value_or(0)).partitions.size(),
                  systemPartitions)
            << "the system disk is never touched";
        EXPECT_TRUE(log_.Has(std::wstring(L"MPTestOperation::DeletePartitionInfo -> [DUT 0] ") + c.logLine));
        // The letter is expected in every case, including both failures.
        EXPECT_EQ(ssd_->m_strDriveLetters, L"G") << "the drive's letters are read first";
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO),
                  std::vector<std::wstring>{c.result ? L"-- Step 02 -- Clear Partition  -> Pass"
                                                     : L"-- Step 02 -- Clear Partition  -> Fail"});
        EXPECT_EQ(window_.sink.Numbers(),
                  (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

// ---- the entry ----

TEST_F(FlowStepsTest, StartOperationOnADriveWhoseModeCannotBeReadRunsNoFlow) {
    // The three ways the mode read fails: the first register read, the second one, or the open
    // itself.
    for (const char* keys : {"Fail=NvmeReadReg\n", "Fail=NvmeReadReg@2\n", "Fail=NvmeOpenByInst\n"}) {
        SCOPED_TRACE(keys);
        BuildQM4230(keys);
        if (HasFatalFailure()) return;
        // The 3 given here comes back as wParam of WM_MP_FINISHED below.
        op_->ResetOperation(3);
        op_->InitOperation();
        op_->SetSsdDevice(ssd_.get());
        // Cleared after setup so only what StartOperation posts is counted.
        window_.sink.Clear();
        EXPECT_EQ(op_->StartOperation(4), 0);
        EXPECT_EQ(op_->m_nCurState, 0) << "the state is kept only for a flow that runs";
        const auto messages = window_.sink.Messages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0].message, WM_UPDATE_DEVICE_INFO);
        EXPECT_EQ(messages[0].text.value_or(L""), L"Check device fail");
        EXPECT_EQ(messages[1].message, WM_MP_FINISHED);
        EXPECT_EQ(messages[1].wParam, 3);
        // lParam is 0, the same as StartOperation's return value.
        EXPECT_EQ(messages[1].lParam, 0);
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

}  // namespace
