// The "Bad Block" page against known reports: count cells and LUN labels, both lists with
// their reason texts, runtime against original, several LUNs, invalid banks, a full report
// of 64 banks of 512 entries, each report replacing all four sub-pages, a drive without an
// operation class clearing them, the inner tabs, the layout and the button's request.
#include <QTest>

#include "app/controls/ColorListCtrl.h"
#include "app/controls/StyleEdit.h"
#include "app/controls/StyleStatic.h"
#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/BadBlockReports.h"
#include "tests/app/LogLines.h"

using apptest::Bank;
using apptest::MainDialog;
using apptest::Snapshot;
using apptest::WaitUntil;

namespace {

constexpr const char* kNoDrives = "; a bench without drives\n";

BankBadBlocks Invalid(int ch, int ce) {
    BankBadBlocks b = Bank(ch, ce, 0, {0, 0});
    b.valid = 0;
    return b;
}

// CH 1 CE 2: LUN 0 with 12 entries (3 of reason 4) and LUN 1 with 2 (one of reason 4);
// CH 3 CE 4 invalid; CH 7 CE 7 valid without bad blocks.
BadBlockSnapshot RichReport() {
    return Snapshot({Bank(1, 2, 0, {0, 4, 1, 2, 4, 3, 5, 6, 4, 7, 8, 9}), Invalid(3, 4), Bank(7, 7, 0, {}),
                     Bank(1, 2, 1, {4, 7}, 900)});
}

void Report(const BadBlockSnapshot& snapshot) {
    WindowMessage m;
    m.message = WM_UPDATE_BAD_BLOCK;
    m.snapshot = snapshot;
    apptest::PostToDialog(std::move(m));
}

std::wstring Cell(const CBadBlockCountDlg& page, int ch, int ce) {
    return page.m_editCount[ch * 8 + ce]->text().toStdWString();
}

// One row of a list, its five texts joined by '|'.
std::wstring Row(const CBadBlockIndexDlg& page, int row) {
    std::wstring out;
    for (int c = 0; c < page.m_listBadBlock->GetColumnCount(); ++c)
        out += (c ? L"|" : L"") + page.m_listBadBlock->GetItemText(row, c);
    return out;
}

int Rows(const CBadBlockIndexDlg& page) { return page.m_listBadBlock->GetItemCount(); }

}  // namespace

class BadBlockPageTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    apptest::EnglishScriptedPrompt ui_;
    UiScriptedPrompt& prompt_ = ui_.prompt;

    // Posts a report as the worker would and waits until the page shows it.
    static bool Show(MainDialog& dlg, const BadBlockSnapshot& snapshot, int originalRows) {
        Report(snapshot);
        return WaitUntil([&] { return Rows(dlg->m_dlgBadBlock.m_dlgIndexOriginal) == originalRows; });
    }

    // Empty cells and lists; the LUN labels as a report leaves them (or, before the
    // first one, as the template writes them: "LUN0" .. "LUN7").
    static void ExpectEmptyPages(const CBadBlockDlg& page, bool reported) {
        for (const CBadBlockCountDlg* count : {&page.m_dlgCountOriginal, &page.m_dlgCountRuntime}) {
            for (int k = 0; k < 64; ++k) QCOMPARE(Cell(*count, k / 8, k % 8), std::wstring());
            for (int c = 0; c < 8; ++c) QCOMPARE(count->m_lblLun[c]->text(), QString("LUN%1").arg(reported ? 0 : c));
        }
        QCOMPARE(Rows(page.m_dlgIndexOriginal), 0);
        QCOMPARE(Rows(page.m_dlgIndexRuntime), 0);
    }

