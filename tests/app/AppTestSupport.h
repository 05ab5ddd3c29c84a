#pragma once
// Shared by the QtTest programs of the main window: the process-wide resources, a
// scripted prompt, and a main dialog run against the simulated bench.
#include <QApplication>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "app/AppStartup.h"
#include "app/DriveCraftsDlg.h"
#include "app/TestThread.h"
#include "app/UiScriptedPrompt.h"
#include "app/UiStatusBar.h"
#include "app/UiTabCtrl.h"
#include "app/controls/ButtonST.h"
#include "app/controls/StyleComboBox.h"
#include "app/controls/StyleEdit.h"
#include "app/controls/StyleStatic.h"
#include "foundation/Messages.h"
#include "platform/ui_language.h"

// QCOMPARE shows wide texts as they are.
namespace QTest {
template <>
inline char* toString(const std::wstring& text) {
    return qstrdup(QString::fromStdWString(text).toUtf8().constData());
}
}  // namespace QTest

namespace apptest {

// What the program sets up before its dialog: locks, string tables, the debug log (off).
class ProcessResources {
public:
    ProcessResources() { StartProcessResources({L"qtest"}); }
    ~ProcessResources() { ReleaseProcessResources(); }
};

// The English interface and a scripted prompt for a whole test program.
class EnglishScriptedPrompt {
public:
    EnglishScriptedPrompt() {
        plat::SetUiLanguageOverride(plat::kLangEnglishUs);
        SetUiPrompt(&prompt);
    }
    ~EnglishScriptedPrompt() {
        SetUiPrompt(nullptr);
        plat::SetUiLanguageOverride(0);
    }
    EnglishScriptedPrompt(const EnglishScriptedPrompt&) = delete;
    EnglishScriptedPrompt& operator=(const EnglishScriptedPrompt&) = delete;
    UiScriptedPrompt prompt;
};

// Worker answers arrive within this (real time); the waits end as soon as they do.
constexpr int kWaitMs = 20000;

// Serves each event as it comes rather than every 10 ms, as QTest::qWaitFor does: the
// worker's progress updates and boxes wait for the UI thread, so an action of a few hundred
// of them would otherwise take seconds.  The tick looks at the condition also when no event
// comes.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = kWaitMs) {
    const QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(10);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

template <class T>
T* Find(const QWidget* root, const char* objectName) {
    return root->findChild<T*>(QString::fromLatin1(objectName));
}

inline std::wstring Text(const QLineEdit* edit) { return edit ? edit->text().toStdWString() : L"<none>"; }

// The main dialog, created and shown; Open() waits until the first scan has been answered.
class MainDialog {
public:
    MainDialog() : dlg(std::make_unique<CDriveCraftsDlg>()) {}
    ~MainDialog() { Close(); }

    bool Open() {
        if (!dlg->Create()) return false;
        dlg->show();
        return WaitForScan();
    }
    // The scan button is enabled again once the device list arrived.
    bool WaitForScan() {
        return WaitUntil([this] { return dlg->m_bScanEnable && dlg->m_btnScan->isEnabled(); });
    }
    // Waits for the identity of a selected drive (the Tools buttons enable with it).
    bool WaitForIdentity() {
        return WaitUntil([this] { return !dlg->m_editModelName->text().isEmpty(); });
    }
    // Selects drive `index` in the device list as the user does and waits for its identity.
    bool Select(int index) {
        dlg->m_comboDevice->setCurrentIndex(index);
        emit dlg->m_comboDevice->activated(index);
        return WaitUntil([this, index] { return dlg->m_comboDevice->currentIndex() == index; }) && WaitForIdentity();
    }
    std::wstring Status() const { return dlg->m_statusBar->GetPaneText(1); }
    // Closes through the closing sequence and waits for the worker's confirmation.
    bool Close() {
        if (!dlg || dlg->IsDestroyed()) return true;
        QTest::keyClick(dlg.get(), Qt::Key_Escape);
        return WaitUntil([this] { return dlg->IsDestroyed(); });
    }
    CDriveCraftsDlg* operator->() const { return dlg.get(); }
    CDriveCraftsDlg& operator*() const { return *dlg; }

    std::unique_ptr<CDriveCraftsDlg> dlg;
};

// Posts a window message to the dialog as the worker would (through the installed sink).
inline void PostToDialog(WindowMessage m) {
    if (IMainWindowSink* sink = GetMainWindow().sink) sink->PostMessage(std::move(m));
}

}  // namespace apptest
