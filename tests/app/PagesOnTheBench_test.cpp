// The result pages end to end on the simulated bench, driven as a user drives them: the
// "Bad Block" page against drives with known bad blocks (counts, lists and reasons as the
// drives' NAND holds them, runtime against original, a second LUN, a full list of 512, banks
// without a result), a second drive's read replacing all four sub-pages and a drive without
// an operation class clearing them, a failed read's text left in the status bar; on
// "Running Info" the LLF initialisation of a chosen firmware folder (QM4120 and QM4340),
// the RDT log of the bank the last bad-block read started with, the die map of the drive's
// SPI settings and the bad chip enables of a QM4340 version-B drive's eFuse, which other
// drives refuse; neither stays once another drive is current or the drive's Bad CE is refused,
// nor does the bar of a log run that stopped part way.
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/UiResource.h"
#include "app/controls/ColorListCtrl.h"
#include "foundation/ByteOrder.h"
#include "foundation/FlashGeometry.h"
#include "platform/clock.h"
#include "simulator/bench/Bench.h"
#include "simulator/firmware/SimDrive.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/LogLines.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/TempFolder.h"

using apptest::MainDialog;
using apptest::WaitUntil;
namespace fs = std::filesystem;

namespace {

constexpr int kBadBlockTab = 3;
constexpr int kRunningInfoTab = 4;
constexpr int kPositions = kFlashPositions;
constexpr int kRuntimeReason = 4;

const sim::DriveKey kNvme0{sim::Library::NVMe, 0};
const sim::DriveKey kSata0{sim::Library::SATA, 0};

// The lists' texts of the ten reasons the firmware records.
const wchar_t* const kReasonTexts[] = {L"Factory",   L"ProgramFail", L"EraseFail", L"ReadFail", L"LaterBad",
                                       L"ProgramFail", L"EraseFail", L"ReadFail",  L"ReadFail", L"EraseFail"};

// The list of 512 bad blocks of CH0 CE1 (every reason in turn, so runtime ones among them).
std::string FullBankList() {
    std::string list;
    for (int i = 0; i < 512; ++i) list += ", 0.1.0:" + std::to_string(2 * i + 1) + ":" + std::to_string(i % 10);
    return list;
}

// Drive 0: a QM4120 NVMe drive with two LUNs per chip enable (bad blocks on both), a full
// bank, CH7 CE6-7 without a die and RDTs that end without a result (an LLF error, a result
// area without its header, an unknown status word) or with a failing one (DRAM, RDT fail).
// Drive 1: a QM4120 NVMe drive of IC edition 1, which no operation class serves.
// Drive 2: a QM4120 SATA drive with other bad blocks and other banks without a result.
std::string BadBlockBench() {
    return R"(
[nvme]
Family = QM4120
Bus = NVMe
DeviceId = 2210
Edition = 2
Blocks = 1000215216
Model = BENCH NVME
Serial = BN0001
Firmware = N1
NandLuns = 2
NandPositions = 0-6.*, 7.0-5
RdtStatus = 3.3:-13:both, 3.4:-1, 4.4:error:0x0405, 5.5:badheader, 6.6:7
BadBlocks = 2.3.0:17:0, 2.3.0:18:1, 2.3.0:19:4, 2.3.0:300:7, 2.3.0:301:4, 2.3.1:5:2, 2.3.1:6:4, 3.3.0:40:5, 3.3.0:41:4, 3.4.0:900:8, 4.4.0:50:0, 5.5.0:51:4, 6.6.0:52:3, 7.5.0:1023:9, 7.5.1:1:0)" +
           FullBankList() + R"(
[no operation class]
Family = QM4120
Bus = NVMe
DeviceId = 2210
Edition = 1
Blocks = 2000000
Model = BENCH NO OP
Serial = BX0001
Firmware = N1
[sata]
Family = QM4120
Bus = SATA
Attach = AHCI
Edition = 2
Blocks = 500118192
Model = BENCH SATA
Serial = BS0001
Firmware = S1
RdtStatus = 0.0:error:0x0D00, 7.7:-15
BadBlocks = 1.0.0:64:0, 1.0.0:65:6, 7.7.0:1:4, 7.7.0:2:4, 7.7.0:3:2
)";
}

// A QM4120 SATA drive in LLF mode.
constexpr const char* kQm4120SataLlf = R"(
[sata llf]
Family = QM4120
Bus = SATA
Attach = AHCI
Edition = 2
Mode = llf
Blocks = 1000000
Model = BENCH SATA LLF
Serial = BL0001
Firmware = L1
LlfPolls = 3
)";

// A QM4230 drive in LLF mode with dies on CH3-5 CE1-2 only.
constexpr const char* kQm4230Llf = R"(
[qm4230 llf]
Family = QM4230
Bus = NVMe
DeviceId = 2212
Mode = llf
Blocks = 1048576
Model = BENCH QM4230
Serial = BQ0001
Firmware = Q1
LlfPolls = 1
NandBlocks = 400
NandPositions = 3-5.1-2
BadBlocks = 3.1.0:17:0, 3.1.0:90:4, 4.2.0:5:3, 5.2.0:399:4
)";

