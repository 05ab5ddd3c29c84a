/*
 * Sends each debugger-output text first to the hook a test installed, then to stderr as Latin-1
 * bytes if DRIVECRAFTS_TRACE was set when the process started. The lock and the hook are never
 * destroyed, so calls made during static destruction still find them.
 */
#include "platform/debug_output.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "platform/text.h"

namespace plat {
namespace {
std::mutex& HookLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::function<void(const std::wstring&)>& Hook() {
    static auto* h = new std::function<void(const std::wstring&)>;
    return *h;
}
const bool g_toStderr = std::getenv("DRIVECRAFTS_TRACE") != nullptr;
}  // namespace

void OutputDebugString(const std::wstring& text) {
    {
        std::lock_guard<std::mutex> lock(HookLock());
        // The hook runs with the lock held, so it must not call OutputDebugString or
        // SetDebugOutputHook itself.
        if (Hook()) Hook()(text);
    }
    if (g_toStderr) {
        std::string n = WideToNarrow(text);
        std::fwrite(n.data(), 1, n.size(), stderr);
    }
}

void SetDebugOutputHook(std::function<void(const std::wstring&)> hook) {
    std::lock_guard<std::mutex> lock(HookLock());
    Hook() = std::move(hook);
}

}  // namespace plat
