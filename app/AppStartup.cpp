#include "app/AppStartup.h"

#include "foundation/LangStringTable.h"
#include "foundation/ProcessLocks.h"
#include "foundation/define.h"

bool IsDebugLogSwitch(const std::vector<std::wstring>& args) {
    if (args.size() != 2) return false;
    std::wstring arg = args[1];
    for (auto& c : arg)
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    return arg == L"-vxlog";
}

void StartProcessResources(const std::vector<std::wstring>& args) {
    g_csSerialNum.Initialize();
    g_csGenConfig.Initialize();
    g_csTraceData.Initialize();
    LangStringTable::AllocStringTables();
    LangStringTable::FillStringTables();
    if (IsDebugLogSwitch(args)) g_bDebugLogEnabled = 1;
    StartDebugLog();
}

void ReleaseProcessResources() {
    // The locks are only marked deleted (never destroyed), so a thread that is still
    // running cannot enter a freed lock.
    g_csSerialNum.Delete();
    g_csGenConfig.Delete();
    g_csTraceData.Delete();
    LangStringTable::ReleaseStringTables();
    CloseDebugLog();
}
