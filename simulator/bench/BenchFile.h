#pragma once
// The bench file: an INI file with one section per drive (any section name), read with the
// program's INI reader.  A file that is malformed in any way is refused as a whole, with a
// message that names the file, the line and the key; nothing of it is used.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/bench/DriveSettings.h"

namespace sim {

// Most drives one bench holds.
constexpr int kMaxBenchDrives = 512;

struct BenchError {
    std::wstring file;
    int line = 0;     // 1-based; 0 when the refusal concerns the file as a whole
    std::string key;  // the key refused, empty when the line as a whole is
    std::wstring message;
    // "Bench file "<file>", line <n>, key <key>: <message>"
    std::wstring Text() const;
};

struct BenchParse {
    std::vector<DriveSettings> drives;  // in file order
    std::optional<BenchError> error;
};

BenchParse ReadBenchFile(const std::wstring& path);
// The same reader over bytes held in memory; `name` stands for the file in messages.
BenchParse ParseBenchText(std::string_view text, const std::wstring& name);

}  // namespace sim
