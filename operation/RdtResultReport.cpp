// Texts of the RDT result report: totals over the banks, one statistics text and one
// bad-block or assert text per bank, and the failure summary.
#include <algorithm>
#include <string>

#include "foundation/LangStringTable.h"
#include "foundation/define.h"
#include "operation/NandFlashConfig.h"
#include "operation/RdtReportRows.h"
#include "operation/RdtResultInfo.h"
#include "platform/text.h"

namespace {

using rdtrow::Row;
using rdtrow::Text;

// The DRAM flags a record holds.
constexpr std::uint32_t kMaxDramIndex = 3;

// The raw word at a byte offset of the result, converted to int; the statistics rows and the
// totals read their counters through it.
int Word(const RdtBankResult& bank, std::size_t offset) { return static_cast<int>(bank.RawWord(offset)); }

// The assert's source-file name: bytes 4 to 126 of the result, to the first zero.
std::string AssertFileName(const RdtBankResult& bank) {
    // If no zero byte lies before kAssertFileEnd, the name takes the whole range; a zero at the
    // first byte gives an empty name.
    const auto first = bank.rawResult.begin() + rdt::kAssertFile;
    const auto last = bank.rawResult.begin() + rdt::kAssertFileEnd;
    return std::string(first, std::find(first, last, std::uint8_t{0}));
}

}  // namespace

// Looks a report row's text up in the language table; nothing is added to it here.
std::wstring RdtResultInfo::GetRdtString(int row) { return LangStringTable::GetReportString(row); }

// Appends a space and two lowercase hex digits per byte, so {0x0a, 0xff} adds " 0a ff". The text
// is appended to, not replaced, and empty data leaves it unchanged.
void RdtResultInfo::BytesToHexString(std::span<const std::uint8_t> data, std::wstring* text) {
    for (std::uint8_t b : data) *text += plat::Format(L" %02x", b);
}

// Resets every total, then folds in only the banks marked valid. Bad-block and fail-reason counts
// are summed over them, while round, run time and maximum temperature are overwritten per bank, so
// they end with the last valid bank's words. With no valid bank all totals stay 0. The return
// value is the bank count, valid or not.
int RdtResultInfo::CalcTotalStatistics() {
    m_nTotalRound = m_nTotalTime = m_nMaxTemp = 0;
    m_nTotalBadBlock = m_nTotalProgramFail = m_nTotalEraseFail = m_nTotalReadFail = 0;
    m_nTotalFactoryBad = m_nTotalLaterBad = 0;
    m_nTotalSlcProgramFail = m_nTotalSlcEraseFail = m_nTotalSlcReadFail = m_nTotalOpenRead = m_nTotalEraseSlow = 0;
    for (int i = 0; i < m_nBankCount; ++i) {
        const RdtBankResult& bank = m_bankResult[static_cast<std::size_t>(i)];
        if (!bank.valid) continue;
        m_nTotalRound = Word(bank, rdt::kTestRound);
        m_nTotalTime = Word(bank, rdt::kRunTime);
        m_nMaxTemp = Word(bank, rdt::kMaxTemp);
        const auto& reasons = bank.failReasonCount;
        m_nTotalBadBlock += bank.badBlockCount;
        // Fail-reason slots: 0 factory bad, 1 program, 2 erase, 3 read, 4 later bad, 5 to 7 the
        // SLC program, erase and read fails, 8 open read, 9 erase slow. The statistics rows and
        // the debug lines use the same slots.
        m_nTotalFactoryBad += reasons[0];
        m_nTotalProgramFail += reasons[1];
        m_nTotalEraseFail += reasons[2];
        m_nTotalReadFail += reasons[3];
        m_nTotalLaterBad += reasons[4];
        m_nTotalSlcProgramFail += reasons[5];
        m_nTotalSlcEraseFail += reasons[6];
        m_nTotalSlcReadFail += reasons[7];
        m_nTotalOpenRead += reasons[8];
        m_nTotalEraseSlow += reasons[9];
    }
    return m_nBankCount;
}

// One text per bank in bank order, invalid banks included (they get the no-data row), so entry i
// belongs to bank i; the earlier contents are dropped.
void RdtResultInfo::FormatAllBankStatistics(std::vector<std::wstring>* out) {
    out->clear();
    for (int i = 0; i < m_nBankCount; ++i) {
        std::wstring text;
        FormatStatisticsBlockInfo(&m_bankResult[static_cast<std::size_t>(i)], &text);
        out->push_back(std::move(text));
    }
}

