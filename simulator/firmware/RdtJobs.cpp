/*
 * Turns NAND state into what the LLF jobs leave for the host. DieOf and PlanOf decode an execute's
 * selector and raw address into a die and pick how its RDT ends. PlanRdt then sets the job's
 * error, its never-ending flag, or a leave callback that writes the result area when the job ends.
 * DieResult builds the BankResult that both PlanRdt and BlockStatus serialize. The leave lambdas
 * capture by value everything computed at plan time, so what they write reflects the NAND at
 * planning.
 */
#include "simulator/firmware/RdtJobs.h"

#include <algorithm>

namespace sim {
namespace {

constexpr std::uint32_t kRounds = 4;
constexpr std::uint32_t kItemsPerRound = 64;
constexpr std::uint32_t kBytesPerItem = 2;
constexpr std::uint32_t kTableCount = 3;
// The tables must end before the header word at 0x4008, or they would cover it.
static_assert(kRdtTablesOffset + kTableCount * (kBankTableHeaderSize + kRounds * kItemsPerRound * kBytesPerItem) <
              kRdtHeaderOffset);

// These are negative status codes seen as unsigned words; -13 becomes 0xFFFFFFF3.
constexpr std::uint32_t kStatusDramFail = static_cast<std::uint32_t>(-13);
constexpr std::uint32_t kStatusPowerDrop = static_cast<std::uint32_t>(-14);
constexpr std::uint32_t kFailedDram = 0xFFFFFFFF;
// A status whose upper 16 bits equal this mark is an assert; DieResult tests only those bits.
constexpr std::uint32_t kAssertMark = 0xAEAE0000;
// The error type of an error-list entry for a die whose RDT failed.
constexpr std::uint32_t kErrorTypeFail = 0xFF00;

// The die the RDT of a selector and raw address names, -1 for none.
struct Die {
    int channel, chipEnable, position, lun;
};

Die DieOf(const NandArray& nand, const LlfEngine::Args& args) {
    // The selector byte holds the channel in its high nibble and the chip enable in its low
    // nibble. 0x23 gives channel 2, chip enable 3, position 19; a selector outside the geometry
    // gives position -1.
    const int channel = static_cast<int>((args.b >> 4) & 0xF), chipEnable = static_cast<int>(args.b & 0xF);
    return {channel, chipEnable, nand.PositionOf(channel, chipEnable), nand.LunOf(args.c)};
}

RdtPlan PlanOf(const NandArray& nand, const Die& die) {
    // On a populated position, a LUN past luns_ ends with the absent-die error even when the bench
    // planned the position differently.
    if (die.position >= 0 && nand.Populated(die.position) && !nand.HasDie(die.position, die.lun))
        return {RdtPlan::Kind::LlfError, 0, 0, NandArray::kAbsentDieError};
    // Everything else, position -1 included, goes to the array's plan, and that plan treats an
    // unpopulated position as absent.
    return nand.Plan(die.position);
}

}  // namespace

bool IsRdtExecute(const LlfEngine::Args& args) { return args.a == kRdtModeLlf || args.a == kRdtModeWholeSystem; }

BankResult DieResult(const NandArray& nand, int position, int lun) {
    const RdtPlan plan = nand.Plan(position);
    BankResult r;
    // Only a Result plan carries a status; every other kind reports 0.
    r.status = plan.kind == RdtPlan::Kind::Result ? plan.status : 0;
    if (r.status == kStatusDramFail) {
        // Bit 0 of failedDrams marks dram0 and bit 1 marks dram1. With failedDrams 2, dram0 is 0
        // and dram1 is all ones.
        r.dram0 = (plan.failedDrams & 1) ? kFailedDram : 0;
        r.dram1 = (plan.failedDrams & 2) ? kFailedDram : 0;
    }
    if ((r.status & 0xFFFF0000u) == kAssertMark) r.assertFile = "rdt_flow.c";
    const auto p = static_cast<std::uint32_t>(position), l = static_cast<std::uint32_t>(lun);
    r.rounds = kRounds;
    // For position 19, LUN 1: runTime is 14400 + 323 + 1 = 14724, and maxTemperature is (41 + 5) *
    // 10000 + 2500 = 462500.
    r.runTime = kRounds * 3600 + p * 17 + l;
    r.maxTemperature = (41 + p % 7) * 10000 + 2500;
    r.roundSetting = kRounds;
    // This is a thirty-second of the blocks but never below 1: 1024 blocks give 32, and 16 blocks
    // give 1.
    r.badBlockLimit = std::max(1, nand.blocks() / 32);
    r.eccBitLimit = 72;
    r.programFailLimit = 8;
    r.eraseFailLimit = 8;
    r.bsNumber = static_cast<std::uint32_t>(nand.blocks());
    r.word172 = 0x00010002;
    r.reportWords = {0, r.status == kStatusPowerDrop ? 1u : 0u, 1, 3, 2};
    r.slcRoundSetting = 2;
    r.latencies = {3550, 1420, 62, 3480};
    r.version = "RDT 2.04.11";
    r.bypassOptions = 0x05;
    r.retention = 168;
    r.tableVersionMinor = 3;
    r.tableVersionMajor = 1;
    // The 48 buckets come in groups of six that halve from 4096. Buckets 0 to 5 hold 4096, and
    // buckets 42 to 47 hold 32; each adds p % 5.
    for (std::uint32_t j = 0; j < 48; ++j) r.eccHistogram[j] = (4096u >> (j / 6)) + p % 5;
    r.badBlocks = nand.BadBlocks(position, lun);
    r.tables = {{"MAX ECC", kItemsPerRound, kBytesPerItem},
                {"ERASE TIME BEFORE WRITE", kItemsPerRound, kBytesPerItem},
                {"ERASE TIME AFTER READ", kItemsPerRound, kBytesPerItem}};
    // The seed is the same index as the die's bad-block slot, so it differs for every die.
    r.tableSeed = p * NandArray::kMaxLuns + l;
    return r;
}

void PlanReadId(LlfEngine::Job& job, const NandArray& nand, const FamilyProfile& profile) {
    // Any error other than the warning leaves the job's callback untouched, so no table is
    // written.
    if (job.error != 0 && job.error != kReadIdWarning) return;
    job.leave = [table = nand.FlashIdTable(), at = profile.flashIdTable](AddressSpace& memory) {
        memory.Write(at, table);
    };
}

void PlanRdt(LlfEngine::Job& job, const NandArray& nand, const FamilyProfile& profile, const LlfEngine::Args& args,
             std::uint32_t area) {
    const Die die = DieOf(nand, args);
    const RdtPlan plan = PlanOf(nand, die);
    // The bench's LLF outcome fails the command on a die that has no plan of its own.
    if (job.error != 0 && plan.kind == RdtPlan::Kind::Result && !nand.Planned(die.position)) return;
    // Because a planned position overrides the bench's LLF error, a planned Result or BadHeader
    // still leaves its area.
    switch (plan.kind) {
    case RdtPlan::Kind::NeverEnds:
        job.neverEnds = true;
        return;
    case RdtPlan::Kind::LlfError: {
        const auto bad = static_cast<std::uint32_t>(nand.BadBlocks(die.position, die.lun).size());
        job.error = plan.error;
        // Channel 2, chip enable 3 with 5 bad blocks gives the words 0x00020003 and 0xFF000005.
        job.errorWords = {static_cast<std::uint32_t>(die.channel) << 16 | static_cast<std::uint32_t>(die.chipEnable),
                          kErrorTypeFail << 16 | bad};
        return;
    }
    case RdtPlan::Kind::BadHeader:
    case RdtPlan::Kind::Result:
        break;
    }
    // Clearing here lets a planned result replace the bench's failure.
    job.error = 0;
    job.errorWords.clear();
    // BadHeader still zeroes the area and publishes its address, but writes no record, tables,
    // header word or counts.
    const bool withResult = plan.kind == RdtPlan::Kind::Result;
    const BankResult result = DieResult(nand, die.position, die.lun);
    job.leave = [record = WriteBankResult(result), tables = WriteBankTables(result),
                 counts = nand.EraseCounts(die.position, die.lun), area, withResult,
                 resultAddress = profile.responseState + 4](AddressSpace& memory) {
        // The whole area is zeroed first, so nothing from an earlier result in the same area shows
        // through.
        memory.Fill(area, kRdtAreaSize, 0);
        if (withResult) {
            memory.Write(area, record);
            memory.Write(area + kRdtTablesOffset, tables);
            memory.WriteWord(area + kRdtHeaderOffset, kRdtHeaderWord);
            memory.Write(area + kRdtEraseCountOffset, counts);
        }
        memory.WriteWord(resultAddress, area);
    };
}

bool BlockStatus(const NandArray& nand, int channel, int chipEnable, int lun, std::vector<std::uint8_t>& out) {
    const int position = nand.PositionOf(channel, chipEnable);
    // This uses the array's plan directly; HasDie has already ruled out a LUN past luns_.
    // BadHeader returns false just as error plans do.
    if (!nand.HasDie(position, lun) || nand.Plan(position).kind != RdtPlan::Kind::Result) return false;
    // The record sits at the start and the counts at 16 KiB. With at most 8192 blocks of 2 bytes,
    // the counts exactly fill the upper half.
    out.assign(kBlockStatusSize, 0);
    const auto record = WriteBankResult(DieResult(nand, position, lun));
    std::copy(record.begin(), record.end(), out.begin());
    const auto counts = nand.EraseCounts(position, lun);
    std::copy(counts.begin(), counts.end(), out.begin() + kBlockStatusEraseCounts);
    return true;
}

}  // namespace sim
