#pragma once
// The process-wide part of the application's start-up and shut-down, free of the GUI so
// that its order and the command-line switch are tested headless.
#include <string>
#include <vector>

// The debug log switch: exactly one argument besides the program, "-vxlog" in any case.
bool IsDebugLogSwitch(const std::vector<std::wstring>& args);

// Start-up, in this order: the three locks, the string tables (allocate, then fill), the
// switch from the command line (args[0] is the program), the debug log.
void StartProcessResources(const std::vector<std::wstring>& args);
// Exit: the three locks in the same order, the string tables, the debug log.
void ReleaseProcessResources();
