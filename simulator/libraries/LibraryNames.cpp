/*
 * Decides whether a fault rule may name an entry point by looking the name up in fixed tables: one
 * for each library, one for calls that reach a drive on either bus, and one for device-tree and
 * device I/O calls. IsFaultableCall accepts the any-bus and tree names on every bus, but only the
 * table of the drive's own bus, so a SATA name is refused for an NVMe drive and the reverse.
 * Lookups are linear and compare exact, case-sensitive text.
 */
#include "simulator/libraries/LibraryNames.h"

#include <algorithm>
#include <array>

namespace sim {
namespace {

// Entries are the same texts the SATA entry points pass as their function names, spelling included
// (VaSychronizeCache10).
constexpr std::array<std::string_view, 41> kSataCalls = {
    "VaScanDisk", "VaGetAhciController", "VaOpenByInst", "VaClose", "VaIdentify", "VaCapacity",
    "VaReadCapacity10", "VaGetDevName", "VaGetDiskNum", "VaGetMaxTxLen", "VaGetPath2",
    "VaGetFWMode", "VaSetFWMode", "VaReboot", "VaReady", "VaCleanSmart", "VaSecurityErase",
    "VaSychronizeCache10", "VaEraseNor", "VaFwDownload", "VaFwActivate", "VaRead10", "VaWrite10",
    "VaReadBlk", "VaWriteBlk", "VaReadReg", "VaWriteReg", "VaSetSblkItem", "VaGetBsInfo",
    "VaLLFInit", "VaLLFReadId", "VaLLFExecute", "VaLLFResponse", "VaLLFSSDInfo", "VaLLFAll",
    "VaLLFEraseNand", "VaLLFCalibrate", "VaLLFODBT", "VaLLFFWUpdate", "VaReadLba", "VaWriteLba",
};

// The comparison is exact, so the NVMe spellings (NvmeLlfInit, NvmeLlfResp) are not
// interchangeable with the SATA ones (VaLLFInit, VaLLFResponse).
constexpr std::array<std::string_view, 41> kNvmeCalls = {
    "NvmeScanController", "NvmeOpenByInst", "NvmeClose", "NvmeIdentify", "NvmeStatus",
    "NvmeStatusLun", "NvmeCapacity", "NvmeReadCapacity10", "NvmeGetDevName", "NvmeGetDiskNum",
    "NvmeGetMaxTxLen", "NvmeGetPath2", "NvmeGetFwMode", "NvmeSetFwMode", "NvmeReboot",
    "NvmeReady", "NvmeCleanSmart", "NvmeFormat", "NvmeSychronizeCache10", "NvmeEraseNor",
    "NvmeFwDownload2", "NvmeFwActivate", "NvmeRead10", "NvmeWrite10", "NvmeReadLba",
    "NvmeReadBlk", "NvmeWriteBlk", "NvmeReadReg", "NvmeWriteReg", "NvmeSetSblkItem",
    "NvmeGetBsInfo", "NvmeLlfInit", "NvmeLlfReadId", "NvmeLlfExecute", "NvmeLlfResp",
    "NvmeLlfSsdInfo", "NvmeLlfAll", "NvmeLlfEraseNand", "NvmeLlfCalibrate", "NvmeLlfOdbt",
    "NvmeLlfFwUpdate",
};

// Calls that reach a drive whatever its bus: the disk calls address it by disk number, and
// the configuration image is made by the NVMe library for every drive.
constexpr std::array<std::string_view, 5> kAnyBusCalls = {
    "DiskOpen", "DiskClose", "DiskGetDiskPath", "DiskIdentify", "NvmeConfigToBin",
};

// Calls of the device tree and device I/O, each about one node.
constexpr std::array<std::string_view, 6> kTreeCalls = {
    "CM_Get_Parent", "CreateFileW", "IOCTL_USB_GET_NODE_INFORMATION", "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION",
    "SetupDiGetDeviceRegistryPropertyW", "SetupDiCallClassInstaller",
};

// The template on N lets one helper serve the lists of 41, 5 and 6 names.
template <std::size_t N>
bool Contains(const std::array<std::string_view, N>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

bool IsTreeCall(std::string_view name) { return Contains(kTreeCalls, name); }

// A tree or any-bus name is accepted before the bus is looked at.
bool IsFaultableCall(Bus bus, std::string_view name) {
    if (Contains(kAnyBusCalls, name) || IsTreeCall(name)) return true;
    // Every Bus value other than SATA is checked against the NVMe list.
    return bus == Bus::SATA ? Contains(kSataCalls, name) : Contains(kNvmeCalls, name);
}

}  // namespace sim
