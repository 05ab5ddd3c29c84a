// The SATA library's entry points over the bench.
#include "device/VtxAtad.h"

#include "simulator/firmware/DumpAreas.h"
#include "simulator/libraries/EntryHelpers.h"
#include "simulator/libraries/LibraryCall.h"

using sim::DriveCall;
using sim::Library;
using sim::NeedsOpen;
using sim::SimDrive;

namespace {

// Every drive call in this file passes this to DriveCall, which looks dev up among the bench's
// SATA drives.
constexpr Library kLib = Library::SATA;

// Every drive command but open and close: the drive must be open.
template <class Handler>
int Command(const char* function, int dev, Handler&& handler) {
    return DriveCall(kLib, function, dev, NeedsOpen::Yes, std::forward<Handler>(handler));
}

// Only starts a job on the drive and returns StartLlf's answer. DriveCall runs RunJobToNow on
// every later call, which moves the job on, and VaLLFResponse polls for its state.
int LlfCommand(const char* function, sim::LlfCommand command, sim::LlfEngine::Args args, int dev) {
    return Command(function, dev, [&](SimDrive& d) {
        return d.StartLlf(command, args);
    });
}

}  // namespace

// Addresses no single drive and needs none open, and kind must be 1. Every SATA drive's fault
// count is advanced, the || keeping CountAndCheck running for all, and any planned failure refuses
// the whole scan.
int VaScanDisk(DEVINST* disks, int* ahciFlags, int* count, int kind) {
    return sim::BenchCall("VaScanDisk", [&](sim::Bench::Impl& bench) {
        if (!disks || !ahciFlags || !count || kind != 1) {
            ReportDebugMsg(L"%s -> bad arguments (kind %d)\n", L"VaScanDisk", kind);
            return false;
        }
        bool fail = false;
        for (SimDrive* d : bench.sata) fail = d->faults().CountAndCheck("VaScanDisk") || fail;
        if (fail) {
            ReportDebugMsg(L"%s -> fails as the bench plans\n", L"VaScanDisk");
            return false;
        }
        // Drives past kVaMaxScanEntries are left out rather than refused. count tells the caller
        // how many entries of both arrays were filled.
        std::size_t n = bench.sata.size();
        if (n > static_cast<std::size_t>(kVaMaxScanEntries)) {
            ReportDebugMsg(L"%s -> %u disks, only the first %d are reported\n", L"VaScanDisk", n, kVaMaxScanEntries);
            n = kVaMaxScanEntries;
        }
        for (std::size_t i = 0; i < n; ++i) {
            disks[i] = bench.sata[i]->nodes().device;
            // The flag is 1 only for a drive attached on an AHCI port.
            ahciFlags[i] = bench.sata[i]->spec().attach == sim::Attach::AHCI_PORT ? 1 : 0;
        }
        *count = static_cast<int>(n);
        return true;
    });
}

// Looks for the SATA drive whose device node equals disk; node 0 never matches. Only the matching
// drive's fault count is advanced. controller is cleared first, so it reads 0 after any failure
// past the null check.
int VaGetAhciController(DEVINST disk, DEVINST* controller) {
    return sim::BenchCall("VaGetAhciController", [&](sim::Bench::Impl& bench) {
        if (!controller) return false;
        *controller = 0;
        for (SimDrive* d : bench.sata) {
            if (d->nodes().device != disk || disk == 0) continue;
            if (d->faults().CountAndCheck("VaGetAhciController")) {
                ReportDebugMsg(L"%s -> fails as the bench plans\n", L"VaGetAhciController");
                return false;
            }
            // A drive with no recorded AHCI controller node is refused rather than answered with
            // 0.
            if (d->nodes().ahciController == 0) {
                ReportDebugMsg(L"%s -> disk %u is not reached through its AHCI controller\n",
                               L"VaGetAhciController", disk);
                return false;
            }
            *controller = d->nodes().ahciController;
            return true;
        }
        ReportDebugMsg(L"%s -> no disk %u\n", L"VaGetAhciController", disk);
        return false;
    });
}

// NeedsOpen::No lets an unopened drive through DriveCall, but the drive must still be in the
// device tree. inst must equal the drive's openInstance. Commands that follow need openDepth above
// 0.
int VaOpenByInst(int dev, DEVINST inst) {
    return DriveCall(kLib, "VaOpenByInst", dev, NeedsOpen::No, [&](SimDrive& d) {
        if (inst != d.openInstance()) {
            ReportDebugMsg(L"%s -> [DEV %d] instance %u is not the drive's (%u)\n", L"VaOpenByInst", dev, inst,
                           d.openInstance());
            return false;
        }
        d.Open();
        return true;
    });
}

