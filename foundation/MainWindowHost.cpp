/*
 * Keeps the main window's sink and host in two atomics that any thread may read. Each pointer is
 * stored and loaded separately.
 */
#include "foundation/MainWindowHost.h"

#include <atomic>

namespace {
std::atomic<IMainWindowSink*> g_sink{nullptr};
std::atomic<IMainWindowHost*> g_host{nullptr};
}  // namespace

void SetMainWindow(MainWindowRef window) {
    g_sink.store(window.sink);
    g_host.store(window.host);
}

MainWindowRef GetMainWindow() { return {g_sink.load(), g_host.load()}; }
