/*
 * Owns the process-wide simulated bench. Impl holds the drives, a list of drives for each library
 * and the device tree built for them. The bench loads the file named by DRIVECRAFTS_BENCH or a
 * built-in text, either on the first query or on an explicit load. Most public calls take the impl
 * lock, look up a drive by library and index, run its job up to the current clock and pass it to a
 * callback. The constructor installs hooks through which the device tree reports node enables and
 * asks about faults under the same lock. ScopedBench loads on construction and resets on
 * destruction.
 */
#include "simulator/bench/Bench.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>

#include "device/BackEndRefusal.h"
#include "foundation/define.h"
#include "foundation/logger.h"
#include "platform/text.h"
#include "simulator/bench/BenchImpl.h"
#include "simulator/bench/DefaultBench.h"
#include "simulator/windows/DeviceNodes.h"
#include "simulator/windows/DiskLayer.h"
#include "simulator/windows/TreeSchedule.h"
#include "simulator/libraries/LibraryNames.h"

namespace sim {

// Install calls this first, so every load starts from an empty bench and the device tree numbers
// nodes from 1 again.
void Bench::Impl::Clear() {
    ++generation;
    TheTreeSchedule().Clear();
    drives.clear();
    nvme.clear();
    sata.clear();
    openDisk = nullptr;
    diskDepth = 0;
    rebootsWith.clear();
    TheDeviceNodes().Clear();
}

BenchLoadResult Bench::Impl::Install(BenchParse parsed) {
    Clear();
    // loaded is set even when the parse failed, so EnsureLoadedLocked does not retry. A failed
    // load leaves an empty bench with loadError set until Reset or the next load.
    loaded = true;
    if (parsed.error) {
        loadError = parsed.error->Text();
        ReportDebugMsg(L"%s -> %s; the bench holds no drives\n", L"Bench::Load", loadError);
        return {false, loadError, 0};
    }
    loadError.clear();
    // drives owns each SimDrive, and the library lists hold raw pointers in bench order. For a
    // bench of NVMe, SATA, NVMe the lists are nvme=[0,2] and sata=[1], so dev indexes count within
    // each list.
    for (DriveSettings& spec : parsed.drives) {
        drives.push_back(std::make_unique<SimDrive>(std::move(spec)));
        SimDrive* drive = drives.back().get();
        List(drive->spec().bus == Bus::NVMe ? Library::NVMe : Library::SATA).push_back(drive);
    }
    // The device tree in scan order, each drive numbered within its list.
    for (auto* list : {&nvme, &sata})
        for (std::size_t i = 0; i < list->size(); ++i) {
            SimDrive* drive = (*list)[i];
            // The index i within the list keeps instance ids unique. All NVMe drives are built
            // before any SATA drive.
            const DriveNodeIds ids = BuildDriveNodes(TheDeviceNodes(), drive->spec(), static_cast<int>(i));
            DevInstId diskNode = ids.device;
            // For NVMe the scan reports the controller, and the disk is its first child. If the
            // controller is missing or has no children, diskNode is 0. For SATA the device node is
            // the disk itself.
            if (drive->spec().bus == Bus::NVMe) {
                const auto controller = TheDeviceNodes().Get(ids.device);
                diskNode = controller && !controller->children.empty() ? controller->children.front() : 0;
            }
            drive->SetNodes(ids, diskNode);
            // A drive whose return plan needs a restart marks the node it is opened through.
            if (drive->spec().returnPlan.changeNeedsRestart)
                TheDeviceNodes().Update(drive->openInstance(), [](DeviceNode& n) { n.changeNeedsReboot = true; });
        }
    // Arrivals are queued only after the whole tree exists.
    for (const auto& drive : drives) ArriveLater(*drive);
    ReportDebugMsg(L"%s -> %u NVMe and %u SATA drives\n", L"Bench::Load", nvme.size(), sata.size());
    // The count covers both libraries.
    return {true, std::wstring(), static_cast<int>(drives.size())};
}

void Bench::Impl::EnsureLoadedLocked() {
    if (loaded) return;
    // An unset or empty variable selects the built-in bench text.
    const char* env = std::getenv("DRIVECRAFTS_BENCH");
    BenchLoadResult result;
    if (env && *env) result = Install(ReadBenchFile(plat::FromFsPath(env)));
    else result = Install(ParseBenchText(DefaultBenchText(), L"<built-in bench>"));
    // A load failure here is only printed. The bench stays loaded, holds no drives and keeps
    // loadError.
    if (!result.ok) std::fprintf(stderr, "%s\n", plat::WideToNarrow(TextAsLogged(result.error)).c_str());
}


SimDrive* Bench::Impl::Find(Library library, int dev) {
    auto& list = List(library);
    // dev is an index within the library's list. A negative value or one past the end gives
    // nullptr.
    if (dev < 0 || static_cast<std::size_t>(dev) >= list.size()) return nullptr;
    return list[static_cast<std::size_t>(dev)];
}

Bench::Bench() : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    // Both hooks capture the raw Impl pointer and take the bench lock before calling into Impl.
    SetEnableHook([impl](DevInstId node, bool enabled) {
        plat::CriticalSectionLock guard(impl->lock);
        impl->OnNodeEnabled(node, enabled);
    });
    SetTreeFaultHook([impl](const char* call, DevInstId node) {
        plat::CriticalSectionLock guard(impl->lock);
        return impl->TreeCallFails(call, node);
    });
}
Bench::~Bench() = default;

