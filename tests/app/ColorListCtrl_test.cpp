// The colour list: its colour lookups (the first entry wins, a cell's colour over its
// column's), how a cell is drawn (background, selection, text colour, centred text), the
// row height, and the list calls the Bad Block page makes on it.
#include <QHeaderView>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <optional>

#include "app/UiStyles.h"
#include "app/controls/ColorListCtrl.h"

using namespace uistyle;

namespace {

constexpr COLORREF kRed = RGB(200, 0, 0);
constexpr COLORREF kGreen = RGB(0, 160, 0);
constexpr COLORREF kBlue = RGB(0, 0, 220);
constexpr COLORREF kYellow = RGB(250, 240, 100);
constexpr COLORREF kGrey = RGB(180, 180, 180);

// A list of two columns and three rows, "r<row>c<column>".
void Fill(CColorListCtrl& list) {
    list.InsertColumn(0, L"A", LVCFMT_CENTER, 80);
    list.InsertColumn(1, L"B", LVCFMT_CENTER, 80);
    for (int r = 0; r < 3; ++r) {
        list.InsertItem(r, L"r" + std::to_wstring(r) + L"c0");
        list.SetItemText(r, 1, L"r" + std::to_wstring(r) + L"c1");
    }
}

std::optional<COLORREF> Found(bool found, COLORREF colour) { return found ? std::optional(colour) : std::nullopt; }

// What DrawItem left in a cell of 120 x 40 pixels.
struct DrawnCell {
    QImage image;
    COLORREF Corner() const { return FromQColor(image.pixelColor(1, 1)); }
    // Pixels in exactly this colour.
    int Count(COLORREF colour) const {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += FromQColor(image.pixelColor(x, y)) == colour;
        return n;
    }
    // The box of every pixel that is not the background.
    QRect Ink() const {
        const QColor bk = image.pixelColor(1, 1);
        QRect box;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y) != bk) box |= QRect(x, y, 1, 1);
        return box;
    }
};

DrawnCell Draw(const CColorListCtrl& list, int row, int column, bool selected) {
    DrawnCell cell{QImage(120, 40, QImage::Format_RGB32)};
    cell.image.fill(Qt::magenta);  // nothing of it may show through
    QPainter p(&cell.image);
    list.DrawItem(&p, QRect(0, 0, 120, 40), row, column, selected);
    return cell;
}

}  // namespace

class ColorListCtrlTest : public QObject {
    Q_OBJECT

private slots:
    void lookupsFindTheFirstMatchingEntry() {
        CColorListCtrl list;
        COLORREF c = 0;
        QVERIFY(!list.FindColumnBkColor(0, &c));
        QVERIFY(!list.FindColumnTextColor(0, &c));
        QVERIFY(!list.FindItemBkColor(0, 0, &c));
        QVERIFY(!list.FindItemTextColor(0, 0, &c));

        list.SetColumnBkColor(1, kRed);
        list.SetColumnBkColor(1, kGreen);  // never found: the first entry of column 1 wins
        list.SetColumnTextColor(0, kBlue);
        list.SetItemBkColor(1, 2, kYellow);
        list.SetItemBkColor(1, 2, kGrey);
        list.SetItemTextColor(0, 1, kRed);
        struct Case {
            const char* what;
            std::optional<COLORREF> found;
            std::optional<COLORREF> expected;
        };
        auto column = [&](bool (CColorListCtrl::*find)(int, COLORREF*) const, int col) {
            COLORREF v = 0;
            const bool found = (list.*find)(col, &v);
            return Found(found, v);
        };
        auto item = [&](bool (CColorListCtrl::*find)(int, int, COLORREF*) const, int col, int row) {
            COLORREF v = 0;
            const bool found = (list.*find)(col, row, &v);
            return Found(found, v);
        };
        const Case cases[] = {
            {"column bk 1", column(&CColorListCtrl::FindColumnBkColor, 1), kRed},
            {"column bk 0", column(&CColorListCtrl::FindColumnBkColor, 0), std::nullopt},
            {"column text 0", column(&CColorListCtrl::FindColumnTextColor, 0), kBlue},
            {"column text 1", column(&CColorListCtrl::FindColumnTextColor, 1), std::nullopt},
            {"cell bk 1,2", item(&CColorListCtrl::FindItemBkColor, 1, 2), kYellow},
            {"cell bk 2,1 (row and column the other way)", item(&CColorListCtrl::FindItemBkColor, 2, 1), std::nullopt},
            {"cell bk 1,1", item(&CColorListCtrl::FindItemBkColor, 1, 1), std::nullopt},
            {"cell text 0,1", item(&CColorListCtrl::FindItemTextColor, 0, 1), kRed},
            {"cell text 0,2", item(&CColorListCtrl::FindItemTextColor, 0, 2), std::nullopt},
        };
        for (const Case& k : cases) QVERIFY2(k.found == k.expected, k.what);
        QCOMPARE(list.m_listItemBk.size(), std::size_t(2));  // setters append, never replace
        list.SetParams(3, 4);
        QCOMPARE(list.m_nParamA, 3);
        QCOMPARE(list.m_nParamB, 4);
    }

