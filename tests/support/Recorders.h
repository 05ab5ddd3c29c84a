#pragma once
// Recording stand-ins for the main window: every posted message and every direct call is
// kept in order, message boxes are answered from a script.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/MainWindowHost.h"
#include "foundation/Messages.h"

namespace dctest {

class RecordingSink : public IMainWindowSink {
public:
    void PostMessage(WindowMessage message) override;
    std::vector<WindowMessage> Messages() const;
    std::vector<std::uint32_t> Numbers() const;  // the message numbers, in order
    // Waits (real time, bounded) until a message with this number has been posted.
    bool WaitFor(std::uint32_t number, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
    void Clear();

private:
    mutable std::mutex lock_;
    mutable std::condition_variable posted_;
    std::vector<WindowMessage> messages_;
};

struct RecordedBox {
    std::wstring text;
    unsigned type = 0;
};

// One call of the die-map boxes: the CH0 box's text and the CH1 box's.
struct RecordedDieMap {
    std::wstring first, second;
    bool operator==(const RecordedDieMap&) const = default;
};

// One call of the bad-chip-enable lists.
struct RecordedBadCe {
    std::wstring origin, now;
    bool allGood = false;
    bool operator==(const RecordedBadCe&) const = default;
};

class RecordingHost : public IMainWindowHost {
public:
    void SetProgress(int percent) override;
    int CurrentTab() override;
    std::wstring LlfConfigPath() override;
    std::wstring FirmwareFolder() override;
    void SetDieMapText(const std::wstring& first, const std::wstring& second) override;
    void ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) override;
    int MessageBox(const std::wstring& text, unsigned type) override;

    // Set-up.
    void SetCurrentTab(int tab);
    void SetLlfConfig(const std::wstring& path, const std::wstring& folder);
    void QueueAnswer(int answer);  // next message box answer (default IDOK / IDYES)

    // What happened.
    std::vector<int> Progress() const;
    std::vector<RecordedBox> Boxes() const;
    std::vector<RecordedDieMap> DieMapTexts() const;  // every call, in order
    std::vector<RecordedBadCe> BadCeTexts() const;

private:
    mutable std::mutex lock_;
    int tab_ = 0;
    std::wstring llfPath_, llfFolder_;
    std::vector<RecordedDieMap> dieMaps_;
    std::vector<RecordedBadCe> badCes_;
    std::vector<int> progress_;
    std::vector<RecordedBox> boxes_;
    std::deque<int> answers_;
};

// Installs a sink and a host as the main window for the object's lifetime.
class ScopedMainWindow {
public:
    ScopedMainWindow() { SetMainWindow({&sink, &host}); }
    ~ScopedMainWindow() { SetMainWindow({}); }
    RecordingSink sink;
    RecordingHost host;
};

}  // namespace dctest
