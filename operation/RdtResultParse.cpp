// Decoding of the firmware's bank results and their tables.  Every count and size here is
// device data, so each one is bounded before it sizes a copy.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "foundation/ByteOrder.h"
#include "foundation/define.h"
#include "operation/RdtResultInfo.h"
#include "platform/text.h"

namespace {

constexpr const wchar_t* kParseResult = L"RdtResultInfo::ParseRdtResultForBank";
constexpr const wchar_t* kParseTable = L"RdtResultInfo::ParseEccTableForBank";

// One 8-byte descriptor from the result's table area. A size of 0 or less means the table is
// absent.
struct TableDescriptor {
    std::int32_t size = 0;  // bytes, header included; 0 = absent
    std::uint32_t word = 0;
    // The low 28 bits hold the item count and the top 4 bits the item size, so the item size is
    // 0..15. Example: word 0x20000100 gives 256 items of 2 bytes, a 512-byte round.
    std::int64_t itemCount() const { return word & 0x0FFFFFFF; }
    std::int64_t itemSize() const { return word >> 28; }
};

TableDescriptor ReadDescriptor(std::span<const std::uint8_t> raw, int i) {
    // Descriptor i sits at 208 + 8i. Example: i = 5 covers bytes 248..255, ending where the
    // latency words begin at 256.
    const std::size_t at = rdt::kTableDescriptors + static_cast<std::size_t>(i) * rdt::kDescriptorSize;
    return {LoadLeI32(raw, at), LoadLe32(raw, at + 4)};
}

int SaturateToInt(std::int64_t v) {
    // Clamps a wide sum to the int range, so a sum above INT_MAX is stored as INT_MAX instead of
    // wrapping.
    return static_cast<int>(std::clamp<std::int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

}  // namespace

int RdtResultInfo::ParseRdtResultForBank(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun, int headFail,
                                         int errorCode) {
    ReportDebugMsg(L"%s -> [DUT %d] Parse rdt result for CH%d CE%d LUN%d\n", kParseResult, m_nDutIndex, ch, ce, lun);
    ReportDebugMsg(L"%s -> [DUT %d] HeadFail: %d, ErrorCode: 0x%08x\n", kParseResult, m_nDutIndex, headFail, errorCode);
    // A bank with no result means the drive has not passed, so both flags drop even when the bank
    // is then refused.
    m_bAllBankPass = 0;
    m_bLastResultPass = 0;
    if (m_nBankCount >= rdt::kMaxBanks) {
        ReportDebugMsg(L"%s -> [DUT %d] All %d bank records taken, bank refused\n", kParseResult, m_nDutIndex,
                       rdt::kMaxBanks);
        return 0;
    }
    // Takes the next free slot. ClearRdtResult freed every record, so the slot starts all zero and
    // only the fields set below differ.
    RdtBankResult& bank = m_bankResult.Fill(static_cast<std::size_t>(m_nBankCount++));
    bank.ch = ch;
    bank.ce = ce;
    bank.lun = lun;
    bank.valid = 0;
    bank.headFail = headFail;
    bank.errorCode = errorCode;
    return 1;
}

int RdtResultInfo::ParseRdtResultForBank(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun,
                                         std::span<const std::uint8_t> raw) {
    ReportDebugMsg(L"%s -> [DUT %d] Parse rdt result for CH%d CE%d LUN%d\n", kParseResult, m_nDutIndex, ch, ce, lun);
    // A buffer of the wrong size returns before any flag or count changes.
    if (raw.size() != rdt::kResultSize) {
        ReportDebugMsg(L"%s -> [DUT %d] Buffer invalid\n", kParseResult, m_nDutIndex);
        return 0;
    }
    m_bLastResultPass = 0;
    if (m_nBankCount >= rdt::kMaxBanks) {
        // The walk would otherwise read this bank's tables into the previous record.
        m_bAllBankPass = 0;
        ReportDebugMsg(L"%s -> [DUT %d] All %d bank records taken, bank refused\n", kParseResult, m_nDutIndex,
                       rdt::kMaxBanks);
        return 0;
    }
    // The raw bytes are copied before decoding, because every Decode step reads the record's own
    // copy.
    RdtBankResult& bank = m_bankResult.Fill(static_cast<std::size_t>(m_nBankCount++));
    std::copy(raw.begin(), raw.end(), bank.rawResult.begin());
    bank.valid = 1;
    bank.ch = ch;
    bank.ce = ce;
    bank.lun = lun;

    // Order matters: the header sets the object-wide descriptors and strings from this bank,
    // DecodeStatus may clear valid, and the histogram and bad-block list then fill the counts.
    DecodeResultHeader(bank);
    DecodeStatus(bank);
    DecodeHistogram(bank);
    DecodeBadBlockList(bank);
    ReportDebugMsg(L"%s -> [DUT %d] Get bad block count: %d\n", kParseResult, m_nDutIndex, bank.badBlockCount);
    return 1;
}

void RdtResultInfo::DecodeResultHeader(const RdtBankResult& bank) {
    const std::span<const std::uint8_t> raw = bank.rawResult;
    // These object-wide fields, and the strings below, are overwritten by each recorded bank, so
    // they end up holding the last bank's values.
    m_nBsNumber = LoadLeI32(raw, rdt::kBsNumber);
    m_nRawWord172 = LoadLeI32(raw, rdt::kRawWord172);
    m_nTableCount = 0;
    m_nTableTotalSize = 0;
    for (int i = 0; i < rdt::kTableCount; ++i) {
        const TableDescriptor d = ReadDescriptor(raw, i);
        if (d.size <= 0) continue;
        if (d.size > rdt::kMaxTableBytes) {
            // Not counted, so nobody reads megabytes of device memory for it; the split
            // stops at this table.
            ReportDebugMsg(L"%s -> [DUT %d] [Table %d] Size: %d above %d, not taken\n", kParseResult, m_nDutIndex, i,
                           d.size, rdt::kMaxTableBytes);
            continue;
        }
        // Only counted tables add to the size that the walk reads after this result. Example:
        // sizes 1568 and 0 give a count of 1 and a total of 1568. The 262176-byte cap keeps the
        // total of six tables, 1,573,056, within an int.
        ++m_nTableCount;
        m_nTableTotalSize += d.size;
        ReportDebugMsg(L"%s -> [DUT %d] [Table %d] Size: %d, total size: %d\n", kParseResult, m_nDutIndex, i, d.size,
                       m_nTableTotalSize);
    }

    const auto version = raw.subspan(rdt::kRdtVersion, rdt::kRdtVersionLength);
    // The version field need not be NUL-terminated: without a NUL, all 16 bytes become the string.
    const auto end = std::find(version.begin(), version.end(), std::uint8_t{0});
    m_strRdtVersion = plat::NarrowToWide(std::string(version.begin(), end));

    const std::uint8_t bypass = LoadLe8(raw, rdt::kBypassOptions);
    m_strBypassOptions.clear();
    // Most significant bit first. Example: 0x05 gives "00000101".
    for (int bit = 7; bit >= 0; --bit) m_strBypassOptions.push_back((bypass >> bit) & 1 ? L'1' : L'0');

    m_strRetention = plat::Format(L"%d", LoadLeI32(raw, rdt::kRetention));
    // The major byte (297) comes first, although it sits after the minor byte (296). Example: 2
    // and 1 give "2.1".
    m_strTableVersion =
        plat::Format(L"%d.%d", LoadLe8(raw, rdt::kTableVersionMajor), LoadLe8(raw, rdt::kTableVersionMinor));
}

void RdtResultInfo::DecodeStatus(RdtBankResult& bank) {
    const std::span<const std::uint8_t> raw = bank.rawResult;
    const std::int32_t status = LoadLeI32(raw, rdt::kStatus);
    // The same word, read signed to match the negative codes and unsigned to test the assert tag.
    const std::uint32_t statusBits = LoadLe32(raw, rdt::kStatus);
    const int dut = m_nDutIndex;
    const int ch = bank.ch, ce = bank.ce, lun = bank.lun;

    if (status == rdt::kStatusPass) {
        m_bLastResultPass = 1;
        bank.pass = 1;
        ReportDebugMsg(L"[FW_INFO] -> [DUT %d] CH%d CE%d LUN%d get rdt reuslt success, bsNumber: %d\n", dut, ch, ce,
                       lun, m_nBsNumber);
    } else if (status == rdt::kStatusRdtFail || status == rdt::kStatusPerformanceFail ||
               status == rdt::kStatusPowerDrop || status == rdt::kStatusDramFail) {
        // Here m_bLastResultPass means a test result was obtained, not that the bank passed, so it
        // is set for failures too.
        m_bLastResultPass = 1;
        m_bAllBankPass = 0;
        bank.pass = 0;
        bank.performanceFail = status == rdt::kStatusPerformanceFail;
        bank.powerDropFail = status == rdt::kStatusPowerDrop;
        bank.dramFail = status == rdt::kStatusDramFail;
        if (status == rdt::kStatusRdtFail) {
            ReportDebugMsg(L"[FW_INFO] -> [DUT %d] CH%d CE%d LUN%d get rdt reuslt fail\n", dut, ch, ce, lun);
        } else if (status == rdt::kStatusPerformanceFail) {
            ReportDebugMsg(L"[FW_INFO] -> [DUT %d] CH%d CE%d LUN%d get performance fail\n", dut, ch, ce, lun);
        } else if (status == rdt::kStatusPowerDrop) {
            ReportDebugMsg(L"[FW_INFO] -> [DUT %d] CH%d CE%d LUN%d get power drop fail\n", dut, ch, ce, lun);
        } else {
            const std::uint32_t dram0 = LoadLe32(raw, rdt::kDram0Word);
            const std::uint32_t dram1 = LoadLe32(raw, rdt::kDram1Word);
            bank.dramFailed = {};
            // Each DRAM word is compared only against all ones; any other value leaves its flag at
            // 0.
            bank.dramFailed[0] = dram0 == 0xFFFFFFFFu;
            bank.dramFailed[1] = dram1 == 0xFFFFFFFFu;
            ReportDebugMsg(
                L"[FW_INFO] -> [DUT %d] CH%d CE%d LUN%d get dram fail, dram0 fail: 0x%08x, dram1 fail: 0x%08x\n", dut,
                ch, ce, lun, dram0, dram1);
        }
    } else if ((statusBits >> 16) == rdt::kAssertTag) {
        m_bAllBankPass = 0;
        // Reached only when the word matched none of the codes above. The low 16 bits are taken as
        // the assert's line.
        bank.assert = 1;
        bank.assertLine = static_cast<int>(statusBits & 0xFFFF);
        ReportDebugMsg(L"[FW_INFO] -> [DUT %d] CH%d CE%d LUN%d get assert for rdt test at line %u\n", dut, ch, ce, lun,
                       statusBits & 0xFFFF);
    } else {
        m_bAllBankPass = 0;
        // An unknown status unmarks the record set valid by ParseRdtResultForBank, so it reads
        // like a bank that returned nothing.
        bank.valid = 0;
        bank.pass = 0;
        ReportDebugMsg(L"[FW_INFO] -> [DUT %d] CH%d CE%d LUN%d no rdt result\n", dut, ch, ce, lun);
    }
}

void RdtResultInfo::DecodeHistogram(RdtBankResult& bank) {
    // 128 device words can overflow an int: sum wide, keep the nearest int.
    std::int64_t total = 0;
    std::array<std::int64_t, 5> buckets{};
    for (std::size_t j = 0; j < rdt::kEccHistogramEntries; ++j) {
        const std::int64_t entry = LoadLeI32(bank.rawResult, rdt::kEccHistogram + 4 * j);
        total += entry;
        // Entries 0..10 go to bucket 0 (eleven entries), 11..20 to 1, 21..30 to 2 and 31..40 to 3,
        // and every entry from 41 to 127 goes to bucket 4. Example: j = 15 adds to bucket 1.
        const std::size_t bucket = j <= 10 ? 0 : j <= 20 ? 1 : j <= 30 ? 2 : j <= 40 ? 3 : 4;
        buckets[bucket] += entry;
    }
    // The int64 sums cannot overflow: 128 words of at most 2^31 each stay far below 2^63.
    bank.eccTotal = SaturateToInt(total);
    for (std::size_t b = 0; b < buckets.size(); ++b) bank.eccBucket[b] = SaturateToInt(buckets[b]);
}

void RdtResultInfo::DecodeBadBlockList(RdtBankResult& bank) {
    for (int k = 0; k < static_cast<int>(rdt::kBadBlockEntries); ++k) {
        const RdtBadBlockEntry entry = bank.BadBlockEntry(k);
        // The first entry whose block index is 0xFFFF ends the list. Otherwise all 512 entries are
        // read.
        if (entry.blockIndex == rdt::kBadBlockListEnd) break;
        if (entry.blockIndex == 0) bank.block0Failed = 1;
        // A reason of 10 or more still counts as a bad block but adds to no reason's count.
        if (entry.failReason < kBadBlockReasonCount) ++bank.failReasonCount[entry.failReason];
        ++bank.badBlockCount;
    }
}

// Device content never fails the split: a table the record cannot hold is skipped (or cut
// to the rounds it holds) and logged, and the walk goes on with the next bank.  Only table
// data shorter than the result's own descriptors, which no device read gives, fails.
int RdtResultInfo::ParseEccTableForBank(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun,
                                        std::span<const std::uint8_t> data) {
    ReportDebugMsg(L"%s -> [DUT %d] Parse ecc table for CH%d CE%d LUN%d\n", kParseTable, m_nDutIndex, ch, ce, lun);
    // Tables always belong to the last recorded bank. A bank recorded without a result has an
    // all-zero raw copy, so every descriptor reads absent and the call returns 1 with no tables.
    if (m_nBankCount <= 0) {
        ReportDebugMsg(L"%s -> [DUT %d] No bank recorded\n", kParseTable, m_nDutIndex);
        return 0;
    }
    // Counted on entry, so a call that later returns 0 is still counted.
    ++m_nEccTableBankCount;
    RdtBankResult& bank = m_bankResult.Fill(static_cast<std::size_t>(m_nBankCount - 1));
    const std::span<const std::uint8_t> raw = bank.rawResult;
    // A negative test-round word is taken as 0, which keeps a table's header but none of its
    // rounds.
    const std::int64_t testRounds = std::max<std::int32_t>(0, LoadLeI32(raw, rdt::kTestRound));

    // Walks the data in descriptor order, so a table's bytes start where the previous present
    // table ended.
    std::size_t offset = 0;
    for (int i = 0; i < rdt::kTableCount; ++i) {
        const TableDescriptor d = ReadDescriptor(raw, i);
        if (d.size <= 0) continue;
        if (d.size > rdt::kMaxTableBytes) {
            // Its bytes were not counted or read, so nothing after it lines up.
            ReportDebugMsg(L"%s -> [DUT %d] Table[%d] size: %d above %d, tables from here not taken\n", kParseTable,
                           m_nDutIndex, i, d.size, rdt::kMaxTableBytes);
            // DecodeResultHeader left this table out of the size that was read, so later tables
            // would be read at the wrong offset. The walk stops, keeps the tables taken so far and
            // returns 1.
            break;
        }
        const std::size_t tableBytes = static_cast<std::size_t>(d.size);
        // Checked before any copy. From here on, the whole table lies inside the data.
        if (!FitsLe(data.size(), offset, tableBytes)) {
            ReportDebugMsg(L"%s -> [DUT %d] Table[%d] size: %d beyond the %u bytes of table data\n", kParseTable,
                           m_nDutIndex, i, d.size, static_cast<std::uint32_t>(data.size()));
            return 0;
        }
        if (d.size < m_nTableHeaderSize) {
            // Too small for a header, but its bytes are in the data: step over them so
            // that the tables after it stay aligned.
            ReportDebugMsg(L"%s -> [DUT %d] Table[%d] size: %d below the header size, skipped\n", kParseTable,
                           m_nDutIndex, i, d.size);
            offset += tableBytes;
            continue;
        }
        const std::int64_t dataSize = d.size - m_nTableHeaderSize;
        // Both factors come from the device. Their product can be 0 (for example an item size of
        // 0), and such a table is stepped over like the oversized ones.
        const std::int64_t roundSize = d.itemCount() * d.itemSize();
        if (roundSize <= 0 || roundSize > rdt::kMaxRoundBytes) {
            ReportDebugMsg(L"%s -> [DUT %d] Table[%d] round size: %I64d outside 1..%d, table not taken\n", kParseTable,
                           m_nDutIndex, i, roundSize, rdt::kMaxRoundBytes);
            offset += tableBytes;
            continue;
        }
        // The rounds are capped both by the bytes present and by the rounds the bank says it ran.
        // Example: d.size 1568 with 512-byte rounds gives 1536 / 512 = 3, and a test-round word of
        // 2 keeps 2.
        std::int64_t rounds = std::min(dataSize / roundSize, testRounds);
        ReportDebugMsg(L"%s -> [DUT %d] Table[%d] size: %d, round size: %d, round count: %d, table data index: %d\n",
                       kParseTable, m_nDutIndex, i, static_cast<int>(dataSize), static_cast<int>(roundSize),
                       static_cast<int>(rounds), static_cast<int>(offset));
        if (rounds > rdt::kMaxTableRounds) {
            ReportDebugMsg(L"%s -> [DUT %d] Table[%d] round count: %d above %d, first %d kept\n", kParseTable,
                           m_nDutIndex, i, static_cast<int>(rounds), rdt::kMaxTableRounds, rdt::kMaxTableRounds);
            // At most 32 rounds of at most 8192 bytes, so a table never holds more than 256 KiB of
            // rounds.
            rounds = rdt::kMaxTableRounds;
        }

        RdtTable& table = bank.tables[static_cast<std::size_t>(i)];
        // Zeroed first so that the 33rd byte stays NUL after the 32 header bytes are copied.
        table.header = {};
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(offset), rdt::kTableHeaderSize, table.header.begin());
        const std::size_t first = offset + rdt::kTableHeaderSize;
        table.roundSize = static_cast<int>(roundSize);
        table.roundCount = static_cast<int>(rounds);
        table.itemCount = static_cast<int>(d.itemCount());
        table.itemSize = static_cast<int>(d.itemSize());
        // The copy takes rounds x roundSize bytes, which is at most the table's size minus its
        // header, so it stays within the bytes checked above.
        const auto roundBytes = data.subspan(first, static_cast<std::size_t>(rounds * roundSize));
        table.rounds.assign(roundBytes.begin(), roundBytes.end());
        // Advances by the table's full size even when rounds were cut, so the next table starts at
        // its own bytes.
        offset += tableBytes;
        // Set even when no round was kept, because the header alone marks the table as present.
        bank.tablesPresent = 1;
        m_bEccTablePresent = 1;
    }
    return 1;
}
