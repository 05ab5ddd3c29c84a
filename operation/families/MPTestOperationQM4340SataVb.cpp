// QM4340 versions B and C: the SPI download with its download-mode tag, the three-erase
// bank-mapping clear, and the bad chip enables read from eFuse words 22, 20, 18 and 16.
#include "operation/families/MPTestOperationQM4340SataVb.h"

#include <array>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "platform/clock.h"

namespace {

constexpr int kSpiErases = 3;
constexpr std::uint32_t kEraseSettleMs = 1000;
constexpr std::uint32_t kEfuseReadSettleMs = 5;
constexpr std::uint32_t kEfuseReadCommand = 0x1E01;

// The bad-CE records, newest list last: a word with bit 31 set holds none.
constexpr int kBadCeWords[] = {22, 20, 18, 16};
constexpr int kRecordsPerWord = 5;
constexpr std::uint32_t kNoRecords = 1u << 31;
constexpr int kStatusOrigin = 3;
constexpr int kStatusNew = 1;

}  // namespace

MPTestOperationQM4340SataVb::MPTestOperationQM4340SataVb() {
    SetFamilyConstants(kVersionA);  // version B keeps version A's addresses and image name
    ReportDebugMsg(L"%s -> \n", L"MPTestOperationQM4340SataVb::MPTestOperationQM4340SataVb");
}

// ---- the SPI download -------------------------------------------------------------------

int MPTestOperationQM4340SataVb::DownloadSpi() {
    // Block and tag failures name the block.
    return DownloadSpiImage(L"MPTestOperationQM4340SataVb::DownloadSpi", kSpiErases, {38, 39, 40}, {38, 39, 40});
}

int MPTestOperationQM4340SataVb::ClearBankMapping() {
    return ClearBankMappingErasing(L"MPTestOperationQM4340SataVb::ClearBankMapping", kSpiErases, kEraseSettleMs);
}

// ---- the bad chip enables ---------------------------------------------------------------

int MPTestOperationQM4340SataVb::DirectReadEfuseWord(int word, std::uint32_t* out) {
    for (int half = 0; half < 2; ++half) {
        const std::uint32_t command = ((static_cast<std::uint32_t>(word + half) * 4) & 0x7F) | kEfuseReadCommand;
        if (!WriteDeviceWord(kRegEfuseIndex, command)) {
            SetDeviceInfo(L"Write Register: 0x%08x fail", kRegEfuseIndex);
            return 0;
        }
        plat::Sleep(kEfuseReadSettleMs);
        std::uint32_t data = 0;
        if (!ReadDeviceWord(kRegEfuseData, data)) {
            SetDeviceInfo(L"Read Register: 0x%08x fail", kRegEfuseData);
            return 0;
        }
        if (out) *out |= (data & 0xFFFF) << (16 * half);
    }
    return 1;
}

int MPTestOperationQM4340SataVb::GetBadCeInfo(std::wstring* originList, std::wstring* newList, int* allGood) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340SataVb::GetBadCeInfo";
    if (!originList || !newList || !allGood) return 0;
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open device fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    int result = 1;
    bool end = false;
    for (const int n : kBadCeWords) {
        std::uint32_t word = 0;
        // An unread word would read as unprogrammed, that is as no bad chip enable at all.
        if (!DirectReadEfuseWord(n, &word)) {
            ReportDebugMsg(L"%s -> [DUT %d] Read efuse(%d) fail\n", kFunction, m_nDutIndex, n);
            result = 0;
            break;
        }
        if (word & kNoRecords) break;
        for (int k = 0; k < kRecordsPerWord && !end; ++k) {
            const std::uint32_t record = (word >> (6 * k)) & 0x3F;
            const int ce = static_cast<int>(record & 0x7);
            const int ch = static_cast<int>((record >> 3) & 0x1);
            const int status = static_cast<int>(record >> 4);
            if (status == kStatusOrigin || status == kStatusNew) {
                std::wstring& list = status == kStatusOrigin ? *originList : *newList;
                list += plat::Format(L"CH : %d\t", ch);
                list += plat::Format(L"CE : %d\r\n", ce);
            } else {
                // The end of the list; an end in the very first record is an unprogrammed fuse.
                if (n == kBadCeWords[0] && k == 0) *allGood = 1;
                end = true;
            }
        }
        if (end) break;
    }
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperationQM4340SataVb::LoadBadCeInfo() {
    std::wstring origin, now;
    int allGood = 0;
    const int result = GetBadCeInfo(&origin, &now, &allGood);  // slot 53
    if (!result) {
        origin = now = GetMsgString(26);
        allGood = 0;
    }
    if (m_pMainWnd.host) m_pMainWnd.host->ShowBadCeText(origin, now, allGood != 0);
    return result;
}