// Two QM4340 drives on AHCI, each with a die map and bad chip enables of its own: P1 of
// version B (whose Bad CE reads them), P5 of version A (whose Bad CE is refused).
std::string TwoDieMapDrive(const std::string& which) {
    const bool p1 = which == "P1";
    return "[" + which + "]\nFamily = QM4340\nBus = SATA\nAttach = AHCI\nEdition = " + (p1 ? "1" : "0") +
           "\nMode = llf\nBlocks = 1000000\nModel = BENCH QM4340 " + which + "\nSerial = B" + which +
           "\nFirmware = T1\n" +
           (p1 ? "DieMap = 0xFBFF0000\nBadCe = origin:1.2, new:0.5\n" : "DieMap = 0xFFF70000\nBadCe = new:0.3\n");
}

// A SATA drive of the QM4340 family (in LLF mode) or a QM4450 (running its firmware),
// with further bench keys.
std::string Qm43Drive(const std::string& family, int edition, const std::string& attach, const std::string& keys) {
    const bool qm4450 = family == "QM4450";
    return "[drive]\nFamily = " + family + "\nBus = SATA\nAttach = " + attach +
           "\nEdition = " + std::to_string(edition) +
           (qm4450 ? "\nMode = normal\nBlocks = 250069680\nVendorText = VX_QM4450" : "\nMode = llf\nBlocks = 1000000") +
           "\nModel = BENCH " + family + "\nSerial = BT0001\nFirmware = T1\nLlfPolls = 1\n" + keys + "\n";
}

// The die-map word of the SPI settings sector: a 1 in bit 16 + position for a good die.
constexpr std::uint32_t kDieMapWord = 0xBFC7FFC4;

// A die-map box: the channel, then its bad dies' chip enables or "All Die Valid".
std::wstring DieMapBox(int channel, const QList<int>& bad) {
    std::wstring text = L"CH" + std::to_wstring(channel) + L":\r\n";
    const std::size_t head = text.size();
    for (int ce = 0; ce < 8; ++ce)
        if (bad.contains(channel * 8 + ce)) text += L"CE" + std::to_wstring(ce) + L"\r\n";
    return text.size() == head ? text + L"All Die Valid\r\n" : text;
}

// The status words with which an RDT leaves a bank result.
bool IsResultStatus(std::uint32_t status) {
    const auto s = static_cast<std::int32_t>(status);
    return s == 0 || s == -1 || s == -13 || s == -14 || s == -15 || status >> 16 == 0xAEAE;
}

// What the four sub-pages show: the cells' texts by position and the lists' rows as
// "CH|CE|LUN|Index|Reason".
struct PageTexts {
    std::vector<std::wstring> original, runtime;
    std::vector<std::wstring> originalRows, runtimeRows;
};

std::wstring RowText(int position, int lun, int block, int reason) {
    const wchar_t* text = reason >= 0 && reason < 10 ? kReasonTexts[reason] : L"Undefine";
    return std::to_wstring(position / 8) + L"|" + std::to_wstring(position % 8) + L"|" + std::to_wstring(lun) + L"|" +
           std::to_wstring(block) + L"|" + text;
}

// What the pages must show after a read of the drive that walks `walked` in this order,
// LUN 0 of each: read from the drive's NAND.  A position the walk leaves out has no record
// (its cells read 0); one whose RDT leaves no result has empty cells and no rows.
PageTexts Planned(sim::DriveKey key, const std::vector<int>& walked) {
    PageTexts out;
    out.original.assign(kPositions, L"0");
    out.runtime.assign(kPositions, L"0");
    const bool found = sim::TheBench().WithDrive(key, [&](sim::SimDrive& drive) {
        const sim::NandArray& nand = drive.nand();
        for (int p : walked) {
            const sim::RdtPlan plan = nand.Plan(p);
            if (!nand.Populated(p) || plan.kind != sim::RdtPlan::Kind::Result || !IsResultStatus(plan.status)) {
                out.original[p] = out.runtime[p] = L"";
                continue;
            }
            int runtime = 0, original = 0;
            for (const sim::BadBlockEntry& b : nand.BadBlocks(p, 0)) {
                const bool later = b.reason == kRuntimeReason;
                (later ? runtime : original) += 1;
                (later ? out.runtimeRows : out.originalRows).push_back(RowText(p, 0, b.block, b.reason));
            }
            out.original[p] = std::to_wstring(original);
            out.runtime[p] = std::to_wstring(runtime);
        }
    });
    if (!found) out = {};
    return out;
}

