/*
 * Runs the debug page. It lets the user choose an LLF configuration INI, checks that its firmware
 * files sit beside it, and forwards the LLF init, RDT log, die map and bad-CE buttons to the main
 * dialog. OnInitDialog binds the controls, maps the buttons, caches the main dialog pointer and
 * starts in the no-configuration state, with LLF init and RDT log disabled. OnBnClickedBrowse is
 * the only path that enables those two buttons; it loads the INI and passes the chosen path and
 * folder to the main dialog under g_csIniConfig. The main dialog writes results back through
 * SetDieMapText, ShowBadCeText and ClearDriveTexts.
 */
#include "app/pages/DebugInfo.h"

#include <QPlainTextEdit>
#include <QPushButton>

#include "app/DriveCraftsDlg.h"
#include "foundation/GlobalFunc.h"
#include "foundation/LangStringTable.h"
#include "operation/NandFlashConfig.h"

namespace {

constexpr wchar_t kNoConfigText[] = L"Please Select Config.ini";
constexpr wchar_t kAllGood[] = L"All Good";
// "Config setting invalid!" of the interface table.
constexpr int kRowConfigInvalid = 11;

// What a valid configuration needs beside its INI file, in the order they are checked.
constexpr const wchar_t* kFwFiles[] = {L"banka1_llf.ram", L"parser_table.bin", L"sequencer_table.bin",
                                       L"parser_sequencer_index_table.bin", L"seed_table.bin"};

}  // namespace

void CDebugInfo::DoDataExchange() {
    m_editOriginCe = Item<QPlainTextEdit>(IDC_EDIT_ORIGIN_CE);
    m_editNewCe = Item<QPlainTextEdit>(IDC_EDIT_NEW_CE);
    m_btnGenRdtLog = Item<QPushButton>(IDC_BUTTON_GEN_RDT_LOG);
    m_btnBrowse = Item<QPushButton>(IDC_BUTTON_LLF_BROWSE);
    m_btnLlfInit = Item<QPushButton>(IDC_BUTTON_LLF_INIT);
    m_editFwPath = Item<QPlainTextEdit>(IDC_EDIT_FW_PATH);
    m_btnBadCe = Item<QPushButton>(IDC_BUTTON_BAD_CE);
    m_editDieMap1 = Item<QPlainTextEdit>(IDC_EDIT_DIE_MAP1);
    m_editDieMap2 = Item<QPlainTextEdit>(IDC_EDIT_DIE_MAP2);
}

bool CDebugInfo::OnInitDialog() {
    UiDialog::OnInitDialog();
    DoDataExchange();
    MapCommand(IDC_BUTTON_LLF_BROWSE, [this] { OnBnClickedBrowse(); });
    MapCommand(IDC_BUTTON_LLF_INIT, [this] { OnBnClickedLlfInit(); });
    MapCommand(IDC_BUTTON_GEN_RDT_LOG, [this] { OnBnClickedGenRdtLog(); });
    MapCommand(IDC_BUTTON_GEN_WS_RDT_LOG, [this] { OnBnClickedGenWsRdtLog(); });
    MapCommand(IDC_BUTTON_DIE_MAP, [this] { OnBnClickedDieMap(); });
    MapCommand(IDC_BUTTON_BAD_CE, [this] { OnBnClickedBadCe(); });
    // The pointer is cached once here, and the handlers that use m_pMainDlg do nothing while it is
    // null. OnBnClickedBadCe instead looks the main dialog up on each click.
    m_pMainDlg = MainDialogOf(this);
    ShowNoConfiguration();
    return true;
}

void CDebugInfo::ShowNoConfiguration() {
    SetDlgItemText(IDC_EDIT_FW_PATH, kNoConfigText);
    EnableDlgItem(IDC_BUTTON_LLF_INIT, false);
    EnableDlgItem(IDC_BUTTON_GEN_RDT_LOG, false);
}

// Returns 1 only when every listed file exists under folder, stopping at the first missing one.
// Because the names are appended directly, folder must already end with a separator.
int CDebugInfo::CheckFwFiles(const std::wstring& folder) const {
    for (const wchar_t* file : kFwFiles) {
        std::wstring path = folder + file;
        if (!IsFileExist(path)) return 0;
    }
    return 1;
}

