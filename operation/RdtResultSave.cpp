// Files of the RDT result report: the statistics file and one file per table.
#include <algorithm>
#include <memory>
#include <string>

#include "foundation/ByteOrder.h"
#include "foundation/define.h"
#include "operation/RdtReportFile.h"
#include "operation/RdtReportRows.h"
#include "operation/RdtResultInfo.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace {

// Opens each report for writing, replacing an earlier file at that path, with UTF-8 text encoding.
constexpr const wchar_t* kReportMode = L"w,ccs=UTF-8";
// Column headings shared by all table files; each caller appends the title of the last column and
// a line break.
constexpr const wchar_t* kTableTitle = L"      CH      CE     LUN   Round   Index   ";

// The program's own pair; changing it makes earlier scrambled reports unreadable.
constexpr std::uint16_t kScrambleXor = 0x5AC3;
constexpr std::uint16_t kScrambleAdd = 0x2D71;

using rdtrow::Row;
using rdtrow::Text;

// The table header as the record keeps it: narrow text up to its terminator.
std::string HeaderText(const RdtTable& table) {
    // The header bytes up to the first zero; a header with no zero is taken whole.
    return std::string(table.header.begin(), std::find(table.header.begin(), table.header.end(), '\0'));
}

// The report file, or null with the open failure logged.
std::unique_ptr<RdtReportFile> OpenReport(const wchar_t* function, int dut, const std::wstring& path,
                                          const std::wstring& mode, int scramble) {
    // Any nonzero scramble counts as on.
    std::unique_ptr<RdtReportFile> file = RdtReportFile::Open(path, mode, scramble != 0);
    if (!file) ReportDebugMsg(L"%s -> [DUT %d] Open log file fail\n", function, dut);
    return file;
}

// Closes the file; false with the write failure logged.
bool CloseReport(RdtReportFile& file, const wchar_t* function, int dut, const std::wstring& path) {
    // Write failures surface only here: the writes in this file are not checked, so a failing
    // Close is the one sign that a report is incomplete.
    if (file.Close()) return true;
    ReportDebugMsg(L"%s -> [DUT %d] Write log file fail: %s\n", function, dut, path);
    return false;
}

// One value of a table file.
std::wstring TableLine(const RdtBankResult& bank, int round, int index, int value) {
    // Rounds are written 1-based while the item index stays 0-based: round 0, item 5 prints as
    // round 1, index 5.
    return plat::Format(L"%8d %8d %8d %8d %8d %8d\n", bank.ch, bank.ce, bank.lun, round + 1, index, value);
}

}  // namespace

std::uint16_t RdtResultInfo::ScrambleUnit(std::uint16_t unit) {
    // Per UTF-16 unit: xor with kScrambleXor, then add kScrambleAdd modulo 65536. 'A' (0x0041)
    // xors to 0x5a82 and adds to 0x87f3; a sum past 0xffff wraps in the cast.
    return static_cast<std::uint16_t>((unit ^ kScrambleXor) + kScrambleAdd);
}

std::uint16_t RdtResultInfo::UnscrambleUnit(std::uint16_t unit) {
    // Undoes ScrambleUnit in reverse order, subtract then xor: 0x87f3 less 0x2d71 is 0x5a82, which
    // xors back to 0x0041.
    return static_cast<std::uint16_t>(static_cast<std::uint16_t>(unit - kScrambleAdd) ^ kScrambleXor);
}

void RdtResultInfo::WriteLineToFile(const std::wstring& line, RdtReportFile* file, int scramble) {
    // Each line goes out as UTF-16 units. A character outside the basic plane becomes two
    // surrogate units, and each is scrambled on its own.
    std::u16string units = plat::ToUtf16(line);
    if (scramble)
        for (char16_t& u : units) u = static_cast<char16_t>(ScrambleUnit(static_cast<std::uint16_t>(u)));
    file->Write(units);
}

