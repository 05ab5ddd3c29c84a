/*
 * The main window's whole life, from construction to the worker's end. OnInitDialog binds the
 * template controls, maps their commands, and builds the tabs, the status bar and the control
 * styles. Only then does it install the transport, start the worker and post the first scan. The
 * senders that the pages call go through PostRequest, which tags each request with the combo's
 * selection and the current list id, and then through PostToWorker. Closing posts WM_EXIT_THREAD;
 * the worker's confirmation reaches OnCloseMainWnd, and a worker that outlives that wait is waited
 * for again in FinishTestThread, in short steps.
 */
#include "app/DriveCraftsDlg.h"

#include <QCheckBox>
#include <QCoreApplication>

#include "app/TestThread.h"
#include "app/UiStatusBar.h"
#include "app/UiTabCtrl.h"
#include "app/controls/ButtonST.h"
#include "app/controls/StyleComboBox.h"
#include "app/controls/StyleEdit.h"
#include "app/controls/StyleStatic.h"
#include "foundation/GlobalFunc.h"
#include "foundation/LangStringTable.h"
#include "foundation/define.h"
#include "operation/NandFlashConfig.h"
#include "platform/ui_language.h"

namespace {

// The client area without the status bar; CreateTabPages adds the bar's height below it.
constexpr int kClientWidth = 955;
constexpr int kClientHeight = 600;
// The pages sit inside the tab control's client area, clear of its item strip.
constexpr int kPageTop = 25, kPageBottom = 4, kPageLeft = 3, kPageRight = 4;
// Set on the combo's selection field, the item index -1.
constexpr int kComboSelectionHeight = 20;
// How long one step of the final wait for a late worker lasts before its calls are served.
constexpr std::uint32_t kFinishStepMs = 20;

// Tab names in the same order as the pages Page() returns; the two lists must change together.
const wchar_t* const kTabNames[CDriveCraftsDlg::kTabCount] = {L"Tools", L"UpdateInfo", L"FW Log", L"Bad Block",
                                                              L"Running Info"};

}  // namespace

// Null for a null page, and for a page whose top-level dialog is not a CDriveCraftsDlg.
CDriveCraftsDlg* MainDialogOf(UiDialog* page) {
    return page ? qobject_cast<CDriveCraftsDlg*>(page->TopLevelDialog()) : nullptr;
}

int MainDialogLanguage(UiDialog* page) {
    const CDriveCraftsDlg* main = MainDialogOf(page);
    // Without a main dialog, the global UI language is used.
    return main ? main->m_nLanguageId : g_iUiLanguage;
}

// ---- construction ----

CDriveCraftsDlg::CDriveCraftsDlg(QWidget* parent) : UiDialog(IDD_DRIVECRAFTS_DIALOG, parent) {
    m_hIcon = ::LoadIconResource(IDR_MAINFRAME);
    m_bClosing = m_bWaiting = false;
    m_nWaitingCount = 0;
    m_nWaitingTimer = 0;
    // The language is chosen here, before any control exists.
    GetLanguageId();
    LoadIconResource();
}

CDriveCraftsDlg::~CDriveCraftsDlg() {
    // A worker still running here would be left with a dialog and pages that are gone.
    FinishTestThread();
    UnloadIconResource();
}

void CDriveCraftsDlg::GetLanguageId() {
    m_nLanguageId = LangStringTable::SelectUiLanguage();
    ReportDebugMsg(L"%s -> Language id: %d\n", L"CDriveCraftsDlg::GetLanguageId", m_nLanguageId);
}

void CDriveCraftsDlg::LoadIconResource() {
    struct Load {
        UiIcon* slot;
        int id;
        const wchar_t* name;
    };
    const Load loads[] = {
        {&m_hIconReady, IDI_ICON_READY, L"ready"},     {&m_hIconPass, IDI_ICON_PASS, L"pass"},
        {&m_hIconFail, IDI_ICON_FAIL, L"fail"},        {&m_hIconSearch, IDI_ICON_SEARCH, L"search"},
        {&m_hIconYes[0], IDI_ICON_YES_EN, L"yes_en"}, {&m_hIconYes[1], IDI_ICON_YES_CN, L"yes_cn"},
        {&m_hIconNo[0], IDI_ICON_NO_EN, L"no_en"},     {&m_hIconNo[1], IDI_ICON_NO_CN, L"no_cn"},
    };
    // A failed load is only logged with the platform's error number; loading goes on with the next
    // icon.
    for (const Load& l : loads) {
        *l.slot = ::LoadIconResource(l.id);
        if (l.slot->IsNull())
            ReportDebugMsg(L"%s -> Load %s.icon error, error num: %d\n", L"CDriveCraftsDlg::LoadIconResource", l.name,
                           static_cast<int>(UiGetLastError()));
    }
}

