// The "Tools" page: its two icon buttons and their enabling rule, clean SMART and security
// erase on the selected drive or, with "SELECT ALL", on every drive in turn, and the boxes
// the main dialog shows for their results.
#include <QTest>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"

using apptest::MainDialog;
using apptest::WaitUntil;
using sim::DriveKey;
using sim::Library;

namespace {

// Three SATA drives; the second fails the command named (nothing: none fails).
std::string ThreeSata(const std::string& failOnSecond = "") {
    // Each drive gets its own section, s1 to s3, with serial S1 to S3. The Fail line goes only
    // into s2, so ThreeSata("VaCleanSmart") makes the second drive alone refuse that command.
    std::string text;
    for (int i = 1; i <= 3; ++i) {
        text += "[s" + std::to_string(i) + "]\nFamily = QM4120\nBus = SATA\nAttach = AHCI\nBlocks = 2000000\n";
        text += "Model = M" + std::to_string(i) + "\nSerial = S" + std::to_string(i) + "\nFirmware = F1\n";
        if (i == 2 && !failOnSecond.empty()) text += "Fail = " + failOnSecond + "\n";
    }
    return text;
}

// A single NVMe drive, for the enabling check and for the NVMe branch of security erase.
constexpr const char* kOneNvme = R"(
[nvme]
Family = QM4120
Bus = NVMe
DeviceId = 2210
Edition = 2
Blocks = 2000000
Model = QM4120 NVMe A
Serial = NA0001
Firmware = N1.0
)";

// The key of the dev-th SATA drive, counted from 0; combo index 1 shows serial S2, so Sata(1) is
// the drive that carries any Fail line.
DriveKey Sata(int dev) { return {Library::SATA, dev}; }

}  // namespace

// Each slot builds its own bench and main dialog, so drive counters start fresh in every test;
// only the prompt outlives a test, and init clears it.
class ToolsPageTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    apptest::EnglishScriptedPrompt ui_;
    // A reference into ui_, so every slot reads the boxes recorded by the English scripted prompt.
    UiScriptedPrompt& prompt_ = ui_.prompt;

    // Waits for the n-th message box and returns it.
    UiPromptCall Box(std::size_t n = 1) {
        // The result of WaitUntil is ignored: after a time-out the size check below returns an
        // empty call, so the caller's comparisons fail instead of indexing past the end.
        WaitUntil([&] { return prompt_.MessageBoxes().size() >= n; });
        const auto boxes = prompt_.MessageBoxes();
        return boxes.size() >= n ? boxes[n - 1] : UiPromptCall{};
    }

