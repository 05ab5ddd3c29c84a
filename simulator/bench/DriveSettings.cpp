/*
 * Gives the printable names of the Family and Attach values, spelled as the bench file writes
 * them. Any value outside the listed members falls past the switch to "?".
 */
#include "simulator/bench/DriveSettings.h"

namespace sim {

const char* FamilyName(Family family) {
    switch (family) {
        case Family::QM4120: return "QM4120";
        case Family::QM4230: return "QM4230";
        case Family::QM4340: return "QM4340";
        case Family::QM4450: return "QM4450";
    }
    return "?";
}

const char* AttachName(Attach attach) {
    switch (attach) {
        case Attach::PCIe: return "PCIe";
        case Attach::AHCI: return "AHCI";
        case Attach::USB: return "USB";
        case Attach::AHCI_PORT: return "AHCI_PORT";
    }
    return "?";
}

}  // namespace sim
