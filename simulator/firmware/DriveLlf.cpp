// The LLF side of a simulated drive: commands reach the job engine only in LLF mode.
#include "simulator/firmware/SimDrive.h"

#include "foundation/define.h"

namespace sim {

bool SimDrive::StartLlf(LlfCommand command, LlfEngine::Args args) {
    if (!llfMode_) {
        ReportDebugMsg(L"%s -> firmware not in LLF mode, command %d refused\n", L"SimDrive::StartLlf",
                       static_cast<int>(command));
        return false;
    }
    llf_.Start(command, args, memory_, profile_);
    return true;
}

LlfEngine::Response SimDrive::PollLlf() { return llf_.Poll(memory_, profile_); }

std::uint32_t SimDrive::ConfigImageAddress() const {
    return spec_.dram ? profile_.configImage : profile_.configImageDramLess;
}

std::uint32_t SimDrive::FcTableAddress() const { return spec_.dram ? profile_.fcTables : profile_.fcTablesDramLess; }

}  // namespace sim
