#pragma once
// The "Running Info" page (tab 4): choose the LLF configuration (an INI file in the
// firmware folder, beside the RAM code and the tables), then have the worker run the LLF
// initialisation, the RDT log, the whole-system RDT log, the die map or the bad chip
// enables on the current drive.  The die-map and bad-chip-enable boxes are filled by the
// operations; their texts reach the page on the UI thread through the main window's
// transport.
//
// The chosen path and folder live in the main dialog; a Browse writes them and loads the
// configuration in one hold of g_csIniConfig, so an operation that reads them under the
// same lock sees the path, the folder and the configuration of one choice.
#include <string>

#include "app/UiDialog.h"
#include "app/UiResource.h"

class CDriveCraftsDlg;
class QPlainTextEdit;
class QPushButton;

class CDebugInfo : public UiDialog {
    Q_OBJECT
public:
    explicit CDebugInfo(QWidget* parent = nullptr) : UiDialog(IDD_DEBUG_INFO, parent) {}

    // Field 1232 := first (CH0), field 1233 := second (CH1).
    void SetDieMapText(const std::wstring& first, const std::wstring& second);
    // allGood: "All Good" in both lists; else origin in 1216 and now in 1219.
    void ShowBadCeText(const std::wstring& origin, const std::wstring& now, bool allGood);
    // Empties the die-map and bad-chip-enable fields: what they showed belongs to a drive
    // that is no longer the current one, or to an action the current drive was refused.
    void ClearDriveTexts();
    // Non-zero when the folder (ending in '/') holds all five firmware files.
    int CheckFwFiles(const std::wstring& folder) const;

    void OnBnClickedBrowse();
    void OnBnClickedLlfInit();
    void OnBnClickedGenRdtLog();
    void OnBnClickedGenWsRdtLog();
    void OnBnClickedDieMap();
    void OnBnClickedBadCe();

    QPlainTextEdit* m_editOriginCe = nullptr;
    QPlainTextEdit* m_editNewCe = nullptr;
    CDriveCraftsDlg* m_pMainDlg = nullptr;  // the application's main window, which owns the page
    QPushButton* m_btnGenRdtLog = nullptr;
    QPushButton* m_btnBrowse = nullptr;
    QPushButton* m_btnLlfInit = nullptr;
    QPlainTextEdit* m_editFwPath = nullptr;
    QPushButton* m_btnBadCe = nullptr;
    QPlainTextEdit* m_editDieMap1 = nullptr;
    QPlainTextEdit* m_editDieMap2 = nullptr;

protected:
    bool OnInitDialog() override;

private:
    void DoDataExchange();
    // The page's first state: no configuration, LLFInit and GenRdtLog disabled.
    void ShowNoConfiguration();
};
