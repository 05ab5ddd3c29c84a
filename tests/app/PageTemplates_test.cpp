// The templates of the "Bad Block" page, its two sub-pages and the "Running Info" page,
// control by control against the positions and sizes their descriptions give; and every
// push button of the main window showing its whole label at the template's size.
#include <QFontInfo>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QTest>

#include "app/UiResource.h"
#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/TemplatePositions.h"

using apptest::ControlPosition;
using apptest::kNotGiven;

namespace {

// Each entry gives a control id, a name, its x and y, then its width and height in dialog units;
// only the two IDC_STATIC captions carry a name, as they share one id.
const std::vector<ControlPosition>& BadBlockPage() {
    static const std::vector<ControlPosition> table = {
        {1203, "", 18, 11, 36, 14},
        {1209, "", 7, 60, 263, 168},
        {1210, "", 277, 60, 263, 168},
        // The two captions are placed, not sized.
        {IDC_STATIC, "IDC_STATIC_ORIGINAL_BAD_BLOCK", 7, 45, kNotGiven, kNotGiven},
        {IDC_STATIC, "IDC_STATIC_RUNTIME_BAD_BLOCK", 278, 45, kNotGiven, kNotGiven},
    };
    return table;
}

// Written out from the count page's description: the x of each CE column, the y of each
// channel row, the cell ids by channel r and chip enable c.
const std::vector<ControlPosition>& BadBlockCountPage() {
    // The lambda runs once, on the first call, and builds the count page's 88 entries: 8 header
    // labels, 8 more labels, 8 channel labels and 64 cells.
    static const std::vector<ControlPosition> table = [] {
        const int labelX[8] = {43, 71, 98, 125, 152, 178, 206, 232};
        const int channelY[8] = {34, 48, 62, 76, 90, 103, 118, 132};
        const int channelId[8] = {1028, 1092, 1093, 1094, 1095, 1096, 1097, 1098};
        const int cellX[8] = {42, 69, 96, 122, 150, 176, 203, 230};
        std::vector<ControlPosition> t;
        // CE header labels use ids 1099 to 1106, all at y 8.
        for (int c = 0; c < 8; ++c) t.push_back({1099 + c, "", labelX[c], 8, kNotGiven, kNotGiven});
        // The second label row uses ids 1107 to 1114 at y 19, at the same x as the headers above
        // it.
        for (int c = 0; c < 8; ++c) t.push_back({1107 + c, "", labelX[c], 19, kNotGiven, kNotGiven});
        // Channel labels sit at x 13, one per row.
        for (int r = 0; r < 8; ++r) t.push_back({channelId[r], "", 13, channelY[r], kNotGiven, kNotGiven});
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
                // Column 0 uses 1027 for row 0 and 1028 + r below it, so 1028 itself stays with
                // channel 0's label. The other columns count down their rows from 1036: c 2, r 3
                // gives 1036 + 8 + 3 = 1047.
                const int id = c == 0 ? (r == 0 ? 1027 : 1028 + r) : 1036 + 8 * (c - 1) + r;
                // Cells are 14 units apart from y 32, so row 7 stands at 130; each cell is 25 by
                // 12.
                t.push_back({id, "", cellX[c], 32 + 14 * r, 25, 12});
            }
        }
        return t;
    }();
    return table;
}

const std::vector<ControlPosition>& BadBlockIndexPage() {
    // The index page holds one control, the list.
    static const std::vector<ControlPosition> table = {{1208, "", 9, 9, 245, 155}};
    return table;
}

const std::vector<ControlPosition>& RunningInfoPage() {
    static const std::vector<ControlPosition> table = {
        {1217, "", 83, 14, 51, 14},   {1218, "", 41, 34, 47, 10},   {1220, "", 155, 34, 27, 10},
        {1216, "", 17, 50, 81, 142},  {1219, "", 127, 50, 81, 142}, {1226, "", 314, 33, 33, 8},
        {1221, "", 233, 48, 184, 14}, {1222, "", 428, 47, 50, 14},  {1224, "", 428, 70, 50, 14},
        {1230, "", 367, 93, 50, 14},  {1225, "", 428, 93, 50, 14},  {1231, "", 314, 137, 50, 14},
        {1232, "", 235, 158, 67, 56}, {1233, "", 372, 158, 67, 56},
    };
    return table;
}

}  // namespace

class PageTemplatesTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    // The prompt is installed for every test in initTestCase and removed in cleanupTestCase.
    UiScriptedPrompt prompt_;

