#pragma once
// The application object: its InitInstance is the whole life of the program (process-wide
// resources, the debug log, the main dialog run modally), ExitInstance releases them.
#include <QApplication>
#include <string>
#include <vector>

class QWidget;

// The command line as typed, taken before Qt removes the options it knows (the switch is
// judged on the whole command line, as the original platform hands it over).
struct CommandLineArgs {
    CommandLineArgs(int argc, char** argv);
    std::vector<std::wstring> m_args;
};

class CDriveCraftsApp : private CommandLineArgs, public QApplication {
public:
    CDriveCraftsApp(int& argc, char** argv);

    // Always false: the program ends when the main dialog has ended.
    bool InitInstance();
    // The process exit code.
    int ExitInstance();

    // The main dialog while it runs, else null.
    QWidget* GetMainWnd() const { return m_pMainWnd; }

private:
    void RunMainDialog();

    QWidget* m_pMainWnd = nullptr;
};

// The application object, as other units reach the main window through it.
CDriveCraftsApp* AfxGetApp();
