// The drive's LLF job engine as the host sees it through the libraries: jobs that run
// for the bench's number of polls in virtual time, errors with their mailbox, the stale
// response state, commands outside LLF mode, corrupted read-back, and the bench keys.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/simulator/DriveFixture.h"

namespace {

using simtest::Head;
using simtest::kDone;
using simtest::kFamilies;
using simtest::OneDrive;

using LlfEngineTest = simtest::DriveTest;

TEST_F(LlfEngineTest, AJobRunsForItsPollsInVirtualTimeThenEndsDone) {
    for (const simtest::FamilyCase& f : kFamilies) {
        SCOPED_TRACE(f.family);
        Load(f, "LlfPolls=3\n");
        ASSERT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1);
        EXPECT_EQ(Poll(0)[0], 1) << "a read without waiting counts no poll";
        EXPECT_EQ(Poll(0)[0], 1);
        for (int i = 1; i <= 3; ++i) {
            const auto r = Poll();
            EXPECT_EQ(r[0], 1) << "poll " << i;
            EXPECT_LT(r[1], 100);
            EXPECT_EQ(sim::TheBench().ReadWord(key_, f.state), Head(r)) << "the state register mirrors the head";
        }
        const auto done = Poll();
        EXPECT_EQ(Head(done), kDone);
        EXPECT_EQ(sim::TheBench().ReadWord(key_, f.state), 0x00006400u);
        EXPECT_EQ(Head(Poll()), kDone) << "an ended job keeps its answer";
    }
}

TEST_F(LlfEngineTest, AnErrorLeavesItsCodeAndTheErrorListInTheFamilysMailbox) {
    for (const simtest::FamilyCase& f : kFamilies) {
        SCOPED_TRACE(f.family);
        Load(f, "LlfPolls=1\nLlfError=0x0D00\nLlfErrorWords=0x00010002, 0xFF040005, 0x00010002,0x7\n");
        ASSERT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1);
        EXPECT_EQ(Poll()[0], 1);
        const auto r = Poll();
        EXPECT_EQ(r[2] | (r[3] << 8), 0x0D00);
        EXPECT_EQ(sim::TheBench().ReadWord(key_, f.count), 4u);
        const std::uint32_t expected[] = {0x00010002, 0xFF040005, 0x00010002, 0x7};
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(sim::TheBench().ReadWord(key_, f.words + 4 * i), expected[i]);
        // The host reads the same words through its register reads.
        std::array<std::uint8_t, 4> word{};
        ASSERT_EQ(ssd_->DeviceReadReg(f.count, 4, word.data()), 1);
        EXPECT_EQ(word[0], 4);
    }
}

TEST_F(LlfEngineTest, LlfErrorOnFailsOneCommandAndLetsTheOthersPass) {
    Load(kFamilies[2], "LlfError=0x0100\nLlfErrorOn=Execute\n");
    ASSERT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1);
    EXPECT_EQ(Head(Poll()), kDone);
    // Clear the state as the host does before an execute.
    ASSERT_TRUE(sim::TheBench().WriteWord(key_, kFamilies[2].state, 0));
    ASSERT_EQ(ssd_->DeviceLlfExecute(0, 0x12, 0), 1);
    EXPECT_EQ(Head(Poll()), 0x01006400u);
}

TEST_F(LlfEngineTest, ANeverEndingJobKeepsRunning) {
    Load(kFamilies[0], "LlfNeverEnds=1\n");
    ASSERT_EQ(ssd_->DeviceLlfAll(), 1);
    for (int i = 0; i < 500; ++i) ASSERT_EQ(Poll()[0], 1);
}

TEST_F(LlfEngineTest, AReadIdOrExecuteOverAStaleStateAnswersItWithoutRunning) {
    Load(kFamilies[1], "LlfPolls=2\n");
    ASSERT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1);
    while (Poll()[0] != 0) {
    }
    // Not cleared: the old "done" comes back at once.
    ASSERT_EQ(ssd_->DeviceLlfReadId(0xFF, 0xFF), 1);
    EXPECT_EQ(Head(Poll(0)), kDone);
    // Cleared (byte 0 kept): the command runs for its polls.
    const std::uint32_t state = sim::TheBench().ReadWord(key_, kFamilies[1].state);
    ASSERT_TRUE(sim::TheBench().WriteWord(key_, kFamilies[1].state, state & 0xFF));
    ASSERT_EQ(ssd_->DeviceLlfReadId(0xFF, 0xFF), 1);
    EXPECT_EQ(Poll()[0], 1);
    EXPECT_EQ(Poll()[0], 1);
    EXPECT_EQ(Head(Poll()), simtest::ReadIdDoneHead(sim::Family::QM4230));
}

