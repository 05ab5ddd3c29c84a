// The SPI flash the controller boots from and the eFuse: the firmware image with its
// download-mode tag, the settings words of the last sector, the flash type in sector and
// fuse, the unlock of the flash and the clear of the tag.
#include <algorithm>
#include <utility>
#include <vector>

#include "device/VtxSSD.h"
#include "foundation/ProcessLocks.h"
#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "operation/SettingKeys.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

// Returned in place of the flash type when the type goes to the eFuse instead, so the sector's
// flash-type place holds all ones.
constexpr std::uint32_t kErasedWord = 0xFFFFFFFF;
// The wait after each NOR erase in DownloadSpiImage.
constexpr std::uint32_t kEraseSettleMs = 1000;
// The pause before each block write and each block read of the image.
constexpr std::uint32_t kSpiBlockPauseMs = 20;
// The wait between zeroing a settings word and reading it back in ClearSettingsWords.
constexpr std::uint32_t kSettleMs = 50;
// The wait after a successful LLF init in UnlockSpi.
constexpr std::uint32_t kUnlockSettleMs = 1000;
// Copied to kDownloadTagOffset of the settings sector once every image block is in.
constexpr std::uint8_t kDownloadTag[] = {0x55, 0xAA, 0x55, 0xAA};

}  // namespace

// The base is chosen by the mode, then the byte offset is added. For example, offset 8 in EA mode
// gives kEaSettingsSector + 8. The offset is narrowed to 32 bits.
std::uint32_t MPTestOperation::SettingsWordAddress(bool eaMode, std::size_t offset) {
    return (eaMode ? kEaSettingsSector : kSpiSettingsSector) + static_cast<std::uint32_t>(offset);
}

// The configured flash type is shared across drives, so it is read under g_csGenConfig.
std::uint32_t MPTestOperation::FlashTypeValue() {
    plat::CriticalSectionLock lock(g_csGenConfig);
    return g_uFlashTypeValue;
}

// When the eFuse is to be programmed, the sector does not get the type: the skip is logged and
// kErasedWord is returned. Otherwise the configured type is returned.
std::uint32_t MPTestOperation::SectorFlashType(const wchar_t* function, bool programEfuse) {
    if (!programEfuse) return FlashTypeValue();
    ReportDebugMsg(L"%s -> [DUT %d] Write flash type skipped\n", function, m_nDutIndex);
    return kErasedWord;
}

// Gives 1 only for IC editions 2 and 3. A missing m_pSSD gives 0.
int MPTestOperation::ShouldUnlockSpi() {
    return m_pSSD && (m_pSSD->m_nIcEdition == 2 || m_pSSD->m_nIcEdition == 3) ? 1 : 0;
}

// ---- the firmware image -------------------------------------------------------------------

int MPTestOperation::DownloadSpi() {
    // One erase pass. The two row sets share the read and write rows (41, 42) and differ only in
    // the compare row, 43 for image blocks and 44 for the tag.
    return DownloadSpiImage(L"MPTestOperation::DownloadSpi", 1, {41, 42, 43}, {41, 42, 44});
}

int MPTestOperation::DownloadSpiImage(const wchar_t* function, int erases, BlockFailRows blockRows,
                                      BlockFailRows tagRows) {
    const std::wstring title = plat::Format(GetMsgString(4), m_nStepIndex);
    // Runs before the first block. Each erase is followed by kEraseSettleMs. The first failing
    // erase reports row 34 and stops the download. With zero erases it only logs.
    auto erase = [&] {
        for (int i = 0; i < erases; ++i) {
            if (!m_pSSD->DeviceEraseNor(0)) {
                SetDeviceInfo(GetMsgString(34), title);
                return 0;
            }
            plat::Sleep(kEraseSettleMs);
        }
        ReportDebugMsg(L"%s -> [DUT %d] Start to download fw bin file ......\n", function, m_nDutIndex);
        return 1;
    };
    // Runs after the last block. It sets the tag by rewriting the whole sector, with no pause
    // after the first read. The failing stage picks the row from tagRows, and the sector address
    // goes into the message.
    auto setTag = [&] {
        const SectorFailure failure = EditSettingsSector(
            [](std::span<std::uint8_t> sector) {
                std::copy(std::begin(kDownloadTag), std::end(kDownloadTag), sector.begin() + kDownloadTagOffset);
            },
            false);
        if (failure != SectorFailure::None) {
            const int row = failure == SectorFailure::Read    ? tagRows.read
                            : failure == SectorFailure::Write ? tagRows.write
                                                              : tagRows.compare;
            SetDeviceInfo(GetMsgString(row), title, kSpiSettingsSector);
            return 0;
        }
        SetDeviceInfo(GetMsgString(100), title);
        return 1;
    };
    // The SPI flash takes a block at a time, and needs a moment before and after.
    return DownloadFile(title, function, FirmwareFolder() + m_strFwBinFile, kSpiWindow,
                        {.withinSpiWindow = true,
                         .pauseBeforeWriteMs = kSpiBlockPauseMs,
                         .pauseBeforeReadMs = kSpiBlockPauseMs,
                         .rows = blockRows,
                         .beforeBlocks = erase,
                         .afterBlocks = setTag});
}

