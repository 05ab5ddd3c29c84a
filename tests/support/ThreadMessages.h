#pragma once
// A request to the worker as the dialog posts it.
#include <cstdint>

#include "foundation/Messages.h"

namespace dctest {

// listId: the device list the request was made for (the worker serves only its own).
inline ThreadMessage Msg(std::uint32_t number, std::int64_t wParam = 0, bool selectAll = false,
                         std::int64_t listId = 0) {
    ThreadMessage m;
    m.message = number;
    m.wParam = wParam;
    m.selectAll = selectAll;
    m.listId = listId;
    return m;
}

// Runs the request on the worker as the dialog posts it once the worker's device list has
// arrived: made for that list.
template <class Worker>
void Serve(Worker& worker, std::uint32_t number, std::int64_t wParam = 0, bool selectAll = false) {
    worker.Dispatch(Msg(number, wParam, selectAll, worker.m_nDeviceListId));
}

}  // namespace dctest
