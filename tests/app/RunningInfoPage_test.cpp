// The "Running Info" page: choosing the LLF configuration (a complete firmware folder, a
// folder that lacks one of the five files, a cancelled choice), a Browse that waits for an
// operation holding the configuration, the buttons reaching the worker (and posting
// nothing without a selected drive), the die-map and bad-chip-enable texts arriving from
// the worker's thread, and the bad-chip-enable group hidden for device type 4.
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/LogLines.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempFolder.h"

using apptest::MainDialog;
using apptest::WaitUntil;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNoDrives = "; a bench without drives\n";

// A QM4340 drive (device type 2, edition 0) in LLF mode.
constexpr const char* kLlfDrive = R"(
[llf]
Family = QM4340
Bus = SATA
Attach = AHCI
Edition = 0
Mode = llf
Blocks = 1000000
Model = VX QM4340 LLF
Serial = VX4340A0000009
Firmware = SA4R0340
)";

// Device type 4 (QM4230 over NVMe) first, then a QM4120 SATA drive (device type 1).
constexpr const char* kType4ThenType1 = R"(
[qm4230]
Family = QM4230
Bus = NVMe
DeviceId = 2212
Blocks = 2097152
Model = TYPE FOUR
Serial = T4000001
Firmware = G1.0
[qm4120]
Family = QM4120
Bus = SATA
Attach = AHCI
Blocks = 2000000
Model = TYPE ONE
Serial = T1000001
Firmware = S1.0
)";

const char* const kFwFiles[] = {"banka1_llf.ram", "parser_table.bin", "sequencer_table.bin",
                                "parser_sequencer_index_table.bin", "seed_table.bin"};

const int kBadCeGroup[] = {IDC_EDIT_ORIGIN_CE, IDC_EDIT_NEW_CE, IDC_BUTTON_BAD_CE, IDC_STATIC_ORIGIN, IDC_STATIC_NEW};
const int kConfigGroup[] = {IDC_BUTTON_LLF_BROWSE, IDC_BUTTON_LLF_INIT, IDC_BUTTON_GEN_RDT_LOG, IDC_EDIT_FW_PATH,
                            IDC_STATIC_FW_PATH};

void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// A firmware folder under `root` with its INI (LLF_INIT_TIMEOUT = timeout) and every
// firmware file but `missing`; returns the INI's path.
std::wstring FirmwareFolder(const dctest::TempFolder& root, const std::string& name, int timeout,
                            const std::string& missing = "") {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    for (const char* file : kFwFiles)
        if (file != missing) WriteFile(folder / file, std::string(512, '\x5A'));
    WriteFile(folder / "config.ini",
              "[AP_SECTION]\r\nLAN_ID=en\r\n[TEST_PARAMETER]\r\nLLF_INIT_TIMEOUT=" + std::to_string(timeout) + "\r\n");
    return root.wide() + std::wstring(name.begin(), name.end()) + L"/config.ini";
}

std::wstring LoadedTimeout() {
    std::wstring value;
    if (!NandFlashConfig::GetConfigValue(kTestParameterSection, L"LLF_INIT_TIMEOUT", &value)) return L"<none>";
    return value;
}

// The dialog on the LLF-mode drive, with a complete firmware folder to choose.
struct OnTheLlfDrive {
    dctest::TempFolder program;
    std::wstring config = FirmwareFolder(program, "complete", 5);
    sim::ScopedBench bench{kLlfDrive};
    MainDialog dlg;
};

// Runs fn on a thread of its own, as the worker would, while the UI thread serves it.
bool RunOnWorkerThread(const std::function<void()>& fn) {
    std::atomic<bool> done{false};
    std::thread worker([&] {
        fn();
        done = true;
    });
    const bool finished = WaitUntil([&] { return done.load(); });
    worker.join();
    return finished;
}

}  // namespace

class RunningInfoPageTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    apptest::EnglishScriptedPrompt ui_;
    UiScriptedPrompt& prompt_ = ui_.prompt;

    static CDebugInfo& Page(MainDialog& dlg) { return dlg->m_dlgDebugInfo; }
    static bool Enabled(MainDialog& dlg, int id) { return Page(dlg).GetDlgItem(id)->isEnabled(); }
    static std::wstring FwPathText(MainDialog& dlg) { return Page(dlg).GetDlgItemText(IDC_EDIT_FW_PATH); }

    void Browse(MainDialog& dlg, std::optional<std::wstring> path) {
        prompt_.QueuePath(std::move(path));
        QTest::mouseClick(Page(dlg).m_btnBrowse, Qt::LeftButton);
    }