// A drive runs its job whether the host polls it or not: one step each 10 s on the
// platform clock, so a job of n polls nobody polls has ended (n + 1) steps after it
// started, and what it leaves (its head in the state register, its error list, its flash-ID
// table) is there for the host's next read of any kind.  Polls show it no slower.
TEST_F(LlfEngineTest, AJobNobodyPollsEndsOnThePlatformClock) {
    constexpr std::uint32_t kError = 0x0D006400u;
    for (const simtest::FamilyCase& f : kFamilies) {
        SCOPED_TRACE(f.family);
        Load(f, "LlfPolls=3\nLlfError=0x0D00\nLlfErrorOn=Init\nLlfErrorWords=0x00010002,0xFF000003\n"
                "FlashId=01 02 03 04 05 06 07 08\n");
        ASSERT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1);
        plat::Sleep(20000);
        EXPECT_EQ(Word(f.state), 0x00003201u) << "two steps of four: running at 50 percent";
        plat::Sleep(19999);
        EXPECT_EQ(Word(f.state) & 0xFF, 1u) << "running before its fourth step";
        EXPECT_EQ(Word(f.count), 0u) << "no error list yet";
        plat::Sleep(1);
        EXPECT_EQ(Word(f.state), kError) << "ended without a poll";
        EXPECT_EQ(Word(f.count), 2u);
        EXPECT_EQ(Word(f.words + 4), 0xFF000003u);
        EXPECT_EQ(Head(Poll(0)), kError) << "the first poll reads its end";
        // A read-ID nobody polls leaves its table.
        ClearState();
        ASSERT_EQ(ssd_->DeviceLlfReadId(0xFF, 0xFF), 1);
        plat::Sleep(40000);
        EXPECT_EQ(Word(f.words), 0x04030201u);
        EXPECT_EQ(Head(Poll(0)) & 0xFFFF, 0x6400u);
        // Polled faster than its steps, a job still reads "running" for its polls.
        ClearState();
        ASSERT_EQ(ssd_->DeviceLlfReadId(0xFF, 0xFF), 1);
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(Poll(2000)[0], 1) << "poll " << i;
        EXPECT_EQ(Head(Poll(2000)) & 0xFFFF, 0x6400u);
    }
}

// A drive forgets at a restart the job it was running: however long after, and polled or
// not, its response reads as the cleared state, never the forgotten job's progress or end.
TEST_F(LlfEngineTest, ARebootEndsTheRunningJob) {
    for (const simtest::FamilyCase& f : kFamilies) {
        SCOPED_TRACE(f.family);
        Load(f, "LlfPolls=1\nEaMode=1\n");  // EA mode: the SPI code comes up in LLF mode again
        ASSERT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1);
        ASSERT_EQ(ssd_->DeviceReboot(2), 1);
        EXPECT_EQ(sim::TheBench().ReadWord(key_, f.state), 0u);
        plat::Sleep(20000);
        ClearState();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Head(Poll()), 0u) << "poll " << i;
        // A command after the restart runs as its own.
        EXPECT_TRUE(sim::TheBench().State(key_).llfMode);
        dctest::SeedLlfDownloads(key_);
        ASSERT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1);
        EXPECT_EQ(Head(PollToEnd()), kDone);
    }
}

// The host reads a log's data without polling: the log's execute has ended when it is
// taken, and leaves no job for a later command's polls to finish.
TEST_F(LlfEngineTest, ALogExecuteEndsAtOnce) {
    for (const simtest::FamilyCase& f : {kFamilies[1], kFamilies[2], kFamilies[3]}) {
        SCOPED_TRACE(f.family);
        Load(f, "LlfPolls=1\n");
        for (int round = 0; round < 2; ++round) {  // the second over the first's ending, as a log runs
            ASSERT_EQ(ssd_->DeviceLlfExecute(0xAA, 0x55, 0), 1);
            EXPECT_EQ(sim::TheBench().ReadWord(key_, f.state), kDone) << round;
        }
        ClearState();
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Head(Poll()), 0u) << "poll " << i;
    }
}

TEST_F(LlfEngineTest, CommandsOutsideLlfModeAreRefused) {
    Load(kFamilies[3], "Mode=normal\n");
    EXPECT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 0);
    EXPECT_EQ(ssd_->DeviceLlfEraseNand(0), 0);
    ASSERT_EQ(ssd_->DeviceSetFwMode(1), 1);
    EXPECT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1);
}

TEST_F(LlfEngineTest, ACorruptedReadBackChangesOnlyWhatTheHostReads) {
    Load(kFamilies[0], "CorruptRead=0x80100203\n");
    std::array<std::uint8_t, 512> block{};
    block.fill(0x5A);
    ASSERT_EQ(ssd_->DeviceWriteBlk(0x80100200, 1, 512, block.data()), 1);
    std::array<std::uint8_t, 512> back{};
    ASSERT_EQ(ssd_->DeviceReadBlk(0x80100200, 1, 512, back.data()), 1);
    EXPECT_EQ(back[3], static_cast<std::uint8_t>(~0x5A));
    back[3] = 0x5A;
    EXPECT_EQ(back, block);
    EXPECT_EQ(sim::TheBench().ReadMemory(key_, 0x80100203, 1), std::vector<std::uint8_t>{0x5A});
    ASSERT_EQ(ssd_->DeviceReadBlk(0x80100000, 1, 512, back.data()), 1);  // a block without it
    EXPECT_EQ(back[3], 0);
}

TEST(LlfBenchKeys, RefusedValuesNameTheKey) {
    const char* bad[] = {
        "LlfPolls=-1", "LlfPolls=100001", "LlfError=0x10000", "LlfError=text", "LlfNeverEnds=2",
        "LlfErrorOn=Format", "LlfErrorWords=1,,2", "LlfErrorWords=0x100000000", "CorruptRead=", "CorruptRead=x",
    };
    for (const char* keys : bad) {
        SCOPED_TRACE(keys);
        sim::ScopedBench bench(OneDrive(kFamilies[0], std::string(keys) + "\n"));
        EXPECT_FALSE(bench.result().ok);
        const std::string key = std::string(keys).substr(0, std::string(keys).find('='));
        EXPECT_NE(plat::WideToNarrow(bench.result().error).find(key), std::string::npos);
    }
    std::string many = "LlfErrorWords=";
    for (int i = 0; i < 1025; ++i) many += (i ? "," : "") + std::to_string(i);
    sim::ScopedBench tooMany(OneDrive(kFamilies[0], many + "\n"));
    EXPECT_FALSE(tooMany.result().ok);
    many.resize(many.rfind(','));  // 1024 words fit the mailbox
    sim::ScopedBench fits(OneDrive(kFamilies[0], many + "\n"));
    EXPECT_TRUE(fits.result().ok);
}

}  // namespace
