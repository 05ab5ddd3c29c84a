#include "app/BadBlockView.h"

#include <algorithm>

#include "foundation/define.h"

BadBlockView BuildBadBlockView(const BadBlockSnapshot& snapshot) {
    BadBlockView view;
    if (!snapshot.hasOperation) return view;
    for (std::size_t b = 0; b < snapshot.banks.size(); ++b) {
        const BankBadBlocks& bank = snapshot.banks[b];
        const bool hasCell = bank.ch >= 0 && bank.ch < 8 && bank.ce >= 0 && bank.ce < 8;
        const int cell = bank.ch * 8 + bank.ce;
        if (!hasCell) {
            ReportDebugMsg(L"%s -> Bank %d at CH %d CE %d has no cell, counts not shown\n", L"BuildBadBlockView",
                           static_cast<int>(b), bank.ch, bank.ce);
        }
        if (!bank.valid) {
            if (hasCell) view.originalGrid[cell] = view.runtimeGrid[cell] = -1;
            continue;
        }
        if (hasCell) {
            // Records of several LUNs share a cell: the later record's counts stand.
            view.originalGrid[cell] = bank.badBlockCount - bank.laterBadCount;
            view.runtimeGrid[cell] = bank.laterBadCount;
        }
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
            if (list.size() < BadBlockView::kMaxEntries) list.push_back(out);
        }
    }
    return view;
}
