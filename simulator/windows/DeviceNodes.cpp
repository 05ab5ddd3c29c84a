#include "simulator/windows/DeviceNodes.h"

#include <cwctype>

namespace sim {

bool SameTextNoCase(std::wstring_view a, std::wstring_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] &&
            std::towupper(static_cast<wint_t>(a[i])) != std::towupper(static_cast<wint_t>(b[i])))
            return false;
    return true;
}

namespace {

// A device that came back under its old identifier is the present one of the two.
std::optional<DevInstId> FindLocked(const std::unordered_map<DevInstId, NodeRef>& nodes,
                                    const std::vector<DevInstId>& order, std::wstring_view instanceId) {
    std::optional<DevInstId> gone;
    for (DevInstId id : order) {
        auto it = nodes.find(id);
        if (it == nodes.end() || !SameTextNoCase(it->second->instanceId, instanceId)) continue;
        if (it->second->present) return id;
        if (!gone) gone = id;
    }
    return gone;
}

}  // namespace

void DeviceNodes::ChangedLocked() {
    ++version_;
    list_.reset();
}

DevInstId DeviceNodes::Add(DeviceNode node) {
    std::lock_guard<std::mutex> lock(lock_);
    node.id = next_++;
    if (next_ == 0) next_ = 1;  // 0 is none
    node.children.clear();
    if (node.parent) {
        auto it = nodes_.find(node.parent);
        if (it == nodes_.end()) {
            node.parent = 0;
        } else {
            auto parent = std::make_shared<DeviceNode>(*it->second);
            parent->children.push_back(node.id);
            it->second = std::move(parent);
        }
    }
    order_.push_back(node.id);
    const DevInstId id = node.id;
    nodes_.emplace(id, std::make_shared<const DeviceNode>(std::move(node)));
    ChangedLocked();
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

NodeRef DeviceNodes::Get(DevInstId id) const {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : it->second;
}

std::optional<DevInstId> DeviceNodes::Find(std::wstring_view instanceId) const {
    std::lock_guard<std::mutex> lock(lock_);
    return FindLocked(nodes_, order_, instanceId);
}

std::vector<DevInstId> DeviceNodes::All() const {
    std::lock_guard<std::mutex> lock(lock_);
    return order_;
}

NodeList DeviceNodes::Nodes(std::uint64_t* version, std::uint64_t* generation) const {
    std::lock_guard<std::mutex> lock(lock_);
    if (version) *version = version_;
    if (generation) *generation = generation_;
    if (!list_) {
        auto list = std::make_shared<std::vector<NodeRef>>();
        list->reserve(order_.size());
        for (DevInstId id : order_) list->push_back(nodes_.at(id));
        list_ = std::move(list);
    }
    return list_;
}

std::uint64_t DeviceNodes::Version() const {
    std::lock_guard<std::mutex> lock(lock_);
    return version_;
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
    auto node = std::make_shared<DeviceNode>(*it->second);
    change(*node);
    node->id = id;  // the tree's shape is not the caller's to change
    node->parent = it->second->parent;
    node->children = it->second->children;
    it->second = std::move(node);
    ChangedLocked();
    return true;
}

void DeviceNodes::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    nodes_.clear();
    order_.clear();
    // The numbers go on: an instance that a caller kept from before must not name a node
    // of the next tree.
    listsFail_ = false;
    ++generation_;
    ChangedLocked();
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
