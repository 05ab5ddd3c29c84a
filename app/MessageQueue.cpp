/*
 * One mutex guards the deque and the closed flag, and a condition variable wakes Get when a
 * message arrives or the queue closes.
 */
#include "app/MessageQueue.h"

bool ThreadMessageQueue::Post(ThreadMessage message) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (closed_) return false;
        queue_.push_back(std::move(message));
    }
    // Notified after the lock is released, so the woken reader need not wait for it.
    ready_.notify_one();
    return true;
}

bool ThreadMessageQueue::Get(ThreadMessage& out) {
    std::unique_lock<std::mutex> lock(lock_);
    ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    // After Close, queued messages are still handed out; false comes only once none remain.
    if (queue_.empty()) return false;
    out = std::move(queue_.front());
    queue_.pop_front();
    return true;
}

void ThreadMessageQueue::Close() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        closed_ = true;
    }
    ready_.notify_all();
}

bool ThreadMessageQueue::IsClosed() const {
    std::lock_guard<std::mutex> lock(lock_);
    return closed_;
}

std::size_t ThreadMessageQueue::Pending() const {
    std::lock_guard<std::mutex> lock(lock_);
    return queue_.size();
}
