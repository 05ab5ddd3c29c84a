// The main dialog's window-message handlers and its waiting animation.
#include <QCheckBox>
#include <any>

#include "app/BadBlockView.h"
#include "app/DriveCraftsDlg.h"
#include "app/UiStatusBar.h"
#include "app/controls/ButtonST.h"
#include "app/controls/StyleComboBox.h"
#include "app/controls/StyleEdit.h"
#include "device/BackEndRefusal.h"
#include "foundation/LangStringTable.h"
#include "foundation/define.h"
#include "platform/text.h"

namespace {

// The status bar pane that SetStatusText and StatusText share; the waiting animation appends its
// dots to whatever this pane holds.
constexpr int kStatusPane = 1;
// Rows of LangStringTable's UI strings used below for status texts and message box captions.
constexpr int kRowNoDevice = 7;
constexpr int kRowDeviceOperationFail = 9;
constexpr int kRowError = 16;
constexpr int kRowPass = 17;
// "Whole system" drives: more logical blocks than this.
constexpr std::uint64_t kWholeSystemBlocks = 0x20000000;
constexpr int kTypeQM4230 = 4;
constexpr double kBytesPerGb = 1024.0 * 1024.0 * 1024.0;

// A text made only of these characters, or an empty one, gives an empty string. For L"  ABC \n",
// first is 2 and the last non-white index is 4, so substr(2, 3) returns L"ABC".
std::wstring TrimWhiteSpace(const std::wstring& text) {
    static const wchar_t kWhite[] = L" \t\r\n\v\f";
    const auto first = text.find_first_not_of(kWhite);
    if (first == std::wstring::npos) return L"";
    return text.substr(first, text.find_last_not_of(kWhite) - first + 1);
}

// Widened with plat::NarrowToWide and then trimmed, so padding around a drive's identity texts
// does not show in the edits.
std::wstring IdentityText(const std::string& narrow) { return TrimWhiteSpace(plat::NarrowToWide(narrow)); }

// Tolerates an edit that was never created, so the handlers need no null checks of their own.
void SetEditText(CStyleEdit* edit, const std::wstring& text) {
    if (edit) edit->setText(QString::fromStdWString(text));
}

}  // namespace

void CDriveCraftsDlg::OnWindowMessage(const WindowMessage& m) {
    switch (m.message) {
        case WM_UPDATE_DEVICE_LIST: OnUpdateVxDeviceList(m); break;
        case WM_UPDATE_OPERATION_RESULT: OnUpdateOperationResult(m); break;
        case WM_UPDATE_RDT_RESULT: OnUpdateRdtResult(m); break;
        case WM_UPDATE_DEVICE_INFO: OnUpdateDeviceInfo(m); break;
        case WM_UPDATE_PROGRESS: OnUpdateProgress(m); break;
        case WM_START_WAITING: OnStartWaiting(m); break;
        case WM_STOP_WAITING: OnStopWaiting(m); break;
        case WM_UPDATE_SELECT_DEVICE: OnUpdateSelectDevice(m); break;
        case WM_UPDATE_BAD_BLOCK: OnUpdateBadBlockInfo(m); break;
        case WM_UPDATE_IDENTITY_RESULT: OnUpdateIdentityResult(m); break;
        case WM_CLOSE_MAIN_WND: OnCloseMainWnd(m); break;
        default: break;  // the messages without a handler are dropped
    }
}

void CDriveCraftsDlg::SetStatusText(const std::wstring& text) {
    if (m_statusBar) m_statusBar->SetPaneText(kStatusPane, text);
}

std::wstring CDriveCraftsDlg::StatusText() const {
    return m_statusBar ? m_statusBar->GetPaneText(kStatusPane) : std::wstring();
}

// Blanks all five identity edits, used when the new list holds no drive.
void CDriveCraftsDlg::ClearIdentityFields() {
    for (CStyleEdit* edit : {m_editModelName, m_editSerialNumber, m_editFwVersion, m_editCapacity, m_editDriver})
        SetEditText(edit, L"");
}

