// The main dialog on the simulated bench: the road of a scan (list, selection, identity),
// no drive at all, the capacity text, the title, the tabs and the keys that must not end
// the dialog.
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <functional>
#include <system_error>
#include <thread>

#include "app/UiResource.h"
#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"

using apptest::MainDialog;
using apptest::Text;
using apptest::WaitUntil;

namespace {

// Only a comment line, so the bench has no drive.
constexpr const char* kNoDrives = "; a bench without drives\n";

// 2^30 bytes; one NVMe drive of type 4 and one SATA drive with blanks around its texts.
constexpr const char* kTwoDrives = R"(
[gib]
Family = QM4230
Bus = NVMe
DeviceId = 2212
Blocks = 2097152
Model = ONE GIB DRIVE
Serial = GIB0001
Firmware = G1.0
[sata]
Family = QM4120
Bus = SATA
Attach = AHCI
Blocks = 2000000
Model = QM4120 SATA A
Serial = SA0001
Firmware = S1.0
)";

// The text of combo entry i, as a wide string.
std::wstring ComboItem(const CDriveCraftsDlg& dlg, int i) {
    return dlg.m_comboDevice->itemText(i).toStdWString();
}

}  // namespace

class MainDialogTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    apptest::EnglishScriptedPrompt ui_;
    UiScriptedPrompt& prompt_ = ui_.prompt;

