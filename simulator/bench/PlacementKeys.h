#pragma once
// The keys that place a drive beside others: several drives on one AHCI controller, each on
// its own SATA port (Controller, SataPort), behind one USB hub, each behind a bridge on a
// hub port of its own or several behind one bridge, each in a bay of its own (Hub, HubPort,
// HubPorts, Bay), and a disk that calls itself a virtual disk (VirtualDisk).
#include <optional>
#include <string_view>
#include <vector>

#include "simulator/bench/BenchKeys.h"

namespace sim {

bool IsPlacementKey(std::string_view lowerName);

// Reads the keys after the attachment and the return plan.
std::optional<BenchKeyError> ReadPlacementKeys(const std::vector<BenchKeyValue>& keys, int sectionLine,
                                               DriveSettings& spec);

// Refuses a drive whose place clashes with a drive before it: a SATA port of its controller
// taken, or planned for a return; a return planned on another drive's port; a hub whose
// port count differs.
std::optional<BenchKeyError> CheckPlacement(const std::vector<DriveSettings>& before, const DriveSettings& spec,
                                            const std::vector<BenchKeyValue>& keys, int sectionLine);

// A drive behind a USB bridge gets its bay: its own Bay, else its order among the drives
// before it behind the same bridge.  Refuses a bay another of them holds.
std::optional<BenchKeyError> PlaceInBay(const std::vector<DriveSettings>& before, DriveSettings& spec,
                                        const std::vector<BenchKeyValue>& keys, int sectionLine);

// The two drives sit behind one bridge of one hub.
bool ShareBridge(const DriveSettings& a, const DriveSettings& b);

}  // namespace sim
