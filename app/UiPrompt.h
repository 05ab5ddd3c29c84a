#pragma once
// The prompt service: message boxes and the file and folder dialogs, behind one interface
// so that tests script the user's answers.  The program installs the Qt implementation
// (UiQtPrompt.h) at start-up; tests install a UiScriptedPrompt (UiScriptedPrompt.h), which
// records every call and answers from a queue.  Qt-free: worker code may include this.
//
// Flags and answers are the original platform's (MB_OK, MB_YESNO, MB_ICONERROR, ...,
// IDOK, IDYES, IDNO, ...; foundation/MainWindowHost.h holds them), so call sites read like
// the dialogs they come from:
//     UiPrompt().MessageBox(L"Path invalid!", L"Error", MB_OK | MB_ICONERROR);
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/MainWindowHost.h"

// Parts of a message box's type.
inline constexpr unsigned kMbButtonsMask = 0x0F;
inline constexpr unsigned kMbIconMask = 0xF0;

// File dialog options, as the original platform numbers them.
inline constexpr unsigned OFN_OVERWRITEPROMPT = 0x00000002;
inline constexpr unsigned OFN_HIDEREADONLY = 0x00000004;
inline constexpr unsigned OFN_PATHMUSTEXIST = 0x00000800;
inline constexpr unsigned OFN_FILEMUSTEXIST = 0x00001000;
// Folder picker options (the FW Log page passes 0x51).
inline constexpr unsigned BIF_RETURNONLYFSDIRS = 0x0001;
inline constexpr unsigned BIF_EDITBOX = 0x0010;
inline constexpr unsigned BIF_NEWDIALOGSTYLE = 0x0040;

struct UiFileDialogSpec {
    std::wstring title;        // empty: the dialog's own ("Open" / "Save As")
    std::wstring filter;       // "ini file (*.ini)|*.ini|All File (*.*)|*.*||"
    std::wstring defaultExt;   // "ini", added when the typed name has no extension
    std::wstring initialDir;   // "" for the current folder
    std::wstring initialFile;  // "" for none
    unsigned flags = 0;        // OFN_...
};

struct UiFolderDialogSpec {
    std::wstring title;       // "Select folder for dump files"
    std::wstring initialDir;  // the folder selected when the picker opens
    unsigned flags = 0;       // BIF_...
};

class IUiPrompt {
public:
    virtual ~IUiPrompt() = default;
    // A modal box; the answer is the button pressed (IDOK, IDCANCEL, IDYES, IDNO).  An
    // empty caption shows kAppTitle, as a box without a caption does on the original.
    virtual int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type) = 0;
    // The chosen path, none when the user cancelled.
    virtual std::optional<std::wstring> GetOpenFileName(const UiFileDialogSpec& spec) = 0;
    virtual std::optional<std::wstring> GetSaveFileName(const UiFileDialogSpec& spec) = 0;
    // The chosen folder without a trailing '/', none when the user cancelled.
    virtual std::optional<std::wstring> BrowseForFolder(const UiFolderDialogSpec& spec) = 0;
};

// The installed service.  Without one, boxes are only logged and answer as a user who
// dismisses them would (IDOK for MB_OK, else IDCANCEL or IDNO), dialogs are cancelled.
IUiPrompt& UiPrompt();
// Installs a service (null: none); returns the previous one.  Thread-safe.
IUiPrompt* SetUiPrompt(IUiPrompt* prompt);

class ScopedUiPrompt {
public:
    explicit ScopedUiPrompt(IUiPrompt* prompt) : previous_(SetUiPrompt(prompt)) {}
    ~ScopedUiPrompt() { SetUiPrompt(previous_); }
    ScopedUiPrompt(const ScopedUiPrompt&) = delete;
    ScopedUiPrompt& operator=(const ScopedUiPrompt&) = delete;

private:
    IUiPrompt* previous_;
};

// The answer of a user who closes the box without choosing (Esc or the close box): the
// cancelling button of the box's set.
int DismissedAnswer(unsigned type);
// Whether an answer is one of the buttons of the box's set.
bool IsAnswerOfBox(int answer, unsigned type);

// One "description|pattern" pair of a filter text; "*.ini;*.txt" patterns stay joined.
struct UiFileFilter {
    std::wstring description;
    std::wstring patterns;
    bool operator==(const UiFileFilter&) const = default;
};
// Splits the original platform's filter text ("a|*.a|b|*.b||"); a trailing pair without a
// pattern is dropped.
std::vector<UiFileFilter> ParseFileFilter(const std::wstring& filter);
