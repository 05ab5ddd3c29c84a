// Clicks between Scan and the new device list, through the real dialog and worker: the list
// shows A, B, C; A is unplugged and D plugged in; the user clicks Scan and, while the worker
// has not yet listed B, C, D, picks B and clicks one sender of a page.  The index the user
// picked names C in the new list: no sender may reach C, nor any other drive.
#include <QAbstractButton>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/UiResource.h"
#include "platform/clock.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/LogLines.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/TempFolder.h"

using apptest::MainDialog;
using apptest::Text;
using apptest::WaitUntil;
namespace fs = std::filesystem;

namespace {

constexpr int kToolsTab = 0, kUpdateInfoTab = 1, kFwLogTab = 2, kBadBlockTab = 3, kRunningInfoTab = 4;

// Drives A to D on AHCI, none under 512 MiB (so that the "UpdateInfo" page writes them all).
// C is a QM4340 version-B drive in LLF mode: every action of the pages does something to it.
std::string Drive(char name) {
    const std::string id(1, name);
    std::string text = "[" + id + "]\nBus = SATA\nAttach = AHCI\nModel = DRIVE " + id + "\nSerial = R" + id +
                       "000" + std::to_string(name - 'A' + 1) + "\nFirmware = F" + id + "\n";
    if (name == 'C')
        return text + "Family = QM4340\nEdition = 1\nMode = llf\nBlocks = 1048576\nVendorText = VX_QM4340\n"
                      "LlfPolls = 1\nBadCe = origin:1.2, new:0.5\nDieMap = 0xFBFF0000\n";
    return text + "Family = QM4120\nEdition = 2\nBlocks = 2000000\n";
}
std::string Bench(const std::string& names) {
    std::string text;
    for (char name : names) text += Drive(name);
    return text;
}

const sim::DriveKey kNewList[] = {{sim::Library::SATA, 0}, {sim::Library::SATA, 1}, {sim::Library::SATA, 2}};

// What the pages' senders are, as the user reaches them.
struct Sender {
    const char* name;
    int tab;
    bool selectAll;
    bool failBox;  // the worker answers "Device operation fail"
    std::function<QAbstractButton*(CDriveCraftsDlg&)> button;
};

const Sender kSenders[] = {
    {"Clean SMART", kToolsTab, false, true, [](CDriveCraftsDlg& d) { return d.m_dlgCleanSmart.m_btnCleanSmart; }},
    {"Clean SMART, SELECT ALL", kToolsTab, true, true,
     [](CDriveCraftsDlg& d) { return d.m_dlgCleanSmart.m_btnCleanSmart; }},
    {"Security Erase", kToolsTab, false, true,
     [](CDriveCraftsDlg& d) { return d.m_dlgCleanSmart.m_btnSecurityErase; }},
    {"Security Erase, SELECT ALL", kToolsTab, true, true,
     [](CDriveCraftsDlg& d) { return d.m_dlgCleanSmart.m_btnSecurityErase; }},
    {"Dump", kFwLogTab, false, true, [](CDriveCraftsDlg& d) { return d.m_dlgFwLog.Item<QPushButton>(IDC_BUTTON_DUMP); }},
    {"Bad Block", kBadBlockTab, false, false, [](CDriveCraftsDlg& d) { return d.m_dlgBadBlock.m_btnBadBlock; }},
    {"Bad Block, SELECT ALL", kBadBlockTab, true, false,
     [](CDriveCraftsDlg& d) { return d.m_dlgBadBlock.m_btnBadBlock; }},
    {"LLFInit", kRunningInfoTab, false, false, [](CDriveCraftsDlg& d) { return d.m_dlgDebugInfo.m_btnLlfInit; }},
    {"GenRdtLog", kRunningInfoTab, false, false, [](CDriveCraftsDlg& d) { return d.m_dlgDebugInfo.m_btnGenRdtLog; }},
    {"GenWSRdtLog", kRunningInfoTab, false, false,
     [](CDriveCraftsDlg& d) { return d.m_dlgDebugInfo.Item<QPushButton>(IDC_BUTTON_GEN_WS_RDT_LOG); }},
    {"Die Map", kRunningInfoTab, false, false,
     [](CDriveCraftsDlg& d) { return d.m_dlgDebugInfo.Item<QPushButton>(IDC_BUTTON_DIE_MAP); }},
    {"Bad CE", kRunningInfoTab, false, false, [](CDriveCraftsDlg& d) { return d.m_dlgDebugInfo.m_btnBadCe; }},
    {"Update", kUpdateInfoTab, false, false, [](CDriveCraftsDlg& d) { return d.m_dlgUpdateInfo.m_btnUpdate; }},
};

// A firmware folder the "Running Info" page takes: the LLF configuration, the RAM code and
// the four tables it checks for.
void WriteFirmwareFolder(const fs::path& folder) {
    fs::create_directories(folder);
    dctest::WriteLlfFolder(folder);
    for (const char* table :
         {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin", "seed_table.bin"})
        std::ofstream(folder / table, std::ios::binary) << std::string(256, '\x5A');
}

// What a drive of the new list was sent beyond what a scan asks.
std::string Touched(sim::DriveKey key) {
    sim::Bench& bench = sim::TheBench();
    std::string out;
    const sim::DriveStateView state = bench.State(key);
    if (state.smartCleans) out += " clean SMART";
    if (state.securityErases) out += " security erase";
    if (!bench.LlfCalls(key).empty()) out += " LLF commands";
    if (!bench.RebootModes(key).empty()) out += " reboots";
    for (std::uint32_t item : {0u, 1u, 2u})
        if (bench.SuperBlockItem(key, item)) out += " super-block item " + std::to_string(item);
    for (const char* call : {"VaReadBlk", "VaReadLba", "VaGetBsInfo", "VaWriteReg"})
        if (bench.CallCount(key, call)) out += std::string(" ") + call;
    return out;
}

}  // namespace

class RequestsAcrossARescanTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    apptest::EnglishScriptedPrompt ui_;
    UiScriptedPrompt& prompt_ = ui_.prompt;

private slots:
    void init() { prompt_.Clear(); }

    void aClickBetweenScanAndTheNewListReachesNoDrive_data() {
        QTest::addColumn<int>("sender");
        for (int i = 0; i < static_cast<int>(std::size(kSenders)); ++i) QTest::newRow(kSenders[i].name) << i;
    }
    void aClickBetweenScanAndTheNewListReachesNoDrive() {
        QFETCH(int, sender);
        const Sender& s = kSenders[sender];
        plat::ScopedVirtualClock clock;  // the LLF polls and pauses pass at once
        dctest::TempFolder program;
        sim::ScopedBench bench(Bench("ABC"));
        QVERIFY2(bench.result().ok, qPrintable(QString::fromStdWString(bench.result().error)));
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        QCOMPARE(Text(dlg->m_editSerialNumber), std::wstring(L"RA0001"));

        // Every page ready for its click: a firmware folder, a dump folder, identity values.
        WriteFirmwareFolder(program / "fw");
        prompt_.QueuePath(QString::fromStdString((program / "fw" / "llf_config.ini").string()).toStdWString());
        QTest::mouseClick(dlg->m_dlgDebugInfo.m_btnBrowse, Qt::LeftButton);
        fs::create_directories(program / "dumps");
        prompt_.QueuePath(QString::fromStdString((program / "dumps").string()).toStdWString());
        QTest::mouseClick(dlg->m_dlgFwLog.Item<QPushButton>(IDC_BUTTON_BROWSE), Qt::LeftButton);
        dlg->m_dlgUpdateInfo.m_editModelName->setText("NEW MODEL");
        dlg->m_dlgUpdateInfo.m_editSerialNumber->setText("SN000001");
        dlg->m_dlgUpdateInfo.m_editFwVersion->setText("NEWFW");
        dlg->m_checkSelectAll->setChecked(s.selectAll);
        QAbstractButton* button = s.button(*dlg);
        QVERIFY(button && button->isEnabled());
        QVERIFY(prompt_.MessageBoxes().empty());

        // A unplugged, D plugged in.  The worker stands in its scan's first drive call until
        // the clicks are made, as a scan queued behind a long action does.
        QVERIFY(sim::TheBench().LoadText(Bench("BCD")).ok);
        apptest::LogLines log;
        sim::TheBench().WithDrive(kNewList[0], [&](sim::SimDrive&) {
            QTest::mouseClick(dlg->m_btnScan, Qt::LeftButton);
            dlg->m_comboDevice->setCurrentIndex(1);  // B, in the list still shown
            emit dlg->m_comboDevice->activated(1);
            dlg->m_tabTool->TabBar()->setCurrentIndex(s.tab);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        // The new list's own selection is served after the click's request: once the
        // identity shows its first drive, B, the request has had its answer.
        QVERIFY(dlg.WaitForScan());
        QVERIFY(WaitUntil([&] { return Text(dlg->m_editSerialNumber) == L"RB0002"; }));
        QCOMPARE(dlg->GetDeviceCount(), 3);
        QCOMPARE(dlg->TestThread()->m_nCurIndex, 0);

        for (const sim::DriveKey key : kNewList) {
            const std::string touched = Touched(key);
            QVERIFY2(touched.empty(), touched.c_str());
        }
        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(s.failBox ? 1 : 0));
        if (s.failBox) {
            QCOMPARE(boxes[0].text, std::wstring(L"Device operation fail"));
            QCOMPARE(boxes[0].caption, std::wstring(L"Error"));
        }
        QVERIFY(!fs::exists(program / "dumps" / "gv.bin"));
        for (const int id : {IDC_EDIT_DIE_MAP1, IDC_EDIT_ORIGIN_CE, IDC_EDIT_NEW_CE})
            QCOMPARE(dlg->m_dlgDebugInfo.GetDlgItemText(id), std::wstring());
        // The drives were opened by that scan alone: as often as the next scan opens them.
        unsigned before[3], after[3];
        for (int i = 0; i < 3; ++i) before[i] = sim::TheBench().Opens(kNewList[i]).opens;
        const int answers = log.Count(L"CDriveCraftsDlg::OnUpdateSelectDevice -> Result: 1");
        QTest::mouseClick(dlg->m_btnScan, Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return log.Count(L"CDriveCraftsDlg::OnUpdateSelectDevice -> Result: 1") > answers; }));
        for (int i = 0; i < 3; ++i) after[i] = sim::TheBench().Opens(kNewList[i]).opens;
        for (int i = 0; i < 3; ++i) QCOMPARE(before[i], after[i] - before[i]);
        // B, picked in the old list, was made current in none.
        QCOMPARE(log.Count(L"CDriveCraftsDlg::OnUpdateSelectDevice -> Result: 0"), 1);
        QVERIFY(dlg.Close());
        QVERIFY(sim::TheBench().AllBalanced());
    }
};

QTEST_MAIN(RequestsAcrossARescanTest)
#include "RequestsAcrossARescan_test.moc"
