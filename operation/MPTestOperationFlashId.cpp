// Flash IDs: the read-ID command, the 64-entry table it leaves in device memory, the check
// of the IDs against one another and the entries that report them; also the firmware-code
// check before a read-ID and the choice of a flash-property entry.
#include <algorithm>
#include <array>
#include <span>
#include <vector>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "foundation/FlashGeometry.h"
#include "operation/ConfigText.h"
#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "platform/clock.h"

// Channel count the last CheckAllFlashId took from the configuration, capped at kFlashChannels.
// FormatFlashIdFailInfo reads it back to list the positions that check covered. It stays 0 until a
// check gets past its ID search, so a report formatted before then lists no position.
std::uint8_t g_byFlashChNum = 0;
// Chip-enable count, set and read in the same way. A channel ch and chip enable ce together select
// entry ch * kFlashChipEnables + ce of the ID and flag lists.
std::uint8_t g_byFlashCeNum = 0;
// Only a successful TryToDetectFlashProperty sets this to 1. Nothing in these files sets it back
// to 0.
int g_bFlashPropertyDetected = 0;

namespace {

constexpr std::size_t kIdBytes = 8;  // one table entry
// 512 bytes hold 64 entries of kIdBytes each. ReadFlashIdInfo fetches the whole table with a
// single one-block device read.
constexpr std::size_t kIdTableBytes = 512;

constexpr int kReadIdPolls = 100;
// 100 polls with a 20 ms pause before each allow the read-ID command about 2 seconds, plus the
// time the response reads take.
constexpr std::uint32_t kReadIdPauseMs = 20;

constexpr std::uint32_t kCodeAddress = 0x80000000;
// This many bytes are read from kCodeAddress and compared byte for byte with the start of
// kCodeImage in the firmware folder.
constexpr std::size_t kCodeBytes = 8192;
constexpr const wchar_t* kCodeImage = L"QM4120.bin";

// The entry's bytes as "%02x " each, blanks trimmed at both ends.
std::wstring IdText(const std::uint8_t* entry) {
    std::wstring text;
    // Each byte becomes two lowercase hex digits, with a space before every byte except the first.
    // For example, bytes 01 ab 00 … give "01 ab 00 …", so every 8-byte entry yields a 23-character
    // text.
    for (std::size_t i = 0; i < kIdBytes; ++i) text += plat::Format(i ? L" %02x" : L"%02x", entry[i]);
    return text;
}


// A channel or chip-enable count of the configuration, at most `limit`: a larger count
// would name positions of other channels or none at all.
std::uint8_t PositionCount(const wchar_t* item, int limit, int dut) {
    std::uint32_t value = 0;
    // A failed lookup counts as 0, so the check then covers no position along that axis.
    if (!NandFlashConfig::GetConfigValue(item, &value)) value = 0;
    // With a limit of 4, a configured value of 6 is logged and 4 is used, so no index goes past
    // the ID list.
    if (value > static_cast<std::uint32_t>(limit)) {
        ReportDebugMsg(L"%s -> [DUT %d] %s %u above %d, %d used\n", L"MPTestOperation::CheckAllFlashId", dut, item,
                       value, limit, limit);
        value = static_cast<std::uint32_t>(limit);
    }
    return static_cast<std::uint8_t>(value);
}

}  // namespace

// ---- entries ----------------------------------------------------------------------------

int MPTestOperation::TryToDetectFlashProperty() {
    int result = 0;
    // If the mode register cannot be read, message 24 is kept and detection never runs.
    if (!IsRunInEaMode(&m_bEaMode)) {
        m_szDevInfo = GetMsgString(24);
    } else if (DetectFlashProperty()) {  // slot 42
        g_bFlashPropertyDetected = 1;
        result = 1;
    } else {
        m_szDevInfo = GetMsgString(64);
    }
    // The result goes out as wParam. The failure text is attached only when the result is 0.
    Post(m_pMainWnd.sink, WM_FLASH_PROPERTY_RESULT, result,
         result ? std::nullopt : std::optional<std::wstring>(m_szDevInfo));
    return result;
}

int MPTestOperation::TryToRetriveFlashId(IMainWindowSink* target) {
    // Cleared first so that a successful read leaves no failure text from an earlier call behind.
    m_szDevInfo.clear();
    const wchar_t* failure = nullptr;
    if (!IsDeviceWholeSystem(&m_bWholeSystem)) {
        failure = GetMsgString(26);
    } else if (m_bWholeSystem) {
        failure = GetMsgString(29);
    } else if (RetriveFlashId(1)) {  // slot 43
        // Posted to the caller's target rather than the main window sink, with the DUT index as
        // wParam.
        Post(target, WM_FLASH_ID_RESULT, m_nDutIndex, std::nullopt);
        return 1;
    } else {
        failure = GetMsgString(64);
    }
    m_szDevInfo = failure;
    Post(target, WM_FLASH_ID_RESULT, m_nDutIndex, m_szDevInfo);
    return 0;
}

