// The worker's firmware-log dump against the simulated drives: the file set, sizes and
// bytes for every device type, the one failure text of a dump that stops, and the areas
// a dump must not read.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/FwLogDump.h"
#include "app/TestThread.h"
#include "device/VtxSSD.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "simulator/firmware/DumpAreas.h"
#include "simulator/firmware/SimDrive.h"
#include "tests/support/FileBytes.h"
#include "tests/support/Recorders.h"
#include "tests/support/ThreadMessages.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using sim::DriveKey;
using sim::DumpArea;
using sim::Library;

// One drive of each device type, in scan order (NVMe first): 0 QM4120 NVMe, 4 QM4230 NVMe,
// 1 QM4120 SATA, 2 QM4340, 3 QM4450.
constexpr const char* kEveryType = R"(
[t0]
Family = QM4120
Bus = NVMe
DeviceId = 2210
Edition = 2
Blocks = 2000000
Model = QM4120 NVMe
Serial = T0SERIAL
Firmware = N1
[t4]
Family = QM4230
Bus = NVMe
DeviceId = 2212
Blocks = 3000000
Model = QM4230 NVMe
Serial = T4SERIAL
Firmware = N4
[t1]
Family = QM4120
Bus = SATA
Attach = AHCI
Blocks = 2000000
Model = QM4120 SATA
Serial = T1SERIAL
Firmware = S1
[t2]
Family = QM4340
Bus = SATA
Attach = AHCI
Blocks = 2500000
Model = QM4340 SATA
Serial = T2SERIAL
Firmware = S2
[t3]
Family = QM4450
Bus = SATA
Attach = AHCI
Blocks = 4000000
Model = QM4450 SATA
Serial = T3SERIAL
Firmware = S3
)";

// One large QM4450 SATA drive whose block count the range test chooses.
std::string QM4450WithBlocks(std::uint64_t blocks) {
    return "[big]\nFamily = QM4450\nBus = SATA\nAttach = AHCI\nModel = QM4450 BIG\nSerial = BIG1\nFirmware = S3\n"
           "Blocks = " +
           std::to_string(blocks) + "\n";
}

using dctest::ReadFile;

// Builds the expected file bytes: `DumpAreaBlock` for each block 0 to blocks-1, from the area, the
// block index and the serial, joined in order.
std::vector<std::uint8_t> Area(DumpArea area, std::uint32_t blocks, const std::string& serial) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < blocks; ++i) {
        const auto b = sim::DumpAreaBlock(area, i, serial);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

using dctest::Msg;
using dctest::Serve;

// The fixture holds a temporary folder, a main window whose sink records what the worker posts,
// and the worker. `EveryType` adds its bench as a derived member, so the bench is built after the
// worker and destroyed before it.
class FwLogDumpTest : public ::testing::Test {
protected:
    void Scan() { worker.Dispatch(Msg(WM_SCAN_DEVICE)); }
    void Select(int index) { Serve(worker, WM_SELECT_DEVICE, index); }
    // Dumps into a folder of the temporary folder and returns that folder.
    fs::path Dump(const std::string& name = "dump", bool create = true) {
        const fs::path dir = temp / name;
        // Passing create false leaves the folder missing, which is how the write failure is
        // tested.
        if (create) fs::create_directories(dir);
        // The sink is cleared so that `Results` and `Progress` see only this dump's messages.
        window.sink.Clear();
        ThreadMessage m = Msg(WM_DUMP_FW_LOG, worker.m_nCurIndex, false, worker.m_nDeviceListId);
        // The worker's files appear as dir/gv.bin and the like, so the path is given with a
        // trailing slash.
        m.text = plat::NarrowToWide(dir.string() + "/");
        worker.Dispatch(m);
        return dir;
    }
    // The operation results the dump posted, as (result, text).
    std::vector<std::pair<std::int64_t, std::wstring>> Results() const {
        std::vector<std::pair<std::int64_t, std::wstring>> out;
        for (const auto& m : window.sink.Messages())
            if (m.message == WM_UPDATE_OPERATION_RESULT) out.emplace_back(m.wParam, m.text.value_or(L""));
        return out;
    }
    std::vector<std::int64_t> Progress() const {
        std::vector<std::int64_t> out;
        for (const auto& m : window.sink.Messages())
            if (m.message == WM_UPDATE_PROGRESS) out.push_back(m.wParam);
        return out;
    }
    // A failed dump is expected to post exactly one result, code 0, with the given text.
    static std::vector<std::pair<std::int64_t, std::wstring>> Failed(const wchar_t* text) { return {{0, text}}; }

    dctest::TempFolder temp;
    dctest::ScopedMainWindow window;
    CTestThread worker;
};

class EveryType : public FwLogDumpTest {
protected:
    sim::ScopedBench bench{kEveryType};
};

}  // namespace