// ---- the settings sector --------------------------------------------------------------------

int MPTestOperation::WriteSettingToSip() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::WriteSettingToSip";
    const std::wstring title = plat::Format(GetMsgString(7), m_nStepIndex);
    const SettingsWordLayout& at = m_settingsLayout;
    // Each stays empty when its configured value could not be had. In that case the step fails at
    // the check below before the device is touched.
    std::optional<std::uint32_t> programEfuse, pid, pcieSpeed, pmEnable, svid, spid, mapping;
    {
        // The words of one configuration; a sector without a word's place needs none of its keys.
        plat::CriticalSectionLock config(g_csIniConfig);
        // A word with no place in this layout yields 0 without reading its key, so a missing key
        // of an unused word cannot fail the step.
        const auto read = [&](const SettingKey& key, const std::optional<std::size_t>& place) {
            return place ? ConfiguredSetting(kFunction, key, settingkey::kNothingWritten)
                         : std::optional<std::uint32_t>(0);
        };
        programEfuse = read(settingkey::kProgramEfuse, at.flashType);
        pid = read(settingkey::kPid, at.link);
        pcieSpeed = read(settingkey::kPcieSpeed, at.link);
        pmEnable = read(settingkey::kPmEnable, at.link);
        svid = read(settingkey::kSvid, at.identifier);
        spid = read(settingkey::kSpid, at.identifier);
        mapping = read(settingkey::kMappingValue, at.mapping);
    }
    if (!programEfuse || !pid || !pcieSpeed || !pmEnable || !svid || !spid || !mapping) {
        SetDeviceInfo(GetMsgString(101), title);
        return 0;
    }
    const std::uint32_t flashType = SectorFlashType(kFunction, *programEfuse != 0);
    // The PM bits are masked to two bits; the speed and PID are added as given. For example,
    // pmEnable 1, pcieSpeed 3 and pid 0x1234 give 0x50000000 + 0x02000000 + 0x00030000 + 0x1234 =
    // 0x52031234.
    const std::uint32_t link = 0x50000000u + ((*pmEnable & 3u) << 25) + (*pcieSpeed << 16) + *pid;
    // For example, svid 0x1234 and spid 0x0005 give 0x12340005.
    const std::uint32_t identifier = (*svid << 16) + *spid;
    std::vector<SectorWord> words;
    // Only words whose place the layout defines are written, in the order flash type, link,
    // identifier, mapping.
    for (const auto& [offset, value] : {std::pair{at.flashType, flashType}, std::pair{at.link, link},
                                        std::pair{at.identifier, identifier}, std::pair{at.mapping, *mapping}})
        if (offset) words.push_back({*offset, value});
    return RewriteSettingsSector(kFunction, title, words);
}

int MPTestOperation::ClearSpiTagAndSetting() {
    // Zeroes only the download tag, with default options, so outside EA mode this reports success
    // and does nothing.
    return ClearSettingsWords(plat::Format(GetMsgString(9), m_nStepIndex), {kDownloadTagOffset}, {});
}

