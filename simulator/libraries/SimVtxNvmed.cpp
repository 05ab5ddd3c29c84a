// The NVMe library's entry points over the bench.
#include "device/VtxNvmed.h"

#include "simulator/firmware/DumpAreas.h"
#include "simulator/libraries/EntryHelpers.h"
#include "simulator/libraries/LibraryCall.h"

using sim::DriveCall;
using sim::Library;
using sim::NeedsOpen;
using sim::SimDrive;

namespace {

// Each entry point in this file passes this library to DriveCall, so the NVMe library is named on
// every drive call made here.
constexpr Library kLib = Library::NVMe;

// Runs handler on the drive numbered dev through DriveCall and requires that drive to be open
// (NeedsOpen::Yes). Most entry points below go through it; only opening and closing call DriveCall
// themselves.
template <class Handler>
int Command(const char* function, int dev, Handler&& handler) {
    return DriveCall(kLib, function, dev, NeedsOpen::Yes, std::forward<Handler>(handler));
}

// Starts a low-level format command on the drive and returns at once. Its outcome is read later
// through NvmeLlfResp, which polls the drive. command and args are captured by reference, which is
// fine only because the handler runs inside this call.
int LlfCommand(const char* function, sim::LlfCommand command, sim::LlfEngine::Args args, int dev) {
    return Command(function, dev, [&](SimDrive& d) {
        return d.StartLlf(command, args);
    });
}

}  // namespace

// Takes a bench-wide call rather than a drive call, so no drive needs to be open. It fails without
// writing anything when either pointer is null or kind is not 0. controllers must have room for
// kNvmeMaxScanEntries entries.
int NvmeScanController(DEVINST* controllers, int* count, int kind) {
    return sim::BenchCall("NvmeScanController", [&](sim::Bench::Impl& bench) {
        if (!controllers || !count || kind != 0) {
            ReportDebugMsg(L"%s -> bad arguments (kind %d)\n", L"NvmeScanController", kind);
            return false;
        }
        bool fail = false;
        // CountAndCheck is evaluated before "|| fail" so that every drive's fault counter moves on
        // each scan, even after an earlier drive has already chosen to fail.
        for (SimDrive* d : bench.nvme) fail = d->faults().CountAndCheck("NvmeScanController") || fail;
        if (fail) {
            ReportDebugMsg(L"%s -> fails as the bench plans\n", L"NvmeScanController");
            return false;
        }
        // Drives beyond the limit are left out in bench order. With one drive more than
        // kNvmeMaxScanEntries, the last drive is dropped and *count equals the limit.
        std::size_t n = bench.nvme.size();
        if (n > static_cast<std::size_t>(kNvmeMaxScanEntries)) {
            ReportDebugMsg(L"%s -> %u controllers, only the first %d are reported\n", L"NvmeScanController", n,
                           kNvmeMaxScanEntries);
            n = kNvmeMaxScanEntries;
        }
        // Entry i is the device node of the bench's i-th NVMe drive, so the reported order follows
        // bench.nvme.
        for (std::size_t i = 0; i < n; ++i) controllers[i] = bench.nvme[i]->nodes().device;
        *count = static_cast<int>(n);
        return true;
    });
}

// NeedsOpen::No because this is the call that opens the drive. A mismatched instance fails and
// leaves the drive closed.
int NvmeOpenByInst(int dev, DEVINST inst) {
    return DriveCall(kLib, "NvmeOpenByInst", dev, NeedsOpen::No, [&](SimDrive& d) {
        if (inst != d.openInstance()) {
            ReportDebugMsg(L"%s -> [DEV %d] instance %u is not the drive's (%u)\n", L"NvmeOpenByInst", dev, inst,
                           d.openInstance());
            return false;
        }
        d.Open();
        return true;
    });
}

// NeedsOpen::Closing lets DriveCall treat this call as the one that ends the open state. The
// result is whatever Close reports.
int NvmeClose(int dev) {
    return DriveCall(kLib, "NvmeClose", dev, NeedsOpen::Closing, [&](SimDrive& d) { return d.Close(); });
}

