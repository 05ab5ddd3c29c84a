#pragma once
// Collects the debug output while alive.
#include <string>

#include "platform/debug_output.h"

namespace dctest {

class LogCapture {
public:
    LogCapture() {
        plat::SetDebugOutputHook([this](const std::wstring& line) { text += line; });
    }
    ~LogCapture() { plat::SetDebugOutputHook({}); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    bool Has(const std::wstring& part) const { return text.find(part) != std::wstring::npos; }
    void Clear() { text.clear(); }

    std::wstring text;
};

}  // namespace dctest
