/*
 * Checks ThreadMessageQueue across threads: a second thread reads with Get until the exit message
 * while the main thread posts a hundred numbered selections, and after Close, Post is refused.
 */
#include "app/MessageQueue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {
ThreadMessage Message(std::uint32_t number, std::int64_t wParam) {
    ThreadMessage m;
    m.message = number;
    m.wParam = wParam;
    return m;
}
}  // namespace

TEST(ThreadMessageQueue, KeepsPostingOrderAcrossThreadsAndRefusesAfterClose) {
    ThreadMessageQueue queue;
    ASSERT_TRUE(queue.Post(Message(WM_SCAN_DEVICE, 0)));  // accepted before anyone reads
    std::vector<std::int64_t> seen;
    std::thread reader([&] {
        ThreadMessage m;
        while (queue.Get(m)) {
            seen.push_back(m.wParam);
            // The exit's -1 is pushed before the break.
            if (m.message == WM_EXIT_THREAD) break;
        }
    });
    for (int k = 1; k <= 100; ++k) ASSERT_TRUE(queue.Post(Message(WM_SELECT_DEVICE, k)));
    queue.Post(Message(WM_EXIT_THREAD, -1));
    reader.join();
    queue.Close();
    EXPECT_FALSE(queue.Post(Message(WM_SCAN_DEVICE, 0)));
    // 102 is the scan, 100 selections and the exit; the scan sits at index 0, so selection k lands
    // at index k.
    ASSERT_EQ(seen.size(), 102u);
    for (int k = 1; k <= 100; ++k) EXPECT_EQ(seen[k], k);
    ThreadMessage m;
    EXPECT_FALSE(queue.Get(m));  // closed and empty: no wait
}