// Outside EA mode, unless options ask for it, the step reports success without beginning a step or
// touching the device. Otherwise the running mode read back from the drive (not m_bEaMode) picks
// the address base. Each word is zeroed, given kSettleMs, then read back. Row 36 means the write
// failed, 35 the read failed and 37 that the word came back nonzero. The first failure stops the
// loop.
int MPTestOperation::ClearSettingsWords(const std::wstring& title, std::initializer_list<std::size_t> offsets,
                                        const ClearSettingsOptions& options) {
    if (!m_bEaMode && !options.outsideEaModeToo) {
        SetDeviceInfo(GetMsgString(100), title);
        return 1;
    }
    StepBegin(title);
    int ea = 0;
    if (!IsRunInEaMode(&ea)) {
        SetDeviceInfo(GetMsgString(27), title);
        StepEnd();
        return 0;
    }
    if (!OpenDeviceForStep(title)) {
        StepEnd();
        return 0;
    }
    // A prepare that returns 0 skips every word. This function then sets no message; only the
    // close and StepEnd follow.
    int result = options.prepare ? options.prepare(title) : 1;
    for (const std::size_t offset : offsets) {
        if (!result) break;
        const std::uint32_t address = SettingsWordAddress(ea != 0, offset);
        std::uint32_t back = 0;
        int failRow = 0;
        if (!WriteDeviceWord(address, 0)) {
            failRow = 36;
        } else {
            plat::Sleep(kSettleMs);
            if (!ReadDeviceWord(address, back)) failRow = 35;
            else if (back != 0) failRow = 37;
        }
        if (failRow) {
            SetDeviceInfo(GetMsgString(failRow), title, address);
            result = 0;
            break;
        }
    }
    if (result) SetDeviceInfo(GetMsgString(100), title);
    m_pSSD->DeviceClose();
    StepEnd();
    return result;
}

// ---- the flash type in the eFuse ------------------------------------------------------------

int MPTestOperation::WriteSettingToEfuse() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::WriteSettingToEfuse";
    const std::wstring title = plat::Format(GetMsgString(7), m_nStepIndex);
    const std::optional<std::uint32_t> programEfuse =
        ConfiguredSetting(kFunction, settingkey::kProgramEfuse, settingkey::kNothingBurnt);
    // With no usable ProgramEfuse setting, row 56 is reported with the fuse word, and the device
    // is never opened.
    if (!programEfuse) {
        SetDeviceInfo(GetMsgString(56), title, m_nFlashTypeFuse);
        return 0;
    }
    ReportDebugMsg(L"%s -> [DUT %d] ProgramEfuse: %d\n", kFunction, m_nDutIndex, static_cast<int>(*programEfuse));
    const std::uint32_t flashType = FlashTypeValue();
    // Checked before opening, so an unset type never reaches the fuse.
    if (!FlashTypeFusable(kFunction, title, m_nFlashTypeFuse, flashType)) return 0;
    if (!OpenDeviceForStep(title)) return 0;
    // Refuse makes a fuse already holding a different nonzero value fail this step.
    const int result = FuseWordOnce(kFunction, title, m_nFlashTypeFuse, flashType, FusedOther::Refuse);
    if (result) SetDeviceInfo(GetMsgString(100), title);
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperation::FlashTypeFusable(const wchar_t* function, const std::wstring& title, int word,
                                      std::uint32_t flashType) {
    // A one-time fuse: "not set" burnt in could never be corrected.
    if (IsFlashTypeSet(flashType)) return 1;
    ReportDebugMsg(L"%s -> [DUT %d] Flash type 0x%08x is no flash type, efuse not written\n", function, m_nDutIndex,
                   flashType);
    SetDeviceInfo(GetMsgString(56), title, word);
    return 0;
}

// Reads the word first. The same value succeeds with no write, and zero gets burnt. Any other
// value is left as it is: Keep treats that as success and Refuse as failure with row 56. Both
// cases are logged.
int MPTestOperation::FuseWordOnce(const wchar_t* function, const std::wstring& title, int word, std::uint32_t value,
                                  FusedOther other) {
    std::uint32_t fused = 0;
    if (!m_pSSD->DeviceReadEfuse(word, fused)) {
        SetDeviceInfo(GetMsgString(55), title);
        return 0;
    }
    if (fused == value) return 1;
    if (fused == 0) return BurnEfuseWord(function, title, word, value);
    // Blowing more bits into a programmed word could only make a third value of it.
    const bool keep = other == FusedOther::Keep;
    ReportDebugMsg(L"%s -> [DUT %d] Efuse(%d) holds 0x%08x, not 0x%08x, %s\n", function, m_nDutIndex, word, fused,
                   value, keep ? L"kept" : L"refused");
    if (keep) return 1;
    SetDeviceInfo(GetMsgString(56), title, word);
    return 0;
}

