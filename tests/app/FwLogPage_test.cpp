// The "FW Log" page: choosing the folder, refusing a dump without one, and dumps of the
// drives of the built-in bench into a temporary folder, with their boxes.
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "foundation/GlobalFunc.h"
#include "platform/text.h"
#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "simulator/firmware/DumpAreas.h"
#include "tests/app/AppTestSupport.h"
#include "tests/support/FileBytes.h"

using apptest::MainDialog;
using apptest::WaitUntil;
using sim::DriveKey;
using sim::Library;
namespace fs = std::filesystem;

namespace {

using dctest::ReadFile;

// Joins DumpAreaBlock(area, i, serial) for i from 0 to blocks - 1, in order, giving the exact
// bytes a dump of that area must hold. For example, Area(Gv, 128, serial) is the 128 gv blocks of
// that drive's serial, back to back.
std::vector<std::uint8_t> Area(sim::DumpArea area, std::uint32_t blocks, const std::string& serial) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < blocks; ++i) {
        const auto b = sim::DumpAreaBlock(area, i, serial);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// Drive i of the scan: the NVMe drives first.
DriveKey KeyOf(int index, int nvmeCount) {
    // Turns a combo index into a bench key. For example, with nvmeCount 2, index 1 gives NVMe
    // drive 1 and index 3 gives SATA drive 1.
    return index < nvmeCount ? DriveKey{Library::NVMe, index} : DriveKey{Library::SATA, index - nvmeCount};
}

}  // namespace

class FwLogPageTest : public QObject {
    Q_OBJECT

    apptest::ProcessResources resources_;
    apptest::EnglishScriptedPrompt ui_;
    // An alias into ui_: every path queued and every box recorded by these tests goes through this
    // one prompt.
    UiScriptedPrompt& prompt_ = ui_.prompt;

    QPushButton* Button(MainDialog& dlg, int id) { return dlg->m_dlgFwLog.Item<QPushButton>(id); }

    // Chooses a folder through the page's Browse button.
    void Choose(MainDialog& dlg, const fs::path& folder) {
        // The path is queued before the click, so the folder dialog that Browse opens is answered
        // with it at once.
        prompt_.QueuePath(plat::NarrowToWide(folder.string()));
        QTest::mouseClick(Button(dlg, IDC_BUTTON_BROWSE), Qt::LeftButton);
    }

    // Clicks Dump and waits for the result box.
    UiPromptCall DumpAndWait(MainDialog& dlg) {
        // Counting the boxes before the click lets the wait end only on a new box, not on one left
        // by an earlier dump.
        const std::size_t before = prompt_.MessageBoxes().size();
        QTest::mouseClick(Button(dlg, IDC_BUTTON_DUMP), Qt::LeftButton);
        WaitUntil([&] { return prompt_.MessageBoxes().size() > before; });
        const auto boxes = prompt_.MessageBoxes();
        // If no new box came before the wait gave up, an empty call is returned, so the caller's
        // text compare fails.
        return boxes.size() > before ? boxes.back() : UiPromptCall{};
    }

private slots:
    // Clearing before each test keeps the boxes and calls of one test from counting in the next.
    void init() { prompt_.Clear(); }

    void withoutAFolderTheDumpIsRefused() {
        sim::ScopedBench bench;
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        // Taken before the click, so the last compare shows that Dump read nothing from drive 0.
        const unsigned reads = sim::TheBench().CallCount({Library::NVMe, 0}, "NvmeReadBlk");
        // Text typed into the field is not a choice.
        dlg->m_dlgFwLog.Item<QLineEdit>(IDC_EDIT_DUMP_PATH)->setText(QStringLiteral("/tmp/"));
        QTest::mouseClick(Button(dlg, IDC_BUTTON_DUMP), Qt::LeftButton);
        // Gives a dump that was wrongly queued time to show a second box, which the count then
        // rules out.
        QTest::qWait(100);
        const auto boxes = prompt_.MessageBoxes();
        QCOMPARE(boxes.size(), std::size_t(1));  // and no dump result after it
        QCOMPARE(boxes[0].text, std::wstring(L"Path invalid!"));
        QCOMPARE(boxes[0].caption, std::wstring(L"Error"));
        QCOMPARE(boxes[0].Icon(), MB_ICONERROR);
        QCOMPARE(sim::TheBench().CallCount({Library::NVMe, 0}, "NvmeReadBlk"), reads);
    }