int NvmeIdentify(std::uint8_t* buffer, std::uint32_t length, int dev) {
    // The first 512 bytes of the Identify Controller data.
    return Command("NvmeIdentify", dev, [&](SimDrive& d) {
        // The full Identify Controller data is built and only its head is copied. head starts
        // zeroed, so any bytes that copy_n does not fill stay 0.
        const auto full = d.NvmeIdentifyController();
        std::array<std::uint8_t, SimDrive::kBlock> head{};
        std::copy_n(full.begin(), head.size(), head.begin());
        return sim::PutData(buffer, length, head, "NvmeIdentify");
    });
}

int NvmeStatus(void* reserved, std::uint32_t length, std::uint8_t* buffer, int dev) {
    return Command("NvmeStatus", dev, [&](SimDrive& d) {
        // A non-null reserved pointer fails before anything is written. Unlike NvmeIdentify, the
        // whole Identify Controller data is offered to PutData.
        return !reserved && sim::PutData(buffer, length, d.NvmeIdentifyController(), "NvmeStatus");
    });
}

int NvmeStatusLun(void* reserved, std::uint32_t namespaceIndex, std::uint32_t length, std::uint8_t* buffer,
                  int dev) {
    // reserved must be null, and any namespaceIndex other than 0 fails.
    return Command("NvmeStatusLun", dev, [&](SimDrive& d) {
        // One namespace, index 0.
        return !reserved && namespaceIndex == 0 &&
               sim::PutData(buffer, length, d.NvmeIdentifyNamespace(), "NvmeStatusLun");
    });
}

int NvmeCapacity(std::uint64_t* bytes, int dev) {
    return Command("NvmeCapacity", dev, [&](SimDrive& d) {
        // A null output pointer fails, and nothing is read from the drive.
        if (!bytes) return false;
        *bytes = d.CapacityBytes();
        return true;
    });
}

int NvmeReadCapacity10(char* text, int dev) {
    // text is assumed to hold 260 characters; PutText is given that size rather than a length from
    // the caller.
    return Command("NvmeReadCapacity10", dev, [&](SimDrive& d) { return sim::PutText(text, 260, d.ReadCapacity10Text()); });
}

int NvmeGetDevName(char* name, int dev) {
    return Command("NvmeGetDevName", dev, [&](SimDrive& d) { return sim::PutDevName(name, d); });
}

int NvmeGetDiskNum(int* diskNumber, int dev) {
    return Command("NvmeGetDiskNum", dev, [&](SimDrive& d) { return sim::PutDiskNumber(diskNumber, d); });
}

int NvmeGetMaxTxLen(std::uint32_t* length, int dev) {
    return Command("NvmeGetMaxTxLen", dev, [&](SimDrive& d) {
        // The limit is taken from the drive's settings, not computed from the request.
        if (!length) return false;
        *length = d.spec().maxTxLen;
        return true;
    });
}

int NvmeGetPath2(std::uint8_t volume, std::uint32_t* value, int dev) {
    return Command("NvmeGetPath2", dev, [&](SimDrive& d) { return sim::PutVolumeLetter(volume, value, d); });
}

int NvmeGetFwMode(char* text, int dev) {
    return Command("NvmeGetFwMode", dev, [&](SimDrive& d) { return sim::PutText(text, 260, d.FwModeText()); });
}

int NvmeSetFwMode(std::uint8_t mode, int dev) {
    return Command("NvmeSetFwMode", dev, [&](SimDrive& d) { return d.SetFwMode(mode); });
}

int NvmeReboot(std::uint8_t mode, int dev) {
    return Command("NvmeReboot", dev, [&](SimDrive& d) {
        // The reboot goes through the bench's implementation with the drive and mode, rather than
        // through the drive itself.
        sim::TheBench().impl().Reboot(d, mode);
        return true;
    });
}

int NvmeReady(int dev) {
    // The handler always succeeds, so the result depends only on Command's own checks on dev.
    return Command("NvmeReady", dev, [](SimDrive&) { return true; });
}

int NvmeCleanSmart(int dev) {
    return Command("NvmeCleanSmart", dev, [](SimDrive& d) {
        d.CleanSmart();
        return true;
    });
}

int NvmeFormat(int dev) {
    return Command("NvmeFormat", dev, [](SimDrive& d) {
        // A format here is the drive's security erase.
        d.SecurityErase();
        return true;
    });
}

int NvmeSychronizeCache10(int dev) {
    // Like NvmeReady, this succeeds whenever Command lets the handler run; nothing on the drive
    // changes.
    return Command("NvmeSychronizeCache10", dev, [](SimDrive&) { return true; });
}

