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
    // The firmware keeps both across a restart of the program and a Scan, and another
    // program may have used the drive: nothing this program ran tells of it yet.
    RdtLogDriveState unknown;
    unknown.roundArmed = true;
    unknown.roundWord = kAnyRoundWord;
    unknown.logPartWay = true;
    unknown.unknown = true;
    return unknown;
}

void RdtLogDriveRecord::Set(const DriveListPlace& place, const RdtLogDriveState& state) {
    std::lock_guard<std::mutex> lock(s_lock);
    RdtLogDriveState known = state;
    known.unknown = false;
    s_states[place] = known;
}

void RdtLogDriveRecord::Forget() {
    std::lock_guard<std::mutex> lock(s_lock);
    s_states.clear();
}