std::vector<std::wstring> Rows(const CBadBlockIndexDlg& page) {
    std::vector<std::wstring> rows;
    for (int r = 0; r < page.m_listBadBlock->GetItemCount(); ++r) {
        std::wstring row;
        for (int c = 0; c < page.m_listBadBlock->GetColumnCount(); ++c)
            row += (c ? L"|" : L"") + page.m_listBadBlock->GetItemText(r, c);
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::wstring> Cells(const CBadBlockCountDlg& page) {
    std::vector<std::wstring> cells;
    for (int k = 0; k < kPositions; ++k) cells.push_back(page.m_editCount[k]->text().toStdWString());
    return cells;
}

PageTexts Shown(const CBadBlockDlg& page) {
    return {Cells(page.m_dlgCountOriginal), Cells(page.m_dlgCountRuntime), Rows(page.m_dlgIndexOriginal),
            Rows(page.m_dlgIndexRuntime)};
}

// Drive `index` chosen as the user does, and the dialog's answer to that choice handled:
// every report the worker sent before it is then shown too.
bool SelectedAndAnswered(MainDialog& dlg, int index) {
    apptest::LogLines log;
    return dlg.Select(index) &&
           WaitUntil([&] { return log.Count(L"CDriveCraftsDlg::OnUpdateSelectDevice -> Result: 1") > 0; });
}

std::vector<int> AllPositions() {
    std::vector<int> all;
    for (int p = 0; p < kPositions; ++p) all.push_back(p);
    return all;
}

using dctest::ReadFile;

// The FC tables in the order they go down, each of its own length and bytes; the index
// table is shorter than the gap the seed table keeps behind its start.
struct FcTable {
    const char* file;
    std::size_t size;
};
constexpr FcTable kFcTables[] = {{"parser_table.bin", 600},
                                 {"sequencer_table.bin", 300},
                                 {"parser_sequencer_index_table.bin", 0x180},
                                 {"seed_table.bin", 200}};
constexpr std::uint32_t kSeedTableGap = 0x200;

// A firmware folder in `folder`: the LLF configuration, the RAM code and the four tables.
void WriteFirmwareFolder(const fs::path& folder) {
    fs::create_directories(folder);
    dctest::WriteLlfFolder(folder);
    int seed = 0;
    for (const FcTable& table : kFcTables) {
        std::string bytes(table.size, '\0');
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(seed + 7 * i);
        std::ofstream(folder / table.file, std::ios::binary) << bytes;
        seed += 61;
    }
}

// A bench under a virtual clock (the RDT polls and the LLF steps' pauses pass at once), a
// program folder and the main dialog; the dialog goes first, with the worker that sleeps
// on the clock.
struct OnTheBench {
    explicit OnTheBench(std::string_view text) : bench(text) {}
    plat::ScopedVirtualClock clock;
    dctest::TempFolder program;
    sim::ScopedBench bench;
    MainDialog dlg;
};

}  // namespace

class PagesOnTheBenchTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    apptest::EnglishScriptedPrompt ui_;
    UiScriptedPrompt& prompt_ = ui_.prompt;

    // Reads the selected drive's bad blocks through the page and compares the four
    // sub-pages with `want` (which must differ from what they show before).
    static void ReadAndCompare(MainDialog& dlg, const PageTexts& want) {
        const CBadBlockDlg& page = dlg->m_dlgBadBlock;
        QVERIFY(Shown(page).originalRows != want.originalRows);
        dlg->m_tabTool->TabBar()->setCurrentIndex(kBadBlockTab);
        QTest::mouseClick(page.m_btnBadBlock, Qt::LeftButton);
        const bool arrived = WaitUntil([&] { return Rows(page.m_dlgIndexOriginal) == want.originalRows; });
        const PageTexts shown = Shown(page);
        QCOMPARE(shown.originalRows.size(), want.originalRows.size());
        QCOMPARE(shown.originalRows, want.originalRows);
        QVERIFY(arrived);
        QCOMPARE(shown.original, want.original);
        QCOMPARE(shown.runtime, want.runtime);
        QCOMPARE(shown.runtimeRows, want.runtimeRows);
    }
    // Opens the dialog on the bench's first drive and turns to "Running Info".
    static bool OpenOnRunningInfo(MainDialog& dlg) {
        if (!dlg.Open() || !dlg.WaitForIdentity()) return false;
        dlg->m_tabTool->TabBar()->setCurrentIndex(kRunningInfoTab);
        return true;
    }
    // Opens the dialog on the bench's first drive and, on "Running Info", chooses the
    // configuration of a firmware folder written in the program folder as the user does;
    // true when LLFInit and GenRdtLog are enabled then.
    bool OpenWithFirmwareFolder(OnTheBench& on) {
        const fs::path folder = on.program / "fw";
        WriteFirmwareFolder(folder);
        if (!on.bench.result().ok || !OpenOnRunningInfo(on.dlg)) return false;
        prompt_.QueuePath(QString::fromStdString((folder / "llf_config.ini").string()).toStdWString());
        CDebugInfo& page = on.dlg->m_dlgDebugInfo;
        QTest::mouseClick(page.m_btnBrowse, Qt::LeftButton);
        return page.m_btnLlfInit->isEnabled() && page.m_btnGenRdtLog->isEnabled();
    }
    // Clicks `button` and waits for the worker's closing box, the test's only one.
    void ClickForTheBox(QPushButton* button, const std::wstring& text) {
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return !prompt_.MessageBoxes().empty(); }));
        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        QCOMPARE(boxes[0].text, text);
        QCOMPARE(boxes[0].caption, std::wstring(L"DriveCrafts"));
        QCOMPARE(boxes[0].Buttons(), MB_OK);
    }

    // After "LLF Init Done": the RAM code, the image made of the configuration and, at
    // fcTables where the family keeps them, the four tables stand in the drive's memory as
    // the files hold them.
    static void CompareLlfDownload(const OnTheBench& on, sim::DriveKey key, std::uint32_t configAddress,
                                   std::uint32_t fcTables) {
        const fs::path folder = on.program / "fw";
        const auto ram = ReadFile(folder / "banka1_llf.ram");
        QCOMPARE(ram.size(), std::size_t(1000));
        QCOMPARE(sim::TheBench().ReadMemory(key, 0x80100000, ram.size()), ram);
        // The image goes down with the serial number a production flow chose: none here,
        // so zeros.
        auto image = ReadFile(on.program / "config.bin");
        QVERIFY(image.size() >= 0x40 + 24);
        std::fill(image.begin() + 0x40, image.begin() + 0x40 + 24, 0);
        QCOMPARE(sim::TheBench().ReadMemory(key, configAddress, image.size()), image);
        if (fcTables) {
            std::uint32_t at = fcTables;
            for (const FcTable& table : kFcTables) {
                const auto bytes = ReadFile(folder / table.file);
                QCOMPARE(bytes.size(), table.size);
                QCOMPARE(sim::TheBench().ReadMemory(key, at, bytes.size()), bytes);
                // The seed table stands a fixed gap behind the index table's start.
                at += std::string_view(table.file) == "parser_sequencer_index_table.bin"
                          ? kSeedTableGap
                          : static_cast<std::uint32_t>(bytes.size());
            }
        }
        const auto calls = sim::TheBench().LlfCalls(key);
        QVERIFY(!calls.empty());
        QVERIFY(calls.back().command == sim::LlfCommand::Init && calls.back().taken);
    }