TEST_F(EveryType, FilesSizesAndBytesFollowTheDeviceType) {
    ASSERT_TRUE(bench.result().ok) << plat::WideToNarrow(bench.result().error);
    Scan();
    // Each case gives the worker index, the expected `m_nIcVersion`, the bench key, the serial,
    // which area fp.bin copies, and whether llf.bin is written.
    struct Case {
        int index;
        int deviceType;
        DriveKey key;
        const char* serial;
        DumpArea fpArea;
        bool llf;
    } cases[] = {
        {0, 0, {Library::NVMe, 0}, "T0SERIAL", DumpArea::FpMemory, true},
        {1, 4, {Library::NVMe, 1}, "T4SERIAL", DumpArea::FpVendor, false},
        {2, 1, {Library::SATA, 0}, "T1SERIAL", DumpArea::FpMemory, true},
        {3, 2, {Library::SATA, 1}, "T2SERIAL", DumpArea::FpVendor, false},
        {4, 3, {Library::SATA, 2}, "T3SERIAL", DumpArea::FpVendor, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.serial);
        Select(c.index);
        ASSERT_EQ(worker.m_pCurSSD->m_nIcVersion, c.deviceType);
        const fs::path dir = Dump(c.serial);
        // A single result per dump; a second success or failure message would fail this.
        EXPECT_EQ(Results(), (std::vector<std::pair<std::int64_t, std::wstring>>{{1, L"Dump information succeed"}}));
        const auto messages = window.sink.Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_EQ(messages.front().message, WM_UPDATE_DEVICE_INFO);
        EXPECT_EQ(messages.front().text.value_or(L""), L"Dumping debug information");

        // Both areas are 512-byte blocks: gv is 128 × 512 = 65536 bytes and fp is 2048 × 512 =
        // 1048576 bytes.
        EXPECT_EQ(ReadFile(dir / "gv.bin"), Area(DumpArea::Gv, 128, c.serial));
        EXPECT_EQ(ReadFile(dir / "fp.bin"), Area(c.fpArea, 2048, c.serial));
        EXPECT_EQ(fs::file_size(dir / "gv.bin"), 65536u);
        EXPECT_EQ(fs::file_size(dir / "fp.bin"), 1048576u);
        EXPECT_FALSE(fs::exists(dir / "ec.bin"));  // named, never written
        // llf.bin is written only for device types 0 and 1, the two QM4120 drives.
        EXPECT_EQ(fs::exists(dir / "llf.bin"), c.llf);
        if (c.llf) {
            std::array<std::uint8_t, 512> info{};
            // The expected llf.bin bytes are the simulated drive's own 512-byte LLF information.
            sim::TheBench().WithDrive(c.key, [&](sim::SimDrive& d) { info = d.LlfSsdInfo(); });
            EXPECT_EQ(ReadFile(dir / "llf.bin"), std::vector<std::uint8_t>(info.begin(), info.end()));
        }
        // Progress runs up to 100 within each area, then back to 0.
        const auto progress = Progress();
        ASSERT_GE(progress.size(), 2u);
        EXPECT_EQ(progress.back(), 0);
        // The last value is 0 and the one before it is 100, so the final area finished before the
        // reset.
        EXPECT_EQ(progress[progress.size() - 2], 100);
        // An open depth of 0 means the dump closed every open it made on the drive.
        EXPECT_EQ(sim::TheBench().Opens(c.key).depth, 0);
    }
    // The by-block dumps read memory only; the LBA dumps read the vendor area only.
    EXPECT_EQ(sim::TheBench().CallCount({Library::SATA, 0}, "VaReadLba"), 0u);
    // QM4120 SATA reads fp by block and makes no LBA reads. The other two read the vendor area in
    // 1024 LBA calls covering the 2048 blocks.
    EXPECT_EQ(sim::TheBench().CallCount({Library::SATA, 1}, "VaReadLba"), 1024u);
    EXPECT_EQ(sim::TheBench().CallCount({Library::NVMe, 1}, "NvmeReadLba"), 1024u);
}

