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

template <class... A>
void ReportDebugMsg(const wchar_t* fmt, const A&... args) {
    std::wstring text;
    plat::FormatBounded(text, kMaxMessageChars, fmt, args...);  // a longer message is cut
    ReportDebugText(text);
}

// The owned copy of a text that travels in a posted message: none for an empty text or
// one of more than kMaxMessageChars characters.
std::optional<std::wstring> AllocateStrBuffer(const std::wstring& text);

void StartDebugLog();
void CloseDebugLog();