void RdtResultInfo::FormatAllBankBlockInfo(std::vector<std::wstring>* out) {
    out->clear();
    for (int i = 0; i < m_nBankCount; ++i) {
        const RdtBankResult& bank = m_bankResult[static_cast<std::size_t>(i)];
        std::wstring text;
        // An asserted bank gets its assert location instead of a bad-block list; entries stay one
        // per bank, in bank order.
        if (bank.assert)
            FormatAssertInfo(&bank, &text);
        else
            FormatBadBlockInfo(&bank, &text);
        out->push_back(std::move(text));
    }
}

void RdtResultInfo::FormatStatisticsBlockInfo(const RdtBankResult* bank, std::wstring* text) {
    const RdtBankResult& b = *bank;
    const int dut = m_nDutIndex;
    const auto& reasons = b.failReasonCount;
    // Pass or fail header for the position. An assert takes precedence over valid data, and a bank
    // that is neither gets only the no-data row.
    std::wstring out = Row(b.pass ? rdtrow::kPassHeader : rdtrow::kFailHeader, b.ch, b.ce, b.lun);
    if (b.assert) {
        out += Text(rdtrow::kFwAssert);
        ReportDebugMsg(L"[FW_INFO] -> [DUT %d] Get FW ASSERT\n", dut);
    } else if (b.valid) {
        // The temperature word is divided by 10000 for display; a word of 452000 shows as 45.2.
        const double temp = Word(b, rdt::kMaxTemp) / 10000.0;
        out += Row(rdtrow::kRoundTimeTemp, Word(b, rdt::kTestRound), Word(b, rdt::kRunTime), temp);
        // The block-0 failure is shown only for a failing bank; a passing bank prints 0 there.
        // reasons[1] is the program-fail count.
        out += Row(rdtrow::kBadCounts, b.badBlockCount, b.pass ? 0 : b.block0Failed, reasons[1]);
        out += Row(rdtrow::kFactoryCounts, reasons[0], reasons[2], reasons[3], reasons[4]);
        out += Row(rdtrow::kSlcCounts, reasons[5], reasons[6], reasons[7]);
        out += Row(rdtrow::kOpenReadCounts, reasons[8], reasons[9]);
        const auto& ecc = b.eccBucket;
        // The ECC buckets are printed unsigned, so each bucket's int shows as its unsigned bit
        // pattern.
        const auto u = [](int v) { return static_cast<unsigned>(v); };
        out += Row(rdtrow::kEccBits, u(ecc[0]), u(ecc[1]), u(ecc[2]), u(ecc[3]), u(ecc[4]));
        ReportDebugMsg(L"[FW_INFO] -> [DUT %d] CH%d CE%d LUN%d, testRound: %d, temp: %f, badBlockCount: %d\n", dut,
                       b.ch, b.ce, b.lun, Word(b, rdt::kTestRound), temp, b.badBlockCount);
        ReportDebugMsg(
            L"[FW_INFO] -> [DUT %d] factoryBad: %d, eraseFail: %d, programFail: %d, readFail: %d, laterBad: %d\n", dut,
            reasons[0], reasons[2], reasons[1], reasons[3], reasons[4]);
        ReportDebugMsg(L"[FW_INFO] -> [DUT %d] ECC bits: %u/%u/%u/%u/%u (~10/ ~20/ ~30/ ~40/ >40)\n", dut, u(ecc[0]),
                       u(ecc[1]), u(ecc[2]), u(ecc[3]), u(ecc[4]));
        // Latency row only for a failing bank with a performance failure: four words at 4-byte
        // steps from kLatencyWords.
        if (!b.pass && b.performanceFail) {
            const std::size_t at = rdt::kLatencyWords;
            out += Row(rdtrow::kLatencies, Word(b, at), Word(b, at + 4), Word(b, at + 8), Word(b, at + 12));
        }
        // Written for every valid bank: two block-fail words, then a read-offset row whose last
        // two words are taken through RawWord rather than Word.
        const std::size_t at = rdt::kReportWords;
        out += Row(rdtrow::kMpBlockFail, Word(b, at), Word(b, at + 4));
        out += Row(rdtrow::kReadOffset, Word(b, at + 8), b.RawWord(at + 12), b.RawWord(at + 16));
    } else {
        out += Text(rdtrow::kNoData);
    }
    ReportDebugMsg(L"%s -> [DUT %d] Get block info: %s\n", L"RdtResultInfo::FormatStatisticsBlockInfo", dut, out);
    *text = std::move(out);
}

