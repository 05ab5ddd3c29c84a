// The QM4340 firmware update: the RAM image and the four FC tables packed into one 1 MiB
// buffer, the part counted from the image sent in chunks of 64 KiB, then the commit.
#include <algorithm>
#include <array>

#include "device/VtxSSD.h"
#include "operation/DownloadSource.h"
#include "operation/families/MPTestOperationQM4340Sata.h"
#include "platform/text.h"

namespace {

// The image takes whole KiB, each table whole blocks.
constexpr std::uint32_t kImageUnit = 1024;
constexpr std::uint32_t kTableUnit = 512;
// The drive counts the offsets it is given in 512-byte blocks.
constexpr std::uint32_t kDriveBlock = 512;
// The drive takes this much past the image (the first tables).
constexpr std::uint32_t kSentPastImage = 16384;

std::uint64_t RoundUp(std::uint64_t size, std::uint32_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

int MPTestOperationQM4340Sata::UpdateFirmware() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::UpdateFirmware";
    std::uint32_t sent = 0;  // bytes counted as sent: the image and the first tables
    auto load = [&](std::vector<std::uint8_t>& image, const std::wstring& title) {
        const std::wstring folder = FirmwareFolder();
        std::array<std::wstring, 5> paths{folder + m_strLlfRamFile};
        for (std::size_t i = 0; i < kFcTableFiles.size(); ++i) paths[i + 1] = folder + kFcTableFiles[i];
        std::array<unsigned, 5> sizes{};
        std::array<DownloadSource, 5> files;  // open from their sizes to their reads
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!files[i].Open(paths[i])) {
                SetDeviceInfo(GetMsgString(32), title, paths[i]);
                return 0;
            }
            sizes[i] = files[i].Size();
        }
        // The commit names the end of what was sent, the image's end plus 16 KiB.
        if (sizes[0] % kDriveBlock) {
            ReportDebugMsg(L"%s -> [DUT %d] %s is not a whole number of %u-byte blocks\n", kFunction, m_nDutIndex,
                           paths[0], kDriveBlock);
            m_szDevInfo = plat::Format(GetMsgString(32), title, paths[0]);
            return 0;
        }
        // Every file and every chunk sent must lie inside the buffer.
        std::array<std::uint64_t, 5> places{};
        std::uint64_t end = 0;
        for (std::size_t i = 0; i < paths.size(); ++i) {
            places[i] = end;
            end += RoundUp(sizes[i], i == 0 ? kImageUnit : kTableUnit);
            const bool fits = end <= kFwUpdateBytes && (i > 0 || sizes[0] + std::uint64_t{kSentPastImage} <= kFwUpdateBytes);
            if (!fits) {
                ReportDebugMsg(L"%s -> [DUT %d] %s does not fit the %u-byte buffer\n", kFunction, m_nDutIndex, paths[i],
                               kFwUpdateBytes);
                m_szDevInfo = plat::Format(GetMsgString(32), title, paths[i]);
                return 0;
            }
        }
        for (std::size_t i = 0; i < paths.size(); ++i) {
            if (!files[i].Read(image.data() + places[i])) {
                m_szDevInfo = plat::Format(GetMsgString(32), title, paths[i]);
                return 0;
            }
        }
        sent = sizes[0] + kSentPastImage;
        return 1;
    };
    auto send = [&](std::vector<std::uint8_t>& image, const std::wstring&) {
        const std::uint32_t chunks = (sent + kFwChunkBytes - 1) / kFwChunkBytes;
        std::uint32_t offset = 0;
        for (std::uint32_t i = 0; i < chunks; ++i) {
            if (!m_pSSD->DeviceFwDownload(offset, kFwChunkBytes, image.data() + offset)) {
                m_szDevInfo = GetMsgString(26);
                return 0;
            }
            const std::uint32_t step = std::min(kFwChunkBytes, sent - offset);
            offset += step;
            ReportDebugMsg(L"%s -> dataToTx: %d, dataAlreadyTx: %d, pBuffer + dataAlreadyTx: %p\n", kFunction, step,
                           offset, static_cast<const void*>(image.data() + offset));
        }
        const int committed = m_pSSD->DeviceFwDownload(offset, 0, nullptr);
        ReportDebugMsg(L"%s -> dataAlreadyTx: %d, bResult: %d....\n", kFunction, offset, committed);
        if (!committed) m_szDevInfo = GetMsgString(116);
        return committed ? 1 : 0;
    };
    return RunFirmwareUpdate(load, send);
}
