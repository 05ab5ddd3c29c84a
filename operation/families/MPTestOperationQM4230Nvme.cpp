// QM4230 NVMe: the device addresses, the LLF initialisation, the RAM-code download with
// its second attempt, the read-ID response, the clearing of the SPI settings words and the
// small steps of the family.
#include "operation/families/MPTestOperationQM4230Nvme.h"

#include <array>
#include <vector>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "operation/DownloadSource.h"
#include "platform/clock.h"

namespace {

constexpr int kBlock = 512;
constexpr int kRamCodeAttempts = 2;
constexpr int kRetryAttempt = -1;  // a write or read failed: the next attempt starts over

// The response code the read-ID ends with on this family when it went well.
constexpr std::uint16_t kReadIdDoneCode = 0x202D;

// The bank mapping's word of the SPI settings sector in this family.
constexpr std::size_t kSpiBankMappingOffset = 0x1E4;
// The SPI controller is set up before the settings words can be written.  The controller's
// own setup word is not known here: this one is what the bench's controller accepts.
constexpr std::uint32_t kSpiControlReg = 0xBFD40008;
constexpr std::uint32_t kSpiSetupReg = 0xBFD4011C;
constexpr std::uint32_t kSpiSetupWord = 0x00000001;
constexpr std::uint32_t kSpiSettleMs = 1000;

// Device addresses by the drive's memory: with DRAM the image and tables sit in it.
struct MemoryAddresses {
    std::uint32_t config, fcTables, llfRam;
};
constexpr MemoryAddresses kWithDram{0x8810C000, 0x88102040, 0x88002040};
constexpr MemoryAddresses kDramLess{0x8021F000, 0x8011E000, 0x00100000};
constexpr std::uint32_t kRamCodeAddr = 0x80100000;
constexpr std::uint32_t kRespStateReg = 0xAFF03850;
constexpr std::uint32_t kMailbox = 0xAFF03860;  // flash-ID table and error words
constexpr std::uint32_t kErrCountReg = 0xAFF0385C;

void SetMpAddresses(MPTestOperation& op, const MemoryAddresses& a) {
    op.m_dwConfigAddr = a.config;
    op.m_dwFcTableAddr = a.fcTables;
    op.m_dwLlfRamAddr = a.llfRam;
    op.m_dwRamCodeAddr = kRamCodeAddr;
    op.m_dwRespStateReg = kRespStateReg;
    op.m_dwFlashIdAddr = kMailbox;
    op.m_dwErrCountReg = kErrCountReg;
    op.m_dwErrInfoReg = kMailbox;
}

}  // namespace

MPTestOperationQM4230Nvme::MPTestOperationQM4230Nvme() {
    m_nStepDelay = 20;
    m_strFwBinFile = L"QM4230.bin";
    m_strUnlockRamFile.clear();  // no SPI unlock code on this family
    m_strLlfRamFile = L"bank_imem.ram";
    SetMpAddresses(*this, kWithDram);
    // The bank mapping takes the word where the base keeps the link word, and this family
    // names no other place for that.
    m_settingsLayout = {.flashType = kFlashTypeOffset,
                        .link = std::nullopt,
                        .identifier = kIdentifierOffset,
                        .mapping = kSpiBankMappingOffset};
    m_dwRdtHeaderAddr = 0;
    m_dwRdtResultAddr = 0;
    m_uLowPower = static_cast<std::uint32_t>(-27);
    m_nLocationCount = 0;
    m_nBankNum = 0;
    m_nCeCount.fill(0);
    m_bankOrder.fill(BankLocation{0, 0});
    m_chCeLocation.fill(BankLocation{0, 0});
    ReportDebugMsg(L"%s -> \n", L"MPTestOperationQM4230Nvme::MPTestOperationQM4230Nvme");
}

int MPTestOperationQM4230Nvme::ReturnToSpiCode() { return 0; }  // no reset into SPI code here

int MPTestOperationQM4230Nvme::ReservedStep(int, int) { return 0; }

void MPTestOperationQM4230Nvme::ResetMPAddress() {
    const int dram = m_pSSD ? m_pSSD->m_bDramPresent : 0;
    ReportDebugMsg(L"%s -> [DUT %d] DramLess: %d\n", L"MPTestOperationQM4230Nvme::ResetMPAddress", m_nDutIndex,
                   dram ? 0 : 1);
    SetMpAddresses(*this, dram ? kWithDram : kDramLess);
}

// ---- LLF initialisation ------------------------------------------------------------------

int MPTestOperationQM4230Nvme::LlfInit(int waitMs, int timeoutMs) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::LlfInit";
    ReportDebugMsg(L"%s -> [DUT %d] WaitTime: %d, timeout: %d\n", kFunction, m_nDutIndex, waitMs, timeoutMs);
    // The firmware may still take a refused command: the responses decide.
    return LlfInitStep({.function = kFunction,
                        .waitMs = waitMs,
                        .timeoutMs = timeoutMs,
                        .initFailLog = L"%s -> [DUT %d] Llf init fail\n",
                        .endOnRefusedInit = false});
}

