// The transport between the worker and the main dialog: messages arrive on the UI thread
// in posting order, direct calls from the worker run on the UI thread while the worker
// waits, and once detached nothing reaches the dialog any more.
#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "app/MainWindowTransport.h"

namespace {

// Stands in for the main dialog and records each call. onUiThread is ANDed on every call, so a
// single call off the UI thread leaves it false for good. llfReadOnUiThread is ORed, so a single
// LLF read on the UI thread sets it.
class RecordingTarget : public IMainWindowTarget {
public:
    void OnWindowMessage(const WindowMessage& m) override {
        onUiThread = onUiThread && IsUiThread();
        received.push_back(m.wParam);
        // Only messages taken while the box below is open are noted here, which tells message 2
        // (during the box) apart from message 1 (before it).
        if (m.message == WM_START_WAITING && duringBox) boxOpenWhenReceived.push_back(m.wParam);
    }
    void SetProgressPos(int percent) override {
        onUiThread = onUiThread && IsUiThread();
        progress.push_back(percent);
    }
    int GetCurrentTab() override {
        onUiThread = onUiThread && IsUiThread();
        // A fixed tab number, so a caller can tell that the answer came back from this target.
        return 3;
    }
    std::wstring GetLlfConfigPath() override {
        // Atomic because these reads are expected on the worker thread while the test thread reads
        // the flag.
        llfReadOnUiThread = llfReadOnUiThread || IsUiThread();
        return L"/fw/config.ini";
    }
    std::wstring GetLlfConfigFolder() override {
        llfReadOnUiThread = llfReadOnUiThread || IsUiThread();
        return L"/fw/";
    }
    void ShowDieMapText(const std::wstring& first, const std::wstring& second) override {
        onUiThread = onUiThread && IsUiThread();
        dieMap = {first, second};
    }
    void ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) override {
        onUiThread = onUiThread && IsUiThread();
        badCe = {origin, now};
        badCeAllGood = allGood;
    }
    // Sets duringBox around the hook, so messages handled while the hook runs count as arriving
    // with the box open; the box always answers IDNO.
    int ShowWorkerMessageBox(const std::wstring& text, unsigned type) override {
        onUiThread = onUiThread && IsUiThread();
        boxText = text;
        duringBox = true;
        if (whileOpen) whileOpen();
        duringBox = false;
        return IDNO;
    }

    // Compares the calling thread with the application object's thread, where delivery is
    // expected.
    static bool IsUiThread() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }

    bool onUiThread = true;
    std::vector<std::int64_t> received;
    std::vector<std::int64_t> boxOpenWhenReceived;
    std::vector<int> progress;
    std::pair<std::wstring, std::wstring> dieMap, badCe;
    bool badCeAllGood = false;
    std::atomic<bool> llfReadOnUiThread{false};
    std::wstring boxText;
    bool duringBox = false;
    std::function<void()> whileOpen;  // what happens while the box is open
};

// Builds a message holding only a number and a wParam; the tests use wParam as a sequence number.
WindowMessage Msg(std::uint32_t number, std::int64_t wParam) {
    WindowMessage m;
    m.message = number;
    m.wParam = wParam;
    return m;
}

}  // namespace

class TransportTest : public QObject {
    Q_OBJECT

private slots:
    void messagesFromAnotherThreadArriveInOrderOnTheUiThread() {
        RecordingTarget target;
        MainWindowTransport transport(&target);
        std::thread worker([&] {
            // All 2000 posts finish before the UI thread handles any event, so the order check
            // below covers a full queue, not interleaved delivery.
            for (int i = 0; i < 2000; ++i) transport.PostMessage(Msg(WM_UPDATE_DEVICE_INFO, i));
        });
        worker.join();
        QVERIFY(target.received.empty());  // nothing runs before the UI thread handles events
        // qWaitFor runs the event loop, which delivers the queued messages, and gives up after 20
        // s.
        QVERIFY(QTest::qWaitFor([&] { return target.received.size() == 2000; }, 20000));
        for (int i = 0; i < 2000; ++i) QCOMPARE(target.received[i], std::int64_t(i));
        QVERIFY(target.onUiThread);
    }

