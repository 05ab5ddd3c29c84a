#pragma once
// A device instance of the (simulated) Windows device tree; 0 is none.
#include <cstdint>

using DEVINST = std::uint32_t;