Bench& TheBench() {
    static Bench* bench = new Bench;  // never destroyed: a late thread may still call in
    return *bench;
}

BenchLoadResult Bench::LoadDefault() {
    plat::CriticalSectionLock guard(impl_->lock);
    return impl_->Install(ParseBenchText(DefaultBenchText(), L"<built-in bench>"));
}

BenchLoadResult Bench::LoadFile(const std::wstring& path) {
    plat::CriticalSectionLock guard(impl_->lock);
    return impl_->Install(ReadBenchFile(path));
}

BenchLoadResult Bench::LoadText(std::string_view text, const std::wstring& name) {
    plat::CriticalSectionLock guard(impl_->lock);
    return impl_->Install(ParseBenchText(text, name));
}

// Clearing loaded makes the next query reload from the variable or from the built-in text.
void Bench::Reset() {
    plat::CriticalSectionLock guard(impl_->lock);
    impl_->Clear();
    impl_->loaded = false;
    impl_->loadError.clear();
}

void Bench::EnsureLoaded() {
    plat::CriticalSectionLock guard(impl_->lock);
    impl_->EnsureLoadedLocked();
}

std::wstring Bench::LoadError() {
    plat::CriticalSectionLock guard(impl_->lock);
    return impl_->loadError;
}

// Counts only drives on that library's list, loading first if needed.
int Bench::DriveCount(Library library) {
    plat::CriticalSectionLock guard(impl_->lock);
    impl_->EnsureLoadedLocked();
    return static_cast<int>(impl_->List(library).size());
}

int Bench::DiskCount() {
    plat::CriticalSectionLock guard(impl_->lock);
    impl_->EnsureLoadedLocked();
    return static_cast<int>(impl_->drives.size());
}

bool Bench::WithDrive(DriveKey drive, const std::function<void(SimDrive&)>& fn) {
    plat::CriticalSectionLock guard(impl_->lock);
    impl_->EnsureLoadedLocked();
    SimDrive* d = impl_->Find(drive.library, drive.dev);
    if (!d) return false;
    d->RunJobToNow();  // what a test reads of the drive is as the clock has left it
    fn(*d);
    return true;
}

// Returns nullopt when there is no such drive.
std::optional<DriveSettings> Bench::Spec(DriveKey drive) {
    std::optional<DriveSettings> out;
    WithDrive(drive, [&](SimDrive& d) { out = d.spec(); });
    return out;
}

std::optional<DriveNodeIds> Bench::Nodes(DriveKey drive) {
    std::optional<DriveNodeIds> out;
    WithDrive(drive, [&](SimDrive& d) { out = d.nodes(); });
    return out;
}