private slots:
    void init() { prompt_.Clear(); }

    void startsWithoutAConfiguration() {
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QCOMPARE(Page(dlg).m_pMainDlg, dlg.dlg.get());
        QCOMPARE(FwPathText(dlg), std::wstring(L"Please Select Config.ini"));
        QVERIFY(!Enabled(dlg, IDC_BUTTON_LLF_INIT));
        QVERIFY(!Enabled(dlg, IDC_BUTTON_GEN_RDT_LOG));
        for (int id : {IDC_BUTTON_LLF_BROWSE, IDC_BUTTON_GEN_WS_RDT_LOG, IDC_BUTTON_DIE_MAP, IDC_BUTTON_BAD_CE})
            QVERIFY2(Enabled(dlg, id), qPrintable(QString::number(id)));
        const std::pair<int, const wchar_t*> buttons[] = {
            {IDC_BUTTON_BAD_CE, L"Bad CE"},          {IDC_BUTTON_LLF_BROWSE, L"Browse"},
            {IDC_BUTTON_LLF_INIT, L"LLFInit"},       {IDC_BUTTON_GEN_WS_RDT_LOG, L"GenWSRdtLog"},
            {IDC_BUTTON_GEN_RDT_LOG, L"GenRdtLog"}, {IDC_BUTTON_DIE_MAP, L"Die Map"}};
        for (const auto& [id, text] : buttons) QCOMPARE(Page(dlg).GetDlgItemText(id), std::wstring(text));
        // "CH : %d\t" lines: the lists' tab stops stand every 32 dialog units, as an edit's do.
        QCOMPARE(Page(dlg).m_editOriginCe->tabStopDistance(), qreal(DluToPixelsX(32)));
    }

    // A complete folder first, then one that lacks `missing`: refused whatever the file.
    void aFolderMissingAFileIsRefusedAfterAValidOne_data() {
        QTest::addColumn<QString>("missing");
        for (const char* file : kFwFiles) QTest::newRow(file) << QString::fromLatin1(file);
    }
    void aFolderMissingAFileIsRefusedAfterAValidOne() {
        QFETCH(QString, missing);
        dctest::TempFolder program;
        const std::wstring good = FirmwareFolder(program, "complete", 7);
        const std::wstring bad = FirmwareFolder(program, "incomplete", 9, missing.toStdString());
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());

        Browse(dlg, good);
        const std::wstring goodFolder = program.wide() + L"complete/";
        QCOMPARE(FwPathText(dlg), goodFolder);  // with its trailing separator
        QVERIFY(Enabled(dlg, IDC_BUTTON_LLF_INIT));
        QVERIFY(Enabled(dlg, IDC_BUTTON_GEN_RDT_LOG));
        QCOMPARE(dlg->m_strLlfConfigPath, good);
        QCOMPARE(dlg->m_strLlfConfigFolder, goodFolder);
        QCOMPARE(LoadedTimeout(), std::wstring(L"7"));
        const auto calls = prompt_.Calls();
        QCOMPARE(calls.size(), std::size_t(1));
        QVERIFY(calls[0].kind == UiPromptCall::Kind::OpenFile);
        QCOMPARE(calls[0].file.title, std::wstring(L"Choose Configure File For Llf"));
        QCOMPARE(calls[0].file.filter, std::wstring(L"ini file (*.ini)|*.ini|All File (*.*)|*.*||"));
        QCOMPARE(calls[0].file.defaultExt, std::wstring(L"ini"));
        QCOMPARE(calls[0].file.initialDir, program.wide());
        QCOMPARE(calls[0].file.initialFile, std::wstring());
        QCOMPARE(calls[0].file.flags, OFN_PATHMUSTEXIST);
        QVERIFY(prompt_.MessageBoxes().empty());

        Browse(dlg, bad);
        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::wstring(L"Invalid FW Path"));
        QCOMPARE(boxes[0].caption, std::wstring(L"DriveCrafts"));
        QCOMPARE(boxes[0].Buttons(), MB_OK);
        QCOMPARE(FwPathText(dlg), std::wstring(L"Please Select Config.ini"));
        QVERIFY(!Enabled(dlg, IDC_BUTTON_LLF_INIT));
        QVERIFY(!Enabled(dlg, IDC_BUTTON_GEN_RDT_LOG));
        QCOMPARE(dlg->m_strLlfConfigPath, std::wstring());
        QCOMPARE(dlg->m_strLlfConfigFolder, std::wstring());
        QCOMPARE(LoadedTimeout(), std::wstring(L"7"));  // the earlier configuration stays loaded
    }

    // A configuration the INI reader stops in (a line that begins with a tab) is refused like
    // a folder without its files: the actions stay off and the configuration before stays.
    void aConfigurationReadOnlyInPartIsRefused() {
        dctest::TempFolder program;
        const std::wstring good = FirmwareFolder(program, "complete", 7);
        const std::wstring stopped = FirmwareFolder(program, "stopped", 9);
        WriteFile(program / "stopped" / "config.ini",
                  "[AP_SECTION]\r\nLAN_ID=en\r\n\t; indented\r\n[TEST_PARAMETER]\r\nLLF_INIT_TIMEOUT=9\r\n");
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        Browse(dlg, good);
        QVERIFY(Enabled(dlg, IDC_BUTTON_LLF_INIT));

        Browse(dlg, stopped);
        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::wstring(L"Config setting invalid!"));
        QCOMPARE(boxes[0].caption, std::wstring(L"DriveCrafts"));
        QCOMPARE(FwPathText(dlg), std::wstring(L"Please Select Config.ini"));
        QVERIFY(!Enabled(dlg, IDC_BUTTON_LLF_INIT));
        QVERIFY(!Enabled(dlg, IDC_BUTTON_GEN_RDT_LOG));
        QCOMPARE(dlg->m_strLlfConfigPath, std::wstring());
        QCOMPARE(dlg->m_strLlfConfigFolder, std::wstring());
        QCOMPARE(LoadedTimeout(), std::wstring(L"7"));
    }

    void aCancelledChoiceChangesNothing() {
        dctest::TempFolder program;
        const std::wstring good = FirmwareFolder(program, "complete", 11);
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        Browse(dlg, std::nullopt);
        QCOMPARE(FwPathText(dlg), std::wstring(L"Please Select Config.ini"));
        QVERIFY(!Enabled(dlg, IDC_BUTTON_LLF_INIT));
        Browse(dlg, good);
        Browse(dlg, std::nullopt);
        QCOMPARE(FwPathText(dlg), program.wide() + L"complete/");
        QVERIFY(Enabled(dlg, IDC_BUTTON_LLF_INIT));
        QCOMPARE(dlg->m_strLlfConfigPath, good);
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void aBrowseWaitsForAnOperationHoldingTheConfiguration() {
        dctest::TempFolder program;
        const std::wstring first = FirmwareFolder(program, "first", 21);
        const std::wstring second = FirmwareFolder(program, "second", 22);
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        Browse(dlg, first);

        // An operation reads the paths and the configuration under the configuration's
        // lock while the user chooses another configuration.
        IMainWindowHost* host = GetMainWindow().host;
        QVERIFY(host);
        std::atomic<bool> holding{false};
        std::wstring pathBefore, pathAfter, folderAfter, timeoutBefore, timeoutAfter;
        std::thread operation([&] {
            plat::CriticalSectionLock lock(g_csIniConfig);
            pathBefore = host->LlfConfigPath();
            timeoutBefore = LoadedTimeout();
            holding = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));  // the Browse comes meanwhile
            pathAfter = host->LlfConfigPath();
            folderAfter = host->FirmwareFolder();
            timeoutAfter = LoadedTimeout();
        });
        QVERIFY(WaitUntil([&] { return holding.load(); }));
        Browse(dlg, second);  // waits for the lock: the operation never needs the UI thread
        operation.join();

        QCOMPARE(pathBefore, first);
        QCOMPARE(pathAfter, first);
        QCOMPARE(folderAfter, program.wide() + L"first/");
        QCOMPARE(timeoutBefore, std::wstring(L"21"));
        QCOMPARE(timeoutAfter, std::wstring(L"21"));
        // The new choice: path, folder and configuration together.
        QCOMPARE(host->LlfConfigPath(), second);
        QCOMPARE(host->FirmwareFolder(), program.wide() + L"second/");
        QCOMPARE(LoadedTimeout(), std::wstring(L"22"));
    }

    // Each button posts its own request for the selected drive, and none without one.
    // The worker is ended first, so the dialog logs every request it would post.
    void eachButtonPostsItsRequestOnlyWithASelection() {
        OnTheLlfDrive setup;
        MainDialog& dlg = setup.dlg;
        const std::wstring& good = setup.config;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        Browse(dlg, good);  // LLFInit and GenRdtLog enabled
        dlg->FinishTestThread();
        const std::pair<int, std::uint32_t> buttons[] = {
            {IDC_BUTTON_LLF_INIT, WM_LLF_INIT},   {IDC_BUTTON_GEN_RDT_LOG, WM_GEN_RDT_LOG},
            {IDC_BUTTON_GEN_WS_RDT_LOG, WM_GEN_WS_RDT_LOG}, {IDC_BUTTON_DIE_MAP, WM_DIE_MAP},
            {IDC_BUTTON_BAD_CE, WM_BAD_CE}};
        apptest::LogLines log;
        // Each request once after the first round of clicks, and still once after the second.
        for (const bool selected : {true, false}) {
            if (!selected) dlg->m_comboDevice->setCurrentIndex(-1);
            for (const auto& [id, message] : buttons) {
                QTest::mouseClick(Page(dlg).Item<QPushButton>(id), Qt::LeftButton);
                QVERIFY2(log.Count(apptest::UnpostedRequest(message)) == 1, qPrintable(QString::number(id)));
            }
        }
        QCOMPARE(log.Count(L"not posted"), 5);
        QCOMPARE(prompt_.Calls().size(), std::size_t(1));  // the Browse's file dialog only
    }

    void eachButtonReachesTheWorkerForTheSelectedDrive() {
        OnTheLlfDrive setup;
        MainDialog& dlg = setup.dlg;
        const std::wstring& good = setup.config;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        apptest::LogLines log;
        const std::wstring rebuilt = L"CTestThread::InitThread -> Device type: 2, icversion: 0";
        // Without a configuration: the whole-system log and the die map.
        int requests = 0;
        for (int id : {IDC_BUTTON_GEN_WS_RDT_LOG, IDC_BUTTON_DIE_MAP}) {
            QTest::mouseClick(Page(dlg).Item<QPushButton>(id), Qt::LeftButton);
            ++requests;
            QVERIFY(WaitUntil([&] { return log.Count(rebuilt) == requests; }));
        }
        Browse(dlg, good);
        for (int id : {IDC_BUTTON_LLF_INIT, IDC_BUTTON_GEN_RDT_LOG}) {
            QTest::mouseClick(Page(dlg).Item<QPushButton>(id), Qt::LeftButton);
            ++requests;
            QVERIFY(WaitUntil([&] { return log.Count(rebuilt) == requests; }));
        }
        // Bad CE on a drive that is not version B: the worker's own box, after the boxes
        // the family's actions end with (this folder's INI makes no configuration image, so
        // LLFInit fails before any download).
        QTest::mouseClick(Page(dlg).m_btnBadCe, Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return prompt_.MessageBoxes().size() == 4; }));
        const auto boxes = prompt_.MessageBoxes();
        const std::wstring texts[] = {L"Gen RDT_WS_Log Done", L"LLF Init Fail", L"Gen RDT_Log Done",
                                      L"ONLY FOR 4340 VersionB or C"};
        for (std::size_t i = 0; i < std::size(texts); ++i) {
            QCOMPARE(boxes[i].text, texts[i]);
            QCOMPARE(boxes[i].caption, std::wstring(L"DriveCrafts"));
        }
        QCOMPARE(log.Count(rebuilt), requests + 1);
    }

    // A log that stops part way: the worker's box says so, through the dialog as the done
    // box comes, and names the earlier log, left as it was, and the file this run's data
    // went to.  The 25th data block is the second cycle's first (the program's first log
    // reads the tags alone of what may have been left before).
    void aLogThatStopsPartWaySaysSoInABox() {
        dctest::TempFolder program;
        sim::ScopedBench bench{std::string(kLlfDrive) + "WsLogCycles = 3, 5, 2\nFail = VaReadBlk@25\n"};
        QVERIFY(bench.result().ok);
        const std::string earlier(100000, '\x22');
        WriteFile(program / "Rdt_WS_Log.bin", earlier);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        QTest::mouseClick(Page(dlg).Item<QPushButton>(IDC_BUTTON_GEN_WS_RDT_LOG), Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return !prompt_.MessageBoxes().empty(); }));
        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, L"Gen RDT_WS_Log Fail: log not read whole\r\n" + program.wide() +
                                    L"Rdt_WS_Log.bin left as it was\r\nThis run's data: " + program.wide() +
                                    L"Rdt_WS_Log_1.bin");
        QCOMPARE(boxes[0].caption, std::wstring(L"DriveCrafts"));
        QCOMPARE(boxes[0].Buttons(), MB_OK);
        QCOMPARE(dctest::ReadBytes(program / "Rdt_WS_Log.bin"), earlier);
        QCOMPARE(dctest::ReadBytes(program / "Rdt_WS_Log_1.bin").size(), std::size_t(3 * 4096));
        QVERIFY(dlg.Close());
    }

    void dieMapAndBadCeTextsArriveFromTheWorkerThread() {
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        CDebugInfo& page = Page(dlg);
        auto text = [&](int id) { return page.GetDlgItemText(id); };

        // The base die map of an operation object on its own thread.
        QVERIFY(RunOnWorkerThread([] {
            MPTestOperation op;
            op.InitOperation();
            op.ReadDieMap();
        }));
        QCOMPARE(text(IDC_EDIT_DIE_MAP1), std::wstring(L"UnValid"));
        QCOMPARE(text(IDC_EDIT_DIE_MAP2), std::wstring(L"UnValid"));

        IMainWindowHost* host = GetMainWindow().host;
        QVERIFY(RunOnWorkerThread([host] { host->SetDieMapText(L"CH0:\r\nCE1\r\nCE6\r\n", L"CH1:\r\nAll Die Valid\r\n"); }));
        QCOMPARE(text(IDC_EDIT_DIE_MAP1), std::wstring(L"CH0:\r\nCE1\r\nCE6\r\n"));
        QCOMPARE(text(IDC_EDIT_DIE_MAP2), std::wstring(L"CH1:\r\nAll Die Valid\r\n"));

        struct Case {
            const wchar_t* origin;
            const wchar_t* now;
            bool allGood;
            const wchar_t* shownOrigin;
            const wchar_t* shownNow;
        };
        const Case cases[] = {
            {L"CH : 0\tCE : 3\r\n", L"CH : 1\tCE : 5\r\n", false, L"CH : 0\tCE : 3\r\n", L"CH : 1\tCE : 5\r\n"},
            {L"", L"", true, L"All Good", L"All Good"},
            {L"CH : 0\tCE : 3\r\n", L"", true, L"All Good", L"All Good"},  // the flag wins over texts
            {L"", L"CH : 1\tCE : 0\r\n", false, L"", L"CH : 1\tCE : 0\r\n"},
        };
        for (const Case& c : cases) {
            QVERIFY(RunOnWorkerThread([&] { host->ShowBadCeText(c.origin, c.now, c.allGood); }));
            QCOMPARE(text(IDC_EDIT_ORIGIN_CE), std::wstring(c.shownOrigin));
            QCOMPARE(text(IDC_EDIT_NEW_CE), std::wstring(c.shownNow));
        }
        // The die map keeps its texts through the bad-chip-enable calls.
        QCOMPARE(text(IDC_EDIT_DIE_MAP1), std::wstring(L"CH0:\r\nCE1\r\nCE6\r\n"));
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void theBadCeGroupIsHiddenForDeviceType4() {
        sim::ScopedBench bench(kType4ThenType1);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(WaitUntil([&] { return apptest::Text(dlg->m_editModelName) == L"TYPE FOUR"; }));
        for (int id : kBadCeGroup) QVERIFY2(Page(dlg).GetDlgItem(id)->isHidden(), qPrintable(QString::number(id)));
        for (int id : kConfigGroup) QVERIFY2(!Page(dlg).GetDlgItem(id)->isHidden(), qPrintable(QString::number(id)));

        dlg->m_comboDevice->setCurrentIndex(1);
        emit dlg->m_comboDevice->activated(1);
        QVERIFY(WaitUntil([&] { return apptest::Text(dlg->m_editModelName) == L"TYPE ONE"; }));
        for (int id : kBadCeGroup) QVERIFY2(!Page(dlg).GetDlgItem(id)->isHidden(), qPrintable(QString::number(id)));
        for (int id : kConfigGroup) QVERIFY2(!Page(dlg).GetDlgItem(id)->isHidden(), qPrintable(QString::number(id)));
    }
};

QTEST_MAIN(RunningInfoPageTest)
#include "RunningInfoPage_test.moc"