private slots:
    void init() { prompt_.Clear(); }

    void layoutBeforeTheFirstReport() {
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        CBadBlockDlg& page = dlg->m_dlgBadBlock;
        QCOMPARE(page.m_btnBadBlock->GetIconId(), IDI_ICON_BAD_BLOCK_EN);
        struct Half {
            UiTabCtrl* tab;
            CBadBlockCountDlg* count;
            CBadBlockIndexDlg* index;
        };
        for (const Half& h : {Half{page.m_tabOriginal, &page.m_dlgCountOriginal, &page.m_dlgIndexOriginal},
                              Half{page.m_tabRuntime, &page.m_dlgCountRuntime, &page.m_dlgIndexRuntime}}) {
            QCOMPARE(h.tab->GetItemCount(), 2);
            QCOMPARE(h.tab->GetItemText(0), std::wstring(L"BadBlockCount"));
            QCOMPARE(h.tab->GetItemText(1), std::wstring(L"BadBlockIndex"));
            QCOMPARE(h.tab->GetCurSel(), 0);
            const UiRect client = h.tab->GetClientRect();
            const QRect inside(3, 20, client.Width() - 7, client.Height() - 24);
            for (UiDialog* sub : {static_cast<UiDialog*>(h.count), static_cast<UiDialog*>(h.index)}) {
                QCOMPARE(sub->parentWidget(), static_cast<QWidget*>(h.tab));
                QCOMPARE(sub->geometry(), inside);
            }
            QVERIFY(!h.count->isHidden());
            QVERIFY(h.index->isHidden());
            const std::pair<const wchar_t*, int> columns[] = {
                {L"CH", 40}, {L"CE", 40}, {L"LUN", 40}, {L"Index", 100}, {L"Reason", 140}};
            QCOMPARE(h.index->m_listBadBlock->GetColumnCount(), 5);
            for (int c = 0; c < 5; ++c) {
                QCOMPARE(h.index->m_listBadBlock->GetColumnHeading(c), std::wstring(columns[c].first));
                QCOMPARE(h.index->m_listBadBlock->GetColumnWidth(c), columns[c].second);
            }
            for (int c = 0; c < 8; ++c) QCOMPARE(h.count->m_lblCe[c]->text(), QString("CE%1").arg(c));
            // The page's one font on every label and cell.
            QCOMPARE(h.count->m_lblLun[3]->LogFont(), MakeStyleLogFont(11, 400, 0));
            QCOMPARE(h.count->m_editCount[63]->LogFont(), MakeStyleLogFont(11, 400, 0));
            QVERIFY(h.count->m_editCount[10]->isReadOnly());
        }
        ExpectEmptyPages(page, false);
    }

    void theButtonShowsTheChineseIconIn2052() {
        plat::SetUiLanguageOverride(plat::kLangSimplifiedChinese);
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QCOMPARE(dlg->m_dlgBadBlock.m_btnBadBlock->GetIconId(), IDI_ICON_BAD_BLOCK_CN);
        QVERIFY(dlg.Close());
        plat::SetUiLanguageOverride(plat::kLangEnglishUs);
    }

    // With the program's images gone, each failed load is logged under its own icon's name
    // and the button shows no icon.
    void iconLoadFailuresNameTheirIcons() {
        (void)LoadIconResource(IDI_ICON_BAD_BLOCK_EN);  // the images registered once, as the program does
        Q_CLEANUP_RESOURCE(icons);
        apptest::LogLines log;
        {
            CBadBlockDlg page;
            QVERIFY(page.Create());
            QVERIFY(page.m_hIconBadBlock[0].IsNull());
            QVERIFY(page.m_hIconBadBlock[1].IsNull());
            QCOMPARE(page.m_btnBadBlock->GetIconId(), 0);
        }
        Q_INIT_RESOURCE(icons);
        const std::wstring head = L"CBadBlockDlg::LoadIconResource -> Load ";
        for (const wchar_t* name : {L"bad_block_en", L"bad_block_cn"})
            QCOMPARE(log.Count(head + name + L".icon error, error num: 1814"), 1);
        QCOMPARE(log.Count(head), 2);
        QVERIFY(!LoadIconResource(IDI_ICON_BAD_BLOCK_EN).IsNull());
    }

    void aReportFillsGridsLabelsAndLists() {
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        CBadBlockDlg& page = dlg->m_dlgBadBlock;
        QVERIFY(Show(dlg, RichReport(), 9 + 1));
        struct CellCase {
            int ch, ce;
            const wchar_t* original;
            const wchar_t* runtime;
        };
        const CellCase cells[] = {
            {1, 2, L"10", L"4"},  // the two LUNs add up
            {3, 4, L"", L""},     // not valid
            {7, 7, L"0", L"0"},   // valid, no bad block
            {0, 0, L"0", L"0"},   // named by no record
            {2, 1, L"0", L"0"},   // CH 2 CE 1: not the cell of CH 1 CE 2
        };
        for (const CellCase& c : cells) {
            QCOMPARE(Cell(page.m_dlgCountOriginal, c.ch, c.ce), std::wstring(c.original));
            QCOMPARE(Cell(page.m_dlgCountRuntime, c.ch, c.ce), std::wstring(c.runtime));
        }
        for (const CBadBlockCountDlg* count : {&page.m_dlgCountOriginal, &page.m_dlgCountRuntime}) {
            for (int ce = 0; ce < 8; ++ce)
                QCOMPARE(count->m_lblLun[ce]->text(), QString(ce == 2 ? "LUN0,1" : "LUN0"));
        }
        QCOMPARE(Rows(page.m_dlgIndexOriginal), 10);
        QCOMPARE(Rows(page.m_dlgIndexRuntime), 4);
        // In report order; LUN 1's entries after LUN 0's.
        QCOMPARE(Row(page.m_dlgIndexOriginal, 0), std::wstring(L"1|2|0|100|Factory"));
        QCOMPARE(Row(page.m_dlgIndexOriginal, 1), std::wstring(L"1|2|0|102|ProgramFail"));
        QCOMPARE(Row(page.m_dlgIndexOriginal, 8), std::wstring(L"1|2|0|111|EraseFail"));
        QCOMPARE(Row(page.m_dlgIndexOriginal, 9), std::wstring(L"1|2|1|901|ReadFail"));
        QCOMPARE(Row(page.m_dlgIndexRuntime, 0), std::wstring(L"1|2|0|101|LaterBad"));
        QCOMPARE(Row(page.m_dlgIndexRuntime, 2), std::wstring(L"1|2|0|108|LaterBad"));
        QCOMPARE(Row(page.m_dlgIndexRuntime, 3), std::wstring(L"1|2|1|900|LaterBad"));
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void reasonTexts_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        const std::pair<int, const char*> rows[] = {
            {0, "Factory"},   {1, "ProgramFail"}, {2, "EraseFail"}, {3, "ReadFail"},  {5, "ProgramFail"},
            {6, "EraseFail"}, {7, "ReadFail"},    {8, "ReadFail"},  {9, "EraseFail"}, {10, "Undefine"},
            {12, "Undefine"}, {255, "Undefine"}};
        for (const auto& [code, text] : rows) QTest::newRow(text) << code << QString(text);
    }
    void reasonTexts() {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(QString::fromWCharArray(BadBlockListReasonText(code)), text);
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(Show(dlg, Snapshot({Bank(0, 5, 0, {code}, 7)}), 1));
        QCOMPARE(QString::fromStdWString(Row(dlg->m_dlgBadBlock.m_dlgIndexOriginal, 0)),
                 QString("0|5|0|7|") + text);  // every code but 4 is an original bad block
        QCOMPARE(Rows(dlg->m_dlgBadBlock.m_dlgIndexRuntime), 0);
    }

    void aFullReportOf64BanksOf512Entries() {
        std::vector<BankBadBlocks> banks;
        for (int k = 0; k < 64; ++k) {
            std::vector<int> reasons(512);
            for (int i = 0; i < 512; ++i) reasons[i] = (i + k) % 10;
            banks.push_back(Bank(k / 8, k % 8, 0, reasons, k * 1000));
        }
        int laterBad = 0;
        for (const BankBadBlocks& b : banks) laterBad += b.laterBadCount;
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        CBadBlockDlg& page = dlg->m_dlgBadBlock;
        QVERIFY(Show(dlg, Snapshot(banks), 32768 - laterBad));
        QCOMPARE(Rows(page.m_dlgIndexRuntime), laterBad);
        for (int k = 0; k < 64; ++k) {
            const int runtime = banks[k].laterBadCount;
            QCOMPARE(Cell(page.m_dlgCountOriginal, k / 8, k % 8), std::to_wstring(512 - runtime));
            QCOMPARE(Cell(page.m_dlgCountRuntime, k / 8, k % 8), std::to_wstring(runtime));
        }
        // The 512th entry of the last bank is a runtime one ((511 + 63) % 10 = 4), so the
        // last original row is its entry 510 ((510 + 63) % 10 = 3).
        QCOMPARE(Row(page.m_dlgIndexOriginal, Rows(page.m_dlgIndexOriginal) - 1),
                 std::wstring(L"7|7|0|63510|ReadFail"));
        QCOMPARE(Row(page.m_dlgIndexRuntime, laterBad - 1), std::wstring(L"7|7|0|63511|LaterBad"));
    }

    void eachReportReplacesAllFourPages() {
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        CBadBlockDlg& page = dlg->m_dlgBadBlock;
        QVERIFY(Show(dlg, RichReport(), 10));
        QVERIFY(Show(dlg, Snapshot({Bank(0, 0, 2, {3})}), 1));
        QCOMPARE(Row(page.m_dlgIndexOriginal, 0), std::wstring(L"0|0|2|100|ReadFail"));
        QCOMPARE(Rows(page.m_dlgIndexRuntime), 0);
        QCOMPARE(Cell(page.m_dlgCountOriginal, 0, 0), std::wstring(L"1"));
        for (const CBadBlockCountDlg* count : {&page.m_dlgCountOriginal, &page.m_dlgCountRuntime}) {
            QCOMPARE(Cell(*count, 1, 2), std::wstring(L"0"));
            QCOMPARE(Cell(*count, 3, 4), std::wstring(L"0"));  // no longer an invalid bank
            QCOMPARE(count->m_lblLun[0]->text(), QString("LUN2"));
            QCOMPARE(count->m_lblLun[2]->text(), QString("LUN0"));
        }
        // A read that recorded no bank: no position has a bad block.
        QVERIFY(Show(dlg, Snapshot({}), 0));
        QCOMPARE(Cell(page.m_dlgCountRuntime, 0, 0), std::wstring(L"0"));
        QCOMPARE(page.m_dlgCountOriginal.m_lblLun[0]->text(), QString("LUN0"));
        // Records that no successful read filled (never read, or the read failed): nothing.
        QVERIFY(Show(dlg, RichReport(), 10));
        QVERIFY(Show(dlg, Snapshot({Bank(0, 0, 0, {3})}, true, false), 0));
        ExpectEmptyPages(page, true);
    }

    void aDriveWithoutAnOperationClassClearsThePages() {
        sim::ScopedBench bench(apptest::kTwoWithoutOperation);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        CBadBlockDlg& page = dlg->m_dlgBadBlock;
        QVERIFY(Show(dlg, RichReport(), 10));
        // On the Bad Block page, selecting the other drive brings its (missing) records.
        dlg->m_tabTool->TabBar()->setCurrentIndex(3);
        dlg->m_comboDevice->setCurrentIndex(1);
        emit dlg->m_comboDevice->activated(1);
        QVERIFY(WaitUntil([&] { return Rows(page.m_dlgIndexOriginal) == 0; }));
        ExpectEmptyPages(page, true);
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void theInnerTabsSwitchTheirOwnHalfOnly() {
        sim::ScopedBench bench(kNoDrives);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        CBadBlockDlg& page = dlg->m_dlgBadBlock;
        page.m_tabOriginal->TabBar()->setCurrentIndex(1);  // as the user's click does
        QVERIFY(page.m_dlgCountOriginal.isHidden());
        QVERIFY(!page.m_dlgIndexOriginal.isHidden());
        QVERIFY(!page.m_dlgCountRuntime.isHidden());
        QVERIFY(page.m_dlgIndexRuntime.isHidden());
        page.m_tabRuntime->TabBar()->setCurrentIndex(1);
        page.m_tabOriginal->TabBar()->setCurrentIndex(0);
        QVERIFY(!page.m_dlgCountOriginal.isHidden());
        QVERIFY(page.m_dlgIndexOriginal.isHidden());
        QVERIFY(page.m_dlgCountRuntime.isHidden());
        QVERIFY(!page.m_dlgIndexRuntime.isHidden());
    }

    // The worker is ended first, so the dialog logs the request it would post.
    void theButtonRequestsTheBadBlocksOnlyWithASelection() {
        sim::ScopedBench bench(apptest::kTwoWithoutOperation);
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        dlg->FinishTestThread();
        dlg->m_checkSelectAll->setChecked(true);
        apptest::LogLines log;
        QTest::mouseClick(dlg->m_dlgBadBlock.m_btnBadBlock, Qt::LeftButton);
        QCOMPARE(log.Count(apptest::UnpostedRequest(WM_GET_BAD_BLOCK)), 1);
        QVERIFY(dlg->m_bSelectAll);  // sampled with the request
        dlg->m_comboDevice->setCurrentIndex(-1);
        dlg->m_checkSelectAll->setChecked(false);
        QTest::mouseClick(dlg->m_dlgBadBlock.m_btnBadBlock, Qt::LeftButton);
        QCOMPARE(log.Count(L"not posted"), 1);
        QVERIFY(!dlg->m_bSelectAll);  // sampled all the same
    }
};

QTEST_MAIN(BadBlockPageTest)
#include "BadBlockPage_test.moc"