// Empty when there is no drive or the disk layer has no number for its disk node.
std::optional<int> Bench::DiskNumber(DriveKey drive) {
    std::optional<int> out;
    WithDrive(drive, [&](SimDrive& d) {
        if (const auto n = TheDiskLayer().NumberOf(d.diskNode())) out = static_cast<int>(*n);
    });
    return out;
}

// All zeros when there is no such drive.
OpenCounts Bench::Opens(DriveKey drive) {
    OpenCounts out;
    WithDrive(drive, [&](SimDrive& d) { out = {d.openDepth(), d.opens(), d.closes(), d.strayCloses()}; });
    return out;
}

// Does not trigger a load. Any nonzero disk depth, open depth or stray close makes the result
// false.
bool Bench::AllBalanced() {
    plat::CriticalSectionLock guard(impl_->lock);
    if (impl_->diskDepth != 0) return false;
    for (const auto& d : impl_->drives)
        if (d->openDepth() != 0 || d->strayCloses() != 0) return false;
    return true;
}

DriveStateView Bench::State(DriveKey drive) {
    DriveStateView out;
    WithDrive(drive, [&](SimDrive& d) {
        out.llfMode = d.llfMode();
        out.eaMode = d.eaMode();
        out.smartCleans = d.smartCleans();
        out.securityErases = d.securityErases();
        out.reboots = d.reboots();
        out.lastRebootMode = d.lastRebootMode();
        out.writtenBlocks = d.writtenBlocks();
    });
    return out;
}

// Empty when there is no drive or the read fails; otherwise exactly length bytes.
std::vector<std::uint8_t> Bench::ReadMemory(DriveKey drive, std::uint32_t address, std::size_t length) {
    std::vector<std::uint8_t> out;
    WithDrive(drive, [&](SimDrive& d) {
        std::vector<std::uint8_t> bytes(length);
        if (d.ReadMemory(address, bytes)) out = std::move(bytes);
    });
    return out;
}

bool Bench::WriteMemory(DriveKey drive, std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    bool ok = false;
    WithDrive(drive, [&](SimDrive& d) { ok = d.WriteMemory(address, bytes); });
    return ok;
}

// Reads little-endian: bytes 78 56 34 12 give 0x12345678. A failed read returns 0, which looks the
// same as a stored zero.
std::uint32_t Bench::ReadWord(DriveKey drive, std::uint32_t address) {
    const std::vector<std::uint8_t> bytes = ReadMemory(drive, address, 4);
    if (bytes.size() != 4) return 0;
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// Writes the value low byte first, the same order ReadWord reads.
bool Bench::WriteWord(DriveKey drive, std::uint32_t address, std::uint32_t value) {
    const std::vector<std::uint8_t> bytes = {
        static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
        static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return WriteMemory(drive, address, bytes);
}

std::optional<std::vector<std::uint8_t>> Bench::SuperBlockItem(DriveKey drive, std::uint32_t item) {
    std::optional<std::vector<std::uint8_t>> out;
    WithDrive(drive, [&](SimDrive& d) { out = d.SuperBlockItem(item); });
    return out;
}

// The buffer is count times kBlock bytes and is returned only when the read succeeds.
std::vector<std::uint8_t> Bench::ReadLogicalBlocks(DriveKey drive, std::uint64_t lba, std::uint32_t count) {
    std::vector<std::uint8_t> out;
    WithDrive(drive, [&](SimDrive& d) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(count) * SimDrive::kBlock);
        if (d.ReadBlocks(lba, count, bytes)) out = std::move(bytes);
    });
    return out;
}

std::optional<std::uint32_t> Bench::EfuseUnit(DriveKey drive, int index) {
    std::optional<std::uint32_t> out;
    WithDrive(drive, [&](SimDrive& d) { out = d.EfuseUnit(index); });
    return out;
}