private slots:
    // Each test starts with no recorded boxes or calls.
    void init() { prompt_.Clear(); }

    void scanListsSelectsAndShowsTheFirstDrive() {
        sim::ScopedBench bench;  // the built-in bench of seven drives
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        QCOMPARE(dlg->GetDeviceCount(), 7);
        QCOMPARE(dlg->m_arrDeviceName.size(), std::size_t(7));
        // Each entry is the model and the serial joined by a space. The drive with no identify
        // data has both empty, which leaves the lone space.
        const std::wstring expected[] = {
            L"VX NV1120 512GB VX2210A0000001", L"VX NV4230 1TB VX2212B0000002",  L"VX SA120 256GB VXSA120C0000003",
            L"VX SA340 LLF VXSA340D0000004",   L"VX QM4340 USB LLF VXUS340E0000005", L"VX QM4450 128GB VXSA450F0000006",
            L" "};  // the drive reached through its AHCI controller reads no identify data
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(ComboItem(*dlg, i), expected[i]);
            QCOMPARE(dlg->m_arrDeviceName[i], expected[i]);
        }
        QCOMPARE(dlg->m_comboDevice->currentIndex(), 0);
        QCOMPARE(Text(dlg->m_editModelName), std::wstring(L"VX NV1120 512GB"));
        QCOMPARE(Text(dlg->m_editSerialNumber), std::wstring(L"VX2210A0000001"));
        QCOMPARE(Text(dlg->m_editFwVersion), std::wstring(L"NV1R0120"));
        QCOMPARE(Text(dlg->m_editCapacity), std::wstring(L"476.94 GB"));  // 1000215216 x 512 / 1024^3
        QCOMPARE(Text(dlg->m_editDriver), std::wstring(L"stornvme"));
        QCOMPARE(dlg.Status(), std::wstring());
        // The first pane holds the vendor name, while the status text is empty.
        QCOMPARE(dlg->m_statusBar->GetPaneText(0), std::wstring(L"Veltrix"));
        QVERIFY(dlg->m_dlgCleanSmart.m_btnCleanSmart->isEnabled());

        // The user picks the fifth drive: its identity replaces the first one's.
        dlg->m_comboDevice->setCurrentIndex(4);
        // setCurrentIndex does not emit activated, so the test emits it as a user's pick would.
        emit dlg->m_comboDevice->activated(4);
        // The identity arrives from the worker later, so the test waits on the serial before
        // reading the other fields.
        QVERIFY(WaitUntil([&] { return Text(dlg->m_editSerialNumber) == L"VXUS340E0000005"; }));
        QCOMPARE(Text(dlg->m_editModelName), std::wstring(L"VX QM4340 USB LLF"));
        QCOMPARE(Text(dlg->m_editCapacity), std::wstring(L"0.49 GB"));  // 1024000 blocks
        QCOMPARE(dlg->TestThread()->m_nCurIndex, 4);
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void labelsTitleAndStatusBarLayout() {
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        const std::pair<const CStyleStatic*, const wchar_t*> labels[] = {
            {dlg->m_staticDeviceList, L"Device List:"}, {dlg->m_staticModelName, L"Model Name:"},
            {dlg->m_staticSerialNumber, L"Serial Number:"}, {dlg->m_staticFwVersion, L"FW Version:"},
            {dlg->m_staticCapacity, L"Capacity:"},       {dlg->m_staticDriver, L"Driver:"}};
        // Each label in the list must show its English text.
        for (const auto& [label, text] : labels) QCOMPARE(label->text().toStdWString(), std::wstring(text));
        const QString title = dlg->windowTitle();
        // The title is printed if the check fails.
        QVERIFY2(title.startsWith("DriveCrafts ") && title.endsWith("_D"), qPrintable(title));
        // "DriveCrafts <version>_<yyyymmdd>_D"
        const QString date = title.section('_', -2, -2);
        // section('_', -2, -2) takes the part before the last underscore, which is the yyyymmdd
        // date of 8 characters.
        QCOMPARE(date.size(), 8);
        QCOMPARE(dlg->m_checkSelectAll->text(), QStringLiteral("SELECT ALL"));
        // At least its size hint, so "SELECT ALL" is not clipped.
        QVERIFY(dlg->m_checkSelectAll->width() >= dlg->m_checkSelectAll->sizeHint().width());
        // Client 955 x (600 + 25); panes of w/5, 2w/5, 2w/5; the progress bar in pane 2.
        QCOMPARE(dlg->size(), QSize(955, 625));
        unsigned id = 0, style = 0;
        int widths[3] = {};
        for (int i = 0; i < 3; ++i) dlg->m_statusBar->GetPaneInfo(i, id, style, widths[i]);
        // The panes are 955 / 5 = 191 and 2 × 955 / 5 = 382.
        QCOMPARE(widths[0], 191);
        QCOMPARE(widths[1], 382);
        QCOMPARE(widths[2], 382);
        const UiRect pane2 = dlg->m_statusBar->GetItemRect(2);
        // The bar overlaps pane 2 by 2 pixels to the left and top. It is 2 pixels wider and 3
        // pixels taller than the pane.
        QCOMPARE(dlg->m_ctrlProgress->geometry(),
                 QRect(pane2.left - 2, pane2.top - 2, pane2.Width() + 2, pane2.Height() + 3));
        QCOMPARE(dlg->m_ctrlProgress->minimum(), 0);
        QCOMPARE(dlg->m_ctrlProgress->maximum(), 100);
        // 625 - 600 = 25, the status bar's share of the window.
        QCOMPARE(dlg->m_statusBar->height(), 25);
    }

    void noDriveShowsNoDeviceAndEnablesScanAgain() {
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QCOMPARE(dlg->GetDeviceCount(), 0);
        // -1 means no entry is selected in the empty combo.
        QCOMPARE(dlg->m_comboDevice->currentIndex(), -1);
        QCOMPARE(dlg.Status(), std::wstring(L"No Device"));
        for (const CStyleEdit* e : {dlg->m_editModelName, dlg->m_editSerialNumber, dlg->m_editFwVersion,
                                    dlg->m_editCapacity, dlg->m_editDriver})
            QCOMPARE(Text(e), std::wstring());
        QVERIFY(!dlg->m_dlgCleanSmart.m_btnCleanSmart->isEnabled());  // no drive was ever current

        // A rescan: the button is disabled until the (still empty) list arrives.
        QTest::mouseClick(dlg->m_btnScan, Qt::LeftButton);
        // The flag and the button are cleared by the click itself, before the worker answers.
        QVERIFY(!dlg->m_bScanEnable);
        QVERIFY(!dlg->m_btnScan->isEnabled());
        QVERIFY(dlg.WaitForScan());
        // The rescan found nothing again and ends with the same status.
        QCOMPARE(dlg.Status(), std::wstring(L"No Device"));
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void sendersPostNothingWithoutASelection() {
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        dlg->m_checkSelectAll->setChecked(true);  // every drive: still none without a selection
        const std::pair<const char*, std::function<void(CDriveCraftsDlg&)>> senders[] = {
            {"DoCleanSmart", [](CDriveCraftsDlg& d) { d.DoCleanSmart(); }},
            {"DoSecurityErase", [](CDriveCraftsDlg& d) { d.DoSecurityErase(); }},
            {"GetBadBlockInfo", [](CDriveCraftsDlg& d) { d.GetBadBlockInfo(); }},
            {"DumpFwLog", [](CDriveCraftsDlg& d) { d.DumpFwLog(L"/tmp/"); }},
            {"RunLlfInit", [](CDriveCraftsDlg& d) { d.RunLlfInit(); }},
            {"GenRdtLog", [](CDriveCraftsDlg& d) { d.GenRdtLog(); }},
            {"GenWsRdtLog", [](CDriveCraftsDlg& d) { d.GenWsRdtLog(); }},
            {"RunBadCe", [](CDriveCraftsDlg& d) { d.RunBadCe(); }},
            {"RunDieMap", [](CDriveCraftsDlg& d) { d.RunDieMap(); }},
        };
        // Each sender is called once, directly, with no drive selected.
        for (const auto& [name, send] : senders) send(*dlg);
        QVERIFY(dlg->m_bSelectAll);  // sampled all the same
        QTest::qWait(200);
        // No prompt of any kind was shown: neither a box nor a folder dialog.
        QVERIFY(prompt_.Calls().empty());
        QCOMPARE(dlg.Status(), std::wstring(L"No Device"));
    }

    void rescanThatFindsNothingClearsTheIdentityButKeepsTheToolsButtons() {
        sim::ScopedBench bench(kTwoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        QCOMPARE(Text(dlg->m_editCapacity), std::wstring(L"1.00 GB"));  // 2^30 bytes, divided by 1024 three times
        QCOMPARE(Text(dlg->m_editModelName), std::wstring(L"ONE GIB DRIVE"));
        QVERIFY(dlg->m_dlgCleanSmart.m_btnSecurityErase->isEnabled());
        // The drives vanish for the next scan only.
        sim::TheBench().LoadText(kNoDrives);
        QTest::mouseClick(dlg->m_btnScan, Qt::LeftButton);
        // Waits for the status, then for the scan's end, so the count and fields are read after
        // the list is done.
        QVERIFY(WaitUntil([&] { return dlg.Status() == L"No Device"; }));
        QVERIFY(dlg.WaitForScan());
        QCOMPARE(dlg->GetDeviceCount(), 0);
        QVERIFY(dlg->m_arrDeviceName.empty());
        QCOMPARE(Text(dlg->m_editModelName), std::wstring());
        QCOMPARE(Text(dlg->m_editCapacity), std::wstring());
        // The buttons stay enabled; a click posts nothing as no drive is selected.
        QVERIFY(dlg->m_dlgCleanSmart.m_btnCleanSmart->isEnabled());
        QTest::mouseClick(dlg->m_dlgCleanSmart.m_btnCleanSmart, Qt::LeftButton);
        QTest::qWait(100);
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void tabsShowOnePageEach() {
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        // The tab control has five tabs, one for each page.
        QCOMPARE(dlg->m_tabTool->GetItemCount(), 5);
        const wchar_t* names[] = {L"Tools", L"UpdateInfo", L"FW Log", L"Bad Block", L"Running Info"};
        UiDialog* pages[] = {&dlg->m_dlgCleanSmart, &dlg->m_dlgUpdateInfo, &dlg->m_dlgFwLog, &dlg->m_dlgBadBlock,
                             &dlg->m_dlgDebugInfo};
        const UiRect tab = dlg->m_tabTool->GetClientRect();
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(dlg->m_tabTool->GetItemText(i), std::wstring(names[i]));
            QCOMPARE(pages[i]->parentWidget(), static_cast<QWidget*>(dlg->m_tabTool));
            // Each page lies 3 pixels in and 25 down. It is 7 pixels narrower and 29 pixels
            // shorter than the tab's client rect.
            QCOMPARE(pages[i]->geometry(), QRect(3, 25, tab.Width() - 7, tab.Height() - 29));
            QCOMPARE(pages[i]->isVisible(), i == 0);
        }
        // Pages are chosen out of order, so each switch must also hide the page shown before it.
        for (int shown : {3, 2, 4, 0}) {
            dlg->m_tabTool->TabBar()->setCurrentIndex(shown);
            for (int i = 0; i < 5; ++i) QCOMPARE(pages[i]->isVisible(), i == shown);
            QCOMPARE(dlg->m_tabTool->GetCurSel(), shown);
        }
    }

    // The system gives no thread: the dialog runs without a worker, its senders post to
    // nothing, and closing it needs no worker's confirmation.
    void aWorkerThatCannotStartLeavesTheDialogWithoutOne() {
        sim::ScopedBench bench(kTwoDrives);
        // Throws as std::thread does when the system has no thread to give.
        CTestThread::SetThreadStarter([](std::function<void()>) -> std::thread {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "no thread");
        });
        MainDialog dlg;
        const bool created = dlg->Create();
        // Restored before any check, so that a failing QVERIFY, which returns at once, leaves
        // later dialogs a real starter.
        CTestThread::SetThreadStarter(nullptr);
        QVERIFY(created);
        dlg->show();
        QCOMPARE(dlg->TestThread(), static_cast<CTestThread*>(nullptr));
        // With no worker, the dialog leaves both the sink and the host of the main window unset.
        QCOMPARE(GetMainWindow().sink, static_cast<IMainWindowSink*>(nullptr));
        QCOMPARE(GetMainWindow().host, static_cast<IMainWindowHost*>(nullptr));
        QVERIFY(dlg->m_btnScan->isEnabled());  // no scan is under way
        QTest::mouseClick(dlg->m_btnScan, Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(dlg->GetDeviceCount(), 0);
        QVERIFY(prompt_.Calls().empty());
        // Escape ends the dialog at once, as no worker has to confirm the close.
        QTest::keyClick(dlg.dlg.get(), Qt::Key_Escape);
        QVERIFY(dlg->IsDestroyed());
    }

    void enterNeverEndsTheDialog() {
        sim::ScopedBench bench(kTwoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        for (QWidget* focus : {static_cast<QWidget*>(dlg.dlg.get()), static_cast<QWidget*>(dlg->m_editModelName),
                               static_cast<QWidget*>(&dlg->m_dlgFwLog)}) {
            focus->setFocus();
            QTest::keyClick(focus, Qt::Key_Return);
            // The keypad Enter is a key of its own, so both keys are tried on each focus.
            QTest::keyClick(focus, Qt::Key_Enter, Qt::KeypadModifier);
        }
        QTest::qWait(100);
        QVERIFY(!dlg->IsDestroyed());
        QVERIFY(dlg->isVisible());
        QVERIFY(!dlg->m_bClosing);
        // The worker is still running, since no close was started.
        QVERIFY(dlg->TestThread() && !dlg->TestThread()->HasEnded());
    }

    void aboutBoxFromTheSystemMenu() {
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QAction* about = dlg->findChild<QAction*>(QStringLiteral("SystemMenu%1").arg(IDM_ABOUTBOX));
        QVERIFY(about);
        QCOMPARE(about->text(), QStringLiteral("&About DriveCrafts..."));
        QString caption, version;
        int ended = 0;
        // trigger() returns only after the modal box ends, so this timer runs inside the box's own
        // loop and closes it.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<UiDialog*>(QApplication::activeModalWidget());
            if (!box) return;
            // Counts how many times the box ends, so that a second end would show.
            connect(box, &QDialog::finished, [&] { ++ended; });
            caption = box->windowTitle();
            if (auto* label = box->findChild<QLabel*>(QStringLiteral("IDC_STATIC_VERSION"))) version = label->text();
            QTest::keyClick(box, Qt::Key_Return);  // the OK button is the default one
        });
        about->trigger();
        QCOMPARE(caption, QStringLiteral("About DriveCrafts"));
        QCOMPARE(version, QStringLiteral("DriveCrafts, Version 1.0"));
        QCOMPARE(ended, 1);  // one OK click ends the box once
        QVERIFY(!dlg->IsDestroyed());

        // Esc ends the box and nothing else: the main window does not start to close.
        bool boxShown = false;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<UiDialog*>(QApplication::activeModalWidget());
            // Skips the main dialog itself, so only the About box gets the Escape.
            if (!box || box == dlg.dlg.get()) return;
            boxShown = true;
            QTest::keyClick(box, Qt::Key_Escape);
        });
        about->trigger();
        // The box really opened, so the checks below are about its Escape.
        QVERIFY(boxShown);
        QVERIFY(!dlg->m_bClosing);
        QTest::qWait(100);
        QVERIFY(!dlg->IsDestroyed());
        QVERIFY(dlg->TestThread() && !dlg->TestThread()->HasEnded());
    }
};

QTEST_MAIN(MainDialogTest)
#include "MainDialog_test.moc"
