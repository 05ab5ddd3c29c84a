#pragma once
// What tests and the bench may see and set of the simulated device I/O: the handles left
// open or closed without being open, and the system firmware tables.  The disks and
// volumes are in simulator/windows/DiskLayer.h.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

// Handles that CreateFileW gave and CloseHandle has not closed yet.
std::size_t OpenDeviceHandles();
// CloseHandle calls for a handle that was not open (the invalid handle value among them).
std::size_t StrayHandleCloses();

// The ACPI tables that the firmware-table calls report, each beginning with its 4-byte
// signature.  None until set (the machine offers no ACPI tables).
void SetAcpiTables(std::vector<std::vector<std::uint8_t>> tables);

}  // namespace sim
