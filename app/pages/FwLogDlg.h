#pragma once
// The "FW Log" page (tab 2): choose a folder, then have the worker dump the firmware's
// debug areas of the selected drive into it ("gv.bin", "fp.bin", "llf.bin").
#include <string>

#include "app/UiDialog.h"
#include "app/UiResource.h"

// The folder the picker opens at: the program's folder.
extern std::wstring g_szBrowseInitDir;

// The picker's start: takes the program's folder into g_szBrowseInitDir.  Returns 0.
int BrowseFolderCallback();

class CFwLogDlg : public UiDialog {
    Q_OBJECT
public:
    explicit CFwLogDlg(QWidget* parent = nullptr) : UiDialog(IDD_FW_LOG, parent) {}

    void OnBnClickedButtonBrowse();
    void OnBnClickedButtonDump();

    // The chosen folder, ending in '/'; empty until one was chosen.
    std::wstring m_strDumpPath;
    // The copy that goes out with the dump request.
    std::wstring m_szDumpPath;

protected:
    bool OnInitDialog() override;
};
