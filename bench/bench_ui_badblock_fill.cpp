// The "Bad Block" page filled with a full report: 64 banks of 512 bad blocks, 32768 list
// rows over the two halves, both count grids.  Ours (the page: the view built from the
// snapshot, the grids, one model reset per list) against a naive fill of the same lists
// with one widget item per cell (a QTableWidget, row by row).  Each fill ends when the
// shown lists have been laid out and painted.  Run offscreen:
//     QT_QPA_PLATFORM=offscreen build-bench/bench/bench_ui_badblock_fill
#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "app/BadBlockView.h"
#include "app/UiListCtrl.h"
#include "app/UiStyles.h"
#include "app/UiTabCtrl.h"
#include "app/controls/ColorListCtrl.h"
#include "app/pages/BadBlockDlg.h"
#include "bench/BenchMain.h"

namespace {

constexpr int kBanks = 64;
constexpr int kEntriesPerBank = 512;
constexpr int kRows = kBanks * kEntriesPerBank;

// The report of a bad-block read of every bank, each bank full; one entry in ten went
// bad in use (reason 4).
BadBlockSnapshot FullReport() {
    BadBlockSnapshot s;
    s.hasOperation = true;
    s.recordsRead = true;
    for (int k = 0; k < kBanks; ++k) {
        BankBadBlocks b;
        b.valid = 1;
        b.ch = k / 8;
        b.ce = k % 8;
        b.badBlockCount = kEntriesPerBank;
        for (int i = 0; i < kEntriesPerBank; ++i) {
            const auto reason = static_cast<std::uint8_t>((i + k) % 10);
            b.entries.push_back({reason, static_cast<std::uint16_t>(k * kEntriesPerBank + i)});
            b.laterBadCount += reason == 4;
        }
        s.banks.push_back(std::move(b));
    }
    return s;
}

const BadBlockSnapshot& Report() {
    static const BadBlockSnapshot report = FullReport();
    return report;
}

// Every entry of the report is a row of one of the two lists.
void CheckRows(benchmark::State& state, int rows) {
    state.counters["rows"] = static_cast<double>(rows);
    if (rows != kRows) state.SkipWithError("the lists do not show the report");
}

// The page on its own, both halves showing their lists.
std::unique_ptr<CBadBlockDlg> ShownPage() {
    auto page = std::make_unique<CBadBlockDlg>();
    page->Create();
    page->m_tabOriginal->TabBar()->setCurrentIndex(1);
    page->m_tabRuntime->TabBar()->setCurrentIndex(1);
    page->show();
    QCoreApplication::processEvents();
    return page;
}

void BM_BadBlockFill_Page(benchmark::State& state) {
    auto page = ShownPage();
    if (!page->m_dlgIndexOriginal.m_listBadBlock->isVisible() || !page->m_dlgIndexRuntime.m_listBadBlock->isVisible())
        state.SkipWithError("the lists are not shown");
    for (auto _ : state) {
        page->ShowBadBlocks(BuildBadBlockView(Report()));
        QCoreApplication::processEvents();
    }
    const int rows =
        page->m_dlgIndexOriginal.m_listBadBlock->GetItemCount() + page->m_dlgIndexRuntime.m_listBadBlock->GetItemCount();
    CheckRows(state, rows);
}

// The same lists, one table item per cell, row by row.
void NaiveFill(UiListCtrl& list, const std::vector<BadBlockEntry>& entries) {
    list.DeleteAllItems();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const BadBlockEntry& e = entries[i];
        const int row = list.InsertItem(static_cast<int>(i), std::to_wstring(e.ch));
        list.SetItemText(row, 1, std::to_wstring(e.ce));
        list.SetItemText(row, 2, std::to_wstring(e.lun));
        list.SetItemText(row, 3, std::to_wstring(e.block));
        list.SetItemText(row, 4, BadBlockListReasonText(e.reason));
    }
}

void BM_BadBlockFill_NaiveItems(benchmark::State& state) {
    auto page = ShownPage();  // its grids; its own lists stay empty
    UiListCtrl lists[2];
    for (UiListCtrl& list : lists) {
        const std::pair<const wchar_t*, int> columns[] = {
            {L"CH", 40}, {L"CE", 40}, {L"LUN", 40}, {L"Index", 100}, {L"Reason", 140}};
        int index = 0;
        for (const auto& [heading, width] : columns) list.InsertColumn(index++, heading, uistyle::LVCFMT_CENTER, width);
        list.resize(381, 252);
        list.show();
    }
    for (auto _ : state) {
        const BadBlockView view = BuildBadBlockView(Report());
        page->m_dlgCountOriginal.UpdateCeLunIndication(view.lunsAtCe);
        page->m_dlgCountRuntime.UpdateCeLunIndication(view.lunsAtCe);
        page->m_dlgCountOriginal.UpdateBadBlockInfo(view.originalGrid.data(), BadBlockView::kGridCells);
        page->m_dlgCountRuntime.UpdateBadBlockInfo(view.runtimeGrid.data(), BadBlockView::kGridCells);
        NaiveFill(lists[0], view.original);
        NaiveFill(lists[1], view.runtime);
        QCoreApplication::processEvents();
    }
    CheckRows(state, lists[0].GetItemCount() + lists[1].GetItemCount());
}

}  // namespace

BENCHMARK(BM_BadBlockFill_Page)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BadBlockFill_NaiveItems)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return benchmain::Run(argc, argv);
}