int MPTestOperation::RetriveFlashId(int) {
    const std::wstring title = GetMsgString(65);
    StepBegin(title);
    int result = 0;
    // If the mode register cannot be read, the step ends with result 0 and message 101.
    if (IsRunInEaMode(&m_bEaMode)) {
        // Outside EA mode the SPI code must run again before the IDs can be read.
        if (m_bEaMode)
            result = RetriveFlashInfo();
        else
            result = ReturnToRomCode() && DownloadSpi() && WriteSettingToSip() && ReturnToSpiCode() &&
                     RetriveFlashInfo();
        result = result ? 1 : 0;
    }
    // The pass (100) or fail (101) text is reported under the step title. StepBegin and StepEnd
    // bracket the step on every path.
    SetDeviceInfo(GetMsgString(result ? 100 : 101), title);
    StepEnd();
    return result;
}

// ---- the read-ID command and its table --------------------------------------------------

int MPTestOperation::RetriveFlashInfo() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::RetriveFlashInfo";
    // A failed open returns before the lists are cleared. Past this point, the device is closed
    // again on every path.
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open device fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    // Both lists are emptied before the command. A failed read therefore leaves them empty, and
    // CheckAllFlashId then rejects the ID count.
    m_arrFlashId.clear();
    m_arrFlashIdValid.clear();
    int result = PassReadFlashIdCmd();  // slot 44
    if (!result) {
        ReportDebugMsg(L"%s -> [DUT %d] Try to read flash id fail\n", kFunction, m_nDutIndex);
    } else {
        // The table is read only after the firmware has reported the read-ID command done, so the
        // memory holds this command's IDs.
        result = ReadFlashIdInfo();
        ReportDebugMsg(result ? L"%s -> [DUT %d] success\n" : L"%s -> [DUT %d] Read flash info from register fail\n",
                       kFunction, m_nDutIndex);
    }
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperation::PassReadFlashIdCmd() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::PassReadFlashIdCmd";
    // The response state is cleared first so that an earlier command's done or error state cannot
    // end the polls as this command's answer.
    if (!m_pSSD || !ClearRespState()) return 0;
    if (!m_pSSD->DeviceLlfReadId(0xFF, 0xFF)) {
        ReportDebugMsg(L"%s -> [DUT %d] Llf read id fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    // Polls up to kReadIdPolls times, kReadIdPauseMs apart, decoding each response with
    // CheckLlfResponse.
    const auto status = PollReadIdResponse(kFunction, kReadIdPauseMs, [this](std::uint8_t* resp, int length) {
        return CheckLlfResponse(resp, length);  // slot 41
    });
    // Only a status still running after all polls is logged as a timeout. A failed response read
    // (no status) was already logged by PollReadIdResponse. Like an error status, it returns 0.
    if (status == LLF_RESP_RUNNING) ReportDebugMsg(L"%s -> [DUT %d] Read flash id timeout\n", kFunction, m_nDutIndex);
    return status == LLF_RESP_DONE ? 1 : 0;
}

std::optional<LlfRespStatus> MPTestOperation::PollReadIdResponse(
    const wchar_t* function, std::uint32_t pauseMs, const std::function<LlfRespStatus(std::uint8_t*, int)>& decode) {
    std::array<std::uint8_t, kLlfRespBytes> resp{};
    // The callback logs the round number, counting from 0, before every response read.
    const auto status = PollResponses(kReadIdPolls, static_cast<int>(pauseMs), resp, decode, [&](int round) {
        ReportDebugMsg(L"%s -> [DUT %d] Retry to get resp: %d\n", function, m_nDutIndex, round);
    });
    // Only a failed response read is logged here. Error and still-running statuses pass back to
    // the caller without a log line.
    if (!status) ReportDebugMsg(L"%s -> [DUT %d] Llf response fail\n", function, m_nDutIndex);
    return status;
}

int MPTestOperation::ReadFlashIdInfo() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::ReadFlashIdInfo";
    std::array<std::uint8_t, kIdTableBytes> table{};
    // A failed read returns 0 and leaves the lists empty, as RetriveFlashInfo left them.
    if (!ReadDeviceBlocks(kFunction, m_dwFlashIdAddr, 1, table.data())) return 0;
    // Entry k of the table becomes position k. Every flag starts at 0, and only CheckAllFlashId
    // sets flags to 1.
    for (int k = 0; k < kFlashPositions; ++k) {
        m_arrFlashId.push_back(IdText(table.data() + static_cast<std::size_t>(k) * kIdBytes));
        m_arrFlashIdValid.push_back(0);
        ReportDebugMsg(L"%s -> [DUT %02d] bank: %d, id: %s\n", kFunction, m_nDutIndex, k, m_arrFlashId.back());
    }
    return 1;
}

