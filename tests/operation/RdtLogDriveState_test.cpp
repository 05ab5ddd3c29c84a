// The record of what log runs left in each drive: a drive's own entry stands; a drive this
// program has kept nothing for (a new program's, a new list's, an object outside every list)
// is unknown, whatever was kept for the others.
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

TEST(RdtLogDriveRecordTest, ADriveIsWhatItsOwnEntrySaysAndUnknownWithoutOne) {
    const Case cases[] = {
        {"nothing kept", {}, {1, 0}, true, true, true},
        {"its own entry, part way", {{{1, 0}, false, true}}, {1, 0}, false, true, false},
        {"its own entry, settled", {{{1, 0}, false, false}}, {1, 0}, false, false, false},
        {"another drive of its list settled", {{{1, 0}, false, false}}, {1, 1}, true, true, true},
        {"a later list after everything was ended", {{{1, 0}, false, false}}, {2, 0}, true, true, true},
        {"a later list after one left unended", {{{1, 0}, false, true}}, {2, 3}, true, true, true},
        {"its own entry over an earlier list's", {{{1, 0}, false, true}, {{2, 0}, false, false}}, {2, 0}, false, false,
         false},
        {"an earlier list after a later one settled", {{{2, 0}, false, false}}, {1, 0}, true, true, true},
        {"an object outside every list", {{{0, 7}, false, false}}, {0, 8}, true, true, true},
        {"an object outside every list, its own entry", {{{0, 7}, true, false}}, {0, 7}, true, false, false},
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

// An unknown drive that ended one of the two is known from then on, and not unknown again;
// a new program (the worker's Forget) knows nothing of it again.
TEST(RdtLogDriveRecordTest, WhatIsKeptForAnUnknownDriveIsKnownUntilTheRecordIsForgotten) {
    RdtLogDriveRecord::Forget();
    RdtLogDriveState state = RdtLogDriveRecord::Of({1, 0});
    ASSERT_TRUE(state.unknown);
    state.roundArmed = false;
    RdtLogDriveRecord::Set({1, 0}, state);
    state = RdtLogDriveRecord::Of({1, 0});
    EXPECT_FALSE(state.unknown);
    EXPECT_FALSE(state.roundArmed);
    EXPECT_TRUE(state.logPartWay);
    state.logPartWay = false;
    RdtLogDriveRecord::Set({1, 0}, state);
    EXPECT_TRUE(RdtLogDriveRecord::Of({1, 0}).Settled());
    RdtLogDriveRecord::Forget();
    EXPECT_TRUE(RdtLogDriveRecord::Of({1, 0}).unknown);
    RdtLogDriveRecord::Forget();
}

}  // namespace
