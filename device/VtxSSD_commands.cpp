// The drive commands: one library call each, chosen by bus type (block reads and writes of
// logical blocks by device type).  The SATA library carries counts and lengths in 16 bits;
// a value that does not fit is refused here rather than cut, because a cut transfer would
// look complete to the caller.
#include <cstring>

#include "device/VtxAtad.h"
#include "device/VtxNvmed.h"
#include "device/VtxSSD.h"
#include "platform/text.h"

namespace {

// Every block count in this file is counted in units of this size. BlockBytes multiplies by it,
// and the SATA firmware download divides byte offsets by it. For example, 8 blocks are 4096 bytes.
constexpr std::uint32_t kBlockSize = 512;

// Narrows by dropping the high bits. Each use here comes after a Fits16 check or takes the
// constant kIdentifySize (512), so the SATA library gets the value unchanged.
std::uint16_t U16(std::uint64_t v) { return static_cast<std::uint16_t>(v); }

}  // namespace

// Logs the command, device number, reason and offending value, then gives 0. That is the same
// failure value a library call gives, so a caller cannot tell a refusal from a failed call by the
// result alone; the log line tells them apart.
int VtxSSD::Refuse(const wchar_t* command, const wchar_t* why, std::uint64_t value) {
    ReportDebugMsg(L"%s -> [DEV %d] %s %I64u, refused\n", command, m_nDevNum, why, value);
    return 0;
}

// Passes 0 through 65535 and refuses anything larger. For example, a count of 65535 blocks (just
// under 32 MiB) passes, while 65536 is logged and refused.
bool VtxSSD::Fits16(const wchar_t* command, const wchar_t* what, std::uint64_t value) {
    if (value <= 0xFFFF) return true;
    ReportDebugMsg(L"%s -> [DEV %d] %s %I64u does not fit the SATA library's 16 bits, refused\n", command,
                   m_nDevNum, what, value);
    return false;
}

// Turns a block count into a byte count in 32 bits and, when haveLength is set, checks that the
// caller's buffer covers it. The guard comes first because 0xFFFFFFFF / 512 is 8388607. A count of
// 8388608 would give 2^32, which wraps to 0 and would pass the length test. A count of 0 gives 0
// bytes and passes.
bool VtxSSD::BlockBytes(const wchar_t* command, std::uint32_t count, std::uint32_t byteLength, bool haveLength,
                        std::uint32_t& bytes) {
    if (count > 0xFFFFFFFFu / kBlockSize) {
        Refuse(command, L"block count too large:", count);
        return false;
    }
    // Cannot wrap after the guard: the largest result is 8388607 * 512 = 4294966784.
    bytes = count * kBlockSize;
    // Example: count 8 needs 4096 bytes, so a byteLength of 4000 is refused and 4096 or more
    // passes.
    if (haveLength && byteLength < bytes) {
        ReportDebugMsg(L"%s -> [DEV %d] byte length %u below %u blocks, refused\n", command, m_nDevNum,
                       byteLength, count);
        return false;
    }
    return true;
}

// ByBus picks the library from m_nBusType. So the bus type, m_nDevNum and m_devInst must hold this
// drive's values before the open, and every later command reuses the same m_nDevNum.
int VtxSSD::DeviceOpen() {
    // The open alone takes the device number first.
    return ByBus(
        L"VtxSSD::DeviceOpen", L"VaOpenByInst", [&] { return VaOpenByInst(m_nDevNum, m_devInst); },
        L"NvmeOpenByInst", [&] { return NvmeOpenByInst(m_nDevNum, m_devInst); });
}

// The close goes to whichever library m_nBusType names now, so the bus type should not change
// between DeviceOpen and DeviceClose.
int VtxSSD::DeviceClose() {
    return ByBus(
        L"VtxSSD::DeviceClose", L"VaClose", [&] { return VaClose(m_nDevNum); }, L"NvmeClose",
        [&] { return NvmeClose(m_nDevNum); });
}

// Both calls fill the 512-byte m_identify member directly. A length of 512 fits in 16 bits, so U16
// keeps it whole.
int VtxSSD::DeviceIdentify() {
    // The two libraries take buffer and length in opposite orders.
    return ByBus(
        L"VtxSSD::DeviceIdentify", L"VaIdentify",
        [&] { return VaIdentify(U16(kIdentifySize), m_identify.data(), m_nDevNum); }, L"NvmeIdentify",
        [&] { return NvmeIdentify(m_identify.data(), kIdentifySize, m_nDevNum); });
}