void CDebugInfo::OnBnClickedBrowse() {
    std::wstring programFolder;
    GetModulePath(programFolder);
    UiFileDialogSpec spec;
    spec.title = L"Choose Configure File For Llf";
    spec.filter = L"ini file (*.ini)|*.ini|All File (*.*)|*.*||";
    spec.defaultExt = L"ini";
    spec.initialDir = programFolder;
    spec.flags = OFN_PATHMUSTEXIST;
    const std::optional<std::wstring> chosen = UiPrompt().GetOpenFileName(spec);
    if (!chosen || chosen->empty()) return;

    const std::wstring& path = *chosen;
    const std::size_t slash = path.find_last_of(L'/');
    // The folder keeps its trailing slash: choosing C:/fw/a.ini gives C:/fw/. A path with no '/'
    // gives an empty folder, so the file names are checked as given.
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    // The file check runs first so that, through the && below, the INI is not read at all when a
    // firmware file is missing.
    const bool filesFound = CheckFwFiles(folder) != 0;
    bool valid = false;
    {
        // The worker reads the two paths under this lock: it sees either the earlier choice
        // with its configuration or this one with the configuration loaded here.
        plat::CriticalSectionLock lock(g_csIniConfig);
        // A configuration the reader did not take whole is no choice either; the one loaded
        // before stays loaded when this choice is refused.
        valid = filesFound && NandFlashConfig::ReadConfigInfoFromIni(path) != 0;
        if (m_pMainDlg) {
            // A refused choice empties both stored paths instead of keeping the earlier ones.
            m_pMainDlg->m_strLlfConfigPath = valid ? path : std::wstring();
            m_pMainDlg->m_strLlfConfigFolder = valid ? folder : std::wstring();
        }
    }
    if (valid) {
        SetDlgItemText(IDC_EDIT_FW_PATH, folder);
        EnableDlgItem(IDC_BUTTON_LLF_INIT, true);
        EnableDlgItem(IDC_BUTTON_GEN_RDT_LOG, true);
        return;
    }
    ShowNoConfiguration();
    // The message distinguishes a missing firmware file from an INI that the reader rejected.
    if (filesFound)
        MessageBox(LangStringTable::GetUiString(kRowConfigInvalid), nullptr, MB_OK);
    else
        MessageBox(L"Invalid FW Path", nullptr, MB_OK);
}

void CDebugInfo::OnBnClickedLlfInit() {
    if (m_pMainDlg) m_pMainDlg->RunLlfInit();
}

void CDebugInfo::OnBnClickedGenRdtLog() {
    if (m_pMainDlg) m_pMainDlg->GenRdtLog();
}

void CDebugInfo::OnBnClickedGenWsRdtLog() {
    if (m_pMainDlg) m_pMainDlg->GenWsRdtLog();
}

void CDebugInfo::OnBnClickedDieMap() {
    if (m_pMainDlg) m_pMainDlg->RunDieMap();
}

void CDebugInfo::OnBnClickedBadCe() {
    if (CDriveCraftsDlg* main = MainDialogOf(this)) main->RunBadCe();
}

void CDebugInfo::SetDieMapText(const std::wstring& first, const std::wstring& second) {
    SetDlgItemText(IDC_EDIT_DIE_MAP1, first);
    SetDlgItemText(IDC_EDIT_DIE_MAP2, second);
}

void CDebugInfo::ClearDriveTexts() {
    // Empties the two die map boxes and both CE boxes; the firmware path box keeps its text.
    for (int id : {IDC_EDIT_DIE_MAP1, IDC_EDIT_DIE_MAP2, IDC_EDIT_ORIGIN_CE, IDC_EDIT_NEW_CE}) SetDlgItemText(id, L"");
}

void CDebugInfo::ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood) {
    // When allGood is set, the passed texts are ignored and both boxes show All Good.
    SetDlgItemText(IDC_EDIT_ORIGIN_CE, allGood ? std::wstring(kAllGood) : origin);
    SetDlgItemText(IDC_EDIT_NEW_CE, allGood ? std::wstring(kAllGood) : now);
}
