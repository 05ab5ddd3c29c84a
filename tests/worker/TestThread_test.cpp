#include "app/TestThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "app/MessagePayloads.h"
#include "device/VtxSSD.h"
#include "operation/families/OperationFactory.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadMessages.h"

namespace {

using sim::DriveKey;
using sim::Library;

// Two NVMe drives and three SATA drives, listed SATA first in the file to show that the
// scan puts NVMe first whatever the file order.
constexpr const char* kFiveDrives = R"(
[sata_a]
Family = QM4120
Bus = SATA
Attach = AHCI
Blocks = 2000000
Model = QM4120 SATA A
Serial = SA0001
Firmware = S1.0
[nvme_a]
Family = QM4120
Bus = NVMe
Attach = PCIe
DeviceId = 2210
Edition = 2
Blocks = 2000000
Model = QM4120 NVMe A
Serial = NA0001
Firmware = N1.0
[sata_b]
Family = QM4450
Bus = SATA
Attach = AHCI
Blocks = 2000000
Model = QM4450 SATA B
Serial = SB0002
Firmware = S2.0
[nvme_b]
Family = QM4230
Bus = NVMe
Attach = PCIe
DeviceId = 2212
Blocks = 2000000
Model = QM4230 NVMe B
Serial = NB0002
Firmware = N2.0
[sata_c]
Family = QM4120
Bus = SATA
Attach = AHCI
Blocks = 2000000
Model = QM4120 SATA C
Serial = SC0003
Firmware = S3.0
)";

std::string ThreeSata(const std::string& failOnSecond) {
    std::string text;
    for (int i = 1; i <= 3; ++i) {
        text += "[s" + std::to_string(i) + "]\nFamily = QM4120\nBus = SATA\nAttach = AHCI\nBlocks = 2000000\n";
        text += "Model = M" + std::to_string(i) + "\nSerial = S" + std::to_string(i) + "\nFirmware = F1\n";
        if (i == 2 && !failOnSecond.empty()) text += "Fail = " + failOnSecond + "\n";
    }
    return text;
}

// More drives than the original's 32-name table held: NVMe drives of edition 1 and SATA
// QM4340 drives of edition 2, so that no operation object is built for any of them.
std::string ManyDrives(int nvme, int sata) {
    std::string text;
    char line[512];
    for (int i = 0; i < nvme; ++i) {
        std::snprintf(line, sizeof line,
                      "[n%d]\nFamily = QM4120\nBus = NVMe\nAttach = PCIe\nDeviceId = 2210\nEdition = 1\n"
                      "Blocks = 2000000\nModel = NV %02d\nSerial = NS%04d\nFirmware = N1\n",
                      i, i, i);
        text += line;
    }
    for (int i = 0; i < sata; ++i) {
        std::snprintf(line, sizeof line,
                      "[s%d]\nFamily = QM4340\nBus = SATA\nAttach = AHCI\nEdition = 2\nBlocks = 2000000\n"
                      "Model = QM4340 SA %02d\nSerial = SS%04d\nVendorText = VX_QM4340\nFirmware = S1\n",
                      i, i, i);
        text += line;
    }
    return text;
}

// The log only where the worker runs on the test's own thread (Dispatch).
using dctest::LogCapture;

using dctest::Msg;
using dctest::Serve;

std::vector<WindowMessage> Only(const dctest::RecordingSink& sink, std::uint32_t number) {
    std::vector<WindowMessage> out;
    for (auto& m : sink.Messages())
        if (m.message == number) out.push_back(m);
    return out;
}

DriveKey Sata(int dev) { return {Library::SATA, dev}; }
DriveKey Nvme(int dev) { return {Library::NVMe, dev}; }

class WorkerTest : public ::testing::Test {
protected:
    void Scan() { worker.Dispatch(Msg(WM_SCAN_DEVICE)); }
    void Select(int index) { Serve(worker, WM_SELECT_DEVICE, index); }
    WindowMessage LastResult() {
        auto results = Only(window.sink, WM_UPDATE_OPERATION_RESULT);
        EXPECT_FALSE(results.empty());
        return results.empty() ? WindowMessage{} : results.back();
    }

    dctest::ScopedMainWindow window;
    CTestThread worker;
};

