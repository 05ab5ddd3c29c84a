// The closing sequence: Esc and the close box ask the worker to exit, the window stays
// until the worker confirms, waits for its thread and goes; a worker that outlives that
// wait is waited for before anything it may use is released.
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"

using apptest::MainDialog;
using apptest::PostToDialog;
using apptest::WaitUntil;
using sim::DriveKey;
using sim::Library;

namespace {

constexpr const char* kTwoSata = R"(
[a]
Family = QM4120
Bus = SATA
Attach = AHCI
Blocks = 2000000
Model = M1
Serial = S1
Firmware = F1
[b]
Family = QM4450
Bus = SATA
Attach = AHCI
Blocks = 2000000
Model = M2
Serial = S2
Firmware = F2
)";

// Holds the bench (every library call waits) from another thread until released.
class BenchHold {
public:
    BenchHold() {
        thread_ = std::thread([this] {
            sim::TheBench().WithDrive({Library::SATA, 0}, [this](sim::SimDrive&) {
                holding_ = true;
                while (!release_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        });
        while (!holding_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~BenchHold() { Release(); }
    void Release() {
        release_ = true;
        if (thread_.joinable()) thread_.join();
    }

private:
    std::atomic<bool> holding_{false}, release_{false};
    std::thread thread_;
};

}  // namespace

class ClosingTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    apptest::EnglishScriptedPrompt ui_;
    UiScriptedPrompt& prompt_ = ui_.prompt;

private slots:
    void init() { prompt_.Clear(); }

    void escapeWaitsForTheWorkersConfirmation() {
        sim::ScopedBench bench(kTwoSata);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        QCOMPARE(GetMainWindow().sink, static_cast<IMainWindowSink*>(dlg->Transport()));
        {
            BenchHold hold;  // the worker is in the middle of a drive command
            QTest::mouseClick(dlg->m_dlgCleanSmart.m_btnCleanSmart, Qt::LeftButton);
            QTest::keyClick(dlg.dlg.get(), Qt::Key_Escape);
            QVERIFY(dlg->m_bClosing);
            QTest::qWait(100);
            QVERIFY(!dlg->IsDestroyed());
            QVERIFY(dlg->isVisible());
            QVERIFY(dlg->TestThread() && !dlg->TestThread()->HasEnded());
        }
        // The command ends, its result is still shown, then the worker exits.
        QVERIFY(WaitUntil([&] { return dlg->IsDestroyed(); }));
        QVERIFY(!dlg->isVisible());
        QCOMPARE(dlg->TestThread(), static_cast<CTestThread*>(nullptr));
        QCOMPARE(GetMainWindow().sink, static_cast<IMainWindowSink*>(nullptr));
        QCOMPARE(GetMainWindow().host, static_cast<IMainWindowHost*>(nullptr));
        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(1));  // no "Save setting to config?": no file is open
        QCOMPARE(boxes[0].text, std::wstring(L"Clean smart succeed"));
        QCOMPARE(sim::TheBench().State({Library::SATA, 0}).smartCleans, 1u);
        QVERIFY(sim::TheBench().AllBalanced());
    }

    void theCloseBoxTakesTheSameWay() {
        sim::ScopedBench bench(kTwoSata);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        dlg->close();  // the close box
        QVERIFY(dlg->m_bClosing);
        QVERIFY(WaitUntil([&] { return dlg->IsDestroyed(); }));
        QCOMPARE(dlg->TestThread(), static_cast<CTestThread*>(nullptr));
        // Asking again once it is gone changes nothing.
        dlg->close();
        QVERIFY(dlg->IsDestroyed());
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void aWorkerThatOutlivesTheWaitIsWaitedForBeforeTheEnd() {
        sim::ScopedBench bench(kTwoSata);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        BenchHold hold;
        QTest::mouseClick(dlg->m_dlgCleanSmart.m_btnCleanSmart, Qt::LeftButton);
        QTest::keyClick(dlg.dlg.get(), Qt::Key_Escape);
        // A confirmation while the thread still runs: the 2000 ms wait runs out.
        WindowMessage confirm;
        confirm.message = WM_CLOSE_MAIN_WND;
        PostToDialog(confirm);
        QVERIFY(WaitUntil([&] { return dlg->IsDestroyed(); }));
        CTestThread* late = dlg->TestThread();
        QVERIFY(late);  // kept, not deleted under a running thread
        QVERIFY(!late->HasEnded());
        QVERIFY(dlg->Transport()->IsDetached());

        hold.Release();
        // What the application does before it releases the locks and string tables.
        dlg->FinishTestThread();
        QCOMPARE(dlg->TestThread(), static_cast<CTestThread*>(nullptr));
        QCOMPARE(GetMainWindow().sink, static_cast<IMainWindowSink*>(nullptr));
        // The late result went nowhere: the window it was for is gone.
        QVERIFY(prompt_.MessageBoxes().empty());
        QCOMPARE(sim::TheBench().State({Library::SATA, 0}).smartCleans, 1u);
        QVERIFY(sim::TheBench().AllBalanced());
    }

    void theModalRunEndsOnceTheWorkerConfirms() {
        sim::ScopedBench bench(kTwoSata);
        CDriveCraftsDlg dlg;
        bool sawIdentity = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            if (dlg.m_editModelName && !dlg.m_editModelName->text().isEmpty() && !sawIdentity) {
                sawIdentity = true;
                QTest::keyClick(&dlg, Qt::Key_Escape);
            }
        });
        poll.start(10);
        dlg.DoModal();  // what the application runs
        poll.stop();
        QVERIFY(sawIdentity);
        QVERIFY(dlg.IsDestroyed());
        QCOMPARE(dlg.TestThread(), static_cast<CTestThread*>(nullptr));
        QCOMPARE(GetMainWindow().sink, static_cast<IMainWindowSink*>(nullptr));
    }

    void deletingTheDialogEndsItsWorker() {
        sim::ScopedBench bench(kTwoSata);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        dlg.dlg.reset();  // without the closing sequence
        QCOMPARE(GetMainWindow().sink, static_cast<IMainWindowSink*>(nullptr));
        QVERIFY(sim::TheBench().AllBalanced());
    }
};

QTEST_MAIN(ClosingTest)
#include "Closing_test.moc"