private slots:
    void initTestCase() { SetUiPrompt(&prompt_); }
    void cleanupTestCase() {
        SetUiPrompt(nullptr);
        // everyButtonShowsItsWholeLabel leaves its last row's language set, so the override is
        // cleared here.
        plat::SetUiLanguageOverride(0);
    }
    void controlsStandWhereDescribed_data() {
        QTest::addColumn<int>("dialog");
        QTest::addColumn<int>("cx");
        QTest::addColumn<int>("cy");
        QTest::addColumn<const std::vector<ControlPosition>*>("table");
        // Each row gives the dialog's own template size in dialog units and the table its controls
        // must match.
        QTest::newRow("158 Bad Block") << IDD_BAD_BLOCK << 564 << 274 << &BadBlockPage();
        QTest::newRow("162 BadBlockCount") << IDD_BAD_BLOCK_COUNT << 281 << 176 << &BadBlockCountPage();
        QTest::newRow("164 BadBlockIndex") << IDD_BAD_BLOCK_INDEX << 266 << 176 << &BadBlockIndexPage();
        QTest::newRow("168 Running Info") << IDD_DEBUG_INFO << 485 << 295 << &RunningInfoPage();
    }
    void controlsStandWhereDescribed() {
        QFETCH(int, dialog);
        QFETCH(int, cx);
        QFETCH(int, cy);
        QFETCH(const std::vector<ControlPosition>*, table);
        // The template is checked on its own first. Then the page built from it is checked for its
        // size in pixels and for each widget's place.
        const auto inTemplate = apptest::TemplatePositionMismatches(dialog, cx, cy, *table);
        QVERIFY2(inTemplate.empty(), apptest::JoinLines(inTemplate).c_str());
        UiDialog page(dialog);
        QVERIFY(page.Create());
        QCOMPARE(page.size(), MapDialogRect(UiRect::FromXywh(0, 0, cx, cy)).ToQRect().size());
        const auto onScreen = apptest::WidgetPositionMismatches(page, *table);
        QVERIFY2(onScreen.empty(), apptest::JoinLines(onScreen).c_str());
    }

    // The templates size their buttons for a narrower dialog font than ours: each label
    // must still fit inside its button's frame, in the dialog font's height, with the
    // button at its template size ("GenWSRdtLog" was cut at both ends).
    void everyButtonShowsItsWholeLabel_data() {
        QTest::addColumn<int>("language");
        QTest::newRow("English") << int(plat::kLangEnglishUs);
        QTest::newRow("Chinese") << int(plat::kLangSimplifiedChinese);
    }
    void everyButtonShowsItsWholeLabel() {
        QFETCH(int, language);
        // The language is set before the dialog opens, so the labels are built in that language.
        plat::SetUiLanguageOverride(static_cast<std::uint16_t>(language));
        sim::ScopedBench bench("; no drives\n");
        apptest::MainDialog dlg;
        QVERIFY(dlg.Open());
        QStringList checked;
        for (QPushButton* button : dlg->findChildren<QPushButton*>()) {
            // CButtonST buttons and buttons without text are skipped.
            if (qobject_cast<CButtonST*>(button) || button->text().isEmpty()) continue;  // icons, drawn apart
            const QString name = button->objectName() + " \"" + button->text() + "\"";
            const int frame = button->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
            const int label = QFontMetrics(button->font()).horizontalAdvance(button->text());
            // The label's advance must fit the face, which is the width less a frame on each side.
            // For example, a 100-pixel button with a 2-pixel frame leaves 96 pixels.
            QVERIFY2(label <= button->width() - 2 * frame,
                     qPrintable(name + QString(": %1 pixels in a face of %2").arg(label).arg(button->width() - 2 * frame)));
            QVERIFY2(QFontInfo(button->font()).pixelSize() == kDialogFontPixelHeight, qPrintable(name));
            checked << button->objectName();
        }
        // This stops the loop from passing with nothing checked if either log button were missing,
        // unlabelled or drawn as a CButtonST.
        QVERIFY2(checked.contains("IDC_BUTTON_GEN_WS_RDT_LOG") && checked.contains("IDC_BUTTON_GEN_RDT_LOG"),
                 qPrintable(checked.join(", ")));
        const UiControlSpec* spec = FindDialogTemplate(IDD_DEBUG_INFO)->Find(IDC_BUTTON_GEN_WS_RDT_LOG);
        // The button must keep its template size, so the label fits without the button growing.
        QCOMPARE(dlg->m_dlgDebugInfo.GetDlgItem(IDC_BUTTON_GEN_WS_RDT_LOG)->size(),
                 MapDialogRect(UiRect::FromXywh(0, 0, spec->cx, spec->cy)).ToQRect().size());
        QVERIFY(dlg.Close());
    }

    // Checks the checker itself: a y changed from 9 to 10, an id the template lacks, and a dialog
    // size of 170 against the template's 176. Each fault must come back as its own line, in the
    // order size, coordinates, missing ids, count.
    void aMistypedCoordinateIsNamed() {
        std::vector<ControlPosition> wrong = BadBlockIndexPage();
        wrong[0].y = 10;
        // Id 4242 is not in the template, so it is reported missing and raises the table's count
        // to 2.
        wrong.push_back({4242, "", 1, 1, 1, 1});
        const auto found = apptest::TemplatePositionMismatches(IDD_BAD_BLOCK_INDEX, 266, 170, wrong);
        const std::vector<std::string> expected = {"size 266 x 176, expected 266 x 170", "1208 y 9, expected 10",
                                                   "4242 missing", "1 controls, the table has 2"};
        QCOMPARE(found, expected);
    }
};

// Runs every private slot of PageTemplatesTest, with initTestCase first and cleanupTestCase last.
QTEST_MAIN(PageTemplatesTest)
#include "PageTemplates_test.moc"
