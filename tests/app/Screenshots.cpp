// Renders the main window with each of its pages, on the built-in bench, to PNG files:
// into DRIVECRAFTS_SCREENSHOT_DIR when it is set (the README's pictures come from there:
//     DRIVECRAFTS_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=offscreen build/tests/qtest_Screenshots
// ), else into a temporary folder; either way the test checks that every picture was made.
// The files the pages show are made in one fixed folder, so that a picture changes only
// when its page does; runs at once take turns for it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QImage>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/UiResource.h"
#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"

using apptest::MainDialog;
using apptest::WaitUntil;

class Screenshots : public QObject {
    Q_OBJECT

private:
    QString OutputDir() {
        const QByteArray dir = qgetenv("DRIVECRAFTS_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(QString::fromLocal8Bit(dir));
            return QString::fromLocal8Bit(dir);
        }
        return temp_.path();
    }

    // Shows page `tab` as a user click would and saves the whole client area.
    void Save(MainDialog& dlg, int tab, const QString& file) {
        dlg->m_tabTool->TabBar()->setCurrentIndex(tab);
        QTest::qWait(50);
        const QString path = QDir(OutputDir()).filePath(file);
        QVERIFY2(dlg->grab().save(path), qPrintable(path));
        const QImage image(path);
        QCOMPARE(image.size(), dlg->size());
    }

    // A file of the shown folder with the text; its path.
    std::wstring WriteShown(const std::string& name, const std::string& text) {
        const std::filesystem::path path = std::filesystem::path(kShownFolder) / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.wstring();
    }

    // As a user's folder of firmware files would read.
    static constexpr const char* kShownFolder = "/tmp/drivecrafts-screens/service/firmware";
    static constexpr const char* kShownLock = "/tmp/drivecrafts-screens.lock";

    apptest::ProcessResources resources_;
    UiScriptedPrompt prompt_;
    QTemporaryDir temp_;
    int lock_ = -1;

private slots:
    void initTestCase() {
        SetUiPrompt(&prompt_);
        QVERIFY(temp_.isValid());
        lock_ = ::open(kShownLock, O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        QVERIFY2(lock_ >= 0 && ::flock(lock_, LOCK_EX) == 0, kShownLock);
        std::error_code error;
        std::filesystem::remove_all(kShownFolder, error);
        QVERIFY2(std::filesystem::create_directories(kShownFolder, error), kShownFolder);
    }
    void cleanupTestCase() {
        SetUiPrompt(nullptr);
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(kShownFolder).parent_path().parent_path(), error);
        if (lock_ >= 0) ::close(lock_);  // the lock goes with it
    }

    // The pages that show something before any action.
    void pagesAtStart() {
        plat::SetUiLanguageOverride(plat::kLangEnglishUs);
        sim::ScopedBench bench;
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        Save(dlg, 0, QStringLiteral("main_0_tools.png"));
        Save(dlg, 2, QStringLiteral("main_2_fwlog.png"));
        // The FW Log page once a folder has been chosen.
        prompt_.QueuePath(std::wstring(L"/home/service/dumps"));
        dlg->m_dlgFwLog.OnBnClickedButtonBrowse();
        Save(dlg, 2, QStringLiteral("main_2_fwlog_folder.png"));
        QVERIFY(dlg.Close());
    }

    // The pages once they show something: the selected drive's bad blocks after a read, a
    // device-information file loaded, a firmware folder chosen and a die map read.
    void pagesWithContent() {
        plat::SetUiLanguageOverride(plat::kLangEnglishUs);
        sim::ScopedBench bench;
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());

        dlg->m_tabTool->TabBar()->setCurrentIndex(3);
        QTest::mouseClick(dlg->m_dlgBadBlock.m_btnBadBlock, Qt::LeftButton);
        QVERIFY(WaitUntil([&] { return !dlg->m_dlgBadBlock.ShownBadBlocks().original.empty(); }));
        Save(dlg, 3, QStringLiteral("main_3_badblock.png"));

        prompt_.QueuePath(WriteShown("device_info.ini",
                                    "[Overview]\r\nModel_Name=VX SA4340 512GB\r\n"
                                    "Serial_Number=VX4340A0000100\r\nFW_Version=SA4R0340\r\n"));
        dlg->m_tabTool->TabBar()->setCurrentIndex(1);
        dlg->m_dlgUpdateInfo.OnBnClickedButtonBrowseConfig();
        Save(dlg, 1, QStringLiteral("main_1_updateinfo.png"));

        // The QM4340 drive over AHCI, whose settings sector holds a die map.
        QVERIFY(dlg.Select(3));
        for (const char* file : {"banka1_llf.ram", "parser_table.bin", "sequencer_table.bin",
                                 "parser_sequencer_index_table.bin", "seed_table.bin"})
            WriteShown(file, std::string(1024, '\0'));
        prompt_.QueuePath(WriteShown("llf_config.ini", "[AP_SECTION]\r\nLAN_ID=en_us\r\n"));
        dlg->m_tabTool->TabBar()->setCurrentIndex(4);
        dlg->m_dlgDebugInfo.OnBnClickedBrowse();
        dlg->m_dlgDebugInfo.OnBnClickedDieMap();
        QVERIFY(WaitUntil([&] { return !dlg->m_dlgDebugInfo.m_editDieMap2->toPlainText().isEmpty(); }));
        Save(dlg, 4, QStringLiteral("main_4_runninginfo.png"));
        QVERIFY(dlg.Close());
    }

    void toolsPageInChinese() {
        plat::SetUiLanguageOverride(plat::kLangSimplifiedChinese);
        sim::ScopedBench bench;
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        Save(dlg, 0, QStringLiteral("main_0_tools_zh.png"));
        QVERIFY(dlg.Close());
        plat::SetUiLanguageOverride(0);
    }
};

QTEST_MAIN(Screenshots)
#include "Screenshots.moc"
