#pragma once
// A virtual clock that runs planned events once the program's sleeps reach their moment:
// a drive that leaves or comes back, a fault that starts, at a time within a step.
#include <cstdint>
#include <functional>
#include <map>

#include "platform/clock.h"

namespace optest {

class PlannedClock final : public plat::IClock {
public:
    explicit PlannedClock(plat::VirtualClock& base) : base_(base) { plat::SetClock(this); }
    ~PlannedClock() override { plat::SetClock(&base_); }
    PlannedClock(const PlannedClock&) = delete;
    PlannedClock& operator=(const PlannedClock&) = delete;
    void After(std::uint64_t ms, std::function<void()> event) { events_.emplace(base_.NowMs() + ms, std::move(event)); }
    std::uint64_t NowMs() override { return base_.NowMs(); }
    void SleepMs(std::uint32_t ms) override {
        base_.SleepMs(ms);
        while (!events_.empty() && events_.begin()->first <= base_.NowMs()) {
            auto event = std::move(events_.begin()->second);
            events_.erase(events_.begin());
            event();
        }
    }
    plat::LocalTime LocalNow() override { return base_.LocalNow(); }

private:
    plat::VirtualClock& base_;
    std::multimap<std::uint64_t, std::function<void()>> events_;
};

}  // namespace optest
