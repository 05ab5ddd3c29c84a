// QM4340 logs and the die map: the RDT log of the first bank ("Rdt_Log.bin"), the
// whole-system RDT log ("Rdt_WS_Log.bin"), the file both are written into, and the map of
// good and bad dies from the SPI settings.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "foundation/FileWrite.h"
#include "foundation/GlobalFunc.h"
#include "operation/RdtLogDriveState.h"
#include "operation/RdtLogRun.h"
#include "operation/families/MPTestOperationQM4340Sata.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

constexpr int kRdtLogChunk = 16384;        // device memory read after each cycle
constexpr int kWsLogBlocks = 12;           // 4096-byte blocks a whole-system cycle may hold
constexpr std::uint32_t kWsLogBlock = 4096;
constexpr std::uint32_t kFirstCycleSettleMs = 1000;
constexpr RdtLogTexts kRdtLogTexts{L"Gen RDT_Log Done", L"Gen RDT_Log Fail"};
constexpr RdtLogTexts kWsLogTexts{L"Gen RDT_WS_Log Done", L"Gen RDT_WS_Log Fail"};

std::wstring ProgramFile(const wchar_t* name) {
    std::wstring path;
    GetModulePath(path);
    return path + name;
}

// Whether the file is there now: a run replaces what an earlier one left.
int FileExistsNow(const std::wstring& path) {
    std::wstring probe = path;
    return IsFileExist(probe);
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// ---- the log file -----------------------------------------------------------------------

int MPTestOperationQM4340Sata::SaveDataToFile(const std::uint8_t* data, int length, int* firstWrite,
                                              const std::wstring& path) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::SaveDataToFile";
    const std::optional<std::string> name = plat::ToFsPath(path);
    if (!name || !data || length < 0) {
        ReportDebugMsg(L"%s -> [DUT %d] Write file %s refused\n", kFunction, m_nDutIndex, path);
        return 0;
    }
    std::error_code error;
    const char* mode = "ab";
    if (!std::filesystem::exists(*name, error)) {
        mode = "wb";
    } else if (firstWrite && *firstWrite) {
        // The chunk replaces the earlier file whole, through its links, or leaves it as it was.
        if (!ReplaceFileBytes(path, data, static_cast<std::size_t>(length), kFunction)) {
            ReportDebugMsg(L"%s -> [DUT %d] Write file %s fail\n", kFunction, m_nDutIndex, path);
            return 0;
        }
        *firstWrite = 0;
        return 1;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name->c_str(), mode));
    if (!file) {
        ReportDebugMsg(L"%s -> [DUT %d] Open file %s fail\n", kFunction, m_nDutIndex, path);
        return 0;
    }
    bool written = std::fwrite(data, 1, static_cast<std::size_t>(length), file.get()) == static_cast<std::size_t>(length);
    written = std::fflush(file.get()) == 0 && written;
    written = std::fclose(file.release()) == 0 && written;
    if (!written) ReportDebugMsg(L"%s -> [DUT %d] Write file %s fail\n", kFunction, m_nDutIndex, path);
    return written ? 1 : 0;
}

// ---- the RDT log ------------------------------------------------------------------------

int MPTestOperationQM4340Sata::WriteLogFile(const wchar_t* function, const wchar_t* file, const RdtLogTexts& texts,
                                            const std::function<int(RdtLogRun&, const LogSave&)>& cycles) {
    const std::wstring path = ProgramFile(file);
    RdtLogRun run(function, path, FileExistsNow(path) != 0);
    int result = 0;
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open device fail\n", function, m_nDutIndex);
        run.Refuse(L"open device fail");
    } else {
        result = cycles(run, [&](const std::uint8_t* data, int length) {
            // Every chunk goes to the end of the run's own new file.
            const std::wstring* chunkFile = run.ChunkFile();
            int append = 0;
            const int saved = chunkFile ? SaveDataToFile(data, length, &append, *chunkFile) : 0;  // slot 49
            run.Saved(saved != 0);
            return saved;
        });
        m_pSSD->DeviceClose();
    }
    return EndLogRun(function, run, result, texts);
}

