// The framework layer the dialog and pages stand on: dialog units, templates and control
// lookup, pages in tab controls, keys and closing, the status bar, icons by language, the
// prompt service, timers and posting to the UI thread.  The styled controls have their own
// test (UiStyledControls_test.cpp).
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <atomic>
#include <functional>
#include <set>
#include <thread>

#include "app/UiDialog.h"
#include "app/UiDialogUnits.h"
#include "app/UiIcons.h"
#include "app/UiListCtrl.h"
#include "app/UiQtPrompt.h"
#include "app/UiResource.h"
#include "app/UiScriptedPrompt.h"
#include "app/UiStatusBar.h"
#include "app/UiStyles.h"
#include "app/UiTabCtrl.h"
#include "app/controls/ButtonST.h"
#include "app/controls/StyleComboBox.h"
#include "app/controls/StyleEdit.h"
#include "app/controls/StyleStatic.h"
#include "platform/ui_language.h"

using namespace uistyle;

namespace {

// A dialog that counts what the framework calls on it.
class ProbeDialog : public UiDialog {
public:
    using UiDialog::UiDialog;
    // Counters for the overrides below, read by the key, close and modal tests.
    int okCount = 0, cancelCount = 0, closeCount = 0;
    std::vector<std::uintptr_t> ticks;
    // Optional hook called after each tick is recorded, used to kill a timer from inside its own
    // handler.
    std::function<void(std::uintptr_t)> onTick;

    void OnOK() override {
        ++okCount;
        // Passes on to the base, so OK still ends a modal run the way the base does.
        UiDialog::OnOK();
    }
    void OnCancel() override { ++cancelCount; }  // like the main dialog: Esc does not end it

protected:
    // Only counts, so the close box alone leaves the window open.
    void OnClose() override { ++closeCount; }
    void OnTimer(std::uintptr_t id) override {
        ticks.push_back(id);
        if (onTick) onTick(id);
    }
};

// Calls fn on the first visible top-level widget of type T once one appears.
template <class T>
void WhenShown(std::function<void(T*)> fn) {
    // Polls every 10 ms because the window under test is opened by a blocking call; the timer's
    // handler runs inside that call's own event loop.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, fn] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
                // Stops and frees the timer before calling fn, so fn runs once even if it opens
                // another window.
                poll->stop();
                poll->deleteLater();
                fn(t);
                return;
            }
        }
    });
    poll->start(10);
}


}  // namespace

class UiFrameworkTest : public QObject {
    Q_OBJECT

private slots:
    // Resets the language override after each test so that a language test does not carry over
    // into the next one.
    void cleanup() { plat::SetUiLanguageOverride(0); }

    // --- Dialog units ----------------------------------------------------------------
    void dialogUnitsToPixels_data() {
        QTest::addColumn<int>("dlu");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        // x = dlu * 6 / 4, y = dlu * 13 / 8, halves rounded away from zero.
        QTest::newRow("0") << 0 << 0 << 0;
        QTest::newRow("1") << 1 << 2 << 2;
        QTest::newRow("2") << 2 << 3 << 3;
        QTest::newRow("3") << 3 << 5 << 5;
        // For 4 units, x = 24 / 4 = 6 exactly, while y = 52 / 8 = 6.5 rounds up to 7.
        QTest::newRow("4") << 4 << 6 << 7;
        QTest::newRow("8") << 8 << 12 << 13;
        QTest::newRow("11") << 11 << 17 << 18;
        // Negative values also round away from zero: -1 gives -1.5 and -1.625, both -2.
        QTest::newRow("-1") << -1 << -2 << -2;
        QTest::newRow("-4") << -4 << -6 << -7;
        // 607 units give 3642 / 4 = 910.5, so 911 wide, and 7891 / 8 = 986.375, so 986; the main
        // dialog's 911 x 616 uses 607 for x and 379 for y.
        QTest::newRow("main dialog width/height") << 607 << 911 << 986;
        // 379 gives 568.5, rounded to 569, and 4927 / 8 = 615.875, rounded to 616.
        QTest::newRow("379") << 379 << 569 << 616;
    }
    void dialogUnitsToPixels() {
        QFETCH(int, dlu);
        QFETCH(int, x);
        QFETCH(int, y);
        QCOMPARE(DluToPixelsX(dlu), x);
        QCOMPARE(DluToPixelsY(dlu), y);
    }

    void mapDialogRectMapsEachEdge() {
        // The tab control of the main dialog: 1,76 596x284.  Each edge is mapped, so its
        // height is 585 - 124 = 461 where mapping 284 alone gives 462.
        QCOMPARE(MapDialogRect(UiRect::FromXywh(1, 76, 596, 284)), (UiRect{2, 124, 896, 585}));
        QCOMPARE(DluToPixelsY(284), 462);
        // A zero divisor gives 0 rather than a fault.
        QCOMPARE(MulDiv(7, 3, 0), 0);
        // -21 / -2 = 10.5, and the half rounds away from zero to 11.
        QCOMPARE(MulDiv(-7, 3, -2), 11);
    }

