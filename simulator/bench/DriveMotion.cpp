// Drives in motion: a rebooted drive leaves the device tree and comes back after its planned
// delay on the platform clock, as the same instance, as a new one, on another port, or
// never; a drive whose node is disabled loses its disk until the node is enabled again; a
// drive planned to arrive late is plugged into its place after its delay.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "device/WinDeviceTree.h"
#include "platform/clock.h"
#include "platform/wformat.h"
#include "simulator/bench/BenchImpl.h"
#include "simulator/bench/PlacementKeys.h"
#include "simulator/windows/DeviceNodes.h"
#include "simulator/windows/TreeSchedule.h"

namespace sim {

namespace {

DeviceNodes& Tree() { return TheDeviceNodes(); }

DevInstId ParentOf(DevInstId id) {
    const auto node = Tree().Get(id);
    return node ? node->parent : 0;
}

// The drive shares its bridge with another drive of the bench, which keeps it in the tree.
bool SharesBridge(const std::vector<std::unique_ptr<SimDrive>>& drives, const SimDrive& drive) {
    return std::any_of(drives.begin(), drives.end(), [&](const auto& other) {
        return other.get() != &drive && ShareBridge(other->spec(), drive.spec());
    });
}

// The nodes that leave with the drive, the topmost first: what the drive brings into the
// tree when it is plugged in.
std::vector<DevInstId> MovingNodes(const std::vector<std::unique_ptr<SimDrive>>& drives, const SimDrive& drive) {
    const DriveNodeIds& ids = drive.nodes();
    switch (drive.spec().attach) {
    case Attach::PCIe: return {ids.device, drive.diskNode()};
    case Attach::AHCI: return {ids.device};
    case Attach::USB:
        if (SharesBridge(drives, drive)) return {ids.device};
        return {ParentOf(ids.device), ids.device};
    case Attach::AHCI_PORT: return {ids.ahciController, ids.device};
    }
    return {};
}

// A copy of the node from under `parent`, present, with no children yet.
DevInstId CopyUnder(DevInstId from, DevInstId parent, const std::function<void(DeviceNode&)>& change = {}) {
    const auto old = Tree().Get(from);
    if (!old) return 0;
    DeviceNode node = *old;
    node.parent = parent;
    node.present = true;
    node.disabled = false;
    if (change) change(node);
    return Tree().Add(std::move(node));
}

void SetInstance(DeviceNode& node, std::wstring instanceId) {
    node.instanceId = std::move(instanceId);
    for (DeviceInterface& itf : node.interfaces)
        itf.path = InterfacePathOf(node.instanceId, itf.classGuid);
}

// The node under `parent` for the port: an existing child with that address, else a copy
// of `like` there.
DevInstId PortNode(DevInstId parent, DevInstId like, std::uint32_t port) {
    if (const auto p = Tree().Get(parent))
        for (DevInstId child : p->children) {
            const auto c = Tree().Get(child);
            if (c && c->id != like) {
                const auto at = c->numberProps.find(SPDRP_ADDRESS);
                if (at != c->numberProps.end() && at->second == port) return child;
            }
        }
    return CopyUnder(like, parent, [&](DeviceNode& n) {
        SetInstance(n, n.instanceId + plat::Format(L"&P%u", port));
        n.numberProps[SPDRP_ADDRESS] = port;
        n.textProps[SPDRP_LOCATION_INFORMATION] = plat::Format(L"Channel %u", port);
    });
}

// The nodes that take the place of `moving` when the drive comes back on another port.
std::vector<DevInstId> ReturnOnPort(const SimDrive& drive, const std::vector<DevInstId>& moving, int port) {
    const auto p = static_cast<std::uint32_t>(port);
    if (drive.spec().attach == Attach::AHCI) {
        // Another channel of the same controller, the disk's address naming it.
        const DevInstId channel = PortNode(ParentOf(ParentOf(moving[0])), ParentOf(moving[0]), p);
        return {CopyUnder(moving[0], channel, [&](DeviceNode& n) {
            SetInstance(n, n.instanceId + plat::Format(L"&P%u", p));
            n.numberProps[SPDRP_ADDRESS] = p << 16;
        })};
    }
    // Behind a bridge: a bridge like its own on another port of the same hub (its own one
    // when it had the bridge to itself; a shared one stays with the other drive).
    const DevInstId disk = moving.back();
    const DevInstId old = ParentOf(disk);
    const DevInstId bridge = CopyUnder(old, ParentOf(old), [&](DeviceNode& n) {
        SetInstance(n, n.instanceId + plat::Format(L"&P%u", p));
        n.numberProps[SPDRP_ADDRESS] = p;
    });
    const DevInstId copy = CopyUnder(disk, bridge);
    if (moving.size() == 1) return {copy};
    return {bridge, copy};
}

// The drive's node ids with `moving` replaced by `now`.
void Renumber(SimDrive& drive, const std::vector<DevInstId>& moving, const std::vector<DevInstId>& now) {
    auto map = [&](DevInstId id) {
        const auto at = std::find(moving.begin(), moving.end(), id);
        return at == moving.end() ? id : now[static_cast<std::size_t>(at - moving.begin())];
    };
    DriveNodeIds ids = drive.nodes();
    ids.device = map(ids.device);
    ids.ahciController = map(ids.ahciController);
    drive.SetNodes(ids, map(drive.diskNode()));
}

void Return(SimDrive& drive, const std::vector<DevInstId>& moving) {
    const ReturnPlan& plan = drive.spec().returnPlan;
    std::vector<DevInstId> now;
    switch (plan.how) {
    case ReturnPlan::How::Never: return;
    case ReturnPlan::How::SameInstance:
        for (DevInstId id : moving) Tree().SetPresent(id, true);
        return;
    case ReturnPlan::How::NewInstance:
        // The same chain again under the same parent, with numbers the tree has not given.
        for (DevInstId id : moving) now.push_back(CopyUnder(id, now.empty() ? ParentOf(id) : now.back()));
        break;
    case ReturnPlan::How::OtherPort: now = ReturnOnPort(drive, moving, plan.port); break;
    }
    Renumber(drive, moving, now);
}

// Runs change under the bench's lock once ms have passed on the platform clock, unless the
// bench has been loaded again by then.
void Later(Bench::Impl& bench, std::uint32_t ms, std::function<void()> change) {
    const std::uint64_t load = bench.generation;
    TheTreeSchedule().At(plat::Clock().NowMs() + ms, [&bench, load, change = std::move(change)] {
        plat::CriticalSectionLock guard(bench.lock);
        if (bench.generation == load) change();
    });
}

}  // namespace

bool Bench::Impl::Reachable(const SimDrive& drive) {
    const auto node = Tree().Get(drive.openInstance());
    return node && node->present && !node->disabled;
}

void Bench::Impl::Depart(SimDrive& drive) {
    const ReturnPlan& plan = drive.spec().returnPlan;
    if (!plan.Moves()) return;
    const std::vector<DevInstId> moving = MovingNodes(drives, drive);
    for (DevInstId id : moving) Tree().SetPresent(id, false);
    if (plan.how == ReturnPlan::How::Never) return;
    SimDrive* d = &drive;
    Later(*this, plan.afterMs, [d, moving] { Return(*d, moving); });
}

void Bench::Impl::ArriveLater(SimDrive& drive) {
    const std::uint32_t ms = drive.spec().returnPlan.arriveAfterMs;
    if (ms == 0) return;
    const std::vector<DevInstId> moving = MovingNodes(drives, drive);
    for (DevInstId id : moving) Tree().SetPresent(id, false);
    Later(*this, ms, [moving] {
        for (DevInstId id : moving) Tree().SetPresent(id, true);
    });
}

void Bench::Impl::PlugInto(SimDrive& drive, const SimDrive& place, std::uint32_t afterMs) {
    SimDrive* d = &drive;
    const SimDrive* p = &place;
    Later(*this, afterMs, [this, d, p] {
        const std::vector<DevInstId> moving = MovingNodes(drives, *d);
        const std::vector<DevInstId> spot = MovingNodes(drives, *p);
        const auto top = Tree().Get(spot.front());
        if (moving.empty() || !top) return;
        // Under the parent of the place's topmost node, with its address (the bay, the
        // SATA port), as new instances.
        const auto address = top->numberProps.find(SPDRP_ADDRESS);
        std::vector<DevInstId> now;
        for (DevInstId id : moving) {
            const bool first = now.empty();
            now.push_back(CopyUnder(id, first ? top->parent : now.back(), [&](DeviceNode& n) {
                if (!first) return;
                if (address != top->numberProps.end()) n.numberProps[SPDRP_ADDRESS] = address->second;
                SetInstance(n, n.instanceId + plat::Format(L"&IN%u&%u", top->id,
                                                           address != top->numberProps.end() ? address->second : 0u));
            }));
        }
        for (DevInstId id : moving) Tree().SetPresent(id, false);
        Renumber(*d, moving, now);
    });
}

void Bench::Impl::Reboot(SimDrive& drive, std::uint8_t mode) {
    drive.Reboot(mode);
    Depart(drive);
    for (const auto& [follower, leader] : rebootsWith)
        if (leader == &drive) {
            follower->Reboot(mode);
            Depart(*follower);
        }
}

void Bench::Impl::OnNodeEnabled(DevInstId node, bool enabled) {
    for (const auto& d : drives) {
        if (d->openInstance() != node) continue;
        // What hangs below the drive's node goes with its driver, and comes back with it.
        std::vector<DevInstId> below = MovingNodes(drives, *d);
        below.erase(below.begin(), std::find(below.begin(), below.end(), node) + 1);
        const ReturnPlan& plan = d->spec().returnPlan;
        if (!enabled) {
            for (DevInstId id : below) Tree().SetPresent(id, false);
        } else if (plan.how != ReturnPlan::How::Never) {
            Later(*this, plan.afterMs, [below] {
                for (DevInstId id : below) Tree().SetPresent(id, true);
            });
        }
    }
}

}  // namespace sim
