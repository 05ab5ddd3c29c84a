/*
 * Stores one drive's RDT records and reads fields out of their stored raw bytes. Each of the 64
 * bank slots stays null until Fill allocates it. Readers use operator[] and get one shared zero
 * record for an empty slot. ClearRdtResult resets the totals and strings and frees every record
 * and the erase-count copy.
 */
#include "operation/RdtResultInfo.h"

#include <algorithm>

#include "foundation/ByteOrder.h"
#include "foundation/define.h"

const wchar_t* BadBlockReasonName(int code) {
    static const wchar_t* const kNames[kBadBlockReasonCount] = {
        L"Factory",        L"ProgramFail",  L"EraseFail",   L"ReadFail", L"LaterBad",
        L"SLCProgramFail", L"SLCEraseFail", L"SLCReadFail", L"OpenRead", L"EraseSlow",
    };
    // Codes 0..9 index the table. Negative codes and codes of 10 or more, both possible from a
    // device byte, get the fallback name.
    if (code < 0 || code >= kBadBlockReasonCount) return L"Undefine";
    return kNames[code];
}

// Example: with roundSize 512, round 2 starts at byte 1024 and ends at 1535. It is empty when
// rounds holds fewer than 1536 bytes, for a table whose vector is shorter than its counts claim.
std::span<const std::uint8_t> RdtTable::Round(int j) const {
    if (j < 0 || j >= roundCount || roundSize <= 0) return {};
    const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(roundSize);
    if (at + static_cast<std::size_t>(roundSize) > rounds.size()) return {};
    return std::span<const std::uint8_t>(rounds).subspan(at, static_cast<std::size_t>(roundSize));
}

std::uint32_t RdtBankResult::RawWord(std::size_t offset) const { return LoadLe32(rawResult, offset); }

RdtBadBlockEntry RdtBankResult::BadBlockEntry(int k) const {
    RdtBadBlockEntry entry;
    if (k < 0 || static_cast<std::size_t>(k) >= rdt::kBadBlockEntries) return entry;
    // Example: entry 3 starts at 2048 + 12 = 2060. The reason is byte 2060, the round is byte 2061
    // and the block index is bytes 2062..2063.
    const std::size_t at = rdt::kBadBlockList + static_cast<std::size_t>(k) * rdt::kBadBlockEntrySize;
    entry.failReason = LoadLe8(rawResult, at);
    entry.failRound = LoadLe8(rawResult, at + 1);
    entry.blockIndex = LoadLe16(rawResult, at + 2);
    return entry;
}

const RdtBankResult& RdtBankRecords::operator[](std::size_t i) const {
    // One function-local zero record serves every unfilled slot, so callers get a valid reference
    // without anything being allocated.
    static const RdtBankResult kEmpty{};
    if (i >= kCount || !banks_[i]) return kEmpty;
    return *banks_[i];
}

RdtBankResult& RdtBankRecords::Fill(std::size_t i) {
    // at() throws std::out_of_range for i of 64 or more instead of writing past the array.
    auto& slot = banks_.at(i);
    if (!slot) slot = std::make_unique<RdtBankResult>();
    return *slot;
}

void RdtBankRecords::Clear() {
    for (auto& bank : banks_) bank.reset();
}

std::size_t RdtBankRecords::AllocatedBytes() const {
    std::size_t bytes = 0;
    for (const auto& bank : banks_) {
        if (!bank) continue;
        bytes += sizeof(RdtBankResult);
        // Counts capacity rather than size, since assign may leave the vector holding more than
        // the rounds it was given.
        for (const auto& table : bank->tables) bytes += table.rounds.capacity();
    }
    return bytes;
}

RdtResultInfo::RdtResultInfo() { ClearRdtResult(); }

RdtResultInfo::~RdtResultInfo() { ClearRdtResult(); }

void RdtResultInfo::ClearRdtResult() {
    m_nBankCount = 0;
    m_nEccTableBankCount = 0;
    m_nTotalRound = 0;
    m_nTotalTime = 0;
    m_nMaxTemp = 0;
    m_nTotalBadBlock = 0;
    m_nTotalProgramFail = 0;
    m_nTotalEraseFail = 0;
    m_nTotalReadFail = 0;
    m_nTotalFactoryBad = 0;
    m_nTotalLaterBad = 0;
    m_nTotalSlcProgramFail = 0;
    m_nTotalSlcEraseFail = 0;
    m_nTotalSlcReadFail = 0;
    m_nTotalOpenRead = 0;
    m_nTotalEraseSlow = 0;
    m_nBsNumber = 0;
    m_nTableCount = 0;
    m_nTableTotalSize = 0;
    m_nRawWord172 = 0;
    m_bEccTablePresent = 0;
    m_bLastResultPass = 0;
    m_bankResult.Clear();
    // These two start at 1, not 0. Any bank that does not pass clears the all-pass flag, and
    // nothing but this reset sets it again.
    m_nLunCountPerCe = 1;
    m_bAllBankPass = 1;
    m_pEraseCount.reset();
    m_nEraseCountSize = 0;
    m_arrBankStatistics.clear();
    m_arrBankBlockInfo.clear();
    m_strRdtVersion.clear();
    m_strBypassOptions.clear();
    m_strRetention.clear();
    m_strTableVersion.clear();
    m_nTableHeaderSize = rdt::kTableHeaderSize;
}

int RdtResultInfo::ParseEraseCount(std::span<const std::uint8_t> data) {
    ReportDebugMsg(L"%s -> [DUT %d]\n", L"RdtResultInfo::ParseEraseCount", m_nDutIndex);
    // make_unique of an array value-initializes it, and the copy then overwrites every byte. Empty
    // data leaves a zero-length array and a size of 0.
    m_pEraseCount = std::make_unique<std::uint8_t[]>(data.size());  // zeroed
    std::copy(data.begin(), data.end(), m_pEraseCount.get());
    m_nEraseCountSize = data.size();
    return 1;
}

std::size_t RdtResultInfo::AllocatedBytes() const { return m_bankResult.AllocatedBytes() + m_nEraseCountSize; }
