#pragma once
// RDT (reliability test) results of one drive, bank by bank, as the firmware reports them.
//
// Storage follows the walk: a bank record is allocated when a bank is recorded and a table
// holds only the rounds it was given, so an object whose banks were never read stays small
// (the worker keeps one per drive).  A record that was never filled reads as all zero.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

// The raw 4096-byte bank result: offsets in bytes, words 32-bit little-endian.
namespace rdt {
constexpr std::size_t kResultSize = 4096;
constexpr std::size_t kStatus = 0;
constexpr std::size_t kDram0Word = 4;
constexpr std::size_t kAssertFile = 4;       // narrow text, bytes 4 to 126
constexpr std::size_t kAssertFileEnd = 127;
constexpr std::size_t kDram1Word = 8;
constexpr std::size_t kTestRound = 128;      // rounds run; caps the table rounds
constexpr std::size_t kRunTime = 132;
constexpr std::size_t kMaxTemp = 136;        // x 10000
constexpr std::size_t kTestRoundSetting = 140;
constexpr std::size_t kBadBlockLimit = 144;
constexpr std::size_t kEccBitLimit = 148;
constexpr std::size_t kProgramFailLimit = 152;
constexpr std::size_t kEraseFailLimit = 156;
constexpr std::size_t kBsNumber = 160;
constexpr std::size_t kRawWord172 = 172;
constexpr std::size_t kReportWords = 176;    // five words
constexpr std::size_t kSlcRoundSetting = 196;
constexpr std::size_t kTableDescriptors = 208;
constexpr std::size_t kDescriptorSize = 8;
constexpr std::size_t kLatencyWords = 256;   // four words
constexpr std::size_t kRdtVersion = 272;
constexpr std::size_t kRdtVersionLength = 16;
constexpr std::size_t kBypassOptions = 288;
constexpr std::size_t kRetention = 292;
constexpr std::size_t kTableVersionMinor = 296;
constexpr std::size_t kTableVersionMajor = 297;
constexpr std::size_t kEccHistogram = 512;
constexpr std::size_t kEccHistogramEntries = 128;
constexpr std::size_t kBadBlockList = 2048;
constexpr std::size_t kBadBlockEntries = 512;
constexpr std::size_t kBadBlockEntrySize = 4;

constexpr int kTableCount = 6;
constexpr int kTableHeaderSize = 32;
constexpr int kMaxTableRounds = 32;
constexpr int kMaxRoundBytes = 8192;
// The largest table a record can hold: header plus 32 full rounds.
constexpr int kMaxTableBytes = kTableHeaderSize + kMaxTableRounds * kMaxRoundBytes;
constexpr int kMaxBanks = 64;

constexpr std::int32_t kStatusPass = 0;
constexpr std::int32_t kStatusRdtFail = -1;
constexpr std::int32_t kStatusDramFail = -13;
constexpr std::int32_t kStatusPowerDrop = -14;
constexpr std::int32_t kStatusPerformanceFail = -15;
constexpr std::uint32_t kAssertTag = 0xAEAE;  // upper 16 bits of the status word
constexpr std::uint16_t kBadBlockListEnd = 0xFFFF;

static_assert(kTableDescriptors + kTableCount * kDescriptorSize == kLatencyWords);
static_assert(kEccHistogram + kEccHistogramEntries * 4 <= kBadBlockList);
static_assert(kBadBlockList + kBadBlockEntries * kBadBlockEntrySize == kResultSize);
}  // namespace rdt

// Reason code of a bad block.  LaterBad went bad in use ("Runtime Bad Block"); every
// other code counts as "Original Bad Block".
enum class BadBlockReason : std::uint8_t {
    Factory = 0,
    ProgramFail = 1,
    EraseFail = 2,
    ReadFail = 3,
    LaterBad = 4,
    SlcProgramFail = 5,
    SlcEraseFail = 6,
    SlcReadFail = 7,
    OpenRead = 8,
    EraseSlow = 9,
};
constexpr int kBadBlockReasonCount = 10;

// "Factory" .. "EraseSlow"; "Undefine" for any other code.
const wchar_t* BadBlockReasonName(int code);
constexpr bool IsRuntimeBadBlock(int code) { return code == static_cast<int>(BadBlockReason::LaterBad); }

// One entry of the bad-block list in the raw result (4 bytes).
struct RdtBadBlockEntry {
    std::uint8_t failReason = 0;   // a BadBlockReason code
    std::uint8_t failRound = 0;
    std::uint16_t blockIndex = 0;  // little-endian in the raw bytes
};
static_assert(sizeof(RdtBadBlockEntry) == rdt::kBadBlockEntrySize);

