/*
 * Records what the code under test does to the main window, with one mutex per object. The sink
 * appends each posted message and wakes any waiters. The host appends each direct call and serves
 * the values the test set up. Every getter returns a copy taken under the lock, so a test can read
 * it while a worker thread is still posting.
 */
#include "tests/support/Recorders.h"

#include <algorithm>

namespace dctest {

void RecordingSink::PostMessage(WindowMessage message) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        messages_.push_back(std::move(message));
    }
    // The sink notifies after the lock is released, so a woken WaitFor can take the mutex at once.
    posted_.notify_all();
}

std::vector<WindowMessage> RecordingSink::Messages() const {
    std::lock_guard<std::mutex> lock(lock_);
    return messages_;
}

std::vector<std::uint32_t> RecordingSink::Numbers() const {
    std::lock_guard<std::mutex> lock(lock_);
    std::vector<std::uint32_t> out;
    for (const auto& m : messages_) out.push_back(m.message);
    return out;
}

bool RecordingSink::WaitFor(std::uint32_t number, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(lock_);
    // The predicate scans every message kept so far, so a message posted before the call still
    // counts. The result is false only if the timeout passes with no match.
    return posted_.wait_for(lock, timeout, [&] {
        return std::any_of(messages_.begin(), messages_.end(), [&](const WindowMessage& m) { return m.message == number; });
    });
}

void RecordingSink::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    messages_.clear();
}

void RecordingHost::SetProgress(int percent) {
    std::lock_guard<std::mutex> lock(lock_);
    progress_.push_back(percent);
}

int RecordingHost::CurrentTab() {
    std::lock_guard<std::mutex> lock(lock_);
    return tab_;
}

std::wstring RecordingHost::LlfConfigPath() {
    std::lock_guard<std::mutex> lock(lock_);
    return llfPath_;
}

std::wstring RecordingHost::FirmwareFolder() {
    std::lock_guard<std::mutex> lock(lock_);
    return llfFolder_;
}

void RecordingHost::SetDieMapText(const std::wstring& first, const std::wstring& second) {
    std::lock_guard<std::mutex> lock(lock_);
    dieMaps_.push_back({first, second});
}

void RecordingHost::ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) {
    std::lock_guard<std::mutex> lock(lock_);
    badCes_.push_back({origin, now, allGood});
}

int RecordingHost::MessageBox(const std::wstring& text, unsigned type) {
    std::lock_guard<std::mutex> lock(lock_);
    boxes_.push_back({text, type});
    // Scripted answers are used first in, first out. Once the queue is empty, every box gets the
    // default answer.
    if (!answers_.empty()) {
        int a = answers_.front();
        answers_.pop_front();
        return a;
    }
    // The low four bits of type select the button set. For example, MB_YESNO | MB_ICONQUESTION
    // masks to MB_YESNO and yields IDYES; any other button set yields IDOK.
    return (type & 0xF) == MB_YESNO || (type & 0xF) == MB_YESNOCANCEL ? IDYES : IDOK;
}

void RecordingHost::SetCurrentTab(int tab) {
    std::lock_guard<std::mutex> lock(lock_);
    tab_ = tab;
}

void RecordingHost::SetLlfConfig(const std::wstring& path, const std::wstring& folder) {
    std::lock_guard<std::mutex> lock(lock_);
    llfPath_ = path;
    llfFolder_ = folder;
}

void RecordingHost::QueueAnswer(int answer) {
    std::lock_guard<std::mutex> lock(lock_);
    answers_.push_back(answer);
}

std::vector<int> RecordingHost::Progress() const {
    std::lock_guard<std::mutex> lock(lock_);
    return progress_;
}

std::vector<RecordedBox> RecordingHost::Boxes() const {
    std::lock_guard<std::mutex> lock(lock_);
    return boxes_;
}

std::vector<RecordedDieMap> RecordingHost::DieMapTexts() const {
    std::lock_guard<std::mutex> lock(lock_);
    return dieMaps_;
}

std::vector<RecordedBadCe> RecordingHost::BadCeTexts() const {
    std::lock_guard<std::mutex> lock(lock_);
    return badCes_;
}

}  // namespace dctest