class FiveDrives : public WorkerTest {
protected:
    static constexpr DriveKey kKeys[] = {{Library::NVMe, 0}, {Library::NVMe, 1}, {Library::SATA, 0},
                                         {Library::SATA, 1}, {Library::SATA, 2}};
    static std::vector<unsigned> Opens() {
        std::vector<unsigned> opens;
        for (DriveKey k : kKeys) opens.push_back(sim::TheBench().Opens(k).opens);
        return opens;
    }
    // Every request the pages post, made for device list `listId`, while the worker holds
    // no drive the user chose for it: none opens a drive.  Clean SMART, security erase and
    // the dump end as with a drive that cannot be opened; the others do nothing.
    void ExpectNoRequestReachesADrive(std::int64_t listId) {
        struct Request {
            std::uint32_t message;
            bool selectAll;
            const wchar_t* failing;  // the handler that reports the failure, or null
        } const requests[] = {
            {WM_CLEAN_SMART, false, L"CTestThread::OnCleanSmart"},
            {WM_CLEAN_SMART, true, L"CTestThread::OnCleanSmart"},
            {WM_SECURITY_ERASE, false, L"CTestThread::OnSecurityErase"},
            {WM_SECURITY_ERASE, true, L"CTestThread::OnSecurityErase"},
            {WM_DUMP_FW_LOG, false, L"CTestThread::OnDumpFwLog"},
            {WM_GET_BAD_BLOCK, false, nullptr},
            {WM_GET_BAD_BLOCK, true, nullptr},
            {WM_LLF_INIT, false, nullptr},
            {WM_GEN_RDT_LOG, false, nullptr},
            {WM_GEN_WS_RDT_LOG, false, nullptr},
            {WM_DIE_MAP, false, nullptr},
            {WM_BAD_CE, false, nullptr},
        };
        const dctest::TempFolder dumps(false);
        const std::vector<unsigned> opens = Opens();
        for (const Request& r : requests) {
            SCOPED_TRACE(testing::Message() << "message " << r.message << (r.selectAll ? " SELECT ALL" : ""));
            window.sink.Clear();
            const std::size_t bars = window.host.Progress().size();
            ThreadMessage m = Msg(r.message, 1, r.selectAll, listId);
            if (r.message == WM_DUMP_FW_LOG) m.text = dumps.wide();
            worker.Dispatch(m);
            const auto results = Only(window.sink, WM_UPDATE_OPERATION_RESULT);
            ASSERT_EQ(results.size(), r.failing ? 1u : 0u);
            if (r.failing) {
                EXPECT_EQ(results[0].wParam, 0);
                EXPECT_EQ(results[0].text.value_or(L""), L"Device operation fail");
            }
            // Only "SELECT ALL" and the dump move the bar, and they leave it at 0.
            const std::vector<int> progress = window.host.Progress();
            const std::vector<int> moved(progress.begin() + static_cast<std::ptrdiff_t>(bars), progress.end());
            EXPECT_TRUE(moved.empty() || moved == std::vector<int>{0});
            EXPECT_EQ(Opens(), opens);
        }
        for (DriveKey k : kKeys) {
            EXPECT_EQ(sim::TheBench().State(k).smartCleans, 0u);
            EXPECT_EQ(sim::TheBench().State(k).securityErases, 0u);
        }
        EXPECT_TRUE(window.host.Boxes().empty());
        EXPECT_TRUE(window.host.DieMapTexts().empty());
        EXPECT_TRUE(window.host.BadCeTexts().empty());
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
    sim::ScopedBench bench{kFiveDrives};
};

class ThreeSataFailing : public WorkerTest {
protected:
    sim::ScopedBench bench{ThreeSata("VaCleanSmart")};
};

}  // namespace

TEST_F(FiveDrives, ScanListsNvmeFirstWithModelAndSerial) {
    ASSERT_TRUE(bench.result().ok) << plat::WideToNarrow(bench.result().error);
    Scan();
    auto lists = Only(window.sink, WM_UPDATE_DEVICE_LIST);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].wParam, 5);
    EXPECT_EQ(lists[0].names, (std::vector<std::wstring>{L"QM4120 NVMe A NA0001", L"QM4230 NVMe B NB0002",
                                                          L"QM4120 SATA A SA0001", L"QM4450 SATA B SB0002",
                                                          L"QM4120 SATA C SC0003"}));
    EXPECT_EQ(worker.m_nNvmeCount, 2);
    EXPECT_EQ(worker.m_nAtaCount, 3);
    EXPECT_EQ(worker.m_pCurSSD, nullptr);  // nothing current until selected
    ASSERT_EQ(worker.m_arrOperation.size(), 5u);
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

TEST_F(WorkerTest, ScanListsEveryDriveBeyondThirtyTwo) {
    sim::ScopedBench bench{ManyDrives(24, 16)};
    ASSERT_TRUE(bench.result().ok) << plat::WideToNarrow(bench.result().error);
    Scan();
    auto lists = Only(window.sink, WM_UPDATE_DEVICE_LIST);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_EQ(lists[0].wParam, 40);
    EXPECT_EQ(worker.m_nNvmeCount, 24);
    EXPECT_EQ(worker.m_nAtaCount, 16);
    std::vector<std::wstring> expected;
    for (int i = 0; i < 24; ++i) expected.push_back(plat::Format(L"NV %02d NS%04d", i, i));
    for (int i = 0; i < 16; ++i) expected.push_back(plat::Format(L"QM4340 SA %02d SS%04d", i, i));
    EXPECT_EQ(lists[0].names, expected);
    ASSERT_EQ(worker.m_arrOperation.size(), 40u);
    for (const auto& ssd : worker.m_vecSSD)  // the premise that keeps this test light
        EXPECT_EQ(OperationClassFor(ssd->m_nIcVersion, ssd->m_nIcEdition), OperationClass::None);
    // The last drive is as reachable as the first.
    Select(39);
    auto sel = Only(window.sink, WM_UPDATE_SELECT_DEVICE);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].wParam, 1);
    Serve(worker, WM_CLEAN_SMART);
    EXPECT_EQ(LastResult().text.value_or(L""), L"Clean smart succeed");
    EXPECT_EQ(sim::TheBench().State(Sata(15)).smartCleans, 1u);
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

