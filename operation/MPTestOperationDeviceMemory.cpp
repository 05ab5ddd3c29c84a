// Device memory through its 512-byte blocks: a few bytes read or patched inside one
// block, and the firmware's print buffer saved to a file.
#include <array>
#include <new>
#include <vector>

#include "device/VtxSSD.h"
#include "foundation/GlobalFunc.h"
#include "operation/MPTestOperation.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

// Reaches bytes in device memory through whole-block transfers. FitsInBlock rejects a range that
// crosses its block, and ReadRegByBlock reads the containing block and copies out the slice.
// WriteRegByBlock reads that block, patches the slice, writes it back and verifies it.
// DumpFwDebugInfo reads a fixed run of blocks into a per-DUT file beside the module. Each opens
// the device itself and, once open, closes it on every path. The mask arithmetic holds only while
// the block size is a power of two.
constexpr std::uint32_t kBlockMask = MPTestOperation::kDeviceBlockSize - 1;
// The wait applies before writing the patched block and again before reading it back.
constexpr std::uint32_t kPatchSettleMs = 50;

}  // namespace

bool MPTestOperation::FitsInBlock(const wchar_t* function, std::uint32_t address, int length, const void* bytes) const {
    // With 512-byte blocks, address 0x1FC has offset 508, so 4 bytes fit and 5 are refused. A
    // length of 0 passes, while a null pointer or a negative length is refused.
    const std::uint32_t offset = address & kBlockMask;
    if (bytes && length >= 0 && static_cast<std::uint32_t>(length) <= kDeviceBlockSize - offset) return true;
    ReportDebugMsg(L"%s -> [DUT %d] %d bytes at 0x%08x leave the block\n", function, m_nDutIndex, length, address);
    return false;
}

int MPTestOperation::ReadRegByBlock(std::uint32_t address, int length, std::uint8_t* out) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::ReadRegByBlock";
    if (!FitsInBlock(kFunction, address, length, out)) return 0;
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open device fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    // Rounds down to the block start: 0x1234 gives base 0x1200, and the slice starts 0x34 into the
    // block.
    const std::uint32_t base = address & ~kBlockMask;
    std::array<std::uint8_t, kDeviceBlockSize> block{};
    const int result = ReadDeviceBlocks(kFunction, base, 1, block.data());
    // out is left untouched when the block read fails.
    if (result) std::copy_n(block.begin() + (address - base), length, out);
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperation::WriteRegByBlock(std::uint32_t address, int length, const std::uint8_t* data) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::WriteRegByBlock";
    if (!FitsInBlock(kFunction, address, length, data)) return 0;
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open device fail", kFunction, m_nDutIndex);
        return 0;
    }
    const std::uint32_t base = address & ~kBlockMask;
    const std::uint32_t offset = address - base;
    ReportDebugMsg(L"%s -> [DUT %d] BaseAddr: 0x%08x, index: %d\n", kFunction, m_nDutIndex, base, offset);
    std::array<std::uint8_t, kDeviceBlockSize> block{}, back{};
    int result = 0;
    if (ReadDeviceBlocks(kFunction, base, 1, block.data())) {
        plat::Sleep(kPatchSettleMs);
        // The rest of the block keeps what was just read, so only length bytes change.
        std::copy_n(data, length, block.begin() + offset);
        if (!m_pSSD->DeviceWriteBlk(base, 1, kDeviceBlockSize, block.data())) {
            ReportDebugMsg(L"%s -> [DUT %d] Write block(0x%08x) fail\n", kFunction, m_nDutIndex, base);
        } else {
            plat::Sleep(kPatchSettleMs);
            if (ReadDeviceBlocks(kFunction, base, 1, back.data())) {
                // The whole block is compared, so a difference anywhere in it fails the write, not
                // only in the patched bytes.
                result = CompareBuffer(block.data(), back.data(), kDeviceBlockSize);
                if (!result)
                    ReportDebugMsg(L"%s -> [DUT %d] Compare block(0x%08x) fail\n", kFunction, m_nDutIndex, base);
            }
        }
    }
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperation::DumpFwDebugInfo() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::DumpFwDebugInfo";
    std::wstring folder;
    GetModulePath(folder);
    const std::wstring path = plat::Format(L"%sDut%d_printBuffer.dat", folder, m_nDutIndex);
    std::vector<std::uint8_t> buffer;
    try {
        // Allocated before the device is opened, so an allocation failure needs no close.
        buffer.assign(static_cast<std::size_t>(kPrintBufferBlocks) * kDeviceBlockSize, 0);
    } catch (const std::bad_alloc&) {
        ReportDebugMsg(L"%s -> [DUT %d] System fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Device open fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    // One read of kPrintBufferBlocks blocks from kPrintBufferAddress. The file
    // Dut<index>_printBuffer.dat in the module's folder is written only when this read succeeds.
    int result = ReadDeviceBlocks(kFunction, kPrintBufferAddress, kPrintBufferBlocks, buffer.data());
    if (!result) {
        ReportDebugMsg(L"%s -> [DUT %d] Dump information fail\n", kFunction, m_nDutIndex);
    } else {
        result = SaveBufferToFile(path, buffer.data(), static_cast<int>(buffer.size())) ? 1 : 0;
        if (!result) ReportDebugMsg(L"%s -> [DUT %d] Write dump information to file fail\n", kFunction, m_nDutIndex);
    }
    m_pSSD->DeviceClose();
    return result;
}
