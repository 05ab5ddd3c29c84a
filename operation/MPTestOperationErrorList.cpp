// The error list of a failed LLF command: its reader (the RetriveFlashInfo that takes a
// buffer, not slot 33 of the same name), the texts of the error code, and the per-bank,
// calibration and DRAM detail lines decoded from the list.
#include <algorithm>
#include <array>
#include <span>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "foundation/FlashGeometry.h"
#include "foundation/LangStringTable.h"
#include "operation/ConfigText.h"
#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "platform/critical_section.h"

namespace {

// Reads the drive's error list through two device registers, a word count and then that many
// words, and turns a failed command's 16-bit code into message text. FailDetailInfo looks the code
// up in a process-wide map that is filled from message-table rows under a lock. Flash-fail and
// DRAM-fail texts go on to detail decoders that read the list again. The flash decoder picks a
// layout by code: channel/chip-enable pairs tallied per bank into m_bankErrInfo, single bank words
// ending in a frequency word, or plain bank words. m_bankErrInfo is reset before AddBankErrorPairs
// fills it, and BankErrorLine reads what that fill left.
constexpr int kErrorListWords = MPTestOperation::kErrorListBytes / 4;
// Caps the DRAM count in DramFailDetailInfo and sizes its failed-flag array; a larger configured
// count is clamped to this and logged.
constexpr int kTrackedDrams = 4;

// This code's list is decoded with the typed RDT bank rows instead of the bad-block rows.
constexpr std::uint16_t kCodeRdt = 0x0D00;
// This code's list holds single bank words followed by one failing-frequency word.
constexpr std::uint16_t kCodeCalibration = 0x0100;
// Codes a family may read as failed firmware blocks rather than bad blocks.
constexpr bool IsFwBlockCode(std::uint16_t code) { return code == 0x0102 || code == 0x0800; }

// Error types come from the high half of a pair's second word: pass, fail and block-0 fail set
// both the bank's type and its bad-block count, while new-bad sets only the new-bad count.
constexpr int kErrorTypePass = 0;
constexpr int kErrorTypeFail = 0xFF00;
constexpr int kErrorTypeBlock0 = 0xFF01;
constexpr int kErrorTypeNewBad = 0xFF04;

// An inclusive code range mapped to one message-table row; every code from first to last gets an
// entry, so 0x0400 to 0x0406 fills seven.
struct CodeRange {
    std::uint16_t first, last;
    int row;
};
// Many codes share a row and so share a text; FailDetailInfo routes on that text, not on the code,
// to pick a detail decoder.
constexpr CodeRange kErrorCodes[] = {
    {0x0100, 0x0100, 107}, {0x0321, 0x0322, 107}, {0x0400, 0x0406, 107}, {0x0500, 0x0500, 107},
    {0x0600, 0x0600, 107}, {0x0700, 0x0702, 107}, {0x0800, 0x0802, 107}, {0x0D00, 0x0D00, 107},
    {0x0A00, 0x0A02, 108}, {0x0200, 0x0200, 109}, {0x0B00, 0x0B00, 109}, {0xFF01, 0xFF01, 109},
    {0xFF11, 0xFF11, 109}, {0xFF20, 0xFF21, 109}, {0xFF31, 0xFF31, 109}, {0xFF40, 0xFF40, 109},
    {0xFFFF, 0xFFFF, 109}, {0x0D01, 0x0D01, 110}, {0x0900, 0x0900, 111}, {0x0B01, 0x0B01, 112},
    {0x0C00, 0x0C00, 113}, {0xFF00, 0xFF00, 114},
};

// The map is process-wide and may be refilled by any operation object.
plat::CriticalSection& ErrorMapLock() {
    // A function-local static is created on first call, so every caller gets the same lock
    // whatever order the globals are initialized in.
    static plat::CriticalSection& lock = plat::MakeProcessLock();
    return lock;
}
// Language the map was last filled in; -1 before a fill with the tables in place.
int g_errorMapLanguage = -1;

// The map's text of a code, in the current message language.
bool LookUpErrorCode(std::uint16_t code, std::wstring& text) {
    plat::CriticalSectionLock lock(ErrorMapLock());
    // A language change, or an earlier fill made before the tables held text (language -1), forces
    // a refill. InitErrorCodeMap takes the same lock again while this one is held.
    if (g_errorMapLanguage != g_iConfigLanguage.load()) MPTestOperation::InitErrorCodeMap();
    const auto it = g_mapErrorCodeMessage.find(code);
    // A code outside every range of kErrorCodes ends here, and FailDetailInfo then builds its text
    // from row 106 and the code.
    if (it == g_mapErrorCodeMessage.end()) return false;
    text = it->second;
    return true;
}

// Reads the index-th 32-bit little-endian word, so index 3 covers bytes 12 to 15; each caller
// keeps index * 4 + 4 within length.
std::uint32_t ListWord(const std::uint8_t* list, int length, int index) {
    return LoadLe32(std::span<const std::uint8_t>(list, static_cast<std::size_t>(length)),
                    static_cast<std::size_t>(index) * 4);
}

}  // namespace

