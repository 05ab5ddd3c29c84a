/*
 * Provides the program's clocks: a real one built on steady_clock, thread sleeps and local time,
 * and a virtual one for tests whose time moves only when it is slept on or advanced. Clock()
 * returns the clock installed by SetClock, or the real one when none is. GetTickCount and Sleep
 * both go through Clock(), so installing a VirtualClock puts every caller of them on its time.
 */
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace plat {

std::uint64_t RealClock::NowMs() {
    using namespace std::chrono;
    // steady_clock is monotonic, but its epoch is unspecified, so only differences between
    // readings mean anything.
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealClock::SleepMs(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

LocalTime RealClock::LocalNow() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm tm{};
    localtime_r(&t, &tm);
    LocalTime lt;
    lt.year = tm.tm_year + 1900;
    lt.month = tm.tm_mon + 1;
    lt.dayOfWeek = tm.tm_wday;
    lt.day = tm.tm_mday;
    lt.hour = tm.tm_hour;
    lt.minute = tm.tm_min;
    lt.second = tm.tm_sec;
    // Milliseconds within the second, taken from the same instant as t.
    lt.milliseconds = static_cast<int>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    return lt;
}

VirtualClock::VirtualClock(std::uint64_t startMs) : now_(startMs), start_(startMs) {}

std::uint64_t VirtualClock::NowMs() { return now_.load(); }

void VirtualClock::SleepMs(std::uint32_t ms) {
    now_.fetch_add(ms);
    slept_.fetch_add(ms);
    std::this_thread::yield();  // let other threads that wait on the same clock move
}

void VirtualClock::Advance(std::uint64_t ms) { now_.fetch_add(ms); }

LocalTime VirtualClock::LocalNow() {
    // Example: 90,500 ms after start, s = 90 + 11,045 = 11,135, which gives 03:05:35.500 on day 2.
    std::uint64_t s = (now_.load() - start_) / 1000 + 3 * 3600 + 4 * 60 + 5;
    LocalTime lt;
    lt.year = 2026;
    lt.month = 1;
    lt.day = 2 + static_cast<int>(s / 86400);  // tests run for far less than a month
    s %= 86400;
    lt.hour = static_cast<int>(s / 3600);
    lt.minute = static_cast<int>(s / 60 % 60);
    lt.second = static_cast<int>(s % 60);
    lt.milliseconds = static_cast<int>((now_.load() - start_) % 1000);
    return lt;
}

namespace {
RealClock& Real() {
    static RealClock* real = new RealClock;  // never destroyed: late threads may still sleep
    return *real;
}
std::atomic<IClock*> g_clock{nullptr};
}  // namespace

IClock& Clock() {
    IClock* c = g_clock.load(std::memory_order_acquire);
    return c ? *c : Real();
}

// Passing null returns to the real clock. The installed clock is not owned here and must outlive
// every use of Clock().
void SetClock(IClock* clock) { g_clock.store(clock, std::memory_order_release); }

// Truncated to 32 bits, so the value wraps after about 49.7 days of the clock's count.
std::uint32_t GetTickCount() { return static_cast<std::uint32_t>(Clock().NowMs()); }

void Sleep(std::uint32_t ms) { Clock().SleepMs(ms); }

}  // namespace plat