    // --- Templates and controls ------------------------------------------------------
    void templatesAreConsistent() {
        // Each listed template must appear in AllDialogTemplates, and no other may.
        const std::set<int> expected = {IDD_ABOUTBOX,  IDD_DRIVECRAFTS_DIALOG, IDD_CLEAN_SMART,
                                        IDD_UPDATE_INFO, IDD_FW_LOG,            IDD_BAD_BLOCK,
                                        IDD_BAD_BLOCK_COUNT, IDD_BAD_BLOCK_INDEX, IDD_DEBUG_INFO};
        std::set<int> seen;
        for (const UiDialogTemplate& t : AllDialogTemplates()) {
            seen.insert(t.id);
            std::set<int> ids;
            std::set<std::string> names;
            for (const UiControlSpec& c : t.controls) {
                QVERIFY2(!c.name.empty(), t.name.c_str());
                QVERIFY2(names.insert(c.name).second, c.name.c_str());
                // IDC_STATIC may repeat within a template; any other id must be unique in it.
                if (c.id != IDC_STATIC) QVERIFY2(ids.insert(c.id).second, c.name.c_str());
                const bool combo = c.kind == UiControlKind::ComboBox || c.kind == UiControlKind::StyleComboBox;
                // Controls must lie inside their template. Combo boxes are exempt from the bottom
                // edge because their template height includes the dropped list.
                QVERIFY2(c.x >= 0 && c.y >= 0 && c.x + c.cx <= t.cx && (combo || c.y + c.cy <= t.cy),
                         (t.name + " " + c.name).c_str());
            }
        }
        QCOMPARE(seen, expected);
        // 88 controls in all; the 64 matches the 8 by 8 grid of cells that the cell test below
        // walks.
        QCOMPARE(FindDialogTemplate(IDD_BAD_BLOCK_COUNT)->controls.size(), std::size_t(8 + 8 + 8 + 64));
        // An unknown id gives nullptr, not an empty template.
        QVERIFY(FindDialogTemplate(999) == nullptr);
    }

    void controlsAreFoundByIdAndByName() {
        UiDialog dlg(IDD_DRIVECRAFTS_DIALOG);
        QVERIFY(dlg.Create());
        QCOMPARE(dlg.objectName(), QString("IDD_DRIVECRAFTS_DIALOG"));
        // The template's 607 x 379 units map to 911 x 616 pixels.
        QCOMPARE(dlg.size(), QSize(911, 616));

        QWidget* scan = dlg.findChild<QWidget*>("IDC_BUTTON_SCAN");
        // The object name is the control's id name, so findChild and GetDlgItem reach the same
        // widget.
        QVERIFY(scan && scan == dlg.GetDlgItem(IDC_BUTTON_SCAN));
        QCOMPARE(GetDlgCtrlID(scan), IDC_BUTTON_SCAN);
        QVERIFY(dlg.Item<CButtonST>(IDC_BUTTON_SCAN));
        QVERIFY(dlg.Item<CStyleComboBox>(IDC_COMBO_DEVICE));
        QVERIFY(dlg.Item<UiTabCtrl>(IDC_TAB_TOOL));
        QCOMPARE(dlg.Item<QCheckBox>(IDC_CHECK_SELECT_ALL)->text(), QString("SELECT ALL"));
        QVERIFY(dlg.Item<CStyleEdit>(IDC_EDIT_CAPACITY)->isReadOnly());
        QCOMPARE(dlg.Item<CStyleStatic>(IDC_STATIC_DEVICE_LIST)->StaticStyle() & SS_TYPEMASK, SS_RIGHT);
        // Item<T> returns nullptr when the widget is not a T, even though the id exists.
        QVERIFY(dlg.Item<QCheckBox>(IDC_COMBO_DEVICE) == nullptr);  // another kind
        QVERIFY(dlg.GetDlgItem(4242) == nullptr);
        // Labels share IDC_STATIC, so looking it up finds nothing.
        QVERIFY(dlg.GetDlgItem(IDC_STATIC) == nullptr);

        // The QRect form of {2, 124, 896, 585}: width 896 - 2 = 894, height 585 - 124 = 461.
        QCOMPARE(dlg.GetDlgItem(IDC_TAB_TOOL)->geometry(), QRect(2, 124, 894, 461));
        QCOMPARE(dlg.GetDlgItem(IDC_EDIT_MODEL_NAME)->geometry(), MapDialogRect(UiRect::FromXywh(66, 31, 147, 12)).ToQRect());
        // A closed combo box is as high as its selection field, not its dropped list.
        QVERIFY(dlg.GetDlgItem(IDC_COMBO_DEVICE)->height() < DluToPixelsY(151));

        QVERIFY(dlg.SetDlgItemText(IDC_EDIT_CAPACITY, L"1.00 GB"));
        QCOMPARE(dlg.GetDlgItemText(IDC_EDIT_CAPACITY), std::wstring(L"1.00 GB"));
        // A tab control takes no text, so the call reports false.
        QVERIFY(!dlg.SetDlgItemText(IDC_TAB_TOOL, L"x"));

        auto* extra = dlg.CreateControl<QLabel>(4100, "IDC_STATIC_EXTRA", 10, 20, 40, 8);
        QCOMPARE(dlg.GetDlgItem(4100), extra);
        // Worked: left 10 to 15, top 20 to 32.5 to 33, right 50 to 75, bottom 28 to 45.5 to 46, so
        // 60 wide and 13 high.
        QCOMPARE(extra->geometry(), QRect(15, 33, 60, 13));
    }

    void theMainWindowIsATopLevelWindowWithAMinimiseBox() {
        UiDialog main(IDD_DRIVECRAFTS_DIALOG);
        QVERIFY(main.Create());
        const Qt::WindowFlags flags = main.windowFlags();
        QCOMPARE(flags & Qt::WindowType_Mask, Qt::Window);
        for (Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                                    Qt::WindowCloseButtonHint})
            QVERIFY(flags.testFlag(hint));
        // No maximise button, although the window can still be resized.
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
        QVERIFY(main.minimumSize() != main.maximumSize());  // the sizing border
        // A box stays a dialog of fixed size, without a minimise box.
        UiDialog about(IDD_ABOUTBOX);
        QVERIFY(about.Create());
        QCOMPARE(about.windowFlags() & Qt::WindowType_Mask, Qt::Dialog);
        QVERIFY(!about.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        // Equal minimum and maximum sizes keep the box from being resized.
        QCOMPARE(about.minimumSize(), about.maximumSize());
    }