void CDriveCraftsDlg::UnloadIconResource() {
    // The same eight slots LoadIconResource fills, each reset to an empty icon.
    for (UiIcon* icon : {&m_hIconReady, &m_hIconPass, &m_hIconFail, &m_hIconSearch, &m_hIconYes[0], &m_hIconYes[1],
                         &m_hIconNo[0], &m_hIconNo[1]})
        *icon = UiIcon{};
}

// Binds the member pointers to the template's controls by id. Later code checks each pointer for
// null before use.
void CDriveCraftsDlg::DoDataExchange() {
    m_comboDevice = Item<CStyleComboBox>(IDC_COMBO_DEVICE);
    m_btnScan = Item<CButtonST>(IDC_BUTTON_SCAN);
    m_staticDeviceList = Item<CStyleStatic>(IDC_STATIC_DEVICE_LIST);
    m_staticModelName = Item<CStyleStatic>(IDC_STATIC_MODEL_NAME);
    m_staticSerialNumber = Item<CStyleStatic>(IDC_STATIC_SERIAL_NUMBER);
    m_staticFwVersion = Item<CStyleStatic>(IDC_STATIC_FW_VERSION);
    m_staticCapacity = Item<CStyleStatic>(IDC_STATIC_CAPACITY);
    m_staticDriver = Item<CStyleStatic>(IDC_STATIC_DRIVER);
    m_editModelName = Item<CStyleEdit>(IDC_EDIT_MODEL_NAME);
    m_editSerialNumber = Item<CStyleEdit>(IDC_EDIT_SERIAL_NUMBER);
    m_editFwVersion = Item<CStyleEdit>(IDC_EDIT_FW_VERSION);
    m_editCapacity = Item<CStyleEdit>(IDC_EDIT_CAPACITY);
    m_editDriver = Item<CStyleEdit>(IDC_EDIT_DRIVER);
    m_tabTool = Item<UiTabCtrl>(IDC_TAB_TOOL);
    m_checkSelectAll = Item<QCheckBox>(IDC_CHECK_SELECT_ALL);
}

// ---- initialisation ----

bool CDriveCraftsDlg::OnInitDialog() {
    UiDialog::OnInitDialog();
    // The member pointers must be bound before the command mappings and before any set-up step
    // below reads them.
    DoDataExchange();
    MapCommand(IDC_BUTTON_SCAN, [this] { OnBnClickedButtonScan(); });
    MapSelChange(IDC_COMBO_DEVICE, [this] { OnCbnSelchangeComboDevice(); });
    MapSelChange(IDC_TAB_TOOL, [this] { OnTcnSelchangeTabTool(); });

    // Handled in OnSysCommand, which opens the About box.
    AppendSystemMenuItem(IDM_ABOUTBOX, L"&About DriveCrafts...");
    if (!m_hIcon.IsNull()) setWindowIcon(m_hIcon.ToQIcon());
    UpdateDlgTitle();
    // Sets m_nStatusBarHeight, which InitStatusBar reads next, so the two must keep this order.
    CreateTabPages();
    InitStatusBar();
    InitControls();
    // The worker starts only after the pages, the status bar and the controls exist, so its first
    // messages find them.
    CreateTestThread();
    // The scan button stays disabled until this first list arrives, as after a click.
    if (m_pTestThread) {
        // Only with a worker: without one no list would ever arrive, so the button stays usable.
        m_bScanEnable = false;
        if (m_btnScan) m_btnScan->setEnabled(m_bScanEnable);
    }
    BeginScanDevice();
    return true;
}

