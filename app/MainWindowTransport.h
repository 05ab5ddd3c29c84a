#pragma once
// How the worker and the operation objects reach the main dialog: the window messages
// they post and the direct calls they make, both carried onto the UI thread.
//
// Messages are queued to the UI thread and handed to the target one at a time, in posting
// order.  A direct call made on the UI thread runs at once; made on another thread it runs
// on the UI thread while the caller waits (a message box thus holds the worker until the
// user has answered it; the worker's own queue is not touched meanwhile).  The two LLF
// configuration paths are the exception: they are read on the caller's thread, under the
// lock the target keeps them with (g_csIniConfig), so an operation may take that lock
// around the read and its use of the configuration without waiting for the UI thread.
//
// The transport outlives the dialog when the worker does: Detach() cuts the target off,
// after which messages are dropped and the calls answer as a window that is gone would
// (tab -1, empty texts, boxes dismissed).  Make it on the UI thread, install it with
// SetMainWindow before the worker starts, and delete it on the UI thread only once the
// worker has ended.
#include <QObject>
#include <functional>
#include <mutex>
#include <string>

#include "foundation/MainWindowHost.h"
#include "foundation/Messages.h"

// What the main dialog offers the transport.  Every call arrives on the UI thread except
// the two LLF getters, which come on the worker's thread: the target guards them itself
// and outlives the worker (the dialog ends the worker before it goes).
class IMainWindowTarget {
public:
    virtual ~IMainWindowTarget() = default;
    virtual void OnWindowMessage(const WindowMessage& message) = 0;
    virtual void SetProgressPos(int percent) = 0;
    virtual int GetCurrentTab() = 0;
    virtual std::wstring GetLlfConfigPath() = 0;
    virtual std::wstring GetLlfConfigFolder() = 0;
    virtual void ShowDieMapText(const std::wstring& first, const std::wstring& second) = 0;
    virtual void ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) = 0;
    virtual int ShowWorkerMessageBox(const std::wstring& text, unsigned type) = 0;
};

class MainWindowTransport final : public IMainWindowSink, public IMainWindowHost {
public:
    explicit MainWindowTransport(IMainWindowTarget* target);
    ~MainWindowTransport() override;
    MainWindowTransport(const MainWindowTransport&) = delete;
    MainWindowTransport& operator=(const MainWindowTransport&) = delete;

    // No more deliveries or calls reach the target (UI thread).
    void Detach();
    bool IsDetached() const;
    // The object queued work runs on: QCoreApplication::sendPostedEvents(Context()) serves
    // pending deliveries and calls without running anything else.
    QObject* Context() { return &m_context; }

    // IMainWindowSink
    void PostMessage(WindowMessage message) override;

    // IMainWindowHost
    void SetProgress(int percent) override;
    int CurrentTab() override;
    std::wstring LlfConfigPath() override;
    std::wstring FirmwareFolder() override;
    void SetDieMapText(const std::wstring& first, const std::wstring& second) override;
    void ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) override;
    int MessageBox(const std::wstring& text, unsigned type) override;

private:
    // Runs fn with the target on the UI thread and waits for it; fallback when detached.
    template <class R>
    R Call(const std::function<R(IMainWindowTarget&)>& fn, R fallback);
    IMainWindowTarget* Target() const;

    QObject m_context;  // lives on the UI thread: where queued work runs
    mutable std::mutex m_lock;
    IMainWindowTarget* m_pTarget;
};
