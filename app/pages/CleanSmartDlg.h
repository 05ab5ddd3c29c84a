#pragma once
// The "Tools" page (tab 0): clean the SMART data of the drive, security-erase it (an NVMe
// drive is formatted).  The page only forwards the clicks to the main dialog's senders.
#include "app/UiDialog.h"
#include "app/UiIcons.h"
#include "app/UiResource.h"

class CButtonST;

class CCleanSmartDlg : public UiDialog {
    Q_OBJECT
public:
    explicit CCleanSmartDlg(QWidget* parent = nullptr);
    ~CCleanSmartDlg() override;

    // Enables both buttons whenever a drive becomes current (the argument is not used).
    void UpdateButtonState(bool wholeSystem);

    void OnBnClickedCleanSmart();
    void OnBnClickedSecurityErase();

    // Index = language (0 English, 1 Chinese).
    UiIcon m_hIconCleanSmart[2];
    UiIcon m_hIconSecurityErase[2];
    CButtonST* m_btnCleanSmart = nullptr;
    CButtonST* m_btnSecurityErase = nullptr;

protected:
    bool OnInitDialog() override;

private:
    void DoDataExchange();
    void InitButtons();
    void LoadIconResource();
    void UnloadIconResource();
};
