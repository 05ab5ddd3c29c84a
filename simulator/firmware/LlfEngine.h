#pragma once
// The firmware's low-level-format command engine of one drive.  A command is taken only
// while the firmware runs in LLF mode; it then runs as a job that the host follows through
// the 512-byte LLF response: status (0 when not running), progress in percent, a 16-bit
// error code at bytes 2-3 and firmware data behind.
//
// A job reads "running" for its number of polls, then ends done (00 64 00 00) or with its
// error code, leaving the error list in the mailbox (the word count at the family's
// error-count register, the words from its error-word address), and then what the command
// itself leaves in memory (a flash-ID table, an RDT result).  The bench's LLF outcome gives
// every command its polls and error; the drive adjusts the job per command (a missing
// download, a position's RDT plan) before it starts.  A poll counts
// only when time has passed on the platform clock since the previous one, so a host that
// reads without waiting gets no further.  The job also runs on the clock, polled or not, one
// step each kStepMs: a job nobody polls ends as a drive's does, and a host that polls faster
// than that sees one step per poll.  The first four response bytes are mirrored in
// the response-state register; a read-ID or execute started while bytes 1-3 of that
// register still hold an old state answers that stale state at once, without running,
// which is how a missing clear of the register shows.  With no command running, a poll
// reads the head as the register holds it: a cleared register reads no earlier ending.
// A restart ends any command and clears the register.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "simulator/firmware/AddressSpace.h"
#include "simulator/bench/DriveSettings.h"
#include "simulator/firmware/FamilyProfile.h"

namespace sim {

class LlfEngine {
public:
    static constexpr std::size_t kResponseSize = 512;
    // One step of a job on the platform clock: longer than any pause between the host's
    // polls, so a polled job reads "running" for its number of polls.
    static constexpr std::uint64_t kStepMs = 10000;
    using Response = std::array<std::uint8_t, kResponseSize>;

    struct Args {
        std::uint32_t a = 0, b = 0, c = 0;
    };

    struct Job {
        int polls = 0;           // polls that read "running" before it ends
        bool neverEnds = false;
        std::uint16_t error = 0;  // 0: it ends done
        std::vector<std::uint32_t> errorWords;
        // What it leaves in memory once it has ended (after the error list, so a table in
        // the mailbox overwrites the words); none: nothing.
        std::function<void(AddressSpace&)> leave;
    };

    void SetOutcome(LlfOutcome outcome) { outcome_ = std::move(outcome); }
    const LlfOutcome& outcome() const { return outcome_; }
    // The job the bench's outcome gives this command.
    Job PlannedJob(LlfCommand command) const;

    // Starts a command; the register and mailbox it uses live in memory.
    void Start(LlfCommand command, Args args, Job job, AddressSpace& memory, const FamilyProfile& profile);
    // Ends the command at once as its job plans, for a command whose answer is there when
    // it is taken: no later poll finds it running.
    void EndNow(AddressSpace& memory, const FamilyProfile& profile);
    // A restart: the firmware forgets the command it ran, and the response reads as the
    // cleared state.
    void Reset(AddressSpace& memory, const FamilyProfile& profile);
    // The job as far as it has run on the clock by now (before anything the host reads or
    // sends reaches the drive): its progress in the state register, or its end.
    void Advance(AddressSpace& memory, const FamilyProfile& profile);
    // The response as the host reads it now: one poll of the command.
    Response Poll(AddressSpace& memory, const FamilyProfile& profile);
    // The response of the last poll, without polling.
    const Response& Last() const { return response_; }

    LlfCommand lastCommand() const { return last_; }
    Args lastArgs() const { return lastArgs_; }
    unsigned commandCount() const { return count_; }
    unsigned pollCount() const { return polls_; }
    bool running() const { return state_ == State::Running; }

private:
    enum class State { Idle, Running, Stale };
    void Finish(AddressSpace& memory, const FamilyProfile& profile);
    // Steps of the running job by now: its counted polls, or its time, whichever is more.
    int StepsBy(std::uint64_t now) const;
    // The head of the running job at `steps`, or its end when it has run them all.
    void ShowSteps(int steps, AddressSpace& memory, const FamilyProfile& profile);
    void SetHead(std::uint8_t status, std::uint8_t progress, std::uint16_t code, AddressSpace& memory,
                 const FamilyProfile& profile);

    LlfOutcome outcome_;
    Job job_;
    Response response_{};
    State state_ = State::Idle;
    std::uint32_t staleState_ = 0;
    int pollsSeen_ = 0;       // polls of the running command that counted
    int stepsShown_ = 0;      // the steps its head shows
    std::uint64_t startMs_ = 0;
    std::uint64_t lastMs_ = 0;
    LlfCommand last_ = LlfCommand::None;
    Args lastArgs_;
    unsigned count_ = 0;
    unsigned polls_ = 0;
};

}  // namespace sim
