#pragma once
// GUID texts of the simulated tree: interface classes are kept as text on the nodes, and
// a node's setup class name gives its class GUID.
#include <string>
#include <string_view>

#include "device/WinTypes.h"

namespace sim {

// "{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}"
std::wstring GuidText(const GUID& guid);
// The GUID of a setup class name ("DiskDrive", "HDC", "SCSIAdapter", "System", "USB");
// all zero for another name.
GUID SetupClassGuid(std::wstring_view setupClass);
// The same as the registry writes it: lower case, in braces; empty for another name.
std::wstring SetupClassGuidText(std::wstring_view setupClass);

}  // namespace sim
