#pragma once
// The names of the two libraries' entry points, which the fault plan refers to.
#include <string_view>

#include "simulator/bench/DriveSettings.h"

namespace sim {

// True when `name` is an entry point that a fault rule of a drive on `bus` can name: the
// drive's own library's calls, the Windows disk calls and the configuration-image call.
bool IsFaultableCall(Bus bus, std::string_view name);

}  // namespace sim
