/*
 * Runs one LLF command at a time and mirrors its head in the family's response-state register.
 * Start records the job and either begins running or, for a read-ID or execute that finds an old
 * state, goes stale. Poll and Advance move a running job forward by the larger of its counted
 * polls and the elapsed clock steps, through ShowSteps. Finish writes the error list, then the
 * done head, then the job's own leave. The Running, Stale and Idle states are what Poll, Advance
 * and EndNow share.
 */
#include "simulator/firmware/LlfEngine.h"

#include <algorithm>

#include "platform/clock.h"

namespace sim {
namespace {

// Status byte while a job runs. A finished job writes status 0 with progress 100.
constexpr std::uint8_t kStatusRunning = 1;
constexpr std::uint8_t kProgressDone = 100;
// Bytes 1-3 of the state word: progress and error code of a previous command.
constexpr std::uint32_t kStateTail = 0xFFFFFF00u;

}  // namespace

// The bench's polls and neverEnds apply to every command. Its error applies only when errorOn is
// None or names this command.
LlfEngine::Job LlfEngine::PlannedJob(LlfCommand command) const {
    Job job;
    job.polls = outcome_.polls;
    job.neverEnds = outcome_.neverEnds;
    if (outcome_.error != 0 && (outcome_.errorOn == LlfCommand::None || outcome_.errorOn == command)) {
        job.error = outcome_.error;
        job.errorWords = outcome_.errorWords;
    }
    return job;
}

void LlfEngine::Start(LlfCommand command, Args args, Job job, AddressSpace& memory, const FamilyProfile& profile) {
    job_ = std::move(job);
    last_ = command;
    lastArgs_ = args;
    ++count_;
    pollsSeen_ = 0;
    stepsShown_ = 0;
    // Both stamps are set to the start time, so a poll in the same millisecond does not count
    // unless the job has 0 polls.
    startMs_ = lastMs_ = plat::Clock().NowMs();
    response_.fill(0);
    // Firmware data behind the head: the number of the command, so saved responses differ.
    for (int i = 0; i < 4; ++i) response_[4 + i] = static_cast<std::uint8_t>(count_ >> (8 * i));
    const std::uint32_t state = memory.ReadWord(profile.responseState);
    // A register holding 0x00006400, a done state, has nonzero bytes 1-3, so the new command goes
    // stale. A register holding only 0x00000001 lets it run.
    if ((command == LlfCommand::ReadId || command == LlfCommand::Execute) && (state & kStateTail) != 0) {
        state_ = State::Stale;
        staleState_ = state;
        return;
    }
    state_ = State::Running;
    SetHead(kStatusRunning, 0, 0, memory, profile);
}

void LlfEngine::EndNow(AddressSpace& memory, const FamilyProfile& profile) {
    // Stale also counts as not idle, so the planned end is written over it.
    if (state_ != State::Idle) Finish(memory, profile);
}

// The job, the counters and the last command stay as they were; only the state and the response
// are cleared.
void LlfEngine::Reset(AddressSpace& memory, const FamilyProfile& profile) {
    state_ = State::Idle;
    response_.fill(0);
    memory.WriteWord(profile.responseState, 0);
}

LlfEngine::Response LlfEngine::Poll(AddressSpace& memory, const FamilyProfile& profile) {
    // Every poll is counted here, including idle and stale ones.
    ++polls_;
    if (state_ == State::Stale) {
        // The old state is answered once, then the engine idles. Bytes 4-7 still hold the new
        // command's number.
        for (int i = 0; i < 4; ++i) response_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(staleState_ >> (8 * i));
        state_ = State::Idle;
        return response_;
    }
    if (state_ != State::Running) {
        // No command runs: the head reads as the response-state register holds it, so a
        // host that cleared the register reads no earlier command's ending.
        const std::uint32_t state = memory.ReadWord(profile.responseState);
        for (int i = 0; i < 4; ++i) response_[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(state >> (8 * i));
        return response_;
    }
    const std::uint64_t now = plat::Clock().NowMs();
    // With 0 planned polls, the first poll always counts, reaches step 1 and ends the job at once.
    if (now > lastMs_ || job_.polls == 0) {
        lastMs_ = now;
        ++pollsSeen_;
    }
    ShowSteps(StepsBy(now), memory, profile);
    return response_;
}

void LlfEngine::Advance(AddressSpace& memory, const FamilyProfile& profile) {
    if (state_ != State::Running || job_.neverEnds) return;
    // Only a step further is shown: the host's clear of the state register stands until
    // the firmware has news.
    const int steps = StepsBy(plat::Clock().NowMs());
    if (steps > stepsShown_) ShowSteps(steps, memory, profile);
}

int LlfEngine::StepsBy(std::uint64_t now) const {
    // Take polls = 3. After 25 s, byClock is 2 and a single counted poll lifts nothing, so the
    // result is 2. After 50 s, the clock part is capped at 4.
    const std::uint64_t byClock = now > startMs_ ? (now - startMs_) / kStepMs : 0;
    // Past the last step the count no longer matters: the job has ended.
    const std::uint64_t most = static_cast<std::uint64_t>(job_.polls) + 1;
    return static_cast<int>(std::max<std::uint64_t>(static_cast<std::uint64_t>(pollsSeen_), std::min(byClock, most)));
}

void LlfEngine::ShowSteps(int steps, AddressSpace& memory, const FamilyProfile& profile) {
    stepsShown_ = steps;
    // The job ends on the step after its last running poll. With polls = 3 that is step 4.
    if (!job_.neverEnds && steps > job_.polls) {
        Finish(memory, profile);
        return;
    }
    // With polls = 3 and steps = 2, progress is 50. The cap of 99 keeps 100 for the finished head
    // only.
    const int progress = job_.neverEnds ? 50 : std::min(99, steps * 100 / (job_.polls + 1));
    SetHead(kStatusRunning, static_cast<std::uint8_t>(progress), 0, memory, profile);
}

void LlfEngine::Finish(AddressSpace& memory, const FamilyProfile& profile) {
    state_ = State::Idle;
    // A job that ends done writes an error count of 0 and leaves the error words untouched.
    const std::size_t words = job_.error != 0 ? job_.errorWords.size() : 0;
    memory.WriteWord(profile.errorCount, static_cast<std::uint32_t>(words));
    for (std::size_t i = 0; i < words; ++i)
        memory.WriteWord(profile.errorWords + static_cast<std::uint32_t>(4 * i), job_.errorWords[i]);
    SetHead(0, kProgressDone, job_.error, memory, profile);
    // This runs after the error words, so a table placed in the mailbox overwrites them.
    if (job_.leave) job_.leave(memory);
}

void LlfEngine::SetHead(std::uint8_t status, std::uint8_t progress, std::uint16_t code, AddressSpace& memory,
                        const FamilyProfile& profile) {
    response_[0] = status;
    response_[1] = progress;
    response_[2] = static_cast<std::uint8_t>(code & 0xFF);
    response_[3] = static_cast<std::uint8_t>(code >> 8);
    // Status goes in bits 0-7, progress in 8-15 and code in 16-31, so a done head with no error
    // reads 0x00006400.
    memory.WriteWord(profile.responseState, static_cast<std::uint32_t>(status) | (static_cast<std::uint32_t>(progress) << 8) |
                                                (static_cast<std::uint32_t>(code) << 16));
}

}  // namespace sim
