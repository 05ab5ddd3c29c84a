// The firmware update through the drive's firmware-download command: a 1 MiB image in
// chunks of 64 KiB, then the commit (SATA) or the activate (NVMe).
#include <new>
#include <vector>

#include "device/VtxSSD.h"
#include "operation/DownloadSource.h"
#include "operation/MPTestOperation.h"
#include "platform/text.h"

// Updates the drive's firmware by loading a fixed-size image from the firmware folder and sending
// it chunk by chunk through the device's download command. On SATA the image is then committed
// with a zero-length download; on the other bus it is activated. RunFirmwareUpdate holds the
// shared steps: the whole-system check, the image allocation, the load and send callbacks, and
// opening and closing the device around the send. It also posts WM_UPDATE_FW_RESULT, which carries
// m_szDevInfo on failure. UpdateFirmware supplies the two callbacks, and each writes its own
// failure text into m_szDevInfo for that post.
int MPTestOperation::RunFirmwareUpdate(const FirmwareImagePart& load, const FirmwareImagePart& send) {
    m_szDevInfo.clear();
    // Every exit passes through finish, so the window gets one result message for each call: no
    // text on success, and m_szDevInfo on failure.
    auto finish = [&](int result) {
        Post(m_pMainWnd.sink, WM_UPDATE_FW_RESULT, m_nDutIndex,
             result ? std::nullopt : std::optional<std::wstring>(m_szDevInfo));
        return result;
    };
    // Starts at 1, so a failing check lets the update go ahead; only a successful check that
    // reports 0 stops it.
    int whole = 1;
    if (IsDeviceWholeSystem(&whole) && !whole) {
        m_szDevInfo = GetMsgString(28);
        return finish(0);
    }
    const std::wstring title = GetMsgString(68);
    std::vector<std::uint8_t> image;
    try {
        // assign can throw bad_alloc for the full image; the exception is turned into failure text
        // instead of leaving the method.
        image.assign(kFwUpdateBytes, 0);
    } catch (const std::bad_alloc&) {
        m_szDevInfo = GetMsgString(115);
        return finish(0);
    }
    // load has already set m_szDevInfo when it fails.
    if (!load(image, title)) return finish(0);
    StepBegin(title);
    int result = 0;
    // A device that fails to open still reaches StepEnd, so StepBegin and StepEnd stay paired.
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        m_szDevInfo = GetMsgString(26);
    } else {
        result = send(image, title);
        m_pSSD->DeviceClose();
    }
    StepEnd();
    return finish(result);
}

int MPTestOperation::UpdateFirmware() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::UpdateFirmware";
    auto load = [&](std::vector<std::uint8_t>& image, const std::wstring& title) {
        // With no device or another bus, the file name is empty and the path is just the folder.
        const int bus = m_pSSD ? m_pSSD->m_nBusType : -1;
        const wchar_t* name = bus == VtxSSD::kBusNvme   ? L"nvme_bank_dram_pm.ram"
                              : bus == VtxSSD::kBusSata ? L"sata_bank_dram_pm.ram"
                                                        : L"";
        const std::wstring path = FirmwareFolder() + name;
        DownloadSource file;
        // Exactly the image: a longer file would be cut and the rest of it flashed as if whole.
        const bool exact = file.Open(path) && file.Size() == kFwUpdateBytes;
        if (!exact) {
            ReportDebugMsg(L"%s -> [DUT %d] %s is not a %u-byte image\n", kFunction, m_nDutIndex, path,
                           kFwUpdateBytes);
        }
        if (!exact || !file.Read(image.data())) {
            m_szDevInfo = plat::Format(GetMsgString(32), title, path);
            return 0;
        }
        return 1;
    };
    auto send = [&](std::vector<std::uint8_t>& image, const std::wstring&) {
        // With the header's sizes this sends 16 chunks, at offsets 0 through 0xF0000.
        for (std::uint32_t offset = 0; offset < kFwUpdateBytes; offset += kFwChunkBytes) {
            if (!m_pSSD->DeviceFwDownload(offset, kFwChunkBytes, image.data() + offset)) {
                m_szDevInfo = GetMsgString(26);
                return 0;
            }
            ReportDebugMsg(L"dwSize: %d, pBuffer + dwSize: %p....\n", offset + kFwChunkBytes,
                           static_cast<const void*>(image.data() + offset + kFwChunkBytes));
        }
        int applied = 0;
        if (m_pSSD->m_nBusType == VtxSSD::kBusSata) {
            // A zero-length download at the end offset, after the last chunk, is the SATA commit.
            applied = m_pSSD->DeviceFwDownload(kFwUpdateBytes, 0, nullptr);
            ReportDebugMsg(L"dwSize: %d, bResult: %d....\n", kFwUpdateBytes, applied);
        } else {
            ReportDebugMsg(L"Active fw....\n");
            applied = m_pSSD->DeviceFwActivate(1, 2);
        }
        // An image that was not applied gets row 116's text for the failure post.
        if (!applied) m_szDevInfo = GetMsgString(116);
        return applied ? 1 : 0;
    };
    return RunFirmwareUpdate(load, send);
}