void CDriveCraftsDlg::UpdateDlgTitle() {
    std::wstring version;
    GetVersionString(version);
    SYSTEMTIME built{};
    GetProgramBuildTime(&built);
    // The version, then the build date as four-digit year, two-digit month and two-digit day, then
    // "_D".
    const std::wstring title =
        plat::Format(L"DriveCrafts %s_%04d%02d%02d_D", version, built.year, built.month, built.day);
    SetWindowText(title);
    ReportDebugMsg(L"%s -> Tool version: %s\n", L"CDriveCraftsDlg::UpdateDlgTitle", title);
}

void CDriveCraftsDlg::CreateTabPages() {
    m_nStatusBarHeight = 25;
    // The client height includes the status bar: 600 + 25 = 625.
    m_rectClient = {0, 0, kClientWidth, kClientHeight + m_nStatusBarHeight};
    // The window adds a dialog frame on each side and the caption above.
    m_rectWindow = {0, 0, m_rectClient.Width() + 2 * GetSystemMetrics(SM_CXDLGFRAME),
                    m_rectClient.Height() + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYDLGFRAME)};
    // Centres the window: half of what the screen leaves beside it.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - m_rectWindow.Width()) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - m_rectWindow.Height()) / 2;
    MoveWindow({x, y, x + m_rectWindow.Width(), y + m_rectWindow.Height()});

    // Without a tab control, no page is created or placed.
    if (!m_tabTool) return;
    for (int i = 0; i < kTabCount; ++i) m_tabTool->InsertItem(i, kTabNames[i]);
    for (int i = 0; i < kTabCount; ++i) Page(i)->Create(m_tabTool);

    m_rectTab = m_tabTool->GetClientRect();
    // The page area is the tab's client area inset by the constants: a client area of 0,0,900,500
    // gives 3,25,896,496.
    const UiRect page{m_rectTab.left + kPageLeft, m_rectTab.top + kPageTop, m_rectTab.right - kPageRight,
                      m_rectTab.bottom - kPageBottom};
    for (int i = 0; i < kTabCount; ++i) Page(i)->MoveWindow(page);
    // Only the first page is visible, matching SetCurSel(0) below.
    for (int i = 0; i < kTabCount; ++i) Page(i)->ShowWindow(i == 0);
    m_tabTool->SetCurSel(0);
}

void CDriveCraftsDlg::InitStatusBar() {
    m_statusBar = new UiStatusBar(this);
    SetDlgCtrlID(m_statusBar, AFX_IDW_STATUS_BAR);
    m_statusBar->setObjectName(QStringLiteral("AFX_IDW_STATUS_BAR"));
    m_statusBar->SetIndicators({ID_INDICATOR_PANE0, ID_INDICATOR_PANE1, ID_INDICATOR_PANE2});
    m_statusBar->SetMinHeight(m_nStatusBarHeight);
    // The panes take one fifth, two fifths and two fifths of the width: a width of 955 gives 191,
    // 382 and 382.
    const int fifth = GetClientRect().Width() / 5;
    m_statusBar->SetPaneInfo(0, ID_INDICATOR_PANE0, SBPS_NORMAL, fifth);
    m_statusBar->SetPaneInfo(1, ID_INDICATOR_PANE1, SBPS_NORMAL, fifth * 2);
    m_statusBar->SetPaneInfo(2, ID_INDICATOR_PANE2, SBPS_NORMAL, fifth * 2);
    m_statusBar->SetPaneText(0, L"Veltrix");
    m_statusBar->SetPaneText(1, L"");
    m_statusBar->show();
    RepositionBars();

    // The progress bar sits over pane 2, grown by 2 pixels up and left and by 1 pixel down.
    UiRect pane = m_statusBar->GetItemRect(2);
    pane.top -= 2;
    pane.left -= 2;
    pane.bottom += 1;
    m_ctrlProgress = new UiProgressCtrl(m_statusBar);
    m_ctrlProgress->setObjectName(QStringLiteral("IDC_PROGRESS"));
    m_ctrlProgress->Create(pane, m_statusBar, IDC_PROGRESS);
    // A range of 0 to 100, so SetProgressPos takes the percentage as it is.
    m_ctrlProgress->SetRange(0, 100);
    m_ctrlProgress->SetPos(0);
}