// Writes, then reads the word back. A failed write or a mismatch reports row 56 with the word, and
// a failed read reports row 55.
int MPTestOperation::BurnEfuseWord(const wchar_t* function, const std::wstring& title, int word, std::uint32_t value) {
    std::uint32_t fused = 0;
    if (!m_pSSD->DeviceWriteEfuse(word, value)) {
        SetDeviceInfo(GetMsgString(56), title, word);
        return 0;
    }
    if (!m_pSSD->DeviceReadEfuse(word, fused)) {
        SetDeviceInfo(GetMsgString(55), title);
        return 0;
    }
    if (fused != value) {
        ReportDebugMsg(L"%s -> [DUT %d] Efuse(%d) reads 0x%08x after writing 0x%08x\n", function, m_nDutIndex, word,
                       fused, value);
        SetDeviceInfo(GetMsgString(56), title, word);
        return 0;
    }
    return 1;
}

// Opens and closes the device itself and reports only to the debug log, never through
// SetDeviceInfo. type may be null, in which case only the result tells whether the read worked.
int MPTestOperation::GetFlashTypeFromEfuse(std::uint32_t* type) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::GetFlashTypeFromEfuse";
    ReportDebugMsg(L"%s -> [DUT %d] \n", kFunction, m_nDutIndex);
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open device fail", kFunction, m_nDutIndex);
        return 0;
    }
    std::uint32_t value = 0;
    int result = 0;
    if (m_pSSD->DeviceReadEfuse(m_nFlashTypeFuse, value)) {
        ReportDebugMsg(L"%s -> [DUT %d] Get flash type from efuse: 0x%08x\n", kFunction, m_nDutIndex, value);
        if (type) *type = value;
        result = 1;
    } else {
        ReportDebugMsg(L"%s -> [DUT %d] Read efuse fail", kFunction, m_nDutIndex);
    }
    m_pSSD->DeviceClose();
    return result;
}

// Passes when the settings word already holds a set type. Otherwise it falls back to the eFuse,
// and row 72 means neither holds one. The lambda lets StepEnd run once whichever return is taken.
int MPTestOperation::CheckFlashType() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::CheckFlashType";
    const std::wstring title = plat::Format(GetMsgString(13), m_nStepIndex);
    StepBegin(title);
    const int result = [&] {
        int ea = 0;
        if (!IsRunInEaMode(&ea)) {
            SetDeviceInfo(GetMsgString(27), title);
            return 0;
        }
        ReportDebugMsg(ea ? L"%s -> [DUT %d] Run in ea mode" : L"%s -> [DUT %d] Run in rom mode", kFunction,
                       m_nDutIndex);
        const std::uint32_t address = SettingsWordAddress(ea != 0, kFlashTypeOffset);
        if (!OpenDeviceForStep(title)) return 0;
        std::uint32_t stored = 0;
        const bool read = ReadDeviceWord(address, stored);
        // Closed before the result is checked, so every path leaves the device closed, and
        // GetFlashTypeFromEfuse can open it again.
        m_pSSD->DeviceClose();
        if (!read) {
            SetDeviceInfo(GetMsgString(35), title, address);
            return 0;
        }
        if (IsFlashTypeSet(stored)) {
            SetDeviceInfo(GetMsgString(100), title);
            return 1;
        }
        ReportDebugMsg(L"%s -> [DUT %d] Can not get flash type from spi", kFunction, m_nDutIndex);
        std::uint32_t fused = 0;
        if (!GetFlashTypeFromEfuse(&fused)) {
            SetDeviceInfo(GetMsgString(55), title);
            return 0;
        }
        if (!IsFlashTypeSet(fused)) {
            SetDeviceInfo(GetMsgString(72), title);
            return 0;
        }
        SetDeviceInfo(GetMsgString(100), title);
        return 1;
    }();
    StepEnd();
    return result;
}

// ---- the unlock -----------------------------------------------------------------------------

int MPTestOperation::UnlockSpi() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::UnlockSpi";
    ReportDebugMsg(L"%s -> \n", kFunction);
    const std::wstring title = plat::Format(GetMsgString(12), m_nStepIndex);
    // The open comes before StepBegin, so a failed open returns with no step begun or ended.
    if (!OpenDeviceForStep(title)) return 0;
    StepBegin(title);
    int result = 0;
    if (m_pSSD->DeviceLlfInit(0xFF, 0xFF)) {
        plat::Sleep(kUnlockSettleMs);
        SetDeviceInfo(GetMsgString(100), title);
        result = 1;
    } else {
        // A failed init is only logged; no device message is set, and 0 is returned.
        ReportDebugMsg(L"%s -> [DUT %d] Llf init fail\n", kFunction, m_nDutIndex);
    }
    StepEnd();
    m_pSSD->DeviceClose();
    return result;
}
