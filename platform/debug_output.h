#pragma once
// Stand-in for the debugger output.  Silent unless DRIVECRAFTS_TRACE is set (then stderr);
// tests can capture it.
#include <functional>
#include <string>

namespace plat {

void OutputDebugString(const std::wstring& text);
// Receives every text sent to the debugger output; empty function: none.
void SetDebugOutputHook(std::function<void(const std::wstring&)> hook);

}  // namespace plat
