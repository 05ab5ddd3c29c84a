#pragma once
// Which library calls fail on one drive: always, or only at their n-th call.  Every call
// that reaches the drive is counted, whether it then fails or not; the device-tree calls
// about the drive's nodes only once one of them is planned to fail.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/bench/DriveSettings.h"

namespace sim {

class FaultPlan {
public:
    void Add(FaultRule rule);
    void Clear() {
        rules_.clear();
        plansTreeCalls_ = false;
    }
    // A rule names a device-tree call: only then are such calls counted on the drive.
    bool PlansTreeCalls() const { return plansTreeCalls_; }
    // Counts the call and tells whether it is to fail.
    bool CountAndCheck(std::string_view function);
    unsigned Calls(std::string_view function) const;
    // Every call counted so far, by name.
    const std::map<std::string, unsigned, std::less<>>& AllCalls() const { return calls_; }
    const std::vector<FaultRule>& rules() const { return rules_; }

    // The byte at this device address reads back inverted by the host's block reads (the
    // memory itself keeps what was written).
    void CorruptReadAt(std::uint32_t address) { corruptAt_.push_back(address); }
    // Applies the corruptions that fall in a block read of `bytes` at `address`.
    void CorruptReadBack(std::uint32_t address, std::span<std::uint8_t> bytes) const;

private:
    std::vector<FaultRule> rules_;
    std::vector<std::uint32_t> corruptAt_;
    std::map<std::string, unsigned, std::less<>> calls_;
    bool plansTreeCalls_ = false;
};

}  // namespace sim
