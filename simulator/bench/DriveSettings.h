#pragma once
// What the bench says of one simulated drive: the keys of its bench-file section.
#include <array>
#include <bitset>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/FlashGeometry.h"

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

using PositionSet = std::bitset<kFlashPositions>;
using FlashIdBytes = std::array<std::uint8_t, 8>;

// How the RDT of one position ends (bench key RdtStatus).
struct RdtPlan {
    enum class Kind {
        Result,     // a bank result with `status` as its status word
        LlfError,   // the execute command ends with the LLF error `error`
        BadHeader,  // a result area without its header word
        NeverEnds,  // the execute command never ends
    };
    Kind kind = Kind::Result;
    std::uint32_t status = 0;  // 0 pass, -1 fail, -13 DRAM, -14 power drop, -15 performance, 0xAEAE<line> assert
    std::uint8_t failedDrams = 1;  // status -13: bit 0 DRAM 0, bit 1 DRAM 1
    std::uint16_t error = 0;
};

// One entry of a die's bad-block list (bench key BadBlocks).
struct PlannedBadBlock {
    int position = 0;
    int lun = 0;
    std::uint16_t block = 0;
    std::uint8_t reason = 0;  // 0-9; 4 is a block that went bad in use
    std::uint8_t round = 0;   // the test round it failed in
};

// The NAND behind the controller (bench keys NandLuns, NandBlocks, NandPositions,
// NandAbsentId, FlashId, BadBlocks, RdtStatus, EraseCount).  The channels come from the
// family; every channel has 8 chip enables.
struct NandSettings {
    int luns = 1;          // LUNs per chip enable
    int blocks = 1024;     // blocks per LUN: the bank result's bsNumber
    std::optional<PositionSet> populated;  // none: every position of the family's geometry
    std::uint8_t absentIdByte = 0xFF;      // an absent position's flash ID: eight of it
    std::optional<FlashIdBytes> flashId;   // the ID of every populated position ...
    std::map<int, FlashIdBytes> flashIdAt;  // ... but these
    std::vector<PlannedBadBlock> badBlocks;
    std::map<int, RdtPlan> rdt;  // by position; others pass, absent ones end in an LLF error
    std::uint16_t eraseCountBase = 1000;
};

// A chip enable on the controller's list of bad ones (bench key BadCe).
struct BadChipEnable {
    int channel = 0;
    int chipEnable = 0;
    bool origin = true;  // on the "Origin" list; else on the "New" one
};

// What the QM4340 and QM4450 controllers keep beside the NAND (bench keys DieMap, BadCe,
// WsLogCycles, SpiProtect).
struct ControllerSettings {
    // The die-map word of the SPI settings (a 1 bit in the upper half a good die); none:
    // the populated positions.
    std::optional<std::uint32_t> dieMap;
    std::vector<BadChipEnable> badCe;  // at most 20, in the order of the list
    // The data blocks (0 to 12) each cycle of the whole-system RDT log gives before its tag.
    std::vector<int> wsLogCycles{4, 2};
    bool spiProtect = false;  // the SPI flash starts write-protected
};

// One injected failure: the library call `function` fails always (nthCall 0) or only at
// its nthCall-th call on this drive (counted from 1).
struct FaultRule {
    std::string function;
    unsigned nthCall = 0;
};

// How a drive that left the device tree (a reboot, its node disabled) comes back (bench
// keys ReturnAfter, ReturnAs, ReturnPort, NeedsRestart).
struct ReturnPlan {
    enum class How { SameInstance, NewInstance, OtherPort, Never };
    std::uint32_t afterMs = 0;  // away for this long on the platform clock
    How how = How::SameInstance;
    int port = 0;  // OtherPort: the SATA port or hub port it comes back on
    // An enable or disable of the drive's node asks for a system restart.
    bool changeNeedsRestart = false;
    // Out of the tree when the bench loads, plugged in this long after (0: there from the
    // start): a drive pushed into an empty bay or port while the program runs.
    std::uint32_t arriveAfterMs = 0;
    // A reboot leaves the tree only when the plan says the drive is away at all.
    bool Moves() const { return afterMs > 0 || how != How::SameInstance; }
};

// Where the drive sits beside other drives of the bench (bench keys Controller, SataPort,
// Hub, HubPort, HubPorts, Bay, VirtualDisk).  Group names compare without case.
struct PlacementSettings {
    std::string controller;  // AHCI: the drives that name one controller share it; empty: its own
    int sataPort = -1;       // AHCI: its SATA port; -1: its place in the SATA list
    std::string hub;         // USB: the drives that name one hub share it; empty: its own
    // USB: the hub port of its bridge (drives on one port of one hub share the bridge, as
    // in a two-bay enclosure); 0: its place in the SATA list, modulo the ports, plus 1.
    int hubPort = 0;
    int hubPorts = 4;          // USB: the hub's port count
    // USB: the drive's bay in its enclosure, the logical unit its bridge gives its disk;
    // without Bay, its order among the bench's drives behind the same bridge.
    int bay = -1;
    bool virtualDisk = false;  // the disk calls itself a virtual disk: "Virtual" in its identifier
};

// The longest transfer any drive takes in one command.
inline constexpr std::uint32_t kLongestTransferBytes = 128 * 1024;

struct DriveSettings {
    std::string section;  // the bench-file section name
    Family family = Family::QM4120;
    Bus bus = Bus::NVMe;
    Attach attach = Attach::PCIe;
    int edition = 0;         // IC edition (low nibble of the edition register)
    bool dram = true;
    bool llfMode = false;    // Mode = llf | normal
    bool eaMode = false;     // EaMode: the drive starts in its SPI code in EA mode
    bool forceLlf = false;   // ForceLlf: the strap that forces LLF mode
    std::uint64_t blocks = 0;  // logical blocks of 512 bytes
    std::string model, serial, firmware;
    std::string vendorText;  // ATA IDENTIFY words 129-135
    // The maker's name, which a USB-to-SATA bridge reports as the disk's vendor.
    std::string maker = "Veltrix";
    ReturnPlan returnPlan;
    PlacementSettings placement;
    std::string deviceId;    // NVMe PCI "DEV_" code, e.g. "2210"
    // Raw word of the temperature sensor once the sensor is set up (degrees * 8192).
    std::uint32_t temperatureRaw = 40u * 8192u;
    // MDIO reads that still show the busy bit after a read command; -1: it never clears.
    int mdioBusyPolls = 1;
    // The longest transfer the drive reports (MaxTxLen), in bytes; it may report any
    // value up to the longest it takes, however unusable (0, not whole blocks).
    std::uint32_t maxTxLen = kLongestTransferBytes;
    std::vector<FaultRule> faults;
    std::vector<std::uint32_t> corruptReads;  // CorruptRead: addresses that read back inverted
    LlfOutcome llf;
    NandSettings nand;
    ControllerSettings controller;
};

const char* FamilyName(Family family);  // "QM4120" ...
const char* AttachName(Attach attach);  // "PCIe" ...

}  // namespace sim
