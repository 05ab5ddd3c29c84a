/*
 * Keeps actions ordered by due time on the platform clock and runs those whose time has come when
 * RunDue is called. next_ mirrors the earliest due time in an atomic, so RunDue can return with no
 * lock taken when nothing is scheduled. Due actions are moved out under the lock and run after it
 * is released, so an action may schedule further actions. A second mutex guards the enable hook
 * and the tree-fault hook; NoteEnabled queues the enable hook as an action due now, and
 * TreeCallFails asks the fault hook, each copying the hook out before calling it.
 */
#include "simulator/windows/TreeSchedule.h"

#include <vector>

#include "platform/clock.h"

namespace sim {

void TreeSchedule::At(std::uint64_t dueMs, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(lock_);
    actions_.emplace(dueMs, std::move(action));
    // After the insert, begin() is the earliest action because the multimap sorts by due time, so
    // next_ keeps holding the earliest due time. Actions with equal times keep their insertion
    // order.
    next_.store(actions_.begin()->first, std::memory_order_release);
}

void TreeSchedule::RunDue() {
    // With nothing scheduled there is no clock read and no lock.
    if (next_.load(std::memory_order_acquire) == kNone) return;
    const std::uint64_t now = plat::Clock().NowMs();
    if (now < next_.load(std::memory_order_acquire)) return;
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // upper_bound(now) takes in actions due exactly now: an action due at 100 runs when now is
        // 100.
        auto end = actions_.upper_bound(now);
        for (auto it = actions_.begin(); it != end; ++it) due.push_back(std::move(it->second));
        actions_.erase(actions_.begin(), end);
        next_.store(actions_.empty() ? kNone : actions_.begin()->first, std::memory_order_release);
    }
    // The actions run outside the lock, so one may call At, or take the bench's lock, without
    // deadlocking on the schedule.
    for (auto& action : due) action();
}

void TreeSchedule::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    actions_.clear();
    next_.store(kNone, std::memory_order_release);
}

bool TreeSchedule::Empty() const {
    std::lock_guard<std::mutex> lock(lock_);
    return actions_.empty();
}

TreeSchedule& TheTreeSchedule() {
    static auto* schedule = new TreeSchedule;  // never destroyed: late threads may still ask
    return *schedule;
}

namespace {

struct Hook {
    std::mutex lock;
    EnableHook hook;
    TreeFaultHook faults;
};

Hook& TheHook() {
    static auto* hook = new Hook;  // never destroyed, as the schedule
    return *hook;
}

}  // namespace

void SetEnableHook(EnableHook hook) {
    std::lock_guard<std::mutex> lock(TheHook().lock);
    TheHook().hook = std::move(hook);
}

void NoteEnabled(std::uint32_t node, bool enabled) {
    EnableHook hook;
    {
        std::lock_guard<std::mutex> lock(TheHook().lock);
        // The hook is copied under the lock and called after it is released, so SetEnableHook can
        // replace it meanwhile without racing the call.
        hook = TheHook().hook;
    }
    // The action is due at the current time, so the next RunDue from any entry point runs it.
    // Nothing is queued while no hook is set.
    if (hook) TheTreeSchedule().At(plat::Clock().NowMs(), [hook, node, enabled] { hook(node, enabled); });
}

void SetTreeFaultHook(TreeFaultHook hook) {
    std::lock_guard<std::mutex> lock(TheHook().lock);
    TheHook().faults = std::move(hook);
}

bool TreeCallFails(const char* call, std::uint32_t node) {
    TreeFaultHook hook;
    {
        std::lock_guard<std::mutex> lock(TheHook().lock);
        hook = TheHook().faults;
    }
    // With no fault hook installed, no call fails.
    return hook && hook(call, node);
}

}  // namespace sim
