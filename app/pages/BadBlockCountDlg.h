#pragma once
// One count page of the "Bad Block" page ("BadBlockCount"): an 8 x 8 grid of bad-block
// counts, row = channel, column = chip enable, with the CE labels across the top and the
// LUN labels under them.
#include <array>

#include "app/BadBlockView.h"
#include "app/UiDialog.h"
#include "app/UiResource.h"

class CStyleEdit;
class CStyleStatic;

class CBadBlockCountDlg : public UiDialog {
    Q_OBJECT
public:
    static constexpr int kChannels = kFlashChannels;
    static constexpr int kChipEnables = kFlashChipEnables;

    explicit CBadBlockCountDlg(QWidget* parent = nullptr) : UiDialog(IDD_BAD_BLOCK_COUNT, parent) {}

    // CE label c := "CE<c>", LUN label c := the LUNs recorded under chip enable c.
    void UpdateCeLunIndication(const std::array<BadBlockView::LunSet, kChipEnables>& luns);
    // values[ch * 8 + ce]: -1 empties the cell, any other value is shown in decimal.  The
    // 64 values are read whatever count says.
    void UpdateBadBlockInfo(const int* values, int count);

    std::array<CStyleStatic*, kChipEnables> m_lblCe{};
    std::array<CStyleStatic*, kChipEnables> m_lblLun{};
    std::array<CStyleEdit*, kChannels * kChipEnables> m_editCount{};  // cell k = CH * 8 + CE

protected:
    bool OnInitDialog() override;

private:
    void DoDataExchange();
    void InitFonts();
};
