/*
 * Sends formatted debug text to the debugger output and, while g_bDebugLogEnabled is set, to the
 * Logger file. It also makes bounded owned copies of posted texts, and opens and closes the
 * timestamped log file. StartDebugLog has to run before messages can reach a file, and
 * CloseDebugLog ends that.
 */
#include "foundation/define.h"

#include "foundation/GlobalFunc.h"
#include "foundation/logger.h"
#include "platform/clock.h"
#include "platform/debug_output.h"

int g_bDebugLogEnabled = 0;

void ReportDebugText(const std::wstring& text) {
    plat::OutputDebugString(text);
    // The text goes in as the argument of "%s", so a '%' inside it is printed and never read as a
    // format.
    if (g_bDebugLogEnabled) Logger().Print(L"%s", text);
}

std::optional<std::wstring> AllocateStrBuffer(const std::wstring& text) {
    if (text.empty()) return std::nullopt;
    std::wstring buffer;
    int ret = plat::FormatBounded(buffer, kMaxMessageChars, L"%s", text);
    // Any negative result from FormatBounded counts as failure, and the caller gets no buffer.
    if (ret < 0) {
        // Debugger output only: the failure of a posted text is not a log line.
        plat::OutputDebugString(
            plat::Format(L"%s -> print string to buffer fail, ret: %d\n", L"AllocateStrBuffer", ret));
        return std::nullopt;
    }
    return buffer;
}

void StartDebugLog() {
    if (!g_bDebugLogEnabled) return;
    std::wstring folder;
    GetModulePath(folder);
    plat::LocalTime t = plat::Clock().LocalNow();
    // Every time field is zero-padded to a fixed width, so within one folder the names sort in the
    // order the logs started.
    Logger::LogToFile(plat::Format(L"%sXDLOG_%04d%02d%02d%02d%02d%02d.debug", folder, t.year, t.month, t.day,
                                   t.hour, t.minute, t.second));
}

void CloseDebugLog() {
    if (g_bDebugLogEnabled) Logger::Close();
}
