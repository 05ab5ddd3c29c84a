// The styled controls of the pages: their one font, their default look, the label's text
// format and gradient, and links that never launch anything.
#include <QDesktopServices>
#include <QLabel>
#include <QSignalSpy>
#include <QUrl>
#include <QtTest>

#include "app/UiDialog.h"
#include "app/UiDialogUnits.h"
#include "app/UiResource.h"
#include "app/UiStyles.h"
#include "app/controls/StyleComboBox.h"
#include "app/controls/StyleEdit.h"
#include "app/controls/StyleStatic.h"

using namespace uistyle;

namespace {
// Renders the widget afresh on each call, so the colour read is what it paints now, at a point in
// the widget's own coordinates.
QColor PixelAt(QWidget* w, QPoint p) { return w->grab().toImage().pixelColor(p); }
}  // namespace

// Stands in for whatever the desktop would open a link with.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Counts the URLs QDesktopServices hands over for the schemes this object is registered for;
    // the link test expects it to stay at zero.
    int opened = 0;
public slots:
    // QDesktopServices::setUrlHandler calls the slot named at registration with the URL, so the
    // name and the const QUrl& parameter must stay as they are.
    void open(const QUrl&) { ++opened; }
};

class UiStyledControlsTest : public QObject {
    Q_OBJECT

private slots:
    // Two rows, the pages' regular font and a bold italic one, so weight and italic are seen to
    // pass through rather than being fixed values.
    void fontSetterOfThePages_data() {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("italic");
        QTest::newRow("the pages' font") << 11 << 400 << 0;
        QTest::newRow("bold italic") << 14 << 700 << 1;
    }
    void fontSetterOfThePages() {
        QFETCH(int, size);
        QFETCH(int, weight);
        QFETCH(int, italic);
        // The log font every control should report: the height is the size negated (11 gives -11),
        // while the Qt font's pixel size is checked to be the plain size.
        UiLogFont expected;
        expected.lfHeight = -size;
        expected.lfWeight = weight;
        expected.lfItalic = italic;
        expected.lfCharSet = ANSI_CHARSET;
        expected.lfOutPrecision = OUT_STROKE_PRECIS;
        expected.lfClipPrecision = CLIP_STROKE_PRECIS;
        expected.lfQuality = CLEARTYPE_QUALITY;
        expected.lfPitchAndFamily = 34;
        CStyleStatic label;
        CStyleEdit edit;
        CStyleComboBox combo;
        // All three control classes get the same arguments, the second one 5 included; the loop
        // then holds each of them to one expected font.
        label.SetFontStyle(size, 5, weight, italic);
        edit.SetFontStyle(size, 5, weight, italic);
        combo.SetFontStyle(size, 5, weight, italic);
        // Pairs each control's stored log font with the QFont it applied, so both sides are
        // checked for each control.
        for (auto [lf, font] : {std::pair{label.LogFont(), label.font()}, std::pair{edit.LogFont(), edit.font()},
                                std::pair{combo.LogFont(), combo.font()}}) {
            QVERIFY(lf == expected);
            // No face name is set; the Qt font is only hinted as sans serif and not fixed pitch.
            QVERIFY(lf.lfFaceName.empty());
            QCOMPARE(font.pixelSize(), size);
            QCOMPARE(int(font.weight()), weight);
            QCOMPARE(font.italic(), italic != 0);
            QCOMPARE(font.styleHint(), QFont::SansSerif);
            QVERIFY(!font.fixedPitch());
        }
    }

    void labelStartsWithItsDialogsFont() {
        // Built from the dialog template, the label has its font before any SetFontStyle call: the
        // template's pixel height, negated in the log font.
        UiDialog dlg(IDD_DRIVECRAFTS_DIALOG);
        QVERIFY(dlg.Create());
        auto* label = dlg.Item<CStyleStatic>(IDC_STATIC_MODEL_NAME);
        QCOMPARE(label->LogFont().lfHeight, -kDialogFontPixelHeight);
        QCOMPARE(label->font().pixelSize(), kDialogFontPixelHeight);
    }

