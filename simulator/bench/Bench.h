#pragma once
// The bench of simulated drives behind the two device-access libraries: one per process,
// thread-safe (the worker and the UI thread call the libraries at once).
//
// At first use it loads the bench file named by DRIVECRAFTS_BENCH, or the built-in default
// bench when the variable is unset or empty.  A bench file that cannot be read or is
// malformed is refused: the bench then holds no drives and LoadError() tells why.
//
// Tests load a bench of their own (LoadText / LoadFile / LoadDefault), inspect what the
// drives hold and inject faults through the calls below, and Reset() at the end
// (ScopedBench does both).  Drives are named by their library and device number.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/bench/DriveSettings.h"
#include "simulator/firmware/DriveRecords.h"
#include "simulator/windows/DeviceTreeBuilder.h"

namespace sim {

class SimDrive;

enum class Library { NVMe, SATA };

struct DriveKey {
    Library library = Library::NVMe;
    int dev = 0;  // device number: index in the library's scan list
};

struct BenchLoadResult {
    bool ok = false;
    std::wstring error;  // names the file, line and key of what was refused
    int drives = 0;
};

// How often a drive was opened and closed.  depth = opens - closes of successful calls;
// a close without an open fails and is counted in strayCloses.
struct OpenCounts {
    int depth = 0;
    unsigned opens = 0;
    unsigned closes = 0;
    unsigned strayCloses = 0;
};

// Drive state that commands change.
struct DriveStateView {
    bool llfMode = false;
    bool eaMode = false;
    unsigned smartCleans = 0;     // successful clean-SMART commands
    unsigned securityErases = 0;  // successful security erases / NVMe formats
    unsigned reboots = 0;
    int lastRebootMode = -1;
    std::uint64_t writtenBlocks = 0;  // logical blocks that hold data
};

class Bench {
public:
    // ---- loading ----
    BenchLoadResult LoadDefault();
    BenchLoadResult LoadFile(const std::wstring& path);
    // name: how messages name the text (as a file name would be).
    BenchLoadResult LoadText(std::string_view text, const std::wstring& name = L"<bench text>");
    // Back to "not loaded": the next use reads DRIVECRAFTS_BENCH again.
    void Reset();
    // Loads at first use; later calls do nothing.
    void EnsureLoaded();
    // The refusal of the last load (empty when it succeeded).
    std::wstring LoadError();

    // ---- the drives ----
    int DriveCount(Library library);
    std::optional<DriveSettings> Spec(DriveKey drive);
    // The device-tree nodes the drive was given.
    std::optional<DriveNodeIds> Nodes(DriveKey drive);
    // The drive's Windows disk number: its disk's place among the disks of the device tree.
    std::optional<int> DiskNumber(DriveKey drive);

    // ---- inspection ----
    OpenCounts Opens(DriveKey drive);
    // True when every drive (and the disk handle) is closed as often as it was opened.
    bool AllBalanced();
    DriveStateView State(DriveKey drive);
    // Device memory as the host reaches it (registers included, the SPI settings through
    // their EA-mode alias), without side effects.
    std::vector<std::uint8_t> ReadMemory(DriveKey drive, std::uint32_t address, std::size_t length);
    bool WriteMemory(DriveKey drive, std::uint32_t address, const std::vector<std::uint8_t>& bytes);
    std::uint32_t ReadWord(DriveKey drive, std::uint32_t address);
    bool WriteWord(DriveKey drive, std::uint32_t address, std::uint32_t value);
    // A stored super-block item (the bytes given, of the length given).
    std::optional<std::vector<std::uint8_t>> SuperBlockItem(DriveKey drive, std::uint32_t item);
    std::vector<std::uint8_t> ReadLogicalBlocks(DriveKey drive, std::uint64_t lba, std::uint32_t count);
    // eFuse unit (byte on QM4120, 16-bit word on QM4340 / QM4450) as programmed.
    std::optional<std::uint32_t> EfuseUnit(DriveKey drive, int index);
    // What the drive was sent since the bench's load, in order: its LLF commands with
    // their arguments (refused ones too), the modes of its reboots, its block-status reads.
    std::vector<LlfCall> LlfCalls(DriveKey drive);
    std::vector<int> RebootModes(DriveKey drive);
    std::vector<BsInfoCall> BsInfoCalls(DriveKey drive);

    // ---- faults and knobs ----
    // The library call `function` fails on this drive always (nthCall 0) or at its
    // nthCall-th call, counted from the bench's load.  False for a name that is no call of
    // the drive's library (the disk calls and NvmeConfigToBin count for any drive).  The
    // device-tree calls of IsTreeCall fail when they concern one of the drive's nodes, and
    // are counted from the first such rule the drive was given.
    bool AddFault(DriveKey drive, std::string_view function, unsigned nthCall = 0);
    void ClearFaults(DriveKey drive);
    // Calls of `function` that reached this drive so far.
    unsigned CallCount(DriveKey drive, std::string_view function);
    // Every call that reached this drive so far, by name (the device-tree calls only as
    // CallCount counts them).
    std::map<std::string, unsigned, std::less<>> CallCounts(DriveKey drive);
    // False while the drive is away: its node has left the tree or is disabled.
    bool Reachable(DriveKey drive);
    // The drive reboots, in the same mode, whenever `with` is rebooted: as a second thread
    // of the host that resets it at the same moment would.  It leaves the tree and comes
    // back as its own return plan says.  False unless both drives are in the bench.
    bool RebootWith(DriveKey drive, DriveKey with);
    // afterMs of the platform clock from now, the drive leaves its own place and is plugged
    // into the one `place` holds (its SATA port, its PCIe slot, its bay) as new instances,
    // as a hand that swaps drives while `place` is away would.  False unless both drives
    // are in the bench.
    bool PlugInto(DriveKey drive, DriveKey place, std::uint32_t afterMs);
    // MDIO reads until the busy bit clears; -1: it never clears.
    bool SetMdioBusyPolls(DriveKey drive, int polls);

    // Runs fn on the drive (simulator/SimDrive.h) under the bench lock: for tests of later
    // parts of the model and for what the calls above do not show.
    bool WithDrive(DriveKey drive, const std::function<void(SimDrive&)>& fn);

    // Drives in the bench, both lists together.
    int DiskCount();

    Bench();
    ~Bench();
    Bench(const Bench&) = delete;
    Bench& operator=(const Bench&) = delete;

    struct Impl;  // the drives and the lock; the library entry points reach it too
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// The process's bench (never destroyed: a late thread may still call a library).
Bench& TheBench();

// Loads a bench for one test and resets the bench when it goes out of scope.
class ScopedBench {
public:
    ScopedBench();  // the built-in default bench
    explicit ScopedBench(std::string_view text);
    ~ScopedBench();
    ScopedBench(const ScopedBench&) = delete;
    ScopedBench& operator=(const ScopedBench&) = delete;
    const BenchLoadResult& result() const { return result_; }

private:
    BenchLoadResult result_;
};

}  // namespace sim