    void theDroppedListKeepsToTheTemplateHeight() {
        UiDialog dlg(IDD_DRIVECRAFTS_DIALOG);
        QVERIFY(dlg.Create());
        // Starts at the screen's top, so the first case has room below the field.
        dlg.move(0, 0);
        dlg.show();
        auto* combo = dlg.Item<CStyleComboBox>(IDC_COMBO_DEVICE);
        // 151 dialog units hold the selection field and the list together.
        const int total = MapDialogRect(UiRect::FromXywh(66, 7, 293, 151)).Height();
        QCOMPARE(combo->DroppedHeight(), total);
        struct Case {
            int items;
            int windowY;
            bool full, above;
        };
        // Near the screen's bottom the list opens above the field.
        const int low = dlg.screen()->availableGeometry().bottom() - 150;
        // 40 items at the top fill the list below the field; 2 items give a shorter list below it;
        // 40 items near the screen's bottom fill the list above it.
        const Case cases[] = {{40, 0, true, false}, {2, 0, false, false}, {40, low, true, true}};
        for (const Case& c : cases) {
            dlg.move(0, c.windowY);
            combo->clear();
            for (int i = 0; i < c.items; ++i) combo->addItem(QStringLiteral("Drive %1").arg(i));
            // Selects the last item, so the check at the end shows that the list scrolls it into
            // view.
            combo->setCurrentIndex(c.items - 1);
            combo->showPopup();
            const QWidget* popup = combo->view()->window();
            const bool shown = popup->isVisible();
            const QRect at = popup->geometry();
            const QRect current = combo->view()->visualRect(combo->view()->currentIndex());
            const int viewHeight = combo->view()->viewport()->height();
            const int row = combo->view()->sizeHintForRow(0);
            combo->hidePopup();  // before any check, so that no list stays open
            QVERIFY(shown);
            const int list = total - combo->height();
            if (c.full) QCOMPARE(at.height(), list);
            else QVERIFY(at.height() < list && at.height() >= 2 * row);
            const QPoint field = combo->mapToGlobal(QPoint(0, 0));
            QCOMPARE(at.x(), field.x());
            // Above, the list's bottom meets the field's top; below, its top meets the field's
            // bottom.
            QCOMPARE(at.y(), c.above ? field.y() - at.height() : field.y() + combo->height());
            // The selected drive is in view.
            QVERIFY(current.top() >= 0 && current.bottom() < viewHeight);
        }
    }

    void multiLineEditsUseCrLf() {
        UiDialog page(IDD_DEBUG_INFO);
        QVERIFY(page.Create());
        QVERIFY(page.SetDlgItemText(IDC_EDIT_DIE_MAP1, L"CH0:\r\nCE1\r\n"));
        QCOMPARE(page.GetDlgItemText(IDC_EDIT_DIE_MAP1), std::wstring(L"CH0:\r\nCE1\r\n"));
        // The widget holds plain \n; CRLF appears only at SetDlgItemText and GetDlgItemText.
        QCOMPARE(page.Item<QPlainTextEdit>(IDC_EDIT_DIE_MAP1)->toPlainText(), QString("CH0:\nCE1\n"));
        QVERIFY(page.Item<QPlainTextEdit>(IDC_EDIT_ORIGIN_CE)->isReadOnly());
        // Not every multi-line edit is read-only: DIE_MAP2 is editable.
        QVERIFY(!page.Item<QPlainTextEdit>(IDC_EDIT_DIE_MAP2)->isReadOnly());
    }

    void badBlockCellsByChannelAndChipEnable_data() {
        QTest::addColumn<int>("ch");
        QTest::addColumn<int>("ce");
        QTest::addColumn<int>("id");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("y");
        // ch0 ce0 is 1027; ch1 to ch7 of ce0 are 1029 to 1035, with 1028 between them. From ce1
        // on, id = 1036 + 8 * (ce - 1) + ch, so ch3 ce4 = 1036 + 24 + 3 = 1063.
        QTest::newRow("ch0 ce0") << 0 << 0 << 1027 << 42 << 32;
        // Rows step 14 units per channel, y = 32 + 14 * ch, so ch7 sits at 130.
        QTest::newRow("ch1 ce0") << 1 << 0 << 1029 << 42 << 46;
        QTest::newRow("ch7 ce0") << 7 << 0 << 1035 << 42 << 130;
        QTest::newRow("ch0 ce1") << 0 << 1 << 1036 << 69 << 32;
        QTest::newRow("ch7 ce1") << 7 << 1 << 1043 << 69 << 130;
        QTest::newRow("ch3 ce4") << 3 << 4 << 1063 << 150 << 74;
        QTest::newRow("ch7 ce7") << 7 << 7 << 1091 << 230 << 130;
    }
    void badBlockCellsByChannelAndChipEnable() {
        QFETCH(int, ch);
        QFETCH(int, ce);
        QFETCH(int, id);
        QFETCH(int, x);
        QFETCH(int, y);
        UiDialog page(IDD_BAD_BLOCK_COUNT);
        QVERIFY(page.Create());
        QCOMPARE(BadBlockCellId(ch, ce), id);
        auto* cell = page.Item<CStyleEdit>(id);
        QVERIFY(cell);
        QCOMPARE(cell->objectName(), QString("IDC_EDIT_CH%1_CE%2").arg(ch).arg(ce));
        // Each cell is 25 by 12 units at the row's x and y.
        QCOMPARE(cell->geometry(), MapDialogRect(UiRect::FromXywh(x, y, 25, 12)).ToQRect());
        QVERIFY(cell->isReadOnly());
        // The channel labels (1028, 1092-1098) are plain labels beside the cells.
        QLabel* label = page.Item<QLabel>(BadBlockChannelLabelId(ch));
        QVERIFY(label && !qobject_cast<CStyleStatic*>(label));
        QCOMPARE(label->text(), QString("CH%1").arg(ch));
        // LUN label ids run on from IDC_STATIC_LUN0, one per chip enable.
        QCOMPARE(page.Item<CStyleStatic>(IDC_STATIC_LUN0 + ce)->text(), QString("LUN%1").arg(ce));
    }