TEST_F(EveryType, AFailureInsideFpKeepsGvAndReportsOnce) {
    Scan();
    Select(2);  // QM4120 SATA: fp by block
    const DriveKey key{Library::SATA, 0};
    const unsigned before = sim::TheBench().CallCount(key, "VaReadBlk");
    // The count adds the 128 gv block reads first, so the fault lands inside fp.
    ASSERT_TRUE(sim::TheBench().AddFault(key, "VaReadBlk", before + 128 + 700));  // block 700 of fp
    const fs::path dir = Dump();
    // However many blocks were left, the failure is reported exactly once.
    EXPECT_EQ(Results(), Failed(L"Dump information fail"));
    EXPECT_EQ(fs::file_size(dir / "gv.bin"), 65536u);
    // The part of fp already read is not written to a file, and llf is not reached.
    EXPECT_FALSE(fs::exists(dir / "fp.bin"));
    EXPECT_FALSE(fs::exists(dir / "llf.bin"));
    // The failing call is the last block read: no retry and no further reads.
    EXPECT_EQ(sim::TheBench().CallCount(key, "VaReadBlk"), before + 128 + 700);  // stopped at the failure
    EXPECT_EQ(Progress().back(), 0);
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

// The dump runs gv, then fp, then llf, so `written` lists the files finished before the faulted
// step. An open fault leaves nothing, and a block-read fault on QM4340 fails gv itself.
TEST_F(EveryType, EachStepFailsWithItsOwnText) {
    Scan();
    struct Case {
        int index;
        DriveKey key;
        const char* function;
        const wchar_t* text;
        std::vector<const char*> written;
    } cases[] = {
        {0, {Library::NVMe, 0}, "NvmeLlfSsdInfo", L"Get llf ssd info fail", {"gv.bin", "fp.bin"}},
        {0, {Library::NVMe, 0}, "NvmeOpenByInst", L"Device operation fail", {}},
        {4, {Library::SATA, 2}, "VaReadLba", L"Dump information fail", {"gv.bin"}},
        {3, {Library::SATA, 1}, "VaReadBlk", L"Dump information fail", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        Select(c.index);
        ASSERT_TRUE(sim::TheBench().AddFault(c.key, c.function));
        // Each case gets its own folder so files from an earlier case are not counted.
        const fs::path dir = Dump("case" + std::to_string(n++));
        EXPECT_EQ(Results(), Failed(c.text));
        for (const char* file : {"gv.bin", "fp.bin", "llf.bin"}) {
            const bool expected = std::find_if(c.written.begin(), c.written.end(), [&](const char* w) {
                                      return std::string(w) == file;
                                  }) != c.written.end();
            EXPECT_EQ(fs::exists(dir / file), expected) << file;
        }
        // NVMe drive 0 is used by two cases, so its fault must be cleared before the next case.
        sim::TheBench().ClearFaults(c.key);
    }
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

TEST_F(EveryType, AFolderThatCannotBeWrittenSaysSo) {
    Scan();
    Select(0);
    const fs::path dir = Dump("missing", false);
    // The dump neither writes its files nor creates the missing folder.
    EXPECT_EQ(Results(), Failed(L"Write dump information to file fail"));
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(EveryType, WithoutACurrentDriveTheDumpFails) {
    Scan();  // a new list: no drive is current until the next selection
    ASSERT_EQ(worker.m_pCurSSD, nullptr);
    const fs::path dir = Dump();
    EXPECT_EQ(Results(), Failed(L"Device operation fail"));
    EXPECT_TRUE(fs::is_empty(dir));
    // Progress is only reset to 0; no area starts.
    EXPECT_EQ(Progress(), (std::vector<std::int64_t>{0}));
}

TEST(FwLogDumpStart, LbaIsCapacityIn512ByteUnitsPlus0x4800) {
    // The start LBA is the capacity in bytes divided by 512, plus 0x4800 (18432). For example,
    // 2000000 × 512 bytes gives 2000000 + 18432, and 1000 × 4096 bytes gives 8000 + 18432.
    EXPECT_EQ(FwLogDump::FpStartLba(2000000ull * 512), 2000000u + 18432u);
    EXPECT_EQ(FwLogDump::FpStartLba(1000ull * 4096), 8000u + 18432u);  // 4096-byte sectors: still /512
}

// The vendor area must lie within the 32-bit LBAs the drive command takes: the last drive
// size whose area ends at LBA 2^32 - 1 dumps; one block more is refused instead of
// wrapping around to the start of the drive.
TEST(FwLogDumpRange, TheAreaMustFitInto32BitLbas) {
    // With this many blocks, fp starts at 2^32 - 2048 and its 2048 blocks end at LBA 2^32 - 1.
    const std::uint64_t lastFitting = (1ull << 32) - 0x4800 - 2048;
    struct Case {
        std::uint64_t blocks;
        bool dumps;
    } cases[] = {{lastFitting, true}, {lastFitting + 1, false}, {1ull << 33, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.blocks);
        // Each case gets its own folder, window, bench and worker; the worker is declared last, so
        // it is destroyed before the bench.
        dctest::TempFolder temp;
        dctest::ScopedMainWindow window;
        sim::ScopedBench bench(QM4450WithBlocks(c.blocks));
        CTestThread worker;
        worker.Dispatch(Msg(WM_SCAN_DEVICE));
        Serve(worker, WM_SELECT_DEVICE, 0);
        ThreadMessage m = Msg(WM_DUMP_FW_LOG, 0, false, worker.m_nDeviceListId);
        m.text = temp.wide();
        worker.Dispatch(m);
        const DriveKey key{Library::SATA, 0};
        std::vector<std::wstring> results;
        for (const auto& w : window.sink.Messages())
            if (w.message == WM_UPDATE_OPERATION_RESULT) results.push_back(w.text.value_or(L""));
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0], c.dumps ? L"Dump information succeed" : L"Dump information fail");
        EXPECT_EQ(fs::exists(temp / "fp.bin"), c.dumps);
        // gv.bin is written even when fp is refused, because gv is dumped first.
        EXPECT_TRUE(fs::exists(temp / "gv.bin"));
        // A refused area makes no LBA read at all.
        EXPECT_EQ(sim::TheBench().CallCount(key, "VaReadLba"), c.dumps ? 1024u : 0u);
        if (c.dumps) {
            EXPECT_EQ(ReadFile(temp / "fp.bin"), Area(DumpArea::FpVendor, 2048, "BIG1"));
        }
    }
}

// The steps are the worker's own methods: without a current drive each refuses.
TEST(FwLogDumpSteps, WithoutACurrentDriveEachStepFails) {
    dctest::TempFolder temp;
    dctest::ScopedMainWindow window;
    CTestThread worker;
    // The four steps share one signature, so they are called through member pointers. Each returns
    // 0 when no drive is current.
    int (CTestThread::*steps[])(const std::wstring&) = {&CTestThread::DumpGvInfo, &CTestThread::DumpFpInfoByBlock,
                                                         &CTestThread::DumpFpInfoByLba, &CTestThread::DumpLlfSsdInfo};
    for (auto step : steps) EXPECT_EQ((worker.*step)(temp.wide() + L"x.bin"), 0);
    // `DumpEcInfo` returns 1 and writes nothing, even without a current drive.
    EXPECT_EQ(worker.DumpEcInfo(temp.wide() + L"ec.bin"), 1);  // writes nothing, succeeds
    EXPECT_TRUE(fs::is_empty(temp.path()));
    // Every message posted by the steps carries the same failure text.
    for (const auto& w : window.sink.Messages()) EXPECT_EQ(w.text.value_or(L""), L"Device operation fail");
}
