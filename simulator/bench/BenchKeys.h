#pragma once
// The keys of one drive section of a bench file and how their values are read.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/bench/DriveSettings.h"

namespace sim {

struct BenchKeyValue {
    std::string name;   // trimmed
    std::string value;  // trimmed
    int line = 0;
};

struct BenchKeyError {
    int line = 0;
    std::string key;
    std::string message;
};

// The key of that name, in any letter case; null when the section lacks it.
const BenchKeyValue* FindKey(const std::vector<BenchKeyValue>& keys, std::string_view name);

// Fills spec from the section's keys; a refused key gives its line, name and reason.
// sectionLine names the section for keys it lacks.
std::optional<BenchKeyError> ReadDriveKeys(const std::vector<BenchKeyValue>& keys, int sectionLine,
                                           DriveSettings& spec);

}  // namespace sim
