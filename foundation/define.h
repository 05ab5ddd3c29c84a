#pragma once
// The one logging call and the heap copy of a posted text.
#include <optional>
#include <string>

#include "platform/wformat.h"

// The debug log file is on (set once at start-up from the command line).
extern int g_bDebugLogEnabled;

// A message or a posted text holds at most this many characters.
constexpr std::size_t kMaxMessageChars = 4094;

// Sends an already formatted message to the debugger output and, when the log is on, to
// the log file.  The text is data: it is never used as a format.
void ReportDebugText(const std::wstring& text);

// A message longer than kMaxMessageChars is cut to that length (its end, a final line feed
// included, is lost) rather than dropped, so the start of what happened is still logged.
template <class... A>
void ReportDebugMsg(const wchar_t* fmt, const A&... args) {
    std::wstring text;
    plat::FormatBounded(text, kMaxMessageChars, fmt, args...);
    ReportDebugText(text);
}

// The owned copy of a text that travels in a posted message: none for an empty text or
// one of more than kMaxMessageChars characters.
std::optional<std::wstring> AllocateStrBuffer(const std::wstring& text);

// Open / close the debug log file "XDLOG_<local start time>.debug" in the program folder;
// both do nothing while g_bDebugLogEnabled is 0.
void StartDebugLog();
void CloseDebugLog();