void MPTestOperation::InitErrorCodeMap() {
    plat::CriticalSectionLock lock(ErrorMapLock());
    // Every code of each range is rewritten, so a refill after a language change replaces all
    // entries in place. The unsigned counter lets a range ending at 0xFFFF stop without wrapping
    // at 16 bits.
    for (const CodeRange& range : kErrorCodes)
        for (unsigned code = range.first; code <= range.last; ++code)
            g_mapErrorCodeMessage[static_cast<std::uint16_t>(code)] = GetMsgString(range.row);
    // Tables not filled yet give empty texts: fill again once they are.
    g_errorMapLanguage = *GetMsgString(107) ? g_iConfigLanguage.load() : -1;
}

// Returns 1 on every path; the result is carried only in text. An unmapped code is shown as four
// lowercase hex digits, so 0x0E00 appears as 0x0e00.
int MPTestOperation::FailDetailInfo(std::uint16_t code, std::wstring* text) {
    std::wstring mapText;
    if (!LookUpErrorCode(code, mapText)) {
        *text = plat::Format(L"%s(0x%04x)", GetMsgString(106), code);
        return 1;
    }
    // A code reaches a detail decoder only when its row's text in the current language is one of
    // these strings.
    if (cfgtext::EqualNoCase(mapText, L"Flash fail") || mapText == L"闪存错误") return FlashFailDetailInfo(code, mapText, text);
    if (cfgtext::EqualNoCase(mapText, L"DRAM fail") || cfgtext::EqualNoCase(mapText, L"DRAM错误"))
        return DramFailDetailInfo(code, mapText, text);
    *text = plat::Format(GetMsgString(88), mapText, code);
    return 1;
}

namespace {

// Rows of one kind of bank line: by the entry count (one or two) and, where the error type
// chooses, pass / fail / block-0 fail; another type reads as a read error.
struct BankLineRows {
    // When false, the error type is ignored and the fail row, index 1, is always used.
    bool byType;
    // Indexed 0 pass, 1 fail, 2 block-0 fail, for a bank that got one entry.
    std::array<int, 3> one;
    // The same three rows for a bank that got two entries.
    std::array<int, 3> two;
    // Row for any other error type; it is never read when byType is false.
    int readError;
    const wchar_t* lineLog;  // null: neither the lines nor the banks without entries are logged
};
// Bad-block lines ignore the type, so each entry count maps to a single row, and nothing is logged
// for them.
constexpr BankLineRows kLlfBadBlockRows{false, {78, 78, 78}, {81, 81, 81}, 0, nullptr};
constexpr BankLineRows kLlfRdtRows{true, {77, 78, 79}, {80, 81, 82}, 84,
                                   L"%s -> [DUT %d] Error info for bank(%d): %s\n"};
constexpr BankLineRows kBadBlockInfoRows{true, {93, 94, 95}, {96, 97, 98}, 99,
                                         L"%s -> [DUT %d] Bad block info for bank(%d): %s\n"};

// BankErrorLine and AddBankErrorPairs both look their rows up here. BadBlockInfo, and any value
// outside the three named ones, falls through to the bad-block-info rows.
const BankLineRows& RowsOf(MPTestOperation::BankLines lines) {
    switch (lines) {
        case MPTestOperation::BankLines::LlfBadBlocks: return kLlfBadBlockRows;
        case MPTestOperation::BankLines::LlfRdt: return kLlfRdtRows;
        case MPTestOperation::BankLines::BadBlockInfo: break;
    }
    return kBadBlockInfoRows;
}

}  // namespace