void RdtResultInfo::FormatBadBlockInfo(const RdtBankResult* bank, std::wstring* text) {
    const RdtBankResult& b = *bank;
    // Heading row, then one line per listed entry; a bank with no bad blocks gets a single line
    // break so its text still ends in one.
    std::wstring out = Row(rdtrow::kBadBlocks, b.ch, b.ce, b.lun);
    if (b.badBlockCount == 0) out += L"\r\n";
    // At most kBadBlockEntries entries are listed even when badBlockCount is larger; a negative
    // count lists none.
    const int count = std::min(b.badBlockCount, static_cast<int>(rdt::kBadBlockEntries));
    for (int k = 0; k < count; ++k) {
        const RdtBadBlockEntry e = b.BadBlockEntry(k);
        ReportDebugMsg(L"[FW_INFO] -> [DUT %d] lunIndex: %d, blockIndex: %d, failRound: %d, failReason: %d\n",
                       m_nDutIndex, b.lun, e.blockIndex, e.failRound, e.failReason);
        out += plat::Format(L"(%2d %6d    ", b.lun, e.blockIndex);
        out += plat::Format(L"%6d    ", e.failRound);
        // The reason name is left-aligned in 15 columns, so the closing parentheses line up for
        // names up to that length.
        out += plat::Format(L"%-15s)    ", BadBlockReasonName(e.failReason));
        out += L"\r\n";
    }
    *text = std::move(out);
}

void RdtResultInfo::FormatAssertInfo(const RdtBankResult* bank, std::wstring* text) {
    const RdtBankResult& b = *bank;
    *text = plat::Format(L"CH%d CE%d LUN%d Assert:\r\n    ", b.ch, b.ce, b.lun) +
            Row(rdtrow::kAssertIn, AssertFileName(b), b.assertLine);
}

// Builds the failure summary bank by bank, each bank giving at most one cause, tested in this
// order: error code, missing result, assert, DRAM, power drop, plain fail. *failed becomes 1 only
// for the first five causes; a bank that merely fails is listed but does not set it. When every
// bank passed, the function returns at once with *failed 0 and text not cleared.
void RdtResultInfo::FormatRdtFailInfo(int* failed, std::wstring* text) {
    constexpr const wchar_t* kFunction = L"RdtResultInfo::FormatRdtFailInfo";
    *failed = 0;
    if (m_bAllBankPass) return;
    text->clear();
    for (int i = 0; i < m_nBankCount; ++i) {
        const RdtBankResult& b = m_bankResult[static_cast<std::size_t>(i)];
        std::wstring line;
        bool last = false;
        if (b.errorCode) {
            *failed = 1;
            line = Row(rdtrow::kErrorCode, b.ch, b.ce, b.lun, b.errorCode);
        } else if (b.headFail) {
            *failed = 1;
            line = Row(rdtrow::kNoResult, b.ch, b.ce, b.lun);
        } else if (b.assert) {
            *failed = 1;
            line = Row(rdtrow::kAssertFail, b.ch, b.ce, b.lun, AssertFileName(b), b.assertLine);
        } else if (b.dramFail) {
            *failed = 1;
            // DRAM rows run from index 0 to the configured width, capped at kMaxDramIndex. Width 1
            // gives rows 0 and 1; width 7 is logged and gives rows 0 to 3. width starts at 0, and
            // GetConfigValue's result is not checked.
            std::uint32_t width = 0;
            NandFlashConfig::GetConfigValue(L"gubdram_dq_width", &width);
            if (width > kMaxDramIndex)
                ReportDebugMsg(L"%s -> [DUT %d] gubdram_dq_width %u: the record holds %u DRAMs\n", kFunction,
                               m_nDutIndex, width, kMaxDramIndex + 1);
            for (std::uint32_t j = 0; j <= std::min(width, kMaxDramIndex); ++j)
                line += Row(b.dramFailed[j] ? rdtrow::kDramFail : rdtrow::kDramPass, static_cast<int>(j));
            line += Text(rdtrow::kReplaceDram);
            // The DRAM text ends the summary: the loop stops after this bank, so later banks are
            // not reported.
            last = true;
        } else if (b.powerDropFail) {
            *failed = 1;
            line = Row(rdtrow::kPowerDrop, b.ch, b.ce, b.lun);
        } else if (!b.pass) {
            line = Row(rdtrow::kFail, b.ch, b.ce, b.lun);  // an earlier failure stays reported
        }
        *text += line;
        // Every bank reached is logged, including a passing bank with an empty line.
        ReportDebugMsg(L"%s -> [DUT %d] Get fail info: %s\n", kFunction, m_nDutIndex, line);
        if (last) break;
    }
}