void CDriveCraftsDlg::InitControls() {
    if (m_btnScan) {
        m_btnScan->DrawTransparent();
        m_btnScan->SetIcon(m_hIconSearch);
        m_btnScan->SizeToContent();
    }
    // In the order of their texts, rows 0 to 5 of the interface table.
    CStyleStatic* labels[] = {m_staticDeviceList, m_staticModelName, m_staticSerialNumber,
                              m_staticFwVersion,  m_staticCapacity,  m_staticDriver};
    // labels[row] receives row `row` of the interface table, so the array order is the text order.
    for (CStyleStatic* label : labels)
        if (label) label->SetFontStyle(11, 5, 400, 0);
    for (CStyleEdit* edit : {m_editModelName, m_editSerialNumber, m_editFwVersion, m_editCapacity, m_editDriver})
        if (edit) edit->SetFontStyle(11, 5, 400, 0);
    if (m_comboDevice) m_comboDevice->SetFontStyle(11, 5, 400, 0);
    for (int row = 0; row < 6; ++row)
        if (labels[row]) labels[row]->setText(QString::fromStdWString(LangStringTable::GetUiString(row)));
    if (m_comboDevice) m_comboDevice->SetItemHeight(-1, kComboSelectionHeight);
    // The box's indicator and text take more room here than the template's font gave
    // them; nothing lies to its right, so it grows to show "SELECT ALL" whole.
    if (m_checkSelectAll && m_checkSelectAll->width() < m_checkSelectAll->sizeHint().width())
        m_checkSelectAll->resize(m_checkSelectAll->sizeHint().width(), m_checkSelectAll->height());
}

void CDriveCraftsDlg::CreateTestThread() {
    // Everything the worker and its operation objects will call exists before it runs.
    m_pTransport = std::make_unique<MainWindowTransport>(this);
    SetMainWindow({m_pTransport.get(), m_pTransport.get()});
    auto worker = std::make_unique<CTestThread>();
    // On failure the transport is taken down again and m_pTestThread stays null, so every sender
    // then logs and returns false.
    if (!worker->CreateThread()) {
        ReportDebugMsg(L"%s -> Create test thread fail\n", L"CDriveCraftsDlg::CreateTestThread");
        ReleaseTransport();
        return;
    }
    m_pTestThread = std::move(worker);
}

UiDialog* CDriveCraftsDlg::Page(int index) {
    // Indices follow kTabNames; anything outside 0..4 gives null.
    switch (index) {
        case 0: return &m_dlgCleanSmart;
        case 1: return &m_dlgUpdateInfo;
        case 2: return &m_dlgFwLog;
        case 3: return &m_dlgBadBlock;
        case 4: return &m_dlgDebugInfo;
        default: return nullptr;
    }
}

// ---- senders ----

int CDriveCraftsDlg::GetDeviceCount() const { return m_comboDevice ? m_comboDevice->count() : 0; }

bool CDriveCraftsDlg::IsSelectAll() const { return m_checkSelectAll && m_checkSelectAll->isChecked(); }

// False in two cases: there is no worker, or the worker no longer takes messages.
bool CDriveCraftsDlg::PostToWorker(ThreadMessage message) {
    if (!m_pTestThread) {
        ReportDebugMsg(L"%s -> No test thread, message %u not posted\n", L"CDriveCraftsDlg::PostToWorker",
                       message.message);
        return false;
    }
    if (!m_pTestThread->PostThreadMessage(std::move(message))) {
        ReportDebugMsg(L"%s -> Test thread is exiting, message not posted\n", L"CDriveCraftsDlg::PostToWorker");
        return false;
    }
    return true;
}

bool CDriveCraftsDlg::PostRequest(std::uint32_t message, bool sampleSelectAll, std::optional<std::wstring> text) {
    // Only sampling requests refresh m_bSelectAll from the check box; the others always send
    // selectAll false.
    if (sampleSelectAll) m_bSelectAll = IsSelectAll();
    const int selection = m_comboDevice ? m_comboDevice->currentIndex() : -1;
    // Without a selection nothing is posted, and the result is false.
    if (selection == -1) return false;
    ThreadMessage m;
    m.message = message;
    m.wParam = selection;
    m.selectAll = sampleSelectAll && m_bSelectAll;
    m.text = std::move(text);
    m.listId = m_nDeviceListId;  // the list the user chose from
    return PostToWorker(std::move(m));
}

