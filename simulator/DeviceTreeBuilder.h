#pragma once
// Builds the device-tree nodes of one simulated drive for its attachment (NVMe controller,
// SATA disk on AHCI, behind a USB bridge, or reported through the AHCI controller).
#include "simulator/DeviceNodes.h"
#include "simulator/DriveSpec.h"

namespace sim {

struct DriveNodeIds {
    DevInstId device = 0;          // what the scan reports: NVMe controller, or SATA disk
    DevInstId ahciController = 0;  // AHCI_PORT: the instance the drive is opened by
};

// indexInList: the drive's position in its library's scan list (gives unique instance ids).
DriveNodeIds BuildDriveNodes(DeviceNodes& nodes, const DriveSpec& spec, int indexInList);

}  // namespace sim
