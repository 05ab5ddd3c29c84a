#pragma once
// What tests and the bench may see and set of the simulated device I/O: the handles left
// open, and the system firmware tables.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// Handles that CreateFileW gave and CloseHandle has not closed yet.
std::size_t OpenDeviceHandles();

// The ACPI tables that the firmware-table calls report, each beginning with its 4-byte
// signature.  None until set (the machine offers no ACPI tables).
void SetAcpiTables(std::vector<std::vector<std::uint8_t>> tables);

}  // namespace sim
