#include "app/MainWindowTransport.h"

#include <QCoreApplication>
#include <QThread>
#include <memory>

#include "app/UiPrompt.h"

MainWindowTransport::MainWindowTransport(IMainWindowTarget* target) : m_pTarget(target) {}

MainWindowTransport::~MainWindowTransport() { Detach(); }

void MainWindowTransport::Detach() {
    std::lock_guard<std::mutex> g(m_lock);
    m_pTarget = nullptr;
}

bool MainWindowTransport::IsDetached() const { return Target() == nullptr; }

IMainWindowTarget* MainWindowTransport::Target() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_pTarget;
}

void MainWindowTransport::PostMessage(WindowMessage message) {
    if (IsDetached()) return;
    // Queued also from the UI thread itself, so every message keeps its place in line.
    auto owned = std::make_shared<WindowMessage>(std::move(message));
    QMetaObject::invokeMethod(
        &m_context,
        [this, owned] {
            if (IMainWindowTarget* target = Target()) target->OnWindowMessage(*owned);
        },
        Qt::QueuedConnection);
}

template <class R>
R MainWindowTransport::Call(const std::function<R(IMainWindowTarget&)>& fn, R fallback) {
    if (QThread::currentThread() == m_context.thread()) {
        IMainWindowTarget* target = Target();
        return target ? fn(*target) : fallback;
    }
    if (IsDetached()) return fallback;
    R result = fallback;
    // The target is checked again on the UI thread: Detach runs there, so it cannot slip
    // in between the check and the call.
    const bool ran = QMetaObject::invokeMethod(
        &m_context,
        [&] {
            if (IMainWindowTarget* target = Target()) result = fn(*target);
        },
        Qt::BlockingQueuedConnection);
    return ran ? result : fallback;
}

void MainWindowTransport::SetProgress(int percent) {
    Call<int>([percent](IMainWindowTarget& t) { return t.SetProgressPos(percent), 0; }, 0);
}

int MainWindowTransport::CurrentTab() {
    return Call<int>([](IMainWindowTarget& t) { return t.GetCurrentTab(); }, -1);
}

// Not through the UI thread: the caller may hold g_csIniConfig, which a Browse on the UI
// thread waits for.  m_lock is not held during the read, so no lock nests inside it.
std::wstring MainWindowTransport::LlfConfigPath() {
    IMainWindowTarget* target = Target();
    return target ? target->GetLlfConfigPath() : std::wstring();
}

std::wstring MainWindowTransport::FirmwareFolder() {
    IMainWindowTarget* target = Target();
    return target ? target->GetLlfConfigFolder() : std::wstring();
}

void MainWindowTransport::SetDieMapText(const std::wstring& first, const std::wstring& second) {
    Call<int>([&](IMainWindowTarget& t) { return t.ShowDieMapText(first, second), 0; }, 0);
}

void MainWindowTransport::ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) {
    Call<int>([&](IMainWindowTarget& t) { return t.ShowBadCeText(origin, now, allGood), 0; }, 0);
}

int MainWindowTransport::MessageBox(const std::wstring& text, unsigned type) {
    // A box nobody can see any more answers as a dismissed one.
    return Call<int>([&](IMainWindowTarget& t) { return t.ShowWorkerMessageBox(text, type); },
                     DismissedAnswer(type));
}
