#pragma once
// What distinguishes the controller families inside the simulated drive: where their
// registers sit, how their eFuse is organised, and where the LLF firmware keeps its
// response state, its error mailbox and the code and tables the host downloads.
#include <cstdint>

#include "simulator/bench/DriveSettings.h"

namespace sim {

// How the eFuse array is read and programmed.
enum class EfuseKind {
    None,   // QM4230: no eFuse access through these registers
    Bytes,  // QM4120: 32 bytes; a read gives one byte in bits 16-23 of the control register
    Words,  // QM4340 / QM4450: 32 16-bit words; a read gives one word in the read-data register
};

struct FamilyProfile {
    Family family;
    std::uint32_t editionRegister;  // IC edition in the low nibble of byte 0
    EfuseKind efuse;
    std::uint32_t responseState;    // LLF response-state register; +4 the RDT result address
    std::uint32_t errorCount;       // words in the error list after a failed LLF command
    std::uint32_t errorWords;       // the first of them; the mailbox the flash-ID table shares
    std::uint32_t flashIdTable;     // 512 bytes
    std::uint32_t ramCode;          // "banka1_llf.ram"
    std::uint32_t configImage;      // "config.bin"
    std::uint32_t configImageDramLess;  // the same on a drive without DRAM
    std::uint32_t fcTables;         // the four FC tables; 0: the family downloads none
    std::uint32_t fcTablesDramLess;
    int nandChannels;               // flash channels, each with 8 chip enables
    // Where the firmware leaves an RDT result: it takes this area and the one 64 KiB above
    // it in turn, so a host that keeps an old result address reads the wrong bank.
    std::uint32_t rdtResultArea;
    // The code a read-ID that went well ends with (QM4230: 0x202D); 0 for done.
    std::uint16_t readIdDoneCode = 0;
    // The eFuse command words without their unit index (bits 2-6): a read and a program.
    std::uint32_t efuseRead = 0, efuseProgram = 0;
    // The LLF RAM code the full LLF needs written since the last reboot; 0: none needed.
    std::uint32_t llfRamCode = 0;
    // The SPI settings sector as the ROM code of EA mode sees it, for block and register
    // accesses alike; 0: no such view.
    std::uint32_t settingsAlias = 0;
    // The drive starts with its SPI flash erased but for the die map in the settings
    // sector (QM4340 / QM4450); otherwise the flash reads as unwritten memory.
    bool dieMapInSettings = false;
    // Registers: bit 0 write-protects the SPI flash; the LLF mode tag the next boot reads;
    // the version-A patch words.  0: the family has none.
    std::uint32_t spiProtect = 0, llfTag = 0, patchRegister = 0;
    // The RDT logs: the host writes the bank selector and the round into these two words,
    // then an execute of 0xAA, 0x55 leaves the data.  QM4340 / QM4450 read it from the
    // window rdtLogWindow (a round's chunk, or a whole-system log cycle); QM4230 reads a
    // round's 16 KiB record at rdtLogRecord.  0: the family writes no such log.
    std::uint32_t rdtLogSelector = 0, rdtLogRound = 0, rdtLogWindow = 0, rdtLogRecord = 0;
    // The SPI controller in front of the settings sector: a register write of the setup
    // word to spiSetup while spiControl holds 0 opens the sector to register writes until
    // the next reboot.  In EA mode the sector is also reached at spiSettingsEaView.
    // 0: the family's settings sector takes no register writes of its own.
    std::uint32_t spiControl = 0;
    std::uint32_t spiSetup = 0;
    std::uint32_t spiSetupWord = 0;
    std::uint32_t spiSettingsEaView = 0;
};

const FamilyProfile& ProfileOf(Family family);

// Controller registers the bench models.
namespace reg {
constexpr std::uint32_t kMdio = 0xFF50100C;          // command; bit 31 busy
constexpr std::uint32_t kStrap = 0xFF501018;         // bit 27 set: no DRAM; bit 5 clear: forced LLF
constexpr std::uint32_t kDeviceMode = 0xFF501020;    // bit 3: EA mode
constexpr std::uint32_t kEditionB = 0xFF501098;      // QM4230, QM4340, QM4450
constexpr std::uint32_t kEfuseControl = 0xFF501144;
constexpr std::uint32_t kEfuseWriteData = 0xFF50114C;
constexpr std::uint32_t kEfuseReadData = 0xFF501150;
constexpr std::uint32_t kTemperature = 0xFF5011A8;
constexpr std::uint32_t kEditionA = 0xFF501230;      // QM4120
constexpr std::uint32_t kBlockFirst = 0xFF501000;    // the modelled register block
constexpr std::uint32_t kBlockLast = 0xFF501FFF;
}  // namespace reg

constexpr std::uint32_t kStrapNoDram = 1u << 27;
constexpr std::uint32_t kStrapNotForcedLlf = 1u << 5;
constexpr std::uint32_t kDeviceModeEa = 1u << 3;
constexpr std::uint32_t kMdioBusy = 1u << 31;

// The SPI NOR flash window, erased to 0xFF, and its last sector, which holds the settings.
constexpr std::uint32_t kSpiWindowFirst = 0xBFC40000;
constexpr std::uint32_t kSpiWindowSize = 0x40000;
constexpr std::uint32_t kSpiSettingsSector = kSpiWindowFirst + kSpiWindowSize - 512;
constexpr std::uint32_t kSpiSettingsSize = 0x200;
// Words of the settings sector.
constexpr std::uint32_t kSettingsDieMap = 0x1C4;
// The word a reboot into LLF mode looks for in the LLF tag register.
constexpr std::uint32_t kLlfModeTag = 0x77887788;

}  // namespace sim