private slots:
    void init() { prompt_.Clear(); }

    void theBadBlockPageShowsWhatTheDrivesHold() {
        OnTheBench on(BadBlockBench());
        QVERIFY2(on.bench.result().ok, qPrintable(QString::fromStdWString(on.bench.result().error)));
        MainDialog& dlg = on.dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        const CBadBlockDlg& page = dlg->m_dlgBadBlock;

        const PageTexts nvme = Planned(kNvme0, AllPositions());
        ReadAndCompare(dlg, nvme);
        if (QTest::currentTestFailed()) return;
        // The bench is what the test means: both kinds, a full list, cells without a result.
        QCOMPARE(nvme.original[1], std::wstring(L"461"));  // 512 entries, 51 of them reason 4
        QCOMPARE(nvme.runtime[1], std::wstring(L"51"));
        // No die (CH7 CE6-7), an LLF error, no header word, an unknown status word.
        for (int none : {62, 63, 36, 45, 54}) QCOMPARE(nvme.original[none], std::wstring());
        QCOMPARE(nvme.original[27], std::wstring(L"1"));  // a failing RDT still counts
        // The walk reads LUN 0 of each chip enable, so the second LUN's bad blocks, which
        // the drive holds, are neither counted nor listed, and every label reads LUN0.
        QVERIFY(sim::TheBench().WithDrive(kNvme0, [](sim::SimDrive& d) {
            QCOMPARE(d.nand().BadBlocks(2 * 8 + 3, 1).size(), std::size_t(2));
        }));
        for (const CBadBlockCountDlg* count : {&page.m_dlgCountOriginal, &page.m_dlgCountRuntime})
            for (int c = 0; c < 8; ++c) QCOMPARE(count->m_lblLun[c]->text(), QString("LUN0"));

        // The other drive's read replaces all four pages.
        QVERIFY(dlg.Select(2));
        const PageTexts sata = Planned(kSata0, AllPositions());
        ReadAndCompare(dlg, sata);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(sata.original[0], std::wstring());
        QCOMPARE(sata.original[1], std::wstring(L"0"));  // the full bank belongs to the other drive

        // On the Bad Block page, selecting a drive without an operation class clears them.
        QVERIFY(dlg.Select(1));
        QVERIFY(WaitUntil([&] { return Rows(page.m_dlgIndexOriginal).empty(); }));
        const PageTexts cleared = Shown(page);
        QCOMPARE(cleared.original, std::vector<std::wstring>(kPositions));
        QCOMPARE(cleared.runtime, std::vector<std::wstring>(kPositions));
        QVERIFY(cleared.runtimeRows.empty());
        QVERIFY(prompt_.MessageBoxes().empty());
        QVERIFY(dlg.Close());
        QVERIFY(sim::TheBench().AllBalanced());
    }

    // The four sub-pages show the selected drive's last read or nothing: a selection on any
    // page clears another drive's blocks, a click that reads nothing leaves the pages empty,
    // and a drive never read has empty cells (0 is a read that found no bad block there).
    void theBadBlockPagesNeverShowAnotherDrivesBlocks() {
        OnTheBench on(BadBlockBench());
        QVERIFY(on.bench.result().ok);
        MainDialog& dlg = on.dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        const CBadBlockDlg& page = dlg->m_dlgBadBlock;
        const PageTexts nothing{std::vector<std::wstring>(kPositions), std::vector<std::wstring>(kPositions), {}, {}};
        const PageTexts nvme = Planned(kNvme0, AllPositions());
        const PageTexts sata = Planned(kSata0, AllPositions());
        apptest::LogLines log;
        // Every request the worker has taken so far is answered once a selection is.
        auto selectOn = [&](int tab, int index) {
            dlg->m_tabTool->TabBar()->setCurrentIndex(tab);
            const int answers = log.Count(L"CDriveCraftsDlg::OnUpdateSelectDevice -> Result: 1");
            dlg->m_comboDevice->setCurrentIndex(index);
            emit dlg->m_comboDevice->activated(index);
            return WaitUntil(
                [&] { return log.Count(L"CDriveCraftsDlg::OnUpdateSelectDevice -> Result: 1") > answers; });
        };
        // The same drive chosen again on "Tools": once that is answered, so is every report
        // the worker sent before; then back to the page.
        auto settle = [&](int index) {
            const bool answered = selectOn(0, index);
            dlg->m_tabTool->TabBar()->setCurrentIndex(kBadBlockTab);
            return answered;
        };
        auto expectShown = [&](const PageTexts& want) {
            const PageTexts shown = Shown(page);
            QCOMPARE(shown.original, want.original);
            QCOMPARE(shown.runtime, want.runtime);
            QCOMPARE(shown.originalRows, want.originalRows);
            QCOMPARE(shown.runtimeRows, want.runtimeRows);
        };

        ReadAndCompare(dlg, nvme);
        if (QTest::currentTestFailed()) return;
        // Drive 1 (no operation class) chosen on "Tools": the read drive's blocks are gone.
        QVERIFY(selectOn(0, 1));
        dlg->m_tabTool->TabBar()->setCurrentIndex(kBadBlockTab);
        expectShown(nothing);
        // Its click reads nothing, and says why.
        QTest::mouseClick(page.m_btnBadBlock, Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return !prompt_.MessageBoxes().empty(); }));
        QVERIFY(prompt_.MessageBoxes()[0].text.find(L"No operation for this drive") != std::wstring::npos);
        prompt_.Clear();
        QVERIFY(settle(1));
        expectShown(nothing);

        // On the page: drive 0's stored records come back; drive 2, never read, has none.
        QVERIFY(selectOn(kBadBlockTab, 0));
        QVERIFY(WaitUntil([&] { return Rows(page.m_dlgIndexOriginal) == nvme.originalRows; }));
        expectShown(nvme);
        QVERIFY(selectOn(kBadBlockTab, 2));
        QVERIFY(settle(2));
        expectShown(nothing);

        // Drive 2 read, then a read of it that fails: its earlier blocks do not stay.
        ReadAndCompare(dlg, sata);
        if (QTest::currentTestFailed()) return;
        QVERIFY(sim::TheBench().AddFault(kSata0, "VaOpenByInst"));
        QTest::mouseClick(page.m_btnBadBlock, Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return !prompt_.MessageBoxes().empty(); }));
        QCOMPARE(prompt_.MessageBoxes()[0].caption, std::wstring(L"Error"));
        expectShown(nothing);
        sim::TheBench().ClearFaults(kSata0);
        // Nor do they come back with the selection: the last read read nothing.
        QVERIFY(selectOn(kBadBlockTab, 0));
        QVERIFY(WaitUntil([&] { return Rows(page.m_dlgIndexOriginal) == nvme.originalRows; }));
        QVERIFY(selectOn(kBadBlockTab, 2));
        QVERIFY(settle(2));
        expectShown(nothing);
        QVERIFY(dlg.Close());
        QVERIFY(sim::TheBench().AllBalanced());
    }

    // A "Bad Block" read that fails leaves its failure in the status bar: the step has ended
    // (which clears the pane) before the failure is shown.
    void aFailedBadBlockReadLeavesItsTextInTheStatusBar_data() {
        QTest::addColumn<QString>("bench");
        const std::string noId = "FlashId = ff ff ff ff ff ff ff ff";
        QTest::newRow("QM4340 version A") << QString::fromStdString(Qm43Drive("QM4340", 0, "AHCI", noId));
        QTest::newRow("QM4340 version B") << QString::fromStdString(Qm43Drive("QM4340", 1, "AHCI", noId));
        QTest::newRow("QM4450") << QString::fromStdString(Qm43Drive("QM4450", 0, "AHCI", noId));
        QTest::newRow("QM4230") << QString::fromStdString(std::string(kQm4230Llf) + noId + "\n");
        // The base walk reads no flash IDs: an RDT that never ends fails it.
        const std::string never = "RdtStatus = 2.3:never\n";
        QTest::newRow("QM4120 SATA") << QString::fromStdString(kQm4120SataLlf + never);
        QTest::newRow("QM4120 NVMe") << QString::fromStdString(
            "[nvme]\nFamily = QM4120\nBus = NVMe\nDeviceId = 2210\nEdition = 2\nMode = llf\nBlocks = 1000000\n"
            "Model = BENCH NVME LLF\nSerial = BN0002\nFirmware = N1\n" + never);
    }
    void aFailedBadBlockReadLeavesItsTextInTheStatusBar() {
        QFETCH(QString, bench);
        // A second drive, listed after the first whatever its bus.
        OnTheBench on(bench.toStdString() + TwoDieMapDrive("P5"));
        QVERIFY2(on.bench.result().ok, qPrintable(QString::fromStdWString(on.bench.result().error)));
        MainDialog& dlg = on.dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        dlg->m_tabTool->TabBar()->setCurrentIndex(kBadBlockTab);
        QTest::mouseClick(dlg->m_dlgBadBlock.m_btnBadBlock, Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return !prompt_.MessageBoxes().empty(); }));
        QCOMPARE(prompt_.MessageBoxes()[0].text, std::wstring(L"Get bad block info fail"));
        QCOMPARE(dlg->m_statusBar->GetPaneText(1), std::wstring(L"-- Load Bad Block Info --  -> Fail"));
        // The text is that drive's: another drive chosen, it goes; the drive again, it stays gone.
        for (int index : {1, 0}) {
            QVERIFY(SelectedAndAnswered(dlg, index));
            QCOMPARE(dlg->m_statusBar->GetPaneText(1), std::wstring());
        }
        QVERIFY(dlg.Close());
        QVERIFY(sim::TheBench().AllBalanced());
    }

    // A log run that stops part way leaves the bar where it stopped; it is that run's, so
    // it goes once another drive is current, as the status text does.
    void aFailedLogRunsProgressGoesWithItsDrive() {
        OnTheBench on(std::string(kQm4230Llf) + TwoDieMapDrive("P5"));
        QVERIFY(OpenWithFirmwareFolder(on));
        MainDialog& dlg = on.dlg;
        std::vector<int> banks;
        for (int ce : {1, 2})
            for (int ch : {3, 4, 5}) banks.push_back(ch * 8 + ce);
        ReadAndCompare(dlg, Planned(kNvme0, banks));
        if (QTest::currentTestFailed()) return;
        // Half way through its 256 rounds, the drive refuses an execute.
        const unsigned at = sim::TheBench().CallCount(kNvme0, "NvmeLlfExecute") + 130;
        QVERIFY(sim::TheBench().AddFault(kNvme0, "NvmeLlfExecute", at));
        dlg->m_tabTool->TabBar()->setCurrentIndex(kRunningInfoTab);
        QTest::mouseClick(dlg->m_dlgDebugInfo.m_btnGenRdtLog, Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return !prompt_.MessageBoxes().empty(); }));
        QVERIFY(dlg->m_ctrlProgress->GetPos() > 0);

        for (int index : {1, 0}) {
            QVERIFY(SelectedAndAnswered(dlg, index));
            QCOMPARE(dlg->m_ctrlProgress->GetPos(), 0);
        }
        QVERIFY(dlg.Close());
        QVERIFY(sim::TheBench().AllBalanced());
    }

    void llfInitOfTheChosenFolderOnAQm4120SataDrive() {
        OnTheBench on(kQm4120SataLlf);
        QVERIFY(OpenWithFirmwareFolder(on));
        CDebugInfo& page = on.dlg->m_dlgDebugInfo;

        ClickForTheBox(page.m_btnLlfInit, L"LLF Init Done");
        if (QTest::currentTestFailed()) return;
        CompareLlfDownload(on, kSata0, 0x8021F000, 0);  // this family keeps no FC tables
        QVERIFY(on.dlg.Close());
    }

    void llfInitOfTheChosenFolderOnAQm4340Drive_data() {
        QTest::addColumn<int>("edition");
        QTest::addColumn<QString>("attach");
        QTest::newRow("version A on AHCI") << 0 << "AHCI";
        QTest::newRow("version B behind a USB bridge") << 1 << "USB";
    }
    void llfInitOfTheChosenFolderOnAQm4340Drive() {
        QFETCH(int, edition);
        QFETCH(QString, attach);
        OnTheBench on(Qm43Drive("QM4340", edition, attach.toStdString(), ""));
        QVERIFY(OpenWithFirmwareFolder(on));
        ClickForTheBox(on.dlg->m_dlgDebugInfo.m_btnLlfInit, L"LLF Init Done");
        if (QTest::currentTestFailed()) return;
        CompareLlfDownload(on, kSata0, 0xAFF06000, 0x8011E000);
        QVERIFY(on.dlg.Close());
    }

    // Die Map needs no configuration chosen.  `bad` lists the positions the bench plans
    // as bad dies; the drive's settings sector must hold that plan.
    void dieMapShowsTheDrivesSettingsSector_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("edition");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QList<int>>("bad");
        QTest::newRow("version A, CH0 CE3") << "QM4340" << 0 << "DieMap = 0xFFF70000" << QList<int>{3};
        QTest::newRow("version B, CH1 CE2") << "QM4340" << 1 << "DieMap = 0xFBFF0000" << QList<int>{10};
        QTest::newRow("both channels") << "QM4340" << 1 << "DieMap = 0x7EFE0000" << QList<int>{0, 8, 15};
        QTest::newRow("every die bad") << "QM4340" << 0 << "DieMap = 0x0000FFFF"
                                       << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
        QTest::newRow("no key: the dies the array holds") << "QM4340" << 1 << "NandPositions = 0.*, 1.0-5"
                                                          << QList<int>{14, 15};
        QTest::newRow("QM4450, all good") << "QM4450" << 0 << "DieMap = 0xFFFF0000" << QList<int>{};
        QTest::newRow("QM4450 in EA mode") << "QM4450" << 0 << "DieMap = 0xFFDF0000\nEaMode = 1" << QList<int>{5};
    }
    void dieMapShowsTheDrivesSettingsSector() {
        QFETCH(QString, family);
        QFETCH(int, edition);
        QFETCH(QString, keys);
        QFETCH(QList<int>, bad);
        OnTheBench on(Qm43Drive(family.toStdString(), edition, "AHCI", keys.toStdString()));
        QVERIFY2(on.bench.result().ok, qPrintable(QString::fromStdWString(on.bench.result().error)));
        const std::uint32_t word = LoadLe32(sim::TheBench().ReadMemory(kSata0, kDieMapWord, 4), 0);
        for (int p = 0; p < 16; ++p) QCOMPARE(!(word >> 16 & 1u << p), bad.contains(p));
        MainDialog& dlg = on.dlg;
        QVERIFY(OpenOnRunningInfo(dlg));
        const CDebugInfo& page = dlg->m_dlgDebugInfo;
        QTest::mouseClick(page.Item<QPushButton>(IDC_BUTTON_DIE_MAP), Qt::LeftButton);
        const std::wstring first = DieMapBox(0, bad), second = DieMapBox(1, bad);
        QVERIFY(WaitUntil([&] { return !page.GetDlgItemText(IDC_EDIT_DIE_MAP2).empty(); }));
        QCOMPARE(page.GetDlgItemText(IDC_EDIT_DIE_MAP1), first);
        QCOMPARE(page.GetDlgItemText(IDC_EDIT_DIE_MAP2), second);
        QVERIFY(prompt_.MessageBoxes().empty());
        QVERIFY(dlg.Close());
        QVERIFY(sim::TheBench().AllBalanced());
    }

    // The die map and the bad chip enables on "Running Info" belong to the drive they were
    // read from: once another drive is current (a selection, a new list, no drive at all)
    // or the current drive's Bad CE is refused, none of the four fields shows them.  The
    // same drive chosen again keeps them.
    void theRunningInfoFieldsShowOnlyTheCurrentDrivesTexts_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("P5 selected") << "select";
        QTest::newRow("a rescan that no longer lists P1") << "rescan";
        QTest::newRow("a rescan that lists no drive") << "no drive";
        QTest::newRow("P5's own Bad CE refused") << "refused";
    }
    void theRunningInfoFieldsShowOnlyTheCurrentDrivesTexts() {
        QFETCH(QString, change);
        OnTheBench on(TwoDieMapDrive("P1") + TwoDieMapDrive("P5"));
        QVERIFY2(on.bench.result().ok, qPrintable(QString::fromStdWString(on.bench.result().error)));
        MainDialog& dlg = on.dlg;
        QVERIFY(OpenOnRunningInfo(dlg));
        const CDebugInfo& page = dlg->m_dlgDebugInfo;
        const int fields[] = {IDC_EDIT_DIE_MAP1, IDC_EDIT_DIE_MAP2, IDC_EDIT_ORIGIN_CE, IDC_EDIT_NEW_CE};
        auto shown = [&] {
            std::vector<std::wstring> texts;
            for (int id : fields) texts.push_back(page.GetDlgItemText(id));
            return texts;
        };
        const std::vector<std::wstring> p1 = {DieMapBox(0, {}), DieMapBox(1, {10}), L"CH : 1\tCE : 2\r\n",
                                              L"CH : 0\tCE : 5\r\n"};
        const std::vector<std::wstring> none(std::size(fields));
        // Field by field, so that a failure names the text left.
        auto expectShown = [&](const std::vector<std::wstring>& want) {
            for (std::size_t i = 0; i < want.size(); ++i) QCOMPARE(page.GetDlgItemText(fields[i]), want[i]);
        };
        apptest::LogLines log;
        auto answers = [&] { return log.Count(L"CDriveCraftsDlg::OnUpdateSelectDevice -> Result: "); };

        QCOMPARE(apptest::Text(dlg->m_editSerialNumber), std::wstring(L"BP1"));
        QTest::mouseClick(page.Item<QPushButton>(IDC_BUTTON_DIE_MAP), Qt::LeftButton);
        QTest::mouseClick(page.m_btnBadCe, Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return shown() == p1; }));
        // P1 chosen again: still P1's.
        int before = answers();
        emit dlg->m_comboDevice->activated(0);
        QVERIFY(WaitUntil([&] { return answers() > before; }));
        expectShown(p1);

        before = answers();
        if (change == "rescan" || change == "no drive") {
            QVERIFY(sim::TheBench().LoadText(change == "rescan" ? TwoDieMapDrive("P5") : "; none\n").ok);
            QTest::mouseClick(dlg->m_btnScan, Qt::LeftButton);
            QVERIFY(dlg.WaitForScan());
            if (change == "rescan") QVERIFY(WaitUntil([&] { return answers() > before; }));
            QCOMPARE(dlg->GetDeviceCount(), change == "rescan" ? 1 : 0);
        } else {
            QVERIFY(dlg.Select(1));
            QVERIFY(WaitUntil([&] { return answers() > before; }));
        }
        QCOMPARE(apptest::Text(dlg->m_editSerialNumber), std::wstring(change == "no drive" ? L"" : L"BP5"));
        expectShown(none);
        if (QTest::currentTestFailed()) return;
        QVERIFY(prompt_.MessageBoxes().empty());

        if (change == "refused") {
            // P5's own die map, then its Bad CE: refused, and nothing of P5's stays either.
            QTest::mouseClick(page.Item<QPushButton>(IDC_BUTTON_DIE_MAP), Qt::LeftButton);
            QVERIFY(WaitUntil([&] { return page.GetDlgItemText(IDC_EDIT_DIE_MAP1) == DieMapBox(0, {3}); }));
            ClickForTheBox(page.m_btnBadCe, L"ONLY FOR 4340 VersionB or C");
            if (QTest::currentTestFailed()) return;
            expectShown(none);
        }
        QVERIFY(dlg.Close());
        QVERIFY(sim::TheBench().AllBalanced());
    }

    // Bad CE on a version-B drive shows the eFuse's lists; any other drive of the page gets
    // the refusal box and empty lists.
    void badCeShowsTheEfusesListsOnVersionBOnly_data() {
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("edition");
        QTest::addColumn<QString>("badCe");
        std::string full;  // all four words' twenty records
        for (int i = 0; i < 20; ++i)
            full += std::string(full.empty() ? "" : ", ") + (i % 3 ? "new:" : "origin:") + std::to_string(i % 2) + "." +
                    std::to_string(i % 8);
        QTest::newRow("both lists") << "QM4340" << 1 << "origin:1.2, new:0.5";
        QTest::newRow("none: all good") << "QM4340" << 1 << "";
        QTest::newRow("new ones only") << "QM4340" << 1 << "new:0.0, new:1.7";
        QTest::newRow("into the second word")
            << "QM4340" << 1 << "origin:0.1, origin:0.2, new:1.1, origin:1.3, new:0.4, origin:1.5, new:1.6";
        QTest::newRow("all twenty") << "QM4340" << 1 << QString::fromStdString(full);
        QTest::newRow("version A") << "QM4340" << 0 << "origin:1.2, new:0.5";
        QTest::newRow("QM4450") << "QM4450" << 0 << "new:0.3";
    }
    void badCeShowsTheEfusesListsOnVersionBOnly() {
        QFETCH(QString, family);
        QFETCH(int, edition);
        QFETCH(QString, badCe);
        const std::string keys = badCe.isEmpty() ? "" : "BadCe = " + badCe.toStdString();
        OnTheBench on(Qm43Drive(family.toStdString(), edition, "AHCI", keys));
        QVERIFY2(on.bench.result().ok, qPrintable(QString::fromStdWString(on.bench.result().error)));
        const auto spec = sim::TheBench().Spec(kSata0);
        QVERIFY(spec.has_value());
        std::wstring origin, now;
        for (const sim::BadChipEnable& ce : spec->controller.badCe)
            (ce.origin ? origin : now) +=
                L"CH : " + std::to_wstring(ce.channel) + L"\tCE : " + std::to_wstring(ce.chipEnable) + L"\r\n";
        const bool versionB = family == "QM4340" && edition == 1;
        const bool allGood = spec->controller.badCe.empty();

        MainDialog& dlg = on.dlg;
        QVERIFY(OpenOnRunningInfo(dlg));
        const CDebugInfo& page = dlg->m_dlgDebugInfo;
        QVERIFY(page.m_btnBadCe->isVisible());
        if (!versionB) {
            ClickForTheBox(page.m_btnBadCe, L"ONLY FOR 4340 VersionB or C");
            QCOMPARE(page.GetDlgItemText(IDC_EDIT_ORIGIN_CE), std::wstring());
            QCOMPARE(page.GetDlgItemText(IDC_EDIT_NEW_CE), std::wstring());
        } else {
            QTest::mouseClick(page.m_btnBadCe, Qt::LeftButton);
            QVERIFY(WaitUntil([&] {
                return !page.GetDlgItemText(IDC_EDIT_ORIGIN_CE).empty() ||
                       !page.GetDlgItemText(IDC_EDIT_NEW_CE).empty();
            }));
            QCOMPARE(page.GetDlgItemText(IDC_EDIT_ORIGIN_CE), allGood ? std::wstring(L"All Good") : origin);
            QCOMPARE(page.GetDlgItemText(IDC_EDIT_NEW_CE), allGood ? std::wstring(L"All Good") : now);
            QVERIFY(prompt_.MessageBoxes().empty());
        }
        QVERIFY(dlg.Close());
        QVERIFY(sim::TheBench().AllBalanced());
    }

    void rdtLogOfTheLastReadsBank0OnAQm4230Drive() {
        OnTheBench on(kQm4230Llf);
        QVERIFY(OpenWithFirmwareFolder(on));
        CDebugInfo& page = on.dlg->m_dlgDebugInfo;

        // The banks go chip enable by chip enable, each over its channels: bank 0 is CH3 CE1.
        std::vector<int> banks;
        for (int ce : {1, 2})
            for (int ch : {3, 4, 5}) banks.push_back(ch * 8 + ce);
        ReadAndCompare(on.dlg, Planned(kNvme0, banks));
        if (QTest::currentTestFailed()) return;

        on.dlg->m_tabTool->TabBar()->setCurrentIndex(kRunningInfoTab);
        ClickForTheBox(page.m_btnGenRdtLog, L"Gen RDTLog Done");
        if (QTest::currentTestFailed()) return;
        const auto log = ReadFile(on.program / "Rdt_Log.bin");
        QCOMPARE(log.size(), std::size_t(4) << 20);
        // 256 records of 16 KiB: the round's two selector words, then CH, CE, round and
        // the word's index in each word.
        for (std::uint32_t round = 0; round < 256; ++round) {
            const std::size_t at = round * 16384;
            QCOMPARE(LoadLe32(log, at + 4), 0x00030000u | round);
            for (const std::uint32_t i : {2u, 4095u})
                QCOMPARE(LoadLe32(log, at + 4 * i), 3u << 28 | 1u << 24 | round << 16 | i);
        }
        QVERIFY(on.dlg.Close());
    }
};

QTEST_MAIN(PagesOnTheBenchTest)
#include "PagesOnTheBench_test.moc"