    void browseStoresTheFolderWithItsSeparator() {
        // A bench text of only a comment line, so there are no drives and nothing is selected.
        sim::ScopedBench bench("; none\n");
        MainDialog dlg;
        QVERIFY(dlg.Open());
        prompt_.QueuePath(std::wstring(L"/srv/dumps"));
        QTest::mouseClick(Button(dlg, IDC_BUTTON_BROWSE), Qt::LeftButton);
        const auto calls = prompt_.Calls();
        QCOMPARE(calls.size(), std::size_t(1));
        QCOMPARE(calls[0].kind, UiPromptCall::Kind::Folder);
        QCOMPARE(calls[0].folder.title, std::wstring(L"Select folder for dump files"));
        std::wstring programFolder;
        GetModulePath(programFolder);
        // The dialog opens in the program's own folder, as GetModulePath reports it.
        QCOMPARE(calls[0].folder.initialDir, programFolder);
        QCOMPARE(calls[0].folder.flags, 0x51u);
        CFwLogDlg& page = dlg->m_dlgFwLog;
        // The chosen folder gains a trailing separator, stored in both members and shown in the
        // edit field.
        QCOMPARE(page.m_strDumpPath, std::wstring(L"/srv/dumps/"));
        QCOMPARE(page.m_szDumpPath, std::wstring(L"/srv/dumps/"));
        QCOMPARE(page.GetDlgItemText(IDC_EDIT_DUMP_PATH), std::wstring(L"/srv/dumps/"));
        // Cancelling keeps the choice; no drive is selected, so Dump posts nothing.
        prompt_.QueuePath(std::nullopt);
        QTest::mouseClick(Button(dlg, IDC_BUTTON_BROWSE), Qt::LeftButton);
        QCOMPARE(page.m_strDumpPath, std::wstring(L"/srv/dumps/"));
        QTest::mouseClick(Button(dlg, IDC_BUTTON_DUMP), Qt::LeftButton);
        QTest::qWait(100);
        QVERIFY(prompt_.MessageBoxes().empty());
    }

