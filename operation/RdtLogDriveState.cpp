#include "operation/RdtLogDriveState.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

// The round an unknown drive's end writes: any round ends what is armed, and its data is
// thrown away.
constexpr std::uint32_t kAnyRoundWord = 0x00030000;

struct PlaceOrder {
    bool operator()(const DriveListPlace& a, const DriveListPlace& b) const {
        return std::pair(a.listId, a.index) < std::pair(b.listId, b.index);
    }
};

std::mutex s_lock;
std::map<DriveListPlace, RdtLogDriveState, PlaceOrder> s_states;

}  // namespace

RdtLogDriveState RdtLogDriveRecord::Of(const DriveListPlace& place) {
    std::lock_guard<std::mutex> lock(s_lock);
    if (const auto found = s_states.find(place); found != s_states.end()) return found->second;
    // An object outside every list is a drive of its own; a listed one may be any drive of
    // an earlier list.
    if (place.listId <= 0) return {};
    for (const auto& [at, state] : s_states) {
        if (at.listId <= 0 || at.listId >= place.listId || state.Settled()) continue;
        RdtLogDriveState unknown;
        unknown.roundArmed = true;
        unknown.roundWord = kAnyRoundWord;
        unknown.logPartWay = true;
        unknown.unknown = true;
        return unknown;
    }
    return {};
}

void RdtLogDriveRecord::Set(const DriveListPlace& place, const RdtLogDriveState& state) {
    std::lock_guard<std::mutex> lock(s_lock);
    RdtLogDriveState known = state;
    known.unknown = false;
    // A settled drive stays in the record: that is what keeps it from an earlier list's.
    s_states[place] = known;
}

void RdtLogDriveRecord::Forget() {
    std::lock_guard<std::mutex> lock(s_lock);
    s_states.clear();
}
