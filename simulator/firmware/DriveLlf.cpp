// The LLF and NAND side of a simulated drive: which firmware takes which command, the
// downloads an LLF init needs, and the jobs and data the NAND commands leave.
#include "simulator/firmware/SimDrive.h"

#include <algorithm>

#include "foundation/define.h"
#include "simulator/firmware/RdtJobs.h"
#include "simulator/firmware/RdtLogs.h"

namespace sim {
namespace {

// A write counts as a download of a region when it reaches the region's first block.
bool ReachesFirstBlock(std::uint32_t region, std::uint32_t address, std::size_t length) {
    const std::uint64_t end = static_cast<std::uint64_t>(address) + length;
    return length > 0 && address < static_cast<std::uint64_t>(region) + SimDrive::kBlock && end > region;
}

constexpr std::uint32_t kRdtAreaStride = 0x10000;
constexpr std::uint32_t kMaxBlockStatusSectors = kBlockStatusSize / SimDrive::kBlock;

}  // namespace

void SimDrive::NoteDownloads(std::uint32_t address, std::size_t length) {
    if (ReachesFirstBlock(profile_.ramCode, address, length)) ramCodeLoaded_ = true;
    if (ReachesFirstBlock(ConfigImageAddress(), address, length)) configLoaded_ = true;
    if (FcTableAddress() != 0 && ReachesFirstBlock(FcTableAddress(), address, length)) fcTablesLoaded_ = true;
    if (profile_.llfRamCode != 0 && ReachesFirstBlock(profile_.llfRamCode, address, length)) llfRamLoaded_ = true;
}

bool SimDrive::TakesInPresentMode(LlfCommand command, const LlfEngine::Args& args) const {
    // The ROM code and the SPI code in EA mode run what the host downloaded.
    if (llfMode_ || code_ == Code::Rom || ea_) return true;
    // The normal firmware reads the flash IDs and the bad-block data of the running system,
    // and writes its RDT logs.
    return command == LlfCommand::ReadId ||
           (command == LlfCommand::Execute &&
            (args.a == kRdtModeWholeSystem || (profile_.rdtLogWindow != 0 && IsLogExecute(args))));
}

LlfEngine::Job SimDrive::JobFor(LlfCommand command, const LlfEngine::Args& args) {
    LlfEngine::Job job = llf_.PlannedJob(command);
    switch (command) {
    case LlfCommand::Init: {
        // The LLF code the SPI code brings up carries its own FC tables; a downloaded RAM
        // code needs them downloaded.
        const bool ownTables = llfCodeResident_ && !ramCodeLoaded_;
        const bool downloads = configLoaded_ && (FcTableAddress() == 0 || fcTablesLoaded_ || ownTables);
        if (!llfMode_ && ramCodeLoaded_) {
            // The boot code runs the RAM code: alone it is the unlock code, with the
            // configuration it is the LLF code.
            if (downloads) {
                llfMode_ = true;
            } else if (!configLoaded_) {
                if (profile_.spiProtect != 0) memory_.WriteWord(profile_.spiProtect, 0);
                break;
            }
        }
        if (!(ramCodeLoaded_ || llfCodeResident_) || !downloads) {
            ReportDebugMsg(L"%s -> LLF init without its downloads (RAM code %d, configuration %d, FC tables %d)\n",
                           L"SimDrive::StartLlf", ramCodeLoaded_ ? 1 : 0, configLoaded_ ? 1 : 0,
                           fcTablesLoaded_ ? 1 : 0);
            job.error = kMissingDownloadError;
            job.errorWords.clear();
        }
        break;
    }
    case LlfCommand::All:
        if (profile_.llfRamCode != 0 && !llfRamLoaded_) {
            ReportDebugMsg(L"%s -> LLF without its LLF RAM code\n", L"SimDrive::StartLlf");
            job.error = kMissingDownloadError;
            job.errorWords.clear();
        }
        break;
    case LlfCommand::ReadId:
        // A family may end a read-ID that went well with a code of its own.
        if (job.error == 0 && !job.neverEnds) job.error = profile_.readIdDoneCode;
        PlanReadId(job, nand_, profile_);
        break;
    case LlfCommand::Execute:
        if (IsRdtExecute(args)) {
            PlanRdt(job, nand_, profile_, args, profile_.rdtResultArea + (rdtResults_ % 2) * kRdtAreaStride);
            if (job.leave) ++rdtResults_;
        } else if (IsRdtLogExecute(args, profile_)) {
            // The host reads the record without polling: it is there once the command is taken.
            memory_.Write(profile_.rdtLogRecord, RdtLogRecord(nand_, memory_.ReadWord(profile_.rdtLogSelector),
                                                              memory_.ReadWord(profile_.rdtLogRound)));
        }
        break;
    default:
        break;
    }
    return job;
}

bool SimDrive::StartLlf(LlfCommand command, LlfEngine::Args args) {
    const bool taken = TakesInPresentMode(command, args);
    llfCalls_.push_back({command, args.a, args.b, args.c, taken, llf_.running()});
    if (!taken) {
        ReportDebugMsg(L"%s -> firmware in %S, command %d (mode %u) refused\n", L"SimDrive::StartLlf",
                       FwModeText(), static_cast<int>(command), args.a);
        return false;
    }
    llf_.Start(command, args, JobFor(command, args), memory_, profile_);
    if (command == LlfCommand::Execute && IsLogExecute(args) &&
        (profile_.rdtLogWindow != 0 || profile_.rdtLogRecord != 0)) {
        // The host reads the log data without polling: it is there at once, and the job
        // has ended with it, so it cannot answer a later command's polls.
        if (profile_.rdtLogWindow != 0) RunLogExecute();
        llf_.EndNow(memory_, profile_);
    }
    return true;
}

void SimDrive::RunLogExecute() {
    if (logRoundWritten_) {
        const auto selector = static_cast<std::uint8_t>(memory_.ReadWord(profile_.rdtLogSelector));
        const auto round = static_cast<std::uint8_t>(memory_.ReadWord(profile_.rdtLogRound));
        memory_.Write(profile_.rdtLogWindow, RdtLogChunk(selector, round));
    } else {
        const std::vector<int>& cycles = spec_.controller.wsLogCycles;
        WriteWsLogCycle(memory_, profile_.rdtLogWindow, cycles, static_cast<int>(wsLogCycle_));
        wsLogCycle_ = (wsLogCycle_ + 1) % cycles.size();
    }
    logRoundWritten_ = false;
}

LlfEngine::Response SimDrive::PollLlf() { return llf_.Poll(memory_, profile_); }

bool SimDrive::GetBlockStatus(std::uint8_t channel, std::uint8_t chipEnable, std::uint8_t lun, std::uint32_t count,
                              std::span<std::uint8_t> out) {
    BsInfoCall call{channel, chipEnable, lun, count, false};
    std::vector<std::uint8_t> data;
    if (count >= 1 && count <= kMaxBlockStatusSectors && out.size() >= count * kBlock &&
        BlockStatus(nand_, channel, chipEnable, lun, data)) {
        std::copy_n(data.begin(), count * kBlock, out.begin());
        call.answered = true;
    }
    bsInfoCalls_.push_back(call);
    return call.answered;
}

std::uint32_t SimDrive::ConfigImageAddress() const {
    return spec_.dram ? profile_.configImage : profile_.configImageDramLess;
}

std::uint32_t SimDrive::FcTableAddress() const { return spec_.dram ? profile_.fcTables : profile_.fcTablesDramLess; }

}  // namespace sim
