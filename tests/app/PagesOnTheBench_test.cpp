// The result pages end to end on the simulated bench, driven as a user drives them: the
// "Bad Block" page against drives with known bad blocks (counts, lists and reasons as the
// drives' NAND holds them, runtime against original, a second LUN, a full list of 512, banks
// without a result), a second drive's read replacing all four sub-pages and a drive without
// an operation class clearing them; on "Running Info" the LLF initialisation of a chosen
// firmware folder and the RDT log of the bank the last bad-block read started with.
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/controls/ColorListCtrl.h"
#include "platform/clock.h"
#include "simulator/bench/Bench.h"
#include "simulator/firmware/SimDrive.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/TempFolder.h"

using apptest::MainDialog;
using apptest::WaitUntil;
namespace fs = std::filesystem;

namespace {

constexpr int kBadBlockTab = 3;
constexpr int kRunningInfoTab = 4;
constexpr int kPositions = 64;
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

std::vector<int> AllPositions() {
    std::vector<int> all;
    for (int p = 0; p < kPositions; ++p) all.push_back(p);
    return all;
}

std::vector<std::uint8_t> FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<std::uint32_t>(bytes[at + 3]) << 24;
}

// A firmware folder in `folder`: the LLF configuration, the RAM code and the four tables.
void WriteFirmwareFolder(const fs::path& folder) {
    fs::create_directories(folder);
    dctest::WriteLlfFolder(folder);
    for (const char* name : {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin",
                             "seed_table.bin"})
        std::ofstream(folder / name, std::ios::binary) << std::string(600, name[0]);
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
    // Opens the dialog on the bench's first drive and, on "Running Info", chooses the
    // configuration of a firmware folder written in the program folder as the user does;
    // true when LLFInit and GenRdtLog are enabled then.
    bool OpenWithFirmwareFolder(OnTheBench& on) {
        const fs::path folder = on.program / "fw";
        WriteFirmwareFolder(folder);
        MainDialog& dlg = on.dlg;
        if (!on.bench.result().ok || !dlg.Open() || !dlg.WaitForIdentity()) return false;
        dlg->m_tabTool->TabBar()->setCurrentIndex(kRunningInfoTab);
        prompt_.QueuePath(QString::fromStdString((folder / "llf_config.ini").string()).toStdWString());
        CDebugInfo& page = dlg->m_dlgDebugInfo;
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

    void llfInitOfTheChosenFolderOnAQm4120SataDrive() {
        OnTheBench on(kQm4120SataLlf);
        QVERIFY(OpenWithFirmwareFolder(on));
        CDebugInfo& page = on.dlg->m_dlgDebugInfo;

        ClickForTheBox(page.m_btnLlfInit, L"LLF Init Done");
        if (QTest::currentTestFailed()) return;
        const auto ram = FileBytes(on.program / "fw" / "banka1_llf.ram");
        QCOMPARE(ram.size(), std::size_t(1000));
        QCOMPARE(sim::TheBench().ReadMemory(kSata0, 0x80100000, ram.size()), ram);
        // The image made of the configuration goes down with the serial number a
        // production flow chose: none here, so zeros.
        auto image = FileBytes(on.program / "config.bin");
        QVERIFY(image.size() >= 0x40 + 24);
        std::fill(image.begin() + 0x40, image.begin() + 0x40 + 24, 0);
        QCOMPARE(sim::TheBench().ReadMemory(kSata0, 0x8021F000, image.size()), image);
        const auto calls = sim::TheBench().LlfCalls(kSata0);
        QVERIFY(!calls.empty());
        QVERIFY(calls.back().command == sim::LlfCommand::Init && calls.back().taken);
        QVERIFY(on.dlg.Close());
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
        const auto log = FileBytes(on.program / "Rdt_Log.bin");
        QCOMPARE(log.size(), std::size_t(4) << 20);
        // 256 records of 16 KiB: the round's two selector words, then CH, CE, round and
        // the word's index in each word.
        for (std::uint32_t round = 0; round < 256; ++round) {
            const std::size_t at = round * 16384;
            QCOMPARE(Le32(log, at + 4), 0x00030000u | round);
            for (const std::uint32_t i : {2u, 4095u})
                QCOMPARE(Le32(log, at + 4 * i), 3u << 28 | 1u << 24 | round << 16 | i);
        }
        QVERIFY(on.dlg.Close());
    }
};

QTEST_MAIN(PagesOnTheBenchTest)
#include "PagesOnTheBench_test.moc"
