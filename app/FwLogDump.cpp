#include "app/TestThread.h"
#include "foundation/define.h"

// The firmware-log dump is built with the FW Log page; until then a request fails visibly.
void CTestThread::OnDumpFwLog(const ThreadMessage&) {
    ReportDebugMsg(L"%s -> not available in this build\n", L"CTestThread::OnDumpFwLog");
    ShowOperationResult(0, L"Device operation fail");
}