void CDriveCraftsDlg::OnUpdateVxDeviceList(const WindowMessage& m) {
    static const wchar_t* kName = L"CDriveCraftsDlg::OnUpdateVxDeviceList";
    // wParam carries the number of drives; lParam identifies this list, is kept in m_nDeviceListId
    // and goes back to the worker with WM_SELECT_DEVICE.
    const int count = static_cast<int>(m.wParam);
    m_arrDeviceName.clear();
    const auto* list = std::any_cast<DeviceListSnapshot>(&m.snapshot);
    // Without a DeviceListSnapshot the capacities become empty rather than staying from the
    // previous list.
    m_arrDeviceCapacity = list ? list->capacityBytes : std::vector<std::uint64_t>{};
    m_nDeviceListId = m.lParam;
    if (m_comboDevice) {
        m_comboDevice->clearEditText();
        // Items are removed from last to first, so each index stays valid while the combo shrinks.
        for (int i = m_comboDevice->count() - 1; i >= 0; --i) m_comboDevice->removeItem(i);
        m_comboDevice->update();
    }
    if (count > 0) {
        SetStatusText(L"");
        for (int i = 0; i < count; ++i) {
            // The names travel with the message, so they are the scan's whatever came after.
            const std::wstring name = static_cast<std::size_t>(i) < m.names.size() ? m.names[i] : std::wstring();
            if (m_comboDevice) m_comboDevice->addItem(QString::fromStdWString(name));
            m_arrDeviceName.push_back(name);
            ReportDebugMsg(L"%s -> Device %d: %s\n", kName, i, name);
        }
        // Drive 0 becomes current both in the combo and, through WM_SELECT_DEVICE carrying this
        // list's id, for the worker.
        if (m_comboDevice) m_comboDevice->setCurrentIndex(0);
        PostToWorker({WM_SELECT_DEVICE, 0, 0, false, std::nullopt, m_nDeviceListId});
        // The page rereads its edits and rebuilds its list only after the names and capacities
        // above are in place.
        m_dlgUpdateInfo.GetParamFromEdit();
        m_dlgUpdateInfo.UpdateListCtrl();
    } else {
        SetStatusText(LangStringTable::GetUiString(kRowNoDevice));
        ClearIdentityFields();
        ReportDebugMsg(L"%s -> No device detect\n", kName);
        // A refused bench file is why: a user of the window sees no standard error.
        const std::wstring refusal = DeviceBackEndRefusal();
        if (!refusal.empty()) MessageBox(refusal, nullptr, MB_OK | MB_ICONERROR);
    }
    // The drives whose records the pages showed are gone with the old list.
    ClearBadBlockPages();
    m_dlgDebugInfo.ClearDriveTexts();
    // With -1 here, the next successful select of any index counts as a new drive and so clears
    // the status and progress.
    m_nCurrentDrive = -1;
    m_bScanEnable = true;
    if (m_btnScan) m_btnScan->setEnabled(m_bScanEnable);
}

void CDriveCraftsDlg::OnUpdateSelectDevice(const WindowMessage& m) {
    const auto* drive = std::any_cast<DriveSnapshot>(&m.snapshot);
    // Whichever page is shown, the "Bad Block" page never keeps another drive's blocks; on
    // that page the worker follows with the new drive's own.
    if (!m.wParam || !drive || drive->index != m_nBadBlockDrive) ClearBadBlockPages();
    // The die map and chip enables the worker wrote belong to the drive current then.
    const int current = m.wParam && drive ? drive->index : -1;
    if (current == -1 || current != m_nCurrentDrive) m_dlgDebugInfo.ClearDriveTexts();
    // A step's failure text is the last drive's too, and so is where its bar stopped.
    if (current != -1 && current != m_nCurrentDrive) {
        SetStatusText(L"");
        SetProgressPos(0);
    }
    // A failed select leaves -1 here, so a later success on any drive is treated as a change of
    // drive.
    m_nCurrentDrive = current;
    if (m.wParam && drive) {
        SetEditText(m_editModelName, IdentityText(drive->model));
        SetEditText(m_editSerialNumber, IdentityText(drive->serial));
        SetEditText(m_editFwVersion, IdentityText(drive->firmware));
        // Capacity in units of 2^30 bytes with two decimals: 500107862016 bytes shows as "465.76
        // GB".
        SetEditText(m_editCapacity, plat::Format(L"%.2f GB", static_cast<double>(drive->capacityBytes) / kBytesPerGb));
        SetEditText(m_editDriver, drive->driverName);
        UpdateDebugInfoPage(*drive);
        // The pointer passed here is never null, since this branch requires drive.
        UpdateToolsPage(drive);
    } else {
        SetStatusText(LangStringTable::GetUiString(kRowDeviceOperationFail));
    }
    ReportDebugMsg(L"%s -> Result: %d, Info: %s\n", L"CDriveCraftsDlg::OnUpdateSelectDevice",
                   static_cast<int>(m.wParam), m.text.value_or(L""));
}

