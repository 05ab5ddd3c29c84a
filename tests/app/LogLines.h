#pragma once
// Every line the program sends to the debugger output while the object lives, from any
// thread, for tests that check that something was (or was not) reached.
#include <mutex>
#include <string>
#include <vector>

#include "platform/debug_output.h"

namespace apptest {

class LogLines {
public:
    LogLines() {
        plat::SetDebugOutputHook([this](const std::wstring& line) {
            std::lock_guard<std::mutex> g(lock_);
            lines_.push_back(line);
        });
    }
    ~LogLines() { plat::SetDebugOutputHook({}); }
    LogLines(const LogLines&) = delete;
    LogLines& operator=(const LogLines&) = delete;

    // Lines that contain `part`.
    int Count(const std::wstring& part) const {
        std::lock_guard<std::mutex> g(lock_);
        int n = 0;
        for (const std::wstring& l : lines_) n += l.find(part) != std::wstring::npos;
        return n;
    }

private:
    mutable std::mutex lock_;
    std::vector<std::wstring> lines_;
};

// The line the main dialog logs for a request it would post while it has no worker.
inline std::wstring UnpostedRequest(std::uint32_t message) {
    return L"No test thread, message " + std::to_wstring(message) + L" not posted";
}

}  // namespace apptest