// One table of one bank: table 0 the maximum ECC values, 1 the erase times before write,
// 2 the erase times after read.
struct RdtTable {
    int roundSize = 0;   // bytes of one round = itemCount x itemSize (at most 8192)
    int roundCount = 0;  // at most 32
    int itemCount = 0;
    int itemSize = 0;
    std::array<char, rdt::kTableHeaderSize + 1> header{};  // NUL-terminated
    std::vector<std::uint8_t> rounds;                        // roundCount x roundSize bytes

    // Round j (roundSize bytes); empty outside 0..roundCount-1.
    std::span<const std::uint8_t> Round(int j) const;
};

// One bank.
struct RdtBankResult {
    int valid = 0;
    int pass = 0;
    int tablesPresent = 0;
    int assert = 0;
    int headFail = 0;
    int block0Failed = 0;
    int performanceFail = 0;
    int powerDropFail = 0;
    int dramFail = 0;
    int errorCode = 0;
    int assertLine = 0;
    int ch = 0;
    int ce = 0;
    int lun = 0;
    int eccTotal = 0;
    std::array<int, 5> eccBucket{};
    int badBlockCount = 0;
    std::array<int, kBadBlockReasonCount> failReasonCount{};
    std::array<int, 4> dramFailed{};
    std::array<std::uint8_t, rdt::kResultSize> rawResult{};
    std::array<RdtTable, rdt::kTableCount> tables{};

    // The 32-bit word at a byte offset of rawResult (0 outside it).
    std::uint32_t RawWord(std::size_t offset) const;
    // Entry k (0..511) of the bad-block list in rawResult.
    RdtBadBlockEntry BadBlockEntry(int k) const;
};
static_assert(sizeof(RdtBankResult{}.rawResult) == rdt::kResultSize);

// The 64 bank records, each allocated when it is first written.
class RdtBankRecords {
public:
    static constexpr std::size_t kCount = rdt::kMaxBanks;

    // Record i; a record never written (or i out of range) reads as all zero.
    const RdtBankResult& operator[](std::size_t i) const;
    // Record i for writing, allocated on first use; i must be below kCount.
    RdtBankResult& Fill(std::size_t i);
    bool IsFilled(std::size_t i) const { return i < kCount && banks_[i] != nullptr; }
    void Clear();
    static constexpr std::size_t size() { return kCount; }
    // Heap bytes held by the filled records and their tables.
    std::size_t AllocatedBytes() const;

private:
    std::array<std::unique_ptr<RdtBankResult>, kCount> banks_;
};

class RdtReportFile;

class RdtResultInfo {
public:
    RdtResultInfo();
    ~RdtResultInfo();
    RdtResultInfo(const RdtResultInfo&) = delete;
    RdtResultInfo& operator=(const RdtResultInfo&) = delete;

    // Empties every record and total; keeps m_nDutIndex.
    void ClearRdtResult();
    // Records a bank that has no result (no valid header, or the RDT command failed).
    // 0 when all 64 records are taken.
    int ParseRdtResultForBank(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun, int headFail, int errorCode);
    // Records a bank from its raw 4096-byte result; 0 for any other size or a 65th bank.
    int ParseRdtResultForBank(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun, std::span<const std::uint8_t> raw);
    // Splits the table data of the last recorded bank (m_nTableTotalSize bytes read after
    // its result).  0 when no bank is recorded or a table lies outside the record's room
    // (round size 0 or above 8192 bytes, more than 32 rounds, data missing); the tables
    // that fit are kept.
    int ParseEccTableForBank(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun, std::span<const std::uint8_t> data);
    // Keeps a copy of the erase-count data (2 bytes per block).
    int ParseEraseCount(std::span<const std::uint8_t> data);

    // Heap bytes held by the records, tables and erase counts (the object itself aside).
    std::size_t AllocatedBytes() const;

