// Device-tree calls that fail as a drive's fault plan says: a call about one of the drive's
// own nodes (its disk and the nodes above it up to its controller) counts on that drive.
#include "foundation/define.h"
#include "simulator/bench/BenchImpl.h"
#include "simulator/windows/DeviceNodes.h"

namespace sim {

namespace {

// The node is the drive's disk or one above it, short of the tree's root and the PCI root
// complex below it, which every drive shares.
bool HoldsNode(const SimDrive& drive, DevInstId node) {
    const DeviceNodes& tree = TheDeviceNodes();
    for (DevInstId id = drive.diskNode(); id;) {
        const auto n = tree.Get(id);
        const auto parent = n ? tree.Get(n->parent) : nullptr;
        if (!parent || parent->parent == 0) return false;
        if (id == node) return true;
        id = n->parent;
    }
    return false;
}

}  // namespace

bool Bench::Impl::TreeCallFails(const char* call, DevInstId node) {
    bool fails = false;
    for (const auto& d : drives)
        if (d->faults().PlansTreeCalls() && HoldsNode(*d, node) && d->faults().CountAndCheck(call)) fails = true;
    if (fails) ReportDebugMsg(L"%S -> fails as the bench plans\n", call);
    return fails;
}

}  // namespace sim
