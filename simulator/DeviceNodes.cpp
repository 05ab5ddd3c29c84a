/*
 * Keeps a mutex-guarded map of device nodes by id, plus a list of ids in creation order. Add hands
 * out ids counting up from 1 and links each node to its parent. Get returns a copy. TheDeviceNodes
 * gives one process-wide instance.
 */
#include "simulator/DeviceNodes.h"

namespace sim {

DevInstId DeviceNodes::Add(DeviceNode node) {
    std::lock_guard<std::mutex> lock(lock_);
    // Ids start at 1, including after Clear, so 0 keeps meaning none. The first Add gets 1, the
    // second gets 2.
    node.id = next_++;
    // A node's children list is built only by later Adds naming it as parent.
    node.children.clear();
    if (node.parent) {
        auto it = nodes_.find(node.parent);
        // If the parent is unknown, the node becomes a root rather than pointing at a missing id.
        if (it == nodes_.end()) node.parent = 0;
        else it->second.children.push_back(node.id);
    }
    order_.push_back(node.id);
    DevInstId id = node.id;
    nodes_.emplace(id, std::move(node));
    return id;
}

std::optional<DeviceNode> DeviceNodes::Get(DevInstId id) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return std::nullopt;
    // Later SetPresent calls do not change a copy already returned.
    return it->second;
}

std::vector<DevInstId> DeviceNodes::All() const {
    std::lock_guard<std::mutex> lock(lock_);
    return order_;
}

void DeviceNodes::SetPresent(DevInstId id, bool present) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = nodes_.find(id);
    // An unknown id is ignored.
    if (it != nodes_.end()) it->second.present = present;
}

void DeviceNodes::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    nodes_.clear();
    order_.clear();
    next_ = 1;
}

}  // namespace sim

namespace sim {

DeviceNodes& TheDeviceNodes() {
    static auto* nodes = new DeviceNodes;  // never destroyed: late threads may still query it
    return *nodes;
}

}  // namespace sim
