#pragma once
// The bench that runs when no bench file is named: one drive of each kind the program
// tells apart, written as a bench file so that it goes through the same reader.
#include <string_view>

namespace sim {

std::string_view DefaultBenchText();

}  // namespace sim
