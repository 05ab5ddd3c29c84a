// The SATA library's calls that address a disk by its Windows disk number.  The library
// holds one disk handle; opening the open disk again nests, opening another one while a
// disk is open is refused.
#include "device/VtxAtad.h"
#include "platform/text.h"
#include "simulator/libraries/EntryHelpers.h"
#include "simulator/libraries/LibraryCall.h"

using sim::SimDrive;

namespace {

// The open disk's drive, after the device-number check and the fault plan.
SimDrive* OpenDisk(sim::Bench::Impl& bench, const char* function, int dev) {
    // Only device number 0 addresses the disk. Any other number is refused before the open check,
    // so it never counts against the fault plan.
    if (dev != 0) {
        ReportDebugMsg(L"%S -> device number %d (the disk calls take 0)\n", function, dev);
        return nullptr;
    }
    if (!bench.openDisk) {
        ReportDebugMsg(L"%S -> no disk is open\n", function);
        return nullptr;
    }
    // The fault plan is asked only once a disk is open, so each planned failure is counted against
    // the open drive under the calling function's name.
    if (bench.openDisk->faults().CountAndCheck(function)) {
        ReportDebugMsg(L"%S -> fails as the bench plans\n", function);
        return nullptr;
    }
    return bench.openDisk;
}

// The bench's drive whose disk has the number.
SimDrive* DriveOfDisk(sim::Bench::Impl& bench, int diskNumber) {
    // Negative numbers are refused before the cast to unsigned, so -1 does not become a huge disk
    // number.
    if (diskNumber < 0) return nullptr;
    const auto disk = sim::TheDiskLayer().DiskAt(static_cast<std::uint32_t>(diskNumber));
    if (!disk) return nullptr;
    // The drive matches when its disk node equals the node the disk layer holds for that number.
    for (const auto& d : bench.drives)
        if (d->diskNode() == *disk) return d.get();
    return nullptr;
}

}  // namespace

int DiskOpen(int diskNumber, int dev) {
    return sim::BenchCall("DiskOpen", [&](sim::Bench::Impl& bench) {
        // A nonzero device number leaves drive null, so it gets the same "no disk" report as an
        // unknown disk number.
        SimDrive* drive = dev == 0 ? DriveOfDisk(bench, diskNumber) : nullptr;
        if (!drive) {
            ReportDebugMsg(L"%s -> no disk %d (device number %d)\n", L"DiskOpen", diskNumber, dev);
            return false;
        }
        if (drive->faults().CountAndCheck("DiskOpen")) {
            ReportDebugMsg(L"%s -> fails as the bench plans\n", L"DiskOpen");
            return false;
        }
        // Opening the drive that is already open nests: openDisk stays and the depth rises. For
        // example, open disk 2 twice and close once, and the depth is 1 with disk 2 still open. A
        // different drive is refused while one is open.
        if (bench.openDisk && bench.openDisk != drive) {
            ReportDebugMsg(L"%s -> disk %d is still open\n", L"DiskOpen", sim::DiskNumberOf(*bench.openDisk));
            return false;
        }
        bench.openDisk = drive;
        ++bench.diskDepth;
        return true;
    });
}

int DiskClose(int dev) {
    return sim::BenchCall("DiskClose", [&](sim::Bench::Impl& bench) {
        if (!OpenDisk(bench, "DiskClose", dev)) return false;
        // The disk is let go only when the last nested open is closed.
        if (--bench.diskDepth == 0) bench.openDisk = nullptr;
        return true;
    });
}

int DiskGetDiskPath(std::wstring& path, int dev) {
    return sim::BenchCall("DiskGetDiskPath", [&](sim::Bench::Impl& bench) {
        SimDrive* drive = OpenDisk(bench, "DiskGetDiskPath", dev);
        if (!drive) return false;
        const std::string text = drive->DiskPath();
        // An empty path is a failure, and the caller's string is left as it was.
        if (text.empty()) return false;
        path = plat::NarrowToWide(text);
        return true;
    });
}

int DiskIdentify(std::uint8_t* buffer, int dev) {
    return sim::BenchCall("DiskIdentify", [&](sim::Bench::Impl& bench) {
        SimDrive* drive = OpenDisk(bench, "DiskIdentify", dev);
        if (!drive) return false;
        // Only SATA drives answer IDENTIFY. Other buses fail without touching the buffer.
        if (drive->spec().bus != sim::Bus::SATA) {
            ReportDebugMsg(L"%s -> disk %d takes no ATA commands\n", L"DiskIdentify", sim::DiskNumberOf(*drive));
            return false;
        }
        // PutData copies kBlock bytes of identify data into buffer, and its result is the call's
        // result.
        return sim::PutData(buffer, SimDrive::kBlock, drive->AtaIdentify(), "DiskIdentify");
    });
}