// The library writes the byte capacity straight into the caller's variable. Only a non-zero result
// says that the value is the drive's.
int VtxSSD::DeviceCapacity(std::uint64_t& capacity) {
    return ByBus(
        L"VtxSSD::DeviceCapacity", L"VaCapacity", [&] { return VaCapacity(&capacity, m_nDevNum); },
        L"NvmeCapacity", [&] { return NvmeCapacity(&capacity, m_nDevNum); });
}

// The caller's 260-character array goes to the library as is. This wrapper does not clear it
// first.
int VtxSSD::DeviceReadCapacity10(ShortText& text) {
    const int r = ByBus(
        L"VtxSSD::DeviceReadCapacity10", L"VaReadCapacity10", [&] { return VaReadCapacity10(text.data(), m_nDevNum); },
        L"NvmeReadCapacity10", [&] { return NvmeReadCapacity10(text.data(), m_nDevNum); });
    text.back() = 0;  // whatever the library wrote, the text ends inside the buffer
    return r;
}

int VtxSSD::DeviceGetDevName(std::wstring& name) {
    // Zeroed so that the bounded length below finds an end even if the library writes fewer bytes
    // than the buffer holds.
    std::array<char, kDevNameSize> buffer{};
    const int r = ByBus(
        L"VtxSSD::DeviceGetDevName", L"VaGetDevName", [&] { return VaGetDevName(buffer.data(), m_nDevNum); },
        L"NvmeGetDevName", [&] { return NvmeGetDevName(buffer.data(), m_nDevNum); });
    // Cleared before the check, so a failed call always leaves the name empty rather than holding
    // the caller's old value.
    name.clear();
    // strnlen is capped at 1023 characters, so the conversion stops at the first zero byte or at
    // the last character even when the library filled the whole buffer without a terminator.
    if (r) name = plat::NarrowToWide(std::string_view(buffer.data(), strnlen(buffer.data(), buffer.size() - 1)));
    return r;
}

int VtxSSD::DeviceGetDiskNum(int& number) {
    return ByBus(
        L"VtxSSD::DeviceGetDiskNum", L"VaGetDiskNum", [&] { return VaGetDiskNum(&number, m_nDevNum); },
        L"NvmeGetDiskNum", [&] { return NvmeGetDiskNum(&number, m_nDevNum); });
}

int VtxSSD::DeviceGetMaxTxLen(std::uint32_t& length) {
    return ByBus(
        L"VtxSSD::DeviceGetMaxTxLen", L"VaGetMaxTxLen", [&] { return VaGetMaxTxLen(&length, m_nDevNum); },
        L"NvmeGetMaxTxLen", [&] { return NvmeGetMaxTxLen(&length, m_nDevNum); });
}

// The volume index goes through unchanged. The answer is an offset from 'A', so a value of 2 names
// drive C.
int VtxSSD::DeviceGetPath2(std::uint8_t volume, std::uint32_t& value) {
    return ByBus(
        L"VtxSSD::DeviceGetPath2", L"VaGetPath2", [&] { return VaGetPath2(volume, &value, m_nDevNum); },
        L"NvmeGetPath2", [&] { return NvmeGetPath2(volume, &value, m_nDevNum); });
}

int VtxSSD::DeviceGetFwMode(ShortText& text) {
    const int r = ByBus(
        L"VtxSSD::DeviceGetFwMode", L"VaGetFWMode", [&] { return VaGetFWMode(text.data(), m_nDevNum); },
        L"NvmeGetFwMode", [&] { return NvmeGetFwMode(text.data(), m_nDevNum); });
    // With the last character forced to zero, a text such as "llf mode" can always be compared as
    // a C string, whatever the library wrote.
    text.back() = 0;
    return r;
}

int VtxSSD::DeviceSetFwMode(std::uint8_t mode) {
    return ByBus(
        L"VtxSSD::DeviceSetFwMode", L"VaSetFWMode", [&] { return VaSetFWMode(mode, m_nDevNum); },
        L"NvmeSetFwMode", [&] { return NvmeSetFwMode(mode, m_nDevNum); });
}

