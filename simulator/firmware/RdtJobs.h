#pragma once
// What the firmware's NAND commands leave for the host: the flash-ID table in the mailbox
// after a read-ID, an RDT result area after an execute (the bank result, its tables, the
// header word and the erase counts), and the block-status data of a ...GetBsInfo call.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "simulator/firmware/BankResultWriter.h"
#include "simulator/firmware/FamilyProfile.h"
#include "simulator/firmware/LlfEngine.h"
#include "simulator/firmware/NandArray.h"

namespace sim {

// An RDT result area, from its address A (the word at response state + 4).
constexpr std::uint32_t kRdtTablesOffset = 0x1000;
constexpr std::uint32_t kRdtHeaderOffset = 0x4008;
constexpr std::uint32_t kRdtHeaderWord = 0x03FFFFF1;
constexpr std::uint32_t kRdtEraseCountOffset = 0x8000;
constexpr std::uint32_t kRdtAreaSize = 0xC000;
// Block-status data of one die: its bank result, then its erase counts from 16 KiB.
constexpr std::size_t kBlockStatusSize = 32 * 1024;
constexpr std::size_t kBlockStatusEraseCounts = 16 * 1024;
// A read-ID that ends with this code still leaves its table: the families' read-ID checks
// take it as no error.
constexpr std::uint16_t kReadIdWarning = 0x202D;
// The execute modes that run the RDT of one die: 0 from the LLF firmware, 2 from the
// normal firmware of a whole-system drive.
constexpr std::uint32_t kRdtModeLlf = 0;
constexpr std::uint32_t kRdtModeWholeSystem = 2;

bool IsRdtExecute(const LlfEngine::Args& args);

// The bank result a die leaves: its bad blocks and its position's planned status.
BankResult DieResult(const NandArray& nand, int position, int lun);

// Adds to a read-ID job the table it leaves in the mailbox, unless it ends in an error.
void PlanReadId(LlfEngine::Job& job, const NandArray& nand, const FamilyProfile& profile);
// Adds to an RDT execute's job how the die's RDT ends (selector CH << 4 | CE, the LUN in
// the raw address) and, when it ends with a result, the result area it leaves at `area`
// with that address in response state + 4.
void PlanRdt(LlfEngine::Job& job, const NandArray& nand, const FamilyProfile& profile, const LlfEngine::Args& args,
             std::uint32_t area);

// The block-status data of a die into `out` (kBlockStatusSize bytes); false where the
// firmware keeps none: no such die, or its RDT is planned to end without a result.
bool BlockStatus(const NandArray& nand, int channel, int chipEnable, int lun, std::vector<std::uint8_t>& out);

}  // namespace sim