// ---- the check ----------------------------------------------------------------------------

int MPTestOperation::CheckAllFlashId(int* bError, std::wstring* text) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::CheckAllFlashId";
    // With a null output, 0 is returned and neither output is touched.
    if (!bError || !text) return 0;
    // The list is short, for example empty after a failed table read. *bError is left as the
    // caller set it.
    if (m_arrFlashId.size() < static_cast<std::size_t>(kFlashPositions)) {
        ReportDebugMsg(L"%s -> [DUT %d] Flash id count(%d) invalid\n", kFunction, m_nDutIndex,
                       static_cast<int>(m_arrFlashId.size()));
        return 0;
    }
    // The reference is the first entry, in list order, that differs exactly from both the all-zero
    // and the erased ID text. Every checked position must match it exactly.
    const auto reference = std::find_if(m_arrFlashId.begin(), m_arrFlashId.end(),
                                        [](const std::wstring& id) { return id != kZeroFlashId && id != kErasedFlashId; });
    // No usable entry at all: the check fails with *bError at 0, and no position text is added.
    if (reference == m_arrFlashId.end()) {
        ReportDebugMsg(L"%s -> [DUT %d] No valid flash id\n", kFunction, m_nDutIndex);
        *bError = 0;
        return 0;
    }
    // The counts are read anew on every check and kept in the globals for FormatFlashIdFailInfo.
    g_byFlashChNum = PositionCount(L"CHNum", kFlashChannels, m_nDutIndex);
    g_byFlashCeNum = PositionCount(L"CENum", kFlashChipEnables, m_nDutIndex);
    // A family may have filled the IDs without their flags.
    if (m_arrFlashIdValid.size() < static_cast<std::size_t>(kFlashPositions))
        m_arrFlashIdValid.resize(kFlashPositions, 0);
    for (int ch = 0; ch < g_byFlashChNum; ++ch) {
        for (int ce = 0; ce < g_byFlashCeNum; ++ce) {
            // For example, if kFlashChipEnables were 4, channel 1 with chip enable 2 would be
            // position 6.
            const std::size_t k = static_cast<std::size_t>(ch * kFlashChipEnables + ce);
            const std::wstring& id = m_arrFlashId[k];
            int valid = 1;
            // An all-zero or erased ID fails the position without a log line. An ID that merely
            // differs from the reference is logged.
            if (!IsReadableFlashId(id)) {
                valid = 0;
            } else if (id != *reference) {
                valid = 0;
                ReportDebugMsg(L"%s -> [DUT %d] flash id(%d, %d) invalid\n", kFunction, m_nDutIndex, ch, ce);
            }
            // Positions outside the configured counts keep whatever flag they already had.
            m_arrFlashIdValid[k] = valid;
        }
    }
    // This sets *bError and appends one entry per failed position. The check passes only when no
    // position is flagged as failed.
    FormatFlashIdFailInfo(bError, text);  // slot 46
    return *bError == 0 ? 1 : 0;
}

void MPTestOperation::FormatFlashIdFailInfo(int* bError, std::wstring* text) {
    // The positions the last check covered, channel by channel.
    const int channels = std::min<int>(g_byFlashChNum, kFlashChannels);
    // With 2 channels and 4 chip enables, the list holds 8 positions in the order (0,0), (0,1) …
    // (1,3), matching the loop of the check.
    const int chipEnables = std::min<int>(g_byFlashCeNum, kFlashChipEnables);
    std::vector<BankLocation> checked;
    for (int ch = 0; ch < channels; ++ch)
        for (int ce = 0; ce < chipEnables; ++ce) checked.push_back({ch, ce});
    FormatLocationFailInfo(L"MPTestOperation::FormatFlashIdFailInfo", true, checked, bError, text);
}

// ---- the code check and the flash-property choice ---------------------------------------

