#pragma once
// The "Bad Block" page (tab 3).  Its button asks the worker for the selected drive's bad
// blocks; the report comes back to the main dialog, which hands the page the view it made
// of it.  Two halves, "Original Bad Block" (every reason but 4) and "Runtime Bad Block"
// (reason 4, "LaterBad"), each an inner tab control with a count page ("BadBlockCount")
// and a list page ("BadBlockIndex").
#include "app/BadBlockView.h"
#include "app/UiDialog.h"
#include "app/UiIcons.h"
#include "app/UiResource.h"
#include "app/pages/BadBlockCountDlg.h"
#include "app/pages/BadBlockIndexDlg.h"

class CButtonST;
class UiTabCtrl;

class CBadBlockDlg : public UiDialog {
    Q_OBJECT
public:
    explicit CBadBlockDlg(QWidget* parent = nullptr);
    ~CBadBlockDlg() override;

    // Replaces everything the four sub-pages show (both grids with their labels, both
    // lists); nothing of an earlier report stays.
    void ShowBadBlocks(BadBlockView view);
    const BadBlockView& ShownBadBlocks() const { return m_view; }

    void OnBnClickedBadBlock();
    void OnTcnSelchangeTabOriginal();
    void OnTcnSelchangeTabRuntime();

    UiTabCtrl* m_tabOriginal = nullptr;
    UiTabCtrl* m_tabRuntime = nullptr;
    CBadBlockCountDlg m_dlgCountOriginal;
    CBadBlockCountDlg m_dlgCountRuntime;
    CBadBlockIndexDlg m_dlgIndexOriginal;
    CBadBlockIndexDlg m_dlgIndexRuntime;
    CButtonST* m_btnBadBlock = nullptr;
    UiIcon m_hIconBadBlock[2];  // index = language: English (161), Chinese (160)

protected:
    bool OnInitDialog() override;

private:
    void DoDataExchange();
    void CreateTabPages();
    void InitControls();
    void LoadIconResource();
    void UnloadIconResource();

    BadBlockView m_view;
};
