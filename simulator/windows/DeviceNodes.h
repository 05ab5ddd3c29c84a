#pragma once
// The simulated Windows device tree: device instances with their parent and children,
// instance identifiers, registry properties, device interfaces, USB hub ports, drivers and
// the enable state.  The bench builds the nodes for its drives (BuildDriveNodes); the
// SetupDi/CM and device I/O stand-ins read them.  Thread-safe.
//
// Stored nodes never change: a change replaces the node, so a reader shares the node it
// asked for (and the tree's list of nodes) instead of copying it, and what it holds stays
// as it was when it asked.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace sim {

using DevInstId = std::uint32_t;  // DEVINST; 0 is none

// The root of the tree, which CM_Locate_DevNode gives for no identifier.
inline constexpr const wchar_t* kRootInstanceId = L"HTREE\\ROOT\\0";

struct DeviceInterface {
    std::wstring classGuid;  // "{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}", any case
    std::wstring path;       // what CreateFileW opens
};

struct DriverInfo {  // one entry of the node's compatible-driver list
    std::wstring description;
    std::uint64_t version = 0;  // four 16-bit parts, most significant first
    std::uint64_t date = 0;     // FILETIME: 100 ns since 1601-01-01 UTC
};

struct DeviceNode {
    DevInstId id = 0;
    DevInstId parent = 0;
    std::vector<DevInstId> children;  // in sibling order
    std::wstring instanceId;          // "PCI\\VEN_1D9F&DEV_2210\\4&1A2B3C4D&0&0008"
    // A node that is not present has left the tree: the CM calls and present-device lists
    // no longer see it.
    bool present = true;
    // Registry properties by SPDRP_* number: text, multi-string or number.  SPDRP_CLASS,
    // SPDRP_CLASSGUID and SPDRP_ENUMERATOR_NAME follow from setupClass and instanceId
    // unless given here.
    std::map<std::uint32_t, std::wstring> textProps;
    std::map<std::uint32_t, std::vector<std::wstring>> multiProps;
    std::map<std::uint32_t, std::uint32_t> numberProps;
    std::wstring setupClass;  // "DiskDrive", "SCSIAdapter", "HDC", "USB", "System"
    std::vector<DeviceInterface> interfaces;
    // A USB hub's port count (0: not a hub).  The device on port p is the present child
    // whose SPDRP_ADDRESS is p.
    int hubPorts = 0;
    bool disabled = false;            // problem CM_PROB_DISABLED
    bool changeNeedsReboot = false;   // an enable or disable asks for a restart
    std::vector<DriverInfo> drivers;
};

// A node as the tree held it when it was asked for; null for an unknown id.
using NodeRef = std::shared_ptr<const DeviceNode>;
// Every node in creation order.
using NodeList = std::shared_ptr<const std::vector<NodeRef>>;

class DeviceNodes {
public:
    // Adds a node under parent (0: a root node) and returns its id, a number this tree has
    // not handed out before.
    DevInstId Add(DeviceNode node);
    // The node with node.instanceId (compared without case), added when there is none.
    DevInstId FindOrAdd(DeviceNode node);
    NodeRef Get(DevInstId id) const;
    std::optional<DevInstId> Find(std::wstring_view instanceId) const;  // without case
    std::vector<DevInstId> All() const;  // in creation order
    // The nodes in creation order, made again only after the tree has changed.  version
    // (when given) receives the Version() that the list shows, generation a number that
    // changes with every Clear: what belongs to one tree and not to the next.
    NodeList Nodes(std::uint64_t* version = nullptr, std::uint64_t* generation = nullptr) const;
    // A number that changes with every change of the tree: what was derived from it stays
    // good while the number is the same.
    std::uint64_t Version() const;
    void SetPresent(DevInstId id, bool present);
    void SetDisabled(DevInstId id, bool disabled);
    // Changes a node's data; its id, parent and children stay.  False for an unknown id.
    // change runs under the tree's lock and must not call back into it.
    bool Update(DevInstId id, const std::function<void(DeviceNode&)>& change);
    // Removes every node (and clears SetListsFail).  Numbers are never handed out twice, so
    // a DEVINST kept from before names nothing afterwards (CR_INVALID_DEVNODE).
    void Clear();

    // A fault: while set, every device information set (SetupDiGetClassDevs) fails.
    void SetListsFail(bool fail);
    bool ListsFail() const;

private:
    // Under lock_: the tree has changed.
    void ChangedLocked();

    mutable std::mutex lock_;
    std::unordered_map<DevInstId, NodeRef> nodes_;
    std::vector<DevInstId> order_;
    mutable NodeList list_;  // of order_, made when first asked for after a change
    std::uint64_t version_ = 0;
    std::uint64_t generation_ = 0;  // of Clear
    DevInstId next_ = 1;
    bool listsFail_ = false;
};

// The process's device tree.  The bench fills it when it loads its drives.
DeviceNodes& TheDeviceNodes();

// Instance identifiers and GUID texts compare without case.
bool SameTextNoCase(std::wstring_view a, std::wstring_view b);

}  // namespace sim
