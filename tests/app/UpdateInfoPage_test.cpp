// The "UpdateInfo" page on the simulated bench: its template and controls, the serial
// counter from drive to drive with what each drive stores, PASS and FAIL from failing
// writes, small drives left out, the refusals that write nothing, the device-information
// file (Browse, Save, Save As, a file that cannot be read or written), the closing
// question, Enter and the rebuilds when an edit loses the focus.
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/UiListCtrl.h"
#include "app/UiStyles.h"
#include "app/pages/UpdateInfoSerial.h"
#include "foundation/IniFile.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/TemplateTable.h"
#include "tests/support/TempFolder.h"

using apptest::MainDialog;
using apptest::WaitUntil;
using sim::DriveKey;
using sim::Library;
namespace fs = std::filesystem;

namespace {

// Index of this page's tab in the main dialog's tab bar; PageOnBench::Open switches to it.
constexpr int kTabUpdateInfo = 1;

// A drive of the bench: its block count as text, and an optional Fail value, where an empty one
// writes no Fail line.
struct Drive {
    std::string blocks = "2000000";  // about 1 GB
    std::string fail;                // the bench's Fail value
};

// SATA drives only, so list row i is SATA device i.
std::string SataBench(const std::vector<Drive>& drives) {
    // Drive i becomes section [di] with model OLD MODEL i and serial OLD000i; the device column
    // shows the two joined by a space, as in OLD MODEL 0 OLD0000.
    std::string text;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const std::string n = std::to_string(i);
        text += "[d" + n + "]\nFamily = QM4120\nBus = SATA\nAttach = AHCI\nBlocks = " + drives[i].blocks +
                "\nModel = OLD MODEL " + n + "\nSerial = OLD000" + n + "\nFirmware = OLDFW\n";
        if (!drives[i].fail.empty()) text += "Fail = " + drives[i].fail + "\n";
    }
    return text;
}
// That many drives, each with the default block count and no failure.
std::string SataBench(int count) { return SataBench(std::vector<Drive>(static_cast<std::size_t>(count))); }

// Super-block item numbers passed to the bench to read back what the page wrote.
constexpr std::uint32_t kItemSerial = 0, kItemModel = 1, kItemFirmware = 2;