int MPTestOperationQM4340Sata::GenerateRDTLog() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::GenerateRDTLog";
    constexpr const wchar_t* kFile = L"Rdt_Log.bin";
    // The first location as far as the table was rebuilt, even from a refused mapping,
    // when a word of it named bank 0.
    GetChCeLocation();
    const wchar_t* refusal = nullptr;
    if (!MayLogAtBank0(kFunction, m_bBank0Located, &refusal)) {
        const std::wstring path = ProgramFile(kFile);
        return EndEmptyLog(kFunction, path, FileExistsNow(path), kRdtLogTexts, refusal);
    }
    const BankLocation first = m_chCeLocation[0];
    return WriteLogFile(kFunction, kFile, kRdtLogTexts, [&](RdtLogRun&, const LogSave& save) {
        // A round an earlier run wrote and no execute took needs no end of its own here:
        // each round writes both words before its execute.
        const DriveListPlace place = m_pSSD->m_listPlace;
        RdtLogDriveState state = RdtLogDriveRecord::Of(place);
        if (state.roundArmed)
            ReportDebugMsg(L"%s -> [DUT %d] An RDT round an earlier run wrote may not have been taken: this run's "
                           L"first round takes its place\n",
                           kFunction, m_nDutIndex);
        // One buffer for both registers: after the first cycle the selector carries the
        // round register's upper bytes with it.
        std::array<std::uint8_t, 4> reg{};
        std::vector<std::uint8_t> chunk(kRdtLogChunk, 0);
        for (int r = 0; r < kRdtLogCycles; ++r) {
            reg[0] = static_cast<std::uint8_t>(first.ch * 16 + first.ce);
            if (!m_pSSD->DeviceWriteReg(kRegRdtLogSelector, 4, reg.data())) {
                ReportDebugMsg(L"%s -> [DUT %d] Write reg(0x%08x) fail\n", kFunction, m_nDutIndex, kRegRdtLogSelector);
                return 0;
            }
            const std::uint32_t selectorWord = LoadLe32(reg);
            reg = {static_cast<std::uint8_t>(r), 0, 3, 0};
            if (!m_pSSD->DeviceWriteReg(kRegRdtLogRound, 4, reg.data())) {
                ReportDebugMsg(L"%s -> [DUT %d] Write reg(0x%08x) fail\n", kFunction, m_nDutIndex, kRegRdtLogRound);
                return 0;
            }
            // Armed until an execute takes it: the next log of either kind would get it.
            state.roundArmed = true;
            state.selectorWord = selectorWord;
            state.roundWord = LoadLe32(reg);
            RdtLogDriveRecord::Set(place, state);
            if (!m_pSSD->DeviceLlfExecute(0xAA, 0x55, 0)) {
                ReportDebugMsg(L"%s -> [DUT %d] LLFExcute fail\n", kFunction, m_nDutIndex);
                return 0;
            }
            state.roundArmed = false;
            RdtLogDriveRecord::Set(place, state);
            if (r == 0) plat::Sleep(kFirstCycleSettleMs);
            if (!ReadDeviceBlocks(kFunction, kRdtLogWindow, kRdtLogChunk / static_cast<int>(kDeviceBlockSize),
                                  chunk.data()) ||
                !save(chunk.data(), kRdtLogChunk))
                return 0;
            UpdateProgress(r * 100 / (kRdtLogCycles - 1));
        }
        return 1;
    });
}

// ---- the whole-system RDT log -----------------------------------------------------------

bool MPTestOperationQM4340Sata::ScanWsLogCycle(const wchar_t* function, int* blocks, bool* more) {
    // The cycle's data ends at the first block that starts with a tag word.
    *more = true;
    int n = 0;
    for (; n < kWsLogBlocks; ++n) {
        const std::uint32_t address = kRdtLogWindow + static_cast<std::uint32_t>(n) * kWsLogBlock;
        std::uint32_t tag = 0;
        const bool read = ReadDeviceWord(address, tag);
        ReportDebugMsg(L"%s -> [DUT %d] Check Tag ,addr = 0x%x  tag = 0x%x \n", function, m_nDutIndex, address, tag);
        if (!read) {
            // Where the cycle ends is not known: the blocks after it may be stale memory.
            ReportDebugMsg(L"%s -> [DUT %d] Read reg(0x%08x) fail\n", function, m_nDutIndex, address);
            return false;
        }
        if (tag == kWsMoreTag || tag == kWsLastTag) {
            *more = tag == kWsMoreTag;
            break;
        }
    }
    *blocks = n;
    return true;
}

