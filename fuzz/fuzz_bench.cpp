// The bench-file reader on arbitrary bytes: it refuses or accepts, never crashes, and a
// refusal always names the file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "simulator/bench/BenchFile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const sim::BenchParse parsed = sim::ParseBenchText(text, L"fuzz.ini");
    if (parsed.error) {
        if (!parsed.drives.empty() || parsed.error->Text().find(L"fuzz.ini") == std::wstring::npos) std::abort();
    } else if (parsed.drives.size() > static_cast<std::size_t>(sim::kMaxBenchDrives)) {
        std::abort();
    }
    return 0;
}
