/*
 * Sets up the Tools page's two icon buttons and forwards their clicks to the main dialog. Icons
 * for both languages are loaded in the constructor and reset in the destructor. OnInitDialog binds
 * the buttons, maps the clicks and gives each button the icon for the main dialog's language. Both
 * buttons start disabled, and only UpdateButtonState enables them.
 */
#include "app/pages/CleanSmartDlg.h"

#include "app/DriveCraftsDlg.h"
#include "app/controls/ButtonST.h"
#include "foundation/define.h"

CCleanSmartDlg::CCleanSmartDlg(QWidget* parent) : UiDialog(IDD_CLEAN_SMART, parent) { LoadIconResource(); }

CCleanSmartDlg::~CCleanSmartDlg() { UnloadIconResource(); }

void CCleanSmartDlg::LoadIconResource() {
    struct Load {
        UiIcon* slot;
        int id;
        const wchar_t* name;
    };
    // Both language variants share one log name, so a failure message does not say which
    // language's icon failed to load.
    const Load loads[] = {
        {&m_hIconCleanSmart[0], IDI_ICON_CLEAN_SMART_EN, L"cleansmart"},
        {&m_hIconCleanSmart[1], IDI_ICON_CLEAN_SMART_CN, L"cleansmart"},
        {&m_hIconSecurityErase[0], IDI_ICON_SECURITY_ERASE_EN, L"securityerase"},
        {&m_hIconSecurityErase[1], IDI_ICON_SECURITY_ERASE_CN, L"securityerase"},
    };
    for (const Load& l : loads) {
        *l.slot = ::LoadIconResource(l.id);
        if (l.slot->IsNull())
            ReportDebugMsg(L"%s -> Load %s.icon error, error num: %d\n", L"CCleanSmartDlg::LoadIconResource", l.name,
                           static_cast<int>(UiGetLastError()));
    }
}

void CCleanSmartDlg::UnloadIconResource() {
    for (UiIcon* icon : {&m_hIconCleanSmart[0], &m_hIconCleanSmart[1], &m_hIconSecurityErase[0],
                         &m_hIconSecurityErase[1]})
        *icon = UiIcon{};
}

void CCleanSmartDlg::DoDataExchange() {
    m_btnCleanSmart = Item<CButtonST>(IDC_BUTTON_CLEAN_SMART);
    m_btnSecurityErase = Item<CButtonST>(IDC_BUTTON_SECURITY_ERASE);
}

bool CCleanSmartDlg::OnInitDialog() {
    UiDialog::OnInitDialog();
    DoDataExchange();
    MapCommand(IDC_BUTTON_CLEAN_SMART, [this] { OnBnClickedCleanSmart(); });
    MapCommand(IDC_BUTTON_SECURITY_ERASE, [this] { OnBnClickedSecurityErase(); });
    InitButtons();
    return true;
}

void CCleanSmartDlg::InitButtons() {
    // Any language value other than 1 uses the English icon at index 0.
    const int language = MainDialogLanguage(this) == 1 ? 1 : 0;
    const std::pair<CButtonST*, const UiIcon*> buttons[] = {{m_btnCleanSmart, &m_hIconCleanSmart[language]},
                                                            {m_btnSecurityErase, &m_hIconSecurityErase[language]}};
    for (const auto& [button, icon] : buttons) {
        if (!button) continue;
        button->DrawTransparent(true);
        // Until UpdateButtonState runs, neither click can reach the main dialog.
        button->setEnabled(false);
        button->SetIcon(*icon);
        button->SizeToContent();
    }
}

void CCleanSmartDlg::UpdateButtonState(bool) {
    if (m_btnCleanSmart) m_btnCleanSmart->setEnabled(true);
    if (m_btnSecurityErase) m_btnSecurityErase->setEnabled(true);
}

void CCleanSmartDlg::OnBnClickedCleanSmart() {
    // The main dialog is looked up on each click; if none is found, the click does nothing.
    if (CDriveCraftsDlg* main = MainDialogOf(this)) main->DoCleanSmart();
}

void CCleanSmartDlg::OnBnClickedSecurityErase() {
    if (CDriveCraftsDlg* main = MainDialogOf(this)) main->DoSecurityErase();
}