// A device type 0 drive of edition 1 and a type 2 drive of edition 2 have no operation
// object: their bad-block and "Running Info" requests send nothing and each says so in a
// box; the drive commands work.
TEST_F(WorkerTest, DrivesWithoutAnOperationObject) {
    sim::ScopedBench bench{ManyDrives(1, 1)};
    Scan();
    ASSERT_EQ(worker.m_vecSSD.size(), 2u);
    EXPECT_EQ(worker.m_vecSSD[0]->m_nIcVersion, 0);
    EXPECT_EQ(worker.m_vecSSD[0]->m_nIcEdition, 1);
    EXPECT_EQ(worker.m_vecSSD[1]->m_nIcVersion, 2);
    EXPECT_EQ(worker.m_vecSSD[1]->m_nIcEdition, 2);
    for (int index : {0, 1}) {
        SCOPED_TRACE(index);
        Select(index);
        window.sink.Clear();
        const std::size_t boxes = window.host.Boxes().size();
        const auto calls = sim::TheBench().CallCounts(index ? Sata(0) : Nvme(0));
        for (auto n : {WM_GET_BAD_BLOCK, WM_LLF_INIT, WM_GEN_RDT_LOG, WM_GEN_WS_RDT_LOG, WM_DIE_MAP})
            Serve(worker, n);
        Serve(worker, WM_GET_BAD_BLOCK, 0, true);  // fails at the first drive
        EXPECT_TRUE(window.sink.Messages().empty());
        EXPECT_EQ(worker.m_pMpTestOperation, nullptr);
        EXPECT_EQ(sim::TheBench().CallCounts(index ? Sata(0) : Nvme(0)), calls);
        const auto shown = window.host.Boxes();
        ASSERT_EQ(shown.size(), boxes + 6);
        for (std::size_t b = boxes; b < shown.size(); ++b)
            EXPECT_NE(shown[b].text.find(L"has no operation class"), std::wstring::npos);
        Serve(worker, WM_SECURITY_ERASE);
        EXPECT_EQ(LastResult().text.value_or(L""), L"Security erase succeed");
        EXPECT_EQ(worker.UpdateSerialNumber(index, reinterpret_cast<const std::uint8_t*>("SN"), 2), 1);
    }
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

// The bad-chip-enable request is only for a QM4340 version B drive; any other drive gets
// the refusal box and no device call.
TEST_F(FiveDrives, BadCeRefusedOffAVersionBDrive) {
    Scan();
    const DriveKey keys[] = {Nvme(0), Nvme(1), Sata(0), Sata(1), Sata(2)};
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        Select(index);
        window.sink.Clear();
        std::vector<unsigned> opensBefore;
        for (DriveKey k : keys) opensBefore.push_back(sim::TheBench().Opens(k).opens);
        Serve(worker, WM_BAD_CE);
        for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(sim::TheBench().Opens(keys[k]).opens, opensBefore[k]);
        EXPECT_TRUE(window.sink.Messages().empty());
        ASSERT_EQ(window.host.Boxes().size(), static_cast<std::size_t>(index + 1));
        EXPECT_EQ(window.host.Boxes().back().text, L"ONLY FOR 4340 VersionB or C");
        EXPECT_EQ(window.host.Boxes().back().type, MB_OK);
    }
}

// A failed library scan counts as no drives of its bus; a drive whose information steps
// fail is still listed, and each failure is logged by its own step.
TEST_F(WorkerTest, ScanFailuresKeepWhatAnswered) {
    struct Case {
        DriveKey drive;
        const char* function;
        std::vector<std::wstring> names;
        int nvme;
        std::size_t controllerFails, diskFails;  // log lines of the drive's own scan
    } cases[] = {
        {Nvme(0), "NvmeScanController", {L"QM4120 SATA A SA0001", L"QM4450 SATA B SB0002", L"QM4120 SATA C SC0003"}, 0, 0, 0},
        {Sata(0), "VaScanDisk", {L"QM4120 NVMe A NA0001", L"QM4230 NVMe B NB0002"}, 2, 0, 0},
        // No identity: the drive stays, with empty texts.
        {Nvme(1), "NvmeStatus",
         {L"QM4120 NVMe A NA0001", L" ", L"QM4120 SATA A SA0001", L"QM4450 SATA B SB0002", L"QM4120 SATA C SC0003"}, 2, 1, 0},
        {Sata(1), "VaCapacity",
         {L"QM4120 NVMe A NA0001", L"QM4230 NVMe B NB0002", L"QM4120 SATA A SA0001", L" ", L"QM4120 SATA C SC0003"}, 2, 0, 1},
    };
    for (const auto& c : cases) {
        sim::ScopedBench bench{kFiveDrives};
        ASSERT_TRUE(sim::TheBench().AddFault(c.drive, c.function)) << c.function;
        window.sink.Clear();
        LogCapture log;
        Scan();
        auto lists = Only(window.sink, WM_UPDATE_DEVICE_LIST);
        ASSERT_EQ(lists.size(), 1u) << c.function;
        EXPECT_EQ(lists[0].wParam, static_cast<std::int64_t>(c.names.size())) << c.function;
        EXPECT_EQ(lists[0].names, c.names) << c.function;
        EXPECT_EQ(worker.m_nNvmeCount, c.nvme) << c.function;
        const std::wstring scan = c.drive.library == Library::NVMe ? L"CTestThread::ScanNewNvmeDevice -> "
                                                                   : L"CTestThread::ScanNewAtaDevice -> ";
        EXPECT_EQ(log.Count(scan + L"GetControllerInfo fail\n"), c.controllerFails) << c.function;
        EXPECT_EQ(log.Count(scan + L"GetDiskInfo fail\n"), c.diskFails) << c.function;
        EXPECT_EQ(log.Count(plat::Format(L"CTestThread::ScanNewNvmeDevice ret %d\n", c.nvme)), c.nvme ? 1u : 0u);
        EXPECT_TRUE(sim::TheBench().AllBalanced()) << c.function;
    }
}

