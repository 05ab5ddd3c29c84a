#pragma once
// Window timers (SetTimer / KillTimer / OnTimer) over QTimer: a timer has a non-zero id,
// starting one again with the same id restarts it with the new period, and each tick calls
// the owner's handler with that id on the owner's thread.
#include <QObject>
#include <cstdint>
#include <functional>
#include <map>

class QTimer;

class UiTimerSet {
public:
    using TickHandler = std::function<void(std::uintptr_t id)>;

    UiTimerSet(QObject* owner, TickHandler onTick);
    ~UiTimerSet();
    UiTimerSet(const UiTimerSet&) = delete;
    UiTimerSet& operator=(const UiTimerSet&) = delete;

    // The id, or 0 when it cannot start (id 0).  A period below 10 ms runs at 10 ms, the
    // shortest period the original platform grants.
    std::uintptr_t Set(std::uintptr_t id, unsigned elapseMs);
    // False when no timer of that id runs.
    bool Kill(std::uintptr_t id);
    bool IsRunning(std::uintptr_t id) const;
    // The running timer's period, 0 when none.
    int Interval(std::uintptr_t id) const;
    // One tick now, as if the period had passed (tests, so they need not wait); false when
    // no timer of that id runs.
    bool Fire(std::uintptr_t id);

private:
    QObject* owner_;
    TickHandler onTick_;
    std::map<std::uintptr_t, QTimer*> timers_;  // owned by owner_ (Qt parent)
};
