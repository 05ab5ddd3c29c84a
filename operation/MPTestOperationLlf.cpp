// The LLF command and response protocol: the 512-byte response and its check, the poll
// loop every LLF step runs, the base LLF initialisation, the drive-mode queries, and the
// file and hex dump a failed response leaves behind.
#include <algorithm>
#include <array>
#include <cstring>
#include <span>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "foundation/GlobalFunc.h"
#include "foundation/ProcessLocks.h"
#include "operation/MPTestOperation.h"

namespace {

constexpr std::uint32_t kRegDeviceMode = 0xFF501020;  // bit 3: EA mode
constexpr std::uint32_t kRegStrap = 0xFF501018;       // bit 5 clear: forced LLF
// 0x20000000 bytes is 512 MiB. A drive with a larger capacity counts as a whole system.
constexpr std::uint64_t kWholeSystemBytes = 0x20000000;
constexpr int kTraceBytesPerLine = 16;

}  // namespace

// Byte 0 is the status, byte 1 the progress percentage, and bytes 2 and 3 a little-endian error
// code. For example, 00 64 00 00 is done, 01 32 00 00 is still running at 50, and any nonzero code
// is an error even at 100.
LlfRespStatus MPTestOperation::CheckLlfResponse(std::uint8_t* resp, int length) {
    if (!resp || length < 4) {
        // Too short to hold status, progress and error code: nothing to trust.
        ReportDebugMsg(L"%s -> [DUT %d] Response of %d bytes invalid\n", L"MPTestOperation::CheckLlfResponse",
                       m_nDutIndex, length);
        return LLF_RESP_ERROR;
    }
    const std::span<const std::uint8_t> bytes(resp, static_cast<std::size_t>(length));
    ReportDebugMsg(L"[FW_INFO] -> [DUT %d] Runing [%d / 100]\n", m_nDutIndex, static_cast<int>(bytes[1]));
    const std::uint16_t code = LoadLe16(bytes, 2);
    if (code != 0) {
        ReportDebugMsg(L"[FW_INFO] -> [DUT %d] ErrorCode: 0x%04x\n", m_nDutIndex, code);
        return LLF_RESP_ERROR;
    }
    return bytes[0] == 0 && bytes[1] == 100 ? LLF_RESP_DONE : LLF_RESP_RUNNING;
}

std::optional<LlfRespStatus> MPTestOperation::PollResponses(
    int count, int pauseMs, std::array<std::uint8_t, kLlfRespBytes>& resp,
    const std::function<LlfRespStatus(std::uint8_t*, int)>& decode, const std::function<void(int)>& beforeRead) {
    LlfRespStatus status = LLF_RESP_RUNNING;
    // The loop ends at the first status other than running or after count rounds. A count of 0
    // reads nothing and returns running, which callers report as a timeout.
    for (int i = 0; i < count && status == LLF_RESP_RUNNING; ++i) {
        // The pause comes before each read, so the first response is read only after one pause.
        PauseMs(pauseMs);
        if (beforeRead) beforeRead(i);
        // Zeroed before each read, so no byte of the previous round is left in any byte the read
        // does not write.
        resp.fill(0);
        // A failed read ends the loop at once with no status, however many rounds are left.
        if (!m_pSSD->DeviceLlfResp(static_cast<std::uint32_t>(resp.size()), resp.data())) return std::nullopt;
        status = decode(resp.data(), static_cast<int>(resp.size()));
    }
    // resp still holds the last response read, which callers dump or log.
    return status;
}