void CDriveCraftsDlg::DoCleanSmart() { PostRequest(WM_CLEAN_SMART, true); }
void CDriveCraftsDlg::DoSecurityErase() { PostRequest(WM_SECURITY_ERASE, true); }
// Only a read that succeeds refills the pages: one that reads nothing leaves them empty.
void CDriveCraftsDlg::GetBadBlockInfo() {
    // The pages are emptied only when the request was posted; a refused request leaves them as
    // they were.
    if (PostRequest(WM_GET_BAD_BLOCK, true)) ClearBadBlockPages();
}
// The folder goes as a copy: a later Browse cannot change what a queued dump writes to.
void CDriveCraftsDlg::DumpFwLog(const std::wstring& folder) { PostRequest(WM_DUMP_FW_LOG, false, folder); }
// These requests carry the selection and the list id, but no text, and never select all.
void CDriveCraftsDlg::RunLlfInit() { PostRequest(WM_LLF_INIT, false); }
void CDriveCraftsDlg::GenRdtLog() { PostRequest(WM_GEN_RDT_LOG, false); }
void CDriveCraftsDlg::GenWsRdtLog() { PostRequest(WM_GEN_WS_RDT_LOG, false); }
void CDriveCraftsDlg::RunBadCe() { PostRequest(WM_BAD_CE, false); }
void CDriveCraftsDlg::RunDieMap() { PostRequest(WM_DIE_MAP, false); }

bool CDriveCraftsDlg::WriteIdentity(IdentityBatch batch) {
    // Short-circuits: with no worker, PostIdentityWrites is never called.
    if (!m_pTestThread || !m_pTestThread->PostIdentityWrites(std::move(batch))) {
        ReportDebugMsg(L"%s -> No test thread takes the identity writes\n", L"CDriveCraftsDlg::WriteIdentity");
        return false;
    }
    return true;
}

void CDriveCraftsDlg::BeginScanDevice() {
    // A scan carries no selection, and it is skipped when there is no worker.
    if (m_pTestThread) PostToWorker({WM_SCAN_DEVICE, 0, 0, false, std::nullopt});
}

// ---- user commands ----

void CDriveCraftsDlg::OnBnClickedButtonScan() {
    // The button stays disabled until the worker's new list arrives.
    m_bScanEnable = false;
    if (m_btnScan) m_btnScan->setEnabled(m_bScanEnable);
    BeginScanDevice();
}

void CDriveCraftsDlg::OnCbnSelchangeComboDevice() {
    const int selection = m_comboDevice ? m_comboDevice->currentIndex() : -1;
    // Tagged with the current list id, as in PostRequest, so the worker knows which list the index
    // refers to.
    if (selection != -1) PostToWorker({WM_SELECT_DEVICE, selection, 0, false, std::nullopt, m_nDeviceListId});
}

void CDriveCraftsDlg::OnTcnSelchangeTabTool() {
    const int current = m_tabTool ? m_tabTool->GetCurSel() : -1;
    // Ignores a selection outside the five pages.
    if (current < 0 || current >= kTabCount) return;
    for (int i = 0; i < kTabCount; ++i) Page(i)->ShowWindow(i == current);
    ReportDebugMsg(L"%s -> Current page: %d\n", L"CDriveCraftsDlg::OnTcnSelchangeTabTool", current);
}

void CDriveCraftsDlg::OnSysCommand(unsigned commandId) {
    // The low four bits are masked off before the command is compared with the menu item's id.
    if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about(this);
        about.DoModal();
    }
}

// Enter has no command of its own here: ending the dialog on it would skip the closing
// sequence while the worker may be in the middle of a drive command.
void CDriveCraftsDlg::OnOK() {}

// Esc takes the same path as the close box.
void CDriveCraftsDlg::OnCancel() { OnBnClickedCancel(); }

