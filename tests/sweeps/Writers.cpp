// Every writer of a user's file over every kind of link and failure.  Each writer is driven
// the way the program drives it (the operation object the worker's table builds, the worker
// itself for the FW Log dump, the main dialog's "UpdateInfo" page for the device-information
// file, on the bench and the virtual clock), once per case, each run in a child process of
// its own so that every case starts from the same drive, the same configuration and the
// same globals, and a file-size limit stays in that child.  Besides links and limits, the
// file's folder may take no new file (with the system's temporary folder there, or missing),
// or stand on a full disk (a tmpfs of the sweep's own mount namespace, where it may mount
// one), and the evidence name "_1" may be taken.
//
// Afterwards a replaced file holds either the new content whole, where its name leads, with
// a success said, or its old content whole with a failure said; nothing else stays beside
// it.  Evidence (the debug log, compare dumps) never opens what already stands: it takes a
// numbered name.  DC_SWEEP_FULL=1 fails the write at every chunk boundary instead of a few.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/TestThread.h"
#include "app/pages/UpdateInfoDlg.h"
#include "device/VtxSSD.h"
#include "foundation/FileWrite.h"
#include "foundation/LangStringTable.h"
#include "foundation/define.h"
#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "operation/RdtResultInfo.h"
#include "operation/families/FamilyConfigGeneration.h"
#include "operation/families/OperationFactory.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"
#include "tests/operation/RdtRawResult.h"
#include "tests/support/ClosedFolder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LlfDownloads.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Recorders.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ThreadMessages.h"

namespace {

namespace fs = std::filesystem;

bool FullSize() {
    const char* full = std::getenv("DC_SWEEP_FULL");
    return full && std::string(full) == "1";
}

// What the writer's caller said of the write: a success, or the failure's text (empty: none).
struct Said {
    bool success = false;
    std::string failure;
};

// A writer's caller set up on the bench, in the parent; `run` drives it once, in a child.
struct Rig {
    plat::ScopedVirtualClock clock;
    dctest::TempFolder program;  // the program folder
    dctest::ScopedMainWindow window;
    dctest::LogCapture log;
    std::unique_ptr<sim::ScopedBench> bench;
    std::unique_ptr<VtxSSD> ssd;
    std::unique_ptr<MPTestOperation> op;
    std::unique_ptr<CTestThread> worker;
    std::unique_ptr<RdtResultInfo> results;
    std::unique_ptr<apptest::EnglishScriptedPrompt> ui;  // the page's boxes and file dialogs
    std::unique_ptr<apptest::MainDialog> dlg;            // the main dialog, for its "UpdateInfo" page
    sim::DriveKey key{};

    fs::path dir;                   // where the writer's file is named
    std::string name;               // its name there
    std::vector<std::string> also;  // other files the same action writes beside it (name prefixes)
    bool saysItsFailures = true;    // false for the debug log: failures are said in it, its own have no place
    std::function<Said(Rig&)> run;

    ~Rig() {
        dlg.reset();  // closes through its worker, on the bench
        op.reset();
        worker.reset();
        ssd.reset();
        bench.reset();
        NandFlashConfig::ClearConfigInfo();  // what the set-up loaded
    }

