#pragma once
// Re-entrant lock in the shape of a Win32 critical section.  Initialize/Delete only mark
// its life for the start-up order; they never destroy the mutex, so a thread that
// outlives the program's shut-down can still enter it.  Process-wide ones are made with
// MakeProcessLock and never destroyed at all.
#include <atomic>
#include <mutex>

namespace plat {

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Initialize() { alive_.store(true); }
    void Delete() { alive_.store(false); }
    bool IsInitialized() const { return alive_.load(); }

    void Enter() { m_.lock(); }
    void Leave() { m_.unlock(); }
    bool TryEnter() { return m_.try_lock(); }

    // BasicLockable, so std::lock_guard / std::unique_lock work.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_;
    std::atomic<bool> alive_{false};
};

class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~CriticalSectionLock() { cs_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& cs_;
};

// A process-wide lock that is never destroyed (static destructors run while a late
// worker may still hold it).
inline CriticalSection& MakeProcessLock() { return *new CriticalSection; }

}  // namespace plat