TEST(OperationClassTable, EveryRow) {
    struct Row {
        int type;
        int edition;
        OperationClass cls;
    } rows[] = {
        {0, 2, OperationClass::QM4120Nvme},  {0, 0, OperationClass::None},         {0, 1, OperationClass::None},
        {0, 255, OperationClass::None},      {1, 0, OperationClass::QM4120Sata},   {1, 7, OperationClass::QM4120Sata},
        {2, 0, OperationClass::QM4340Sata},  {2, 1, OperationClass::QM4340SataVb}, {2, 2, OperationClass::None},
        {3, 9, OperationClass::QM4450Sata},  {4, 0, OperationClass::QM4230Nvme},   {5, 0, OperationClass::QM4120Nvme},
        {-1, 3, OperationClass::QM4120Nvme},
    };
    for (const auto& r : rows)
        EXPECT_EQ(OperationClassFor(r.type, static_cast<std::uint8_t>(r.edition)), r.cls)
            << "type " << r.type << " edition " << r.edition;
}

TEST_F(FiveDrives, SelectReportsTheDriveAndRefusesAnIndexOutsideTheList) {
    Scan();
    Select(3);
    auto sel = Only(window.sink, WM_UPDATE_SELECT_DEVICE);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].wParam, 1);
    auto snap = std::any_cast<DriveSnapshot>(sel[0].snapshot);
    // The drive's own texts, as identify padded them; the dialog trims what it shows.
    EXPECT_EQ(snap.model.substr(0, snap.model.find_last_not_of(' ') + 1), "QM4450 SATA B");
    EXPECT_EQ(snap.serial.substr(0, snap.serial.find_last_not_of(' ') + 1), "SB0002");
    EXPECT_EQ(snap.capacityBytes, 2000000ull * 512);
    for (int bad : {5, -1, 1000}) {
        window.sink.Clear();
        Select(bad);
        sel = Only(window.sink, WM_UPDATE_SELECT_DEVICE);
        ASSERT_EQ(sel.size(), 1u);
        EXPECT_EQ(sel[0].wParam, 0) << bad;
        EXPECT_EQ(worker.m_pCurSSD, nullptr);
    }
}

TEST_F(FiveDrives, SelectOnTheBadBlockPagePostsTheStoredRecords) {
    Scan();
    window.host.SetCurrentTab(3);
    Select(0);
    EXPECT_EQ(window.sink.Numbers(), (std::vector<std::uint32_t>{WM_UPDATE_DEVICE_LIST, WM_UPDATE_SELECT_DEVICE,
                                                                  WM_UPDATE_BAD_BLOCK}));
    window.host.SetCurrentTab(0);
    window.sink.Clear();
    Select(1);
    EXPECT_EQ(window.sink.Numbers(), (std::vector<std::uint32_t>{WM_UPDATE_SELECT_DEVICE}));
}

