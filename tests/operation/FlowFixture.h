#pragma once
// A production flow's side of an operation test on the bench: the WM_MP_* messages the
// flow posted, and where the drive is afterwards (its firmware mode, its node in the
// device tree) on the virtual clock.
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/wformat.h"
#include "tests/operation/OperationFixture.h"

namespace optest {

struct Posted {
    std::uint32_t number;
    std::int64_t wParam, lParam;
    bool operator==(const Posted&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Posted& p) {
    return os << "(" << p.number << ", " << p.wParam << ", " << p.lParam << ")";
}

// The status texts of steps run one after another: each is numbered by the step counter
// of a flow that starts at `first` and counts passed steps only (a failure ends the flow).
inline std::vector<std::wstring> StepTexts(const std::vector<std::wstring>& steps, int first = 0) {
    std::vector<std::wstring> texts;
    for (const std::wstring& step : steps)
        texts.push_back(plat::Format(L"-- Step %02d -- ", first + static_cast<int>(texts.size())) + step);
    return texts;
}

class FlowOnBenchTest : public OperationTest {
protected:
    std::vector<Posted> MpMessages() const {
        std::vector<Posted> out;
        for (const WindowMessage& m : window_.sink.Messages())
            if (m.message == WM_MP_FINISHED || m.message == WM_MP_PASS || m.message == WM_MP_FAIL)
                out.push_back({m.message, m.wParam, m.lParam});
        return out;
    }
    bool DriveInLlfMode() const {
        bool llf = false;
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { llf = d.llfMode(); });
        return llf;
    }
    // The LLF commands the drive's firmware took, in order.
    std::vector<sim::LlfCommand> TakenLlfCommands() const {
        std::vector<sim::LlfCommand> taken;
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) {
            for (const sim::LlfCall& call : d.llfCalls())
                if (call.taken) taken.push_back(call.command);
        });
        return taken;
    }
    // The drive's disk in the disk layer.
    DEVINST DiskOfDrive() const {
        DEVINST disk = 0;
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { disk = d.diskNode(); });
        return disk;
    }
    // The firmware mode text the drive reports now; the drive closed again.
    std::string Mode() {
        VtxSSD::ShortText text{};
        if (!ssd_->DeviceOpen()) return "<not found>";
        const bool read = ssd_->DeviceGetFwMode(text) != 0;
        ssd_->DeviceClose();
        return read ? text.data() : "<no mode>";
    }
    // The drive's own node (its disk) as the bench has it now.
    sim::DevInstId Disk() const { return sim::TheBench().Nodes(key_)->device; }
};

}  // namespace optest
