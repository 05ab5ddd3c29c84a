// The bench file as a new user meets it in the program: the README's example drive is the
// family its file declares, and a file the bench refuses says why in a box as well as on
// standard error, its path written as the debug log writes paths.
#include <QPushButton>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/UiResource.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempFolder.h"

using apptest::MainDialog;
using apptest::WaitUntil;
namespace fs = std::filesystem;

namespace {

constexpr int kBadBlockTab = 3;
constexpr int kRunningInfoTab = 4;

// The README's example drive, of a size whose vendor text the program reads (more than
// 1024000 blocks) and still an LLF drive (512 MiB at most).
constexpr const char* kReadmeExample = R"(    [my drive]
    Family = QM4340
    Bus = SATA
    Attach = AHCI
    Edition = 0
    Mode = llf
    Blocks = 1048576
    Model = VX SA4340 512GB
    Serial = VX4340A0000009
    Firmware = SA4R0340
    Fail = VaCleanSmart, VaSetSblkItem@2
    LlfPolls = 5
    LlfError = 0x0D00
    LlfErrorOn = Init
    NandBlocks = 2048
    NandPositions = 0.*, 1.0-3
    BadBlocks = 0.2.0:17:0, 1.3.0:96:4
    RdtStatus = 1.1:-13:both, 1.2:error:0x0405
)";

// Standard error into a file while it lives.
class StderrToFile {
public:
    explicit StderrToFile(const fs::path& file) {
        std::fflush(stderr);
        saved_ = ::dup(2);
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ::dup2(fd, 2);
        ::close(fd);
    }
    ~StderrToFile() {
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;

private:
    int saved_ = -1;
};

}  // namespace

class BenchFileInTheProgramTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    apptest::EnglishScriptedPrompt ui_;
    UiScriptedPrompt& prompt_ = ui_.prompt;

private slots:
    void init() { prompt_.Clear(); }

    // Its model names no family and its file gives no vendor text: the drive reports its
    // family's, so the program takes it for a QM4340; its Bad Block read fills the grids and
    // its die map is read.
    void theReadmeExampleDriveIsOfTheFamilyItsFileDeclares() {
        plat::ScopedVirtualClock clock;
        dctest::TempFolder program;
        sim::ScopedBench bench(kReadmeExample);
        QVERIFY2(bench.result().ok, qPrintable(QString::fromStdWString(bench.result().error)));
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());

        dlg->m_tabTool->TabBar()->setCurrentIndex(kBadBlockTab);
        const CBadBlockDlg& badBlock = dlg->m_dlgBadBlock;
        QTest::mouseClick(badBlock.m_btnBadBlock, Qt::LeftButton);
        QVERIFY2(WaitUntil([&] { return !badBlock.ShownBadBlocks().original.empty(); }, 5000),
                 qPrintable(QString::fromStdWString(dlg.Status())));
        const BadBlockView& shown = badBlock.ShownBadBlocks();
        QCOMPARE(shown.original.size(), std::size_t(1));
        QCOMPARE(shown.runtime.size(), std::size_t(1));
        QCOMPARE(shown.originalGrid[2], 1);   // CH0 CE2
        QCOMPARE(shown.runtimeGrid[11], 1);   // CH1 CE3

        dlg->m_tabTool->TabBar()->setCurrentIndex(kRunningInfoTab);
        const CDebugInfo& page = dlg->m_dlgDebugInfo;
        QTest::mouseClick(page.Item<QPushButton>(IDC_BUTTON_DIE_MAP), Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return !page.GetDlgItemText(IDC_EDIT_DIE_MAP2).empty(); }, 5000));
        // NandPositions: every die of CH0, CE0 to CE3 of CH1.
        QCOMPARE(page.GetDlgItemText(IDC_EDIT_DIE_MAP1), std::wstring(L"CH0:\r\nAll Die Valid\r\n"));
        QCOMPARE(page.GetDlgItemText(IDC_EDIT_DIE_MAP2), std::wstring(L"CH1:\r\nCE4\r\nCE5\r\nCE6\r\nCE7\r\n"));
        QVERIFY(prompt_.MessageBoxes().empty());
        QVERIFY(dlg.Close());
    }

    // DRIVECRAFTS_BENCH names a file the bench refuses, in a folder whose name has a byte
    // that is not UTF-8.
    void aRefusedBenchFileSaysWhyInABox() {
        dctest::TempFolder folder(false);
        const fs::path place = folder.path() / "caf\xE9";
        fs::create_directory(place);
        std::ofstream(place / "bench.ini", std::ios::binary) << "[n]\nFamily=QM9999\nBus=NVMe\nBlocks=4096\n";
        const std::wstring shownPath = plat::NarrowToWide(folder.path().string()) + L"/caf\\xe9/bench.ini";
        ::setenv("DRIVECRAFTS_BENCH", (place / "bench.ini").c_str(), 1);
        sim::TheBench().Reset();
        {
            StderrToFile errors(folder / "stderr.txt");
            MainDialog dlg;
            QVERIFY(dlg.Open());
            QCOMPARE(dlg->GetDeviceCount(), 0);
            QCOMPARE(dlg.Status(), std::wstring(L"No Device"));
            QVERIFY(dlg.Close());
        }
        ::unsetenv("DRIVECRAFTS_BENCH");
        sim::TheBench().Reset();

        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(1));
        const std::wstring& box = boxes[0].text;
        QVERIFY2(box.find(shownPath + L"\", line 2, key Family") != std::wstring::npos,
                 qPrintable(QString::fromStdWString(box)));
        QVERIFY(boxes[0].Icon() == MB_ICONERROR);
        // The same line on standard error, in UTF-8 (whatever else Qt writes there).
        const std::string written = dctest::ReadBytes(folder / "stderr.txt");
        const std::string line = QString::fromStdWString(box).toStdString() + "\n";
        QVERIFY2(written.find(line) != std::string::npos, written.c_str());
    }
};

QTEST_MAIN(BenchFileInTheProgramTest)
#include "BenchFileInTheProgram_test.moc"
