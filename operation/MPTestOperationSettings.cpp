// The SPI settings sector: the words a settings step stores in it, written back as one
// block and read again to compare.
#include <array>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "operation/MPTestOperation.h"
#include "platform/clock.h"

namespace {
// The settings sector is read, written and read back as one block of this many bytes, and both
// buffers in EditSettingsSector are sized to it.
constexpr std::uint32_t kBlock = 512;
// The pause after rewriting the sector (and after reading it, where asked).
constexpr std::uint32_t kSpiSettleMs = 50;
}  // namespace

// Reads the sector, optionally waits, lets edit change the copy in memory, writes it back, waits
// kSpiSettleMs, reads it again into a second buffer and compares the two byte for byte. It returns
// the first stage that failed, or None. It neither opens nor closes the device, so the caller must
// have it open.
MPTestOperation::SectorFailure MPTestOperation::EditSettingsSector(
    const std::function<void(std::span<std::uint8_t>)>& edit, bool pauseAfterRead) {
    std::array<std::uint8_t, kBlock> sector{}, back{};
    if (!m_pSSD->DeviceReadBlk(kSpiSettingsSector, 1, kBlock, sector.data())) return SectorFailure::Read;
    if (pauseAfterRead) plat::Sleep(kSpiSettleMs);
    edit(sector);
    if (!m_pSSD->DeviceWriteBlk(kSpiSettingsSector, 1, kBlock, sector.data())) return SectorFailure::Write;
    plat::Sleep(kSpiSettleMs);
    if (!m_pSSD->DeviceReadBlk(kSpiSettingsSector, 1, kBlock, back.data())) return SectorFailure::Read;
    if (!CompareBuffer(sector.data(), back.data(), kBlock)) return SectorFailure::Compare;
    return SectorFailure::None;
}

int MPTestOperation::RewriteSettingsSector(const wchar_t* function, const std::wstring& title,
                                           const std::vector<SectorWord>& words) {
    if (!OpenDeviceForStep(title)) return 0;
    const SectorFailure failure = EditSettingsSector(
        [&](std::span<std::uint8_t> sector) {
            // Each word is stored little-endian at its byte offset. A later word at the same
            // offset overwrites an earlier one.
            for (const SectorWord& w : words) StoreLe32(sector, w.offset, w.value);
        },
        true);
    // None maps to nullptr, so a successful rewrite logs nothing here.
    const wchar_t* line = failure == SectorFailure::Read    ? L"%s -> [DUT %d] Read block(0x%08x) fail\n"
                          : failure == SectorFailure::Write ? L"%s -> [DUT %d] Write block(0x%08x) fail\n"
                          : failure == SectorFailure::Compare ? L"%s -> [DUT %d] Compare block(0x%08x) fail\n"
                                                              : nullptr;
    if (line) ReportDebugMsg(line, function, m_nDutIndex, kSpiSettingsSector);
    // Closing here covers every outcome once the open has succeeded.
    m_pSSD->DeviceClose();
    const bool same = failure == SectorFailure::None;
    SetDeviceInfo(GetMsgString(same ? 100 : 101), title);
    return same ? 1 : 0;
}
