// Bank results: the walk that sends the RDT command to every bank and records what each
// left in its result area (result, tables, erase counts), the entries that run it and post
// the outcome, and the device error list as bad-block text.
#include <algorithm>
#include <array>
#include <climits>
#include <vector>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "foundation/FlashGeometry.h"
#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "platform/clock.h"

namespace {

// Mode byte of the RDT command: the whole-system value is sent when m_bWholeSystem is set, the
// normal one otherwise.
constexpr std::uint8_t kRdtModeNormal = 0;
constexpr std::uint8_t kRdtModeWholeSystem = 2;
// Poll budget handed to PollResponses: 100 polls with 20 ms pauses give a bank about 2000 ms of
// pauses before a still-running response counts as a timeout.
constexpr int kRdtPolls = 100;
constexpr int kRdtPauseMs = 20;

// The result area's address is read from the word 4 bytes past the response-state register, and
// the other areas sit at fixed offsets from it: a result address of 0x20000000 puts the header at
// 0x20004008, the tables at 0x20001000 and the erase counts at 0x20008000.
constexpr std::uint32_t kResultAddressOffset = 4;  // from the response-state register
constexpr std::uint32_t kHeaderOffset = 0x4008;
// Only this exact header word makes the area's contents be read; any other value records the bank
// as having left no result.
constexpr std::uint32_t kHeaderValid = 0x03FFFFF1;
constexpr std::uint32_t kTablesOffset = 4096;
constexpr std::uint32_t kEraseCountOffset = 0x8000;
// Two bytes per block; the area ends where the next bank's would begin.
constexpr int kMaxEraseCountBytes = 16384;

// Chip enables per channel: 8 each, or the nibbles of CENumPerChannel when it is set.
// False when the nibbles name more banks than the records hold.
bool ChipEnablesPerChannel(int dut, std::array<int, kFlashChannels>& counts) {
    counts.fill(kFlashChipEnables);
    std::uint32_t value = 0;
    // A missing key or a zero value keeps 8 per channel and is not a failure.
    if (!NandFlashConfig::GetConfigValue(L"CENumPerChannel", &value) || value == 0) return true;
    int banks = 0;
    for (int ch = 0; ch < kFlashChannels; ++ch) {
        // Nibble ch gives channel ch's count: 0x00002244 gives channels 0 and 1 four chip enables
        // each, channels 2 and 3 two each, the rest none, for 12 banks in all.
        counts[static_cast<std::size_t>(ch)] = static_cast<int>((value >> (4 * ch)) & 0xF);
        banks += counts[static_cast<std::size_t>(ch)];
    }
    // The refusal comes before the device is opened, so the walk returns 0 without touching the
    // drive.
    if (banks > rdt::kMaxBanks) {
        ReportDebugMsg(L"%s -> [DUT %d] CENumPerChannel 0x%08x names %d banks, more than %d, refused\n",
                       L"MPTestOperation::ReadAllChCeRdtResult", dut, value, banks, rdt::kMaxBanks);
        return false;
    }
    return true;
}

}  // namespace

// ---- entries ----------------------------------------------------------------------------

int MPTestOperation::TryToRetriveRdtResult() {
    // The step is called through a member pointer, so both entries get the same preparation and
    // the same posting.
    return RetriveRdtResultAndPost(L"MPTestOperation::TryToRetriveRdtResult", &MPTestOperation::RetriveRdtResult);
}

int MPTestOperation::TryToRetriveBadBlockInfo() {
    return RetriveRdtResultAndPost(L"MPTestOperation::TryToRetriveBadBlockInfo",
                                   &MPTestOperation::RetriveBadBlockInfo);
}