TEST_F(ThreeSataFailing, SelectAllCleanSmartStopsAtTheFailingDrive) {
    Scan();
    Select(0);
    const unsigned thirdOpens = sim::TheBench().Opens(Sata(2)).opens;  // the scan's own
    Serve(worker, WM_CLEAN_SMART, 0, true);
    auto result = LastResult();
    EXPECT_EQ(result.wParam, 0);
    EXPECT_EQ(result.text.value_or(L""), L"Device operation fail");
    EXPECT_EQ(window.host.Progress(), (std::vector<int>{33, 0}));
    EXPECT_EQ(sim::TheBench().State(Sata(0)).smartCleans, 1u);
    EXPECT_EQ(sim::TheBench().State(Sata(1)).smartCleans, 0u);
    EXPECT_EQ(sim::TheBench().CallCount(Sata(2), "VaCleanSmart"), 0u);  // third drive untouched
    EXPECT_EQ(sim::TheBench().Opens(Sata(2)).opens, thirdOpens);
    EXPECT_EQ(sim::TheBench().Opens(Sata(1)).depth, 0);  // the failing drive was closed
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

TEST_F(ThreeSataFailing, CleanSmartOfOneDriveAndAnOpenFailure) {
    Scan();
    Select(0);
    Serve(worker, WM_CLEAN_SMART);
    EXPECT_EQ(LastResult().wParam, 1);
    EXPECT_EQ(LastResult().text.value_or(L""), L"Clean smart succeed");
    EXPECT_EQ(window.host.Progress(), (std::vector<int>{0}));

    sim::TheBench().AddFault(Sata(2), "VaOpenByInst");
    Select(2);
    LogCapture log;
    Serve(worker, WM_CLEAN_SMART);
    EXPECT_EQ(LastResult().wParam, 0);
    EXPECT_EQ(LastResult().text.value_or(L""), L"Device operation fail");
    EXPECT_EQ(log.Count(L"CTestThread::OnCleanSmart -> Device open fail\n"), 1u);
    EXPECT_EQ(sim::TheBench().CallCount(Sata(2), "VaCleanSmart"), 0u);
    EXPECT_EQ(window.host.Progress(), (std::vector<int>{0}));  // one drive: the bar never moved
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

TEST_F(FiveDrives, SecurityEraseOneAndAll) {
    Scan();
    Select(1);  // NVMe: a format
    Serve(worker, WM_SECURITY_ERASE);
    EXPECT_EQ(LastResult().text.value_or(L""), L"Security erase succeed");
    EXPECT_EQ(sim::TheBench().CallCount(Nvme(1), "NvmeFormat"), 1u);
    EXPECT_EQ(sim::TheBench().State(Nvme(0)).securityErases, 0u);

    Serve(worker, WM_SECURITY_ERASE, 1, true);
    EXPECT_EQ(LastResult().wParam, 1);
    for (DriveKey k : {Nvme(0), Nvme(1), Sata(0), Sata(1), Sata(2)}) EXPECT_GE(sim::TheBench().State(k).securityErases, 1u);
    auto progress = window.host.Progress();
    EXPECT_EQ(std::vector<int>(progress.end() - 6, progress.end()), (std::vector<int>{20, 40, 60, 80, 100, 0}));
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

TEST_F(WorkerTest, SelectAllOverNoDrivesReportsFailure) {
    sim::ScopedBench empty{""};
    Scan();
    EXPECT_EQ(Only(window.sink, WM_UPDATE_DEVICE_LIST).at(0).wParam, 0);
    Serve(worker, WM_CLEAN_SMART, 0, true);
    EXPECT_EQ(LastResult().wParam, 0);
    EXPECT_EQ(LastResult().text.value_or(L""), L"Device operation fail");
}

// After a rescan no drive is current until the new list's selection: a request made for
// the new list that comes before it touches no drive, with "SELECT ALL" too.
TEST_F(FiveDrives, RequestsThatCrossARescanFindNoCurrentDrive) {
    Scan();
    Select(4);
    Scan();  // the selection is gone until the dialog selects again
    LogCapture log;
    ExpectNoRequestReachesADrive(worker.m_nDeviceListId);
    // Clean SMART and security erase say so as a drive that cannot be opened, each form.
    EXPECT_EQ(log.Count(L"CTestThread::OnCleanSmart -> Device open fail\n"), 2u);
    EXPECT_EQ(log.Count(L"CTestThread::OnSecurityErase -> Device open fail\n"), 2u);
}

// A selection or a request made in one device list never reaches a drive of a later one:
// after the rescan its index names another drive.  The old list's selection leaves no drive
// current, and its requests find none, also once a drive of the new list is current.
TEST_F(FiveDrives, SelectionsAndRequestsOfAReplacedListReachNoDrive) {
    Scan();
    Select(0);
    Scan();  // list 2: the same drives, other objects
    ASSERT_EQ(worker.m_nDeviceListId, 2);
    window.sink.Clear();
    // Drive 1 picked in list 1 while the rescan was queued.
    worker.Dispatch(Msg(WM_SELECT_DEVICE, 1, false, 1));
    auto sel = Only(window.sink, WM_UPDATE_SELECT_DEVICE);
    ASSERT_EQ(sel.size(), 1u);
    EXPECT_EQ(sel[0].wParam, 0);
    EXPECT_EQ(worker.m_pCurSSD, nullptr);
    ExpectNoRequestReachesADrive(1);
    // The new list's own selection makes its first drive current; the old list's requests
    // still reach nothing.
    Select(0);
    ASSERT_NE(worker.m_pCurSSD, nullptr);
    ExpectNoRequestReachesADrive(1);
    // A request of the new list reaches the drive chosen in it.
    Serve(worker, WM_CLEAN_SMART);
    EXPECT_EQ(LastResult().text.value_or(L""), L"Clean smart succeed");
    EXPECT_EQ(sim::TheBench().State(Nvme(0)).smartCleans, 1u);
    EXPECT_EQ(sim::TheBench().State(Nvme(1)).smartCleans, 0u);
}

TEST_F(FiveDrives, IdentityWritesStoreZeroPaddedItemsAndClose) {
    Scan();
    const std::string model = "NEW MODEL";
    struct Case {
        int (CTestThread::*write)(int, const std::uint8_t*, int);
        std::uint32_t item;
        int length;
    } cases[] = {{&CTestThread::UpdateSerialNumber, 0, 20},
                 {&CTestThread::UpdateModelName, 1, 40},
                 {&CTestThread::UpdateFwVersion, 2, 8}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> data(static_cast<std::size_t>(c.length), 0);
        std::copy(model.begin(), model.begin() + std::min<std::size_t>(model.size(), data.size()), data.begin());
        ASSERT_EQ((worker.*c.write)(3, data.data(), c.length), 1) << c.item;
        auto stored = sim::TheBench().SuperBlockItem(Sata(1), c.item);
        ASSERT_TRUE(stored.has_value()) << c.item;
        EXPECT_EQ(*stored, data) << c.item;
    }
    // Open failure and write failure both leave the drive closed and give 0.
    sim::TheBench().AddFault(Sata(0), "VaOpenByInst");
    EXPECT_EQ(worker.UpdateModelName(2, reinterpret_cast<const std::uint8_t*>("X"), 1), 0);
    sim::TheBench().AddFault(Nvme(0), "NvmeSetSblkItem");
    EXPECT_EQ(worker.UpdateFwVersion(0, reinterpret_cast<const std::uint8_t*>("X"), 1), 0);
    EXPECT_EQ(worker.UpdateFwVersion(99, reinterpret_cast<const std::uint8_t*>("X"), 1), 0);
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

namespace {

template <std::size_t N>
std::array<std::uint8_t, N> Field(const std::string& text) {
    std::array<std::uint8_t, N> out{};
    out.fill(' ');
    std::copy(text.begin(), text.begin() + std::min(text.size(), N), out.begin());
    return out;
}

std::string Bytes(const std::optional<std::vector<std::uint8_t>>& item) {
    return item ? std::string(item->begin(), item->end()) : std::string("<none>");
}

// Model, serial and firmware version for the rows, one serial per row.
IdentityBatch Batch(std::int64_t listId, const std::vector<std::pair<int, std::string>>& rows) {
    IdentityBatch batch;
    batch.listId = listId;
    batch.tag = 7;
    batch.model = Field<IdentityBatch::kModelBytes>("BATCH MODEL");
    batch.writeSerial = true;
    batch.firmware = Field<IdentityBatch::kFirmwareBytes>("BFW1");
    for (const auto& [index, serial] : rows) batch.rows.push_back({index, Field<IdentityBatch::kSerialBytes>(serial)});
    return batch;
}

std::vector<std::pair<int, bool>> Results(const WindowMessage& m) {
    std::vector<std::pair<int, bool>> out;
    if (const auto* r = std::any_cast<IdentityResults>(&m.snapshot))
        for (const auto& row : r->rows) out.emplace_back(row.index, row.passed);
    return out;
}

}  // namespace

TEST_F(FiveDrives, DeviceListsAreNumberedAndCarryTheCapacities) {
    Scan();
    Scan();
    auto lists = Only(window.sink, WM_UPDATE_DEVICE_LIST);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].lParam, 1);
    EXPECT_EQ(lists[1].lParam, 2);
    const auto* list = std::any_cast<DeviceListSnapshot>(&lists[1].snapshot);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->capacityBytes, std::vector<std::uint64_t>(5, 2000000ull * 512));
}

TEST_F(FiveDrives, IdentityBatchWritesEachDriveInTurnAndAnswersPerRow) {
    Scan();
    // Drive 3 (SATA 1) fails its second super-block write, the serial number.
    sim::TheBench().AddFault(Sata(1), "VaSetSblkItem", 2);
    ASSERT_TRUE(worker.PostIdentityWrites(Batch(1, {{0, "SN01"}, {3, "SN02"}, {4, "SN03"}, {99, "SN04"}})));
    worker.Dispatch(Msg(WM_WRITE_IDENTITY));
    auto answers = Only(window.sink, WM_UPDATE_IDENTITY_RESULT);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(std::any_cast<IdentityResults>(answers[0].snapshot).tag, 7);
    EXPECT_EQ(Results(answers[0]), (std::vector<std::pair<int, bool>>{{0, true}, {3, false}, {4, true}, {99, false}}));
    EXPECT_EQ(Bytes(sim::TheBench().SuperBlockItem(Nvme(0), 0)), "SN01" + std::string(16, ' '));
    EXPECT_EQ(Bytes(sim::TheBench().SuperBlockItem(Nvme(0), 1)), "BATCH MODEL" + std::string(29, ' '));
    EXPECT_EQ(Bytes(sim::TheBench().SuperBlockItem(Nvme(0), 2)), "BFW1    ");
    // The failing drive keeps its model, and its writes stopped there.
    EXPECT_EQ(Bytes(sim::TheBench().SuperBlockItem(Sata(1), 1)), "BATCH MODEL" + std::string(29, ' '));
    EXPECT_EQ(Bytes(sim::TheBench().SuperBlockItem(Sata(1), 0)), "<none>");
    EXPECT_EQ(Bytes(sim::TheBench().SuperBlockItem(Sata(1), 2)), "<none>");
    EXPECT_EQ(Bytes(sim::TheBench().SuperBlockItem(Sata(2), 0)), "SN03" + std::string(16, ' '));
    // Drives no row names are not touched.
    EXPECT_EQ(Bytes(sim::TheBench().SuperBlockItem(Nvme(1), 1)), "<none>");
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

TEST_F(FiveDrives, IdentityBatchOfAReplacedListWritesNothing) {
    Scan();
    Scan();  // list 2 replaces list 1
    const unsigned opens = sim::TheBench().Opens(Nvme(0)).opens;
    const IdentityResults stale = worker.WriteIdentityBatch(Batch(1, {{0, "SN01"}, {1, "SN02"}}));
    ASSERT_EQ(stale.rows.size(), 2u);
    EXPECT_FALSE(stale.rows[0].passed);
    EXPECT_FALSE(stale.rows[1].passed);
    for (DriveKey key : {Nvme(0), Nvme(1)})
        for (std::uint32_t item : {0u, 1u, 2u}) EXPECT_EQ(Bytes(sim::TheBench().SuperBlockItem(key, item)), "<none>");
    EXPECT_EQ(sim::TheBench().Opens(Nvme(0)).opens, opens);  // not even opened
    const IdentityResults current = worker.WriteIdentityBatch(Batch(2, {{1, "SN02"}}));
    ASSERT_EQ(current.rows.size(), 1u);
    EXPECT_TRUE(current.rows[0].passed);
    // A message with no batch behind it does nothing.
    window.sink.Clear();
    worker.Dispatch(Msg(WM_WRITE_IDENTITY));
    EXPECT_TRUE(window.sink.Messages().empty());
}

TEST_F(FiveDrives, IdentityBatchAfterExitIsRefusedAndNotKept) {
    Scan();
    ASSERT_TRUE(worker.PostThreadMessage(Msg(WM_EXIT_THREAD)));
    ASSERT_TRUE(worker.CreateThread());
    ASSERT_TRUE(worker.WaitForExit(20000));
    EXPECT_FALSE(worker.PostIdentityWrites(Batch(1, {{0, "SN01"}})));
    window.sink.Clear();
    worker.Dispatch(Msg(WM_WRITE_IDENTITY));
    EXPECT_TRUE(window.sink.Messages().empty());
}

TEST_F(FiveDrives, ExitReleasesEverythingAndPostsCloseOnce) {
    Scan();
    Select(0);
    // Closing the window and finishing the program both ask the worker to exit.
    ASSERT_TRUE(worker.PostThreadMessage(Msg(WM_EXIT_THREAD)));
    ASSERT_TRUE(worker.PostThreadMessage(Msg(WM_EXIT_THREAD)));
    ASSERT_TRUE(worker.CreateThread());
    ASSERT_TRUE(worker.WaitForExit(20000));
    EXPECT_EQ(Only(window.sink, WM_CLOSE_MAIN_WND).size(), 1u);
    EXPECT_TRUE(worker.m_vecSSD.empty());
    EXPECT_FALSE(worker.PostThreadMessage(Msg(WM_SCAN_DEVICE)));
    EXPECT_EQ(Only(window.sink, WM_CLOSE_MAIN_WND).size(), 1u);
}

namespace {
// As std::thread fails when the system has no thread left to give.
std::thread NoThreadLeft(std::function<void()>) {
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread left");
}

struct ScopedThreadStarter {
    explicit ScopedThreadStarter(CTestThread::ThreadStarter starter) { CTestThread::SetThreadStarter(starter); }
    ~ScopedThreadStarter() { CTestThread::SetThreadStarter(nullptr); }
};
}  // namespace

// A thread that cannot start is reported, not the end of the program; the worker keeps
// what was posted to it and runs it once a thread starts.
TEST(WorkerThread, AThreadThatCannotStartIsReportedAndNothingIsLost) {
    sim::ScopedBench bench{kFiveDrives};
    dctest::ScopedMainWindow window;
    CTestThread worker;
    ASSERT_TRUE(worker.PostThreadMessage(Msg(WM_SCAN_DEVICE)));
    {
        ScopedThreadStarter failing(&NoThreadLeft);
        LogCapture log;
        EXPECT_FALSE(worker.CreateThread());
        EXPECT_EQ(log.Count(L"CTestThread::CreateThread -> Start thread fail: no thread left"), 1u);
    }
    EXPECT_FALSE(worker.HasEnded());
    EXPECT_TRUE(window.sink.Messages().empty());
    ASSERT_TRUE(worker.CreateThread());
    ASSERT_TRUE(window.sink.WaitFor(WM_UPDATE_DEVICE_LIST));
    worker.PostThreadMessage(Msg(WM_EXIT_THREAD));
    ASSERT_TRUE(worker.WaitForExit(20000));
    EXPECT_EQ(window.sink.Numbers(), (std::vector<std::uint32_t>{WM_UPDATE_DEVICE_LIST, WM_CLOSE_MAIN_WND}));
}

TEST(WorkerRoad, ScanSelectCleanSmartOnTheDefaultBenchInOrder) {
    sim::ScopedBench bench;
    dctest::ScopedMainWindow window;
    CTestThread worker;
    ASSERT_TRUE(worker.PostThreadMessage(Msg(WM_SCAN_DEVICE)));  // taken before the thread runs
    ASSERT_TRUE(worker.CreateThread());
    ASSERT_TRUE(window.sink.WaitFor(WM_UPDATE_DEVICE_LIST));
    auto list = Only(window.sink, WM_UPDATE_DEVICE_LIST).at(0);
    EXPECT_EQ(list.wParam, 7);
    EXPECT_EQ(list.lParam, 1);
    worker.PostThreadMessage(Msg(WM_SELECT_DEVICE, 0, false, list.lParam));
    worker.PostThreadMessage(Msg(WM_USER + 200));  // no handler: dropped, the loop goes on
    worker.PostThreadMessage(Msg(WM_CLEAN_SMART, 0, false, list.lParam));
    worker.PostThreadMessage(Msg(WM_EXIT_THREAD));
    ASSERT_TRUE(worker.WaitForExit(20000));
    EXPECT_EQ(window.sink.Numbers(), (std::vector<std::uint32_t>{WM_UPDATE_DEVICE_LIST, WM_UPDATE_SELECT_DEVICE,
                                                                  WM_UPDATE_OPERATION_RESULT, WM_CLOSE_MAIN_WND}));
    EXPECT_EQ(Only(window.sink, WM_UPDATE_OPERATION_RESULT).at(0).text.value_or(L""), L"Clean smart succeed");
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

namespace {
// The worker on its own thread, the five drives scanned and the first one selected, as
// the dialog selects it when the list arrives.
class ScannedWorker : public ::testing::Test {
protected:
    void SetUp() override {
        worker.PostThreadMessage(Msg(WM_SCAN_DEVICE));
        worker.PostThreadMessage(Msg(WM_SELECT_DEVICE, 0, false, 1));
        worker.CreateThread();
        ASSERT_TRUE(window.sink.WaitFor(WM_UPDATE_SELECT_DEVICE));
    }
    // Every clean SMART or security erase ended in success.
    bool AllSucceeded() const {
        const auto results = Only(window.sink, WM_UPDATE_OPERATION_RESULT);
        return std::all_of(results.begin(), results.end(), [](const WindowMessage& m) { return m.wParam == 1; });
    }
    sim::ScopedBench bench{kFiveDrives};
    dctest::ScopedMainWindow window;
    CTestThread worker;
};
}  // namespace

// Identity writes run on the UI thread while the worker erases every drive; ThreadSanitizer
// checks the sharing, the test checks that nothing is lost or left open.
TEST_F(ScannedWorker, IdentityWritesWhileTheWorkerActs) {
    for (int k = 0; k < 5; ++k) worker.PostThreadMessage(Msg(WM_SECURITY_ERASE, 0, true, 1));
    int written = 0;
    for (int round = 0; round < 20; ++round)
        for (int i = 0; i < 5; ++i) written += worker.UpdateFwVersion(i, reinterpret_cast<const std::uint8_t*>("FW"), 2);
    worker.PostThreadMessage(Msg(WM_SCAN_DEVICE));
    for (int i = 0; i < 5; ++i) worker.UpdateModelName(i, reinterpret_cast<const std::uint8_t*>("M"), 1);
    worker.PostThreadMessage(Msg(WM_EXIT_THREAD));
    ASSERT_TRUE(worker.WaitForExit(60000));
    EXPECT_EQ(written, 100);
    EXPECT_EQ(Only(window.sink, WM_UPDATE_OPERATION_RESULT).size(), 5u);
    EXPECT_TRUE(AllSucceeded());
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

// Batches posted from the UI thread while the worker erases every drive and rescans:
// each runs between the worker's other requests, in posting order, and is answered once.
TEST_F(ScannedWorker, IdentityBatchesBetweenErasesAndRescans) {
    for (int k = 0; k < 10; ++k) {
        const int list = k < 5 ? 1 : 2;
        worker.PostThreadMessage(Msg(WM_SECURITY_ERASE, 0, true, list));
        IdentityBatch batch = Batch(list, {{0, "SN" + std::to_string(k)}, {4, "SN" + std::to_string(k)}});
        batch.tag = k;
        ASSERT_TRUE(worker.PostIdentityWrites(std::move(batch)));
        if (k == 4) {  // list 2 from here on, its first drive selected
            worker.PostThreadMessage(Msg(WM_SCAN_DEVICE));
            worker.PostThreadMessage(Msg(WM_SELECT_DEVICE, 0, false, 2));
        }
    }
    worker.PostThreadMessage(Msg(WM_EXIT_THREAD));
    ASSERT_TRUE(worker.WaitForExit(60000));
    const auto answers = Only(window.sink, WM_UPDATE_IDENTITY_RESULT);
    ASSERT_EQ(answers.size(), 10u);
    for (int k = 0; k < 10; ++k) {
        const auto& r = std::any_cast<const IdentityResults&>(answers[static_cast<std::size_t>(k)].snapshot);
        EXPECT_EQ(r.tag, k);
        EXPECT_EQ(Results(answers[static_cast<std::size_t>(k)]), (std::vector<std::pair<int, bool>>{{0, true}, {4, true}}));
    }
    EXPECT_EQ(Only(window.sink, WM_UPDATE_OPERATION_RESULT).size(), 10u);
    EXPECT_TRUE(AllSucceeded());
    EXPECT_EQ(Bytes(sim::TheBench().SuperBlockItem(Sata(2), 0)), "SN9" + std::string(17, ' '));
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

namespace {
// A host whose message boxes wait until the test releases them, as a real box waits for
// the user.
class BlockingHost : public dctest::RecordingHost {
public:
    int MessageBox(const std::wstring& text, unsigned type) override {
        std::unique_lock<std::mutex> lock(m_);
        shown_ = true;
        cv_.notify_all();
        cv_.wait(lock, [&] { return released_; });
        return dctest::RecordingHost::MessageBox(text, type);
    }
    void WaitShown() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return shown_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(m_);
        released_ = true;
        cv_.notify_all();
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool shown_ = false, released_ = false;
};
}  // namespace

TEST(WorkerConcurrency, RequestsPostedDuringAMessageBoxRunAfterItInOrder) {
    sim::ScopedBench bench{kFiveDrives};
    dctest::RecordingSink sink;
    BlockingHost host;
    SetMainWindow({&sink, &host});
    {
        CTestThread worker;
        worker.PostThreadMessage(Msg(WM_SCAN_DEVICE));
        worker.PostThreadMessage(Msg(WM_SELECT_DEVICE, 0, false, 1));  // of the scan's list
        worker.PostThreadMessage(Msg(WM_BAD_CE, 0, false, 1));       // not a QM4340 B: the refusal box
        worker.CreateThread();
        host.WaitShown();
        // The UI thread is free meanwhile: an identity write goes through.
        EXPECT_EQ(worker.UpdateFwVersion(1, reinterpret_cast<const std::uint8_t*>("FW"), 2), 1);
        // "SELECT ALL" as each request was posted: the erase for drive 0 alone, the clean
        // SMART for all.
        worker.PostThreadMessage(Msg(WM_SECURITY_ERASE, 0, false, 1));
        worker.PostThreadMessage(Msg(WM_CLEAN_SMART, 0, true, 1));
        worker.PostThreadMessage(Msg(WM_SELECT_DEVICE, 2, false, 1));
        host.Release();
        worker.PostThreadMessage(Msg(WM_EXIT_THREAD));
        ASSERT_TRUE(worker.WaitForExit(20000));
    }
    SetMainWindow({});
    ASSERT_EQ(host.Boxes().size(), 1u);
    EXPECT_EQ(host.Boxes()[0].text, L"ONLY FOR 4340 VersionB or C");
    EXPECT_EQ(sink.Numbers(), (std::vector<std::uint32_t>{WM_UPDATE_DEVICE_LIST, WM_UPDATE_SELECT_DEVICE,
                                                           WM_UPDATE_OPERATION_RESULT, WM_UPDATE_OPERATION_RESULT,
                                                           WM_UPDATE_SELECT_DEVICE, WM_CLOSE_MAIN_WND}));
    std::vector<std::wstring> results;
    for (const auto& m : sink.Messages())
        if (m.message == WM_UPDATE_OPERATION_RESULT) results.push_back(m.text.value_or(L""));
    EXPECT_EQ(results, (std::vector<std::wstring>{L"Security erase succeed", L"Clean smart succeed"}));
    EXPECT_EQ(sim::TheBench().State(Nvme(0)).securityErases, 1u);
    for (DriveKey k : {Nvme(1), Sata(0), Sata(1), Sata(2)}) EXPECT_EQ(sim::TheBench().State(k).securityErases, 0u);
    for (DriveKey k : {Nvme(0), Nvme(1), Sata(0), Sata(1), Sata(2)}) EXPECT_EQ(sim::TheBench().State(k).smartCleans, 1u);
    EXPECT_EQ(host.Progress(), (std::vector<int>{0, 20, 40, 60, 80, 100, 0}));
}
