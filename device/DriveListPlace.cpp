#include "device/DriveListPlace.h"

#include <atomic>

DriveListPlace DriveListPlace::Unlisted() {
    // Drive objects are built on the worker and on test threads alike.
    static std::atomic<std::int64_t> s_last{0};
    return {0, ++s_last};
}