    // --- Pages, keys and closing -----------------------------------------------------
    void pageIsAChildPlacedInTheTabControl() {
        UiDialog main(IDD_DRIVECRAFTS_DIALOG);
        QVERIFY(main.Create());
        auto* tab = main.Item<UiTabCtrl>(IDC_TAB_TOOL);
        // InsertItem returns the index of the new item.
        QCOMPARE(tab->InsertItem(0, L"Tools"), 0);
        QCOMPARE(tab->InsertItem(1, L"UpdateInfo"), 1);
        UiDialog page(IDD_CLEAN_SMART);
        QVERIFY(page.Create(tab));
        QCOMPARE(page.parentWidget(), tab);
        QVERIFY(!page.isWindow());
        // A page starts hidden.
        QVERIFY(page.isHidden());  // shown by its owner

        UiRect r = tab->GetClientRect();
        // The client rect is the whole 894 x 461 of the tab control from the template.
        QCOMPARE(r, (UiRect{0, 0, 894, 461}));
        r.top += 25;
        r.bottom -= 4;
        r.left += 3;
        r.right -= 4;
        // Insets of 3 left, 25 top, 4 right and 4 bottom give {3, 25, 890, 457}, so the page is
        // 887 x 432 at 3,25.
        page.MoveWindow(r);
        page.ShowWindow(true);
        QCOMPARE(page.geometry(), QRect(3, 25, 887, 432));
        // The 25 pixel top inset has to clear the tab bar, which must be no more than 20 high.
        QVERIFY(tab->TabBar()->height() <= 20);
        // A page's controls are its own.
        QVERIFY(page.Item<CButtonST>(IDC_BUTTON_SECURITY_ERASE));
        // Lookups stay within one dialog: the main dialog does not find the page's controls.
        QVERIFY(main.GetDlgItem(IDC_BUTTON_SECURITY_ERASE) != page.GetDlgItem(IDC_BUTTON_SECURITY_ERASE));

        QSignalSpy sel(tab, &UiTabCtrl::selChanged);
        // SetCurSel returns the previous selection, here 0.
        QCOMPARE(tab->SetCurSel(1), 0);
        QCOMPARE(sel.count(), 0);  // only the user's choice notifies
        // An index past the two items returns -1 and leaves the selection at 1.
        QCOMPARE(tab->SetCurSel(7), -1);
        QCOMPARE(tab->GetCurSel(), 1);
    }

    void keysAndTheCloseBox() {
        ProbeDialog main(IDD_DRIVECRAFTS_DIALOG);
        QVERIFY(main.Create());
        auto* tab = main.Item<UiTabCtrl>(IDC_TAB_TOOL);
        ProbeDialog page(IDD_FW_LOG);
        QVERIFY(page.Create(tab));
        page.ShowWindow(true);
        main.show();
        // Key clicks need an exposed window before they reach the widgets.
        QVERIFY(QTest::qWaitForWindowExposed(&main));

        // Esc on a page goes to the window's cancel; the page stays.
        QTest::keyClick(page.GetDlgItem(IDC_EDIT_DUMP_PATH), Qt::Key_Escape);
        QCOMPARE(main.cancelCount, 1);
        QCOMPARE(page.cancelCount, 0);
        QVERIFY(page.isVisible() && main.isVisible());

        // Enter in a page's edit is the page's OK, which does not hide it.
        page.GetDlgItem(IDC_EDIT_DUMP_PATH)->setFocus();
        QTest::keyClick(page.GetDlgItem(IDC_EDIT_DUMP_PATH), Qt::Key_Return);
        QCOMPARE(page.okCount, 1);
        QCOMPARE(main.okCount, 0);
        QVERIFY(page.isVisible());

        // Enter on a focused button clicks it.
        int dumps = 0;
        // MapCommand binds the button's id to the lambda and reports success.
        QVERIFY(page.MapCommand(IDC_BUTTON_DUMP, [&] { ++dumps; }));
        page.GetDlgItem(IDC_BUTTON_DUMP)->setFocus();
        QTest::keyClick(page.GetDlgItem(IDC_BUTTON_DUMP), Qt::Key_Return);
        QCOMPARE(dumps, 1);
        // The button press did not also count as the page's OK.
        QCOMPARE(page.okCount, 1);

        // The close box asks the dialog; it stays until the dialog ends itself.
        main.close();
        // close() reaches OnClose, which only counts.
        QCOMPARE(main.closeCount, 1);
        QVERIFY(main.isVisible());
        // Only DestroyWindow ends the main dialog: it hides it and marks it destroyed.
        main.DestroyWindow();
        QVERIFY(!main.isVisible());
        QVERIFY(main.IsDestroyed());
    }

    void modalRunsEndAsTheDialogSays() {
        ProbeDialog about(IDD_ABOUTBOX);
        // singleShot 0 fires once DoModal's loop is running, so the key reaches the shown box.
        QTimer::singleShot(0, &about, [&] { QTest::keyClick(&about, Qt::Key_Return); });
        QCOMPARE(about.DoModal(), IDOK);  // the default button is IDOK, which is OnOK
        QCOMPARE(about.okCount, 1);
        // The box's title comes from its template.
        QCOMPARE(about.windowTitle(), QString("About DriveCrafts"));

        ProbeDialog main(IDD_DRIVECRAFTS_DIALOG);
        QTimer::singleShot(0, &main, [&] {
            QTest::keyClick(&main, Qt::Key_Escape);  // OnCancel does not end it
            // Esc does not end this run, so DestroyWindow ends it and DoModal returns IDCANCEL.
            main.DestroyWindow();
        });
        QCOMPARE(main.DoModal(), IDCANCEL);
        QCOMPARE(main.cancelCount, 1);
    }

