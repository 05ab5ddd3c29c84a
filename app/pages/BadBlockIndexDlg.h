#pragma once
// One list page of the "Bad Block" page ("BadBlockIndex"): the bad blocks of one half,
// one row each (channel, chip enable, LUN, block index and reason), in a colour list.
#include "app/BadBlockView.h"
#include "app/UiDialog.h"
#include "app/UiResource.h"

class CColorListCtrl;

// The reason as the list names it: the SLC and slow-erase reasons are folded into their
// base kinds ("Undefine" for a code outside 0..9).
const wchar_t* BadBlockListReasonText(int code);

class CBadBlockIndexDlg : public UiDialog {
    Q_OBJECT
public:
    static constexpr int kColumns = 5;  // "CH", "CE", "LUN", "Index", "Reason"

    explicit CBadBlockIndexDlg(QWidget* parent = nullptr) : UiDialog(IDD_BAD_BLOCK_INDEX, parent) {}

    // Empties the list and gives it its five centred columns.
    void InitListColumns();
    // Replaces every row with the n entries, in their order (none without the columns).
    void UpdateBadBlockIndex(const BadBlockEntry* entries, int n);

    CColorListCtrl* m_listBadBlock = nullptr;

protected:
    bool OnInitDialog() override;
    QWidget* CreateTemplateControl(const UiControlSpec& spec, QWidget* parent) override;

private:
    void DoDataExchange();
};
