#pragma once
// UiDialog: the dialog of the program's windows and pages, over QDialog, written for code
// that reads like the dialogs it comes from.
//
// Declaring a dialog or a page.  Give the constructor the template id; the widgets of the
// template (UiTemplates.cpp) are made when the dialog is created, then OnInitDialog runs:
//
//     class CCleanSmartDlg : public UiDialog {
//     public:
//         explicit CCleanSmartDlg(QWidget* parent = nullptr) : UiDialog(IDD_CLEAN_SMART, parent) {}
//     protected:
//         bool OnInitDialog() override {
//             UiDialog::OnInitDialog();
//             m_btnCleanSmart = Item<CButtonST>(IDC_BUTTON_CLEAN_SMART);  // the data exchange
//             MapCommand(IDC_BUTTON_CLEAN_SMART, [this] { OnBnClickedCleanSmart(); });
//             return true;
//         }
//         CButtonST* m_btnCleanSmart = nullptr;  // owned by the dialog, like every control
//     };
//
// A window runs with DoModal() (the template's caption, sizing border and minimise box);
// a page is made with Create(parent): a hidden child window of parent (for a tab page,
// the UiTabCtrl), placed by its owner with MoveWindow and shown with ShowWindow.
//
// Controls.  Each template row becomes one widget whose object name is the row's symbolic
// name ("IDC_BUTTON_SCAN") and whose id is the row's id: GetDlgItem(id), Item<T>(id), or
// findChild<T*>("IDC_...") in tests.  Place further controls with CreateControl<T>(id,
// name, x, y, cx, cy) in dialog units (UiDialogUnits.h has the one conversion).  A dialog
// that needs another class for a template control (the colour list) overrides
// CreateTemplateControl for that id and calls the base for the rest.
//
// Keys and closing.  Enter calls OnOK (the default button, when the dialog has one, is
// clicked instead); Esc calls OnCancel of the top-level dialog, also when pressed on a
// page; the close box calls OnClose (default: OnCancel).  The bases end a window's modal
// run with IDOK / IDCANCEL; on a page OnOK and OnCancel do nothing, so a key never hides
// a page.  DestroyWindow ends the window whatever it is doing.
//
// Timers: SetTimer(id, ms) / KillTimer(id) / OnTimer(id), over QTimer (UiTimer.h);
// Timers().Fire(id) lets a test tick without waiting.  Message boxes go through the
// prompt service (UiPrompt.h): MessageBox(text, caption, type), a null caption giving
// kAppTitle.  Other threads reach the dialog only through the worker's window messages
// (MainWindowTransport.h).
#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app/UiDialogUnits.h"
#include "app/UiPrompt.h"
#include "app/UiTemplates.h"
#include "app/UiTimer.h"

class QAction;
class UiStatusBar;

// The control id a widget was made with (IDC_STATIC, -1, for none).
int GetDlgCtrlID(const QWidget* widget);
void SetDlgCtrlID(QWidget* widget, int id);

// System metrics as the original platform names them.  Qt places a window by its client
// area, the window manager draws the frame: the frame and caption sizes are 0 here.
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
int GetSystemMetrics(int index);

class UiDialog : public QDialog {
    Q_OBJECT
public:
    explicit UiDialog(int templateId, QWidget* parent = nullptr);
    ~UiDialog() override;

    const UiDialogTemplate* Template() const { return template_; }

    // Makes the widgets and runs OnInitDialog (once); false for an unknown template or
    // when OnInitDialog refuses.  A child template becomes a hidden child of parent, any
    // other a window of its own (owned by parent when given).
    bool Create(QWidget* parent = nullptr);
    // Creates the window when needed and runs it modally; the result is EndDialog's.
    int DoModal();
    void EndDialog(int result);
    // Ends the window at once: the modal run returns IDCANCEL unless EndDialog gave a
    // result, and OnClose is not asked.
    void DestroyWindow();
    bool IsDestroyed() const { return destroyed_; }

    // Controls by id (the first of that id; IDC_STATIC finds nothing).
    QWidget* GetDlgItem(int id) const;
    template <class T>
    T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    // Texts of labels, edits (CR LF in multi-line edits), buttons and combo boxes.
    bool SetDlgItemText(int id, const std::wstring& text);
    std::wstring GetDlgItemText(int id) const;
    void EnableDlgItem(int id, bool enable);
    void ShowDlgItem(int id, bool show);

    // A control made by code, placed in dialog units, found like the template's.
    template <class T, class... A>
    T* CreateControl(int id, const std::string& name, int x, int y, int cx, int cy, A&&... args) {
        T* w = new T(std::forward<A>(args)..., this);
        RegisterControl(w, id, name);
        MoveControlDlu(w, UiRect::FromXywh(x, y, cx, cy));
        w->show();
        return w;
    }
    // Moves a control to a rectangle given in dialog units.
    void MoveControlDlu(QWidget* control, const UiRect& dlu);

    // The window.
    void SetWindowText(const std::wstring& text);
    std::wstring GetWindowText() const;
    UiRect GetClientRect() const;
    // A window: its client area on the screen.  A page or control: its place in its
    // parent's client area.
    void MoveWindow(const UiRect& rect);
    void ShowWindow(bool show);

    // The status bar docked at the bottom of the client area (made by the caller as a child
    // of this dialog); RepositionBars places it again, as a resize does.
    void RepositionBars();

    // Timers of this window.
    std::uintptr_t SetTimer(std::uintptr_t id, unsigned elapseMs) { return timers_.Set(id, elapseMs); }
    bool KillTimer(std::uintptr_t id) { return timers_.Kill(id); }
    UiTimerSet& Timers() { return timers_; }

    // A box of this window, through the prompt service.  caption null: kAppTitle.
    int MessageBox(const std::wstring& text, const wchar_t* caption = nullptr, unsigned type = MB_OK);

    // The About item of the original's system menu: an action in the dialog's context menu
    // whose command reaches OnSysCommand.
    QAction* AppendSystemMenuItem(unsigned commandId, const std::wstring& text);

    // Command maps: clicks of a button (BN_CLICKED), user selection in a combo box
    // (CBN_SELCHANGE) or a tab control (TCN_SELCHANGE), an edit losing the focus
    // (EN_KILLFOCUS).  False when the id names no control of that kind.
    bool MapCommand(int id, std::function<void()> handler);
    bool MapSelChange(int id, std::function<void()> handler);
    bool MapKillFocus(int id, std::function<void()> handler);

    // The top-level dialog this page lives in (itself for a window).
    UiDialog* TopLevelDialog();

    // Called by the framework; public so a page can forward to its window.
    virtual void OnOK();
    virtual void OnCancel();

protected:
    virtual bool OnInitDialog() { return true; }
    virtual void OnClose();
    virtual void OnTimer(std::uintptr_t id) {}
    virtual void OnSysCommand(unsigned commandId) {}
    // Makes the widget of one template row, a child of parent.
    virtual QWidget* CreateTemplateControl(const UiControlSpec& spec, QWidget* parent);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;
    void accept() override;

private:
    void RegisterControl(QWidget* w, int id, const std::string& name);
    void BuildTemplate();
    void ApplyWindowFlags(QWidget* parent);

    int templateId_;
    const UiDialogTemplate* template_;
    bool created_ = false;
    bool destroyed_ = false;
    bool inModal_ = false;
    int endResult_ = IDCANCEL;
    bool endResultSet_ = false;
    std::multimap<int, QPointer<QWidget>> controls_;
    std::map<QObject*, std::function<void()>> killFocus_;
    UiTimerSet timers_;
};