// Writes the statistics to base_0.dat, then each table with data to the next free number, so the
// numbers have no gaps. If table 0 is written, table 1 has no data and table 2 is written, they
// land in base_1.dat and base_2.dat. A failed table also leaves its number to the next one. The
// result is that of the statistics file, turned to 0 by any failed table; tables without data do
// not count against it.
int RdtResultInfo::SaveRdtResultToFile(std::wstring base, int scramble) {
    int result = SaveRdtStatisticsToFile(base + L"_0.dat", scramble, kReportMode);
    int written = 0;
    for (int table = 0; table < rdt::kTableCount; ++table) {
        const SaveOutcome outcome =
            SaveTable(table, plat::Format(L"%s_%d.dat", base, written + 1), scramble, kReportMode);
        if (outcome == SaveOutcome::Written) ++written;
        if (outcome == SaveOutcome::Failed) result = 0;
    }
    return result;
}

int RdtResultInfo::SaveRdtStatisticsToFile(std::wstring path, int scramble, std::wstring mode) {
    constexpr const wchar_t* kFunction = L"RdtResultInfo::SaveRdtStatisticsToFile";
    // The totals and both per-bank text lists are rebuilt before the file is opened, so the
    // members are refreshed even when the open fails.
    CalcTotalStatistics();
    FormatAllBankStatistics(&m_arrBankStatistics);
    FormatAllBankBlockInfo(&m_arrBankBlockInfo);

    // The settings of the first bank with a result.
    const RdtBankResult* settings = nullptr;
    // Setting words come from the first valid bank; with none, every setting prints as 0.
    for (int i = 0; i < m_nBankCount && !settings; ++i)
        if (m_bankResult[static_cast<std::size_t>(i)].valid) settings = &m_bankResult[static_cast<std::size_t>(i)];
    const auto setting = [settings](std::size_t offset) { return settings ? settings->RawWord(offset) : 0u; };

    const std::unique_ptr<RdtReportFile> file = OpenReport(kFunction, m_nDutIndex, path, mode, scramble);
    if (!file) return 0;
    const auto write = [&](const std::wstring& text) { WriteLineToFile(text, file.get(), scramble); };
    const plat::LocalTime t = plat::Clock().LocalNow();
    // Local time with its digits run together: year, month, day, hour, minute, second.
    write(plat::Format(L"\r\n************************    %04d%02d%02d%02d%02d%02d    ************************\r\n\r\n",
                       t.year, t.month, t.day, t.hour, t.minute, t.second));
    write(Text(rdtrow::kSettingBanner));
    write(plat::Format(
        L"%s: %s\r\n%s: %s\r\n%s: %s\r\n%s: %s\r\n%s: %u\r\n%s: %u\r\n%s: %u\r\n%s: %u\r\n%s: %u\r\n%s: %u\r\n\r\n",
        Text(rdtrow::kRdtVersion), m_strRdtVersion, Text(rdtrow::kTableVersion), m_strTableVersion,
        Text(rdtrow::kBypassOptions), m_strBypassOptions, Text(rdtrow::kRetention), m_strRetention,
        Text(rdtrow::kTestRound), setting(rdt::kTestRoundSetting), Text(rdtrow::kSlcRound),
        setting(rdt::kSlcRoundSetting), Text(rdtrow::kBadBlockLimit), setting(rdt::kBadBlockLimit),
        Text(rdtrow::kEccBitLimit), setting(rdt::kEccBitLimit), Text(rdtrow::kProgramFailLimit),
        setting(rdt::kProgramFailLimit), Text(rdtrow::kEraseFailLimit), setting(rdt::kEraseFailLimit)));
    write(Text(rdtrow::kResultBanner));
    // Same scaling as the per-bank temperature: the word divided by 10000.
    write(Row(rdtrow::kTotalRoundTimeTemp, m_nTotalRound, m_nTotalTime, m_nMaxTemp / 10000.0));
    write(Row(rdtrow::kTotals, m_nTotalBadBlock, m_nTotalFactoryBad, m_nTotalProgramFail, m_nTotalEraseFail,
              m_nTotalReadFail, m_nTotalLaterBad));
    write(Row(rdtrow::kOpenReadTotals, m_nTotalOpenRead, m_nTotalEraseSlow));
    write(Row(rdtrow::kSlcTotals, m_nTotalSlcProgramFail, m_nTotalSlcEraseFail, m_nTotalSlcReadFail));
    write(Text(rdtrow::kPositionBanner));
    // The position and detail sections hold one entry per bank, as built above, each followed by a
    // line break.
    for (const std::wstring& text : m_arrBankStatistics) write(plat::Format(L"%s\r\n", text));
    write(Text(rdtrow::kDetailBanner));
    for (const std::wstring& text : m_arrBankBlockInfo) write(plat::Format(L"%s\r\n", text));
    // 1 only when the close succeeds; an open failure has already returned 0.
    return CloseReport(*file, kFunction, m_nDutIndex, path) ? 1 : 0;
}