    void everyDriveOfTheBuiltInBenchDumps() {
        sim::ScopedBench bench;
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        // The temporary folder and all the dumps in it are removed when the test ends.
        QTemporaryDir temp;
        const int nvme = sim::TheBench().DriveCount(Library::NVMe);
        for (int i = 0; i < dlg->GetDeviceCount(); ++i) {
            const DriveKey key = KeyOf(i, nvme);
            const sim::DriveSettings spec = *sim::TheBench().Spec(key);
            dlg->m_comboDevice->setCurrentIndex(i);
            // setCurrentIndex alone does not emit activated, so the test emits it to act as a
            // user's choice.
            emit dlg->m_comboDevice->activated(i);
            // The dump must not start before the worker has moved to drive i.
            QVERIFY(WaitUntil([&] { return dlg->TestThread()->m_nCurIndex == i; }));
            // One subfolder per drive, named after its bench section, so each drive's files are
            // checked apart from the others.
            const fs::path dir = fs::path(temp.path().toStdString()) / spec.section;
            fs::create_directories(dir);
            Choose(dlg, dir);
            const UiPromptCall box = DumpAndWait(dlg);
            QCOMPARE(box.text, std::wstring(L"Dump information succeed"));
            QCOMPARE(box.caption, std::wstring(L"Pass"));
            // For the QM4120 family, fp comes from the FpMemory area and llf.bin is written too.
            // Other families take fp from FpVendor.
            const bool byBlock = spec.family == sim::Family::QM4120;
            QCOMPARE(ReadFile(dir / "gv.bin"), Area(sim::DumpArea::Gv, 128, spec.serial));
            QCOMPARE(ReadFile(dir / "fp.bin"),
                     Area(byBlock ? sim::DumpArea::FpMemory : sim::DumpArea::FpVendor, 2048, spec.serial));
            QCOMPARE(fs::exists(dir / "llf.bin"), byBlock);
            if (byBlock) QCOMPARE(fs::file_size(dir / "llf.bin"), std::uintmax_t(512));
            // The count of entries shows that nothing else was written: 3 files with llf.bin, 2
            // without.
            QCOMPARE(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), byBlock ? 3L : 2L);
        }
        QCOMPARE(dlg.Status(), std::wstring());  // the result box cleared "Dumping debug information"
    }

    void aFailureInsideFpKeepsGv() {
        sim::ScopedBench bench;
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());  // drive 0: QM4120 NVMe, fp read block by block
        const DriveKey key{Library::NVMe, 0};
        const unsigned reads = sim::TheBench().CallCount(key, "NvmeReadBlk");
        // The fault falls on the call at the count so far, plus the 128 gv reads, plus one, which
        // is fp's first block read.
        QVERIFY(sim::TheBench().AddFault(key, "NvmeReadBlk", reads + 128 + 1));  // fp's first block
        QTemporaryDir temp;
        Choose(dlg, temp.path().toStdString());
        const UiPromptCall box = DumpAndWait(dlg);
        QCOMPARE(box.text, std::wstring(L"Dump information fail"));
        QCOMPARE(box.caption, std::wstring(L"Error"));
        QCOMPARE(box.Icon(), MB_ICONERROR);
        const fs::path dir = temp.path().toStdString();
        // gv.bin was finished before the fault, with all its 128 blocks.
        QCOMPARE(fs::file_size(dir / "gv.bin"), std::uintmax_t(65536));
        QVERIFY(!fs::exists(dir / "fp.bin"));
        QVERIFY(!fs::exists(dir / "llf.bin"));
        // Leaves time for a second box, if one were shown.
        QTest::qWait(100);
        QCOMPARE(prompt_.MessageBoxes().size(), std::size_t(1));  // one failure, one box
    }

    void aBrowseAfterDumpDoesNotMoveAQueuedDump() {
        sim::ScopedBench bench;
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        QTemporaryDir first, second;
        Choose(dlg, first.path().toStdString());
        // holding tells the test that the drive is taken. release lets the holder go.
        std::atomic<bool> holding{false}, release{false};
        // While this thread holds drive 0 inside WithDrive, the worker's dump has to wait for it.
        std::thread holder([&] {
            sim::TheBench().WithDrive({Library::NVMe, 0}, [&](sim::SimDrive&) {
                holding = true;
                while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            });
        });
        while (!holding) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Clicked while the drive is held, so the dump is queued with the first folder.
        QTest::mouseClick(Button(dlg, IDC_BUTTON_DUMP), Qt::LeftButton);
        Choose(dlg, second.path().toStdString());  // while the dump waits in the queue
        // Released only after the second choice, so that choice comes while the dump still waits.
        release = true;
        holder.join();
        QVERIFY(WaitUntil([&] { return !prompt_.MessageBoxes().empty(); }));
        QCOMPARE(prompt_.MessageBoxes()[0].text, std::wstring(L"Dump information succeed"));
        // The dump writes to the folder chosen when Dump was clicked. The later Browse leaves the
        // second folder empty.
        QVERIFY(fs::exists(fs::path(first.path().toStdString()) / "gv.bin"));
        QVERIFY(fs::is_empty(second.path().toStdString()));
    }
};

QTEST_MAIN(FwLogPageTest)
#include "FwLogPage_test.moc"
