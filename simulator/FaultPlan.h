#pragma once
// Which library calls fail on one drive: always, or only at their n-th call.  Every call
// that reaches the drive is counted, whether it then fails or not.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/DriveSpec.h"

namespace sim {

class FaultPlan {
public:
    void Add(FaultRule rule) { rules_.push_back(std::move(rule)); }
    void Clear() { rules_.clear(); }
    // Counts the call and tells whether it is to fail.
    bool CountAndCheck(std::string_view function);
    unsigned Calls(std::string_view function) const;
    const std::vector<FaultRule>& rules() const { return rules_; }

private:
    std::vector<FaultRule> rules_;
    std::map<std::string, unsigned, std::less<>> calls_;
};

}  // namespace sim
