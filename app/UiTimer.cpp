/*
 * Keeps one QTimer per non-zero id, parented to the owner, and routes every timeout to the single
 * tick handler with that id. Set creates or restarts a timer, Kill stops and unmaps it, and Fire
 * calls the handler directly for a mapped id.
 */
#include "app/UiTimer.h"

#include <QTimer>
#include <algorithm>

namespace {
constexpr unsigned kMinimumElapseMs = 10;
}

UiTimerSet::UiTimerSet(QObject* owner, TickHandler onTick) : owner_(owner), onTick_(std::move(onTick)) {}

UiTimerSet::~UiTimerSet() {
    for (auto& [id, timer] : timers_) delete timer;
}

std::uintptr_t UiTimerSet::Set(std::uintptr_t id, unsigned elapseMs) {
    if (id == 0) return 0;
    // operator[] maps a new id to null, so a timer is made only once per id; a repeat Set just
    // restarts it.
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(owner_);
        QObject::connect(timer, &QTimer::timeout, owner_, [this, id] {
            if (onTick_) onTick_(id);
        });
    }
    // Example: Set(5, 0) ticks every 10 ms.
    timer->start(static_cast<int>(std::max(elapseMs, kMinimumElapseMs)));
    return id;
}

bool UiTimerSet::Kill(std::uintptr_t id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    it->second->stop();
    // A tick may be running right now (a handler that kills its own timer): delete later.
    it->second->deleteLater();
    // Once erased, IsRunning is false and Interval returns 0.
    timers_.erase(it);
    return true;
}

bool UiTimerSet::IsRunning(std::uintptr_t id) const { return timers_.count(id) != 0; }

int UiTimerSet::Interval(std::uintptr_t id) const {
    auto it = timers_.find(id);
    return it == timers_.end() ? 0 : it->second->interval();
}

bool UiTimerSet::Fire(std::uintptr_t id) {
    if (!IsRunning(id)) return false;
    if (onTick_) onTick_(id);
    return true;
}