void CDriveCraftsDlg::UpdateDebugInfoPage(const DriveSnapshot& drive) {
    for (int id : {IDC_BUTTON_LLF_BROWSE, IDC_BUTTON_LLF_INIT, IDC_BUTTON_GEN_RDT_LOG, IDC_EDIT_FW_PATH,
                   IDC_STATIC_FW_PATH})
        m_dlgDebugInfo.ShowDlgItem(id, true);
    // Every device type other than kTypeQM4230 shows the bad-CE group; the LLF and firmware
    // controls above are shown for all types.
    const bool badCeGroup = drive.deviceType != kTypeQM4230;
    for (int id : {IDC_EDIT_ORIGIN_CE, IDC_EDIT_NEW_CE, IDC_BUTTON_BAD_CE, IDC_STATIC_ORIGIN, IDC_STATIC_NEW})
        m_dlgDebugInfo.ShowDlgItem(id, badCeGroup);
}

void CDriveCraftsDlg::UpdateToolsPage(const DriveSnapshot* drive) {
    // The CleanSmart buttons depend only on whether the drive has more than kWholeSystemBlocks
    // logical blocks; a null drive leaves them unchanged.
    if (drive) m_dlgCleanSmart.UpdateButtonState(drive->lbaCount > kWholeSystemBlocks);
}

void CDriveCraftsDlg::OnUpdateOperationResult(const WindowMessage& m) {
    const std::wstring text = m.text.value_or(L"");
    // Any nonzero wParam counts as a pass and picks the pass caption and information icon; zero
    // picks the error caption and icon.
    const bool pass = m.wParam != 0;
    const std::wstring caption = LangStringTable::GetUiString(pass ? kRowPass : kRowError);
    MessageBox(text, caption.c_str(), MB_OK | (pass ? MB_ICONINFORMATION : MB_ICONERROR));
    ReportDebugMsg(L"%s -> Result: %d, Info: %s\n", L"CDriveCraftsDlg::OnUpdateOperationResult",
                   static_cast<int>(m.wParam), text);
    // The status text set while the operation ran is cleared once its result has been shown.
    SetStatusText(L"");
}

void CDriveCraftsDlg::OnUpdateRdtResult(const WindowMessage& m) {
    // A message without text is only logged, as "(null)"; the error box appears only when a text
    // came with it.
    ReportDebugMsg(L"%s -> %s\n", L"CDriveCraftsDlg::OnUpdateRdtResult", m.text ? *m.text : std::wstring(L"(null)"));
    if (m.text) {
        const std::wstring caption = LangStringTable::GetUiString(kRowError);
        MessageBox(*m.text, caption.c_str(), MB_OK | MB_ICONERROR);
    }
}

void CDriveCraftsDlg::OnUpdateDeviceInfo(const WindowMessage& m) {
    const std::wstring text = m.text.value_or(L"");
    ReportDebugMsg(L"%s -> %s\n", L"CDriveCraftsDlg::OnUpdateDeviceInfo", text);
    // The text replaces the whole pane; a running waiting animation then appends its dots to this
    // text until its cycle restores m_strWaitingText.
    SetStatusText(text);
}

// Progress reaches the bar only where the worker and the operations set it directly.
void CDriveCraftsDlg::OnUpdateProgress(const WindowMessage&) {}

void CDriveCraftsDlg::OnUpdateBadBlockInfo(const WindowMessage& m) {
    // A drive without an operation object has no records: its view is the empty one, so
    // the page never keeps another drive's bad blocks.
    const auto* snapshot = std::any_cast<BadBlockSnapshot>(&m.snapshot);
    m_dlgBadBlock.ShowBadBlocks(BuildBadBlockView(snapshot ? *snapshot : BadBlockSnapshot{}));
    // wParam names the drive these records belong to; ClearBadBlockPages and OnUpdateSelectDevice
    // compare against it.
    m_nBadBlockDrive = static_cast<int>(m.wParam);
}