int NvmeEraseNor(std::uint8_t value, int dev) {
    return Command("NvmeEraseNor", dev, [&](SimDrive& d) { return d.EraseNor(value); });
}

int NvmeFwDownload2(std::uint32_t offsetDwords, std::uint32_t lengthDwords, const std::uint8_t* buffer, int dev) {
    return Command("NvmeFwDownload2", dev, [&](SimDrive& d) {
        // Offset and length are counted in dwords and widened before being multiplied by 4, so
        // large counts do not wrap. For example, offsetDwords 0x40000000 becomes byte offset
        // 0x100000000. A null buffer or a zero length fails without calling FwDownload.
        const bool taken = buffer && lengthDwords != 0 &&
                           d.FwDownload(static_cast<std::uint64_t>(offsetDwords) * 4,
                                        {buffer, static_cast<std::size_t>(lengthDwords) * 4});
        // Every download attempt is recorded, including refused ones, which are recorded with
        // taken false.
        d.NoteFwDownload({0, offsetDwords, lengthDwords, taken});
        return taken;
    });
}

int NvmeFwActivate(std::uint8_t slot, std::uint8_t action, int dev) {
    return Command("NvmeFwActivate", dev, [&](SimDrive& d) {
        // Slots 1 to 7; the actions that activate (1 to 3): action 0 only stores the image.
        if (slot < 1 || slot > 7 || action < 1 || action > 3) return false;
        // Slot and action are only range-checked; FwActivate is not given either of them.
        return d.FwActivate();
    });
}

namespace {

int ReadLogical(const char* function, std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength,
                std::uint8_t* buffer, int dev) {
    return Command(function, dev, [&](SimDrive& d) {
        // CheckBlocks runs first, so ReadBlocks never sees a count, length and buffer that failed
        // the check.
        return sim::CheckBlocks(count, byteLength, buffer, function) && d.ReadBlocks(lba, count, {buffer, byteLength});
    });
}

}  // namespace

int NvmeRead10(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength, std::uint8_t* buffer, int dev) {
    return ReadLogical("NvmeRead10", lba, count, byteLength, buffer, dev);
}

int NvmeWrite10(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength, const std::uint8_t* buffer,
                int dev) {
    return Command("NvmeWrite10", dev, [&](SimDrive& d) {
        // Same check-then-transfer order as ReadLogical, but for writes.
        return sim::CheckBlocks(count, byteLength, buffer, "NvmeWrite10") &&
               d.WriteBlocks(lba, count, {buffer, byteLength});
    });
}

// The vendor read also reaches the drive's area past its capacity.
int NvmeReadLba(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength, std::uint8_t* buffer, int dev) {
    return Command("NvmeReadLba", dev, [&](SimDrive& d) {
        // The same block check guards the vendor read. The read itself is left to ReadVendorLba,
        // not to ReadBlocks.
        return sim::CheckBlocks(count, byteLength, buffer, "NvmeReadLba") &&
               sim::ReadVendorLba(d, lba, count, {buffer, byteLength});
    });
}

int NvmeReadBlk(std::uint32_t address, std::uint32_t count, std::uint32_t byteLength, std::uint8_t* buffer,
                int dev) {
    return Command("NvmeReadBlk", dev, [&](SimDrive& d) {
        // address is drive memory, not a block address, so its range is checked as well. After a
        // successful read, the fault plan may corrupt the data that was read back. The comma
        // expression keeps the result true whether or not it does.
        return sim::CheckBlocks(count, byteLength, buffer, "NvmeReadBlk") &&
               sim::CheckMemoryRange(address, byteLength, "NvmeReadBlk") && d.ReadMemory(address, {buffer, byteLength}) &&
               (d.faults().CorruptReadBack(address, {buffer, byteLength}), true);
    });
}

int NvmeWriteBlk(std::uint32_t address, std::uint32_t count, std::uint32_t byteLength, const std::uint8_t* buffer,
                 int dev) {
    return Command("NvmeWriteBlk", dev, [&](SimDrive& d) {
        // The same checks as NvmeReadBlk, but there is no corruption step on writes.
        return sim::CheckBlocks(count, byteLength, buffer, "NvmeWriteBlk") &&
               sim::CheckMemoryRange(address, byteLength, "NvmeWriteBlk") &&
               d.WriteMemory(address, {buffer, byteLength});
    });
}