// Refreshes the config and main window, reads the whole-system and EA flags, runs the step, then
// posts WM_UPDATE_RDT_RESULT with the DUT index; the message text goes along only on failure.
int MPTestOperation::RetriveRdtResultAndPost(const wchar_t* function, int (MPTestOperation::*step)()) {
    GetTestConfig(&g_iniConfig);
    m_pMainWnd = GetMainWindow();
    // Cleared so that a success leaves no failure text from an earlier run in the object.
    m_szResultMsg.clear();
    int result = 0;
    // The flags must be read before the step: m_bWholeSystem picks the RDT mode and decides
    // between reading tables and reading erase counts. If either read fails, message 26 is set and
    // the step is not run.
    if (!IsDeviceWholeSystem(&m_bWholeSystem) || !IsRunInEaMode(&m_bEaMode)) {
        m_szResultMsg = GetMsgString(26);
    } else if ((this->*step)()) {  // slot 34 or 35, as a family overrides it
        ReportDebugMsg(L"%s -> [DUT %d] Update rdt result....\n", function, m_nDutIndex);
        result = 1;
    } else {
        m_szResultMsg = GetMsgString(66);
    }
    // Posted on every path, so the window hears of failures as well as successes.
    Post(m_pMainWnd.sink, WM_UPDATE_RDT_RESULT, m_nDutIndex,
         result ? std::nullopt : std::optional<std::wstring>(m_szResultMsg));
    return result;
}

// The failure is shown after the step's end, which clears the status text: it stays
// readable there, as the families' own steps leave it.
int MPTestOperation::RetriveRdtResult() {
    // A null body makes RunLoadBadBlockStep run ReadAllChCeRdtResult.
    return RunLoadBadBlockStep(L"MPTestOperation::RetriveRdtResult", nullptr, FailureText::AfterStepEnd);
}

int MPTestOperation::RetriveBadBlockInfo() {
    return RunLoadBadBlockStep(L"MPTestOperation::RetriveBadBlockInfo", nullptr, FailureText::AfterStepEnd);
}

// Runs the body, or the bank walk when there is none, inside a step titled with message 67, and
// sets status text 100 on success or 101 on failure.
int MPTestOperation::RunLoadBadBlockStep(const wchar_t* function, const std::function<int()>& body,
                                         FailureText failure) {
    const std::wstring title = GetMsgString(67);
    StepBegin(title);
    const int result = body ? body() : ReadAllChCeRdtResult();  // slot 47
    // With result 0 and AfterStepEnd, the next line is skipped, StepEnd runs, and text 101 is then
    // set. A success sets text 100 before StepEnd in either mode.
    const bool failureAfterEnd = !result && failure == FailureText::AfterStepEnd;
    if (!failureAfterEnd) SetDeviceInfo(GetMsgString(result ? 100 : 101), title);
    StepEnd();
    if (failureAfterEnd) SetDeviceInfo(GetMsgString(101), title);
    ReportDebugMsg(L"%s -> [DUT %d] Return: %d\n", function, m_nDutIndex, result);
    return result;
}

// ---- the bank walk ----------------------------------------------------------------------

int MPTestOperation::ReadAllChCeRdtResult() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::ReadAllChCeRdtResult";
    // Reset per walk, so erase counts are read at most once in a walk, and only in whole-system
    // mode.
    m_nEraseCountInfoSize = 0;
    m_bEraseCountRead = 0;
    // Cleared before the checks, so a refused config or a failed open leaves no results from an
    // earlier walk.
    ClearRdtResult();
    std::array<int, kFlashChannels> chipEnables{};
    if (!ChipEnablesPerChannel(m_nDutIndex, chipEnables)) return 0;
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s [DUT %d] Open device fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    // Only LUN 0 of each chip enable is read.
    m_nLunCountPerCe = 1;
    int result = 1;
    // The walk stops at the first step that fails and returns 0; the device is closed either way.
    for (int ch = 0; ch < kFlashChannels && result; ++ch) {
        for (int ce = 0; ce < chipEnables[static_cast<std::size_t>(ch)] && result; ++ce) {
            const auto c = static_cast<std::uint8_t>(ch), e = static_cast<std::uint8_t>(ce);
            const std::uint8_t lun = 0;
            // Reset for each bank, so only this bank's result can start its table or erase-count
            // read.
            m_bLastResultPass = 0;
            result = ReadRdtResult(c, e, lun);
            // Tables and erase counts belong to a complete result only.
            if (result && m_bLastResultPass && !m_bWholeSystem) result = ReadEccTable(c, e, lun);
            // In whole-system mode no tables are read, and erase counts are read once, after the
            // first bank that passes.
            if (result && m_bLastResultPass && m_bWholeSystem && !m_bEraseCountRead) {
                result = ReadEraseCount();
                if (result) m_bEraseCountRead = 1;
            }
        }
    }
    m_pSSD->DeviceClose();
    return result;
}