    void aMessagePostedOnTheUiThreadStillWaitsItsTurn() {
        RecordingTarget target;
        MainWindowTransport transport(&target);
        // Even on the UI thread a post is queued rather than delivered at once.
        transport.PostMessage(Msg(WM_UPDATE_DEVICE_INFO, 1));
        QVERIFY(target.received.empty());
        // Delivers only the events posted to the transport's context object, without running a
        // full event loop.
        QCoreApplication::sendPostedEvents(transport.Context());
        QCOMPARE(target.received, (std::vector<std::int64_t>{1}));
    }

    void callsFromTheWorkerRunOnTheUiThreadAndReturnTheirAnswer() {
        RecordingTarget target;
        MainWindowTransport transport(&target);
        std::atomic<int> tab{-2};
        std::wstring path, folder;
        std::atomic<bool> done{false};
        // Each of these calls waits for the UI thread, so the worker can finish only while the
        // test thread below runs the event loop.
        std::thread worker([&] {
            transport.SetProgress(33);
            tab = transport.CurrentTab();
            path = transport.LlfConfigPath();
            folder = transport.FirmwareFolder();
            transport.SetDieMapText(L"CH0:\r\nCE1\r\n", L"CH1:\r\nAll Die Valid\r\n");
            transport.ShowBadCeText(L"CH : 0\tCE : 3\r\n", L"", true);
            transport.SetProgress(0);
            done = true;
        });
        // Waits on done before joining: joining first would block the UI thread that the worker's
        // calls need.
        QVERIFY(QTest::qWaitFor([&] { return done.load(); }, 20000));
        worker.join();
        QCOMPARE(tab.load(), 3);
        QCOMPARE(path, std::wstring(L"/fw/config.ini"));
        QCOMPARE(folder, std::wstring(L"/fw/"));
        QCOMPARE(target.progress, (std::vector<int>{33, 0}));
        QCOMPARE(target.dieMap.first, std::wstring(L"CH0:\r\nCE1\r\n"));
        QCOMPARE(target.dieMap.second, std::wstring(L"CH1:\r\nAll Die Valid\r\n"));
        QCOMPARE(target.badCe.first, std::wstring(L"CH : 0\tCE : 3\r\n"));
        QCOMPARE(target.badCe.second, std::wstring());
        QVERIFY(target.badCeAllGood);
        QVERIFY(target.onUiThread);
        // The two LLF reads came from the worker and did not go through the UI thread.
        QVERIFY(!target.llfReadOnUiThread);
    }

    void llfPathsAreReadWithoutTheUiThread() {
        // The worker may hold the configuration's lock while it reads them, and a Browse
        // on the UI thread waits for that lock: the read must not wait for the UI thread.
        RecordingTarget target;
        MainWindowTransport transport(&target);
        // std::async runs the reads on another thread while this thread runs no event loop,
        // standing for a UI thread that is blocked.
        auto read = std::async(std::launch::async, [&] { return transport.LlfConfigPath() + transport.FirmwareFolder(); });
        const bool answered = read.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        // A future from std::async waits in its destructor, so without this delivery a read that
        // posted its call would hang the test at the end of the scope.
        QCoreApplication::sendPostedEvents(transport.Context());  // frees a read that waited after all
        QVERIFY(answered);
        QCOMPARE(read.get(), std::wstring(L"/fw/config.ini/fw/"));
        QVERIFY(!target.llfReadOnUiThread);
    }

    void callsOnTheUiThreadRunAtOnce() {
        RecordingTarget target;
        MainWindowTransport transport(&target);
        // On the UI thread the call is made directly, so the progress is recorded before this line
        // returns.
        transport.SetProgress(50);  // no event loop needed
        QCOMPARE(target.progress, (std::vector<int>{50}));
        QCOMPARE(transport.CurrentTab(), 3);
    }