    void cellsAreDrawnInTheirColours() {
        CColorListCtrl list;
        Fill(list);
        QFont big = list.font();
        big.setPixelSize(22);
        big.setBold(true);
        list.setFont(big);  // glyph strokes wide enough to hold pixels of the pure text colour
        const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
        const COLORREF background = list.GetBkColor();
        list.SetColumnBkColor(1, kYellow);
        list.SetItemBkColor(1, 2, kGrey);  // over its column's colour
        list.SetItemBkColor(1, 2, kRed);   // a second entry of the cell: not used
        list.SetColumnTextColor(1, kBlue);
        list.SetItemTextColor(1, 1, kGreen);
        struct Case {
            const char* what;
            int row, column;
            bool selected;
            COLORREF bk, text;
        };
        const Case cases[] = {
            {"no entries", 0, 0, false, background, 0},
            {"column colours", 0, 1, false, kYellow, kBlue},
            {"cell text over column text", 1, 1, false, kYellow, kGreen},
            {"first cell entry over the column", 2, 1, false, kGrey, kBlue},
            {"selected: highlight, default text", 0, 0, true, highlight, 0},
            {"selected: highlight, cell text kept", 1, 1, true, highlight, kGreen},
            {"selected: highlight over the cell colour", 2, 1, true, highlight, kBlue},
        };
        for (const Case& c : cases) {
            const DrawnCell cell = Draw(list, c.row, c.column, c.selected);
            QVERIFY2(cell.Corner() == c.bk, c.what);
            QVERIFY2(cell.Count(c.text) > 0, c.what);
            QVERIFY2(cell.Count(FromQColor(QColor(Qt::magenta))) == 0, c.what);
            // Centred both ways within a pixel or two.
            const QRect ink = cell.Ink();
            QVERIFY2(std::abs((ink.left() + ink.right()) - 119) <= 3, c.what);
            QVERIFY2(std::abs((ink.top() + ink.bottom()) - 39) <= 6, c.what);
        }
    }

    void theListShowsItsRowsThroughTheDelegate() {
        CColorListCtrl list;
        Fill(list);
        list.resize(200, 120);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QImage shot = list.grab().toImage();
        const QRect cell = list.visualRect(list.model()->index(1, 0));
        // The cell's background is the list's own, with black text in the middle.
        const QPoint origin = list.viewport()->mapTo(&list, cell.topLeft());
        QCOMPARE(FromQColor(shot.pixelColor(origin + QPoint(2, 2))), list.GetBkColor());
        int dark = 0;
        for (int x = cell.width() / 4; x < cell.width() * 3 / 4; ++x)
            for (int y = 0; y < cell.height(); ++y) dark += shot.pixelColor(origin + QPoint(x, y)).lightness() < 100;
        QVERIFY(dark > 0);
    }

    void rowHeight() {
        CColorListCtrl list;
        Fill(list);
        const int system = list.rowHeight(0);
        QCOMPARE(system, list.SystemRowHeight());
        int measured = 17;
        list.MeasureItem(&measured);
        QCOMPARE(measured, 17);  // no height of its own: the system's stays
        list.SetRowHeight(40);
        QCOMPARE(list.rowHeight(0), 40);
        QCOMPARE(list.rowHeight(2), 40);
        list.MeasureItem(&measured);
        QCOMPARE(measured, 40);
        list.SetRowHeight(0);
        QCOMPARE(list.rowHeight(0), system);
        list.SetRowHeight(-5);
        QCOMPARE(list.rowHeight(1), system);
    }

    void listCalls() {
        CColorListCtrl list;
        QCOMPARE(list.InsertItem(0, L"x"), -1);  // no column yet
        Fill(list);
        QCOMPARE(list.GetItemCount(), 3);
        QCOMPARE(list.GetColumnCount(), 2);
        QCOMPARE(list.GetColumnWidth(1), 80);

        // A column in the middle keeps every text in its own column.
        QCOMPARE(list.InsertColumn(1, L"mid", LVCFMT_LEFT, 30), 1);
        QCOMPARE(list.GetColumnHeading(1), std::wstring(L"mid"));
        QCOMPARE(list.GetItemText(2, 0), std::wstring(L"r2c0"));
        QCOMPARE(list.GetItemText(2, 1), std::wstring());
        QCOMPARE(list.GetItemText(2, 2), std::wstring(L"r2c1"));
        QVERIFY(list.DeleteColumn(0));
        QCOMPARE(list.GetItemText(0, 1), std::wstring(L"r0c1"));
        QVERIFY(!list.DeleteColumn(2));

        // A row in the middle, texts set and read, out-of-range calls refused.
        QCOMPARE(list.InsertItem(1, L"new"), 1);
        QCOMPARE(list.GetItemText(1, 0), std::wstring(L"new"));
        QCOMPARE(list.GetItemText(2, 1), std::wstring(L"r1c1"));
        QCOMPARE(list.InsertItem(99, L"last"), 4);
        QVERIFY(list.SetItemText(4, 1, L"z"));
        QVERIFY(!list.SetItemText(5, 0, L"z"));
        QVERIFY(!list.SetItemText(0, 2, L"z"));
        QCOMPARE(list.GetItemText(-1, 0), std::wstring());
        QCOMPARE(list.GetItemText(0, 7), std::wstring());

        // Every row at once; a short last row is completed.
        list.SetAllItems({"a", "b", "c"});
        QCOMPARE(list.GetItemCount(), 2);
        QCOMPARE(list.GetItemText(1, 0), std::wstring(L"c"));
        QCOMPARE(list.GetItemText(1, 1), std::wstring());
        QVERIFY(list.DeleteAllItems());
        QCOMPARE(list.GetItemCount(), 0);
        QCOMPARE(list.GetColumnCount(), 2);  // the columns stay
    }
};

QTEST_MAIN(ColorListCtrlTest)
#include "ColorListCtrl_test.moc"