const wchar_t* MPTestOperationQM4340Sata::EndEarlierLogRun(const wchar_t* function, const DriveListPlace& place,
                                                           RdtLogDriveState& state) {
    if (state.Settled()) return nullptr;
    if (state.unknown)
        ReportDebugMsg(L"%s -> [DUT %d] No run of this program has ended this drive's log yet: an RDT round or a log "
                       L"left part way may be this drive's, and both are ended first\n",
                       function, m_nDutIndex);
    if (state.roundArmed) {
        // An execute of the round's own words ends it whether or not it was still armed,
        // and leaves the whole-system log where it was.
        bool ended = false;
        if (!WriteDeviceWord(kRegRdtLogSelector, state.selectorWord))
            ReportDebugMsg(L"%s -> [DUT %d] Write reg(0x%08x) fail\n", function, m_nDutIndex, kRegRdtLogSelector);
        else if (!WriteDeviceWord(kRegRdtLogRound, state.roundWord))
            ReportDebugMsg(L"%s -> [DUT %d] Write reg(0x%08x) fail\n", function, m_nDutIndex, kRegRdtLogRound);
        else if (!m_pSSD->DeviceLlfExecute(0xAA, 0x55, 0))
            ReportDebugMsg(L"%s -> [DUT %d] LLFExcute fail\n", function, m_nDutIndex);
        else
            ended = true;
        if (!ended) {
            ReportDebugMsg(L"%s -> [DUT %d] The RDT round an earlier run wrote could not be ended, no log\n", function,
                           m_nDutIndex);
            return L"the RDT round an earlier run left could not be ended";
        }
        state.roundArmed = false;
        RdtLogDriveRecord::Set(place, state);
        ReportDebugMsg(L"%s -> [DUT %d] An RDT round an earlier run wrote was not taken: ended, its data discarded\n",
                       function, m_nDutIndex);
    }
    if (!state.logPartWay) return nullptr;
    constexpr const wchar_t* kPartWay = L"the log an earlier run left part way could not be read to its end";
    for (int cycle = 1; cycle <= kMaxWsLogCycles; ++cycle) {
        if (!m_pSSD->DeviceLlfExecute(0xAA, 0x55, 0)) {
            ReportDebugMsg(L"%s -> [DUT %d] LLFExcute fail\n", function, m_nDutIndex);
            return kPartWay;
        }
        int blocks = 0;
        bool more = true;
        if (!ScanWsLogCycle(function, &blocks, &more)) return kPartWay;
        if (!more) {
            state.logPartWay = false;
            RdtLogDriveRecord::Set(place, state);
            ReportDebugMsg(L"%s -> [DUT %d] Whole-system log an earlier run left part way: %d more cycle(s) read to its "
                           L"last tag and discarded\n",
                           function, m_nDutIndex, cycle);
            return nullptr;
        }
    }
    ReportDebugMsg(L"%s -> [DUT %d] No last tag after %d cycles, stopped\n", function, m_nDutIndex, kMaxWsLogCycles);
    return kPartWay;
}

