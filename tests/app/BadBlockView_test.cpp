// What the main dialog makes of a drive's bad-block records for the "Bad Block" page: the
// count grids and the two lists, every entry of a full bank kept, banks without a cell
// left out of the grids, and a drive without records clearing what an earlier drive left.
#include <QTest>

#include "app/BadBlockView.h"
#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"

using apptest::MainDialog;
using apptest::WaitUntil;

namespace {

// A valid bank with `reasons[i]` as the reason of entry i and block 100 + i.
BankBadBlocks Bank(int ch, int ce, int lun, const std::vector<int>& reasons) {
    BankBadBlocks b;
    b.valid = 1;
    b.ch = ch;
    b.ce = ce;
    b.lun = lun;
    b.badBlockCount = static_cast<int>(reasons.size());
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        b.entries.push_back({static_cast<std::uint8_t>(reasons[i]), static_cast<std::uint16_t>(100 + i)});
        if (reasons[i] == 4) ++b.laterBadCount;
    }
    return b;
}

BadBlockSnapshot Snapshot(std::vector<BankBadBlocks> banks) {
    BadBlockSnapshot s;
    s.hasOperation = true;
    s.banks = std::move(banks);
    return s;
}

int Cell(int ch, int ce) { return ch * 8 + ce; }

// Two QM4120 NVMe drives of IC edition 1: no operation class serves them, so they never
// have bad-block records.
constexpr const char* kTwoWithoutOperation = R"(
[a]
Family = QM4120
Bus = NVMe
DeviceId = 2210
Edition = 1
Blocks = 2000000
Model = NO OP A
Serial = NOA1
Firmware = N1
[b]
Family = QM4120
Bus = NVMe
DeviceId = 2210
Edition = 1
Blocks = 2000000
Model = NO OP B
Serial = NOB1
Firmware = N1
)";

}  // namespace

class BadBlockViewTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    apptest::EnglishScriptedPrompt ui_;
    UiScriptedPrompt& prompt_ = ui_.prompt;

private slots:

    void countsAndListsSplitByReason() {
        // 12 entries, 3 of them "LaterBad" (4).
        const auto view = BuildBadBlockView(Snapshot({Bank(1, 2, 0, {0, 4, 1, 2, 4, 3, 5, 6, 4, 7, 8, 9})}));
        QCOMPARE(view.originalGrid[Cell(1, 2)], 9);
        QCOMPARE(view.runtimeGrid[Cell(1, 2)], 3);
        QCOMPARE(view.original.size(), std::size_t(9));
        QCOMPARE(view.runtime.size(), std::size_t(3));
        QCOMPARE(int(view.runtime[0].ch), 1);
        QCOMPARE(int(view.runtime[0].ce), 2);
        QCOMPARE(int(view.runtime[0].reason), 4);
        QCOMPARE(view.runtime[0].block, 101u);
        QCOMPARE(view.original.back().block, 111u);
        int others = 0;
        for (int c = 0; c < 64; ++c)
            if (c != Cell(1, 2)) others += view.originalGrid[c] + view.runtimeGrid[c];
        QCOMPARE(others, 0);  // cells no bank names stay 0
    }

    void aFullBankKeepsAll512Entries() {
        std::vector<int> reasons(512, 0);
        reasons[511] = 4;  // the last entry is the one a walk of 511 would lose
        const auto view = BuildBadBlockView(Snapshot({Bank(0, 0, 0, reasons)}));
        QCOMPARE(view.original.size(), std::size_t(511));
        QCOMPARE(view.runtime.size(), std::size_t(1));
        QCOMPARE(view.runtime[0].block, std::uint32_t(100 + 511));
        QCOMPARE(view.originalGrid[0] + view.runtimeGrid[0], 512);
    }

    void invalidBanksAndBanksWithoutACell() {
        BankBadBlocks invalid = Bank(3, 4, 0, {0, 0});
        invalid.valid = 0;
        const auto view = BuildBadBlockView(
            Snapshot({invalid, Bank(8, 0, 0, {0, 4}), Bank(0, 8, 0, {1}), Bank(-1, 2, 0, {2}), Bank(7, 7, 1, {})}));
        QCOMPARE(view.originalGrid[Cell(3, 4)], -1);
        QCOMPARE(view.runtimeGrid[Cell(3, 4)], -1);
        QCOMPARE(view.originalGrid[Cell(7, 7)], 0);  // valid with no bad blocks
        int touched = 0;
        for (int c = 0; c < 64; ++c)
            if (c != Cell(3, 4)) touched += (view.originalGrid[c] != 0) + (view.runtimeGrid[c] != 0);
        QCOMPARE(touched, 0);  // CH 8, CE 8 and CH -1 wrote no cell (8 x 8 + 0 would be cell 64)
        // Their entries are still listed, none from the invalid bank.
        QCOMPARE(view.original.size(), std::size_t(3));
        QCOMPARE(view.runtime.size(), std::size_t(1));
        QCOMPARE(int(view.runtime[0].ch), 8);
    }

    void laterLunRecordReplacesTheCellAndAListNeverOverrunsItsCount() {
        BankBadBlocks short_ = Bank(2, 2, 1, {0, 0, 0});
        short_.badBlockCount = 10;  // more than the list holds
        const auto view = BuildBadBlockView(Snapshot({Bank(2, 2, 0, {0, 0, 4, 4}), short_}));
        QCOMPARE(view.originalGrid[Cell(2, 2)], 10);
        QCOMPARE(view.runtimeGrid[Cell(2, 2)], 0);
        QCOMPARE(view.original.size(), std::size_t(5));
        QCOMPARE(int(view.original.back().lun), 1);
        QCOMPARE(BuildBadBlockView(BadBlockSnapshot{}).original.size(), std::size_t(0));
    }

    void aDriveWithoutRecordsClearsThePage() {
        sim::ScopedBench bench(kTwoWithoutOperation);
        QVERIFY(bench.result().ok);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        WindowMessage earlier;
        earlier.message = WM_UPDATE_BAD_BLOCK;
        earlier.snapshot = Snapshot({Bank(0, 1, 0, {0, 4})});
        apptest::PostToDialog(earlier);
        QVERIFY(WaitUntil([&] { return dlg->m_dlgBadBlock.ShownBadBlocks().original.size() == 1; }));
        QCOMPARE(dlg->m_dlgBadBlock.ShownBadBlocks().originalGrid[1], 1);

        // On the Bad Block page, selecting another drive sends its (missing) records.
        dlg->m_tabTool->TabBar()->setCurrentIndex(3);
        dlg->m_comboDevice->setCurrentIndex(1);
        emit dlg->m_comboDevice->activated(1);
        QVERIFY(WaitUntil([&] { return dlg->m_dlgBadBlock.ShownBadBlocks().original.empty(); }));
        QVERIFY(dlg->m_dlgBadBlock.ShownBadBlocks().runtime.empty());
        QCOMPARE(dlg->m_dlgBadBlock.ShownBadBlocks().originalGrid[1], 0);
        QVERIFY(prompt_.MessageBoxes().empty());
    }
};

QTEST_MAIN(BadBlockViewTest)
#include "BadBlockView_test.moc"
