#pragma once
// The "UpdateInfo" page (tab 1).  The page itself comes with the identity writes; until
// then it is an empty page of its template's size, and the calls the main dialog makes
// into it do nothing.
#include "app/UiDialog.h"
#include "app/UiResource.h"

class CUpdateInfoDlg : public UiDialog {
public:
    explicit CUpdateInfoDlg(QWidget* parent = nullptr) : UiDialog(IDD_UPDATE_INFO, parent) {}

    // Asks "Save setting to config?" when a device-information file is open; none can be
    // open yet.
    void ConfirmSaveConfig() {}
    // After a new device list: read the edits, rebuild the list of drives.
    void GetParamFromEdit() {}
    void UpdateListCtrl() {}

protected:
    QWidget* CreateTemplateControl(const UiControlSpec&, QWidget*) override { return nullptr; }
};
