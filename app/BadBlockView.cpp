/*
 * Turns the worker's snapshot of bank records into what the "Bad Block" page shows.
 * BuildBadBlockView walks each bank once: it adds the bank's counts to its position cell, sorts
 * its listed entries into the runtime or the original list by reason, and records its LUN under
 * its chip enable. A last pass empties the cells that saw only invalid records. LunLabelText turns
 * one chip enable's LUN set into its label.
 */
#include "app/BadBlockView.h"

#include <algorithm>

#include "foundation/define.h"

namespace {

// Per-cell tally of valid and invalid bank records, used only to decide which cells show
// kNoRecord.
struct CellRecords {
    int valid = 0;
    int invalid = 0;
};

}  // namespace

BadBlockView BuildBadBlockView(const BadBlockSnapshot& snapshot) {
    BadBlockView view;
    if (!snapshot.hasOperation || !snapshot.recordsRead) {
        view.originalGrid.fill(BadBlockView::kNoRecord);
        view.runtimeGrid.fill(BadBlockView::kNoRecord);
        return view;
    }
    std::array<CellRecords, BadBlockView::kGridCells> records{};
    for (std::size_t b = 0; b < snapshot.banks.size(); ++b) {
        const BankBadBlocks& bank = snapshot.banks[b];
        // The cell index is ch * 8 + ce, so CH 2, CE 3 gives cell 19. The index is used only when
        // hasCell holds, so the arrays are never indexed outside 0..63.
        const bool hasCell = bank.ch >= 0 && bank.ch < 8 && bank.ce >= 0 && bank.ce < 8;
        const int cell = bank.ch * 8 + bank.ce;
        if (!hasCell) {
            ReportDebugMsg(L"%s -> Bank %d at CH %d CE %d has no cell, counts not shown\n", L"BuildBadBlockView",
                           static_cast<int>(b), bank.ch, bank.ce);
        } else {
            view.lunsAtCe[static_cast<std::size_t>(bank.ce)].set(static_cast<std::uint8_t>(bank.lun));
        }
        if (!bank.valid) {
            if (hasCell) ++records[cell].invalid;
            continue;
        }
        if (hasCell) {
            ++records[cell].valid;
            // The original count is the total less the later-bad part: 10 bad blocks with 3 later
            // bad add 7 to the original cell and 3 to the runtime cell.
            view.originalGrid[cell] += bank.badBlockCount - bank.laterBadCount;
            view.runtimeGrid[cell] += bank.laterBadCount;
        }
        // Lists at most badBlockCount entries, never more than the bank holds; a negative count
        // lists none.
        const std::size_t n =
            std::min(bank.entries.size(), static_cast<std::size_t>(std::max(bank.badBlockCount, 0)));
        for (std::size_t k = 0; k < n; ++k) {
            const BankBadBlocks::Entry& e = bank.entries[k];
            BadBlockEntry out;
            out.ch = static_cast<std::uint8_t>(bank.ch);
            out.ce = static_cast<std::uint8_t>(bank.ce);
            out.lun = static_cast<std::uint8_t>(bank.lun);
            out.reason = e.reason;
            out.block = e.block;
            auto& list = e.reason == BadBlockView::kReasonLaterBad ? view.runtime : view.original;
            // Once a list holds kMaxEntries, further entries are dropped.
            if (list.size() < BadBlockView::kMaxEntries) list.push_back(out);
        }
    }
    for (int cell = 0; cell < BadBlockView::kGridCells; ++cell) {
        // A cell with at least one valid record keeps its sum. A cell that no bank reached stays
        // 0.
        if (records[cell].valid == 0 && records[cell].invalid > 0)
            view.originalGrid[cell] = view.runtimeGrid[cell] = BadBlockView::kNoRecord;
    }
    return view;
}

std::wstring LunLabelText(const BadBlockView::LunSet& luns) {
    std::wstring text = L"LUN";
    if (luns.none()) return text + L"0";
    bool first = true;
    for (std::size_t lun = 0; lun < luns.size();) {
        if (!luns.test(lun)) {
            ++lun;
            continue;
        }
        std::size_t end = lun;
        while (end + 1 < luns.size() && luns.test(end + 1)) ++end;
        if (!first) text += L",";
        first = false;
        // Runs of three or more become a range. {0,1,2,3} gives "LUN0-3", {0,1} gives "LUN0,1",
        // and {1,4} gives "LUN1,4".
        if (end - lun >= 2) {
            text += std::to_wstring(lun) + L"-" + std::to_wstring(end);
        } else {
            text += std::to_wstring(lun);
            if (end > lun) text += L"," + std::to_wstring(end);
        }
        lun = end + 1;
    }
    return text;
}
