#pragma once
// CDriveCraftsDlg: the program's main window.  It lists the scanned drives, shows the
// selected drive's identity, holds the five service pages and the status bar, and owns
// the worker.  The pages call its senders, which post the worker's requests; the worker's
// window messages come back through the transport (MainWindowTransport.h) and are
// handled here on the UI thread.  Drive identity and bad blocks arrive as snapshots: the
// dialog never reads the worker's drive or operation objects.
//
// Closing: Esc and the close box ask the worker to exit; the window stays until the
// worker confirms (WM_CLOSE_MAIN_WND), waits up to 2000 ms for its thread and then ends
// the modal run.  Enter closes nothing.  A worker that outlived that wait is waited for in
// FinishTestThread, which the application calls before it releases the process-wide
// resources.
#include <QPointer>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindowTransport.h"
#include "app/MessagePayloads.h"
#include "app/UiDialog.h"
#include "app/UiIcons.h"
#include "app/UiResource.h"
#include "app/pages/BadBlockDlg.h"
#include "app/pages/CleanSmartDlg.h"
#include "app/pages/DebugInfo.h"
#include "app/pages/FwLogDlg.h"
#include "app/pages/UpdateInfoDlg.h"

class CButtonST;
class CStyleComboBox;
class CStyleEdit;
class CStyleStatic;
class CTestThread;
class QCheckBox;
class UiProgressCtrl;
class UiStatusBar;
class UiTabCtrl;

// The About box of the system menu: its OK button ends it as the dialog's OK command.
class CAboutDlg : public UiDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr) : UiDialog(IDD_ABOUTBOX, parent) {}
};

class CDriveCraftsDlg : public UiDialog, public IMainWindowTarget {
    Q_OBJECT
public:
    static constexpr std::uintptr_t ID_TIMER_WAITING = 1;
    static constexpr unsigned kWaitingPeriodMs = 1000;
    static constexpr int kWaitingGroups = 10;  // " ." groups before the text starts again
    static constexpr std::uint32_t kCloseWaitMs = 2000;
    static constexpr int kTabCount = 5;

    explicit CDriveCraftsDlg(QWidget* parent = nullptr);
    ~CDriveCraftsDlg() override;

    // ---- senders, called by the pages ----
    void DoCleanSmart();
    void DoSecurityErase();
    void GetBadBlockInfo();
    void DumpFwLog(const std::wstring& folder);
    void RunLlfInit();
    void GenRdtLog();
    void GenWsRdtLog();
    void RunBadCe();
    void RunDieMap();
    // The "UpdateInfo" page's identity writes; false when no worker takes them.
    bool WriteIdentity(IdentityBatch batch);

    int GetDeviceCount() const;
    bool IsSelectAll() const;
    void BeginScanDevice();

    // Ends the worker if it still runs (asking it to exit first) and waits for it, serving
    // the calls it makes to the UI thread meanwhile; then takes the transport down.
    void FinishTestThread();
    CTestThread* TestThread() const { return m_pTestThread.get(); }
    MainWindowTransport* Transport() const { return m_pTransport.get(); }

    // ---- user commands ----
    void OnBnClickedButtonScan();
    void OnCbnSelchangeComboDevice();
    void OnTcnSelchangeTabTool();
    void OnBnClickedCancel();
    void OnOK() override;
    void OnCancel() override;

    // ---- window messages ----
    void OnCloseMainWnd(const WindowMessage& m);
    void OnUpdateVxDeviceList(const WindowMessage& m);
    void OnUpdateSelectDevice(const WindowMessage& m);
    void OnUpdateOperationResult(const WindowMessage& m);
    void OnUpdateRdtResult(const WindowMessage& m);
    void OnUpdateDeviceInfo(const WindowMessage& m);
    void OnUpdateProgress(const WindowMessage& m);
    void OnStartWaiting(const WindowMessage& m);
    void OnStopWaiting(const WindowMessage& m);
    void OnUpdateBadBlockInfo(const WindowMessage& m);
    void OnUpdateIdentityResult(const WindowMessage& m);

    void StartWaitingTimer();
    void StopWaitingTimer();
    void UpdateWaitingStatus();