int MPTestOperationQM4340Sata::GenerateRDTLogWS() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::GenerateRDTLogWS";
    return WriteLogFile(kFunction, L"Rdt_WS_Log.bin", kWsLogTexts, [&](RdtLogRun& run, const LogSave& save) {
        // The firmware hands out the cycles from where the last execute left it: what an
        // earlier run left is ended before this run reads anything.
        const DriveListPlace place = m_pSSD->m_listPlace;
        RdtLogDriveState state = RdtLogDriveRecord::Of(place);
        if (const wchar_t* refusal = EndEarlierLogRun(kFunction, place, state)) {
            run.Refuse(refusal);
            return 0;
        }
        for (int cycle = 0; cycle < kMaxWsLogCycles; ++cycle) {
            if (!m_pSSD->DeviceLlfExecute(0xAA, 0x55, 0)) {
                ReportDebugMsg(L"%s -> [DUT %d] LLFExcute fail\n", kFunction, m_nDutIndex);
                return 0;
            }
            if (!state.logPartWay) {
                state.logPartWay = true;
                RdtLogDriveRecord::Set(place, state);
            }
            int n = 0;
            bool more = true;
            if (!ScanWsLogCycle(kFunction, &n, &more)) return 0;
            if (!more) {
                // The last cycle was handed out: the next execute begins the log again.
                state.logPartWay = false;
                RdtLogDriveRecord::Set(place, state);
            }
            if (n == 0) {
                if (more) ReportDebugMsg(L"%s -> [DUT %d] More tag in the first block, log ends\n", kFunction, m_nDutIndex);
                return 1;
            }
            const int blocks = n * static_cast<int>(kWsLogBlock / kDeviceBlockSize);
            std::vector<std::uint8_t> data(static_cast<std::size_t>(n) * kWsLogBlock, 0);
            for (int j = 0; j < blocks; ++j) {
                if (!ReadDeviceBlocks(kFunction, kRdtLogWindow + static_cast<std::uint32_t>(j) * kDeviceBlockSize, 1,
                                      data.data() + static_cast<std::size_t>(j) * kDeviceBlockSize))
                    return 0;
                UpdateProgress(j * 100 / blocks);
            }
            if (!save(data.data(), static_cast<int>(data.size()))) return 0;
            ReportDebugMsg(L"%s -> [DUT %d] One Execute Done \n", kFunction, m_nDutIndex);
            if (!more) return 1;
        }
        ReportDebugMsg(L"%s -> [DUT %d] No last tag after %d cycles, stopped\n", kFunction, m_nDutIndex,
                       kMaxWsLogCycles);
        return 0;
    });
}

// ---- the die map ------------------------------------------------------------------------

void MPTestOperationQM4340Sata::ReadDieMap() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::ReadDieMap";
    // Without the mode the word's address is a guess, and outside EA mode the alias holds
    // no settings: no map is shown rather than one read from the wrong place.
    if (!IsRunInEaMode(&m_bEaMode)) {
        ReportDebugMsg(L"%s -> [DUT %d] Get device mode fail\n", kFunction, m_nDutIndex);
        MPTestOperation::ReadDieMap();
        return;
    }
    const std::uint32_t address = SettingsWordAddress(m_bEaMode != 0, kDieMapOffset);
    std::uint32_t word = 0;
    bool read = false;
    if (m_pSSD && m_pSSD->DeviceOpen()) {
        read = ReadDeviceWord(address, word);
        m_pSSD->DeviceClose();
    }
    if (!read) {
        // A word that was not read shows no die as bad.
        ReportDebugMsg(L"%s -> [DUT %d] Read register(0x%08x) fail\n", kFunction, m_nDutIndex, address);
        MPTestOperation::ReadDieMap();
        return;
    }
    const std::uint32_t dies = word >> 16;
    ReportDebugMsg(L"%s -> [DUT %d] DieMap value = 0x%x \n", kFunction, m_nDutIndex, dies);
    std::array<std::wstring, kChannels> lists;
    for (int ch = 0; ch < kChannels; ++ch) {
        for (int ce = 0; ce < kCePerChannel; ++ce)
            if (!(dies & (1u << (ch * kCePerChannel + ce)))) lists[static_cast<std::size_t>(ch)] += plat::Format(L"CE%d\r\n", ce);
        if (lists[static_cast<std::size_t>(ch)].empty()) lists[static_cast<std::size_t>(ch)] = L"All Die Valid\r\n";
    }
    if (m_pMainWnd.host) m_pMainWnd.host->SetDieMapText(L"CH0:\r\n" + lists[0], L"CH1:\r\n" + lists[1]);
}
