#pragma once
// Builds the device-tree nodes of one simulated drive for its attachment (NVMe controller,
// SATA disk on AHCI, behind a USB bridge, or reported through the AHCI controller).
#include "simulator/windows/DeviceNodes.h"
#include "simulator/bench/DriveSettings.h"
#include <string>

namespace sim {

struct DriveNodeIds {
    DevInstId device = 0;          // what the scan reports: NVMe controller, or SATA disk
    DevInstId ahciController = 0;  // AHCI_PORT: the instance the drive is opened by; else 0
};

// indexInList: the drive's position in its library's scan list, 0 to 249 (gives unique
// instance ids together with the attachment).  The shared root, PCI root complex and the
// machine's system disk are added once, before the first drive.  All ids 0 (and a log
// line) for an index out of range or a drive whose branch the tree already holds: clear
// the tree before building it again.
DriveNodeIds BuildDriveNodes(DeviceNodes& nodes, const DriveSettings& spec, int indexInList);

// The device-interface path Windows derives from an instance identifier and the interface
// class ("{53F56307-...}").
std::wstring InterfacePathOf(const std::wstring& instanceId, const std::wstring& interfaceClass);

}  // namespace sim
