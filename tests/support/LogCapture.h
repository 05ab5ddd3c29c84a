#pragma once
// Every debugger-output line while it lives.  The hook is not locked: capture only while
// the code under test runs on the test's own thread.
#include <cstddef>
#include <string>

#include "platform/debug_output.h"

namespace dctest {

struct LogCapture {
    std::wstring text;
    LogCapture() {
        plat::SetDebugOutputHook([this](const std::wstring& line) { text += line; });
    }
    ~LogCapture() { plat::SetDebugOutputHook({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    bool Has(const std::wstring& part) const { return text.find(part) != std::wstring::npos; }
    std::size_t Count(const std::wstring& part) const {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + 1)) ++n;
        return n;
    }
    void Clear() { text.clear(); }
};

}  // namespace dctest
