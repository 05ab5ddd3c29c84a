#pragma once
// The "Running Info" page (tab 4).  The page itself comes with the LLF and RDT actions;
// until then it is an empty page of its template's size, and the texts the operations
// send it are only logged.
#include <string>

#include "app/UiDialog.h"
#include "app/UiResource.h"
#include "foundation/define.h"

class CDebugInfo : public UiDialog {
public:
    explicit CDebugInfo(QWidget* parent = nullptr) : UiDialog(IDD_DEBUG_INFO, parent) {}

    void SetDieMapText(const std::wstring& text) {
        ReportDebugMsg(L"%s -> %s\n", L"CDebugInfo::SetDieMapText", text);
    }
    void ShowBadCeText(const std::wstring& text) {
        ReportDebugMsg(L"%s -> %s\n", L"CDebugInfo::ShowBadCeText", text);
    }

protected:
    QWidget* CreateTemplateControl(const UiControlSpec&, QWidget*) override { return nullptr; }
};