int MPTestOperation::CheckFwCodeForReadId(int* matches) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::CheckFwCodeForReadId";
    // Once opened, the device is closed again at the end on every path.
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open device fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    std::vector<std::uint8_t> image(kCodeBytes), device(kCodeBytes);
    int result = 0;
    IMainWindowHost* host = m_pMainWnd.host;
    // A missing host counts as a failed file read. The image path is the host's firmware folder
    // followed by kCodeImage.
    if (!host || !ReadDataFromFile(host->FirmwareFolder() + kCodeImage, image.data(), kCodeBytes)) {
        ReportDebugMsg(L"%s -> [DUT %d] Get data from file fail\n", kFunction, m_nDutIndex);
    } else if (ReadDeviceBlocks(kFunction, kCodeAddress, static_cast<int>(kCodeBytes / kDeviceBlockSize),
                                device.data())) {
        // *matches is written only when both reads succeeded.
        const int same = CompareBuffer(image.data(), device.data(), static_cast<int>(kCodeBytes));
        if (matches) *matches = same;
        ReportDebugMsg(same ? L"%s -> [DUT %d] Code valid for read id\n" : L"%s -> [DUT %d] Compare block fail\n",
                       kFunction, m_nDutIndex);
        // The result 1 says only that both reads worked. Whether the code matched is reported
        // through *matches alone.
        result = 1;
    }
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperation::SetFlashIndex(int listIndex) {
    {
        // The lock covers just the range check and the index write. It is released before
        // UpdateFlashConfig and the post.
        plat::CriticalSectionLock lock(g_csIniConfig);
        // listIndex is a position in g_arrFlashIndexList, not a flash index. An index out of range
        // returns 0 and changes nothing.
        if (listIndex < 0 || static_cast<std::size_t>(listIndex) >= g_arrFlashIndexList.size()) {
            ReportDebugMsg(L"%s -> [DUT %d] Index %d outside the %d flash entries found\n",
                           L"MPTestOperation::SetFlashIndex", m_nDutIndex, listIndex,
                           static_cast<int>(g_arrFlashIndexList.size()));
            return 0;
        }
        // The chosen entry becomes the current flash index. UpdateFlashConfig below runs after
        // this write.
        g_iCurFlashIndex = g_arrFlashIndexList[static_cast<std::size_t>(listIndex)];
    }
    NandFlashConfig::UpdateFlashConfig();
    // The main window handle is refreshed before the change message is posted through it.
    m_pMainWnd = GetMainWindow();
    Post(m_pMainWnd.sink, WM_FLASH_INDEX_CHANGED, 0, std::nullopt);
    return 1;
}

LlfRespStatus MPTestOperation::CheckReadIdResponseCode(const std::uint8_t* resp, std::uint16_t noErrorCode) {
    // Only 4 bytes are read, with no null or length check, so resp must hold at least 4 bytes.
    const std::span<const std::uint8_t> bytes(resp, 4);
    ReportDebugMsg(L"[FW_INFO] -> [DUT %d] Runing [%d / 100]\n", m_nDutIndex, static_cast<int>(bytes[1]));
    const std::uint16_t code = LoadLe16(bytes, 2);
    // Error code 0 and noErrorCode both pass. Any other code is an error whatever the progress
    // byte says.
    if (code != 0 && code != noErrorCode) {
        ReportDebugMsg(L"[FW_INFO] -> [DUT %d] ErrorCode: 0x%04x\n", m_nDutIndex, code);
        return LLF_RESP_ERROR;
    }
    // Done needs status byte 0 with progress 100. Status 0 with progress 40 still counts as
    // running.
    return bytes[0] == 0 && bytes[1] == 100 ? LLF_RESP_DONE : LLF_RESP_RUNNING;
}

void MPTestOperation::FormatLocationFailInfo(const wchar_t* function, bool dutInLog,
                                             std::span<const BankLocation> locations, int* bError, std::wstring* text) {
    if (!bError || !text) return;
    *bError = 0;
    for (const BankLocation& at : locations) {
        // The index is built as in the check, so every location must name a position inside the ID
        // table.
        const auto index = static_cast<std::size_t>(at.ch * kFlashChipEnables + at.ce);
        // A position without a flag was never found valid.
        if (index < m_arrFlashIdValid.size() && m_arrFlashIdValid[index] != 0) continue;
        *bError = 1;
        *text += plat::Format(GetMsgString(86), at.ch, at.ce);
    }
    *text += L"\r\n";
    if (dutInLog)
        ReportDebugMsg(L"%s -> [DUT %d] bError: %d, %s\n", function, m_nDutIndex, *bError, *text);
    else
        ReportDebugMsg(L"%s -> bError: %d, %s\n", function, *bError, *text);
}

bool MPTestOperation::IsReadableFlashId(const std::wstring& id) {
    // The ID is lowered before the comparison. Anything other than the two constants counts as
    // readable.
    const std::wstring lower = cfgtext::Lowered(id);
    return lower != kZeroFlashId && lower != kErasedFlashId;
}
