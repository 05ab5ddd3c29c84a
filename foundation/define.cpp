#include "foundation/define.h"

#include "platform/debug_output.h"

int g_bDebugLogEnabled = 0;

void ReportDebugText(const std::wstring& text) { plat::OutputDebugString(text); }

std::optional<std::wstring> AllocateStrBuffer(const std::wstring& text) {
    if (text.empty() || text.size() > kMaxMessageChars) return std::nullopt;
    return text;
}

void StartDebugLog() {}
void CloseDebugLog() {}