int VtxSSD::DeviceReboot(std::uint8_t mode) {
    return ByBus(
        L"VtxSSD::DeviceReboot", L"VaReboot", [&] { return VaReboot(mode, m_nDevNum); }, L"NvmeReboot",
        [&] { return NvmeReboot(mode, m_nDevNum); });
}

int VtxSSD::DeviceReady() {
    return ByBus(
        L"VtxSSD::DeviceReady", L"VaReady", [&] { return VaReady(m_nDevNum); }, L"NvmeReady",
        [&] { return NvmeReady(m_nDevNum); });
}

int VtxSSD::DeviceCleanSmart() {
    return ByBus(
        L"VtxSSD::DeviceCleanSmart", L"VaCleanSmart", [&] { return VaCleanSmart(m_nDevNum); }, L"NvmeCleanSmart",
        [&] { return NvmeCleanSmart(m_nDevNum); });
}

// The same command maps to a security erase on the SATA library and to a format on the NVMe
// library.
int VtxSSD::DeviceSecurityErase() {
    return ByBus(
        L"VtxSSD::DeviceSecurityErase", L"VaSecurityErase", [&] { return VaSecurityErase(m_nDevNum); },
        L"NvmeFormat", [&] { return NvmeFormat(m_nDevNum); });
}

int VtxSSD::DeviceIssueSyncCache10() {
    return ByBus(
        L"VtxSSD::DeviceIssueSyncCache10", L"VaSychronizeCache10", [&] { return VaSychronizeCache10(m_nDevNum); },
        L"NvmeSychronizeCache10", [&] { return NvmeSychronizeCache10(m_nDevNum); });
}

int VtxSSD::DeviceEraseNor(std::uint8_t value) {
    return ByBus(
        L"VtxSSD::DeviceEraseNor", L"VaEraseNor", [&] { return VaEraseNor(value, m_nDevNum); }, L"NvmeEraseNor",
        [&] { return NvmeEraseNor(value, m_nDevNum); });
}

// Offset and length arrive in bytes and are converted to each library's unit. A value that does
// not divide evenly is refused rather than rounded. For NVMe, offset 8192 and length 4096 become
// 2048 and 1024 dwords.
int VtxSSD::DeviceFwDownload(std::uint32_t offset, std::uint32_t length, const std::uint8_t* buffer) {
    const wchar_t* cmd = L"VtxSSD::DeviceFwDownload";
    if (m_nBusType == kBusNvme) {
        // The NVMe library counts in 32-bit units.
        if (offset % 4) return Refuse(cmd, L"offset not a multiple of 4:", offset);
        if (length % 4) return Refuse(cmd, L"length not a multiple of 4:", length);
        return Issue(cmd, L"NvmeFwDownload2", [&] { return NvmeFwDownload2(offset / 4, length / 4, buffer, m_nDevNum); });
    }
    // The SATA library counts in 512-byte units of 16 bits.
    if (offset % kBlockSize) return Refuse(cmd, L"offset not a multiple of 512:", offset);
    if (length % kBlockSize) return Refuse(cmd, L"length not a multiple of 512:", length);
    if (!Fits16(cmd, L"offset in blocks", offset / kBlockSize) || !Fits16(cmd, L"length in blocks", length / kBlockSize))
        return 0;
    return Issue(cmd, L"VaFwDownload", [&] {
        // The SATA path always passes subcommand 3; callers cannot choose it.
        return VaFwDownload(3, U16(offset / kBlockSize), U16(length / kBlockSize), buffer, m_nDevNum);
    });
}

int VtxSSD::DeviceFwActivate(std::uint8_t slot, std::uint8_t action) {
    // The SATA library takes no slot and no action.
    return ByBus(
        L"VtxSSD::DeviceFwActivate", L"VaFwActivate", [&] { return VaFwActivate(m_nDevNum); }, L"NvmeFwActivate",
        [&] { return NvmeFwActivate(slot, action, m_nDevNum); });
}

