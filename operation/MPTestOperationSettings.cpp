// The SPI settings sector: the words a settings step stores in it, written back as one
// block and read again to compare.
#include <array>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "operation/MPTestOperation.h"
#include "platform/clock.h"

namespace {
constexpr std::uint32_t kBlock = 512;
// The pause after reading the sector and after rewriting it.
constexpr std::uint32_t kSpiSettleMs = 50;
}  // namespace

int MPTestOperation::RewriteSettingsSector(const wchar_t* function, const std::wstring& title,
                                           std::initializer_list<SectorWord> words) {
    if (!OpenDeviceForStep(title)) return 0;
    std::array<std::uint8_t, kBlock> sector{}, back{};
    bool same = false;
    if (!m_pSSD->DeviceReadBlk(kSpiSettingsSector, 1, kBlock, sector.data())) {
        ReportDebugMsg(L"%s -> [DUT %d] Read block(0x%08x) fail\n", function, m_nDutIndex, kSpiSettingsSector);
    } else {
        plat::Sleep(kSpiSettleMs);
        for (const SectorWord& w : words) StoreLe32(sector, w.offset, w.value);
        if (!m_pSSD->DeviceWriteBlk(kSpiSettingsSector, 1, kBlock, sector.data())) {
            ReportDebugMsg(L"%s -> [DUT %d] Write block(0x%08x) fail\n", function, m_nDutIndex, kSpiSettingsSector);
        } else {
            plat::Sleep(kSpiSettleMs);
            if (!m_pSSD->DeviceReadBlk(kSpiSettingsSector, 1, kBlock, back.data())) {
                ReportDebugMsg(L"%s -> [DUT %d] Read block(0x%08x) fail\n", function, m_nDutIndex,
                               kSpiSettingsSector);
            } else if (!CompareBuffer(sector.data(), back.data(), kBlock)) {
                ReportDebugMsg(L"%s -> [DUT %d] Compare block(0x%08x) fail\n", function, m_nDutIndex,
                               kSpiSettingsSector);
            } else {
                same = true;
            }
        }
    }
    m_pSSD->DeviceClose();
    SetDeviceInfo(GetMsgString(same ? 100 : 101), title);
    return same ? 1 : 0;
}
