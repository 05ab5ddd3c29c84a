#pragma once
// The prompt service for tests: records every call in order and answers from queues.
//     UiScriptedPrompt prompt;
//     ScopedUiPrompt scope(&prompt);
//     prompt.QueueAnswer(IDYES);            // the next message box
//     prompt.QueuePath(L"/tmp/x/dev.ini");  // the next file or folder dialog
//     prompt.QueuePath(std::nullopt);       // ... or the user cancels it
//     ... click ...
//     prompt.Calls()[0].text / caption / Icon() / Buttons()
// An empty queue answers as a user who dismisses the box or cancels the dialog.  A queued
// button the box does not have (IDYES for an MB_OK box) is not given: the call is marked
// scriptMismatch and answered as dismissed, so a wrong script shows up in the test.
// Thread-safe: the worker's boxes may come from its own thread.  Qt-free.
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/UiPrompt.h"

struct UiPromptCall {
    enum class Kind { MessageBox, OpenFile, SaveFile, Folder };
    Kind kind = Kind::MessageBox;
    // MessageBox
    std::wstring text;
    std::wstring caption;
    unsigned type = 0;
    int answer = 0;
    // File and folder dialogs
    UiFileDialogSpec file;
    UiFolderDialogSpec folder;
    std::optional<std::wstring> path;

    bool scriptMismatch = false;

    unsigned Icon() const { return type & kMbIconMask; }
    unsigned Buttons() const { return type & kMbButtonsMask; }
};

class UiScriptedPrompt : public IUiPrompt {
public:
    void QueueAnswer(int button);
    void QueuePath(std::optional<std::wstring> path);

    std::vector<UiPromptCall> Calls() const;
    std::vector<UiPromptCall> MessageBoxes() const;  // the message-box calls only
    std::size_t PendingAnswers() const;
    std::size_t PendingPaths() const;
    void Clear();

    int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type) override;
    std::optional<std::wstring> GetOpenFileName(const UiFileDialogSpec& spec) override;
    std::optional<std::wstring> GetSaveFileName(const UiFileDialogSpec& spec) override;
    std::optional<std::wstring> BrowseForFolder(const UiFolderDialogSpec& spec) override;

private:
    std::optional<std::wstring> AnswerPath(UiPromptCall call);

    mutable std::mutex lock_;
    std::deque<int> answers_;
    std::deque<std::optional<std::wstring>> paths_;
    std::vector<UiPromptCall> calls_;
};
