#pragma once
// What a log run left in a drive's firmware for the next log to end first, kept for each
// drive by its place in the run's device lists.  The QM4340 family's firmware answers its
// RDT log and its whole-system log on the same execute: a written RDT round waits for the
// next execute, whichever log sends it, and the whole-system log hands out one cycle per
// execute and keeps its place between runs.  Neither can be told from the answer's bytes,
// and the firmware keeps both across a Scan, when the drive's objects and place are new,
// and across a restart of the program, which keeps nothing of them.
// The worker and the tests reach the record from their own threads.
#include <cstdint>

#include "device/DriveListPlace.h"

struct RdtLogDriveState {
    // An RDT round was written and no execute has taken it since; the words it was
    // written with.
    bool roundArmed = false;
    std::uint32_t selectorWord = 0;
    std::uint32_t roundWord = 0;
    // The whole-system log stands after its first cycle: an execute was taken and the
    // cycle with the last tag was not read since.
    bool logPartWay = false;
    // Not known for this drive: this program has kept nothing for its place yet, and a
    // round or a log part way may have been left in it (by an earlier program, or while
    // it stood under another place).
    bool unknown = false;

    bool Settled() const { return !roundArmed && !logPartWay; }
};

class RdtLogDriveRecord {
public:
    // The state of the drive at place.  A place the record holds nothing for is unknown
    // (both a round and a log part way, the round of CH0 CE0, round 0) until a run of
    // this program keeps what it left there.
    static RdtLogDriveState Of(const DriveListPlace& place);
    // What the program knows of the drive at place now (unknown is not kept).
    static void Set(const DriveListPlace& place, const RdtLogDriveState& state);
    // The worker numbers its lists from 1 again: places kept before name no drive of it.
    static void Forget();
};