    // ---- the RDT result report (RdtResultReport.cpp, RdtResultSave.cpp) ----
    // The statistics file "<base>_0.dat", then "<base>_<n>.dat" for each table with data,
    // n counting the table files written; UTF-8 with a byte order mark, or, scrambled, raw
    // UTF-16LE.  0 when a file could not be opened or written.
    int SaveRdtResultToFile(std::wstring base, int scramble);
    // The files, each opened with the caller's mode (see RdtReportFile); 0 when it could
    // not be opened or written.  SaveTableInfoToFile also gives 0, writing nothing, when
    // no bank holds that table; the other three write nothing, and give 1, when their
    // table is absent.
    int SaveRdtStatisticsToFile(std::wstring path, int scramble, std::wstring mode);
    int SaveTableInfoToFile(int table, std::wstring path, int scramble, std::wstring mode);
    int SaveEccTableToFile(std::wstring path, int scramble, std::wstring mode);
    int SaveEraseTimeBeforeWriteToFile(std::wstring path, int scramble, std::wstring mode);
    int SaveEraseTimeAfterReadToFile(std::wstring path, int scramble, std::wstring mode);
    // The line's UTF-16 units, each scrambled when asked (the file then takes them raw).
    static void WriteLineToFile(const std::wstring& line, RdtReportFile* file, int scramble);
    // The scramble of one unit and its inverse, for whatever reads a scrambled report.  It
    // keeps the report from casual reading; it protects nothing.
    static std::uint16_t ScrambleUnit(std::uint16_t unit);
    static std::uint16_t UnscrambleUnit(std::uint16_t unit);

    // Totals over the valid banks; round, time and temperature of the last valid one.
    // Returns m_nBankCount.
    int CalcTotalStatistics();
    void FormatAllBankStatistics(std::vector<std::wstring>* out);
    void FormatAllBankBlockInfo(std::vector<std::wstring>* out);
    void FormatStatisticsBlockInfo(const RdtBankResult* bank, std::wstring* text);
    void FormatBadBlockInfo(const RdtBankResult* bank, std::wstring* text);
    void FormatAssertInfo(const RdtBankResult* bank, std::wstring* text);
    // One line per bank of a drive whose banks did not all pass.  *failed is 1 when a bank
    // could not be tested as asked (no result, assert, DRAM, power drop), else 0; a bank
    // that merely failed the test never clears it.
    void FormatRdtFailInfo(int* failed, std::wstring* text);
    // Row of the RDT-report table in the operation-message language.
    static std::wstring GetRdtString(int row);
    // Appends " %02x" of every byte.
    static void BytesToHexString(std::span<const std::uint8_t> data, std::wstring* text);

    int m_nDutIndex = 0;
    int m_nBankCount = 0;
    int m_nEccTableBankCount = 0;
    int m_nTotalRound = 0;
    int m_nTotalTime = 0;
    int m_nMaxTemp = 0;
    int m_nTotalBadBlock = 0;
    int m_nTotalProgramFail = 0;
    int m_nTotalEraseFail = 0;
    int m_nTotalReadFail = 0;
    int m_nTotalFactoryBad = 0;
    int m_nTotalLaterBad = 0;
    int m_nTotalSlcProgramFail = 0;
    int m_nTotalSlcEraseFail = 0;
    int m_nTotalSlcReadFail = 0;
    int m_nTotalOpenRead = 0;
    int m_nTotalEraseSlow = 0;
    int m_nBsNumber = 0;        // raw word 160 of the last result, device-controlled
    int m_nTableCount = 0;
    int m_nTableTotalSize = 0;  // at most 6 x the largest table a record holds
    int m_nRawWord172 = 0;
    int m_nLunCountPerCe = 1;
    int m_bAllBankPass = 1;
    int m_bEccTablePresent = 0;
    int m_bLastResultPass = 0;
    RdtBankRecords m_bankResult;
    std::unique_ptr<std::uint8_t[]> m_pEraseCount;  // null until ParseEraseCount
    std::size_t m_nEraseCountSize = 0;              // bytes behind m_pEraseCount
    std::vector<std::wstring> m_arrBankStatistics;
    std::vector<std::wstring> m_arrBankBlockInfo;
    std::wstring m_strRdtVersion;
    std::wstring m_strBypassOptions;
    std::wstring m_strRetention;
    std::wstring m_strTableVersion;
    int m_nTableHeaderSize = rdt::kTableHeaderSize;

private:
    enum class SaveOutcome { Written, NoData, Failed };
    SaveOutcome SaveTable(int table, const std::wstring& path, int scramble, const std::wstring& mode);
    int SaveByteTable(const wchar_t* function, int table, bool present, const wchar_t* title, const std::wstring& path,
                      int scramble, const std::wstring& mode);
    void DecodeResultHeader(const RdtBankResult& bank);
    void DecodeStatus(RdtBankResult& bank);
    static void DecodeHistogram(RdtBankResult& bank);
    static void DecodeBadBlockList(RdtBankResult& bank);
};