    void aWorkerBoxHoldsTheWorkerUntilAnsweredWhileMessagesStillArrive() {
        RecordingTarget target;
        MainWindowTransport transport(&target);
        std::atomic<int> answer{0};
        std::atomic<bool> returned{false};
        bool workerWaitedDuringBox = false;
        // Runs inside the box on the UI thread, standing for the box's own event loop.
        target.whileOpen = [&] {
            // Another thread's message arrives while the box is open (its own loop runs).
            std::thread other([&] { transport.PostMessage(Msg(WM_START_WAITING, 2)); });
            other.join();
            // Message 2 can be received only if the transport still delivers while the box is
            // open; received then holds 1 and 2.
            QVERIFY2(QTest::qWaitFor([&] { return target.received.size() == 2; }, 20000), "message during box");
            // A short pause, so that a worker that did not wait for the answer would have had time
            // to set returned.
            QTest::qWait(50);
            workerWaitedDuringBox = !returned.load();
        };
        std::thread worker([&] {
            transport.PostMessage(Msg(WM_START_WAITING, 1));
            // Blocks the worker until the target's box returns its IDNO.
            answer = transport.MessageBox(L"LLF Init Done", MB_YESNO);
            returned = true;
        });
        QVERIFY(QTest::qWaitFor([&] { return returned.load(); }, 20000));
        worker.join();
        QVERIFY(workerWaitedDuringBox);
        QCOMPARE(answer.load(), IDNO);
        QCOMPARE(target.boxText, std::wstring(L"LLF Init Done"));
        QCOMPARE(target.received, (std::vector<std::int64_t>{1, 2}));
        // Message 1 was delivered before the box opened, and message 2 while it was open.
        QCOMPARE(target.boxOpenWhenReceived, (std::vector<std::int64_t>{2}));
        QVERIFY(target.onUiThread);
    }

    void detachedNothingReachesTheTarget() {
        RecordingTarget target;
        MainWindowTransport transport(&target);
        transport.PostMessage(Msg(WM_UPDATE_DEVICE_INFO, 1));  // queued before the detach
        // After Detach even message 1, queued before it, is not delivered, as the empty received
        // list below shows.
        transport.Detach();
        QVERIFY(transport.IsDetached());
        std::atomic<bool> done{false};
        int tab = 0, okAnswer = 0, yesNoAnswer = 0;
        std::wstring path = L"x";
        // From the worker thread without the UI thread handling events: nothing blocks.
        std::thread worker([&] {
            transport.PostMessage(Msg(WM_UPDATE_DEVICE_INFO, 2));
            transport.SetProgress(10);
            // While detached, queries are answered without the target: the tab is -1 and the path
            // is empty.
            tab = transport.CurrentTab();
            path = transport.LlfConfigPath();
            // No box is shown. MB_OK answers IDOK and MB_YESNO answers IDNO, the same answers
            // DismissedAnswer gives for those types.
            okAnswer = transport.MessageBox(L"Gen RDTLog Done", MB_OK);
            yesNoAnswer = transport.MessageBox(L"?", MB_YESNO);
            done = true;
        });
        // Joined with no event loop running, so each call above returned without the UI thread.
        worker.join();
        QVERIFY(done);
        // Delivers anything still posted, so the empty lists below prove that nothing was waiting
        // in the queue either.
        QCoreApplication::sendPostedEvents(transport.Context());
        QVERIFY(target.received.empty());
        QVERIFY(target.progress.empty());
        QCOMPARE(tab, -1);
        QCOMPARE(path, std::wstring());
        QCOMPARE(okAnswer, IDOK);
        QCOMPARE(yesNoAnswer, IDNO);
        QVERIFY(target.boxText.empty());
    }
};

QTEST_MAIN(TransportTest)
#include "Transport_test.moc"
