/*
 * A test double for IUiPrompt that answers from scripted queues and records every call. Tests push
 * button answers with QueueAnswer and paths with QueuePath before driving the code. Each
 * MessageBox takes the oldest answer and each file or folder dialog takes the oldest path, and
 * each call appends a UiPromptCall to calls_. A single mutex guards the queues and the record, so
 * worker threads and the test can call at the same time, and the accessors return copies.
 */
#include "app/UiScriptedPrompt.h"

void UiScriptedPrompt::QueueAnswer(int button) {
    std::lock_guard<std::mutex> g(lock_);
    answers_.push_back(button);
}

// A queued nullopt is handed out as is, which plays a user who cancels the dialog.
void UiScriptedPrompt::QueuePath(std::optional<std::wstring> path) {
    std::lock_guard<std::mutex> g(lock_);
    paths_.push_back(std::move(path));
}

std::vector<UiPromptCall> UiScriptedPrompt::Calls() const {
    std::lock_guard<std::mutex> g(lock_);
    // A copy, so the test can inspect it while other threads keep adding calls.
    return calls_;
}

std::vector<UiPromptCall> UiScriptedPrompt::MessageBoxes() const {
    std::lock_guard<std::mutex> g(lock_);
    std::vector<UiPromptCall> out;
    for (const auto& c : calls_)
        if (c.kind == UiPromptCall::Kind::MessageBox) out.push_back(c);
    return out;
}

std::size_t UiScriptedPrompt::PendingAnswers() const {
    std::lock_guard<std::mutex> g(lock_);
    return answers_.size();
}

std::size_t UiScriptedPrompt::PendingPaths() const {
    std::lock_guard<std::mutex> g(lock_);
    return paths_.size();
}

void UiScriptedPrompt::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    answers_.clear();
    paths_.clear();
    // Empties both queues and the record alike, so leftovers from one scenario cannot answer the
    // next.
    calls_.clear();
}

int UiScriptedPrompt::MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type) {
    std::lock_guard<std::mutex> g(lock_);
    UiPromptCall call;
    call.kind = UiPromptCall::Kind::MessageBox;
    call.text = text;
    call.caption = caption;
    call.type = type;
    // Starts from the dismissed answer, so an empty queue behaves like the unattended fallback.
    call.answer = DismissedAnswer(type);
    if (!answers_.empty()) {
        const int queued = answers_.front();
        answers_.pop_front();
        // A queued answer outside the box's button set is still used up and only flagged: IDYES
        // queued for an MB_OK box returns IDOK with scriptMismatch set.
        if (IsAnswerOfBox(queued, type))
            call.answer = queued;
        else
            call.scriptMismatch = true;
    }
    calls_.push_back(call);
    return call.answer;
}

// Records a file or folder dialog (call holds its kind and spec) and answers it with the
// next scripted path.
std::optional<std::wstring> UiScriptedPrompt::AnswerPath(UiPromptCall call) {
    // The pop and the record happen under one lock, so the order of calls_ matches the order in
    // which paths were handed out.
    std::lock_guard<std::mutex> g(lock_);
    if (!paths_.empty()) {
        // With no path queued, call.path keeps the value the caller built the call with.
        call.path = std::move(paths_.front());
        paths_.pop_front();
    }
    calls_.push_back(call);
    return call.path;
}

std::optional<std::wstring> UiScriptedPrompt::GetOpenFileName(const UiFileDialogSpec& spec) {
    UiPromptCall call;
    call.kind = UiPromptCall::Kind::OpenFile;
    call.file = spec;
    return AnswerPath(std::move(call));
}

std::optional<std::wstring> UiScriptedPrompt::GetSaveFileName(const UiFileDialogSpec& spec) {
    UiPromptCall call;
    call.kind = UiPromptCall::Kind::SaveFile;
    call.file = spec;
    return AnswerPath(std::move(call));
}

std::optional<std::wstring> UiScriptedPrompt::BrowseForFolder(const UiFolderDialogSpec& spec) {
    UiPromptCall call;
    call.kind = UiPromptCall::Kind::Folder;
    call.folder = spec;
    return AnswerPath(std::move(call));
}