void CDriveCraftsDlg::OnClose() {
    // Asked before the close begins: when the save the user asked for fails (its box said
    // so), the window, its list and the edits stay as they were.
    if (!m_dlgUpdateInfo.ConfirmSaveConfig()) return;
    // The window stays open until the worker answers with WM_CLOSE_MAIN_WND, which arrives in
    // OnCloseMainWnd.
    m_bClosing = true;
    if (m_pTestThread) {
        PostToWorker({WM_EXIT_THREAD, 0, 0, false, std::nullopt});
        return;
    }
    // Without a worker nobody would ever confirm the close.
    DestroyWindow();
}

void CDriveCraftsDlg::OnBnClickedCancel() { OnClose(); }

// ---- the worker's end ----

void CDriveCraftsDlg::OnCloseMainWnd(const WindowMessage&) {
    static const wchar_t* kName = L"CDriveCraftsDlg::OnCloseMainWnd";
    if (m_pTestThread) {
        // Waits at most kCloseWaitMs (2000 ms); only a thread that ended is dropped together with
        // its transport.
        if (m_pTestThread->WaitForExit(kCloseWaitMs)) {
            m_pTestThread.reset();
            ReleaseTransport();
            ReportDebugMsg(L"%s -> Finish test thread success\n", kName);
        } else {
            // Kept: FinishTestThread waits for it before the program releases anything.
            ReportDebugMsg(L"%s -> Finish test thread timeout\n", kName);
        }
    }
    // Detached in both cases, so a late worker's calls return at once instead of reaching a window
    // that is being destroyed.
    if (m_pTransport) m_pTransport->Detach();
    DestroyWindow();
}

void CDriveCraftsDlg::FinishTestThread() {
    if (m_pTestThread) {
        // Posted again even if OnClose already asked; PostToWorker only logs and returns false
        // when the thread takes no more messages.
        PostToWorker({WM_EXIT_THREAD, 0, 0, false, std::nullopt});
        if (m_pTransport) m_pTransport->Detach();
        bool logged = false;
        // Waits in 20 ms steps and logs only once, however long the wait lasts.
        while (!m_pTestThread->WaitForExit(kFinishStepMs)) {
            if (!logged) ReportDebugMsg(L"%s -> Waiting for the test thread\n", L"CDriveCraftsDlg::FinishTestThread");
            logged = true;
            // The worker may be waiting for the UI thread; with the transport detached its
            // calls return at once.
            if (m_pTransport) QCoreApplication::sendPostedEvents(m_pTransport->Context());
        }
        // The thread object is released only after its thread has exited.
        m_pTestThread.reset();
    }
    // Also runs when there is no worker, so the transport never outlives this call.
    ReleaseTransport();
}

void CDriveCraftsDlg::ReleaseTransport() {
    if (!m_pTransport) return;
    m_pTransport->Detach();
    // The global main window is cleared only while it still points at this transport, so another
    // target installed since then is left in place.
    if (GetMainWindow().sink == m_pTransport.get()) SetMainWindow({});
    m_pTransport.reset();
}

// ---- what the worker reaches through the transport ----

void CDriveCraftsDlg::SetProgressPos(int percent) {
    // The percentage fits the progress bar's 0 to 100 range.
    if (m_ctrlProgress) m_ctrlProgress->SetPos(percent);
}

int CDriveCraftsDlg::GetCurrentTab() { return m_tabTool ? m_tabTool->GetCurSel() : -1; }

std::wstring CDriveCraftsDlg::GetLlfConfigPath() {
    // Under g_csIniConfig, because the page writes these strings on the UI thread while the worker
    // reads them; the copy is made while the lock is held.
    plat::CriticalSectionLock lock(g_csIniConfig);
    return m_strLlfConfigPath;
}

std::wstring CDriveCraftsDlg::GetLlfConfigFolder() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    return m_strLlfConfigFolder;
}

void CDriveCraftsDlg::ShowDieMapText(const std::wstring& first, const std::wstring& second) {
    // Forwarded to the "Running Info" page.
    m_dlgDebugInfo.SetDieMapText(first, second);
}

void CDriveCraftsDlg::ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) {
    m_dlgDebugInfo.ShowBadCeText(origin, now, allGood);
}

int CDriveCraftsDlg::ShowWorkerMessageBox(const std::wstring& text, unsigned type) {
    // No caption is given, only the worker's text and box type.
    return MessageBox(text, nullptr, type);
}
