/*
 * Counts each library function's calls per drive and decides whether a planned fault hits the
 * current call. It also inverts read-back bytes at the CorruptRead addresses.
 */
#include "simulator/bench/FaultPlan.h"

#include "simulator/libraries/LibraryNames.h"

namespace sim {

void FaultPlan::Add(FaultRule rule) {
    plansTreeCalls_ = plansTreeCalls_ || IsTreeCall(rule.function);
    rules_.push_back(std::move(rule));
}

// The count stops at the largest unsigned value instead of wrapping to 0. A rule with nthCall 3
// hits only the third call, while nthCall 0 hits every call.
bool FaultPlan::CountAndCheck(std::string_view function) {
    auto it = calls_.find(function);
    if (it == calls_.end()) it = calls_.emplace(std::string(function), 0u).first;
    if (it->second < ~0u) ++it->second;
    const unsigned n = it->second;
    for (const FaultRule& rule : rules_)
        if (rule.function == function && (rule.nthCall == 0 || rule.nthCall == n)) return true;
    return false;
}

unsigned FaultPlan::Calls(std::string_view function) const {
    auto it = calls_.find(function);
    return it == calls_.end() ? 0u : it->second;
}

// For example, address 0x100 with 16 bytes and 0x105 listed inverts bytes[5]. Checking at >=
// address first keeps the unsigned difference from wrapping.
void FaultPlan::CorruptReadBack(std::uint32_t address, std::span<std::uint8_t> bytes) const {
    for (std::uint32_t at : corruptAt_)
        if (at >= address && at - address < bytes.size()) bytes[at - address] = static_cast<std::uint8_t>(~bytes[at - address]);
}

}  // namespace sim