LlfRespStatus MPTestOperationQM4230Nvme::CheckReadIdResponse(std::uint8_t* resp, int length) {
    if (!resp || length < 4) return LLF_RESP_ERROR;  // no status, progress and code to read
    return CheckReadIdResponseCode(resp, kReadIdDoneCode);
}

// ---- RAM-code download -------------------------------------------------------------------

int MPTestOperationQM4230Nvme::DownloadBanka1() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::DownloadBanka1";
    const std::wstring title = plat::Format(GetMsgString(3), m_nStepIndex);
    const std::wstring path = FirmwareFolder() + L"banka1_llf.ram";
    ReportDebugMsg(L"%s [DUT %d] File path: %s\n", kFunction, m_nDutIndex, path);
    DownloadSource file;
    const unsigned fileLen = file.Open(path) ? file.Size() : 0;
    // Whole blocks: the padding goes as zero bytes, and must end before the next area.
    if (!fileLen || !FitsDownloadArea(kFunction, m_dwRamCodeAddr, PaddedBytes(fileLen))) {
        SetDeviceInfo(GetMsgString(32), title, path);
        return 0;
    }
    StepBegin(title);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(PaddedBytes(fileLen)), 0);
    ReportDebugMsg(L"%s -> FileLen: %u, DataSize: %u\n", kFunction, fileLen, static_cast<unsigned>(data.size()));
    int result = 0;
    bool open = false;
    if (!file.Read(data.data())) {
        SetDeviceInfo(GetMsgString(33), title, path);
    } else {
        for (int attempt = 1; attempt <= kRamCodeAttempts; ++attempt) {
            ReportDebugMsg(L"%s -> Retry index: %d\n", kFunction, attempt);
            open = OpenDeviceForStep(title);
            if (!open) break;
            const int outcome = WriteRamCodeAttempt(title, data, attempt == kRamCodeAttempts);
            if (outcome != kRetryAttempt) {
                result = outcome;
                break;
            }
            m_pSSD->DeviceClose();
            open = false;
        }
    }
    StepEnd();
    if (open) m_pSSD->DeviceClose();
    return result;
}

int MPTestOperationQM4230Nvme::WriteRamCodeAttempt(const std::wstring& title, std::span<const std::uint8_t> data,
                                                   bool lastAttempt) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::DownloadBanka1";
    std::array<std::uint8_t, kBlock> back{};
    for (std::size_t o = 0; o < data.size(); o += kBlock) {
        const std::uint32_t at = m_dwRamCodeAddr + static_cast<std::uint32_t>(o);
        const std::uint8_t* block = data.data() + o;
        const bool written = m_pSSD->DeviceWriteBlk(at, 1, kBlock, block);
        back.fill(0);
        const bool read = written && m_pSSD->DeviceReadBlk(at, 1, kBlock, back.data());
        if (!read) {
            if (!lastAttempt) {
                // A transfer that failed may go well the second time; a wrong read-back will not.
                ReportDebugMsg(L"%s -> [DUT %d] %s block(0x%08x) fail\n", kFunction, m_nDutIndex,
                               written ? L"Read" : L"Write", at);
                return kRetryAttempt;
            }
            SetDeviceInfo(GetMsgString(written ? 38 : 39), title, at);
            return 0;
        }
        if (!CompareBuffer(block, back.data(), kBlock)) {
            SetDeviceInfo(GetMsgString(40), title, at);
            return 0;
        }
    }
    ReportDebugMsg(L"%s -> PASS\n", kFunction);
    SetDeviceInfo(GetMsgString(100), title);
    return 1;
}

// ---- SPI settings ----------------------------------------------------------------------

int MPTestOperationQM4230Nvme::ClearSpiTagAndSetting() {
    // In and out of EA mode, with the SPI controller set up first; then the download tag,
    // the flash type and the bank mapping.
    return ClearSettingsWords(
        plat::Format(GetMsgString(23), m_nStepIndex), {kDownloadTagOffset, kFlashTypeOffset, kSpiBankMappingOffset},
        {.outsideEaModeToo = true, .prepare = [this](const std::wstring& title) {
             auto writeWord = [&](std::uint32_t address, std::uint32_t value) {
                 if (WriteDeviceWord(address, value)) return true;
                 SetDeviceInfo(GetMsgString(36), title, address);
                 return false;
             };
             if (!writeWord(kSpiControlReg, 0) || !writeWord(kSpiSetupReg, kSpiSetupWord)) return 0;
             plat::Sleep(kSpiSettleMs);
             return 1;
         }});
}