int MPTestOperation::PollLlfResponse(const std::wstring& title, int count, int pauseMs, const wchar_t* dumpTitle,
                                     LlfErrorReport report, const std::function<int()>& onDone) {
    std::array<std::uint8_t, kLlfRespBytes> resp{};
    const auto polled = PollResponses(count, pauseMs, resp, [this](std::uint8_t* r, int length) {
        return CheckLlfResponse(r, length);  // slot 41
    });
    // Outcomes: a failed read gives message 52, done gives onDone or message 100, still running
    // after every poll gives 104, and an error is dumped before it is reported.
    if (!polled) {
        SetDeviceInfo(GetMsgString(52), title);
        return 0;
    }
    const LlfRespStatus status = *polled;
    if (status == LLF_RESP_DONE) {
        if (onDone) return onDone();
        SetDeviceInfo(GetMsgString(100), title);
        return 1;
    }
    if (status == LLF_RESP_RUNNING) {
        SetDeviceInfo(GetMsgString(104), title);
        return 0;
    }
    SaveRespToFile(resp.data(), static_cast<int>(resp.size()));
    TraceDataBuffer(dumpTitle, resp.data(), static_cast<int>(resp.size()));
    const std::uint16_t code = LoadLe16(resp, 2);
    ReportDebugMsg(L"[FW_INFO] -> [DUT %d] Get error code: 0x%04x\n", m_nDutIndex, code);
    if (report == LlfErrorReport::CodeBytes) {
        // Byte 3 is the code's high byte and byte 2 its low byte, so code 0x1234 is shown as 0x12
        // and 0x34.
        SetDeviceInfo(GetMsgString(102), title, resp[3], resp[2]);
        return 0;
    }
    std::wstring text;
    FailDetailInfo(code, &text);
    SetDeviceInfo(GetMsgString(103), title, text);
    return 0;
}

int MPTestOperation::LlfInit(int waitMs, int timeoutMs) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::LlfInit";
    ReportDebugMsg(L"%s -> waitTime: %d, timeout: %d\n", kFunction, waitMs, timeoutMs);
    return LlfInitStep({.function = kFunction,
                        .waitMs = waitMs,
                        .timeoutMs = timeoutMs,
                        .initFailLog = L"%s -> [DUT %d] Llf init fail",
                        .endOnRefusedInit = true});
}

// Order: open, wait out an earlier job, clear the response state, send init, wait, poll. Every
// path that passed the open ends the step and closes the device.
int MPTestOperation::LlfInitStep(const LlfInitForm& form) {
    const std::wstring title = plat::Format(GetMsgString(12), m_nStepIndex);
    if (!OpenDeviceForStep(title)) return 0;
    StepBegin(title);
    int result = 0;
    // A job of an earlier command that still runs would answer this command's polls, and
    // the clear below cannot stop it: its end is awaited first.
    if (!AwaitEarlierJob(form.function, title, form.timeoutMs)) {
        StepEnd();
        m_pSSD->DeviceClose();
        return 0;
    }
    // Whatever an earlier command left in the response state ("done", an error) would end
    // the polls as this command's answer, also when the firmware never took this one.
    if (!ClearRespState()) {
        ReportDebugMsg(L"%s -> [DUT %d] Clear resp state fail\n", form.function, m_nDutIndex);
        SetDeviceInfo(GetMsgString(101), title);
        StepEnd();
        m_pSSD->DeviceClose();
        return 0;
    }
    const bool initSent = m_pSSD->DeviceLlfInit(0xFF, 0xFF) != 0;
    if (!initSent) ReportDebugMsg(form.initFailLog, form.function, m_nDutIndex);
    // When a refused init does not end the step, the polls still run and decide the result.
    if (!initSent && form.endOnRefusedInit) {
        SetDeviceInfo(L"%s Llf init fail", title);
    } else {
        PauseMs(form.waitMs);
        // For example, a timeout of 60000 ms with a 500 ms interval gives 120 polls. An interval
        // of 0 or below gives no polls, so the result is reported as a timeout.
        const int count = m_nPollInterval > 0 ? form.timeoutMs / m_nPollInterval : 0;
        result = PollLlfResponse(title, count, m_nPollInterval, L"LLF init get error, resp data:");
    }
    StepEnd();
    m_pSSD->DeviceClose();
    return result;
}

