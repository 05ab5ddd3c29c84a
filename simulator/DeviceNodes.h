#pragma once
// The simulated Windows device tree: device instances with their parent and children,
// instance identifiers and registry properties.  The bench builds the nodes for its drives;
// the SetupDi/CM stand-ins read them.  Thread-safe.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

using DevInstId = std::uint32_t;  // DEVINST; 0 is none

struct DeviceNode {
    DevInstId id = 0;
    DevInstId parent = 0;
    std::vector<DevInstId> children;  // in sibling order
    std::wstring instanceId;          // "PCI\\VEN_1D9F&DEV_2210\\4&1A2B3C4D&0&0008"
    bool present = true;
    // Registry properties by SPDRP_* number: text, multi-string or number.
    std::map<std::uint32_t, std::wstring> textProps;
    std::map<std::uint32_t, std::vector<std::wstring>> multiProps;
    std::map<std::uint32_t, std::uint32_t> numberProps;
    std::wstring setupClass;  // "DiskDrive", "SCSIAdapter", "HDC", "USB", "System"
};

class DeviceNodes {
public:
    // Adds a node under parent (0: a root node) and returns its id.
    DevInstId Add(DeviceNode node);
    std::optional<DeviceNode> Get(DevInstId id) const;
    std::vector<DevInstId> All() const;  // in creation order
    void SetPresent(DevInstId id, bool present);
    void Clear();

private:
    mutable std::mutex lock_;
    std::map<DevInstId, DeviceNode> nodes_;
    std::vector<DevInstId> order_;
    DevInstId next_ = 1;
};

}  // namespace sim

namespace sim {

// The process's device tree.  The bench fills it when it loads its drives.
DeviceNodes& TheDeviceNodes();

}  // namespace sim