void CDriveCraftsDlg::ClearBadBlockPages() {
    // -1 means the page already shows the empty view, so a repeated clear does nothing.
    if (m_nBadBlockDrive == -1) return;
    m_dlgBadBlock.ShowBadBlocks(BuildBadBlockView(BadBlockSnapshot{}));
    m_nBadBlockDrive = -1;
}

void CDriveCraftsDlg::OnUpdateIdentityResult(const WindowMessage& m) {
    // A message without IdentityResults is ignored.
    if (const auto* results = std::any_cast<IdentityResults>(&m.snapshot)) m_dlgUpdateInfo.ShowIdentityResults(*results);
}

// ---- the waiting animation ----

void CDriveCraftsDlg::OnStartWaiting(const WindowMessage& m) {
    const std::wstring text = m.text.value_or(L"");
    // Kept so each cycle of the animation can return the pane to the plain text.
    m_strWaitingText = text;
    SetStatusText(text);
    ReportDebugMsg(L"%s -> Start waiting: %s\n", L"CDriveCraftsDlg::OnStartWaiting", text);
    // A timer that is already running is kept, so a second start only restarts the dot cycle from
    // zero.
    StartWaitingTimer();
    m_nWaitingCount = 0;
    m_bWaiting = true;
}

void CDriveCraftsDlg::OnStopWaiting(const WindowMessage&) {
    ReportDebugMsg(L"%s -> Stop waiting\n", L"CDriveCraftsDlg::OnStopWaiting");
    StopWaitingTimer();
    m_bWaiting = false;
    m_strWaitingText.clear();
    SetStatusText(L"");
}

void CDriveCraftsDlg::StartWaitingTimer() {
    static const wchar_t* kName = L"CDriveCraftsDlg::StartWaitingTimer";
    // Guards against creating a second timer while one is running.
    if (m_nWaitingTimer != 0) return;
    m_nWaitingTimer = SetTimer(ID_TIMER_WAITING, kWaitingPeriodMs);
    if (m_nWaitingTimer != 0) ReportDebugMsg(L"%s -> Waiting timer start\n", kName);
    else ReportDebugMsg(L"%s -> Set waiting timer fail......\n", kName);
}

void CDriveCraftsDlg::StopWaitingTimer() {
    static const wchar_t* kName = L"CDriveCraftsDlg::StopWaitingTimer";
    if (m_nWaitingTimer == 0) return;
    ReportDebugMsg(L"%s -> Stop waiting timer\n", kName);
    if (KillTimer(m_nWaitingTimer)) ReportDebugMsg(L"%s -> Waiting timer stopped\n", kName);
    else ReportDebugMsg(L"%s -> Killwaiting timer fail, Getlasterror: %d\n", kName, 0);
    // Reset even when KillTimer fails, so a later start makes a new timer.
    m_nWaitingTimer = 0;
}

void CDriveCraftsDlg::OnTimer(std::uintptr_t id) {
    // Other timer ids are ignored here.
    if (id == ID_TIMER_WAITING) UpdateWaitingStatus();
}

void CDriveCraftsDlg::UpdateWaitingStatus() {
    // Ticks arriving while not waiting change nothing.
    if (!m_bWaiting) return;
    ReportDebugMsg(L"%s -> Waitingcount: %d\n", L"CDriveCraftsDlg::UpdateWaitingStatus", m_nWaitingCount);
    // Counts 0 to kWaitingGroups - 1 each append " ." and the next count restores the plain text.
    // Were kWaitingGroups 3, a start with "Text" gives "Text .", "Text . .", "Text . . .", then
    // "Text" with the count back at 0.
    if (m_nWaitingCount < kWaitingGroups) SetStatusText(StatusText() + L" .");
    else SetStatusText(m_strWaitingText);
    m_nWaitingCount = m_nWaitingCount >= kWaitingGroups ? 0 : m_nWaitingCount + 1;
}