// NeedsOpen::Closing runs even after the drive has left the device tree, so its handle can still
// be dropped; the result is Close's.
int VaClose(int dev) {
    return DriveCall(kLib, "VaClose", dev, NeedsOpen::Closing, [&](SimDrive& d) { return d.Close(); });
}

// The identify data must fit in length bytes; any room past it is zeroed.
int VaIdentify(std::uint16_t length, std::uint8_t* buffer, int dev) {
    return Command("VaIdentify", dev, [&](SimDrive& d) { return sim::PutData(buffer, length, d.AtaIdentify(), "VaIdentify"); });
}

int VaCapacity(std::uint64_t* bytes, int dev) {
    return Command("VaCapacity", dev, [&](SimDrive& d) {
        if (!bytes) return false;
        *bytes = d.CapacityBytes();
        return true;
    });
}

// The caller's buffer is taken as 260 bytes, so text longer than 259 characters is cut and
// zero-terminated.
int VaReadCapacity10(char* text, int dev) {
    return Command("VaReadCapacity10", dev, [&](SimDrive& d) { return sim::PutText(text, 260, d.ReadCapacity10Text()); });
}

// Fails when the disk layer gives the drive's disk no number.
int VaGetDevName(char* name, int dev) {
    return Command("VaGetDevName", dev, [&](SimDrive& d) { return sim::PutDevName(name, d); });
}

int VaGetDiskNum(int* diskNumber, int dev) {
    return Command("VaGetDiskNum", dev, [&](SimDrive& d) { return sim::PutDiskNumber(diskNumber, d); });
}

int VaGetMaxTxLen(std::uint32_t* length, int dev) {
    return Command("VaGetMaxTxLen", dev, [&](SimDrive& d) {
        if (!length) return false;
        *length = d.spec().maxTxLen;
        return true;
    });
}

// volume counts from 0 in letter order; the value is the letter less 'A', for example 2 for C.
int VaGetPath2(std::uint8_t volume, std::uint32_t* value, int dev) {
    return Command("VaGetPath2", dev, [&](SimDrive& d) { return sim::PutVolumeLetter(volume, value, d); });
}

int VaGetFWMode(char* text, int dev) {
    return Command("VaGetFWMode", dev, [&](SimDrive& d) { return sim::PutText(text, 260, d.FwModeText()); });
}

int VaSetFWMode(std::uint8_t mode, int dev) {
    return Command("VaSetFWMode", dev, [&](SimDrive& d) { return d.SetFwMode(mode); });
}

// The reboot goes through the bench's Reboot with this drive and mode. The call returns 1 unless
// that throws.
int VaReboot(std::uint8_t mode, int dev) {
    return Command("VaReboot", dev, [&](SimDrive& d) {
        sim::TheBench().impl().Reboot(d, mode);
        return true;
    });
}

// Succeeds whenever DriveCall's checks pass: the drive is found, in the tree, not failed by the
// plan and open.
int VaReady(int dev) {
    return Command("VaReady", dev, [](SimDrive&) { return true; });
}

int VaCleanSmart(int dev) {
    return Command("VaCleanSmart", dev, [](SimDrive& d) {
        d.CleanSmart();
        return true;
    });
}

int VaSecurityErase(int dev) {
    return Command("VaSecurityErase", dev, [](SimDrive& d) {
        d.SecurityErase();
        return true;
    });
}

// The cache sync touches nothing and passes once DriveCall's checks do.
int VaSychronizeCache10(int dev) {
    return Command("VaSychronizeCache10", dev, [](SimDrive&) { return true; });
}

int VaEraseNor(std::uint8_t value, int dev) {
    return Command("VaEraseNor", dev, [&](SimDrive& d) { return d.EraseNor(value); });
}