// BlockBytes runs before the bus split, so both libraries refuse a buffer shorter than count *
// 512. The NVMe call is given exactly count * 512 as its byte length. Only SATA has the extra
// 16-bit limit: a count of 65536 passes BlockBytes (33554432 bytes) but is refused by Fits16.
int VtxSSD::DeviceRead10(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength, std::uint8_t* buffer) {
    const wchar_t* cmd = L"VtxSSD::DeviceRead10";
    std::uint32_t bytes = 0;
    if (!BlockBytes(cmd, count, byteLength, true, bytes)) return 0;
    if (m_nBusType == kBusNvme)
        return Issue(cmd, L"NvmeRead10", [&] { return NvmeRead10(lba, count, bytes, buffer, m_nDevNum); });
    if (!Fits16(cmd, L"block count", count)) return 0;
    return Issue(cmd, L"VaRead10", [&] { return VaRead10(lba, U16(count), buffer, m_nDevNum); });
}

// Same checks and order as DeviceRead10. The buffer must cover count * 512 bytes, and SATA counts
// stop at 65535.
int VtxSSD::DeviceWrite10(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength,
                          const std::uint8_t* buffer) {
    const wchar_t* cmd = L"VtxSSD::DeviceWrite10";
    std::uint32_t bytes = 0;
    if (!BlockBytes(cmd, count, byteLength, true, bytes)) return 0;
    if (m_nBusType == kBusNvme)
        return Issue(cmd, L"NvmeWrite10", [&] { return NvmeWrite10(lba, count, bytes, buffer, m_nDevNum); });
    if (!Fits16(cmd, L"block count", count)) return 0;
    return Issue(cmd, L"VaWrite10", [&] { return VaWrite10(lba, U16(count), buffer, m_nDevNum); });
}

// Same checks as DeviceRead10, applied to device-internal memory addressed by byte address instead
// of LBA.
int VtxSSD::DeviceReadBlk(std::uint32_t address, std::uint32_t count, std::uint32_t byteLength,
                          std::uint8_t* buffer) {
    const wchar_t* cmd = L"VtxSSD::DeviceReadBlk";
    std::uint32_t bytes = 0;
    if (!BlockBytes(cmd, count, byteLength, true, bytes)) return 0;
    if (m_nBusType == kBusNvme)
        return Issue(cmd, L"NvmeReadBlk", [&] { return NvmeReadBlk(address, count, bytes, buffer, m_nDevNum); });
    if (!Fits16(cmd, L"block count", count)) return 0;
    return Issue(cmd, L"VaReadBlk", [&] { return VaReadBlk(address, U16(count), buffer, m_nDevNum); });
}

// Same checks as DeviceReadBlk, for writes to device-internal memory.
int VtxSSD::DeviceWriteBlk(std::uint32_t address, std::uint32_t count, std::uint32_t byteLength,
                           const std::uint8_t* buffer) {
    const wchar_t* cmd = L"VtxSSD::DeviceWriteBlk";
    std::uint32_t bytes = 0;
    if (!BlockBytes(cmd, count, byteLength, true, bytes)) return 0;
    if (m_nBusType == kBusNvme)
        return Issue(cmd, L"NvmeWriteBlk", [&] { return NvmeWriteBlk(address, count, bytes, buffer, m_nDevNum); });
    if (!Fits16(cmd, L"block count", count)) return 0;
    return Issue(cmd, L"VaWriteBlk", [&] { return VaWriteBlk(address, U16(count), buffer, m_nDevNum); });
}

// The NVMe library takes a 32-bit length, so only the SATA path checks width. The register
// sequences always pass 4.
int VtxSSD::DeviceReadReg(std::uint32_t address, std::uint32_t length, std::uint8_t* data) {
    const wchar_t* cmd = L"VtxSSD::DeviceReadReg";
    if (m_nBusType == kBusNvme)
        return Issue(cmd, L"NvmeReadReg", [&] { return NvmeReadReg(address, length, data, m_nDevNum); });
    if (!Fits16(cmd, L"length", length)) return 0;
    return Issue(cmd, L"VaReadReg", [&] { return VaReadReg(address, U16(length), data, m_nDevNum); });
}

int VtxSSD::DeviceWriteReg(std::uint32_t address, std::uint32_t length, const std::uint8_t* data) {
    const wchar_t* cmd = L"VtxSSD::DeviceWriteReg";
    if (m_nBusType == kBusNvme)
        return Issue(cmd, L"NvmeWriteReg", [&] { return NvmeWriteReg(address, length, data, m_nDevNum); });
    if (!Fits16(cmd, L"length", length)) return 0;
    return Issue(cmd, L"VaWriteReg", [&] { return VaWriteReg(address, U16(length), data, m_nDevNum); });
}

