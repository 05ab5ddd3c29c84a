#pragma once
// The firmware folder of the "LLFInit" action for tests: the LLF configuration (with a die
// mapping at offset 0x790 of the image and a 20 s init timeout) and a RAM code.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace dctest {

// Writes "llf_config.ini" and a 1000-byte "banka1_llf.ram" into the folder; returns the
// RAM code.
std::vector<std::uint8_t> WriteLlfFolder(const std::filesystem::path& folder);

}  // namespace dctest