bool MPTestOperation::IsJobRunning(const std::uint8_t* resp) {
    // A job is running when the status is nonzero, the progress is below 100 and no error code is
    // set. Only the first 4 bytes are read, with no null check.
    return resp[0] != 0 && resp[1] < 100 && LoadLe16(std::span<const std::uint8_t>(resp, 4), 2) == 0;
}

bool MPTestOperation::AwaitEarlierJob(const wchar_t* function, const std::wstring& title, int timeoutMs) {
    std::array<std::uint8_t, kLlfRespBytes> resp{};
    if (!m_pSSD->DeviceLlfResp(static_cast<std::uint32_t>(resp.size()), resp.data())) {
        // Nothing tells whether a job still runs.
        ReportDebugMsg(L"%s -> [DUT %d] Llf get response fail, nothing sent\n", function, m_nDutIndex);
        SetDeviceInfo(GetMsgString(52), title);
        return false;
    }
    if (!IsJobRunning(resp.data())) return true;
    ReportDebugMsg(L"%s -> [DUT %d] An earlier command still runs (progress %d), waiting for its end\n", function,
                   m_nDutIndex, static_cast<int>(resp[1]));
    const int count = m_nPollInterval > 0 ? timeoutMs / m_nPollInterval : 0;
    // Any state that is no longer running counts as ended here, including one with an error code,
    // which the log line below shows.
    const auto polled = PollResponses(count, m_nPollInterval, resp, [](std::uint8_t* r, int) {
        return IsJobRunning(r) ? LLF_RESP_RUNNING : LLF_RESP_DONE;
    });
    if (!polled) {
        ReportDebugMsg(L"%s -> [DUT %d] Llf get response fail, nothing sent\n", function, m_nDutIndex);
        SetDeviceInfo(GetMsgString(52), title);
        return false;
    }
    // If the earlier job outlasts the timeout, the step fails before anything is sent.
    if (*polled == LLF_RESP_RUNNING) {
        ReportDebugMsg(L"%s -> [DUT %d] The drive still runs an earlier command (progress %d), nothing sent\n",
                       function, m_nDutIndex, static_cast<int>(resp[1]));
        SetDeviceInfo(L"%s The drive still runs an earlier command", title);
        return false;
    }
    ReportDebugMsg(L"%s -> [DUT %d] The earlier command ended (progress %d, error code 0x%04x)\n", function,
                   m_nDutIndex, static_cast<int>(resp[1]), LoadLe16(resp, 2));
    return true;
}

