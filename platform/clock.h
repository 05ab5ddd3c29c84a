#pragma once
// Every wait and every time stamp of the program goes through this interface: the program
// runs on real time, tests install a virtual clock so that long waits (LLF polls, eFuse
// steps) pass instantly, and the simulated drives advance on the same clock.
#include <atomic>
#include <cstdint>

namespace plat {

struct LocalTime {  // as SYSTEMTIME
    int year = 0, month = 0, dayOfWeek = 0, day = 0, hour = 0, minute = 0, second = 0, milliseconds = 0;
};

class IClock {
public:
    virtual ~IClock() = default;
    virtual std::uint64_t NowMs() = 0;           // monotonic milliseconds
    virtual void SleepMs(std::uint32_t ms) = 0;
    virtual LocalTime LocalNow() = 0;
};

class RealClock final : public IClock {
public:
    std::uint64_t NowMs() override;
    void SleepMs(std::uint32_t ms) override;
    LocalTime LocalNow() override;
};

// Time moves only when someone sleeps or a test advances it.  Thread-safe.
class VirtualClock final : public IClock {
public:
    explicit VirtualClock(std::uint64_t startMs = 1000000);
    std::uint64_t NowMs() override;
    void SleepMs(std::uint32_t ms) override;  // advances time, returns at once
    LocalTime LocalNow() override;            // 2026-01-02 03:04:05 plus elapsed time
    void Advance(std::uint64_t ms);
    std::uint64_t TotalSleptMs() const { return slept_.load(); }

private:
    std::atomic<std::uint64_t> now_;
    std::uint64_t start_;
    std::atomic<std::uint64_t> slept_{0};
};

IClock& Clock();
// Installs a clock for the whole process (nullptr: back to real time).  The clock must
// outlive every thread that may still sleep on it.
void SetClock(IClock* clock);

// The two calls the ported code makes.
std::uint32_t GetTickCount();
void Sleep(std::uint32_t ms);

// Installs a virtual clock for the lifetime of the object (tests).
class ScopedVirtualClock {
public:
    ScopedVirtualClock() { SetClock(&clock_); }
    ~ScopedVirtualClock() { SetClock(nullptr); }
    VirtualClock& clock() { return clock_; }

private:
    VirtualClock clock_;
};

}  // namespace plat
