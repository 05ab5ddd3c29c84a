#include "simulator/windows/DeviceNodes.h"

#include <cwctype>

namespace sim {

bool SameTextNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i]))) return false;
    return true;
}

namespace {

std::optional<DevInstId> FindLocked(const std::map<DevInstId, DeviceNode>& nodes,
                                    const std::vector<DevInstId>& order, std::wstring_view instanceId) {
    for (DevInstId id : order) {
        auto it = nodes.find(id);
        if (it != nodes.end() && SameTextNoCase(it->second.instanceId, instanceId)) return id;
    }
    return std::nullopt;
}

}  // namespace

DevInstId DeviceNodes::Add(DeviceNode node) {
    std::lock_guard<std::mutex> lock(lock_);
    node.id = next_++;
    if (next_ == 0) next_ = 1;  // 0 is none
    node.children.clear();
    if (node.parent) {
        auto it = nodes_.find(node.parent);
        if (it == nodes_.end()) node.parent = 0;
        else it->second.children.push_back(node.id);
    }
    order_.push_back(node.id);
    DevInstId id = node.id;
    nodes_.emplace(id, std::move(node));
    return id;
}

DevInstId DeviceNodes::FindOrAdd(DeviceNode node) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (auto id = FindLocked(nodes_, order_, node.instanceId)) return *id;
    }
    // Nodes are only added, never removed, so a race here can at worst add a twin; the
    // bench builds its tree from one thread.
    return Add(std::move(node));
}

std::optional<DeviceNode> DeviceNodes::Get(DevInstId id) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return std::nullopt;
    return it->second;
}

std::optional<DevInstId> DeviceNodes::Find(std::wstring_view instanceId) const {
    std::lock_guard<std::mutex> lock(lock_);
    return FindLocked(nodes_, order_, instanceId);
}

std::vector<DevInstId> DeviceNodes::All() const {
    std::lock_guard<std::mutex> lock(lock_);
    return order_;
}

void DeviceNodes::SetPresent(DevInstId id, bool present) {
    Update(id, [present](DeviceNode& node) { node.present = present; });
}

void DeviceNodes::SetDisabled(DevInstId id, bool disabled) {
    Update(id, [disabled](DeviceNode& node) { node.disabled = disabled; });
}

bool DeviceNodes::Update(DevInstId id, const std::function<void(DeviceNode&)>& change) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = nodes_.find(id);
    if (it == nodes_.end()) return false;
    DeviceNode& node = it->second;
    const DevInstId parent = node.parent;
    std::vector<DevInstId> children = node.children;
    change(node);
    node.id = id;  // the tree's shape is not the caller's to change
    node.parent = parent;
    node.children = std::move(children);
    return true;
}

void DeviceNodes::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    nodes_.clear();
    order_.clear();
    // The numbers go on: an instance that a caller kept from before must not name a node
    // of the next tree.
    listsFail_ = false;
}

void DeviceNodes::SetListsFail(bool fail) {
    std::lock_guard<std::mutex> lock(lock_);
    listsFail_ = fail;
}

bool DeviceNodes::ListsFail() const {
    std::lock_guard<std::mutex> lock(lock_);
    return listsFail_;
}

DeviceNodes& TheDeviceNodes() {
    static auto* nodes = new DeviceNodes;  // never destroyed: late threads may still query it
    return *nodes;
}

}  // namespace sim