// Offsets and lengths are counted in 512-byte blocks; offset 4 means byte 2048.
int VaFwDownload(std::uint8_t subcommand, std::uint16_t offsetBlocks, std::uint16_t lengthBlocks,
                 const std::uint8_t* buffer, int dev) {
    return Command("VaFwDownload", dev, [&](SimDrive& d) {
        const std::uint64_t offset = static_cast<std::uint64_t>(offsetBlocks) * SimDrive::kBlock;
        // Subcommand 3: download with offsets (the one form the drive takes); no data and
        // no length commits what came, up to the offset.
        bool taken = false;
        // Only subcommand 3 is taken. With data and a non-zero length it stores lengthBlocks*512
        // bytes at the offset, and with neither it commits. Any other mix, such as data with
        // length 0, is refused.
        if (subcommand == 3 && lengthBlocks == 0 && !buffer)
            taken = d.FwCommit(offset);
        else if (subcommand == 3 && lengthBlocks != 0 && buffer)
            taken = d.FwDownload(offset, {buffer, static_cast<std::size_t>(lengthBlocks) * SimDrive::kBlock});
        // Every attempt, taken or not, is recorded with its arguments and outcome.
        d.NoteFwDownload({subcommand, offsetBlocks, lengthBlocks, taken});
        return taken;
    });
}

int VaFwActivate(int dev) {
    return Command("VaFwActivate", dev, [](SimDrive& d) { return d.FwActivate(); });
}

namespace {

// Shared by the plain reads and writes. Because CheckBlocks runs first, a null buffer, zero count
// or over-long transfer never reaches the drive. The byte length is derived from count, so the two
// always agree.
int ReadLogical(const char* function, std::uint32_t lba, std::uint16_t count, std::uint8_t* buffer, int dev) {
    return Command(function, dev, [&](SimDrive& d) {
        const std::size_t bytes = static_cast<std::size_t>(count) * SimDrive::kBlock;
        return sim::CheckBlocks(count, bytes, buffer, function) && d.ReadBlocks(lba, count, {buffer, bytes});
    });
}

int WriteLogical(const char* function, std::uint32_t lba, std::uint16_t count, const std::uint8_t* buffer, int dev) {
    return Command(function, dev, [&](SimDrive& d) {
        const std::size_t bytes = static_cast<std::size_t>(count) * SimDrive::kBlock;
        return sim::CheckBlocks(count, bytes, buffer, function) && d.WriteBlocks(lba, count, {buffer, bytes});
    });
}

}  // namespace

int VaRead10(std::uint32_t lba, std::uint16_t count, std::uint8_t* buffer, int dev) {
    return ReadLogical("VaRead10", lba, count, buffer, dev);
}
int VaWrite10(std::uint32_t lba, std::uint16_t count, const std::uint8_t* buffer, int dev) {
    return WriteLogical("VaWrite10", lba, count, buffer, dev);
}
// The vendor read also reaches the drive's area past its capacity.
int VaReadLba(std::uint32_t lba, std::uint16_t count, std::uint8_t* buffer, int dev) {
    // Only the read uses the vendor path; VaWriteLba writes through WriteBlocks like VaWrite10.
    return Command("VaReadLba", dev, [&](SimDrive& d) {
        const std::size_t bytes = static_cast<std::size_t>(count) * SimDrive::kBlock;
        return sim::CheckBlocks(count, bytes, buffer, "VaReadLba") && sim::ReadVendorLba(d, lba, count, {buffer, bytes});
    });
}
int VaWriteLba(std::uint32_t lba, std::uint16_t count, const std::uint8_t* buffer, int dev) {
    return WriteLogical("VaWriteLba", lba, count, buffer, dev);
}

// The memory range count*512 must stay inside the address space. After a successful read the fault
// plan may alter the returned bytes, and the comma expression keeps the result true.
int VaReadBlk(std::uint32_t address, std::uint16_t count, std::uint8_t* buffer, int dev) {
    return Command("VaReadBlk", dev, [&](SimDrive& d) {
        const std::size_t bytes = static_cast<std::size_t>(count) * SimDrive::kBlock;
        return sim::CheckBlocks(count, bytes, buffer, "VaReadBlk") &&
               sim::CheckMemoryRange(address, bytes, "VaReadBlk") && d.ReadMemory(address, {buffer, bytes}) &&
               (d.faults().CorruptReadBack(address, {buffer, bytes}), true);
    });
}

int VaWriteBlk(std::uint32_t address, std::uint16_t count, const std::uint8_t* buffer, int dev) {
    return Command("VaWriteBlk", dev, [&](SimDrive& d) {
        const std::size_t bytes = static_cast<std::size_t>(count) * SimDrive::kBlock;
        return sim::CheckBlocks(count, bytes, buffer, "VaWriteBlk") &&
               sim::CheckMemoryRange(address, bytes, "VaWriteBlk") && d.WriteMemory(address, {buffer, bytes});
    });
}

