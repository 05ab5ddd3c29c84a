#pragma once
// The "Bad Block" page (tab 3).  The page itself comes with the bad-block reading; until
// then it is an empty page of its template's size that keeps the last view the main
// dialog gave it.
#include <utility>

#include "app/BadBlockView.h"
#include "app/UiDialog.h"
#include "app/UiResource.h"

class CBadBlockDlg : public UiDialog {
public:
    explicit CBadBlockDlg(QWidget* parent = nullptr) : UiDialog(IDD_BAD_BLOCK, parent) {}

    // Replaces everything the page shows (both count grids, both lists).
    void ShowBadBlocks(BadBlockView view) { m_view = std::move(view); }
    const BadBlockView& ShownBadBlocks() const { return m_view; }

protected:
    QWidget* CreateTemplateControl(const UiControlSpec&, QWidget*) override { return nullptr; }

private:
    BadBlockView m_view;
};
