/*
 * Shows one half's bad blocks as rows of a colour list. The template's list control is created as
 * a CColorListCtrl, and InitListColumns sets up its five columns. UpdateBadBlockIndex turns the
 * entries into one flat vector of cell texts and hands it to the list in a single call.
 */
#include "app/pages/BadBlockIndexDlg.h"

#include <array>
#include <vector>

#include "app/UiStyles.h"
#include "app/controls/ColorListCtrl.h"

using namespace uistyle;

const wchar_t* BadBlockListReasonText(int code) {
    switch (code) {
        case 0: return L"Factory";
        case 1:
        case 5: return L"ProgramFail";
        case 2:
        case 6:
        case 9: return L"EraseFail";
        case 3:
        case 7:
        case 8: return L"ReadFail";
        case 4: return L"LaterBad";
        default: return L"Undefine";
    }
}

QWidget* CBadBlockIndexDlg::CreateTemplateControl(const UiControlSpec& spec, QWidget* parent) {
    if (spec.id == IDC_LIST_BAD_BLOCK) return new CColorListCtrl(parent);
    return UiDialog::CreateTemplateControl(spec, parent);
}

void CBadBlockIndexDlg::DoDataExchange() { m_listBadBlock = Item<CColorListCtrl>(IDC_LIST_BAD_BLOCK); }

bool CBadBlockIndexDlg::OnInitDialog() {
    UiDialog::OnInitDialog();
    DoDataExchange();
    return true;
}

void CBadBlockIndexDlg::InitListColumns() {
    if (!m_listBadBlock) return;
    m_listBadBlock->DeleteAllItems();
    while (m_listBadBlock->GetColumnCount() > 0) m_listBadBlock->DeleteColumn(0);
    const std::pair<const wchar_t*, int> columns[] = {
        {L"CH", 40}, {L"CE", 40}, {L"LUN", 40}, {L"Index", 100}, {L"Reason", 140}};
    int index = 0;
    for (const auto& [heading, width] : columns) m_listBadBlock->InsertColumn(index++, heading, LVCFMT_CENTER, width);
}

namespace {

// The texts that repeat from row to row, made once: a copy of a QString shares its text.
struct RepeatedTexts {
    std::array<QString, 256> bytes;    // "0" .. "255": channel, chip enable, LUN
    std::array<QString, 256> reasons;  // by reason code
    RepeatedTexts() {
        for (int i = 0; i < 256; ++i) {
            bytes[i] = QString::number(i);
            reasons[i] = QString::fromWCharArray(BadBlockListReasonText(i));
        }
    }
};

}  // namespace

void CBadBlockIndexDlg::UpdateBadBlockIndex(const BadBlockEntry* entries, int n) {
    if (!m_listBadBlock) return;
    // Built on the first call and reused by every later call, on either list page.
    static const RepeatedTexts texts;
    std::vector<QString> cells;
    // If any of these conditions fails, the vector stays empty and the list is emptied.
    if (entries && n > 0 && m_listBadBlock->GetColumnCount() == kColumns) {
        // Five cells per row, row after row: two entries make ten cells.
        cells.reserve(static_cast<std::size_t>(n) * kColumns);
        for (int i = 0; i < n; ++i) {
            const BadBlockEntry& e = entries[i];
            cells.push_back(texts.bytes[e.ch]);
            cells.push_back(texts.bytes[e.ce]);
            cells.push_back(texts.bytes[e.lun]);
            // Only the block index is formatted per row; the other four cells are copies of the
            // cached texts.
            cells.push_back(QString::number(e.block));
            cells.push_back(texts.reasons[e.reason]);
        }
    }
    m_listBadBlock->SetAllItems(std::move(cells));
}