// Checks run in order. The ECC-table flag gates every table index, then the index range is
// checked, then whether any bank holds items for the table. Each of these yields NoData and
// creates no file; only an open or close failure yields Failed.
RdtResultInfo::SaveOutcome RdtResultInfo::SaveTable(int table, const std::wstring& path, int scramble,
                                                    const std::wstring& mode) {
    // The log name is that of the public wrapper, so lines from SaveRdtResultToFile carry it too.
    constexpr const wchar_t* kFunction = L"RdtResultInfo::SaveTableInfoToFile";
    const int dut = m_nDutIndex;
    if (!m_bEccTablePresent) {
        ReportDebugMsg(L"%s -> [DUT %d] No ecc table\n", kFunction, dut);
        return SaveOutcome::NoData;
    }
    if (table < 0 || table >= rdt::kTableCount) {
        ReportDebugMsg(L"%s -> [DUT %d] Table index invalid\n", kFunction, dut);
        return SaveOutcome::NoData;
    }
    const auto t = static_cast<std::size_t>(table);
    // Any bank may hold the table: the first bank of a walk can be one without a result.
    const RdtBankResult* first = nullptr;
    for (int i = 0; i < m_nBankCount && !first; ++i) {
        const RdtBankResult& bank = m_bankResult[static_cast<std::size_t>(i)];
        if (bank.tablesPresent && bank.tables[t].itemCount > 0) first = &bank;
    }
    if (!first) {
        ReportDebugMsg(L"%s -> [DUT %d] Table %d no data\n", kFunction, dut, table);
        return SaveOutcome::NoData;
    }
    const std::unique_ptr<RdtReportFile> file = OpenReport(kFunction, dut, path, mode, scramble);
    if (!file) return SaveOutcome::Failed;
    ReportDebugMsg(L"%s -> [DUT %d] File path: %s\n", kFunction, dut, path);
    const auto write = [&](const std::wstring& text) { WriteLineToFile(text, file.get(), scramble); };
    // The header is that of the first bank found holding items; other banks' headers are not
    // compared.
    write(plat::Format(L"%S\n", HeaderText(first->tables[t])));
    write(std::wstring(kTableTitle) + L"Data\n");
    for (int i = 0; i < m_nBankCount; ++i) {
        const RdtBankResult& bank = m_bankResult[static_cast<std::size_t>(i)];
        const RdtTable& data = bank.tables[t];
        // Logged for every bank, including those skipped next for having no tables or no item
        // size.
        ReportDebugMsg(L"%s -> [DUT %d] CH%d CE%d LUN%d    round num: %d, item count: %d, item size: %d\n", kFunction,
                       dut, bank.ch, bank.ce, bank.lun, data.roundCount, data.itemCount, data.itemSize);
        if (!bank.tablesPresent || data.itemSize <= 0) continue;
        // A value holds 32 bits: of a wider item, its low four bytes.
        const auto width = static_cast<std::size_t>(std::min(data.itemSize, 4));
        if (data.itemSize > 4)
            ReportDebugMsg(L"%s -> [DUT %d] Table %d item size %d, low 4 bytes written\n", kFunction, dut, table,
                           data.itemSize);
        for (int j = 0; j < data.roundCount; ++j) {
            const std::span<const std::uint8_t> round = data.Round(j);
            for (int k = 0; k < data.itemCount; ++k) {
                // Items lie back to back, itemSize bytes apart.
                const std::size_t at = static_cast<std::size_t>(k) * static_cast<std::size_t>(data.itemSize);
                // An item reaching past the round's bytes ends that round, since later items lie
                // further on; the next round is still read.
                if (!FitsLe(round.size(), at, width)) break;
                // The bytes are read little-endian and the value is cast to a signed 32-bit int
                // for printing.
                const auto value = static_cast<std::int32_t>(LoadLeN(round, at, width));
                write(TableLine(bank, j, k, value));
            }
        }
    }
    return CloseReport(*file, kFunction, dut, path) ? SaveOutcome::Written : SaveOutcome::Failed;
}