    // --- Status bar ------------------------------------------------------------------
    void statusBarPanesAndProgressInPaneTwo() {
        UiDialog dlg(IDD_DRIVECRAFTS_DIALOG);
        QVERIFY(dlg.Create());
        // The window is 955 x 625, so the 25 high bar sits at y 600.
        dlg.MoveWindow({0, 0, 955, 625});
        auto* bar = new UiStatusBar(&dlg);
        QVERIFY(bar->SetIndicators({ID_INDICATOR_PANE0, ID_INDICATOR_PANE1, ID_INDICATOR_PANE2}));
        bar->SetMinHeight(25);
        // w = 955; w / 5 = 191 and twice that is 382, so the panes end at 191, 573 and 955.
        const int w = dlg.GetClientRect().Width();
        bar->SetPaneInfo(0, ID_INDICATOR_PANE0, SBPS_NORMAL, w / 5);
        bar->SetPaneInfo(1, ID_INDICATOR_PANE1, SBPS_NORMAL, (w / 5) * 2);
        bar->SetPaneInfo(2, ID_INDICATOR_PANE2, SBPS_NORMAL, (w / 5) * 2);
        dlg.RepositionBars();
        QCOMPARE(bar->geometry(), QRect(0, 600, 955, 25));
        // Pane rects run from y 2 to the bar's height of 25.
        QCOMPARE(bar->GetItemRect(0), (UiRect{0, 2, 191, 25}));
        QCOMPARE(bar->GetItemRect(1), (UiRect{191, 2, 573, 25}));
        QCOMPARE(bar->GetItemRect(2), (UiRect{573, 2, 955, 25}));
        // Past the last pane the rect is empty.
        QCOMPARE(bar->GetItemRect(3), UiRect{});

        QVERIFY(bar->SetPaneText(0, L"Veltrix"));
        QVERIFY(bar->SetPaneText(1, L"No Device"));
        QCOMPARE(bar->GetPaneText(1), std::wstring(L"No Device"));
        // There is no pane 3, so setting its text fails.
        QVERIFY(!bar->SetPaneText(3, L"x"));

        UiRect r = bar->GetItemRect(2);
        r.top -= 2;
        r.left -= 2;
        r.bottom += 1;
        UiProgressCtrl progress;
        // Worked: pane 2 is {573, 2, 955, 25}; moving left and top out by 2 and bottom down by 1
        // gives {571, 0, 955, 26}, which is 384 x 26 at 571,0.
        QVERIFY(progress.Create(r, bar, IDC_PROGRESS));
        QCOMPARE(progress.parentWidget(), bar);
        QCOMPARE(progress.geometry(), QRect(571, 0, 384, 26));
        QCOMPARE(GetDlgCtrlID(&progress), IDC_PROGRESS);
        QCOMPARE(progress.minimum(), 0);
        QCOMPARE(progress.maximum(), 100);
        QCOMPARE(progress.GetPos(), 0);
        // SetPos returns the previous position: first 0, then 33.
        QCOMPARE(progress.SetPos(33), 0);
        QCOMPARE(progress.SetPos(150), 33);
        // 150 is clamped to the maximum of 100.
        QCOMPARE(progress.GetPos(), 100);

        // The bar follows the window's size.
        dlg.show();
        dlg.resize(800, 500);
        // After a resize to 800 x 500 the bar moves to y 475 and takes the new width.
        QCOMPARE(bar->geometry(), QRect(0, 475, 800, 25));
    }

    // --- Icons -----------------------------------------------------------------------
    void everyIconLoadsAtItsDrawnSize() {
        // Expected sizes for a sample of ids; the others only have to load.
        const std::map<int, QSize> sizes = {{IDR_MAINFRAME, {64, 64}}, {IDI_ICON_SEARCH, {32, 32}},
                                            {IDI_ICON_CLEAN_SMART_EN, {56, 48}}, {IDI_ICON_SAVE_CN, {36, 36}},
                                            {IDI_ICON_BAD_BLOCK_EN, {48, 40}}};
        const std::vector<int> ids = AllIconIds();
        // 22 icon ids in all.
        QCOMPARE(ids.size(), std::size_t(22));
        for (int id : ids) {
            const UiIcon icon = LoadIconResource(id);
            QVERIFY2(!icon.IsNull(), QByteArray::number(id));
            // A successful load leaves the last error at 0.
            QCOMPARE(UiGetLastError(), 0ul);
            if (sizes.count(id)) QCOMPARE(icon.Size(), sizes.at(id));
        }
        QVERIFY(LoadIconResource(999).IsNull());
        // An unknown id gives a null icon and the resource-name-not-found error.
        QCOMPARE(UiGetLastError(), kErrorResourceNameNotFound);
    }