namespace {

// A copy of what `read` gives of the drive; empty when there is no such drive.
template <class Read>
auto CopyOf(Bench& bench, DriveKey drive, Read read) {
    // The result type has reference and const removed and is value-initialised, so a missing drive
    // yields an empty vector.
    std::decay_t<decltype(read(std::declval<SimDrive&>()))> out{};
    bench.WithDrive(drive, [&](SimDrive& d) { out = read(d); });
    return out;
}

}  // namespace

std::vector<LlfCall> Bench::LlfCalls(DriveKey drive) {
    return CopyOf(*this, drive, [](SimDrive& d) { return d.llfCalls(); });
}

std::vector<int> Bench::RebootModes(DriveKey drive) {
    return CopyOf(*this, drive, [](SimDrive& d) { return d.rebootModes(); });
}

std::vector<BsInfoCall> Bench::BsInfoCalls(DriveKey drive) {
    return CopyOf(*this, drive, [](SimDrive& d) { return d.bsInfoCalls(); });
}

// False when there is no drive or the call cannot be faulted on that drive's bus. Otherwise the
// rule is added.
bool Bench::AddFault(DriveKey drive, std::string_view function, unsigned nthCall) {
    bool ok = false;
    WithDrive(drive, [&](SimDrive& d) {
        ok = IsFaultableCall(d.spec().bus, function);
        if (ok) d.faults().Add({std::string(function), nthCall});
    });
    return ok;
}

void Bench::ClearFaults(DriveKey drive) {
    WithDrive(drive, [&](SimDrive& d) { d.faults().Clear(); });
}

unsigned Bench::CallCount(DriveKey drive, std::string_view function) {
    unsigned out = 0;
    WithDrive(drive, [&](SimDrive& d) { out = d.faults().Calls(function); });
    return out;
}

std::map<std::string, unsigned, std::less<>> Bench::CallCounts(DriveKey drive) {
    std::map<std::string, unsigned, std::less<>> out;
    WithDrive(drive, [&](SimDrive& d) { out = d.faults().AllCalls(); });
    return out;
}

bool Bench::Reachable(DriveKey drive) {
    bool out = false;
    WithDrive(drive, [&](SimDrive& d) { out = Impl::Reachable(d); });
    return out;
}

// Records that the follower reboots with the leader. A drive cannot follow itself, and repeated
// pairs are each appended.
bool Bench::RebootWith(DriveKey drive, DriveKey with) {
    plat::CriticalSectionLock guard(impl_->lock);
    impl_->EnsureLoadedLocked();
    SimDrive* follower = impl_->Find(drive.library, drive.dev);
    SimDrive* leader = impl_->Find(with.library, with.dev);
    if (!follower || !leader || follower == leader) return false;
    impl_->rebootsWith.emplace_back(follower, leader);
    return true;
}

// Refused when either drive is missing or both keys name the same drive.
bool Bench::PlugInto(DriveKey drive, DriveKey place, std::uint32_t afterMs) {
    plat::CriticalSectionLock guard(impl_->lock);
    impl_->EnsureLoadedLocked();
    SimDrive* moving = impl_->Find(drive.library, drive.dev);
    const SimDrive* spot = impl_->Find(place.library, place.dev);
    if (!moving || !spot || moving == spot) return false;
    impl_->PlugInto(*moving, *spot, afterMs);
    return true;
}

// Returns false only when there is no such drive.
bool Bench::SetMdioBusyPolls(DriveKey drive, int polls) {
    return WithDrive(drive, [&](SimDrive& d) { d.SetMdioBusyPolls(polls); });
}

// The result is kept, and the destructor resets the bench so the next user starts unloaded.
ScopedBench::ScopedBench() : result_(TheBench().LoadDefault()) {}
ScopedBench::ScopedBench(std::string_view text) : result_(TheBench().LoadText(text)) {}
ScopedBench::~ScopedBench() { TheBench().Reset(); }

}  // namespace sim

// Reports the last load error without triggering a load. A successful load or Reset clears it.
std::wstring DeviceBackEndRefusal() { return TextAsLogged(sim::TheBench().LoadError()); }
