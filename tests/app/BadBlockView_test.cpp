// What the main dialog makes of a drive's bad-block records for the "Bad Block" page: the
// count grids and the two lists, every entry of a full bank kept, the records of several
// LUNs adding up in their cell, banks without a cell left out of the grids, and a drive
// without records clearing what an earlier drive left.
#include <QTest>

#include "app/BadBlockView.h"
#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/BadBlockReports.h"

using apptest::Bank;
using apptest::MainDialog;
using apptest::Snapshot;
using apptest::WaitUntil;

namespace {

int Cell(int ch, int ce) { return ch * 8 + ce; }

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

    void lunRecordsOfOnePositionAddUp_data() {
        QTest::addColumn<std::vector<BankBadBlocks>>("banks");
        QTest::addColumn<int>("original");
        QTest::addColumn<int>("runtime");
        QTest::addColumn<QString>("lunLabel");  // under CE 2
        auto invalid = [](int lun) {
            BankBadBlocks b = Bank(2, 2, lun, {0, 4});
            b.valid = 0;
            return b;
        };
        QTest::newRow("two LUNs") << std::vector<BankBadBlocks>{Bank(2, 2, 0, {0, 0, 4, 4}), Bank(2, 2, 1, {1, 4})}
                                  << 3 << 3 << "LUN0,1";
        QTest::newRow("four LUNs, one without bad blocks")
            << std::vector<BankBadBlocks>{Bank(2, 2, 0, {0}), Bank(2, 2, 1, {}), Bank(2, 2, 2, {4}), Bank(2, 2, 3, {9})}
            << 2 << 1 << "LUN0-3";
        QTest::newRow("a valid LUN beside an invalid one")
            << std::vector<BankBadBlocks>{invalid(0), Bank(2, 2, 1, {5, 4})} << 1 << 1 << "LUN0,1";
        QTest::newRow("the invalid one after the valid one")
            << std::vector<BankBadBlocks>{Bank(2, 2, 1, {5, 4}), invalid(3)} << 1 << 1 << "LUN1,3";
        QTest::newRow("every LUN invalid") << std::vector<BankBadBlocks>{invalid(0), invalid(1)} << -1 << -1 << "LUN0,1";
        QTest::newRow("LUN 1 alone") << std::vector<BankBadBlocks>{Bank(2, 2, 1, {0})} << 1 << 0 << "LUN1";
    }
    void lunRecordsOfOnePositionAddUp() {
        QFETCH(std::vector<BankBadBlocks>, banks);
        QFETCH(int, original);
        QFETCH(int, runtime);
        QFETCH(QString, lunLabel);
        const auto view = BuildBadBlockView(Snapshot(banks));
        QCOMPARE(view.originalGrid[Cell(2, 2)], original);
        QCOMPARE(view.runtimeGrid[Cell(2, 2)], runtime);
        QCOMPARE(QString::fromStdWString(LunLabelText(view.lunsAtCe[2])), lunLabel);
        for (int ce = 0; ce < 8; ++ce)
            if (ce != 2) QCOMPARE(QString::fromStdWString(LunLabelText(view.lunsAtCe[ce])), QString("LUN0"));
        // Every valid record's entries are listed, with its own LUN.
        std::size_t listed = 0;
        for (const BankBadBlocks& b : banks)
            if (b.valid) listed += b.entries.size();
        QCOMPARE(view.original.size() + view.runtime.size(), listed);
    }

    void lunLabels_data() {
        QTest::addColumn<std::vector<int>>("luns");
        QTest::addColumn<QString>("label");
        QTest::newRow("none recorded") << std::vector<int>{} << "LUN0";
        QTest::newRow("0") << std::vector<int>{0} << "LUN0";
        QTest::newRow("0 1") << std::vector<int>{0, 1} << "LUN0,1";
        QTest::newRow("0 to 2") << std::vector<int>{0, 1, 2} << "LUN0-2";
        QTest::newRow("gap") << std::vector<int>{1, 4} << "LUN1,4";
        QTest::newRow("run and single") << std::vector<int>{0, 1, 2, 3, 7} << "LUN0-3,7";
        QTest::newRow("pair and run") << std::vector<int>{0, 1, 5, 6, 7} << "LUN0,1,5-7";
        QTest::newRow("highest") << std::vector<int>{255} << "LUN255";
    }
    void lunLabels() {
        QFETCH(std::vector<int>, luns);
        QFETCH(QString, label);
        BadBlockView::LunSet set;
        for (int lun : luns) set.set(static_cast<std::size_t>(lun));
        QCOMPARE(QString::fromStdWString(LunLabelText(set)), label);
    }

    void aListNeverOverrunsItsCount() {
        BankBadBlocks short_ = Bank(2, 2, 1, {0, 0, 0});
        short_.badBlockCount = 10;  // more than the list holds
        BankBadBlocks long_ = Bank(3, 3, 0, {0, 4, 0, 4});
        long_.badBlockCount = 2;  // fewer than the list holds
        const auto view = BuildBadBlockView(Snapshot({short_, long_}));
        QCOMPARE(view.originalGrid[Cell(2, 2)], 10);
        QCOMPARE(view.original.size(), std::size_t(3 + 1));
        QCOMPARE(view.runtime.size(), std::size_t(1));
        QCOMPARE(BuildBadBlockView(Snapshot({})).original.size(), std::size_t(0));
        QCOMPARE(BuildBadBlockView(Snapshot({})).originalGrid[0], 0);  // read, nothing recorded
    }

    void aDriveWithoutRecordsClearsThePage() {
        sim::ScopedBench bench(apptest::kTwoWithoutOperation);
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
        // Empty cells, as before the first report: that drive has no records to count.
        QCOMPARE(dlg->m_dlgBadBlock.ShownBadBlocks().originalGrid[1], -1);
        QCOMPARE(dlg->m_dlgBadBlock.ShownBadBlocks().runtimeGrid[1], -1);
        QVERIFY(prompt_.MessageBoxes().empty());
    }
};

QTEST_MAIN(BadBlockViewTest)
#include "BadBlockView_test.moc"