    void iconPairFollowsTheLanguage_data() {
        QTest::addColumn<int>("english");
        QTest::addColumn<int>("chinese");
        QTest::newRow("clean smart") << IDI_ICON_CLEAN_SMART_EN << IDI_ICON_CLEAN_SMART_CN;
        QTest::newRow("security erase") << IDI_ICON_SECURITY_ERASE_EN << IDI_ICON_SECURITY_ERASE_CN;
        QTest::newRow("save") << IDI_ICON_SAVE_EN << IDI_ICON_SAVE_CN;
        QTest::newRow("save as") << IDI_ICON_SAVE_AS_EN << IDI_ICON_SAVE_AS_CN;
        QTest::newRow("update") << IDI_ICON_UPDATE_EN << IDI_ICON_UPDATE_CN;
        QTest::newRow("bad block") << IDI_ICON_BAD_BLOCK_EN << IDI_ICON_BAD_BLOCK_CN;
        QTest::newRow("yes") << IDI_ICON_YES_EN << IDI_ICON_YES_CN;
        QTest::newRow("no") << IDI_ICON_NO_EN << IDI_ICON_NO_CN;
    }
    void iconPairFollowsTheLanguage() {
        QFETCH(int, english);
        QFETCH(int, chinese);
        const UiIconPair pair{english, chinese};
        // Each language id is set as the override and mapped to an index by UiLanguageIndex, and
        // the pair picks the icon for that index; only the first id yields the Chinese icon, while
        // the other two yield the English one.
        for (auto [lang, expected] : {std::pair{std::uint16_t(2052), chinese}, std::pair{std::uint16_t(1033), english},
                                      std::pair{std::uint16_t(1028), english}}) {
            plat::SetUiLanguageOverride(lang);
            const int index = UiLanguageIndex(plat::GetSystemDefaultUILanguage());
            CButtonST button;
            button.SetIcon(pair.ForLanguage(index));
            QCOMPARE(button.GetIconId(), expected);
        }
        // The two languages do not share a picture.
        QVERIFY(LoadIconResource(english).pixmap.toImage() != LoadIconResource(chinese).pixmap.toImage());
    }

    void iconButtonShowsItsIconOrItsText() {
        UiDialog page(IDD_UPDATE_INFO);
        QVERIFY(page.Create());
        auto* button = page.Item<CButtonST>(IDC_BUTTON_SAVE_CONFIG);
        QCOMPARE(button->text(), QString("Save"));
        button->DrawTransparent(true);
        button->SetIcon(LoadIconResource(IDI_ICON_SAVE_EN));
        button->SizeToContent();
        // The 36 x 36 save icon plus 6 pixels each way.
        QCOMPARE(button->size(), QSize(36 + 6, 36 + 6));
        QVERIFY(button->IsFlat() && button->IsDrawTransparent());
        button->SetTooltipText(L"Save");
        QCOMPARE(button->toolTip(), QString("Save"));

        const QSize before = button->size();
        button->SetIcon(999);  // a failed load: no icon, the text shows, the size stays
        QVERIFY(!button->HasIcon());
        // After a failed load GetIconId reads 0.
        QCOMPARE(button->GetIconId(), 0);
        button->SizeToContent();
        QCOMPARE(button->size(), before);
    }

    // --- Prompt service --------------------------------------------------------------
    void scriptedPromptRecordsAndAnswers() {
        UiScriptedPrompt prompt;
        ScopedUiPrompt scope(&prompt);
        // Queued answers are used in order, one per box.
        prompt.QueueAnswer(IDYES);
        prompt.QueueAnswer(IDYES);  // not a button of an MB_OK box
        prompt.QueuePath(L"/tmp/dev/info.ini");
        // A queued nullopt answers a file dialog as cancelled.
        prompt.QueuePath(std::nullopt);

        QCOMPARE(UiPrompt().MessageBox(L"Save setting to config?", L"Warning", MB_YESNO | MB_ICONWARNING), IDYES);
        // The queued IDYES is not a button of an MB_OK box, so the box answers IDOK and its call
        // is marked as a script mismatch.
        QCOMPARE(UiPrompt().MessageBox(L"Path invalid!", L"Error", MB_OK | MB_ICONERROR), IDOK);
        // The answer queue is empty now, so this box gets the dismissed answer for MB_YESNO, IDNO.
        QCOMPARE(UiPrompt().MessageBox(L"Save setting to config?", L"Warning", MB_YESNO | MB_ICONWARNING), IDNO);
        UiFileDialogSpec open{L"Choose Configure File For Llf", L"ini file (*.ini)|*.ini|All File (*.*)|*.*||", L"ini",
                              L"/opt/dc/", L"", OFN_PATHMUSTEXIST};
        QCOMPARE(UiPrompt().GetOpenFileName(open), std::optional<std::wstring>(L"/tmp/dev/info.ini"));
        // The second queued path, nullopt, answers this save dialog.
        QCOMPARE(UiPrompt().GetSaveFileName({}), std::optional<std::wstring>());
        // With the path queue empty, the folder dialog also gets nullopt.
        QCOMPARE(UiPrompt().BrowseForFolder({L"Select folder for dump files", L"/opt/dc/", 0x51}),
                 std::optional<std::wstring>());

        const auto calls = prompt.Calls();
        QCOMPARE(calls.size(), std::size_t(6));
        QCOMPARE(calls[0].text, std::wstring(L"Save setting to config?"));
        QCOMPARE(calls[0].caption, std::wstring(L"Warning"));
        QCOMPARE(calls[0].Icon(), MB_ICONWARNING);
        QCOMPARE(calls[0].Buttons(), MB_YESNO);
        QVERIFY(!calls[0].scriptMismatch);
        QCOMPARE(calls[1].Icon(), MB_ICONERROR);
        QCOMPARE(calls[1].Buttons(), MB_OK);
        QVERIFY(calls[1].scriptMismatch);
        QCOMPARE(calls[2].answer, IDNO);  // the queue ran dry: dismissed
        QCOMPARE(calls[3].kind, UiPromptCall::Kind::OpenFile);
        QCOMPARE(calls[3].file.title, open.title);
        QCOMPARE(calls[3].file.filter, open.filter);
        QCOMPARE(calls[3].file.initialDir, std::wstring(L"/opt/dc/"));
        QCOMPARE(calls[4].kind, UiPromptCall::Kind::SaveFile);
        QCOMPARE(calls[5].kind, UiPromptCall::Kind::Folder);
        // The raw 0x51 passed above is recorded as these three flags.
        QCOMPARE(calls[5].folder.flags, BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE);
        // Three of the six recorded calls were message boxes.
        QCOMPARE(prompt.MessageBoxes().size(), std::size_t(3));
        // Every queued answer and path has been used up.
        QCOMPARE(prompt.PendingAnswers() + prompt.PendingPaths(), std::size_t(0));
    }

