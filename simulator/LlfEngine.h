#pragma once
// The firmware's low-level-format command engine of one drive.  A command is taken only
// while the firmware runs in LLF mode; it then answers through the 512-byte LLF response.
//
// This engine finishes every command at once with "done" (status 0, progress 100, no
// error).  Jobs that run over several polls, error codes with their error words and the
// results a command leaves in device memory belong to the firmware model that builds on it.
#include <array>
#include <cstdint>

namespace sim {

enum class LlfCommand { None, Init, ReadId, Execute, All, EraseNand, Calibrate, Odbt, FwUpdate };

class LlfEngine {
public:
    static constexpr std::size_t kResponseSize = 512;
    using Response = std::array<std::uint8_t, kResponseSize>;

    struct Args {
        std::uint32_t a = 0, b = 0, c = 0;
    };

    void Start(LlfCommand command, Args args);
    // The response as the host reads it now.
    Response Read() const { return response_; }

    LlfCommand lastCommand() const { return last_; }
    Args lastArgs() const { return lastArgs_; }
    unsigned commandCount() const { return count_; }

private:
    Response response_{};
    LlfCommand last_ = LlfCommand::None;
    Args lastArgs_;
    unsigned count_ = 0;
};

}  // namespace sim