int NvmeReadReg(std::uint32_t address, std::uint32_t length, std::uint8_t* data, int dev) {
    return Command("NvmeReadReg", dev, [&](SimDrive& d) {
        // The range check always covers 4 bytes whatever length is, because one 32-bit word is
        // read or written.
        if (!sim::CheckRegister(length, data, "NvmeReadReg") || !sim::CheckMemoryRange(address, 4, "NvmeReadReg"))
            return false;
        sim::StoreWord(data, d.ReadRegister(address));
        return true;
    });
}

int NvmeWriteReg(std::uint32_t address, std::uint32_t length, const std::uint8_t* data, int dev) {
    return Command("NvmeWriteReg", dev, [&](SimDrive& d) {
        if (!sim::CheckRegister(length, data, "NvmeWriteReg") || !sim::CheckMemoryRange(address, 4, "NvmeWriteReg"))
            return false;
        // The word is loaded from data only after both checks pass.
        return d.WriteRegister(address, sim::LoadWord(data));
    });
}

int NvmeSetSblkItem(std::uint32_t item, std::uint32_t length, const std::uint8_t* data, int dev) {
    return Command("NvmeSetSblkItem", dev, [&](SimDrive& d) {
        // A null data pointer fails. length is passed to SetSuperBlockItem unchecked.
        return data && d.SetSuperBlockItem(item, {data, length});
    });
}

int NvmeGetBsInfo(std::uint8_t channel, std::uint8_t chipEnable, std::uint8_t lun, std::uint32_t count,
                  std::uint32_t byteLength, std::uint8_t* buffer, int dev) {
    return Command("NvmeGetBsInfo", dev, [&](SimDrive& d) {
        // All argument checks and the copy are left to GetBlockStatus.
        return sim::GetBlockStatus(d, channel, chipEnable, lun, count, byteLength, buffer, "NvmeGetBsInfo");
    });
}

// LLF arguments are packed as {a, b, c}. Unused slots are 0, and commands without arguments pass
// all zeros.
int NvmeLlfInit(std::uint8_t a, std::uint8_t b, int dev) {
    return LlfCommand("NvmeLlfInit", sim::LlfCommand::Init, {a, b, 0}, dev);
}
int NvmeLlfReadId(std::uint8_t a, std::uint8_t b, int dev) {
    return LlfCommand("NvmeLlfReadId", sim::LlfCommand::ReadId, {a, b, 0}, dev);
}
int NvmeLlfExecute(std::uint8_t a, std::uint8_t b, std::uint32_t c, int dev) {
    return LlfCommand("NvmeLlfExecute", sim::LlfCommand::Execute, {a, b, c}, dev);
}
int NvmeLlfAll(int dev) { return LlfCommand("NvmeLlfAll", sim::LlfCommand::All, {}, dev); }
int NvmeLlfEraseNand(std::uint8_t value, int dev) {
    // A single value goes in the first argument slot.
    return LlfCommand("NvmeLlfEraseNand", sim::LlfCommand::EraseNand, {value, 0, 0}, dev);
}
int NvmeLlfCalibrate(std::uint8_t a, std::uint8_t b, int dev) {
    return LlfCommand("NvmeLlfCalibrate", sim::LlfCommand::Calibrate, {a, b, 0}, dev);
}
int NvmeLlfOdbt(std::uint8_t value, int dev) {
    return LlfCommand("NvmeLlfOdbt", sim::LlfCommand::Odbt, {value, 0, 0}, dev);
}
int NvmeLlfFwUpdate(int dev) { return LlfCommand("NvmeLlfFwUpdate", sim::LlfCommand::FwUpdate, {}, dev); }

int NvmeLlfResp(std::uint32_t length, std::uint8_t* buffer, int dev) {
    // Each call copies whatever PollLlf reports now, so it shows the progress of the last started
    // LLF command.
    return Command("NvmeLlfResp", dev, [&](SimDrive& d) { return sim::PutData(buffer, length, d.PollLlf(), "NvmeLlfResp"); });
}

int NvmeLlfSsdInfo(std::uint16_t selector, std::uint32_t length, std::uint8_t* buffer, int dev) {
    return Command("NvmeLlfSsdInfo", dev, [&](SimDrive& d) {
        // Only selector 0 is supported; any other selector fails before anything is written.
        if (selector != 0) return false;
        return sim::PutData(buffer, length, d.LlfSsdInfo(), "NvmeLlfSsdInfo");
    });
}
