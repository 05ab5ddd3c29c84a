#pragma once
// The bench's state, shared by the bench's own interface and the library entry points.
// Every access holds `lock`.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/critical_section.h"
#include "simulator/bench/Bench.h"
#include "simulator/bench/BenchFile.h"
#include "simulator/firmware/SimDrive.h"

namespace sim {

struct Bench::Impl {
    plat::CriticalSection lock;
    bool loaded = false;
    std::wstring loadError;
    std::vector<std::unique_ptr<SimDrive>> drives;  // bench order
    std::vector<SimDrive*> nvme, sata;              // the two scan lists (views of drives)

    // The Windows disk handle of the SATA library's disk calls (one at a time).
    SimDrive* openDisk = nullptr;
    int diskDepth = 0;

    // Loads the bench named by the environment, or the default one, once.
    void EnsureLoadedLocked();
    BenchLoadResult Install(BenchParse parsed);
    void Clear();
    SimDrive* Find(Library library, int dev);
    std::vector<SimDrive*>& List(Library library) { return library == Library::NVMe ? nvme : sata; }

    // ---- the drives in motion (DriveMotion.cpp) ----
    // Counts the loads, so that a return planned for a drive of an earlier bench does nothing.
    std::uint64_t generation = 0;
    // The drive leaves the device tree after a reboot, as its return plan says, and the
    // return is scheduled on the platform clock.
    void Depart(SimDrive& drive);
    // A drive planned to arrive late leaves the tree it was built into and is plugged in
    // after its delay, in its own place (its bay, its port).
    void ArriveLater(SimDrive& drive);
    // After afterMs the drive leaves its own place and is plugged into the place's (Bench::PlugInto).
    void PlugInto(SimDrive& drive, const SimDrive& place, std::uint32_t afterMs);
    // A reboot the library was asked for: the drive restarts in `mode` and departs, and so
    // does every drive planned to reboot with it.
    void Reboot(SimDrive& drive, std::uint8_t mode);
    // (drive, the drive it reboots with), from Bench::RebootWith.
    std::vector<std::pair<SimDrive*, SimDrive*>> rebootsWith;
    // A drive can be reached while the node it is opened by is present and enabled.
    static bool Reachable(const SimDrive& drive);
    // The class installer changed a node: a drive opened by it loses or, after its
    // planned delay, gets back its disk.
    void OnNodeEnabled(DevInstId node, bool enabled);
    // A device-tree call about the node: counted on every drive the node belongs to that
    // plans such faults; true when one of them has it fail.
    bool TreeCallFails(const char* call, DevInstId node);
};

}  // namespace sim