// Returns the concatenated lines of every bank with entries, in bank-index order; a bank with no
// entries adds nothing to the text.
std::wstring MPTestOperation::DecodeBankErrors(const std::uint8_t* list, int length, BankLines lines,
                                               const wchar_t* function) {
    // Each list stands alone: counts from an earlier list would select the two-entry lines.
    m_bankErrInfo.fill(BankErrInfo{});
    AddBankErrorPairs(list, length, lines, function);
    const BankLineRows& rows = RowsOf(lines);
    std::wstring text;
    for (int b = 0; b < static_cast<int>(m_bankErrInfo.size()); ++b) {
        if (m_bankErrInfo[static_cast<std::size_t>(b)].count == 0) {
            if (rows.lineLog)
                ReportDebugMsg(L"%s -> [DUT %d] No bad block info for this bank(%d)\n", function, m_nDutIndex, b);
            continue;
        }
        // A bank with three or more entries gives an empty line here, and that empty line is still
        // logged when the rows log lines.
        const std::wstring line = BankErrorLine(b, lines);
        text += line;
        if (rows.lineLog) ReportDebugMsg(rows.lineLog, function, m_nDutIndex, b, line);
    }
    return text;
}

// Each 8-byte pair holds a where word (channel in the high half, chip enable in the low half) and
// a what word (error type high, block count low); a trailing partial pair is ignored. For example,
// words 0x00020001 and 0xFF000005 give CH2 CE1, type 0xFF00 (fail) and 5 bad blocks.
void MPTestOperation::AddBankErrorPairs(const std::uint8_t* list, int length, BankLines lines,
                                        const wchar_t* function) {
    const bool typed = RowsOf(lines).byType;
    for (int pair = 0; pair < length / 8; ++pair) {
        const std::uint32_t where = ListWord(list, length, 2 * pair);
        const std::uint32_t what = ListWord(list, length, 2 * pair + 1);
        const int ch = static_cast<int>(where >> 16), ce = static_cast<int>(where & 0xFFFF);
        const int type = static_cast<int>(what >> 16), count = static_cast<int>(what & 0xFFFF);
        if (typed)
            ReportDebugMsg(L"[FW_INFO] -> [DUT %d] CH%d CE%d, errorType: %d, get %d bad blocks\n", m_nDutIndex, ch,
                           ce, type, count);
        else
            ReportDebugMsg(L"[FW_INFO] -> [DUT %d] CH%d CE%d Get %d bad blocks\n", m_nDutIndex, ch, ce, count);
        // Both values come from 16-bit halves and so are never negative; only the upper bounds
        // need a check.
        if (ch >= kFlashChannels || ce >= kFlashChipEnables) {
            // Names no bank of the summary.
            ReportDebugMsg(L"%s -> [DUT %d] CH%d CE%d outside the flash array, entry skipped\n", function,
                           m_nDutIndex, ch, ce);
            continue;
        }
        // Banks are laid out channel-major: with four chip enables per channel, CH2 CE1 lands at
        // index 9.
        BankErrInfo& bank = m_bankErrInfo[static_cast<std::size_t>(ch * kFlashChipEnables + ce)];
        bank.ch = ch;
        bank.ce = ce;
        // Counts entries, not blocks; BankErrorLine uses this count to choose between the
        // one-entry and two-entry rows.
        bank.count += 1;
        if (type == kErrorTypePass || type == kErrorTypeFail || type == kErrorTypeBlock0) {
            bank.errorType = type;
            bank.badBlocks = count;
        } else if (type == kErrorTypeNewBad) {
            bank.newBadBlocks = count;
        } else {
            // Any other type overwrites the type but keeps the earlier bad-block count, and with
            // typed rows it selects the read-error line.
            bank.errorType = type;
        }
    }
}

// Formats one bank using the rows for lines: the two-entry rows when count is 2, the one-entry
// rows otherwise, and then the error type where the rows are typed.
std::wstring MPTestOperation::BankErrorLine(int index, BankLines lines) const {
    const BankErrInfo& bank = m_bankErrInfo[static_cast<std::size_t>(index)];
    // A bank with no entries, or with three or more, gives an empty string.
    if (bank.count != 1 && bank.count != 2) return std::wstring();
    const BankLineRows& rows = RowsOf(lines);
    const std::array<int, 3>& byKind = bank.count == 2 ? rows.two : rows.one;
    // The fail row is the default whenever the type does not choose.
    int row = byKind[1];
    if (rows.byType) {
        switch (bank.errorType) {
            case kErrorTypePass: row = byKind[0]; break;
            case kErrorTypeFail: row = byKind[1]; break;
            case kErrorTypeBlock0: row = byKind[2]; break;
            // The read-error row is formatted with the channel, the chip enable and the raw type
            // value.
            default: return plat::Format(GetMsgString(rows.readError), bank.ch, bank.ce, bank.errorType);
        }
    }
    return plat::Format(GetMsgString(row), bank.ch, bank.ce, bank.badBlocks, bank.newBadBlocks);
}

