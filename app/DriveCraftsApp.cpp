#include "app/DriveCraftsApp.h"

#include <QDialog>

#include "app/AppStartup.h"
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

// Stands in for the main dialog until it exists.
void CDriveCraftsApp::RunMainDialog() {
    std::wstring version;
    GetVersionString(version);
    SYSTEMTIME built;
    GetProgramBuildTime(&built);
    QDialog dialog;
    dialog.setWindowTitle(QString::fromStdWString(
        plat::Format(L"DriveCrafts %s_%04d%02d%02d_D", version, built.year, built.month, built.day)));
    m_pMainWnd = &dialog;
    dialog.exec();
    m_pMainWnd = nullptr;
}