// Both libraries take 32-bit lengths, so item, length and data go through unchecked to either one.
int VtxSSD::DeviceSetSblkItem(std::uint32_t item, std::uint32_t length, const std::uint8_t* data) {
    return ByBus(
        L"VtxSSD::DeviceSetSblkItem", L"VaSetSblkItem", [&] { return VaSetSblkItem(item, length, data, m_nDevNum); },
        L"NvmeSetSblkItem", [&] { return NvmeSetSblkItem(item, length, data, m_nDevNum); });
}

// No buffer length is given, so haveLength is false and only the count-overflow guard runs. The
// computed byte count is passed only to NVMe. The SATA library takes a 32-bit count, so there is
// no Fits16 check here.
int VtxSSD::DeviceGetBsInfo(std::uint8_t channel, std::uint8_t chipEnable, std::uint8_t lun, std::uint32_t count,
                            std::uint8_t* buffer) {
    const wchar_t* cmd = L"VtxSSD::DeviceGetBsInfo";
    std::uint32_t bytes = 0;
    if (!BlockBytes(cmd, count, 0, false, bytes)) return 0;
    if (m_nBusType == kBusNvme)
        return Issue(cmd, L"NvmeGetBsInfo",
                     [&] { return NvmeGetBsInfo(channel, chipEnable, lun, count, bytes, buffer, m_nDevNum); });
    // Without a LUN argument the SATA library would answer for LUN 0.
    if (lun != 0) return Refuse(cmd, L"the SATA library has no LUN argument; LUN", lun);
    return Issue(cmd, L"VaGetBsInfo", [&] { return VaGetBsInfo(channel, chipEnable, count, buffer, m_nDevNum); });
}

int VtxSSD::DeviceLlfInit(std::uint8_t a, std::uint8_t b) {
    return ByBus(
        L"VtxSSD::DeviceLlfInit", L"VaLLFInit", [&] { return VaLLFInit(a, b, m_nDevNum); }, L"NvmeLlfInit",
        [&] { return NvmeLlfInit(a, b, m_nDevNum); });
}

int VtxSSD::DeviceLlfReadId(std::uint8_t a, std::uint8_t b) {
    return ByBus(
        L"VtxSSD::DeviceLlfReadId", L"VaLLFReadId", [&] { return VaLLFReadId(a, b, m_nDevNum); }, L"NvmeLlfReadId",
        [&] { return NvmeLlfReadId(a, b, m_nDevNum); });
}

int VtxSSD::DeviceLlfExecute(std::uint8_t a, std::uint8_t b, std::uint32_t c) {
    return ByBus(
        L"VtxSSD::DeviceLlfExecute", L"VaLLFExecute", [&] { return VaLLFExecute(a, b, c, m_nDevNum); },
        L"NvmeLlfExecute", [&] { return NvmeLlfExecute(a, b, c, m_nDevNum); });
}

// The length is checked against 16 bits only on the SATA path, because the NVMe library takes 32
// bits.
int VtxSSD::DeviceLlfResp(std::uint32_t length, std::uint8_t* buffer) {
    const wchar_t* cmd = L"VtxSSD::DeviceLlfResp";
    if (m_nBusType == kBusNvme)
        return Issue(cmd, L"NvmeLlfResp", [&] { return NvmeLlfResp(length, buffer, m_nDevNum); });
    if (!Fits16(cmd, L"length", length)) return 0;
    return Issue(cmd, L"VaLLFResponse", [&] { return VaLLFResponse(U16(length), buffer, m_nDevNum); });
}

// The selector is already 16 bits for both libraries, so only the length needs the SATA width
// check.
int VtxSSD::DeviceLlfSsdInfo(std::uint16_t selector, std::uint32_t length, std::uint8_t* buffer) {
    const wchar_t* cmd = L"VtxSSD::DeviceLlfSsdInfo";
    if (m_nBusType == kBusNvme)
        return Issue(cmd, L"NvmeLlfSsdInfo", [&] { return NvmeLlfSsdInfo(selector, length, buffer, m_nDevNum); });
    if (!Fits16(cmd, L"length", length)) return 0;
    return Issue(cmd, L"VaLLFSSDInfo", [&] { return VaLLFSSDInfo(selector, U16(length), buffer, m_nDevNum); });
}

