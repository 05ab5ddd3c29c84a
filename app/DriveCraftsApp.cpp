#include "app/DriveCraftsApp.h"


#include "app/AppStartup.h"
#include "app/DriveCraftsDlg.h"
#include "app/UiQtPrompt.h"
#include "foundation/GlobalFunc.h"
#include "foundation/define.h"
#include "platform/text.h"

namespace {
// What the framework's own exit returns when no message loop ran.
constexpr int kFrameworkExitCode = 0;
}  // namespace

CommandLineArgs::CommandLineArgs(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) m_args.push_back(plat::NarrowToWide(argv[i] ? argv[i] : ""));
}

CDriveCraftsApp::CDriveCraftsApp(int& argc, char** argv) : CommandLineArgs(argc, argv), QApplication(argc, argv) {}

CDriveCraftsApp* AfxGetApp() { return static_cast<CDriveCraftsApp*>(QCoreApplication::instance()); }

bool CDriveCraftsApp::InitInstance() {
    // Common controls, control container, shell manager, visual manager and registry key:
    // Qt's widgets need none of them, and the program keeps no settings.
    StartProcessResources(m_args);

    std::wstring version;
    GetVersionString(version);
    SYSTEMTIME built;
    GetProgramBuildTime(&built);
    ReportDebugMsg(L"%s -> version: %s, build: %04d-%02d-%02d %02d:%02d:%02d\n", L"CDriveCraftsApp::InitInstance",
                   version, built.year, built.month, built.day, built.hour, built.minute, built.second);

    RunMainDialog();
    ReportDebugMsg(L"%s -> main dialog ended\n", L"CDriveCraftsApp::InitInstance");
    return false;
}

int CDriveCraftsApp::ExitInstance() {
    ReportDebugMsg(L"%s -> exit\n", L"CDriveCraftsApp::ExitInstance");
    ReleaseProcessResources();
    return kFrameworkExitCode;
}

// The main dialog, run modally with the Qt prompt service.  A worker that outlived the
// dialog's closing wait is waited for here, before ExitInstance releases the locks and
// the string tables it may still use.
void CDriveCraftsApp::RunMainDialog() {
    UiQtPrompt prompt;
    ScopedUiPrompt promptScope(&prompt);
    CDriveCraftsDlg dialog;
    prompt.SetOwner(&dialog);
    m_pMainWnd = &dialog;
    dialog.DoModal();
    dialog.FinishTestThread();
    m_pMainWnd = nullptr;
}