int RdtResultInfo::SaveTableInfoToFile(int table, std::wstring path, int scramble, std::wstring mode) {
    // Unlike in SaveRdtResultToFile, a table without data returns 0 here, the same as a failure.
    return SaveTable(table, path, scramble, mode) == SaveOutcome::Written ? 1 : 0;
}

int RdtResultInfo::SaveByteTable(const wchar_t* function, int table, bool present, const wchar_t* title,
                                 const std::wstring& path, int scramble, const std::wstring& mode) {
    // Every byte of a round is one value. An absent table counts as done: 1, with no file created.
    // Unlike SaveTable, no record header line is written.
    if (!present) return 1;
    const std::unique_ptr<RdtReportFile> file = OpenReport(function, m_nDutIndex, path, mode, scramble);
    if (!file) return 0;
    WriteLineToFile(std::wstring(kTableTitle) + title + L"\n", file.get(), scramble);
    const auto t = static_cast<std::size_t>(table);
    for (int i = 0; i < m_nBankCount; ++i) {
        const RdtBankResult& bank = m_bankResult[static_cast<std::size_t>(i)];
        if (!bank.tablesPresent) continue;
        const RdtTable& data = bank.tables[t];
        for (int j = 0; j < data.roundCount; ++j) {
            const std::span<const std::uint8_t> round = data.Round(j);
            // Items beyond the round's bytes are dropped: an itemCount of 10 over a round of 6
            // bytes prints items 0 to 5.
            const int items = std::min(data.itemCount, static_cast<int>(round.size()));
            for (int k = 0; k < items; ++k)
                WriteLineToFile(TableLine(bank, j, k, round[static_cast<std::size_t>(k)]), file.get(), scramble);
        }
    }
    return CloseReport(*file, function, m_nDutIndex, path) ? 1 : 0;
}

int RdtResultInfo::SaveEccTableToFile(std::wstring path, int scramble, std::wstring mode) {
    // Table 0 is gated by the ECC-table flag; tables 1 and 2 below are gated by the table count
    // instead.
    return SaveByteTable(L"RdtResultInfo::SaveEccTableToFile", 0, m_bEccTablePresent != 0, L"MaxECC", path, scramble,
                         mode);
}

int RdtResultInfo::SaveEraseTimeBeforeWriteToFile(std::wstring path, int scramble, std::wstring mode) {
    return SaveByteTable(L"RdtResultInfo::SaveEraseTimeBeforeWriteToFile", 1, m_nTableCount > 1,
                         L"EraseTimeBeforeWrite", path, scramble, mode);
}

int RdtResultInfo::SaveEraseTimeAfterReadToFile(std::wstring path, int scramble, std::wstring mode) {
    return SaveByteTable(L"RdtResultInfo::SaveEraseTimeAfterReadToFile", 2, m_nTableCount > 2, L"EraseTimeAfterRead",
                         path, scramble, mode);
}