int VtxSSD::DeviceLlfAll() {
    return ByBus(
        L"VtxSSD::DeviceLlfAll", L"VaLLFAll", [&] { return VaLLFAll(m_nDevNum); }, L"NvmeLlfAll",
        [&] { return NvmeLlfAll(m_nDevNum); });
}

int VtxSSD::DeviceLlfEraseNand(std::uint8_t value) {
    return ByBus(
        L"VtxSSD::DeviceLlfEraseNand", L"VaLLFEraseNand", [&] { return VaLLFEraseNand(value, m_nDevNum); },
        L"NvmeLlfEraseNand", [&] { return NvmeLlfEraseNand(value, m_nDevNum); });
}

int VtxSSD::DeviceLlfCalibrate(std::uint8_t a, std::uint8_t b) {
    return ByBus(
        L"VtxSSD::DeviceLlfCalibrate", L"VaLLFCalibrate", [&] { return VaLLFCalibrate(a, b, m_nDevNum); },
        L"NvmeLlfCalibrate", [&] { return NvmeLlfCalibrate(a, b, m_nDevNum); });
}

int VtxSSD::DeviceLlfOdbt(std::uint8_t value) {
    return ByBus(
        L"VtxSSD::DeviceLlfOdbt", L"VaLLFODBT", [&] { return VaLLFODBT(value, m_nDevNum); }, L"NvmeLlfOdbt",
        [&] { return NvmeLlfOdbt(value, m_nDevNum); });
}

int VtxSSD::DeviceLlfFwUpdate() {
    return ByBus(
        L"VtxSSD::DeviceLlfFwUpdate", L"VaLLFFWUpdate", [&] { return VaLLFFWUpdate(m_nDevNum); },
        L"NvmeLlfFwUpdate", [&] { return NvmeLlfFwUpdate(m_nDevNum); });
}

int VtxSSD::DeviceReadLba(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength, std::uint8_t* buffer) {
    // Logical blocks follow the controller family, not the bus.
    const wchar_t* cmd = L"VtxSSD::DeviceReadLba";
    std::uint32_t bytes = 0;
    // Types 2 and 3 go to the SATA library whatever the bus type. The buffer check and the 16-bit
    // count check both apply.
    if (m_nIcVersion == kTypeQM4340 || m_nIcVersion == kTypeQM4450) {
        if (!BlockBytes(cmd, count, byteLength, true, bytes) || !Fits16(cmd, L"block count", count)) return 0;
        return Issue(cmd, L"VaReadLba", [&] { return VaReadLba(lba, U16(count), buffer, m_nDevNum); });
    }
    // Type 4 reads through the NVMe library. The caller's byteLength is passed on, and BlockBytes
    // has already checked that it covers count * 512.
    if (m_nIcVersion == kTypeQM4230) {
        if (!BlockBytes(cmd, count, byteLength, true, bytes)) return 0;
        return Issue(cmd, L"NvmeReadLba", [&] { return NvmeReadLba(lba, count, byteLength, buffer, m_nDevNum); });
    }
    // Any other type, including kTypeUnknown and types 0 and 1, gives 0 with no library call and
    // no log line.
    return 0;
}

int VtxSSD::DeviceWriteLba(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength,
                           const std::uint8_t* buffer) {
    const wchar_t* cmd = L"VtxSSD::DeviceWriteLba";
    std::uint32_t bytes = 0;
    // Only types 2 and 3 can write logical blocks, and they go through the SATA library with the
    // same checks as DeviceReadLba.
    if (m_nIcVersion == kTypeQM4340 || m_nIcVersion == kTypeQM4450) {
        if (!BlockBytes(cmd, count, byteLength, true, bytes) || !Fits16(cmd, L"block count", count)) return 0;
        return Issue(cmd, L"VaWriteLba", [&] { return VaWriteLba(lba, U16(count), buffer, m_nDevNum); });
    }
    // Types 4, kTypeUnknown and every other type give 0 here without a log line, since type 4 has
    // reads only.
    return 0;
}
