#include "simulator/LlfEngine.h"

namespace sim {

void LlfEngine::Start(LlfCommand command, Args args) {
    last_ = command;
    lastArgs_ = args;
    ++count_;
    response_.fill(0);
    response_[0] = 0;    // not running
    response_[1] = 100;  // progress in percent
    // bytes 2-3: error code 0
}

}  // namespace sim
