#pragma once
// Changes of the device tree planned for a time on the platform clock: a rebooted or
// re-enabled drive coming back.  The tree's entry points run what has come due before they
// answer, so a caller that waits on the (virtual) clock and asks again sees the change.
// Thread-safe; an action runs outside the schedule's lock and may take the bench's.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace sim {

class TreeSchedule {
public:
    void At(std::uint64_t dueMs, std::function<void()> action);
    // Runs, in time order, every action whose time has come.  Costs one clock read while
    // nothing is due.
    void RunDue();
    void Clear();
    bool Empty() const;

private:
    static constexpr std::uint64_t kNone = ~0ull;
    mutable std::mutex lock_;
    std::multimap<std::uint64_t, std::function<void()>> actions_;
    std::atomic<std::uint64_t> next_{kNone};
};

TreeSchedule& TheTreeSchedule();

// Told, once the class installer has enabled or disabled a node, of the node and its new
// state (the bench's drives follow the nodes they are opened by).  It runs as a change due
// at once, outside the installer's locks.
using EnableHook = std::function<void(std::uint32_t node, bool enabled)>;
void SetEnableHook(EnableHook hook);
void NoteEnabled(std::uint32_t node, bool enabled);

// Asked by the device-tree and device I/O calls about one node (those IsTreeCall names):
// whether this call fails as the bench plans it for a drive the node belongs to.  It runs
// before the entry point takes any lock of its own.
using TreeFaultHook = std::function<bool(const char* call, std::uint32_t node)>;
void SetTreeFaultHook(TreeFaultHook hook);
bool TreeCallFails(const char* call, std::uint32_t node);

// What every device-tree and device I/O entry point calls first.
inline void RunDueTreeChanges() { TheTreeSchedule().RunDue(); }

}  // namespace sim