int MPTestOperation::FlashFailDetailInfo(std::uint16_t code, std::wstring mapText, std::wstring* text) {
    // Passes the mapped text as the prefix and a default-constructed form.
    return FlashFailDetail(code, mapText, text, L"MPTestOperation::FlashFailDetailInfo", FlashFailForm{});
}

// Always returns 1. A failed list read leaves row 87's text; otherwise row 88's text is followed
// by detail lines chosen by code.
int MPTestOperation::FlashFailDetail(std::uint16_t code, const std::wstring& prefix, std::wstring* text,
                                     const wchar_t* function, FlashFailForm form) {
    // A zeroed buffer of the full list size, the span RetriveFlashInfo writes into.
    std::array<std::uint8_t, kErrorListBytes> list{};
    int length = 0;
    if (!RetriveFlashInfo(list.data(), &length)) {
        *text = plat::Format(GetMsgString(87), prefix, code);
        return 1;
    }
    *text = plat::Format(GetMsgString(88), prefix, code);
    auto codeLine = [&](const wchar_t* what) {
        if (form.dutInCodeLines)
            ReportDebugMsg(L"%s -> [DUT %d] %s\n", function, m_nDutIndex, what);
        else
            ReportDebugMsg(L"%s -> %s\n", function, what);
    };
    // The high byte selects the bad-block family 0x04xx, 0x05xx, 0x07xx and 0x08xx; for example,
    // 0x0406 gives 0x04.
    const int high = code >> 8;
    // This test comes first, so when the form enables it, code 0x0800 lists failed banks instead
    // of taking the 0x08 bad-block branch.
    if (form.fwBlockCodes && IsFwBlockCode(code)) {
        codeLine(L"Get fw block fail");
        // Reset before tallying, as in DecodeBankErrors, so banks from an earlier list are not
        // reported.
        m_bankErrInfo.fill(BankErrInfo{});
        AddBankErrorPairs(list.data(), length, BankLines::LlfBadBlocks, function);
        for (const BankErrInfo& bank : m_bankErrInfo)
            if (bank.count) *text += plat::Format(GetMsgString(86), bank.ch, bank.ce);
    } else if (code == kCodeRdt || high == 0x04 || high == 0x05 || high == 0x07 || high == 0x08) {
        const bool rdt = code == kCodeRdt;
        codeLine(rdt ? L"Get rdt error" : L"Get bad blocks error");
        *text += DecodeBankErrors(list.data(), length, rdt ? BankLines::LlfRdt : BankLines::LlfBadBlocks, function);
    } else if (code == kCodeCalibration) {
        codeLine(L"Calibrate fail");
        // With fewer than 4 bytes there is no frequency word, and only the header text is
        // returned.
        if (length < 4) {
            // The list must end in the failing frequency.
            ReportDebugMsg(L"%s -> [DUT %d] Error list of %d bytes holds no frequency\n", function, m_nDutIndex,
                           length);
            return 1;
        }
        // Every word but the last is a single bank; a 12-byte list gives two bank words and the
        // frequency at index 2.
        const int singles = (length - 4) / 4;
        for (int i = 0; i < singles; ++i) {
            const std::uint32_t word = ListWord(list.data(), length, i);
            const int ch = static_cast<int>(word >> 16), ce = static_cast<int>(word & 0xFFFF);
            ReportDebugMsg(L"[FW_INFO] -> [DUT %d] CH%d CE%d Fail\n", m_nDutIndex, ch, ce);
            *text += plat::Format(GetMsgString(86), ch, ce);
        }
        const int frequency = static_cast<int>(ListWord(list.data(), length, singles));
        ReportDebugMsg(L"[FW_INFO] -> [DUT %d] Fail frequency %d \n", m_nDutIndex, frequency);
        *text += plat::Format(GetMsgString(83), frequency);
    } else {
        codeLine(L"Get normal flash fail");
        // Each word is one bank, with the channel in the high half and the chip enable in the low
        // half; trailing bytes short of a full word are dropped.
        for (int i = 0; i < length / 4; ++i) {
            const std::uint32_t word = ListWord(list.data(), length, i);
            const std::wstring line =
                plat::Format(GetMsgString(86), static_cast<int>(word >> 16), static_cast<int>(word & 0xFFFF));
            *text += line;
            ReportDebugMsg(L"[FW_INFO] -> [DUT %d] %s\n", m_nDutIndex, line);
        }
    }
    return 1;
}