    // ---- members, as the pages and the tests read them ----
    UiIcon m_hIcon;
    bool m_bScanEnable = true;
    UiIcon m_hIconReady, m_hIconPass, m_hIconFail, m_hIconSearch;
    UiIcon m_hIconYes[2], m_hIconNo[2];  // index = language
    UiRect m_rectClient;
    UiRect m_rectWindow;
    UiStatusBar* m_statusBar = nullptr;
    UiProgressCtrl* m_ctrlProgress = nullptr;
    int m_nStatusBarHeight = 25;
    CButtonST* m_btnScan = nullptr;
    CStyleComboBox* m_comboDevice = nullptr;
    CStyleStatic* m_staticDeviceList = nullptr;
    CStyleStatic* m_staticModelName = nullptr;
    CStyleStatic* m_staticSerialNumber = nullptr;
    CStyleStatic* m_staticFwVersion = nullptr;
    CStyleStatic* m_staticCapacity = nullptr;
    CStyleStatic* m_staticDriver = nullptr;
    CStyleEdit* m_editModelName = nullptr;
    CStyleEdit* m_editSerialNumber = nullptr;
    CStyleEdit* m_editFwVersion = nullptr;
    CStyleEdit* m_editCapacity = nullptr;
    CStyleEdit* m_editDriver = nullptr;
    UiTabCtrl* m_tabTool = nullptr;
    UiRect m_rectTab;
    CCleanSmartDlg m_dlgCleanSmart;
    CUpdateInfoDlg m_dlgUpdateInfo;
    CFwLogDlg m_dlgFwLog;
    CBadBlockDlg m_dlgBadBlock;
    CDebugInfo m_dlgDebugInfo;
    bool m_bClosing = false;
    bool m_bWaiting = false;
    int m_nWaitingCount = 0;
    std::wstring m_strWaitingText;
    std::uintptr_t m_nWaitingTimer = 0;
    int m_nLanguageId = 0;
    std::unique_ptr<CTestThread> m_pTestThread;
    // Written by the "Running Info" page under g_csIniConfig (with the configuration it
    // loads), read by the operations under it on the worker.
    std::wstring m_strLlfConfigFolder;
    std::wstring m_strLlfConfigPath;
    std::vector<std::wstring> m_arrDeviceName;
    // Beside the names: each drive's capacity, and which scan's list they are.
    std::vector<std::uint64_t> m_arrDeviceCapacity;
    std::int64_t m_nDeviceListId = 0;
    bool m_bSelectAll = false;
    QCheckBox* m_checkSelectAll = nullptr;

protected:
    bool OnInitDialog() override;
    void OnClose() override;
    void OnTimer(std::uintptr_t id) override;
    void OnSysCommand(unsigned commandId) override;

    // IMainWindowTarget (UI thread; the two LLF getters on the worker)
    void OnWindowMessage(const WindowMessage& message) override;
    void SetProgressPos(int percent) override;
    int GetCurrentTab() override;
    std::wstring GetLlfConfigPath() override;
    std::wstring GetLlfConfigFolder() override;
    void ShowDieMapText(const std::wstring& first, const std::wstring& second) override;
    void ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) override;
    int ShowWorkerMessageBox(const std::wstring& text, unsigned type) override;

private:
    void DoDataExchange();
    void GetLanguageId();
    void LoadIconResource();
    void UnloadIconResource();
    void UpdateDlgTitle();
    void CreateTabPages();
    void InitStatusBar();
    void InitControls();
    void CreateTestThread();
    void UpdateDebugInfoPage(const DriveSnapshot& drive);
    void UpdateToolsPage(const DriveSnapshot* drive);
    UiDialog* Page(int index);
    void SetStatusText(const std::wstring& text);
    std::wstring StatusText() const;
    void ClearIdentityFields();
    // Posts a request for the selected drive of the list shown; nothing without a
    // selection.  True when the worker took it.
    bool PostRequest(std::uint32_t message, bool sampleSelectAll, std::optional<std::wstring> text = std::nullopt);
    bool PostToWorker(ThreadMessage message);
    // Empties the four "Bad Block" sub-pages unless they are as before the first report.
    void ClearBadBlockPages();
    void ReleaseTransport();

    std::unique_ptr<MainWindowTransport> m_pTransport;
    int m_nBadBlockDrive = -1;  // whose records the "Bad Block" page shows; -1: none
    int m_nCurrentDrive = -1;   // the worker's current drive in the list shown; -1: none
};

// The main dialog a page lives in (null for a page on its own), and its language index.
CDriveCraftsDlg* MainDialogOf(UiDialog* page);
int MainDialogLanguage(UiDialog* page);