// A super-block item as text, none when the drive never stored it.
std::optional<std::string> Stored(int drive, std::uint32_t item) {
    // The bytes come back as stored, padding included, so the tests compare them with Pad at the
    // field width: 20 for the serial number, 40 for the model, 8 for the firmware version.
    const auto bytes = sim::TheBench().SuperBlockItem(DriveKey{Library::SATA, drive}, item);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Appends spaces up to width; the text must not be longer than width, since the count is an
// unsigned difference.
std::string Pad(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

// Binary mode keeps CR-LF line ends byte for byte, and any existing file is replaced.
void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string ReadText(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    // Reads every byte; a file that cannot be opened gives an empty string, which the no-such-file
    // row relies on.
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The path in the wide form the page stores and the prompt is given, so comparisons with page
// members use one conversion.
std::wstring Wide(const fs::path& path) { return plat::FromFsPath(path.string()); }

std::string Overview(const std::string& model, const std::string& serial, const std::string& firmware) {
    // The three values go in unchanged, quotes and over-long texts included, each line ended by
    // CR-LF.
    return "[Overview]\r\nModel_Name=" + model + "\r\nSerial_Number=" + serial + "\r\nFW_Version=" + firmware + "\r\n";
}

// The sections of an INI file, in file order.
QStringList Sections(const fs::path& path) {
    CIniFile ini(Wide(path));
    ini.ReadFromFile();
    QStringList out;
    // Key names in the order CIniFile lists them, which these tests take as the order in the file.
    for (unsigned k = 0; k < ini.NumKeys(); ++k) out << QString::fromStdWString(ini.KeyNameAt(k));
    return out;
}

std::wstring Value(const fs::path& path, const wchar_t* section, const wchar_t* name) {
    CIniFile ini(Wide(path));
    ini.ReadFromFile();
    return ini.GetValueByName(section, name, L"<none>");
}

// The main dialog on a bench of its own, opened with the page shown.
struct PageOnBench {
    // The bench is built from the text before the dialog, and members are destroyed in reverse
    // order, so the dialog goes first.
    explicit PageOnBench(const std::string& text) : bench(text) {}
    bool Open() {
        // False when the dialog does not open; the visibility check confirms that switching the
        // tab showed the page.
        if (!dlg.Open()) return false;
        dlg->m_tabTool->TabBar()->setCurrentIndex(kTabUpdateInfo);
        return page().isVisible();
    }
    CUpdateInfoDlg& page() const { return dlg->m_dlgUpdateInfo; }

    sim::ScopedBench bench;  // outlives the dialog
    MainDialog dlg;
};

}  // namespace

class UpdateInfoPageTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    // The scripted prompt records every message box and file dialog and answers from queued
    // values; prompt_ is declared after ui_, so it binds to an object already constructed.
    apptest::EnglishScriptedPrompt ui_;
    UiScriptedPrompt& prompt_ = ui_.prompt;

    static void SetFields(CUpdateInfoDlg& page, const QString& model, const QString& serial, const QString& firmware) {
        // Sets the edits directly with no focus change, so nothing tied to an edit losing the
        // focus runs here.
        page.m_editModelName->setText(model);
        page.m_editSerialNumber->setText(serial);
        page.m_editFwVersion->setText(firmware);
    }

    static QStringList Column(const CUpdateInfoDlg& page, int column) {
        // One string per row; a cell with no text yet reads as empty, which is how a missing
        // result is seen.
        QStringList out;
        for (int row = 0; row < page.m_listDevice->GetItemCount(); ++row)
            out << QString::fromStdWString(page.m_listDevice->GetItemText(row, column));
        return out;
    }

    // Clicks Update and waits until every row the worker writes has its result.
    static bool UpdateAndWait(CUpdateInfoDlg& page) {
        // The click rebuilds the list itself, and only the Result column fills in later from the
        // worker; the wait fails when a refused Update leaves the results empty.
        QTest::mouseClick(page.m_btnUpdate, Qt::LeftButton);
        return WaitUntil([&] { return !Column(page, CUpdateInfoDlg::kColResult).contains(QString()); });
    }

    // The three fields, then Update, and waits for the results.
    static bool UpdateWith(CUpdateInfoDlg& page, const QString& model, const QString& serial, const QString& firmware) {
        SetFields(page, model, serial, firmware);
        return UpdateAndWait(page);
    }

    void Browse(CUpdateInfoDlg& page, const fs::path& path) {
        // The path is queued before the click, because the scripted open-file dialog answers with
        // the next queued path.
        prompt_.QueuePath(Wide(path));
        QTest::mouseClick(page.m_btnBrowseConfig, Qt::LeftButton);
    }

    // The one box shown so far: interface row 11 with the error icon.
    void VerifyConfigInvalidBox() {
        // Exactly one box since the last Clear: the refusal, with the error icon and only an OK
        // button.
        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::wstring(L"Config setting invalid!"));
        QCOMPARE(boxes[0].caption, std::wstring(L"Error"));
        QCOMPARE(boxes[0].Icon(), MB_ICONERROR);
        QCOMPARE(boxes[0].Buttons(), MB_OK);
    }

private slots:
    // QtTest runs init before each test function, so every test sees only the prompts it caused
    // itself.
    void init() { prompt_.Clear(); }

    // ---- the page as built ----

    void templateMatchesTheResource() {
        // Each row holds a control ID and name, then x, y, width and height as the template stores
        // them; the template itself is 596 by 274.
        const std::vector<apptest::TemplateRow> rows = {
            {1013, "IDC_STATIC_CONFIG_PATH", 12, 12, 77, 11},    {1008, "IDC_EDIT_CONFIG_PATH", 93, 10, 259, 13},
            {1009, "IDC_BUTTON_BROWSE_CONFIG", 359, 8, 28, 14},  {1010, "IDC_BUTTON_SAVE_CONFIG", 388, 8, 28, 14},
            {1016, "IDC_BUTTON_SAVE_AS_CONFIG", 417, 8, 28, 14}, {1017, "IDC_BUTTON_UPDATE", 446, 8, 28, 14},
            {1014, "IDC_STATIC_MODEL_NAME", 12, 27, 77, 11},     {1011, "IDC_EDIT_MODEL_NAME", 93, 25, 259, 13},
            {1015, "IDC_STATIC_SERIAL_NUMBER", 12, 42, 77, 11},  {1012, "IDC_EDIT_SERIAL_NUMBER", 93, 40, 259, 13},
            {1021, "IDC_STATIC_FW_VERSION", 12, 57, 77, 11},     {1023, "IDC_EDIT_FW_VERSION", 93, 55, 259, 13},
            {1018, "IDC_LIST_DEVICE", 5, 73, 582, 190},
        };
        // An empty list means every control and the template size match; otherwise each line names
        // one difference.
        QStringList diff = apptest::TemplateDifferences(IDD_UPDATE_INFO, 596, 274, rows);
        QVERIFY2(diff.isEmpty(), qPrintable(diff.join('\n')));
        // Made into widgets where the table puts them, the buttons sized to their icons.
        CUpdateInfoDlg page;
        // Created on its own, outside the main dialog; PlacementDifferences then checks the
        // widgets against the same table.
        QVERIFY(page.Create());
        diff = apptest::PlacementDifferences(page, rows);
        QVERIFY2(diff.isEmpty(), qPrintable(diff.join('\n')));
        // The table helper itself: a mistyped coordinate and a missing control are named.
        std::vector<apptest::TemplateRow> wrong(rows.begin(), rows.end() - 1);
        // A table short of its last row, with one y off by one, must yield exactly these two
        // lines, so the helper is seen to report rather than pass everything.
        wrong[0].y = 13;
        diff = apptest::TemplateDifferences(IDD_UPDATE_INFO, 596, 274, wrong);
        QCOMPARE(diff, (QStringList{"IDC_STATIC_CONFIG_PATH: 12,12 77x11, the table says 12,13 77x11",
                                    "IDC_LIST_DEVICE: not in the table"}));
    }

    void controlsTextsIconsAndColumns() {
        PageOnBench on(SataBench(1));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        QCOMPARE(page.m_staticConfigPath->text(), QString("Config Path:"));
        QCOMPARE(page.m_staticModelName->text(), QString("Model Name:"));
        QCOMPARE(page.m_staticSerialNumber->text(), QString("Serial Number:"));
        QCOMPARE(page.m_staticFwVersion->text(), QString("FW Version:"));
        // All eight labels and edits share one font, built the way the pages build theirs: size
        // 11, weight 400, not italic.
        const UiLogFont font = MakeStyleLogFont(11, 400, 0);
        for (const CStyleEdit* edit :
             {page.m_editConfigPath, page.m_editModelName, page.m_editSerialNumber, page.m_editFwVersion})
            QVERIFY(edit->LogFont() == font);
        for (const CStyleStatic* label :
             {page.m_staticConfigPath, page.m_staticModelName, page.m_staticSerialNumber, page.m_staticFwVersion})
            QVERIFY(label->LogFont() == font);
        // The length limits match the field widths a drive stores: 40, 20 and 8 characters, the
        // widths Pad is given below.
        QCOMPARE(page.m_editModelName->maxLength(), 40);
        QCOMPARE(page.m_editSerialNumber->maxLength(), 20);
        QCOMPARE(page.m_editFwVersion->maxLength(), 8);
        const std::pair<CButtonST*, int> buttons[] = {{page.m_btnBrowseConfig, IDI_ICON_BROWSE},
                                                      {page.m_btnSaveConfig, IDI_ICON_SAVE_EN},
                                                      {page.m_btnSaveAsConfig, IDI_ICON_SAVE_AS_EN},
                                                      {page.m_btnUpdate, IDI_ICON_UPDATE_EN}};
        for (const auto& [button, icon] : buttons) {
            QCOMPARE(button->GetIconId(), icon);
            QVERIFY(button->IsDrawTransparent());
            // Each button's size equals its own size hint.
            QCOMPARE(button->size(), button->sizeHint());
        }
        // Six left-aligned columns, each its share of the client width, cut to pixels.
        const UiListCtrl* list = page.m_listDevice;
        // The six shares add up to 1; each width is its share of the client width, truncated, so a
        // 600-pixel client gives 30, 192, 168, 132, 48 and 30.
        const double shares[] = {0.05, 0.32, 0.28, 0.22, 0.08, 0.05};
        const QStringList headings = {"Index", "Device", "Model Name", "Serial Number", "Fw Version", "Result"};
        const int client = list->contentsRect().width();
        QCOMPARE(list->GetColumnCount(), 6);
        for (int c = 0; c < 6; ++c) {
            QCOMPARE(list->horizontalHeaderItem(c)->text(), headings[c]);
            QCOMPARE(list->GetColumnWidth(c), static_cast<int>(client * shares[c]));
            QCOMPARE(list->horizontalHeaderItem(c)->textAlignment() & Qt::AlignHorizontal_Mask, int(Qt::AlignLeft));
        }
        QCOMPARE(list->GetExtendedStyle(),
                 uistyle::LVS_EX_FULLROWSELECT | uistyle::LVS_EX_GRIDLINES | uistyle::LVS_EX_FLATSB);
        // The initial folder must be set, since both file dialogs are given it.
        QCOMPARE(page.m_strInitialDir.empty(), false);
    }

    // ---- the serial counter and the writes ----

    void serialNumbersFromDriveToDrive_data() {
        // Each row holds the text put in the serial-number edit, the serial number each list row
        // shows, whether the drives get written, and the edit's text afterwards.
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("cells");  // the list's serial numbers, unpadded
        QTest::addColumn<bool>("written");
        QTest::addColumn<QString>("next");  // edit 1012 afterwards
        QTest::newRow("SN000099, three drives")
            << "SN000099" << QStringList{"SN000099", "SN000100", "SN000101"} << true << "SN000102";
        // With fewer than six characters, the first drive takes 12 as typed and the counted
        // numbers are written with six digits, so 13 becomes 000013.
        QTest::newRow("shorter than six") << "12" << QStringList{"12", "000013"} << true << "000014";
        // The next would have 21 characters, and cut to the field's 20 it would repeat a
        // number counted before: the counter stands still, so a second drive is refused.
        QTest::newRow("past 20 characters, one drive")
            << "ABCDEFGHIJKLMN999999" << QStringList{"ABCDEFGHIJKLMN999999"} << true << "ABCDEFGHIJKLMN999999";
        QTest::newRow("past 20 characters, two drives: refused")
            << "ABCDEFGHIJKLMN999999" << QStringList{"ABCDEFGHIJKLMN999999", "ABCDEFGHIJKLMN999999"} << false
            << "ABCDEFGHIJKLMN999999";
        // 19 characters: the last six, 999999, count on to 1000000 for exactly 20 characters, and
        // the edit then moves on to ...1000001.
        QTest::newRow("20 characters reached, two drives")
            << "ABCDEFGHIJKLM999999" << QStringList{"ABCDEFGHIJKLM999999", "ABCDEFGHIJKLM1000000"} << true
            << "ABCDEFGHIJKLM1000001";
        // The last six characters hold no number, so there is no next serial number; one drive
        // still takes the text, but a second would repeat it.
        QTest::newRow("letters in the last six, two drives: refused")
            << "SNABCDEF" << QStringList{"SNABCDEF", "SNABCDEF"} << false << "SNABCDEF";
        QTest::newRow("letters in the last six, one drive")
            << "SNABCDEF" << QStringList{"SNABCDEF"} << true << "SNABCDEF";
        // The last six, 12345X, read as 12345 because the letter ends the number; the prefix SN
        // stays, so the next is SN012346.
        QTest::newRow("a number ended by a letter")
            << "SN12345X" << QStringList{"SN12345X", "SN012346"} << true << "SN012347";
        // The sign counts: -2 goes to -1, written -00001, and then to 0, written 000000, six
        // characters each time.
        QTest::newRow("a sign") << "-00002" << QStringList{"-00002", "-00001", "000000"} << true << "000001";
        // The quotes come off both ends before the text is used, both in the list and for
        // counting.
        QTest::newRow("quoted in the edit")
            << "\"SN000007\"" << QStringList{"SN000007", "SN000008"} << true << "SN000009";
    }
    void serialNumbersFromDriveToDrive() {
        QFETCH(QString, serial);
        QFETCH(QStringList, cells);
        QFETCH(bool, written);
        QFETCH(QString, next);
        const int drives = static_cast<int>(cells.size());
        PageOnBench on(SataBench(drives));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        SetFields(page, "VX TEST MODEL", serial, "FW01");
        // The click rebuilds the list at once from the fields, in the written rows and the refused
        // ones alike, before any result arrives.
        QTest::mouseClick(page.m_btnUpdate, Qt::LeftButton);
        QStringList padded;
        // The list shows serial numbers padded with spaces to the field's 20 characters, as they
        // are stored.
        for (const QString& c : cells) padded << c.leftJustified(20, ' ');
        QCOMPARE(Column(page, CUpdateInfoDlg::kColSerialNumber), padded);
        QCOMPARE(Column(page, CUpdateInfoDlg::kColModelName), QStringList(cells.size(), "VX TEST MODEL"));
        QCOMPARE(Column(page, CUpdateInfoDlg::kColFwVersion), QStringList(cells.size(), "FW01"));
        // The edit now holds the number after the last row's, or its unchanged text when there is
        // no next number.
        QCOMPARE(page.m_editSerialNumber->text(), next);
        if (written) {
            QVERIFY(WaitUntil([&] { return !Column(page, CUpdateInfoDlg::kColResult).contains(QString()); }));
            QCOMPARE(Column(page, CUpdateInfoDlg::kColResult), QStringList(cells.size(), "PASS"));
            QVERIFY(prompt_.MessageBoxes().empty());
            for (int i = 0; i < drives; ++i) {
                // Every drive stores all three fields, each padded to its own width.
                QCOMPARE(Stored(i, kItemSerial), std::optional<std::string>(padded[i].toStdString()));
                QCOMPARE(Stored(i, kItemModel), std::optional<std::string>(Pad("VX TEST MODEL", 40)));
                QCOMPARE(Stored(i, kItemFirmware), std::optional<std::string>(Pad("FW01", 8)));
            }
        } else {
            // Refused: one error box, and after a short wait still no results and nothing stored
            // on any drive.
            VerifyConfigInvalidBox();
            QTest::qWait(100);
            QCOMPARE(Column(page, CUpdateInfoDlg::kColResult), QStringList(cells.size(), QString()));
            for (int i = 0; i < drives; ++i)
                for (std::uint32_t item : {kItemSerial, kItemModel, kItemFirmware})
                    QCOMPARE(Stored(i, item), std::nullopt);
        }
        QVERIFY(sim::TheBench().AllBalanced());
    }

    // The counter's reading of the last six characters, as "%d" reads them.
    void serialCounterReadsTheLastSixAsANumber_data() {
        // The counter reads the last six characters as %d does: leading blanks and a sign are
        // taken, reading stops at the first non-digit, and no digit at all means no next number.
        // The prefix before those six is kept, and the number is written with at least six digits.
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("next");  // "-": none
        QTest::newRow("six digits carry into a seventh") << "999999"
                                                         << "1000000";
        // The last six are two blanks and 1234, read as 1234; the next is 1235, written with six
        // digits after AB.
        QTest::newRow("blanks before the digits") << "AB  1234"
                                                  << "AB001235";
        QTest::newRow("a plus sign") << "+00009"
                                     << "000010";
        QTest::newRow("a sign alone") << "SN---"
                                      << "-";
        // With fewer than six characters the whole text is read, and SN 12 begins with letters, so
        // no number is found.
        QTest::newRow("short, letters first") << "SN 12"
                                              << "-";
        QTest::newRow("empty") << ""
                               << "-";
        // The last six are 12345 and a blank; reading stops at the blank, so it is not carried
        // into the next number.
        QTest::newRow("a blank after the digits is dropped") << "X12345 "
                                                             << "X012346";
    }
    void serialCounterReadsTheLastSixAsANumber() {
        QFETCH(QString, serial);
        QFETCH(QString, next);
        const std::optional<std::string> got = updateinfo::NextSerialNumber(serial.toStdString());
        // NextSerialNumber gives no value when no number is found, shown here as -.
        QCOMPARE(got ? QString::fromStdString(*got) : QString("-"), next);
    }

    void serialQuotesComeOffBothEnds() {
        // Any run of quotes comes off each end while inner quotes stay, and a lone quote leaves an
        // empty string.
        QCOMPARE(updateinfo::Unquoted("\"SN000007\""), std::string("SN000007"));
        QCOMPARE(updateinfo::Unquoted("\"\"SN\"\""), std::string("SN"));
        QCOMPARE(updateinfo::Unquoted("S\"N"), std::string("S\"N"));
        QCOMPARE(updateinfo::Unquoted("\""), std::string());
    }

    void serialAfterTheLastRowGoesOnNextTime() {
        PageOnBench on(SataBench(2));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        // Two drives from SN000099 take SN000099 and SN000100, leaving SN000101 in the edit.
        QVERIFY(UpdateWith(page, "", "SN000099", ""));
        // No field is touched, so the second Update starts from what the page left: its drives get
        // SN000101 and SN000102.
        QVERIFY(UpdateAndWait(page));  // the next batch of drives
        QCOMPARE(Column(page, CUpdateInfoDlg::kColSerialNumber),
                 (QStringList{Pad("SN000101", 20).c_str(), Pad("SN000102", 20).c_str()}));
        QCOMPARE(Stored(1, kItemSerial), std::optional<std::string>(Pad("SN000102", 20)));
        QCOMPARE(page.m_editSerialNumber->text(), QString("SN000103"));
        // The page's own copy of the serial number follows the edit.
        QCOMPARE(page.m_strSerialNumber, std::string("SN000103"));
    }



    // Once the counter cannot give the next drives new serial numbers (it ran past the
    // field's 20 characters, or it stands still), the next Update would repeat one: it is
    // refused until the field is set anew, by the user (the same text typed again) or from
    // a file.
    void aSerialNumberIsNeverWrittenTwice_data() {
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QStringList>("written");  // by the first Update, unpadded
        QTest::addColumn<QString>("after");        // edit 1012 after it
        QTest::newRow("past 20 characters") << "ABCDEFGHIJKLMN999999" << QStringList{"ABCDEFGHIJKLMN999999"}
                                            << "ABCDEFGHIJKLMN999999";
        QTest::newRow("letters in the last six, one drive") << "SNABCDEF" << QStringList{"SNABCDEF"} << "SNABCDEF";
    }
    void aSerialNumberIsNeverWrittenTwice() {
        QFETCH(QString, serial);
        QFETCH(QStringList, written);
        QFETCH(QString, after);
        const int drives = static_cast<int>(written.size());
        dctest::TempFolder folder(false);
        // The file holds the same serial number; it is used near the end to set the field anew
        // from a file.
        WriteText(folder / "dev.ini", Overview("", serial.toStdString(), ""));
        PageOnBench on(SataBench(drives));
        QVERIFY(on.Open());
        // The window must be active for the typed keys below to reach the serial-number edit.
        on.dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(on.dlg.dlg.get()));
        CUpdateInfoDlg& page = on.page();
        // Checks that each drive still stores what the first Update wrote, so each refusal is seen
        // to overwrite nothing.
        auto storedAsWritten = [&] {
            for (int i = 0; i < drives; ++i)
                QCOMPARE(Stored(i, kItemSerial), std::optional<std::string>(Pad(written[i].toStdString(), 20)));
        };
        QVERIFY(UpdateWith(page, "", serial, ""));
        storedAsWritten();
        QCOMPARE(page.m_editSerialNumber->text(), after);

        // The next batch, from what the page left in the field: refused, nothing opened.
        const sim::OpenCounts before = sim::TheBench().Opens({Library::SATA, 0});
        QTest::mouseClick(page.m_btnUpdate, Qt::LeftButton);
        VerifyConfigInvalidBox();
        QTest::qWait(100);
        QCOMPARE(Column(page, CUpdateInfoDlg::kColResult), QStringList(drives, QString()));
        QCOMPARE(sim::TheBench().Opens({Library::SATA, 0}).opens, before.opens);
        QCOMPARE(page.m_editSerialNumber->text(), after);  // left for the user to change
        storedAsWritten();

        // Typed in by the user: written again.
        prompt_.Clear();
        // Selecting all and typing the same text leaves the value as it was, but it now comes from
        // the user, and that is enough for the next Update to write.
        page.m_editSerialNumber->setFocus();
        page.m_editSerialNumber->selectAll();
        QTest::keyClicks(page.m_editSerialNumber, serial);
        QVERIFY(UpdateAndWait(page));
        QCOMPARE(Column(page, CUpdateInfoDlg::kColResult), QStringList(drives, "PASS"));
        // After that Update the field again holds the page's own value, so the next click is
        // refused.
        QTest::mouseClick(page.m_btnUpdate, Qt::LeftButton);  // the page's own value again: refused
        VerifyConfigInvalidBox();

        // Set from a file: written again.
        prompt_.Clear();
        // Reading the file sets the field to the same serial number, and that also counts as
        // setting it anew.
        Browse(page, folder / "dev.ini");
        QCOMPARE(page.m_editSerialNumber->text(), serial);
        QVERIFY(UpdateAndWait(page));
        QCOMPARE(Column(page, CUpdateInfoDlg::kColResult), QStringList(drives, "PASS"));
        QVERIFY(prompt_.MessageBoxes().empty());
        storedAsWritten();
        QVERIFY(sim::TheBench().AllBalanced());
    }

    void failedWritesMarkTheirRowAndTheOthersGoOn() {
        // Drive 1 fails its second super-block write (the serial number), drive 2 its third
        // (the firmware version); each drive's writes stop at its first failure.
        PageOnBench on(SataBench({Drive{}, Drive{"2000000", "VaSetSblkItem@2"}, Drive{"2000000", "VaSetSblkItem@3"}}));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        // The three drives get SN000001 to SN000003 by row, whatever each drive's outcome.
        QVERIFY(UpdateWith(page, "NEW MODEL", "SN000001", "FW2"));
        QCOMPARE(Column(page, CUpdateInfoDlg::kColResult), (QStringList{"PASS", "FAIL", "FAIL"}));
        // Drive 1 stored the model, its first write, and nothing after its failing serial-number
        // write.
        QCOMPARE(Stored(1, kItemModel), std::optional<std::string>(Pad("NEW MODEL", 40)));
        QCOMPARE(Stored(1, kItemSerial), std::nullopt);
        QCOMPARE(Stored(1, kItemFirmware), std::nullopt);
        // Drive 2 stored its serial number, its second write, before its firmware write failed.
        QCOMPARE(Stored(2, kItemSerial), std::optional<std::string>(Pad("SN000003", 20)));
        QCOMPARE(Stored(2, kItemFirmware), std::nullopt);
        QCOMPARE(Stored(0, kItemFirmware), std::optional<std::string>(Pad("FW2", 8)));
        // The next serial number follows the last row's, also after failures.
        QCOMPARE(page.m_editSerialNumber->text(), QString("SN000004"));
        QVERIFY(sim::TheBench().AllBalanced());
    }

    void drivesBelow512MiBAreLeftOut() {
        // 1,000,000 blocks are 512,000,000 bytes; 1,048,576 blocks exactly 512 MiB.
        PageOnBench on(SataBench({Drive{}, Drive{"1000000", ""}, Drive{"1048576", ""}}));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        QVERIFY(UpdateWith(page, "NEW MODEL", "SN000001", "FW2"));
        // 1,000,000 blocks are under 512 MiB, so that row shows Device Mode Invalid! and gets no
        // write; 1,048,576 blocks reach the limit exactly and pass.
        QCOMPARE(Column(page, CUpdateInfoDlg::kColResult), (QStringList{"PASS", "Device Mode Invalid!", "PASS"}));
        for (std::uint32_t item : {kItemSerial, kItemModel, kItemFirmware}) QCOMPARE(Stored(1, item), std::nullopt);
        // The small drive's row still takes its serial number.
        QCOMPARE(Stored(2, kItemSerial), std::optional<std::string>(Pad("SN000003", 20)));
    }

    void onlyTheFilledFieldsAreWritten() {
        PageOnBench on(SataBench(2));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        // Empty model and firmware fields leave those items unwritten, and only the serial number
        // is stored.
        QVERIFY(UpdateWith(page, "", "SN000010", ""));
        QCOMPARE(Column(page, CUpdateInfoDlg::kColResult), (QStringList{"PASS", "PASS"}));
        for (int i = 0; i < 2; ++i) {
            QVERIFY(Stored(i, kItemSerial).has_value());
            QCOMPARE(Stored(i, kItemModel), std::nullopt);
            QCOMPARE(Stored(i, kItemFirmware), std::nullopt);
        }
        // Nothing at all to write: no row gets a result, no drive is opened.
        const sim::OpenCounts before = sim::TheBench().Opens({Library::SATA, 0});
        SetFields(page, "", "", "");
        QTest::mouseClick(page.m_btnUpdate, Qt::LeftButton);
        QTest::qWait(100);
        QCOMPARE(Column(page, CUpdateInfoDlg::kColResult), (QStringList{"", ""}));
        QCOMPARE(sim::TheBench().Opens({Library::SATA, 0}).opens, before.opens);
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void textsADriveCannotTakeAreRefused_data() {
        // Each row puts one character a drive cannot take into a field: a Latin-1 letter, a tab, a
        // full-width digit, a delete, or Chinese text; the last row is refused even though only
        // the firmware field is filled.
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("serial");
        QTest::addColumn<QString>("firmware");
        QTest::newRow("a Latin-1 letter in the model") << QString::fromUtf8("MOD\u00C8LE") << "SN000001"
                                                       << "FW1";
        QTest::newRow("a tab in the model") << "MODEL\tA"
                                            << "SN000001"
                                            << "FW1";
        QTest::newRow("a wide digit in the serial") << "MODEL" << QString::fromUtf8("SN00000\uFF11") << "FW1";
        QTest::newRow("a delete in the firmware version") << "MODEL"
                                                          << "SN000001" << QString("FW\x7F");
        QTest::newRow("Chinese in the firmware version, nothing else") << ""
                                                                       << "" << QString::fromUtf8("\u56FA\u4EF6");
    }
    void textsADriveCannotTakeAreRefused() {
        QFETCH(QString, model);
        QFETCH(QString, serial);
        QFETCH(QString, firmware);
        PageOnBench on(SataBench(2));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        SetFields(page, model, serial, firmware);
        QTest::mouseClick(page.m_btnUpdate, Qt::LeftButton);
        // The whole Update is refused with the one error box, and no field of any drive is
        // written.
        VerifyConfigInvalidBox();
        QTest::qWait(100);
        for (int i = 0; i < 2; ++i)
            for (std::uint32_t item : {kItemSerial, kItemModel, kItemFirmware}) QCOMPARE(Stored(i, item), std::nullopt);
        QCOMPARE(page.m_editSerialNumber->text(), serial);  // not advanced: nothing was written
    }

    void aRescanBeforeTheWritesRunWritesNothing() {
        PageOnBench on(SataBench(2));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        SetFields(page, "NEW MODEL", "SN000001", "");
        // The worker scans before it takes the writes made for the list it replaces.
        on.dlg->OnBnClickedButtonScan();
        // The scan is requested first and Update is called right after, with no event processing
        // between them.
        page.OnBnClickedButtonUpdate();
        QVERIFY(on.dlg.WaitForScan());
        // After the scan ends, the extra wait leaves time for any write that had not been refused
        // to land.
        QTest::qWait(100);
        for (int i = 0; i < 2; ++i) QCOMPARE(Stored(i, kItemModel), std::nullopt);
        // The new list was built after the refused writes: their results do not show on it.
        QCOMPARE(Column(page, CUpdateInfoDlg::kColResult), (QStringList{"", ""}));
        QCOMPARE(page.m_listDevice->GetItemCount(), 2);
    }

    void noDrivesNothingToUpdate() {
        PageOnBench on(SataBench(2));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        SetFields(page, "NEW MODEL", "SN000001", "FW1");
        // Calling the focus-loss handler directly builds the list, two rows for the two drives.
        page.OnEnKillfocusEditModelName();
        QCOMPARE(page.m_listDevice->GetItemCount(), 2);
        // A list without drives leaves the page as it was ...
        sim::TheBench().LoadText("; none\n");
        QTest::mouseClick(on.dlg->m_btnScan, Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return on.dlg.Status() == L"No Device"; }));
        QCOMPARE(page.m_listDevice->GetItemCount(), 2);
        // ... but Update rebuilds it from the drives listed now: none, so nothing is sent.
        QTest::mouseClick(page.m_btnUpdate, Qt::LeftButton);
        // Update rebuilt the list from the empty scan, so there are no rows, the serial number is
        // not advanced and no box appears.
        QCOMPARE(page.m_listDevice->GetItemCount(), 0);
        QCOMPARE(page.m_editSerialNumber->text(), QString("SN000001"));
        QTest::qWait(100);
        QVERIFY(prompt_.Calls().empty());
    }

    // ---- the device-information file ----

    void browseFillsTheFieldsAndTheQuotesStayInTheEdit() {
        dctest::TempFolder folder(false);
        WriteText(folder / "dev.ini", Overview("VX FILE MODEL", "\"SN000007\"", "FWF1"));
        PageOnBench on(SataBench(2));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        Browse(page, folder / "dev.ini");
        // The first recorded call is the open-file dialog, holding its extension, filter, folder
        // and flags.
        const UiPromptCall open = prompt_.Calls().at(0);
        QCOMPARE(open.kind, UiPromptCall::Kind::OpenFile);
        QCOMPARE(open.file.defaultExt, std::wstring(L"ini"));
        QCOMPARE(open.file.filter, std::wstring(L"Config Files (*.ini)|*.ini|All Files (*.*)|*.*||"));
        QCOMPARE(open.file.initialDir, page.m_strInitialDir);
        QCOMPARE(open.file.flags, OFN_HIDEREADONLY | OFN_PATHMUSTEXIST);
        QCOMPARE(open.file.title, std::wstring());
        QCOMPARE(page.m_editConfigPath->text().toStdWString(), Wide(folder / "dev.ini"));
        QCOMPARE(page.m_strConfigPath, Wide(folder / "dev.ini"));
        QCOMPARE(page.m_editModelName->text(), QString("VX FILE MODEL"));
        // The edit keeps the quotes as they were read from the file.
        QCOMPARE(page.m_editSerialNumber->text(), QString("\"SN000007\""));
        QCOMPARE(page.m_editFwVersion->text(), QString("FWF1"));
        // The list is rebuilt at once, without the quotes.
        QCOMPARE(Column(page, CUpdateInfoDlg::kColSerialNumber),
                 (QStringList{Pad("SN000007", 20).c_str(), Pad("SN000008", 20).c_str()}));
        QVERIFY(UpdateAndWait(page));
        // Drive 0 stores SN000007 without the quotes, and drive 1 the next number.
        QCOMPARE(Stored(0, kItemSerial), std::optional<std::string>(Pad("SN000007", 20)));
        QCOMPARE(Stored(1, kItemSerial), std::optional<std::string>(Pad("SN000008", 20)));
        QCOMPARE(Stored(0, kItemModel), std::optional<std::string>(Pad("VX FILE MODEL", 40)));
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void browseOfASecondFileThenSaveWritesOnlyThatFile() {
        dctest::TempFolder folder(false);
        // a.ini has a section of its own, and b.ini puts another section before Overview.
        WriteText(folder / "a.ini", Overview("MODEL A", "SNA00001", "FWA") + "[OnlyA]\r\nkeyA=1\r\n");
        WriteText(folder / "b.ini", "[Extra]\r\nkeyB=2\r\n" + Overview("MODEL B", "SNB00001", "FWB"));
        PageOnBench on(SataBench(1));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        Browse(page, folder / "a.ini");
        // The second Browse replaces the first file, so the page's values now come from b.ini
        // only.
        Browse(page, folder / "b.ini");
        QCOMPARE(page.m_editModelName->text(), QString("MODEL B"));
        page.m_editModelName->setText("MODEL B2");
        QTest::mouseClick(page.m_btnSaveConfig, Qt::LeftButton);
        // Save keeps b.ini's sections in their order, changes only the edited model, and carries
        // nothing of a.ini's OnlyA section into it.
        QCOMPARE(Sections(folder / "b.ini"), (QStringList{"Extra", "Overview"}));
        QCOMPARE(Value(folder / "b.ini", L"Overview", L"Model_Name"), std::wstring(L"MODEL B2"));
        QCOMPARE(Value(folder / "b.ini", L"Overview", L"Serial_Number"), std::wstring(L"SNB00001"));
        QCOMPARE(Value(folder / "b.ini", L"Extra", L"keyB"), std::wstring(L"2"));
        QCOMPARE(Sections(folder / "a.ini"), (QStringList{"Overview", "OnlyA"}));  // untouched
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void aFileThatIsNotTakenLeavesTheCurrentOne_data() {
        QTest::addColumn<QByteArray>("content");  // empty: no such file
        // The first three rows go one character past the edits' limits of 40, 20 and 8; the fourth
        // holds a line at which the reader stops.
        QTest::newRow("a model of 41 characters") << QByteArray(Overview(std::string(41, 'M'), "SN1", "FW").c_str());
        QTest::newRow("a serial number of 21 characters")
            << QByteArray(Overview("M", std::string(21, '1'), "FW").c_str());
        QTest::newRow("a firmware version of 9 characters") << QByteArray(Overview("M", "SN1", "FW1234567").c_str());
        QTest::newRow("a line that stops the read") << QByteArray("[Overview]\r\nModel_Name=M\r\n\x01 bad\r\n");
        QTest::newRow("no such file") << QByteArray();
    }
    void aFileThatIsNotTakenLeavesTheCurrentOne() {
        QFETCH(QByteArray, content);
        dctest::TempFolder folder(false);
        WriteText(folder / "a.ini", Overview("MODEL A", "SNA00001", "FWA"));
        // The no-such-file row writes no c.ini, so Browse is given a path to a missing file.
        if (!content.isEmpty()) WriteText(folder / "c.ini", content.toStdString());
        PageOnBench on(SataBench(1));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        Browse(page, folder / "a.ini");
        page.m_editModelName->setText("MODEL A2");
        Browse(page, folder / "c.ini");
        // Each refused file shows the one error box and leaves the path, the edits and the unsaved
        // model text as they were.
        VerifyConfigInvalidBox();
        QCOMPARE(page.m_strConfigPath, Wide(folder / "a.ini"));
        QCOMPARE(page.m_editConfigPath->text().toStdWString(), Wide(folder / "a.ini"));
        QCOMPARE(page.m_editModelName->text(), QString("MODEL A2"));
        QCOMPARE(page.m_editSerialNumber->text(), QString("SNA00001"));
        // Save still goes to the current file, with nothing of the refused one.
        QTest::mouseClick(page.m_btnSaveConfig, Qt::LeftButton);
        QCOMPARE(Sections(folder / "a.ini"), QStringList{"Overview"});
        QCOMPARE(Value(folder / "a.ini", L"Overview", L"Model_Name"), std::wstring(L"MODEL A2"));
        // c.ini keeps its bytes, or stays missing, which ReadText reports as empty.
        QCOMPARE(ReadText(folder / "c.ini"), content.toStdString());
    }

    void saveBeforeAnyFileKeepsTheValuesForSaveAs() {
        dctest::TempFolder folder(false);
        PageOnBench on(SataBench(1));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        SetFields(page, "MODEL S", "SN000005", "FWS");
        // Save without a file asks nothing and writes nothing, yet it keeps the values in
        // m_iniInfo.
        QTest::mouseClick(page.m_btnSaveConfig, Qt::LeftButton);
        QVERIFY(prompt_.Calls().empty());
        QVERIFY(fs::is_empty(folder.path()));
        QCOMPARE(page.m_iniInfo.GetValueByName(L"Overview", L"Model_Name", L""), std::wstring(L"MODEL S"));

        prompt_.QueuePath(Wide(folder / "new.ini"));
        QTest::mouseClick(page.m_btnSaveAsConfig, Qt::LeftButton);
        const UiPromptCall save = prompt_.Calls().at(0);
        QCOMPARE(save.kind, UiPromptCall::Kind::SaveFile);
        QCOMPARE(save.file.title, std::wstring(L"Choose ini File"));
        QCOMPARE(save.file.defaultExt, std::wstring(L"ini"));
        QCOMPARE(save.file.flags, OFN_OVERWRITEPROMPT);
        QCOMPARE(save.file.filter, std::wstring(L"Config Files (*.ini)|*.ini|All Files (*.*)|*.*||"));
        QCOMPARE(save.file.initialDir, page.m_strInitialDir);
        // Save As writes the values kept by the earlier Save; the file ends with one more CR-LF
        // after the section.
        QCOMPARE(ReadText(folder / "new.ini"), Overview("MODEL S", "SN000005", "FWS") + "\r\n");
        QCOMPARE(page.m_strConfigPath, Wide(folder / "new.ini"));
        QCOMPARE(page.m_editConfigPath->text().toStdWString(), Wide(folder / "new.ini"));
        // From now on Save writes there.
        page.m_editFwVersion->setText("FWT");
        QTest::mouseClick(page.m_btnSaveConfig, Qt::LeftButton);
        QCOMPARE(Value(folder / "new.ini", L"Overview", L"FW_Version"), std::wstring(L"FWT"));
        // A cancelled dialog changes nothing.
        prompt_.QueuePath(std::nullopt);
        QTest::mouseClick(page.m_btnSaveAsConfig, Qt::LeftButton);
        QCOMPARE(page.m_strConfigPath, Wide(folder / "new.ini"));
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void aFileThatCannotBeWrittenIsNamedInABox() {
        dctest::TempFolder folder(false);
        // The file sits in a folder that is removed after Browse, so Save can no longer write it.
        fs::create_directory(folder / "gone");
        WriteText(folder / "gone" / "a.ini", Overview("MODEL A", "SNA00001", "FWA"));
        PageOnBench on(SataBench(1));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        Browse(page, folder / "gone" / "a.ini");
        fs::remove_all(folder / "gone");
        QTest::mouseClick(page.m_btnSaveConfig, Qt::LeftButton);
        auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        // The box gives the fixed text followed by the path that failed.
        QCOMPARE(boxes[0].text, L"Save config fail: " + Wide(folder / "gone" / "a.ini"));
        QCOMPARE(boxes[0].caption, std::wstring(L"Error"));
        QCOMPARE(boxes[0].Icon(), MB_ICONERROR);
        // Save As to a folder that does not exist: the box, and the current file stays.
        prompt_.Clear();
        prompt_.QueuePath(Wide(folder / "missing" / "b.ini"));
        QTest::mouseClick(page.m_btnSaveAsConfig, Qt::LeftButton);
        boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, L"Save config fail: " + Wide(folder / "missing" / "b.ini"));
        // The failed Save As keeps the earlier file as the current one, in the member and in the
        // edit.
        QCOMPARE(page.m_strConfigPath, Wide(folder / "gone" / "a.ini"));
        QCOMPARE(page.m_editConfigPath->text().toStdWString(), Wide(folder / "gone" / "a.ini"));
    }

    // ---- closing, Enter, focus ----

    void closingAsksToSaveAnOpenFile_data() {
        QTest::addColumn<int>("answer");
        // IDYES and IDNO are the two answers a Yes/No box can give.
        QTest::newRow("Yes saves") << IDYES;
        QTest::newRow("No leaves the file") << IDNO;
    }
    void closingAsksToSaveAnOpenFile() {
        QFETCH(int, answer);
        dctest::TempFolder folder(false);
        const std::string original = Overview("MODEL A", "SNA00001", "FWA");
        WriteText(folder / "a.ini", original);
        PageOnBench on(SataBench(1));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        Browse(page, folder / "a.ini");
        page.m_editModelName->setText("MODEL CLOSED");
        // The queued answer is what the closing question returns.
        prompt_.QueueAnswer(answer);
        // Close succeeds with either answer, so the question does not hold the window open.
        QVERIFY(on.dlg.Close());
        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, std::wstring(L"Save setting to config?"));
        QCOMPARE(boxes[0].caption, std::wstring(L"Warning"));
        QCOMPARE(boxes[0].Icon(), MB_ICONWARNING);
        QCOMPARE(boxes[0].Buttons(), MB_YESNO);
        QVERIFY(!boxes[0].scriptMismatch);
        // Yes saves the edited model, and No leaves the file byte for byte as it was written.
        if (answer == IDYES)
            QCOMPARE(Value(folder / "a.ini", L"Overview", L"Model_Name"), std::wstring(L"MODEL CLOSED"));
        else
            QCOMPARE(ReadText(folder / "a.ini"), original);
    }

    void aSaveThatFailsOnClosingStopsTheClose() {
        dctest::TempFolder folder(false);
        const fs::path path = folder / "gone" / "a.ini";
        fs::create_directory(folder / "gone");
        WriteText(path, Overview("MODEL A", "SNA00001", "FWA"));
        PageOnBench on(SataBench(1));
        QVERIFY(on.Open());
        CUpdateInfoDlg& page = on.page();
        Browse(page, path);
        page.m_editModelName->setText("MODEL EDITED");
        fs::remove_all(folder / "gone");
        prompt_.QueueAnswer(IDYES);
        // Escape starts the close: first the question, then the failed save, and then the close
        // stops.
        QTest::keyClick(on.dlg.dlg.get(), Qt::Key_Escape);
        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(2));
        QCOMPARE(boxes[0].text, std::wstring(L"Save setting to config?"));
        QCOMPARE(boxes[1].text, L"Save config fail: " + Wide(path));
        // The wait gives a deferred close time to run, had one been started.
        QTest::qWait(200);
        QVERIFY(!on.dlg->IsDestroyed());
        QVERIFY(on.dlg->isVisible());
        QVERIFY(!on.dlg->m_bClosing);
        // The main dialog's test thread is still running, so the stopped close did not start
        // ending it.
        QVERIFY(on.dlg->TestThread() && !on.dlg->TestThread()->HasEnded());
        QCOMPARE(page.m_editModelName->text(), QString("MODEL EDITED"));
        QCOMPARE(page.m_strConfigPath, Wide(path));
        // Once the file can be written, the next close saves the edit and the window goes.
        fs::create_directory(folder / "gone");
        prompt_.Clear();
        prompt_.QueueAnswer(IDYES);
        QVERIFY(on.dlg.Close());
        QCOMPARE(Value(path, L"Overview", L"Model_Name"), std::wstring(L"MODEL EDITED"));
    }

    void closingWithoutAFileAsksNothing() {
        PageOnBench on(SataBench(1));
        QVERIFY(on.Open());
        SetFields(on.page(), "MODEL", "SN1", "FW");
        // Save without a file only keeps the values, so closing has no file to ask about and shows
        // nothing.
        QTest::mouseClick(on.page().m_btnSaveConfig, Qt::LeftButton);  // no file: still none
        QVERIFY(on.dlg.Close());
        QVERIFY(prompt_.Calls().empty());
    }

    void enterMovesTheFocusToUpdate() {
        PageOnBench on(SataBench(1));
        QVERIFY(on.Open());
        on.dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(on.dlg.dlg.get()));
        CUpdateInfoDlg& page = on.page();
        for (QWidget* from :
             {static_cast<QWidget*>(page.m_editModelName), static_cast<QWidget*>(page.m_editFwVersion)}) {
            from->setFocus();
            QVERIFY(from->hasFocus());
            // Return in either edit moves the focus to Update; it neither closes the dialog nor
            // shows any prompt.
            QTest::keyClick(from, Qt::Key_Return);
            QVERIFY(page.m_btnUpdate->hasFocus());
        }
        QVERIFY(page.isVisible());
        QVERIFY(!on.dlg->IsDestroyed());
        QCOMPARE(page.m_listDevice->GetItemCount(), 1);  // the model edit lost the focus: rebuilt
        QVERIFY(prompt_.Calls().empty());
    }

    void anEditLosingTheFocusRebuildsTheList() {
        PageOnBench on(SataBench(2));
        QVERIFY(on.Open());
        on.dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(on.dlg.dlg.get()));
        CUpdateInfoDlg& page = on.page();
        struct Step {
            CStyleEdit* edit;
            const char* text;
            int column;
            QStringList cells;
        };
        // Each step types into one edit and expects the matching column once the focus leaves it;
        // the serial-number step gives consecutive numbers for the two drives.
        const Step steps[] = {
            {page.m_editSerialNumber,
             "SN000041",
             CUpdateInfoDlg::kColSerialNumber,
             {Pad("SN000041", 20).c_str(), Pad("SN000042", 20).c_str()}},
            {page.m_editModelName, "TYPED MODEL", CUpdateInfoDlg::kColModelName, {"TYPED MODEL", "TYPED MODEL"}},
            {page.m_editFwVersion, "FWTYPED", CUpdateInfoDlg::kColFwVersion, {"FWTYPED", "FWTYPED"}},
        };
        for (const Step& s : steps) {
            s.edit->setFocus();
            QTest::keyClicks(s.edit, s.text);
            // Typing alone does not rebuild the list.
            QVERIFY(Column(page, s.column) != s.cells);
            page.m_editConfigPath->setFocus();  // the focus leaves the edit
            QCOMPARE(Column(page, s.column), s.cells);
        }
        // The device names and indexes come with every rebuild.
        QCOMPARE(Column(page, CUpdateInfoDlg::kColIndex), (QStringList{"0", "1"}));
        // Each device cell joins the drive's model and serial number with a space.
        QCOMPARE(Column(page, CUpdateInfoDlg::kColDevice), (QStringList{"OLD MODEL 0 OLD0000", "OLD MODEL 1 OLD0001"}));
    }
};

// QTEST_MAIN supplies main with the application the page and its dialogs need; the moc include
// follows because the Q_OBJECT class is declared in this file.
QTEST_MAIN(UpdateInfoPageTest)
#include "UpdateInfoPage_test.moc"
