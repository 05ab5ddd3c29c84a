#pragma once
// The worker's thread message queue: first in, first out, one message handled at a time.
// Posts are accepted from construction on (the dialog posts its scan before the thread
// runs) and refused once the worker has exited.
#include <condition_variable>
#include <deque>
#include <mutex>

#include "foundation/Messages.h"

class ThreadMessageQueue {
public:
    // False once the queue is closed.
    bool Post(ThreadMessage message);
    // Waits for the next message; false when the queue is closed and empty.
    bool Get(ThreadMessage& out);
    void Close();
    bool IsClosed() const;
    std::size_t Pending() const;

private:
    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::deque<ThreadMessage> queue_;
    bool closed_ = false;
};
