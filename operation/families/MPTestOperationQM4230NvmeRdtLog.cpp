// QM4230 NVMe RDT log: 256 rounds on bank 0's position, each leaving a 16 KiB record in
// device memory that goes to "Rdt_Log.bin" in the program folder.
#include <array>
#include <cstdio>
#include <memory>
#include <vector>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "foundation/FileWrite.h"
#include "foundation/GlobalFunc.h"
#include "operation/RdtLogRun.h"
#include "operation/families/MPTestOperationQM4230Nvme.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

constexpr std::uint32_t kRdtLogSelectorReg = 0xAFF03860;  // ch << 4 | ce of the bank
constexpr std::uint32_t kRdtLogRoundReg = 0xAFF03864;     // the round in byte 0
constexpr std::uint32_t kRdtLogRoundTag = 0x00030000;
constexpr std::uint32_t kRdtLogData = 0x8810D900;
constexpr int kRdtLogRounds = 256;
constexpr std::size_t kRdtLogRecordBytes = 16384;
constexpr std::uint32_t kRdtLogReadSectors = 8;
constexpr std::size_t kRdtLogReadBytes = kRdtLogReadSectors * 512;
// The firmware needs a moment after the first round before its record can be read.
constexpr std::uint32_t kRdtLogFirstRoundMs = 1000;
constexpr RdtLogTexts kRdtLogTexts{L"Gen RDTLog Done", L"Gen RDTLog Fail"};

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

int MPTestOperationQM4230Nvme::GenerateRDTLog() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::GenerateRDTLog";
    std::vector<std::uint8_t> record(kRdtLogRecordBytes, 0);
    std::wstring folder;
    GetModulePath(folder);
    const std::wstring path = plat::Format(L"%sRdt_Log.bin", folder);
    std::wstring found = path;
    int first = IsFileExist(found) ? 1 : 0;
    // The bank map of this drive's bad-block read in this run, or the configuration's own.
    if (!GetChCeLocation()) {
        ReportDebugMsg(L"%s -> [DUT %d] Parse mapping fail\n", kFunction, m_nDutIndex);
        return EndEmptyLog(kFunction, path, first, kRdtLogTexts, L"parse mapping fail");
    }
    const wchar_t* refusal = nullptr;
    if (!MayLogAtBank0(kFunction, m_bBank0Located, &refusal))
        return EndEmptyLog(kFunction, path, first, kRdtLogTexts, refusal);
    const BankLocation bank0 = m_chCeLocation[0];
    ReportDebugMsg(L"%s -> [DUT %d] Rdt log of bank 0 at CH%d CE%d\n", kFunction, m_nDutIndex, bank0.ch, bank0.ce);
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open device fail\n", kFunction, m_nDutIndex);
        return EndEmptyLog(kFunction, path, first, kRdtLogTexts, L"open device fail");
    }
    const auto selector = static_cast<std::uint8_t>(bank0.ch << 4 | bank0.ce);
    // One word serves both selector writes, so from round 1 on the bank selector carries
    // the round register's upper bytes: the firmware is given it that way.
    std::array<std::uint8_t, 4> word{};
    RdtLogRun run(kFunction, path, first != 0);
    int result = 1;
    for (int round = 0; round < kRdtLogRounds && result; ++round) {
        result = ReadRdtLogRound(round, selector, word, record);
        if (!result) break;
        // Every record goes to the end of the run's own new file.
        const std::uint8_t* data = record.data();
        const std::wstring* file = run.ChunkFile();
        int append = 0;
        result = file && SaveDataToFile(&data, static_cast<int>(record.size()), &append, *file) ? 1 : 0;  // slot 57
        run.Saved(result != 0);
        if (result) UpdateProgress(round * 100 / (kRdtLogRounds - 1));
    }
    m_pSSD->DeviceClose();
    return EndLogRun(kFunction, run, result, kRdtLogTexts);
}

int MPTestOperationQM4230Nvme::ReadRdtLogRound(int round, std::uint8_t selector, std::array<std::uint8_t, 4>& word,
                                               std::span<std::uint8_t> record) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::GenerateRDTLog";
    auto writeWord = [&](std::uint32_t address) {
        if (m_pSSD->DeviceWriteReg(address, 4, word.data())) return true;
        ReportDebugMsg(L"%s -> [DUT %d] Write reg(0x%08x) fail\n", kFunction, m_nDutIndex, address);
        return false;
    };
    word[0] = selector;
    if (!writeWord(kRdtLogSelectorReg)) return 0;
    StoreLe32(word, 0, kRdtLogRoundTag | static_cast<std::uint32_t>(round & 0xFF));
    if (!writeWord(kRdtLogRoundReg)) return 0;
    if (!m_pSSD->DeviceLlfExecute(0xAA, 0x55, 0)) {
        ReportDebugMsg(L"%s -> [DUT %d] LLFExcute fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    if (round == 0) plat::Sleep(kRdtLogFirstRoundMs);
    std::fill(record.begin(), record.end(), std::uint8_t{0});
    for (std::size_t j = 0; j < record.size() / kRdtLogReadBytes; ++j) {
        const std::uint32_t at = kRdtLogData + static_cast<std::uint32_t>(j * kRdtLogReadBytes);
        if (!m_pSSD->DeviceReadBlk(at, kRdtLogReadSectors, static_cast<std::uint32_t>(kRdtLogReadBytes),
                                   record.data() + j * kRdtLogReadBytes)) {
            ReportDebugMsg(L"%s -> [DUT %d] Read block(0x%08x) fail\n", kFunction, m_nDutIndex, at);
            return 0;
        }
    }
    return 1;
}

int MPTestOperationQM4230Nvme::SaveDataToFile(const std::uint8_t* const* data, int size, int* first,
                                              std::wstring path) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::SaveDataToFile";
    const std::optional<std::string> name = plat::ToFsPath(path);
    if (!data || !*data || size < 0 || !first || !name) return 0;
    std::wstring found = path;
    const char* mode = "ab";
    if (!IsFileExist(found)) {
        mode = "wb";
    } else if (*first == 1) {
        // A log of an earlier run: this run's first record replaces it whole, through its
        // links, or leaves it as it was.
        if (!ReplaceFileBytes(path, *data, static_cast<std::size_t>(size), kFunction)) {
            ReportDebugMsg(L"%s -> [DUT %d] Write %s fail\n", kFunction, m_nDutIndex, path);
            return 0;
        }
        *first = 0;
        return 1;
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(name->c_str(), mode));
    const auto n = static_cast<std::size_t>(size);
    const bool written = file && std::fwrite(*data, 1, n, file.get()) == n && std::fclose(file.release()) == 0;
    if (!written) {
        ReportDebugMsg(L"%s -> [DUT %d] Write %s fail\n", kFunction, m_nDutIndex, path);
        return 0;
    }
    return 1;
}