// length must be 4 and the 4-byte range must fit. The word is stored little-endian, so 0x11223344
// gives 44 33 22 11.
int VaReadReg(std::uint32_t address, std::uint16_t length, std::uint8_t* data, int dev) {
    return Command("VaReadReg", dev, [&](SimDrive& d) {
        if (!sim::CheckRegister(length, data, "VaReadReg") || !sim::CheckMemoryRange(address, 4, "VaReadReg"))
            return false;
        sim::StoreWord(data, d.ReadRegister(address));
        return true;
    });
}

// The four bytes are read as a little-endian word before the drive sees them.
int VaWriteReg(std::uint32_t address, std::uint16_t length, const std::uint8_t* data, int dev) {
    return Command("VaWriteReg", dev, [&](SimDrive& d) {
        if (!sim::CheckRegister(length, data, "VaWriteReg") || !sim::CheckMemoryRange(address, 4, "VaWriteReg"))
            return false;
        return d.WriteRegister(address, sim::LoadWord(data));
    });
}

// Only a null data pointer is refused here; item and length are left to SetSuperBlockItem.
int VaSetSblkItem(std::uint32_t item, std::uint32_t length, const std::uint8_t* data, int dev) {
    return Command("VaSetSblkItem", dev, [&](SimDrive& d) {
        return data && d.SetSuperBlockItem(item, {data, length});
    });
}

int VaGetBsInfo(std::uint8_t channel, std::uint8_t chipEnable, std::uint32_t count, std::uint8_t* buffer, int dev) {
    // The SATA library has no LUN argument: it reads LUN 0.
    return Command("VaGetBsInfo", dev, [&](SimDrive& d) {
        // Deriving the byte length from count makes CheckBlocks' agreement test pass, but count
        // must still be non-zero and within the longest transfer.
        return sim::GetBlockStatus(d, channel, chipEnable, 0, count, static_cast<std::uint64_t>(count) * SimDrive::kBlock,
                                   buffer, "VaGetBsInfo");
    });
}

// a and b become the first two LLF arguments and the third is 0; VaLLFAll and VaLLFFWUpdate send
// empty arguments.
int VaLLFInit(std::uint8_t a, std::uint8_t b, int dev) {
    return LlfCommand("VaLLFInit", sim::LlfCommand::Init, {a, b, 0}, dev);
}
int VaLLFReadId(std::uint8_t a, std::uint8_t b, int dev) {
    return LlfCommand("VaLLFReadId", sim::LlfCommand::ReadId, {a, b, 0}, dev);
}
int VaLLFExecute(std::uint8_t a, std::uint8_t b, std::uint32_t c, int dev) {
    return LlfCommand("VaLLFExecute", sim::LlfCommand::Execute, {a, b, c}, dev);
}
int VaLLFAll(int dev) { return LlfCommand("VaLLFAll", sim::LlfCommand::All, {}, dev); }
int VaLLFEraseNand(std::uint8_t value, int dev) {
    return LlfCommand("VaLLFEraseNand", sim::LlfCommand::EraseNand, {value, 0, 0}, dev);
}
int VaLLFCalibrate(std::uint8_t a, std::uint8_t b, int dev) {
    return LlfCommand("VaLLFCalibrate", sim::LlfCommand::Calibrate, {a, b, 0}, dev);
}
int VaLLFODBT(std::uint8_t value, int dev) {
    return LlfCommand("VaLLFODBT", sim::LlfCommand::Odbt, {value, 0, 0}, dev);
}
int VaLLFFWUpdate(int dev) { return LlfCommand("VaLLFFWUpdate", sim::LlfCommand::FwUpdate, {}, dev); }

// Returns the LLF job's state as PollLlf gives it, and length must hold the whole response.
int VaLLFResponse(std::uint16_t length, std::uint8_t* buffer, int dev) {
    return Command("VaLLFResponse", dev, [&](SimDrive& d) { return sim::PutData(buffer, length, d.PollLlf(), "VaLLFResponse"); });
}

// A non-zero selector is refused before the drive is asked, and the info page must fit in length
// bytes.
int VaLLFSSDInfo(std::uint16_t selector, std::uint16_t length, std::uint8_t* buffer, int dev) {
    return Command("VaLLFSSDInfo", dev, [&](SimDrive& d) {
        if (selector != 0) return false;  // the one page the firmware gives
        return sim::PutData(buffer, length, d.LlfSsdInfo(), "VaLLFSSDInfo");
    });
}