int MPTestOperation::ClearRespState() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::ClearRespState";
    ReportDebugMsg(L"%s -> [DUT %d] \n", kFunction, m_nDutIndex);
    std::array<std::uint8_t, 4> state{};
    if (!m_pSSD || !m_pSSD->DeviceReadReg(m_dwRespStateReg, 4, state.data())) {
        ReportDebugMsg(L"%s [DUT %d] Read reg fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    // Byte 0 is kept, and bytes 1 to 3 are written back as zero in one read-modify-write.
    state[1] = state[2] = state[3] = 0;
    if (!m_pSSD->DeviceWriteReg(m_dwRespStateReg, 4, state.data())) {
        ReportDebugMsg(L"%s [DUT %d] Write reg fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    return 1;
}

int MPTestOperation::IsLlfMode() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::IsLlfMode";
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Device open fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    VtxSSD::ShortText mode{};
    const int read = m_pSSD->DeviceGetFwMode(mode);
    m_pSSD->DeviceClose();
    // A failed mode read and a mode other than LLF both return 0, so callers cannot tell them
    // apart.
    if (!read) return 0;
    // The library's text is not trusted to end inside its buffer.
    const std::string text(mode.data(), ::strnlen(mode.data(), mode.size()));
    ReportDebugMsg(L"%s -> Get fw mode: %S\n", kFunction, text);
    // Only the exact lowercase text "llf mode" counts.
    return text == "llf mode" ? 1 : 0;
}

namespace {

// Reads one 4-byte controller register with the device opened for it; logs as the mode
// queries do.  False when the device cannot be opened or the read fails.
bool ReadModeRegister(VtxSSD* ssd, const wchar_t* function, int dut, std::uint32_t address, std::uint32_t& value) {
    ReportDebugMsg(L"%s -> [DUT %d] check device mode\n", function, dut);
    if (!ssd || !ssd->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Device open fail\n", function, dut);
        return false;
    }
    std::array<std::uint8_t, 4> word{};
    const int read = ssd->DeviceReadReg(address, 4, word.data());
    if (read) {
        // The full word is returned, but only its low byte is logged.
        value = LoadLe32(word);
        ReportDebugMsg(L"%s -> [DUT %d] Get device mode: 0x%02x\n", function, dut, value & 0xFF);
    }
    ssd->DeviceClose();
    return read != 0;
}

}  // namespace

int MPTestOperation::IsRunInEaMode(int* ea) {
    std::uint32_t value = 0;
    if (!ReadModeRegister(m_pSSD, L"MPTestOperation::IsRunInEaMode", m_nDutIndex, kRegDeviceMode, value)) return 0;
    // For example, 0x08 gives 1 and 0x00 gives 0. A null ea still reports a successful read.
    if (ea) *ea = (value & (1u << 3)) ? 1 : 0;
    return 1;
}

int MPTestOperation::IsRunInForceLlf(int* forced) {
    std::uint32_t value = 0;
    if (!ReadModeRegister(m_pSSD, L"MPTestOperation::IsRunInForceLlf", m_nDutIndex, kRegStrap, value)) return 0;
    // The bit is inverted: 0x20 gives 0, and 0x00 gives 1, forced LLF.
    if (forced) *forced = (value & (1u << 5)) ? 0 : 1;
    return 1;
}

int MPTestOperation::IsDeviceWholeSystem(int* whole) {
    // For example, 2,097,152 LBAs × 512 is 1 GiB, which is above 512 MiB, so the drive is a whole
    // system. With no device the capacity is 0, and the query still returns 1.
    const std::uint64_t capacity = m_pSSD ? m_pSSD->m_ullLbaCount * 512 : 0;
    ReportDebugMsg(L"%s -> [DUT %d] Get device capacity: %I64u\n", L"MPTestOperation::IsDeviceWholeSystem",
                   m_nDutIndex, capacity);
    if (whole) *whole = capacity > kWholeSystemBytes ? 1 : 0;
    return 1;
}

int MPTestOperation::SaveRespToFile(const std::uint8_t* data, int length) {
    std::wstring folder;
    GetModulePath(folder);
    // The file name carries the DUT index, so each drive writes its own file, for example
    // Dut3_LlfResp.dat.
    return SaveBufferToFile(plat::Format(L"%sDut%d_LlfResp.dat", folder, m_nDutIndex), data, length);
}

int MPTestOperation::TraceDataBuffer(const std::wstring& title, const std::uint8_t* data, int length) {
    if (!data || length <= 0) {
        ReportDebugMsg(L"%s -> Data invalid\n", L"MPTestOperation::TraceDataBuffer");
        return 0;
    }
    // One lock for the whole dump, so the lines of two drives never interleave.
    plat::CriticalSectionLock lock(g_csTraceData);
    ReportDebugMsg(L"[FW_INFO] ->  [DUT %d] %s\r\n", m_nDutIndex, title);
    for (int offset = 0, line = 0; offset < length; offset += kTraceBytesPerLine, ++line) {
        std::wstring text = plat::Format(L"[FW_INFO] ->  [DUT %d] %04d\t", m_nDutIndex, line);
        const int end = std::min(length, offset + kTraceBytesPerLine);
        for (int i = offset; i < end; ++i) text += plat::Format(L" %02x", data[i]);
        text += L"\r\n";
        ReportDebugMsg(L"%s", text);
    }
    return 1;
}
