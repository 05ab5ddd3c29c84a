// The record of what log runs left in each drive: a drive's own entry stands; a drive of a
// later device list without one may be any drive an earlier list left unended; an object
// outside every list is only itself.
#include <gtest/gtest.h>

#include <vector>

#include "operation/RdtLogDriveState.h"

namespace {

struct Entry {
    DriveListPlace place;
    bool armed, partWay;
};
struct Case {
    const char* name;
    std::vector<Entry> entries;
    DriveListPlace asked;
    bool armed, partWay, unknown;
};

TEST(RdtLogDriveRecordTest, ADriveIsWhatItsOwnEntrySaysOrWhatAnEarlierListLeftUnended) {
    const Case cases[] = {
        {"nothing kept", {}, {1, 0}, false, false, false},
        {"its own entry", {{{1, 0}, false, true}}, {1, 0}, false, true, false},
        {"another drive of its list", {{{1, 0}, true, true}}, {1, 1}, false, false, false},
        {"a later list after one left unended", {{{1, 0}, false, true}}, {2, 3}, true, true, true},
        {"a later list after an armed round", {{{1, 2}, true, false}}, {3, 0}, true, true, true},
        {"a later list after everything was ended", {{{1, 0}, false, false}}, {2, 0}, false, false, false},
        {"its own entry over an earlier list's", {{{1, 0}, false, true}, {{2, 0}, false, false}}, {2, 0}, false, false,
         false},
        {"an earlier list is not a later one's", {{{2, 0}, false, true}}, {1, 0}, false, false, false},
        {"an object outside every list", {{{1, 0}, false, true}, {{0, 7}, false, true}}, {0, 8}, false, false, false},
        {"an earlier object outside every list", {{{0, 7}, true, true}}, {1, 0}, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RdtLogDriveRecord::Forget();
        for (const Entry& e : c.entries) {
            RdtLogDriveState state;
            state.roundArmed = e.armed;
            state.logPartWay = e.partWay;
            RdtLogDriveRecord::Set(e.place, state);
        }
        const RdtLogDriveState state = RdtLogDriveRecord::Of(c.asked);
        EXPECT_EQ(state.roundArmed, c.armed);
        EXPECT_EQ(state.logPartWay, c.partWay);
        EXPECT_EQ(state.unknown, c.unknown);
    }
    RdtLogDriveRecord::Forget();
}

// An unknown drive that ended one of the two is known from then on, and not unknown again.
TEST(RdtLogDriveRecordTest, WhatIsKeptForAnUnknownDriveIsKnown) {
    RdtLogDriveRecord::Forget();
    RdtLogDriveState left;
    left.logPartWay = true;
    RdtLogDriveRecord::Set({1, 0}, left);
    RdtLogDriveState state = RdtLogDriveRecord::Of({2, 0});
    ASSERT_TRUE(state.unknown);
    state.roundArmed = false;
    RdtLogDriveRecord::Set({2, 0}, state);
    state = RdtLogDriveRecord::Of({2, 0});
    EXPECT_FALSE(state.unknown);
    EXPECT_FALSE(state.roundArmed);
    EXPECT_TRUE(state.logPartWay);
    RdtLogDriveRecord::Forget();
}

}  // namespace
