#pragma once
// What the bench says of one simulated drive: the keys of its bench-file section.  Later
// keys (NAND model, LLF outcome) are added here as the firmware model grows; until then a
// key this version does not interpret is kept in `extra`.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sim {

enum class Family { QM4120, QM4230, QM4340, QM4450 };
enum class Bus { NVMe, SATA };
// PCIe: an NVMe controller.  AHCI: a SATA disk on an AHCI controller.  USB: a SATA disk
// behind a USB-to-SATA bridge.  AHCI_PORT: a drive the SATA library reports through its
// AHCI controller (bus type 2).
enum class Attach { PCIe, AHCI, USB, AHCI_PORT };

enum class LlfCommand { None, Init, ReadId, Execute, All, EraseNand, Calibrate, Odbt, FwUpdate };

// How the drive's LLF commands end (bench keys LlfPolls, LlfError, LlfErrorWords,
// LlfNeverEnds, LlfErrorOn).
struct LlfOutcome {
    int polls = 0;              // polls that still read "running" before a command ends
    bool neverEnds = false;     // a command never ends
    std::uint16_t error = 0;    // 0: commands end done; else the error code they end with
    LlfCommand errorOn = LlfCommand::None;  // the one command that fails; None: every one
    std::vector<std::uint32_t> errorWords;  // the error list an error leaves in the mailbox
};

// One injected failure: the library call `function` fails always (nthCall 0) or only at
// its nthCall-th call on this drive (counted from 1).
struct FaultRule {
    std::string function;
    unsigned nthCall = 0;
};

struct DriveSettings {
    std::string section;  // the bench-file section name
    Family family = Family::QM4120;
    Bus bus = Bus::NVMe;
    Attach attach = Attach::PCIe;
    int edition = 0;         // IC edition (low nibble of the edition register)
    bool dram = true;
    bool llfMode = false;    // Mode = llf | normal
    bool eaMode = false;     // EaMode: the controller runs its ROM code (EA mode)
    bool forceLlf = false;   // ForceLlf: the strap that forces LLF mode
    std::uint64_t blocks = 0;  // logical blocks of 512 bytes
    std::string model, serial, firmware;
    std::string vendorText;  // ATA IDENTIFY words 129-135
    std::string deviceId;    // NVMe PCI "DEV_" code, e.g. "2210"
    // Raw word of the temperature sensor once the sensor is set up (degrees * 8192).
    std::uint32_t temperatureRaw = 40u * 8192u;
    // MDIO reads that still show the busy bit after a read command; -1: it never clears.
    int mdioBusyPolls = 1;
    std::vector<FaultRule> faults;
    std::vector<std::uint32_t> corruptReads;  // CorruptRead: addresses that read back inverted
    LlfOutcome llf;
    // Keys this version does not interpret, kept for later parts of the firmware model
    // (names as written in the file).
    std::map<std::string, std::string> extra;
};

const char* FamilyName(Family family);  // "QM4120" ...
const char* AttachName(Attach attach);  // "PCIe" ...

}  // namespace sim