    void labelPaintsOnlyItsText() {
        // A red-filled parent shows through wherever the label paints nothing; the label covers
        // 10,10 to 110,30, and the test expects its point 95,18 to show the parent and 3,6 to fall
        // inside the first block.
        QWidget parent;
        parent.resize(120, 40);
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, Qt::red);
        parent.setPalette(pal);
        parent.setAutoFillBackground(true);
        auto* label = new CStyleStatic(&parent);
        label->setGeometry(10, 10, 100, 20);
        label->SetFontStyle(11, 5, 400, 0);
        label->setText(QString::fromUtf8("\u2588\u2588"));  // full blocks: solid text pixels
        parent.show();
        QVERIFY(label->IsTransparent());
        // The default text colour is the system window-text colour; the pixel check converts it
        // with ToQColor so it can be compared as a QColor.
        QCOMPARE(label->TextColor(), GetSysColor(COLOR_WINDOWTEXT));
        const QImage img = parent.grab().toImage();
        QCOMPARE(img.pixelColor(label->x() + 95, label->y() + 18), QColor(Qt::red));  // no background of its own
        QCOMPARE(img.pixelColor(label->x() + 3, label->y() + 6), ToQColor(GetSysColor(COLOR_WINDOWTEXT)));
    }

    void editIsWhiteWithBlackText_data() {
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("editable") << false;
        QTest::newRow("read-only") << true;
    }
    void editIsWhiteWithBlackText() {
        QFETCH(bool, readOnly);
        // The parent's Base yellow and Text blue are what a plain line edit would inherit; both
        // rows expect white and black instead, whether read-only or not.
        QWidget parent;
        QPalette pal = parent.palette();
        pal.setColor(QPalette::Window, Qt::darkGray);
        pal.setColor(QPalette::Base, Qt::yellow);  // what a plain edit would take
        pal.setColor(QPalette::Text, Qt::blue);
        parent.setPalette(pal);
        parent.resize(160, 40);
        auto* edit = new CStyleEdit(&parent);
        edit->setGeometry(5, 5, 150, 24);
        edit->setReadOnly(readOnly);
        edit->SetFontStyle(11, 5, 400, 0);
        edit->setText(QString::fromUtf8("\u2588\u2588\u2588"));
        parent.show();
        QCOMPARE(edit->BkColor(), COLORREF(0xFFFFFF));
        QCOMPARE(edit->TextColor(), COLORREF(0));
        // Eight pixels in from the right at mid-height lies past the three blocks, so it shows the
        // background.
        QCOMPARE(PixelAt(edit, {edit->width() - 8, edit->height() / 2}), QColor(Qt::white));
        const QImage img = edit->grab().toImage();
        bool black = false;
        // Scans the middle row left to right and stops at the first pure black pixel; antialiased
        // edges may differ, but the inside of a full block is solid.
        for (int x = 0; x < img.width() && !black; ++x) black = img.pixelColor(x, img.height() / 2) == QColor(Qt::black);
        QVERIFY(black);
        // A background colour does not show while the edit is transparent (always).
        edit->SetBkColor(RGB(0, 128, 0));
        // SetBkColor is accepted, yet PaintedBkColor and the grabbed pixel both stay white.
        QCOMPARE(edit->PaintedBkColor(), RGB(255, 255, 255));
        QCOMPARE(PixelAt(edit, {edit->width() - 8, edit->height() / 2}), QColor(Qt::white));
    }

    void comboColoursDoNotPaint() {
        CStyleComboBox combo;
        // The combo keeps its colours as values only: the defaults read back as 0xFFFFFF and
        // 0x7F0000, and a colour that is set reads back, but the palette still equals the one
        // taken before.
        const QPalette before = combo.palette();
        QCOMPARE(combo.BkColor(), COLORREF(0xFFFFFF));
        QCOMPARE(combo.TextColor(), COLORREF(0x7F0000));
        combo.SetTextColor(RGB(255, 0, 0));
        combo.SetBkColor(RGB(0, 0, 0));
        QCOMPARE(combo.TextColor(), RGB(255, 0, 0));
        QCOMPARE(combo.palette(), before);
        // Index -1 changes the control's own height, so 20 becomes 20 plus kSelectionFieldFrame.
        combo.SetItemHeight(-1, 20);
        QCOMPARE(combo.height(), 20 + CStyleComboBox::kSelectionFieldFrame);
    }

    void labelTextFormat_data() {
        // Each row maps a static style and a text to draw-text flags. The alignment follows
        // SS_LEFT, SS_CENTER or SS_RIGHT. DT_WORDBREAK is added except for SS_LEFTNOWORDWRAP and
        // SS_SIMPLE, and DT_EXPANDTABS only when the text holds a tab. With SS_CENTERIMAGE the
        // right alignment gives way to DT_CENTER. One line then adds DT_VCENTER and DT_SINGLELINE,
        // while a CR-LF break leaves DT_CENTER alone.
        QTest::addColumn<unsigned>("style");
        QTest::addColumn<QString>("text");
        QTest::addColumn<unsigned>("format");
        QTest::newRow("left") << SS_LEFT << "a" << (DT_LEFT | DT_WORDBREAK);
        QTest::newRow("centre") << SS_CENTER << "a" << (DT_CENTER | DT_WORDBREAK);
        QTest::newRow("right") << SS_RIGHT << "a" << (DT_RIGHT | DT_WORDBREAK);
        QTest::newRow("left, no wrap") << SS_LEFTNOWORDWRAP << "a" << DT_LEFT;
        QTest::newRow("simple") << SS_SIMPLE << "a" << DT_LEFT;
        QTest::newRow("tab") << SS_RIGHT << "a\tb" << (DT_RIGHT | DT_WORDBREAK | DT_EXPANDTABS);
        QTest::newRow("right, centre image, one line") << (SS_RIGHT | SS_CENTERIMAGE) << "a"
                                                       << (DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        QTest::newRow("right, centre image, two lines") << (SS_RIGHT | SS_CENTERIMAGE) << "a\r\nb" << DT_CENTER;
    }
    void labelTextFormat() {
        QFETCH(unsigned, style);
        QFETCH(QString, text);
        QFETCH(unsigned, format);
        // The text is passed as well because a tab or a line break in it changes the flags.
        QCOMPARE(CStyleStatic::TextFormat(style, text.toStdWString()), format);
    }

    void gradientBands() {
        // With 40 pixels and at most 100 bands, each pixel is a band of its own: 40 bands, each 1
        // wide.
        const auto narrow = CStyleStatic::GradientBands(0, 40, RGB(0, 0, 0), RGB(255, 255, 255), 100);
        QCOMPARE(narrow.size(), std::size_t(40));
        for (int i = 0; i < 40; ++i) QCOMPARE(narrow[i].right - narrow[i].left, 1);

        // 250 pixels in 100 bands: 250 / 100 = 2 in integers, so bands 0 to 98 are 2 wide and end
        // at 198, and the last band takes the remaining 52 pixels up to 250.
        const auto wide = CStyleStatic::GradientBands(0, 250, RGB(0, 0, 0), RGB(255, 255, 255), 100);
        QCOMPARE(wide.size(), std::size_t(100));
        for (int i = 0; i < 99; ++i) QCOMPARE(wide[i].right - wide[i].left, 2);
        QCOMPARE(wide[99].left, 198);
        QCOMPARE(wide[99].right, 250);
        QCOMPARE(wide[0].colour, RGB(0, 0, 0));
        // The step is 255 * 256 / 100 = 652 in integers; band 99 gets 99 * 652 = 64548, and 64548
        // / 256 = 252 once the fraction is dropped, for each channel.
        QCOMPARE(wide[99].colour, RGB(252, 252, 252));  // 99 steps of 255 * 256 / 100, fixed point

        // An empty span gives no bands at all.
        QCOMPARE(CStyleStatic::GradientBands(0, 0, 0, 0, 100).size(), std::size_t(0));
    }

    void linkClickLaunchesNothing() {
        // The recorder replaces the desktop's handler for these four schemes, so any launch
        // through QDesktopServices is counted instead of opening something.
        UrlRecorder recorder;
        for (const char* scheme : {"http", "https", "mailto", "file"})
            QDesktopServices::setUrlHandler(scheme, &recorder, "open");
        QWidget parent;
        auto* label = new CStyleStatic(&parent);
        // The control ID set here is what the notification at the end carries as its first
        // argument.
        SetDlgCtrlID(label, 1300);
        label->setGeometry(0, 0, 200, 20);
        label->setText("someone@example.invalid");
        parent.show();
        // notifyParent is the control's own message to its parent and linkActivated is QLabel's
        // link signal; both must stay silent in plain hyperlink mode.
        QSignalSpy notified(label, &CStyleStatic::notifyParent);
        QSignalSpy activated(label, &QLabel::linkActivated);

        label->SetHyperLink(L"http://example.invalid/");
        // Switching hyperlink mode on also sets SS_NOTIFY in the static style.
        label->SetHyperLinkMode(true);
        QVERIFY(label->StaticStyle() & SS_NOTIFY);
        QTest::mouseClick(label, Qt::LeftButton);
        label->SetMailLink(true);
        // A mail link changes LinkType to 2, and the click after it must launch nothing either.
        QCOMPARE(label->LinkType(), 2);
        QTest::mouseClick(label, Qt::LeftButton);
        // Runs queued events, so a launch or signal posted by either click is counted before the
        // checks.
        QCoreApplication::processEvents();
        QCOMPARE(recorder.opened, 0);
        QCOMPARE(activated.count(), 0);
        QCOMPARE(notified.count(), 0);

        label->SetHyperLinkMode(true, true);  // the parent is told instead
        QTest::mouseClick(label, Qt::LeftButton);
        // One click gives one notification, carrying the control ID and kNotifyClickCode, and
        // still nothing is launched.
        QCOMPARE(notified.count(), 1);
        QCOMPARE(notified[0][0].toInt(), 1300);
        QCOMPARE(notified[0][1].toUInt(), CStyleStatic::kNotifyClickCode);
        QCOMPARE(recorder.opened, 0);
        // The handlers are removed before the recorder on the stack is destroyed, so
        // QDesktopServices keeps no pointer to it.
        for (const char* scheme : {"http", "https", "mailto", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    }

    void flashingTogglesOnItsTimer() {
        CStyleStatic label;
        // Turning flashing on starts ID_TIMER_FLASH at 500 ms with the flash state false; each
        // firing of that timer toggles the state.
        label.FlashText(true);
        QVERIFY(label.Timers().IsRunning(CStyleStatic::ID_TIMER_FLASH));
        QCOMPARE(label.Timers().Interval(CStyleStatic::ID_TIMER_FLASH), 500);
        QVERIFY(!label.FlashState());
        // Fire runs the timer's handler once without waiting out the interval, and must return
        // true here.
        QVERIFY(label.Timers().Fire(CStyleStatic::ID_TIMER_FLASH));
        QVERIFY(label.FlashState());
        label.FlashText(false);
        // Turning flashing off stops the timer and leaves FlashType at 0.
        QVERIFY(!label.Timers().IsRunning(CStyleStatic::ID_TIMER_FLASH));
        QCOMPARE(label.FlashType(), 0);
    }
};

// QTEST_MAIN supplies main with the application object the widget tests need; the moc include
// follows because Q_OBJECT classes are declared in this file.
QTEST_MAIN(UiStyledControlsTest)
#include "UiStyledControls_test.moc"
