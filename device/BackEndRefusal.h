#pragma once
// What the device libraries were set up with and refused, so that they hold no drive: the
// reason (it names the file, its line and key), as the debug log writes text; empty when
// they took it.  Here the libraries' back end is the simulated bench and its file, the one
// DRIVECRAFTS_BENCH names; it is the program's own, so its refusal is the user's to see.
#include <string>

std::wstring DeviceBackEndRefusal();
