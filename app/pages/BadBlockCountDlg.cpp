/*
 * Binds one bad-block count page's CE and LUN labels and its 64 edit cells to the template, gives
 * them the pages' common font, and fills them from the Bad Block page's reports.
 * UpdateCeLunIndication writes the column labels and UpdateBadBlockInfo writes the counts.
 * OnInitDialog must bind the controls before either update can write anything, and any control
 * left unbound is skipped.
 */
#include "app/pages/BadBlockCountDlg.h"

#include "app/controls/StyleEdit.h"
#include "app/controls/StyleStatic.h"
#include "foundation/define.h"

void CBadBlockCountDlg::DoDataExchange() {
    for (int c = 0; c < kChipEnables; ++c) {
        // The label IDs run consecutively per chip enable, so chip enable c uses IDC_STATIC_CE0 +
        // c and IDC_STATIC_LUN0 + c.
        m_lblCe[c] = Item<CStyleStatic>(IDC_STATIC_CE0 + c);
        m_lblLun[c] = Item<CStyleStatic>(IDC_STATIC_LUN0 + c);
    }
    // Cells are stored row-major: channel 2, chip enable 3 lands in cell 2 * 8 + 3 = 19, the same
    // index UpdateBadBlockInfo reads its value from.
    for (int r = 0; r < kChannels; ++r)
        for (int c = 0; c < kChipEnables; ++c) m_editCount[r * kChipEnables + c] = Item<CStyleEdit>(BadBlockCellId(r, c));
}

bool CBadBlockCountDlg::OnInitDialog() {
    UiDialog::OnInitDialog();
    DoDataExchange();
    InitFonts();
    return true;
}

void CBadBlockCountDlg::InitFonts() {
    for (CStyleStatic* label : m_lblCe)
        if (label) label->SetFontStyle(11, 5, 400, 0);
    for (CStyleStatic* label : m_lblLun)
        if (label) label->SetFontStyle(11, 5, 400, 0);
    for (CStyleEdit* cell : m_editCount)
        if (cell) cell->SetFontStyle(11, 5, 400, 0);
}

void CBadBlockCountDlg::UpdateCeLunIndication(const std::array<BadBlockView::LunSet, kChipEnables>& luns) {
    for (int c = 0; c < kChipEnables; ++c) {
        const std::wstring ce = plat::Format(L"CE%d", c);
        const std::wstring lun = LunLabelText(luns[c]);
        if (m_lblCe[c]) m_lblCe[c]->setText(QString::fromStdWString(ce));
        if (m_lblLun[c]) m_lblLun[c]->setText(QString::fromStdWString(lun));
        ReportDebugMsg(L"%s -> %s %s\n", L"CBadBlockCountDlg::UpdateCeLunIndication", ce, lun);
    }
}

void CBadBlockCountDlg::UpdateBadBlockInfo(const int* values, int) {
    if (!values) return;
    for (int k = 0; k < kChannels * kChipEnables; ++k) {
        CStyleEdit* cell = m_editCount[k];
        if (!cell) continue;
        // A cell with no record is emptied instead of showing the marker value, and only recorded
        // counts are logged.
        if (values[k] == BadBlockView::kNoRecord) {
            cell->clear();
            continue;
        }
        cell->setText(QString::number(values[k]));
        ReportDebugMsg(L"%s -> Bad block: %d\n", L"CBadBlockCountDlg::UpdateBadBlockInfo", values[k]);
    }
}
