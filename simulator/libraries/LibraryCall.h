#pragma once
// The frame of every library entry point that addresses a drive: find the drive by its
// device number, count the call and consult the fault plan, check that the drive is open,
// then run the handler.  Failures are logged; no exception leaves an entry point.
#include <exception>

#include "foundation/define.h"
#include "simulator/bench/BenchImpl.h"
#include "simulator/windows/TreeSchedule.h"

namespace sim {

// Closing: the close, which a drive that has left the device tree still takes (the handle
// goes); every other call fails while the drive is away.
enum class NeedsOpen { Yes, No, Closing };

template <class Handler>
int DriveCall(Library library, const char* function, int dev, NeedsOpen needsOpen, Handler&& handler) noexcept {
    try {
        RunDueTreeChanges();
        Bench::Impl& bench = TheBench().impl();
        plat::CriticalSectionLock guard(bench.lock);
        bench.EnsureLoadedLocked();
        SimDrive* drive = bench.Find(library, dev);
        if (!drive) {
            ReportDebugMsg(L"%S -> [DEV %d] no such device (%u in the list)\n", function, dev,
                           bench.List(library).size());
            return 0;
        }
        drive->RunJobToNow();
        if (needsOpen != NeedsOpen::Closing && !Bench::Impl::Reachable(*drive)) {
            ReportDebugMsg(L"%S -> [DEV %d] the device is not in the device tree\n", function, dev);
            return 0;
        }
        if (drive->faults().CountAndCheck(function)) {
            ReportDebugMsg(L"%S -> [DEV %d] fails as the bench plans\n", function, dev);
            return 0;
        }
        if (needsOpen == NeedsOpen::Yes && drive->openDepth() <= 0) {
            ReportDebugMsg(L"%S -> [DEV %d] device is not open\n", function, dev);
            return 0;
        }
        if (!handler(*drive)) {
            ReportDebugMsg(L"%S -> [DEV %d] refused\n", function, dev);
            return 0;
        }
        return 1;
    } catch (const std::exception& e) {
        ReportDebugMsg(L"%S -> [DEV %d] failed: %S\n", function, dev, e.what());
    } catch (...) {
        ReportDebugMsg(L"%S -> [DEV %d] failed\n", function, dev);
    }
    return 0;
}

// Runs fn under the bench lock for the calls that address no drive (scans, disk calls).
template <class Fn>
int BenchCall(const char* function, Fn&& fn) noexcept {
    try {
        RunDueTreeChanges();
        Bench::Impl& bench = TheBench().impl();
        plat::CriticalSectionLock guard(bench.lock);
        bench.EnsureLoadedLocked();
        return fn(bench) ? 1 : 0;
    } catch (const std::exception& e) {
        ReportDebugMsg(L"%S -> failed: %S\n", function, e.what());
    } catch (...) {
        ReportDebugMsg(L"%S -> failed\n", function);
    }
    return 0;
}

}  // namespace sim