int MPTestOperation::ReadRdtResult(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::ReadRdtResult";
    // The channel goes in the high nibble and the chip enable in the low one: CH2 CE3 gives 0x23
    // (35). Only the low 4 bits of each are kept.
    const auto selector = static_cast<std::uint8_t>((ch & 0xF) << 4 | (ce & 0xF));
    ReportDebugMsg(L"%s -> [DUT %d] CH%d CE%d LUN%d, arg1: %d\n", kFunction, m_nDutIndex, ch, ce, lun, selector);
    std::uint32_t pagesPerBlock = 0, lunBlockShift = 0;
    if (!NandFlashConfig::GetConfigValue(L"PageNumPerBlock", &pagesPerBlock)) pagesPerBlock = 0;
    if (!NandFlashConfig::GetConfigValue(L"LunBlockShift", &lunBlockShift)) lunBlockShift = 0;
    // A missing or zero pages-per-block gives shift 0; the min keeps the conversion to int in
    // range.
    const int pageShift = pagesPerBlock ? GetPageShift(static_cast<int>(std::min<std::uint32_t>(pagesPerBlock, INT_MAX))) : 0;
    // Block and page 0: only the LUN bits; a LUN shifted past bit 31 leaves them out.
    const std::uint64_t lunShift = static_cast<std::uint64_t>(pageShift) + lunBlockShift;
    // The sum is formed in 64 bits so that a shift of 32 or more is caught instead of being
    // undefined. With pageShift 8 and LunBlockShift 12, LUN 1 would give 0x00100000.
    const std::uint32_t rawAddress = lunShift < 32 ? static_cast<std::uint32_t>(lun) << lunShift : 0u;
    ReportDebugMsg(L"%s -> [DUT %d] Raw addr: 0x%08x\n", kFunction, m_nDutIndex, rawAddress);

    // Cleared before the command so the poll cannot read an earlier bank's response.
    if (!ClearRespState()) {
        ReportDebugMsg(L"%s -> [DUT %d] Clear resp state fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    if (!m_pSSD->DeviceLlfExecute(m_bWholeSystem ? kRdtModeWholeSystem : kRdtModeNormal, selector, rawAddress)) {
        ReportDebugMsg(L"%s -> [DUT %d] LlfExecute: %d fail\n", kFunction, m_nDutIndex, selector);
        return 0;
    }
    // A pause after the command and after each response that still runs.
    std::array<std::uint8_t, kLlfRespBytes> resp{};
    const auto polled = PollResponses(kRdtPolls, kRdtPauseMs, resp, [this](std::uint8_t* r, int length) {
        return CheckLlfResponse(r, length);  // slot 41
    });
    if (!polled) {
        ReportDebugMsg(L"%s -> [DUT %d] Llf response fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    const LlfRespStatus status = *polled;
    // A bank still running once the budget is spent fails the walk.
    if (status == LLF_RESP_RUNNING) {
        ReportDebugMsg(L"%s -> [DUT %d] Read rdt info timeout\n", kFunction, m_nDutIndex);
        return 0;
    }
    if (status == LLF_RESP_ERROR) {
        // No die at this position, or the test could not run: a bank without result.
        ReportDebugMsg(L"%s -> [DUT %d] Llf response get error\n", kFunction, m_nDutIndex);
        ReportDebugMsg(resp[1] == 100 ? L"%s -> [DUT %d] Get rdt info 100 percent\n"
                                      : L"%s -> [DUT %d] resp data invalid\n",
                       kFunction, m_nDutIndex);
        // An error response does not fail the walk by itself: the bank is recorded with 0 and the
        // value of bytes 2 and 3, low byte first, so resp[2]=0x34 and resp[3]=0x12 give 0x1234.
        return ParseRdtResultForBank(ch, ce, lun, 0, resp[3] << 8 | resp[2]);
    }
    ReportDebugMsg(L"%s -> [DUT %d] Get rdt info success\n", kFunction, m_nDutIndex);

    const std::uint32_t resultAddressReg = m_dwRespStateReg + kResultAddressOffset;
    if (!ReadDeviceWord(resultAddressReg, m_dwRdtResultAddr)) {
        ReportDebugMsg(L"%s -> [DUT %d] Read reg(0x%08x) fail\n", kFunction, m_nDutIndex, resultAddressReg);
        return 0;
    }
    m_dwRdtHeaderAddr = m_dwRdtResultAddr + kHeaderOffset;
    std::uint32_t header = 0;
    if (!ReadDeviceWord(m_dwRdtHeaderAddr, header)) {
        ReportDebugMsg(L"%s -> [DUT %d] Read reg(0x%08x) fail\n", kFunction, m_nDutIndex, m_dwRdtHeaderAddr);
        return 0;
    }
    if (header != kHeaderValid) {
        ReportDebugMsg(L"%s -> [DUT %d] Header value invalid(0x%08x), no rdt reuslt\n", kFunction, m_nDutIndex,
                       header);
        // The bank is recorded with 1 and 0, and its result area is not read.
        return ParseRdtResultForBank(ch, ce, lun, 1, 0);
    }
    std::vector<std::uint8_t> raw(rdt::kResultSize, 0);
    // The result size is read as a whole number of device blocks, rounded down.
    if (!ReadDeviceBlocks(kFunction, m_dwRdtResultAddr, static_cast<int>(rdt::kResultSize / kDeviceBlockSize),
                          raw.data()))
        return 0;
    const int result = ParseRdtResultForBank(ch, ce, lun, raw);
    // Erase-count size is sized from m_nBsNumber as it stands after the parse, and is updated only
    // until the counts have been read.
    if (result && !m_bEraseCountRead) SetEraseCountInfoSize(kFunction);
    return result;
}

void MPTestOperation::SetEraseCountInfoSize(const wchar_t* function) {
    // 2 bytes per block of a device-reported count: bounded before it sizes a read.
    const std::int64_t bytes = 2 * static_cast<std::int64_t>(m_nBsNumber);
    // 3000 blocks give 6000 bytes; 10000 blocks give 20000 bytes, which is clamped to 16384 and
    // logged; a negative count gives 0.
    m_nEraseCountInfoSize = static_cast<int>(std::clamp<std::int64_t>(bytes, 0, kMaxEraseCountBytes));
    if (m_nEraseCountInfoSize != bytes)
        ReportDebugMsg(L"%s -> [DUT %d] bsNumber %d outside 0 to %d blocks, erase counts bounded\n", function,
                       m_nDutIndex, m_nBsNumber, kMaxEraseCountBytes / 2);
    ReportDebugMsg(L"%s -> [DUT %d] EraseCountInfoSize: %d\n", function, m_nDutIndex, m_nEraseCountInfoSize);
}

int MPTestOperation::ReadEccTable(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun) {
    const int size = m_nTableTotalSize;
    // No tables means success with nothing read.
    if (size <= 0) return 1;
    // The last block may be partial: it holds the end of the last table.
    const int blocks = static_cast<int>((static_cast<std::uint32_t>(size) + kDeviceBlockSize - 1) / kDeviceBlockSize);
    std::vector<std::uint8_t> data(static_cast<std::size_t>(blocks) * kDeviceBlockSize, 0);
    if (!ReadDeviceBlocks(L"MPTestOperation::ReadEccTable", m_dwRdtResultAddr + kTablesOffset, blocks, data.data()))
        return 0;
    // The parse sees exactly size bytes, not the padding of the last block.
    return ParseEccTableForBank(ch, ce, lun, std::span<const std::uint8_t>(data.data(), static_cast<std::size_t>(size)));
}

int MPTestOperation::ReadEraseCount() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::ReadEraseCount";
    const std::uint32_t address = m_dwRdtResultAddr + kEraseCountOffset;
    ReportDebugMsg(L"%s -> [DUT %d] Try to read erase count, addr: 0x%08x......\n", kFunction, m_nDutIndex, address);
    // Clamped again, so the read stays inside the area whatever the field holds.
    const int size = std::clamp(m_nEraseCountInfoSize, 0, kMaxEraseCountBytes);
    // An odd block count ends in half a word: read it whole.
    const int words = (size + 3) / 4;
    std::vector<std::uint8_t> data(static_cast<std::size_t>(words) * 4, 0);
    for (int i = 0; i < words; ++i) {
        const std::uint32_t at = address + 4 * static_cast<std::uint32_t>(i);
        std::uint32_t value = 0;
        // One failed word fails the whole read, and nothing is parsed.
        if (!ReadDeviceWord(at, value)) {
            ReportDebugMsg(L"%s -> [DUT %d] Read block(0x%08x) fail\n", kFunction, m_nDutIndex, at);
            return 0;
        }
        StoreLe32(data, static_cast<std::size_t>(i) * 4, value);
    }
    ParseEraseCount(std::span<const std::uint8_t>(data.data(), static_cast<std::size_t>(size)));
    return 1;
}

// ---- the error list as bad-block text -----------------------------------------------------

int MPTestOperation::RetriveBadBlockInfo(std::wstring* text) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::RetriveBadBlockInfo";
    // A null output fails with nothing read.
    if (!text) return 0;
    std::array<std::uint8_t, kErrorListBytes> list{};
    int length = 0;
    if (!RetriveFlashInfo(list.data(), &length)) {
        *text = GetMsgString(26);
        return 0;
    }
    *text += DecodeBankErrors(list.data(), length, BankLines::BadBlockInfo, kFunction);
    return 1;
}

int MPTestOperation::GetBadBlockInfo() {
    const std::wstring title = plat::Format(GetMsgString(15), m_nStepIndex);
    StepBegin(title);
    // Cleared first, so a failed read leaves it empty instead of holding an earlier step's text.
    m_strBadBlockInfo.clear();
    std::wstring text;
    const int result = RetriveBadBlockInfo(&text);
    if (result) {
        m_strBadBlockInfo = text;
        ReportDebugMsg(L"%s -> [DUT %d] %s\n", L"MPTestOperation::GetBadBlockInfo", m_nDutIndex, m_strBadBlockInfo);
    }
    SetDeviceInfo(GetMsgString(result ? 100 : 101), title);
    StepEnd();
    return result;
}

// ---- the walks over a family's bank locations ---------------------------------------------

int MPTestOperation::ReadBankLocations(const wchar_t* function, const LocateBanks& locate,
                                       const std::function<int(std::uint8_t ch, std::uint8_t ce)>& readBank) {
    // The same resets as the channel walk, done before locate runs; a failed locate returns before
    // the device is opened.
    m_nEraseCountInfoSize = 0;
    m_bEraseCountRead = 0;
    ClearRdtResult();
    const std::optional<std::span<const BankLocation>> banks = locate();
    if (!banks) {
        ReportDebugMsg(L"%s [DUT %d] Parse mapping fail\n", function, m_nDutIndex);
        return 0;
    }
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s [DUT %d] Open device fail\n", function, m_nDutIndex);
        return 0;
    }
    int result = 1;
    for (auto at = banks->begin(); at != banks->end() && result; ++at)
        result = readBank(static_cast<std::uint8_t>(at->ch), static_cast<std::uint8_t>(at->ce));
    m_pSSD->DeviceClose();
    return result;
}

std::span<const BankLocation> MPTestOperation::LeadingLocations(std::span<const BankLocation> table, int count) {
    // The count is bounded to the table: 10 over 8 entries gives 8, and -1 gives an empty span.
    return table.first(static_cast<std::size_t>(std::clamp(count, 0, static_cast<int>(table.size()))));
}

// A per-bank reader for the location walks: like the normal-mode branch of the channel walk, but
// it never reads erase counts.
int MPTestOperation::ReadRdtBankWithTables(std::uint8_t ch, std::uint8_t ce) {
    m_bLastResultPass = 0;
    if (!ReadRdtResult(ch, ce, 0)) return 0;
    // Tables belong to a complete result only.
    return m_bLastResultPass ? ReadEccTable(ch, ce, 0) : 1;
}