private slots:
    // Clears the recorded calls so that Box(1) is the first box of the current test, not one left
    // from the test before.
    void init() { prompt_.Clear(); }

    void buttonsCarryTheirIconsAndWaitForTheFirstDrive() {
        sim::ScopedBench bench(kOneNvme);
        MainDialog dlg;
        // Create builds the dialog without showing it, so the buttons are checked before any drive
        // has been identified.
        QVERIFY(dlg->Create());
        CCleanSmartDlg& tools = dlg->m_dlgCleanSmart;
        // Disabled from the page's creation; the first current drive enables both.
        QVERIFY(!tools.m_btnCleanSmart->isEnabled());
        QVERIFY(!tools.m_btnSecurityErase->isEnabled());
        QCOMPARE(tools.m_btnCleanSmart->GetIconId(), IDI_ICON_CLEAN_SMART_EN);
        QCOMPARE(tools.m_btnSecurityErase->GetIconId(), IDI_ICON_SECURITY_ERASE_EN);
        QCOMPARE(tools.m_btnCleanSmart->objectName(), QStringLiteral("IDC_BUTTON_CLEAN_SMART"));
        QCOMPARE(tools.m_btnCleanSmart->size(), tools.m_btnCleanSmart->sizeHint());  // sized to its icon
        QVERIFY(tools.m_btnCleanSmart->IsDrawTransparent());
        dlg->show();
        // Showing starts identification; the test expects both buttons to be enabled only once
        // WaitForIdentity has returned.
        QVERIFY(dlg.WaitForIdentity());
        QVERIFY(tools.m_btnCleanSmart->isEnabled());
        QVERIFY(tools.m_btnSecurityErase->isEnabled());
    }

    void cleanSmartOnTheSelectedDrive() {
        sim::ScopedBench bench(ThreeSata());
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        // With SELECT ALL unticked the clean goes only to the selected drive, which after identity
        // is Sata(0), as the three counters below show.
        QTest::mouseClick(dlg->m_dlgCleanSmart.m_btnCleanSmart, Qt::LeftButton);
        const UiPromptCall box = Box();
        QCOMPARE(box.text, std::wstring(L"Clean smart succeed"));
        QCOMPARE(box.caption, std::wstring(L"Pass"));
        QCOMPARE(box.Icon(), MB_ICONINFORMATION);
        QCOMPARE(box.Buttons(), MB_OK);
        QCOMPARE(sim::TheBench().State(Sata(0)).smartCleans, 1u);
        QCOMPARE(sim::TheBench().State(Sata(1)).smartCleans, 0u);
        QCOMPARE(sim::TheBench().State(Sata(2)).smartCleans, 0u);
        QVERIFY(!dlg->m_bSelectAll);
        // A successful single-drive clean leaves the status text empty.
        QCOMPARE(dlg.Status(), std::wstring());
        QVERIFY(sim::TheBench().AllBalanced());
    }

    void selectAllStopsAtTheFailingSecondDrive() {
        sim::ScopedBench bench(ThreeSata("VaCleanSmart"));
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        std::vector<int> progress;
        // Records every value the progress bar takes, so the whole sequence can be compared once
        // the run ends.
        connect(dlg->m_ctrlProgress, &QProgressBar::valueChanged, this, [&](int v) { progress.push_back(v); });
        dlg->m_checkSelectAll->setChecked(true);
        QTest::mouseClick(dlg->m_dlgCleanSmart.m_btnCleanSmart, Qt::LeftButton);
        // The flag is already set when the click returns, before any result box appears.
        QVERIFY(dlg->m_bSelectAll);
        const UiPromptCall box = Box();
        QCOMPARE(box.text, std::wstring(L"Device operation fail"));
        QCOMPARE(box.caption, std::wstring(L"Error"));
        QCOMPARE(box.Icon(), MB_ICONERROR);
        // The box can arrive before the reset to 0, so the test waits for both the zero and at
        // least one recorded value.
        QVERIFY(WaitUntil([&] { return dlg->m_ctrlProgress->value() == 0 && !progress.empty(); }));
        // With three drives, one finished drive is 100 / 3, shown as 33; the failure on the second
        // sends it straight back to 0, with no 66 in between.
        QCOMPARE(progress, (std::vector<int>{33, 0}));  // after the first drive, then back
        QCOMPARE(sim::TheBench().State(Sata(0)).smartCleans, 1u);
        QCOMPARE(sim::TheBench().State(Sata(1)).smartCleans, 0u);
        QCOMPARE(sim::TheBench().CallCount(Sata(2), "VaCleanSmart"), 0u);  // the third drive untouched
        QVERIFY(sim::TheBench().AllBalanced());                          // the second one closed again
    }

    void selectAllIsTakenWhenTheRequestIsPosted() {
        sim::ScopedBench bench(ThreeSata());
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        // Hold the drives so both requests queue up, then tick the box between them.
        std::atomic<bool> release{false}, holding{false};
        // The holder keeps Sata(2) inside WithDrive until release is set, checking every
        // millisecond.
        std::thread holder([&] {
            sim::TheBench().WithDrive(Sata(2), [&](sim::SimDrive&) {
                holding = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        });
        while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QTest::mouseClick(dlg->m_dlgCleanSmart.m_btnSecurityErase, Qt::LeftButton);  // this drive only
        dlg->m_checkSelectAll->setChecked(true);
        QTest::mouseClick(dlg->m_dlgCleanSmart.m_btnCleanSmart, Qt::LeftButton);  // every drive
        release = true;
        holder.join();
        // Boxes come in posting order: the erase, clicked first, reports first, then the clean
        // across all drives.
        QCOMPARE(Box(1).text, std::wstring(L"Security erase succeed"));
        QCOMPARE(Box(2).text, std::wstring(L"Clean smart succeed"));
        QCOMPARE(sim::TheBench().State(Sata(0)).securityErases, 1u);
        QCOMPARE(sim::TheBench().State(Sata(1)).securityErases, 0u);  // the later tick did not widen it
        QCOMPARE(sim::TheBench().State(Sata(2)).securityErases, 0u);
        // Every drive got exactly one clean, Sata(2) included once the holder let it go.
        for (int d = 0; d < 3; ++d) QCOMPARE(sim::TheBench().State(Sata(d)).smartCleans, 1u);
    }

    void securityEraseFormatsTheNvmeDrive() {
        sim::ScopedBench bench(kOneNvme);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        QTest::mouseClick(dlg->m_dlgCleanSmart.m_btnSecurityErase, Qt::LeftButton);
        const UiPromptCall box = Box();
        QCOMPARE(box.text, std::wstring(L"Security erase succeed"));
        QCOMPARE(box.caption, std::wstring(L"Pass"));
        const DriveKey nvme{Library::NVMe, 0};
        QCOMPARE(sim::TheBench().State(nvme).securityErases, 1u);
        // On NVMe the erase shows on the bench as exactly one NvmeFormat call.
        QCOMPARE(sim::TheBench().CallCount(nvme, "NvmeFormat"), 1u);
    }

    void securityEraseThatFailsSaysSo() {
        sim::ScopedBench bench(ThreeSata());
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        // The fault is added after identity, so identifying Sata(1) is not affected by it.
        QVERIFY(sim::TheBench().AddFault(Sata(1), "VaSecurityErase"));
        dlg->m_comboDevice->setCurrentIndex(1);
        // In Qt, setCurrentIndex alone does not emit activated, so the test emits it as a user's
        // choice would.
        emit dlg->m_comboDevice->activated(1);
        // Waits until the page shows the second drive's serial, so the click below acts on
        // Sata(1).
        QVERIFY(WaitUntil([&] { return apptest::Text(dlg->m_editSerialNumber) == L"S2"; }));
        QTest::mouseClick(dlg->m_dlgCleanSmart.m_btnSecurityErase, Qt::LeftButton);
        const UiPromptCall box = Box();
        QCOMPARE(box.text, std::wstring(L"Device operation fail"));
        QCOMPARE(box.caption, std::wstring(L"Error"));
        // The failed erase leaves the drive's erase counter at 0.
        QCOMPARE(sim::TheBench().State(Sata(1)).securityErases, 0u);
    }
};

QTEST_MAIN(ToolsPageTest)
#include "ToolsPage_test.moc"
