#pragma once
// What the worker and the operation objects do to the main dialog directly.  In the
// program every call is marshalled to the UI thread (a message box blocks the caller until
// it is answered); tests record the calls and script the answers.
#include <string>

// Message box flags and results, as the original platform numbers them.
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class IMainWindowHost {
public:
    virtual ~IMainWindowHost() = default;
    virtual void SetProgress(int percent) = 0;  // the status bar's progress bar
    virtual int CurrentTab() = 0;                // the tab control's current page
    // The chosen LLF configuration INI and its folder (ending in '/').  Answered on the
    // caller's thread: a Browse switches both together with the loaded configuration.
    virtual std::wstring LlfConfigPath() = 0;
    virtual std::wstring FirmwareFolder() = 0;
    // The "Running Info" page's two die-map boxes: first the CH0 box, second the CH1 box.
    virtual void SetDieMapText(const std::wstring& first, const std::wstring& second) = 0;
    // Its two lists of bad chip enables, "Origin" and "New"; allGood shows "All Good" in
    // both instead.
    virtual void ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) = 0;
    // A message box shown by the worker itself, captioned with the application's title.
    virtual int MessageBox(const std::wstring& text, unsigned type) = 0;
};

class IMainWindowSink;

// The application's main window as the worker and operation objects reach it (the
// original's AfxGetMainWnd()).  Set by the program before the worker starts, by tests to
// their recorders; both pointers may be null when there is no window.
struct MainWindowRef {
    IMainWindowSink* sink = nullptr;
    IMainWindowHost* host = nullptr;
};
void SetMainWindow(MainWindowRef window);
MainWindowRef GetMainWindow();
