// Renders the main window with each of its pages, on the built-in bench, to PNG files:
// into DRIVECRAFTS_SCREENSHOT_DIR when it is set (the README's pictures come from there:
//     DRIVECRAFTS_SCREENSHOT_DIR=docs/screenshots QT_QPA_PLATFORM=offscreen build/tests/qtest_Screenshots
// ), else into a temporary folder; either way the test checks that every picture was made.
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include "app/UiResource.h"
#include "platform/ui_language.h"
#include "simulator/bench/Bench.h"
#include "tests/app/AppTestSupport.h"

using apptest::MainDialog;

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

    apptest::ProcessResources resources_;
    UiScriptedPrompt prompt_;
    QTemporaryDir temp_;

private slots:
    void initTestCase() {
        SetUiPrompt(&prompt_);
        QVERIFY(temp_.isValid());
    }
    void cleanupTestCase() { SetUiPrompt(nullptr); }

    void everyPageInEnglish() {
        plat::SetUiLanguageOverride(plat::kLangEnglishUs);
        sim::ScopedBench bench;
        MainDialog dlg;
        QVERIFY(dlg.Open());
        QVERIFY(dlg.WaitForIdentity());
        const char* const names[] = {"tools", "updateinfo", "fwlog", "badblock", "runninginfo"};
        for (int tab = 0; tab < CDriveCraftsDlg::kTabCount; ++tab)
            Save(dlg, tab, QStringLiteral("main_%1_%2.png").arg(tab).arg(QLatin1String(names[tab])));
        // The FW Log page once a folder has been chosen.
        prompt_.QueuePath(std::wstring(L"/home/service/dumps"));
        dlg->m_dlgFwLog.OnBnClickedButtonBrowse();
        Save(dlg, 2, QStringLiteral("main_2_fwlog_folder.png"));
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