// Marks each DRAM named in the error list as failed and writes a pass or fail line for every
// configured DRAM, followed by row 92. Returns 1 on every path.
int MPTestOperation::DramFailDetailInfo(std::uint16_t code, std::wstring mapText, std::wstring* text) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::DramFailDetailInfo";
    std::array<std::uint8_t, kErrorListBytes> list{};
    int length = 0;
    if (!RetriveFlashInfo(list.data(), &length)) {
        *text = plat::Format(GetMsgString(87), mapText, code);
        return 1;
    }
    std::uint32_t width = 0;
    // The configured value plus one is the DRAM count, so a missing key leaves a single DRAM.
    if (!NandFlashConfig::GetConfigValue(L"gubdram_dq_width", &width)) width = 0;
    // Widened to 64 bits so that a value of 0xFFFFFFFF plus one does not wrap to zero DRAMs.
    std::uint64_t drams = static_cast<std::uint64_t>(width) + 1;
    if (drams > kTrackedDrams) {
        ReportDebugMsg(L"%s -> [DUT %d] %I64u DRAMs configured, only %d tracked\n", kFunction, m_nDutIndex, drams,
                       kTrackedDrams);
        drams = kTrackedDrams;
    }
    *text = plat::Format(GetMsgString(88), mapText, code);
    const int dramCount = static_cast<int>(drams);
    // At most one pair per DRAM is read: a 24-byte list with two DRAMs uses only its first two
    // pairs.
    const int failCount = std::min(length / 8, dramCount);
    std::array<bool, kTrackedDrams> failed{};
    for (int pair = 0; pair < failCount; ++pair) {
        // The DRAM index is the high half of the pair's first word; the pair's second word is not
        // read.
        const std::uint32_t dram = ListWord(list.data(), length, 2 * pair) >> 16;
        if (dram >= static_cast<std::uint32_t>(kTrackedDrams)) {
            ReportDebugMsg(L"%s -> [DUT %d] DRAM index %u outside 0 to %d, entry skipped\n", kFunction, m_nDutIndex,
                           dram, kTrackedDrams - 1);
            continue;
        }
        failed[dram] = true;
    }
    ReportDebugMsg(L"%s -> Get dram error, dram count: %d, dram fail count: %d\n", kFunction, dramCount, failCount);
    for (int i = 0; i < dramCount; ++i) *text += plat::Format(GetMsgString(failed[static_cast<std::size_t>(i)] ? 90 : 91), i);
    *text += GetMsgString(92);
    return 1;
}

// Reads the word count at m_dwErrCountReg, then that many words from consecutive addresses
// starting at m_dwErrInfoReg, and stores them little-endian in buffer. Returns 1 only if every
// read succeeds. buffer must span kErrorListBytes, and a count of zero succeeds with zero bytes.
int MPTestOperation::RetriveFlashInfo(std::uint8_t* buffer, int* byteCount) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::RetriveFlashInfo";
    if (!buffer || !byteCount) return 0;
    if (!m_pSSD || !m_pSSD->DeviceOpen()) {
        ReportDebugMsg(L"%s -> [DUT %d] Open device fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    // A failed read is logged here, so the callers below only need to stop.
    auto readWord = [&](std::uint32_t address, std::uint32_t& value) {
        if (ReadDeviceWord(address, value)) return true;
        ReportDebugMsg(L"%s -> [DUT %d] Read reg fail\n", kFunction, m_nDutIndex);
        return false;
    };
    int result = 0;
    std::uint32_t words = 0;
    if (readWord(m_dwErrCountReg, words)) {
        if (words > static_cast<std::uint32_t>(kErrorListWords)) {
            // More than the 4096-byte list holds: the count is not believed.
            ReportDebugMsg(L"%s -> [DUT %d] Error msg count %u words exceeds %d, refused\n", kFunction, m_nDutIndex,
                           words, kErrorListWords);
        } else {
            ReportDebugMsg(L"%s -> [DUT %d] Error msg count: %d\n", kFunction, m_nDutIndex, static_cast<int>(words * 4));
            const std::span<std::uint8_t> out(buffer, kErrorListBytes);
            result = 1;
            for (std::uint32_t i = 0; i < words && result; ++i) {
                std::uint32_t value = 0;
                // Addresses step by 4 bytes, so word 3 is read at m_dwErrInfoReg + 12.
                if (!readWord(m_dwErrInfoReg + 4 * i, value)) {
                    result = 0;
                    break;
                }
                ReportDebugMsg(L"%s -> [DUT %d] Get failed info: 0x%08x\n", kFunction, m_nDutIndex, value);
                StoreLe32(out, 4 * i, value);
            }
            // byteCount is set only on success, so after a failed read the callers keep their
            // initial 0.
            if (result) *byteCount = static_cast<int>(words * 4);
        }
    }
    // Closed on every path after a successful open, including when the count read fails.
    m_pSSD->DeviceClose();
    return result;
}