    void dismissedAnswers_data() {
        QTest::addColumn<unsigned>("type");
        QTest::addColumn<int>("answer");
        QTest::newRow("ok") << MB_OK << IDOK;
        // A box with a Cancel button is dismissed as IDCANCEL, MB_YESNO without Cancel as IDNO,
        // and MB_OK as IDOK.
        QTest::newRow("ok cancel") << MB_OKCANCEL << IDCANCEL;
        QTest::newRow("yes no") << (MB_YESNO | MB_ICONQUESTION) << IDNO;
        QTest::newRow("yes no cancel") << MB_YESNOCANCEL << IDCANCEL;
    }
    void dismissedAnswers() {
        QFETCH(unsigned, type);
        QFETCH(int, answer);
        QCOMPARE(DismissedAnswer(type), answer);
        // With no prompt installed, MessageBox returns the dismissed answer for its type.
        ScopedUiPrompt none(nullptr);  // nobody to show it to
        QCOMPARE(UiPrompt().MessageBox(L"unseen", L"", type), answer);
    }

    void dialogBoxesGoThroughThePrompt() {
        UiScriptedPrompt prompt;
        ScopedUiPrompt scope(&prompt);
        UiDialog page(IDD_FW_LOG);
        QVERIFY(page.Create());
        page.MessageBox(L"Path invalid!", L"Error", MB_OK | MB_ICONERROR);
        // Given no caption and no type, the box gets the application title and MB_OK.
        page.MessageBox(L"Invalid FW Path");
        const auto boxes = prompt.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(2));
        QCOMPARE(boxes[0].caption, std::wstring(L"Error"));
        QCOMPARE(boxes[1].caption, std::wstring(kAppTitle));
        QCOMPARE(boxes[1].type, MB_OK);
    }

    void qtPromptShowsTheBoxAsFlagged_data() {
        QTest::addColumn<unsigned>("type");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("click");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("title");
        QTest::newRow("error ok") << (MB_OK | MB_ICONERROR) << "Error" << int(QMessageBox::Ok) << IDOK
                                  << int(QMessageBox::Critical) << int(QMessageBox::Ok) << "Error";
        QTest::newRow("warning yes no") << (MB_YESNO | MB_ICONWARNING) << "Warning" << int(QMessageBox::No) << IDNO
                                        << int(QMessageBox::Warning) << int(QMessageBox::Yes | QMessageBox::No)
                                        << "Warning";
        QTest::newRow("question yes") << (MB_YESNO | MB_ICONQUESTION) << "Q" << int(QMessageBox::Yes) << IDYES
                                      << int(QMessageBox::Question) << int(QMessageBox::Yes | QMessageBox::No) << "Q";
        // An empty caption falls back to the application's name as the title.
        QTest::newRow("information, no caption")
            << (MB_OKCANCEL | MB_ICONINFORMATION) << "" << int(QMessageBox::Cancel) << IDCANCEL
            << int(QMessageBox::Information) << int(QMessageBox::Ok | QMessageBox::Cancel) << "DriveCrafts";
        // With no icon flag the box shows QMessageBox::NoIcon.
        QTest::newRow("yes no cancel") << MB_YESNOCANCEL << "c" << int(QMessageBox::Cancel) << IDCANCEL
                                       << int(QMessageBox::NoIcon)
                                       << int(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) << "c";
    }
    void qtPromptShowsTheBoxAsFlagged() {
        QFETCH(unsigned, type);
        QFETCH(QString, caption);
        QFETCH(int, click);
        QFETCH(int, answer);
        QFETCH(int, icon);
        QFETCH(int, buttons);
        QFETCH(QString, title);
        UiQtPrompt prompt;
        QString seenText, seenTitle;
        int seenIcon = -1, seenButtons = -1;
        // MessageBox below shows the box modally; WhenShown reads it and clicks from inside that
        // modal loop.
        WhenShown<QMessageBox>([&](QMessageBox* box) {
            seenText = box->text();
            seenTitle = box->windowTitle();
            seenIcon = box->icon();
            seenButtons = int(box->standardButtons());
            box->button(QMessageBox::StandardButton(click))->click();
        });
        // CRLF in the text becomes \n in the box.
        QCOMPARE(prompt.MessageBox(L"line one\r\nline two", caption.toStdWString(), type), answer);
        QCOMPARE(seenText, QString("line one\nline two"));
        QCOMPARE(seenTitle, title);
        QCOMPARE(seenIcon, icon);
        QCOMPARE(seenButtons, buttons);
    }

    void qtPromptFileAndFolderDialogs() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Creates an empty dev.ini, so that the open dialog has an existing file to select.
        QFile(dir.filePath("dev.ini")).open(QIODevice::WriteOnly);
        UiQtPrompt prompt;

        QString title, suffix;
        QStringList filters;
        WhenShown<QFileDialog>([&](QFileDialog* d) {
            title = d->windowTitle();
            filters = d->nameFilters();
            suffix = d->defaultSuffix();
            d->selectFile(dir.filePath("dev.ini"));
            static_cast<QDialog*>(d)->accept();  // public on the base
        });
        const UiFileDialogSpec spec{L"Choose Configure File For Llf", L"ini file (*.ini)|*.ini|All File (*.*)|*.*||",
                                    L"ini", dir.path().toStdWString() + L"/", L"", OFN_PATHMUSTEXIST};
        QCOMPARE(prompt.GetOpenFileName(spec), std::optional<std::wstring>(dir.filePath("dev.ini").toStdWString()));
        QCOMPARE(title, QString("Choose Configure File For Llf"));
        // The filter string splits into one Qt name filter per description.
        QCOMPARE(filters, QStringList({"ini file (*.ini)", "All File (*.*)"}));
        // The default suffix comes from the spec's extension.
        QCOMPARE(suffix, QString("ini"));

        // Rejecting the dialog gives nullopt.
        WhenShown<QFileDialog>([&](QFileDialog* d) { d->reject(); });
        QCOMPARE(prompt.GetSaveFileName(spec), std::optional<std::wstring>());

        QVERIFY(QDir(dir.path()).mkdir("dumps"));
        bool dirsOnly = false;
        QString startDir;
        WhenShown<QFileDialog>([&](QFileDialog* d) {
            // The folder dialog must be in directory mode and show directories only.
            dirsOnly = d->fileMode() == QFileDialog::Directory && d->testOption(QFileDialog::ShowDirsOnly);
            title = d->windowTitle();
            startDir = d->directory().absolutePath();
            d->setDirectory(dir.filePath("dumps"));  // the user opens the folder and accepts it
            static_cast<QDialog*>(d)->accept();       // public on the base
        });
        QCOMPARE(prompt.BrowseForFolder({L"Select folder for dump files", dir.path().toStdWString() + L"/", 0x51}),
                 std::optional<std::wstring>(dir.filePath("dumps").toStdWString()));
        // The start folder's trailing slash is gone from the dialog's directory.
        QCOMPARE(startDir, dir.path());
        QVERIFY(dirsOnly);
        QCOMPARE(title, QString("Select folder for dump files"));
    }

    void fileFilters_data() {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("qt");
        // Description and pattern alternate between bars; a description that already names its
        // patterns is kept as it is.
        QTest::newRow("llf") << "ini file (*.ini)|*.ini|All File (*.*)|*.*||"
                             << QStringList{"ini file (*.ini)", "All File (*.*)"};
        // A bare description gets its patterns added in parentheses, with semicolons turned into
        // spaces.
        QTest::newRow("bare description") << "Settings|*.ini;*.cfg||" << QStringList{"Settings (*.ini *.cfg)"};
        // The closing bars are optional.
        QTest::newRow("no closing bars") << "Logs|*.bin" << QStringList{"Logs (*.bin)"};
        QTest::newRow("empty") << "" << QStringList{};
        // A description with an empty pattern gives no filter.
        QTest::newRow("pattern missing") << "Broken||" << QStringList{};
    }
    void fileFilters() {
        QFETCH(QString, filter);
        QFETCH(QStringList, qt);
        QCOMPARE(UiQtPrompt::ToQtNameFilters(filter.toStdWString()), qt);
    }

    // --- Timers and posting ----------------------------------------------------------
    void timersTickUntilKilled() {
        ProbeDialog dlg(IDD_CLEAN_SMART);
        QVERIFY(dlg.Create());
        // SetTimer returns the id it started.
        QCOMPARE(dlg.SetTimer(1, 20), std::uintptr_t(1));
        QCOMPARE(dlg.SetTimer(1, 30), std::uintptr_t(1));  // the same timer, a new period
        QCOMPARE(dlg.Timers().Interval(1), 30);
        // Id 0 is refused, and SetTimer returns 0.
        QCOMPARE(dlg.SetTimer(0, 20), std::uintptr_t(0));
        // QTRY_VERIFY runs the event loop until at least two ticks arrive or it times out.
        QTRY_VERIFY(dlg.ticks.size() >= 2);
        QVERIFY(std::all_of(dlg.ticks.begin(), dlg.ticks.end(), [](auto id) { return id == 1; }));
        QVERIFY(dlg.KillTimer(1));
        // The second kill finds no timer.
        QVERIFY(!dlg.KillTimer(1));
        const std::size_t after = dlg.ticks.size();
        // Waits 100 ms, more than three periods of 30 ms, and expects no new tick.
        QTest::qWait(100);
        QCOMPARE(dlg.ticks.size(), after);
        // Fire on a stopped timer returns false and calls nothing.
        QVERIFY(!dlg.Timers().Fire(1));

        // A handler that stops its own timer.
        dlg.onTick = [&](std::uintptr_t id) { dlg.KillTimer(id); };
        dlg.SetTimer(5, 1000);
        // Fire runs the handler, which kills its own timer, so the timer is no longer running
        // afterwards.
        QVERIFY(dlg.Timers().Fire(5));
        QVERIFY(!dlg.Timers().IsRunning(5));
    }

    void postedCallsRunInOrderOnTheUiThread() {
        // The dialog is never created; posting needs only the object.
        UiDialog dlg(IDD_CLEAN_SMART);
        std::vector<int> seen;
        std::atomic<bool> offThread{false};
        constexpr int kCount = 500;
        std::thread poster([&] {
            for (int i = 0; i < kCount; ++i)
                dlg.PostCall([&, i] {
                    if (QThread::currentThread() != qApp->thread()) offThread = true;
                    seen.push_back(i);
                });
        });
        poster.join();
        QTRY_COMPARE(seen.size(), std::size_t(kCount));
        // Sorted means the 500 calls ran in posting order.
        QVERIFY(std::is_sorted(seen.begin(), seen.end()));
        QVERIFY(!offThread);
    }
};

QTEST_MAIN(UiFrameworkTest)
#include "UiFramework_test.moc"
