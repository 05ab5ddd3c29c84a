#pragma once
// Which drive of the run a drive object stands for, in numbers that never repeat in a run:
// the device list that holds it (the lParam of that list's WM_UPDATE_DEVICE_LIST, counted
// from 1) and its index in that list.  An object no list holds (built outside the worker)
// has list 0 and an index of its own that no other such object of the run has.  Neither a
// freed object's address nor a serial number (equal or blank on two drives) tells drives
// apart in the same way.
#include <cstdint>

struct DriveListPlace {
    std::int64_t listId = 0;
    std::int64_t index = 0;
    bool operator==(const DriveListPlace&) const = default;

    // The next place of an object no device list holds.
    static DriveListPlace Unlisted();
};
