// The status pane: the waiting animation of an operation step (driven by hand through the
// window's timer), the step results shown there, and the boxes of RDT results.
#include <QTest>

#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"

using apptest::MainDialog;
using apptest::PostToDialog;
using apptest::WaitUntil;

namespace {

WindowMessage Msg(std::uint32_t number, std::optional<std::wstring> text = std::nullopt, std::int64_t wParam = 0) {
    WindowMessage m;
    m.message = number;
    m.wParam = wParam;
    m.text = std::move(text);
    return m;
}

std::wstring Dots(int groups) {
    std::wstring s;
    for (int i = 0; i < groups; ++i) s += L" .";
    return s;
}

}  // namespace

class WaitingStatusTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    UiScriptedPrompt prompt_;
    std::unique_ptr<sim::ScopedBench> bench_;
    std::unique_ptr<MainDialog> dlg_;

    // Posts m as the worker would and waits until the dialog has handled it: a marker
    // queued behind it on the transport runs only after it.
    void Deliver(WindowMessage m) {
        bool done = false;
        PostToDialog(std::move(m));
        QMetaObject::invokeMethod((*dlg_)->Transport()->Context(), [&] { done = true; }, Qt::QueuedConnection);
        QVERIFY(WaitUntil([&] { return done; }));
    }

private slots:
    void initTestCase() {
        plat::SetUiLanguageOverride(plat::kLangEnglishUs);
        SetUiPrompt(&prompt_);
        bench_ = std::make_unique<sim::ScopedBench>("; no drives\n");
        dlg_ = std::make_unique<MainDialog>();
        QVERIFY((*dlg_).Open());
    }
    void cleanupTestCase() {
        dlg_.reset();
        bench_.reset();
        SetUiPrompt(nullptr);
        plat::SetUiLanguageOverride(0);
    }
    void init() { prompt_.Clear(); }

    void animationCyclesEveryElevenTicks() {
        MainDialog& dlg = *dlg_;
        const std::wstring step = L"-- Step 01 -- Llf Init ->";
        Deliver(Msg(WM_START_WAITING, step));
        QCOMPARE(dlg.Status(), step);
        QVERIFY(dlg->m_bWaiting);
        QCOMPARE(dlg->m_strWaitingText, step);
        QCOMPARE(dlg->m_nWaitingTimer, CDriveCraftsDlg::ID_TIMER_WAITING);
        QCOMPARE(dlg->Timers().Interval(CDriveCraftsDlg::ID_TIMER_WAITING), 1000);
        // One to ten groups, one per tick, then the bare text, then again from one.
        for (int tick = 1; tick <= 23; ++tick) {
            QVERIFY(dlg->Timers().Fire(CDriveCraftsDlg::ID_TIMER_WAITING));
            const int phase = tick % 11;
            QCOMPARE(dlg.Status(), step + Dots(phase == 0 ? 0 : phase));
        }
        Deliver(Msg(WM_STOP_WAITING));
        QVERIFY(!dlg->m_bWaiting);
        QCOMPARE(dlg->m_nWaitingTimer, std::uintptr_t(0));
        QVERIFY(!dlg->Timers().IsRunning(CDriveCraftsDlg::ID_TIMER_WAITING));
        QCOMPARE(dlg.Status(), std::wstring());
        QCOMPARE(dlg->m_strWaitingText, std::wstring());
    }

    void aNewStepRestartsTheCountOnTheSameTimer() {
        MainDialog& dlg = *dlg_;
        Deliver(Msg(WM_START_WAITING, std::wstring(L"first")));
        for (int i = 0; i < 4; ++i) dlg->Timers().Fire(CDriveCraftsDlg::ID_TIMER_WAITING);
        QCOMPARE(dlg.Status(), L"first" + Dots(4));
        Deliver(Msg(WM_START_WAITING, std::wstring(L"second")));
        QCOMPARE(dlg.Status(), std::wstring(L"second"));
        QCOMPARE(dlg->m_nWaitingCount, 0);
        QCOMPARE(dlg->m_nWaitingTimer, CDriveCraftsDlg::ID_TIMER_WAITING);
        dlg->Timers().Fire(CDriveCraftsDlg::ID_TIMER_WAITING);
        QCOMPARE(dlg.Status(), L"second" + Dots(1));
        Deliver(Msg(WM_STOP_WAITING));
        // A tick that was already on its way after the stop changes nothing.
        dlg->UpdateWaitingStatus();
        QCOMPARE(dlg.Status(), std::wstring());
    }

    void theRealTimerTicksTooAndAStepTextMayBeMissing() {
        MainDialog& dlg = *dlg_;
        Deliver(Msg(WM_START_WAITING));  // the text did not arrive: an empty step text
        QCOMPARE(dlg.Status(), std::wstring());
        QVERIFY(WaitUntil([&] { return dlg.Status() == Dots(1); }, 5000));
        Deliver(Msg(WM_STOP_WAITING));
        QCOMPARE(dlg.Status(), std::wstring());
    }

    void stepResultsGoToTheStatusPane() {
        MainDialog& dlg = *dlg_;
        Deliver(Msg(WM_UPDATE_DEVICE_INFO, std::wstring(L"-- Step 01 -- Llf Init -> Pass")));
        QCOMPARE(dlg.Status(), std::wstring(L"-- Step 01 -- Llf Init -> Pass"));
        Deliver(Msg(WM_UPDATE_DEVICE_INFO));
        QCOMPARE(dlg.Status(), std::wstring());
        // Progress messages do not move the bar; only the direct calls do.
        dlg->m_ctrlProgress->SetPos(40);
        Deliver(Msg(WM_UPDATE_PROGRESS, std::nullopt, 75));
        QCOMPARE(dlg->m_ctrlProgress->value(), 40);
        dlg->m_ctrlProgress->SetPos(0);
        // A message without a handler is dropped.
        Deliver(Msg(WM_MP_FINISHED, std::nullopt, 1));
        QVERIFY(prompt_.Calls().empty());
    }

    void rdtResultsAndOperationResultsInBoxes() {
        Deliver(Msg(WM_UPDATE_RDT_RESULT));  // success: no text, no box
        QVERIFY(prompt_.MessageBoxes().empty());
        Deliver(Msg(WM_UPDATE_RDT_RESULT, std::wstring(L"Get bad block info fail")));
        Deliver(Msg(WM_UPDATE_OPERATION_RESULT, std::nullopt, 1));  // a text that failed to arrive
        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(2));
        QCOMPARE(boxes[0].text, std::wstring(L"Get bad block info fail"));
        QCOMPARE(boxes[0].caption, std::wstring(L"Error"));
        QCOMPARE(boxes[0].Icon(), MB_ICONERROR);
        QCOMPARE(boxes[1].text, std::wstring());
        QCOMPARE(boxes[1].caption, std::wstring(L"Pass"));
        QCOMPARE(boxes[1].Icon(), MB_ICONINFORMATION);
    }
};

QTEST_MAIN(WaitingStatusTest)
#include "WaitingStatus_test.moc"
