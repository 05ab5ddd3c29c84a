#include "app/pages/FwLogDlg.h"

#include "app/DriveCraftsDlg.h"
#include "app/UiPrompt.h"
#include "foundation/GlobalFunc.h"
#include "foundation/LangStringTable.h"

std::wstring g_szBrowseInitDir;

namespace {
constexpr int kRowPathInvalid = 12;
constexpr int kRowError = 16;
}  // namespace

int BrowseFolderCallback() {
    GetModulePath(g_szBrowseInitDir);
    return 0;
}

bool CFwLogDlg::OnInitDialog() {
    UiDialog::OnInitDialog();
    MapCommand(IDC_BUTTON_BROWSE, [this] { OnBnClickedButtonBrowse(); });
    MapCommand(IDC_BUTTON_DUMP, [this] { OnBnClickedButtonDump(); });
    return true;
}

void CFwLogDlg::OnBnClickedButtonBrowse() {
    BrowseFolderCallback();
    UiFolderDialogSpec spec;
    spec.title = L"Select folder for dump files";
    spec.initialDir = g_szBrowseInitDir;
    spec.flags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
    const std::optional<std::wstring> folder = UiPrompt().BrowseForFolder(spec);
    // A pick without a file-system path (an empty one) counts as no pick.
    if (!folder || folder->empty()) return;
    m_strDumpPath = *folder;
    if (m_strDumpPath.back() != L'/') m_strDumpPath += L'/';
    m_szDumpPath = m_strDumpPath;
    SetDlgItemText(IDC_EDIT_DUMP_PATH, m_strDumpPath);
}

void CFwLogDlg::OnBnClickedButtonDump() {
    if (m_strDumpPath.empty()) {
        const std::wstring caption = LangStringTable::GetUiString(kRowError);
        MessageBox(LangStringTable::GetUiString(kRowPathInvalid), caption.c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    if (CDriveCraftsDlg* main = MainDialogOf(this)) main->DumpFwLog(m_szDumpPath);
}
