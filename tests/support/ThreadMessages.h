#pragma once
// A request to the worker as the dialog posts it.
#include <cstdint>

#include "foundation/Messages.h"

namespace dctest {

inline ThreadMessage Msg(std::uint32_t number, std::int64_t wParam = 0, bool selectAll = false) {
    ThreadMessage m;
    m.message = number;
    m.wParam = wParam;
    m.selectAll = selectAll;
    return m;
}

}  // namespace dctest