    // One drive of the family (LLF mode unless the keys say otherwise) and the object the
    // worker's table gives its device type, as the worker builds it.
    std::string Drive(const char* family, const char* bus, int type, std::uint8_t edition, const std::string& keys) {
        const std::string mode = ("\n" + keys).find("\nMode=") == std::string::npos ? "Mode=llf\n" : "";
        bench = std::make_unique<sim::ScopedBench>(std::string("[dut]\nFamily=") + family + "\nBus=" + bus +
                                                   "\nBlocks=1048576\n" + mode + keys);
        if (!bench->result().ok) return plat::WideToNarrow(bench->result().error);
        key = {std::string(bus) == "NVMe" ? sim::Library::NVMe : sim::Library::SATA, 0};
        ssd = std::make_unique<VtxSSD>();
        ssd->SetDevice(0, sim::TheBench().Nodes(key)->device,
                       key.library == sim::Library::NVMe ? VtxSSD::kBusNvme : VtxSSD::kBusSata);
        ssd->m_ullLbaCount = 1048576;
        ssd->m_nIcVersion = type;
        ssd->m_nIcEdition = edition;
        window.host.SetLlfConfig(program.wide() + L"llf_config.ini", program.wide());
        op = CreateOperation(type, edition, 0, ssd.get());
        if (!op) return "no operation class for device type " + std::to_string(type);
        return {};
    }
    std::wstring Path() const { return plat::FromFsPath((dir / name).string()); }
    std::vector<std::wstring> Boxes() const {
        std::vector<std::wstring> texts;
        for (const auto& box : window.host.Boxes()) texts.push_back(box.text);
        return texts;
    }
    // The log lines holding this text (and not the other).
    std::string LogLinesWith(const std::wstring& part, const std::wstring& except = {}) const {
        std::string lines;
        std::wistringstream in(log.text);
        for (std::wstring line; std::getline(in, line);)
            if (line.find(part) != std::wstring::npos && (except.empty() || line.find(except) == std::wstring::npos))
                lines += plat::WideToNarrow(line) + "; ";
        return lines;
    }
};

// A log run's outcome: a success is the result 1 with the done box last; a failure is said
// by a box other than the done box.
Said ByResultAndBox(const Rig& rig, int result, const std::wstring& done) {
    const auto boxes = rig.Boxes();
    const bool doneBox = !boxes.empty() && boxes.back() == done;
    if (result == 1 && doneBox) return {true, {}};
    std::string shown;
    for (const auto& box : boxes)
        if (box != done) shown += "box \"" + plat::WideToNarrow(box) + "\" ";
    return {false, shown};
}

// The virtual clock's local time as the evidence names carry it.
std::string Stamp() {
    const plat::LocalTime t = plat::Clock().LocalNow();
    return plat::WideToNarrow(
        plat::Format(L"%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second));
}

enum class Kind { Replaced, Evidence };

struct Writer {
    const char* title;
    Kind kind;
    std::size_t chunk;     // the bytes the writer hands the system at a time
    bool keepsEvidence;    // a failed run may keep what it wrote under a numbered name beside
    const char* chunking;  // what a chunk is, for the table
    std::function<std::string(Rig&)> build;
};

// The FW Log dump through the worker: one QM4120 SATA drive (gv.bin, fp.bin by block and
// llf.bin), scanned and selected, dumped into the program folder.
std::string BuildDump(Rig& rig, const std::string& file) {
    rig.bench = std::make_unique<sim::ScopedBench>(
        "[t1]\nFamily=QM4120\nBus=SATA\nAttach=AHCI\nBlocks=2000000\n"
        "Model=QM4120 SATA\nSerial=T1SERIAL\nFirmware=S1\n");
    if (!rig.bench->result().ok) return plat::WideToNarrow(rig.bench->result().error);
    rig.worker = std::make_unique<CTestThread>();
    rig.worker->Dispatch(dctest::Msg(WM_SCAN_DEVICE));
    if (rig.worker->DeviceCount() != 1) return "the worker's scan found no drive";
    dctest::Serve(*rig.worker, WM_SELECT_DEVICE, 0);
    rig.dir = rig.program.path();
    rig.name = file;
    for (const char* other : {"gv.bin", "fp.bin", "llf.bin"})
        if (file != other) rig.also.push_back(other);
    rig.run = [](Rig& r) {
        r.window.sink.Clear();
        ThreadMessage m = dctest::Msg(WM_DUMP_FW_LOG, r.worker->m_nCurIndex, false, r.worker->m_nDeviceListId);
        m.text = plat::FromFsPath(r.dir.string() + "/");
        r.worker->Dispatch(m);
        Said said;
        for (const auto& posted : r.window.sink.Messages()) {
            if (posted.message != WM_UPDATE_OPERATION_RESULT) continue;
            if (posted.wParam == 1 && posted.text == std::wstring(L"Dump information succeed"))
                said.success = true;
            else
                said.failure += "\"" + plat::WideToNarrow(posted.text.value_or(L"")) + "\" ";
        }
        if (!said.failure.empty()) said.success = false;
        return said;
    };
    return {};
}

// The device-information file through the "UpdateInfo" page of the main dialog, on a bench
// of one drive.  Save and the close write back to the file the user opened with Browse (it
// is gone again before the cases lay out theirs); Save As writes to the name its dialog
// gives.  What the page did is what it said: a box, or the file taken and the window going.
enum class PageWrite { Save, SaveAs, Close };

// The widgets' application, made for the first page row and kept until the sweep ends.
std::unique_ptr<QApplication>& PageApplication() {
    static std::unique_ptr<QApplication> app;
    return app;
}

std::string BuildPage(Rig& rig, PageWrite how) {
    rig.bench = std::make_unique<sim::ScopedBench>(
        "[d0]\nFamily=QM4120\nBus=SATA\nAttach=AHCI\nBlocks=2000000\n"
        "Model=QM4120 SATA\nSerial=P1SERIAL\nFirmware=S1\n");
    if (!rig.bench->result().ok) return plat::WideToNarrow(rig.bench->result().error);
    if (!PageApplication()) {
        // Headless unless told otherwise.
        if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char program[] = "sweep_Writers";
        static char* argv[] = {program, nullptr};
        PageApplication() = std::make_unique<QApplication>(argc, argv);
    }
    rig.ui = std::make_unique<apptest::EnglishScriptedPrompt>();
    rig.dlg = std::make_unique<apptest::MainDialog>();
    if (!rig.dlg->Open()) return std::string("the main dialog's first scan never answered");
    (*rig.dlg)->m_tabTool->TabBar()->setCurrentIndex(1);
    CUpdateInfoDlg& page = (*rig.dlg)->m_dlgUpdateInfo;
    rig.dir = rig.program.path();
    rig.name = "device.ini";
    if (how != PageWrite::SaveAs) {
        // A section the page does not edit travels with the document.
        dctest::WriteBytes(rig.dir / rig.name,
                           "[Overview]\r\nModel_Name=VX OPENED\r\nSerial_Number=OPENED0001\r\nFW_Version=OP1\r\n"
                           "[Factory]\r\nLine=7\r\n");
        rig.ui->prompt.QueuePath(rig.Path());
        QTest::mouseClick(page.m_btnBrowseConfig, Qt::LeftButton);
        if (page.m_strConfigPath != rig.Path()) return std::string("Browse did not take the file");
        fs::remove(rig.dir / rig.name);
    }
    page.m_editModelName->setText("VX SWEEP MODEL");
    page.m_editSerialNumber->setText("SWEEP0000000000001");
    page.m_editFwVersion->setText("SW1.0");
    rig.run = [how](Rig& r) {
        UiScriptedPrompt& prompt = r.ui->prompt;
        CUpdateInfoDlg& p = (*r.dlg)->m_dlgUpdateInfo;
        prompt.Clear();
        bool wentOn = false;  // Save As took the name, or the window began to close
        if (how == PageWrite::Save) {
            QTest::mouseClick(p.m_btnSaveConfig, Qt::LeftButton);
        } else if (how == PageWrite::SaveAs) {
            prompt.QueuePath(r.Path());
            QTest::mouseClick(p.m_btnSaveAsConfig, Qt::LeftButton);
            wentOn = p.m_strConfigPath == r.Path();
        } else {
            prompt.QueueAnswer(IDYES);
            QTest::keyClick(r.dlg->dlg.get(), Qt::Key_Escape);
            wentOn = (*r.dlg)->m_bClosing;
        }
        std::string boxes;
        auto shown = prompt.MessageBoxes();
        if (how == PageWrite::Close) {
            if (shown.empty() || shown.front().text != L"Save setting to config?")
                return Said{false, "the close did not ask \"Save setting to config?\""};
            shown.erase(shown.begin());
        }
        for (const UiPromptCall& box : shown) boxes += "box \"" + plat::WideToNarrow(box.text) + "\" ";
        const bool success = how == PageWrite::Save ? boxes.empty() : wentOn;
        if (success && !boxes.empty()) return Said{true, boxes};  // a failure said, and gone on regardless
        if (success) return Said{true, {}};
        if (how != PageWrite::Save && boxes.empty())
            boxes = how == PageWrite::SaveAs ? "no box, the page kept its file" : "no box, the window stays";
        return Said{false, boxes + "; " + r.LogLinesWith(L"WriteIniFileReplacing")};
    };
    return {};
}

// The writers.  Each build leaves rig.dir / rig.name naming the writer's file and rig.run
// driving its caller; it returns what stopped the set-up, if anything.
std::vector<Writer> Writers() {
    return {
        {"config.bin (AutoGenConfig's image)", Kind::Replaced, 4096, false, "one write",
         [](Rig& rig) {
             for (const auto& [item, value] :
                  std::vector<std::pair<std::string, std::string>>{{"0x000_4_ChipId", "0x4340"},
                                                                   {"0x100_2_PageSize", "1536"},
                                                                   {"0x790_4_DieMap", "0x05040200"},
                                                                   {"0xff0_4_Last", "0x12345678"}}) {
                 ConfigItem entry;
                 if (NandFlashConfig::ParseConfigItemName(item, value, &entry) != 1) return "config item " + item;
                 plat::CriticalSectionLock lock(g_csIniConfig);
                 g_arrConfigItem.push_back(entry);
             }
             rig.dir = rig.program.path();
             rig.name = "config.bin";
             rig.run = [](Rig& r) {
                 if (WriteConfigImage() == 1) return Said{true, {}};
                 return Said{false, "result 0 (step Fail); " + r.LogLinesWith(L"SaveBufferToFile")};
             };
             return std::string();
         }},
        {"config.bin (LLFInit, the device library's NvmeConfigToBin)", Kind::Replaced, 4096, false, "one fwrite",
         [](Rig& rig) {
             std::string error = rig.Drive("QM4340", "SATA", VtxSSD::kTypeQM4340, 0, "Edition=0\nLlfPolls=3\n");
             dctest::WriteLlfFolder(rig.program.path());
             const char* tables[] = {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin",
                                     "seed_table.bin"};
             const std::size_t sizes[] = {700, 300, 512, 100};
             for (unsigned i = 0; i < 4; ++i)
                 dctest::WriteFile(rig.program / tables[i], dctest::Pattern(sizes[i], 10 + i));
             if (NandFlashConfig::ReadConfigInfoFromIni(rig.program.wide() + L"llf_config.ini") != 1)
                 return std::string("the LLF configuration was not loaded");
             rig.dir = rig.program.path();
             rig.name = "config.bin";
             rig.run = [](Rig& r) { return ByResultAndBox(r, r.op->DownloadFileAndLLFInit(), L"LLF Init Done"); };
             return error;
         }},
        {"LLF response Dut0_LlfResp.dat (QM4230 Erase nand)", Kind::Replaced, 4096, false, "one write",
         [](Rig& rig) {
             std::string error = rig.Drive("QM4230", "NVMe", VtxSSD::kTypeQM4230, 0, "LlfPolls=1\nLlfError=0x0A05\n");
             rig.dir = rig.program.path();
             rig.name = "Dut0_LlfResp.dat";
             rig.run = [](Rig& r) {
                 r.op->m_nStepIndex = 1;
                 r.op->EraseNandFlash(1);  // fails with the drive's error whatever the file does
                 // A write in place is no failure.
                 const std::string said = r.LogLinesWith(L"SaveBufferToFile -> ", L"it is written in place");
                 return Said{said.empty(), said};
             };
             return error;
         }},
        {"FW Log gv.bin (worker Dump, QM4120 SATA)", Kind::Replaced, 4096, false, "one write",
         [](Rig& rig) { return BuildDump(rig, "gv.bin"); }},
        {"FW Log fp.bin (worker Dump, QM4120 SATA)", Kind::Replaced, 4096, false, "one write",
         [](Rig& rig) { return BuildDump(rig, "fp.bin"); }},
        {"FW Log llf.bin (worker Dump, QM4120 SATA)", Kind::Replaced, 4096, false, "one write",
         [](Rig& rig) { return BuildDump(rig, "llf.bin"); }},
        {"print buffer Dut0_printBuffer.dat (Save log info step)", Kind::Replaced, 4096, false, "one write",
         [](Rig& rig) {
             std::string error = rig.Drive("QM4340", "SATA", VtxSSD::kTypeQM4340, 0, "Edition=0\n");
             rig.dir = rig.program.path();
             rig.name = "Dut0_printBuffer.dat";
             rig.run = [](Rig& r) {
                 if (r.op->SaveLogInfo() == 1) return Said{true, {}};
                 return Said{false, r.LogLinesWith(L"DumpFwDebugInfo")};
             };
             return error;
         }},
        {"RDT result report RdtResult_0.dat", Kind::Replaced, 4096, false, "stdio buffer",
         [](Rig& rig) {
             // No caller in the program yet: the report of a recorded walk, as its tests save it.
             rig.results = std::make_unique<RdtResultInfo>();
             rig.results->m_nDutIndex = 1;
             for (int bank = 0; bank < 16; ++bank) {
                 rdttest::RawResult raw;
                 raw.Status(0).Text(272, "RDT_V1.2");
                 for (int k = 0; k < 40; ++k)
                     raw.Entry(k, 1, static_cast<std::uint8_t>(k % 3), static_cast<std::uint16_t>(bank * 100 + k));
                 raw.Entry(40, 0, 0, 0xFFFF);
                 if (rig.results->ParseRdtResultForBank(static_cast<std::uint8_t>(bank % 4),
                                                        static_cast<std::uint8_t>(bank / 4), 0, raw.b) != 1)
                     return std::string("bank");
             }
             rig.dir = rig.program.path();
             rig.name = "RdtResult_0.dat";
             rig.also = {"RdtResult_"};
             rig.run = [](Rig& r) {
                 if (r.results->SaveRdtResultToFile(plat::FromFsPath((r.dir / "RdtResult").string()), 0) == 1)
                     return Said{true, {}};
                 return Said{false, "result 0; " + r.LogLinesWith(L"log file fail")};
             };
             return std::string();
         }},
        {"Rdt_Log.bin (QM4340 A GenRdtLog)", Kind::Replaced, 16384, true, "a round's 16 KiB",
         [](Rig& rig) {
             std::string error = rig.Drive("QM4340", "SATA", VtxSSD::kTypeQM4340, 0, "Edition=0\n");
             rig.dir = rig.program.path();
             rig.name = "Rdt_Log.bin";
             rig.run = [](Rig& r) { return ByResultAndBox(r, r.op->GenerateRDTLog(), L"Gen RDT_Log Done"); };
             return error;
         }},
        {"Rdt_WS_Log.bin (QM4340 A GenWSRdtLog)", Kind::Replaced, 4096, true, "a block's 4 KiB",
         [](Rig& rig) {
             std::string error =
                 rig.Drive("QM4340", "SATA", VtxSSD::kTypeQM4340, 0, "Edition=0\nWsLogCycles=4, 5, 3\n");
             rig.dir = rig.program.path();
             rig.name = "Rdt_WS_Log.bin";
             rig.run = [](Rig& r) { return ByResultAndBox(r, r.op->GenerateRDTLogWS(), L"Gen RDT_WS_Log Done"); };
             return error;
         }},
        {"Rdt_Log.bin (QM4230 GenRdtLog)", Kind::Replaced, 16384, true, "a round's 16 KiB",
         [](Rig& rig) {
             std::string error = rig.Drive("QM4230", "NVMe", VtxSSD::kTypeQM4230, 0, "");
             if (error.empty()) dctest::SeedLlfDownloads(rig.key);
             rig.dir = rig.program.path();
             rig.name = "Rdt_Log.bin";
             rig.run = [](Rig& r) { return ByResultAndBox(r, r.op->GenerateRDTLog(), L"Gen RDTLog Done"); };
             return error;
         }},
        {"debug log XDLOG_<time>.debug (evidence)", Kind::Evidence, 4096, false, "one write a line",
         [](Rig& rig) {
             rig.dir = rig.program.path();
             rig.name = "XDLOG_" + Stamp() + ".debug";
             rig.saysItsFailures = false;
             rig.run = [](Rig&) {
                 g_bDebugLogEnabled = 1;
                 StartDebugLog();
                 // Long lines, few of them: the log syncs every write.
                 const std::wstring filler(280, L'.');
                 for (int i = 0; i < 30; ++i)
                     ReportDebugMsg(L"%s -> [DUT %d] line %d of the sweep's run %s\n", L"Writers", 0, i, filler);
                 CloseDebugLog();
                 // The log is where failures are said; its own write failures are not.
                 return Said{true, {}};
             };
             return std::string();
         }},
        {"compare dumps ReadBlk_/WriteBlk_<time>.dat (QM4230 Do LLF, evidence)", Kind::Evidence, 4096, false,
         "one write a file",
         [](Rig& rig) {
             std::string error = rig.Drive("QM4230", "NVMe", VtxSSD::kTypeQM4230, 2, "CorruptRead=0x88002443\n");
             dctest::WriteFile(rig.program / "bank_imem.ram", dctest::Pattern(1300, 41));
             rig.dir = rig.program.path();
             rig.name = "ReadBlk_" + Stamp() + ".dat";
             rig.also = {"WriteBlk_"};
             rig.run = [](Rig& r) {
                 r.op->DoLlf();  // fails at the compare whatever the dump does
                 const std::string said = r.LogLinesWith(L"SaveMismatchedBlock");
                 return Said{said.empty(), said};
             };
             return error;
         }},
        // Last: a process with widgets takes longer to fork, which the rows above need not pay.
        {"device-information INI (UpdateInfo Save)", Kind::Replaced, 4096, false, "one fwrite",
         [](Rig& rig) { return BuildPage(rig, PageWrite::Save); }},
        {"device-information INI (UpdateInfo Save As)", Kind::Replaced, 4096, false, "one fwrite",
         [](Rig& rig) { return BuildPage(rig, PageWrite::SaveAs); }},
        {"device-information INI (UpdateInfo save on close)", Kind::Replaced, 4096, false, "one fwrite",
         [](Rig& rig) { return BuildPage(rig, PageWrite::Close); }},
    };
}

// ---- the cases ----

enum class Layout { None, Plain, Absolute, Relative, Dangling, Loop, HardLink };

// Where the file's folder stands.  Closed: no file can be made in it (its files can still
// be written), the system's temporary folder elsewhere; ClosedNoTemp: the same with the
// temporary folder missing; FullDisk: the folder on a disk with no block and no inode left,
// the temporary folder on another.
enum class Folder { Open, Closed, ClosedNoTemp, FullDisk };

struct Case {
    std::string title;
    Layout layout;
    std::optional<rlim_t> limit;  // a file-size limit in the child
    Folder folder = Folder::Open;
    bool firstNumberTaken = false;  // a file already stands under the evidence name "_1"
};

std::vector<Case> Cases(const Writer& w, std::size_t newSize) {
    std::vector<Case> cases = {
        {"no file", Layout::None, std::nullopt},
        {"plain file", Layout::Plain, std::nullopt},
        {"symlink absolute", Layout::Absolute, std::nullopt},
        {"symlink relative", Layout::Relative, std::nullopt},
        {"symlink dangling", Layout::Dangling, std::nullopt},
        {"symlink loop", Layout::Loop, std::nullopt},
        {"hard link", Layout::HardLink, std::nullopt},
        // Inside a chunk: part of it is written before the write fails.
        {"size limit mid-write (" + std::to_string(newSize / 2 + 1) + ")", Layout::Plain, newSize / 2 + 1},
        {"fails at first chunk", Layout::Plain, 0},
        {"folder takes no new file", Layout::Plain, std::nullopt, Folder::Closed},
        {"folder takes no new file, no temporary folder", Layout::Plain, std::nullopt, Folder::ClosedNoTemp},
        {"folder on a full disk, temporary folder elsewhere", Layout::Plain, std::nullopt, Folder::FullDisk},
    };
    // Evidence takes the first free number: what stands under "_1" is never opened.
    if (w.kind == Kind::Evidence) cases.push_back({"_1 taken", Layout::Plain, std::nullopt, Folder::Open, true});
    if (w.keepsEvidence)
        cases.push_back({"_1 taken, size limit mid-write", Layout::Plain, newSize / 2 + 1, Folder::Open, true});
    const std::size_t chunks = (newSize + w.chunk - 1) / w.chunk;
    std::vector<std::size_t> later;
    if (FullSize()) {
        for (std::size_t k = 1; k < chunks; ++k) later.push_back(k);
    } else if (chunks > 1) {
        later = {1, chunks / 2, chunks - 1};
        if (chunks / 2 <= 1) later = {1, chunks - 1};
        if (chunks == 2) later = {1};
    }
    for (std::size_t k : later)
        cases.push_back({"fails at chunk " + std::to_string(k), Layout::Plain, static_cast<rlim_t>(k * w.chunk)});
    return cases;
}

// ---- the files ----

struct Entry {
    fs::file_type type = fs::file_type::not_found;
    std::string linkTo;  // of a symbolic link
    std::string bytes;   // of a file
    std::uintmax_t inode = 0;
    bool operator==(const Entry& o) const { return type == o.type && linkTo == o.linkTo && bytes == o.bytes; }
};
using Listing = std::map<fs::path, Entry>;

Listing List(const std::vector<fs::path>& folders) {
    Listing out;
    for (const fs::path& folder : folders)
        for (const auto& e : fs::directory_iterator(folder)) {
            Entry entry;
            entry.type = e.symlink_status().type();
            if (entry.type == fs::file_type::symlink) entry.linkTo = fs::read_symlink(e.path()).string();
            if (entry.type == fs::file_type::regular) {
                entry.bytes = dctest::ReadBytes(e.path());
                struct stat st {};
                ::lstat(e.path().c_str(), &st);
                entry.inode = st.st_ino;
            }
            out[e.path()] = entry;
        }
    return out;
}

std::string Size(const Entry& e) {
    if (e.type == fs::file_type::not_found) return "nothing";
    if (e.type == fs::file_type::symlink) return "a link to " + e.linkTo;
    return std::to_string(e.bytes.size()) + " bytes";
}

// Runs the writer once in a child process; what its caller said, or why it said nothing.
Said RunInChild(Rig& rig, std::optional<rlim_t> limit, std::string& trouble, const std::string& tmpdir = {}) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        trouble = "no pipe";
        return {};
    }
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        if (!tmpdir.empty()) ::setenv("TMPDIR", tmpdir.c_str(), 1);
        if (limit) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit r{};
            ::getrlimit(RLIMIT_FSIZE, &r);
            r.rlim_cur = *limit;
            ::setrlimit(RLIMIT_FSIZE, &r);
        }
        const Said said = rig.run(rig);
        const std::string message = std::string(said.success ? "1" : "0") + said.failure;
        std::size_t done = 0;
        while (done < message.size()) {
            const ssize_t n = ::write(pipeFds[1], message.data() + done, message.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string message;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        message.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || message.empty()) {
        trouble = WIFSIGNALED(status) ? "the writer's process died of signal " + std::to_string(WTERMSIG(status))
                                      : "the writer's process said nothing";
        return {};
    }
    return {message[0] == '1', message.substr(1)};
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

constexpr std::uintmax_t kPage = 4096;
std::uintmax_t Pages(std::uintmax_t bytes) { return (bytes + kPage - 1) / kPage; }

// A full disk under a folder: a small tmpfs mounted over it, in a mount namespace of this
// process's own (nothing shows outside it, and it goes with the process), holding what the
// folder held.  Fill() then takes every block and inode left.  Needs the right to mount.
class FullDisk {
public:
    // Empty when a disk can be made here; else why not.
    static const std::string& Unavailable() {
        static const std::string why = [] {
            if (::unshare(CLONE_NEWNS) != 0) return "no mount namespace: " + std::string(std::strerror(errno));
            if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                return "mounts not private: " + std::string(std::strerror(errno));
            return std::string();
        }();
        return why;
    }
    FullDisk(const fs::path& folder, std::uintmax_t extraBytes) : folder_(folder) {
        if (!Unavailable().empty()) {
            error_ = Unavailable();
            return;
        }
        std::uintmax_t held = 0;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) held += Pages(e.file_size()) * kPage;
        fs::copy(folder, saved_.path(), fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        const std::string options =
            "size=" + std::to_string(held + Pages(extraBytes) * kPage + 16 * kPage) + ",nr_inodes=256,mode=0755";
        if (::mount("dc-full-disk", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            error_ = "tmpfs not mounted: " + std::string(std::strerror(errno));
            return;
        }
        mounted_ = true;
        fs::copy(saved_.path(), folder, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    ~FullDisk() {
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;
    const std::string& Error() const { return error_; }

    // Every block, then every inode: no byte more and no new file fits.
    bool Fill() {
        const fs::path blocks = folder_ / ".full-blocks";
        int fd = ::open(blocks.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        const std::string page(kPage, '\0');
        while (::write(fd, page.data(), page.size()) == static_cast<ssize_t>(page.size())) {
        }
        ::close(fd);
        for (int n = 0; n < 1000; ++n) {
            fd = ::open((folder_ / (".full-" + std::to_string(n))).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        0600);
            if (fd < 0) return errno == ENOSPC;
            ::close(fd);
        }
        return false;
    }

private:
    fs::path folder_;
    dctest::TempFolder saved_{false};
    std::string error_;
    bool mounted_ = false;
};

// The evidence name of number n beside this file, as the program makes it.
fs::path Numbered(const fs::path& file, int n) {
    return plat::ToFsPath(NumberedName(plat::FromFsPath(file.string()), n)).value_or(std::string());
}

// The checker of one run: the new content at the file the name leads to and a success, or
// the old content and a failure said, and nothing else beside.  Empty when it held.
std::string Check(const Writer& w, const Rig& rig, const Case& c, const fs::path& there, const std::string& newBytes,
                  const std::string& oldBytes, const Listing& before, const Listing& after, const Said& said,
                  const fs::path& elsewhere, std::string& outcome) {
    const fs::path name = rig.dir / rig.name;
    const bool failurePlanted = c.limit.has_value() && *c.limit < newBytes.size();
    auto entry = [](const Listing& l, const fs::path& p) {
        const auto it = l.find(p);
        return it == l.end() ? Entry{} : it->second;
    };
    auto isAlso = [&](const fs::path& p) {
        if (p.parent_path() != rig.dir) return false;
        for (const std::string& prefix : rig.also)
            if (StartsWith(p.filename().string(), prefix) && p != name) return true;
        return false;
    };
    std::vector<fs::path> added;
    for (const auto& [p, e] : after)
        if (!before.count(p) && !isAlso(p)) added.push_back(p);
    // A name as the report line shows it: the link targets' folder is "there".
    auto label = [&](const fs::path& p) {
        if (p.parent_path() == rig.dir) return p.filename().string();
        if (!elsewhere.empty() && p.parent_path() == elsewhere) return "the temporary folder's " + p.filename().string();
        return "there/" + p.filename().string();
    };
    std::string problems;
    auto problem = [&](const std::string& text) { problems += (problems.empty() ? "" : "; ") + text; };
    // What stood before stays as it was, except the file the write was to replace (with its
    // other hard link, which is the same file).
    auto othersUnchanged = [&](const fs::path& replaced) {
        for (const auto& [p, e] : before) {
            if (p == replaced || isAlso(p)) continue;
            if (c.layout == Layout::HardLink && !replaced.empty() && p == there / rig.name) continue;
            if (!(entry(after, p) == e))
                problem(label(p) + " changed: was " + Size(e) + ", now " + Size(entry(after, p)));
        }
    };

    if (w.kind == Kind::Evidence) {
        othersUnchanged(fs::path());
        if (c.layout == Layout::Dangling && fs::exists(fs::symlink_status(there / rig.name)))
            problem("the dangling link was followed: " + (there / rig.name).string() + " was made");
        if (c.folder != Folder::Open) {
            // Evidence is a new file, and none can be made there.
            for (const fs::path& p : added) problem("left " + label(p));
            if (rig.saysItsFailures && said.failure.empty()) problem("no evidence could be made, and nothing said so");
            outcome = std::string("nothing made") + (rig.saysItsFailures ? ", failure said" : "");
            return problems;
        }
        // The first name when nothing stands there, else the first free number.
        int first = 0;
        while (before.count(Numbered(name, first))) ++first;
        const fs::path expected = Numbered(name, first);
        const Entry made = entry(after, expected);
        if (made.type != fs::file_type::regular) {
            problem("no evidence file " + expected.filename().string());
        } else if (failurePlanted ? !StartsWith(newBytes, made.bytes) : made.bytes != newBytes) {
            problem(expected.filename().string() + " holds " + Size(made) + ", not " +
                    (failurePlanted ? "a part of " : "") + "the " + std::to_string(newBytes.size()) + " bytes written");
        }
        for (const fs::path& p : added)
            if (p != expected) problem("left " + label(p));
        if (failurePlanted && rig.saysItsFailures && said.failure.empty()) problem("a failed write said nothing");
        if (!failurePlanted && !said.success) problem("a failure said where the write could be made: " + said.failure);
        outcome = (first == 0 ? "" : "numbered ") + expected.filename().string() + (failurePlanted ? " partial" : "") +
                  (first == 0 ? "" : ", what stood untouched");
        return problems;
    }

    // The file the name leads to.
    fs::path target = name;
    if (c.layout == Layout::Absolute || c.layout == Layout::Relative || c.layout == Layout::Dangling)
        target = there / rig.name;
    std::string cannot;  // why the write cannot be made
    if (c.layout == Layout::Loop) cannot = "the name is a loop";
    else if (failurePlanted) cannot = "the write was stopped";
    else if (c.folder == Folder::ClosedNoTemp) cannot = "no file could be made for the new content";
    // In place: more than the old file's own blocks needs a block the disk has not.
    else if (c.folder == Folder::FullDisk && Pages(newBytes.size()) > Pages(oldBytes.size())) cannot = "the disk is full";
    const bool canWrite = cannot.empty();
    const Entry now = entry(after, target);
    if (said.success) {
        if (!canWrite) problem("success said though " + cannot);
        if (c.layout == Layout::Loop) {
            othersUnchanged(fs::path());
        } else {
            if (now.type != fs::file_type::regular || now.bytes != newBytes)
                problem("success said, but " + label(target) + (target == name ? "" : " (the link's target)") +
                        " holds " + Size(now) + ", not the new " + std::to_string(newBytes.size()) + " bytes");
            othersUnchanged(target);
            if (c.layout == Layout::HardLink) {
                const Entry second = entry(after, there / rig.name);
                if (second.bytes != newBytes || second.inode != now.inode)
                    problem("the hard link was split: the other name holds " + Size(second));
            }
        }
        for (const fs::path& p : added)
            if (p != target) problem("left " + label(p) + " beside");
        outcome = "new content" + std::string(target == name ? "" : " at the target");
    } else {
        if (said.failure.empty()) problem("a failure said nothing");
        if (canWrite) problem("failed where the write could be made: " + said.failure);
        othersUnchanged(c.layout == Layout::Loop ? fs::path() : target);
        const Entry was = entry(before, target);
        if (c.layout != Layout::Loop && !(now == was))
            problem(label(target) + " was " + Size(was) + ", now " + Size(now) +
                    (oldBytes.empty() ? "" : " (old content lost)"));
        std::string evidence;
        for (const fs::path& p : added) {
            bool numbered = false;
            for (int n = 1; n <= 99 && w.keepsEvidence && evidence.empty(); ++n)
                for (const fs::path& base : {name, target})
                    if (p == Numbered(base, n) && StartsWith(newBytes, entry(after, p).bytes)) numbered = true;
            // Where no numbered name could be made: the new file, left where it was written.
            const bool kept = w.keepsEvidence && evidence.empty() && !elsewhere.empty() &&
                              p.parent_path() == elsewhere && StartsWith(newBytes, entry(after, p).bytes);
            if (numbered || kept)
                evidence = label(p);
            else
                problem("left " + label(p) + " (" + Size(entry(after, p)) + ") beside");
        }
        outcome = "old kept, failure said" + (evidence.empty() ? std::string() : ", evidence " + evidence);
    }
    return problems;
}

void MakeLayout(const Case& c, const fs::path& name, const fs::path& there, const std::string& oldBytes) {
    const fs::path target = there / name.filename();
    switch (c.layout) {
        case Layout::None:
            break;
        case Layout::Plain:
            dctest::WriteBytes(name, oldBytes);
            break;
        case Layout::Absolute:
            dctest::WriteBytes(target, oldBytes);
            fs::create_symlink(target, name);
            break;
        case Layout::Relative:
            dctest::WriteBytes(target, oldBytes);
            fs::create_symlink(fs::relative(target, name.parent_path()), name);
            break;
        case Layout::Dangling:
            fs::create_symlink(target, name);
            break;
        case Layout::Loop:
            fs::create_symlink(name.string() + ".loop", name);
            fs::create_symlink(name, name.string() + ".loop");
            break;
        case Layout::HardLink:
            dctest::WriteBytes(name, oldBytes);
            fs::create_hard_link(name, target);
            break;
    }
}

void Empty(const fs::path& folder, const Listing& keep) {
    for (const auto& e : fs::directory_iterator(folder))
        if (!keep.count(e.path())) fs::remove_all(e.path());
}

}  // namespace

TEST(Writers, EveryWriterOverLinksAndFailures) {
    LangStringTable::AllocStringTables();
    LangStringTable::FillStringTables();
    NandFlashConfig::ClearConfigInfo();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> failures;
    std::ostringstream table;
    std::size_t runs = 0;
    for (const Writer& w : Writers()) {
        const auto rowStart = std::chrono::steady_clock::now();
        auto rig = std::make_unique<Rig>();
        std::string trouble = w.build(*rig);
        if (!trouble.empty()) {
            failures.push_back(std::string(w.title) + ": set-up: " + trouble);
            continue;
        }
        dctest::TempFolder there(false);
        const Listing setUp = List({rig->dir});
        // The new content: what a clean run writes where nothing stood, and beside it.
        std::string newBytes;
        std::map<std::string, std::string> cleanAlso;
        {
            const Said said = RunInChild(*rig, std::nullopt, trouble);
            const Listing after = List({rig->dir});
            const auto it = after.find(rig->dir / rig->name);
            if (!trouble.empty() || !said.success || it == after.end() || it->second.bytes.empty()) {
                failures.push_back(std::string(w.title) + ": the clean run wrote nothing: " + trouble + said.failure);
                continue;
            }
            newBytes = it->second.bytes;
            for (const std::string& other : rig->also)
                if (const auto also = after.find(rig->dir / other); also != after.end()) cleanAlso[other] = also->second.bytes;
            Empty(rig->dir, setUp);
        }
        std::string old;
        {
            const auto pattern = dctest::Pattern(newBytes.size() / 2 + 100, 7);
            old.assign(pattern.begin(), pattern.end());
        }
        table << "\n"
              << w.title << " — " << newBytes.size() << " bytes, chunk " << w.chunk << " (" << w.chunking << ")\n";
        const std::size_t chunks = (newBytes.size() + w.chunk - 1) / w.chunk;
        std::size_t laterTried = 0, laterFailed = 0;
        for (const Case& c : Cases(w, newBytes.size())) {
            const fs::path name = rig->dir / rig->name;
            // The system's temporary folder of the child, for the cases of a folder that takes
            // no new file: what is left there is seen.
            std::optional<dctest::TempFolder> elsewhere;
            std::string tmpdir;
            if (c.folder != Folder::Open) {
                elsewhere.emplace(false);
                tmpdir = (elsewhere->path() / (c.folder == Folder::ClosedNoTemp ? "missing" : "")).string();
            }
            std::optional<FullDisk> disk;
            if (c.folder == Folder::FullDisk) {
                std::uintmax_t files = old.size();
                for (const auto& [other, bytes] : cleanAlso) files += Pages(bytes.size()) * kPage;
                disk.emplace(rig->dir, files);
                if (!disk->Error().empty()) {
                    table << "  " << c.title << ": not run: " << disk->Error() << "\n";
                    continue;
                }
            }
            MakeLayout(c, name, there.path(), old);
            if (c.firstNumberTaken) dctest::WriteBytes(Numbered(name, 1), "standing");
            // The other files the same action writes stand too, as large as their new content,
            // so that only this one's write decides whether the action can be written in place.
            if (c.folder != Folder::Open)
                for (const auto& [other, bytes] : cleanAlso) dctest::WriteBytes(rig->dir / other, std::string(bytes.size(), 'o'));
            std::optional<dctest::ClosedFolder> closed;
            if (disk && !disk->Fill()) {
                failures.push_back(std::string(w.title) + " × " + c.title + ": the disk could not be filled");
                Empty(rig->dir, setUp);
                continue;
            }
            if (c.folder == Folder::Closed || c.folder == Folder::ClosedNoTemp) {
                closed.emplace(rig->dir);
                if (!closed->Closed()) {
                    table << "  " << c.title << ": not run: a folder cannot be closed here\n";
                    closed.reset();
                    Empty(rig->dir, setUp);
                    continue;
                }
            }
            std::vector<fs::path> folders = {rig->dir, there.path()};
            if (elsewhere) folders.push_back(elsewhere->path());
            const Listing before = List(folders);
            trouble.clear();
            const Said said = RunInChild(*rig, c.limit, trouble, tmpdir);
            ++runs;
            const Listing after = List(folders);
            closed.reset();
            std::string outcome;
            std::string problems = trouble.empty()
                                       ? Check(w, *rig, c, there.path(), newBytes, c.layout == Layout::None ? "" : old,
                                               before, after, said, elsewhere ? elsewhere->path() : fs::path(), outcome)
                                       : trouble;
            const bool later = c.title.rfind("fails at chunk", 0) == 0;
            if (later) ++laterTried;
            if (!problems.empty()) {
                failures.push_back(std::string(w.title) + " × " + c.title + ": " + problems);
                if (later) ++laterFailed;
            }
            if (!later)
                table << "  " << c.title << ": " << (problems.empty() ? outcome : "FAIL: " + problems) << "\n";
            else if (!problems.empty())
                table << "  " << c.title << ": FAIL: " << problems << "\n";
            Empty(rig->dir, setUp);
            Empty(there.path(), {});
            disk.reset();
        }
        table << "  (" << std::chrono::duration<double>(std::chrono::steady_clock::now() - rowStart).count() << " s)\n";
        if (chunks <= 1)
            table << "  fails at a later chunk: n/a, the whole content is one chunk\n";
        else
            table << "  fails at a later chunk: " << laterTried << " of " << chunks - 1 << " boundaries tried, "
                  << laterTried - laterFailed << " held\n";
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "Writers sweep (" << (FullSize() ? "full" : "CI") << " size): " << runs << " runs in " << seconds
              << " s\n"
              << table.str() << std::flush;
    for (const std::string& f : failures) ADD_FAILURE() << "Writers: " << f;
    PageApplication().reset();
    LangStringTable::ReleaseStringTables();
}
