#pragma once
// The names of the two libraries' entry points, which the fault plan refers to.
#include <string_view>

#include "simulator/bench/DriveSettings.h"

namespace sim {

// True when `name` is an entry point that a fault rule of a drive on `bus` can name: the
// drive's own library's calls, the Windows disk calls and the configuration-image call.
bool IsFaultableCall(Bus bus, std::string_view name);
// True for the device-tree and device I/O calls a fault rule can name: they fail when they
// concern one of the drive's own nodes (its disk and the nodes above it, up to its
// controller; a hub or bridge it shares with other drives is theirs too).
bool IsTreeCall(std::string_view name);

}  // namespace sim
