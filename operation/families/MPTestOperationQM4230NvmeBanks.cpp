// QM4230 NVMe banks: the read-ID, the choice of the drive's flash ID, the bank map numbered
// from the positions holding it, its die-mapping words in the configuration and the
// location table read back from them, the walks over those banks and the error-list text.
#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "operation/ConfigText.h"
#include "operation/NandFlashConfig.h"
#include "operation/families/BankNumbering.h"
#include "operation/families/MPTestOperationQM4230Nvme.h"
#include "platform/clock.h"

namespace {

using Q = MPTestOperationQM4230Nvme;

// Pause in milliseconds that PassReadFlashIdCmd hands to PollReadIdResponse for its wait on the
// read-ID response.
constexpr std::uint32_t kReadIdPauseMs = 50;

// Key for the bank count. RetriveBadBlockInfo publishes m_nBankNum under it, and GetChCeLocation
// reads it back, falling back to 2 when the configuration lacks it.
constexpr const wchar_t* kBankNumKey = L"0xc58_2_BankNum";
constexpr int kDefaultBankNum = 2;
// The words a configuration without die mapping gives, by word number modulo 4.
constexpr std::array<std::uint32_t, 4> kDefaultDieMapping = {0x060C0800, 0x0E040A02, 0x07030901, 0x0F0D0B05};

// Bytes of the block-status data: a bank result, then the erase counts from 16 KiB on.
constexpr std::uint32_t kBsInfoSectors = 64;
// 64 sectors of 512 bytes are 32768 bytes, so the erase counts have the upper 16384 bytes, from
// kBsEraseCountOffset on.
constexpr std::size_t kBsInfoBytes = kBsInfoSectors * 512;
constexpr std::size_t kBsEraseCountOffset = 16384;

// Key of die-mapping word k, whose address is 0x790 + 4k in three hex digits: k = 0 gives
// "0x790_4_FC_DIE_MAPPING_CE0" and k = 3 gives "0x79c_4_FC_DIE_MAPPING_CE3".
std::wstring DieMappingKey(int k) { return plat::Format(L"0x%03x_4_FC_DIE_MAPPING_CE%d", 0x790 + 4 * k, k); }

using cfgtext::Lowered;

}  // namespace

// ---- flash IDs ----------------------------------------------------------------------------

int MPTestOperationQM4230Nvme::PassReadFlashIdCmd() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::PassReadFlashIdCmd";
    // The response state must be cleared before the command goes out; with no device or a failed
    // clear, no read-ID is sent.
    if (!m_pSSD || !ClearRespState()) {
        ReportDebugMsg(L"%s -> [DUT %d] Clear resp state fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    if (!m_pSSD->DeviceLlfReadId(0xFF, 0xFF)) {
        ReportDebugMsg(L"%s -> [DUT %d] Read flash id command fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    // Every response the poll sees goes through CheckReadIdResponse, and an empty result ends the
    // method with 0.
    const auto status = PollReadIdResponse(kFunction, kReadIdPauseMs, [this](std::uint8_t* resp, int length) {
        return CheckReadIdResponse(resp, length);
    });
    if (!status) return 0;
    // Only LLF_RESP_DONE passes. A response still running when the poll gave up is logged as a
    // timeout, and it and an error both give 0.
    switch (*status) {
        case LLF_RESP_DONE:
            ReportDebugMsg(L"%s -> [DUT %d] Llf response success\n", kFunction, m_nDutIndex);
            return 1;
        case LLF_RESP_ERROR: ReportDebugMsg(L"%s -> [DUT %d] Llf response get error\n", kFunction, m_nDutIndex); break;
        case LLF_RESP_RUNNING: ReportDebugMsg(L"%s -> [DUT %d] Read flash id timeout\n", kFunction, m_nDutIndex); break;
    }
    return 0;
}

// The drive's ID is the first readable one in position order. Every other readable position is
// only logged as matching it or not, and nothing is marked.
int MPTestOperationQM4230Nvme::CheckAndGetFlashId() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::CheckAndGetFlashId";
    // Position k is read below for each k up to kFlashPositions, so a shorter list is refused
    // before the old m_szFlashId is touched.
    if (m_arrFlashId.size() < static_cast<std::size_t>(kFlashPositions)) {
        ReportDebugMsg(L"%s -> [DUT %d] Flash id count(%d) invalid\n", kFunction, m_nDutIndex,
                       static_cast<int>(m_arrFlashId.size()));
        return 0;
    }
    // From here a failed search leaves m_szFlashId empty rather than holding the previous drive's
    // ID.
    m_szFlashId.clear();
    const auto end = m_arrFlashId.begin() + kFlashPositions;
    const auto chosen = std::find_if(m_arrFlashId.begin(), end, MPTestOperation::IsReadableFlashId);
    if (chosen == end) {
        ReportDebugMsg(L"%s -> [DUT %d] No valid flash id\n", kFunction, m_nDutIndex);
        return 0;
    }
    ReportDebugMsg(L"%s -> [DUT %d] Get flash id: %s\n", kFunction, m_nDutIndex, *chosen);
    // The comparison ignores case: both sides go through Lowered.
    const std::wstring reference = Lowered(*chosen);
    for (int k = 0; k < kFlashPositions; ++k) {
        const std::wstring& id = m_arrFlashId[static_cast<std::size_t>(k)];
        if (!MPTestOperation::IsReadableFlashId(id)) continue;
        // A die of another ID takes no part in the RDT: its position stays free.
        ReportDebugMsg(Lowered(id) != reference ? L"%s -> [DUT %d] flash id(%d, %d) invalid\n"
                                              : L"%s -> [DUT %d] Get next channel and ce: %d %d\n",
                       kFunction, m_nDutIndex, k / kFlashChipEnables, k % kFlashChipEnables);
    }
    ReportDebugMsg(L"%s -> [DUT %d] flash ID len: %d\n", kFunction, m_nDutIndex, static_cast<int>(chosen->size()));
    // At most 259 characters are kept; a shorter ID is stored whole.
    m_szFlashId = chosen->substr(0, 259);
    return 1;
}

// ---- the bank map and its words ----------------------------------------------------------

int MPTestOperationQM4230Nvme::ParseIdToGetBankMapping() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::ParseIdToGetBankMapping";
    const std::wstring chosen = Lowered(m_szFlashId);
    std::array<bool, kFlashPositions> match{};
    // Positions past the end of m_arrFlashId stay unmatched, so a short list yields fewer banks
    // instead of an out-of-range read.
    for (int k = 0; k < kFlashPositions && static_cast<std::size_t>(k) < m_arrFlashId.size(); ++k)
        match[static_cast<std::size_t>(k)] = Lowered(m_arrFlashId[static_cast<std::size_t>(k)]) == chosen;
    auto matches = [&](int ch, int ce) { return match[static_cast<std::size_t>(ch * kFlashChipEnables + ce)]; };

    // Every output is reset first, so a second call never keeps banks or counts from an earlier
    // drive.
    m_nBankNum = 0;
    m_nCeCount.fill(0);
    m_bankOrder.fill(BankLocation{0, 0});
    m_locBank0 = m_locBank1 = kNoBankLocation;
    // Bank0: the first match; Bank1: the first match of a later channel.
    auto firstFrom = [&](int firstChannel) {
        for (int ch = firstChannel; ch < kFlashChannels; ++ch)
            for (int ce = 0; ce < kFlashChipEnables; ++ce)
                if (matches(ch, ce)) return BankLocation{ch, ce};
        return kNoBankLocation;
    };
    m_locBank0 = firstFrom(0);
    // Bank1 is searched only from the channel after Bank0, so it is never on Bank0's channel. With
    // matches at CH0 CE0, CH0 CE1 and CH2 CE5, Bank0 is CH0 CE0 and Bank1 is CH2 CE5. Without a
    // Bank0 the search starts at channel 1.
    m_locBank1 = firstFrom(m_locBank0.ch >= 0 ? m_locBank0.ch + 1 : 1);
    ReportDebugMsg(L"%s -> [DUT %d] Bank0: CH%d CE%d\n", kFunction, m_nDutIndex, m_locBank0.ch, m_locBank0.ce);
    ReportDebugMsg(L"%s -> [DUT %d] Bank1: CH%d CE%d\n", kFunction, m_nDutIndex, m_locBank1.ch, m_locBank1.ce);

    // Banks round-robin over the channels: each channel gives its next match per round.
    ForEachBankRoundRobin(kFlashChannels, kFlashChipEnables, matches, [&](int ch, int ce) {
        // m_nBankNum is both the next slot of the order and the final bank count; m_nCeCount
        // tallies the banks each channel got.
        m_bankOrder[static_cast<std::size_t>(m_nBankNum)] = BankLocation{ch, ce};
        ReportDebugMsg(L"%s -> [DUT %d] Bank%d: CH%d CE%d\n", kFunction, m_nDutIndex, m_nBankNum, ch, ce);
        ++m_nBankNum;
        ++m_nCeCount[static_cast<std::size_t>(ch)];
    });
    // The map is numbered in a zeroed local array and copied whole, from the first m_nBankNum
    // entries of the order only.
    std::array<std::uint8_t, kFlashPositions> map{};
    NumberBankMap(map, kFlashChannels, kFlashChipEnables,
                  std::span(m_bankOrder).first(static_cast<std::size_t>(m_nBankNum)));
    m_byBankMap = map;
    for (int ch = 0; ch < kFlashChannels; ++ch) {
        ReportDebugMsg(L"%s -> [DUT %d] CH%d ce count: %d\n", kFunction, m_nDutIndex, ch,
                       m_nCeCount[static_cast<std::size_t>(ch)]);
        // Each channel owns two consecutive words, so channel 3 logs words 6 and 7.
        for (int half = 0; half < 2; ++half)
            ReportDebugMsg(L"%s -> [DUT %d] Bank mapping %d: 0x%08x\n", kFunction, m_nDutIndex, ch,
                           DieMappingWord(2 * ch + half));
    }
    return 1;
}

std::uint32_t MPTestOperationQM4230Nvme::DieMappingWord(int k) const {
    // Bytes b0 to b3 at offset 4k give b0 | b1 << 8 | b2 << 16 | b3 << 24; bytes 1, 2, 3, 4 give
    // 0x04030201.
    return LoadLe32(m_byBankMap, static_cast<std::size_t>(k) * 4);
}

int MPTestOperationQM4230Nvme::GetChCeLocation() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::GetChCeLocation";
    m_nLunCountPerCe = 1;
    int bankNum = 0;
    std::array<std::uint32_t, kDieMappingWords> words{};
    {
        // The bank count and all words are read under g_csIniConfig as one consistent set. A
        // missing word takes the default for k modulo 4.
        plat::CriticalSectionLock lock(g_csIniConfig);
        bankNum = g_iniConfig.GetValueInt(kFwSection, kBankNumKey, kDefaultBankNum);
        for (int k = 0; k < kDieMappingWords; ++k)
            words[static_cast<std::size_t>(k)] =
                g_iniConfig.GetValueHex(kFwSection, DieMappingKey(k), kDefaultDieMapping[static_cast<std::size_t>(k % 4)]);
    }
    // On refusal m_nLocationCount becomes 0, so every later walk or check sees an empty table.
    if (bankNum < 0 || bankNum > kFlashPositions) {
        // The table holds one entry per position; a count from the file is not believed past it.
        ReportDebugMsg(L"%s -> [DUT %d] BankNum %d outside 0 to %d, refused\n", kFunction, m_nDutIndex, bankNum,
                       kFlashPositions);
        m_nLocationCount = 0;
        return 0;
    }
    m_nLocationCount = bankNum;
    m_bBank0Located = false;
    // The table is built by inverting the words. Byte b of word k names the bank at channel k / 2,
    // chip enable b + 4 * (k % 2). Word 3, byte 2, holding 9 puts bank 9 at CH1 CE6.
    for (int b = 0; b < 4; ++b) {
        auto bankOf = [&](int k) { return static_cast<int>((words[static_cast<std::size_t>(k)] >> (8 * b)) & 0xFF); };
        for (int k = 0; k < kDieMappingWords; ++k) {
            // All bytes of this b are checked before any is written. Entries from earlier bytes
            // stay in the table after this return.
            if (bankOf(k) >= kFlashPositions) {
                ReportDebugMsg(L"%s -> [DUT %d] Invalid mapping value\n", kFunction, m_nDutIndex);
                return 0;
            }
        }
        // When two bytes name the same bank, the position from the later word wins.
        for (int k = 0; k < kDieMappingWords; ++k) m_chCeLocation[static_cast<std::size_t>(bankOf(k))].ch = k / 2;
        for (int k = 0; k < kDieMappingWords; ++k) {
            m_chCeLocation[static_cast<std::size_t>(bankOf(k))].ce = b + 4 * (k % 2);
            if (bankNum > 0 && bankOf(k) == 0) m_bBank0Located = true;
        }
    }
    ReportDebugMsg(L"%s -> [DUT %d] LunCountPerCe: %d, BankNum: %d\n", kFunction, m_nDutIndex, m_nLunCountPerCe,
                   m_nLocationCount);
    return 1;
}

// ---- the bad-block and RDT entries -------------------------------------------------------

int MPTestOperationQM4230Nvme::RetriveBadBlockInfo() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::RetriveBadBlockInfo";
    // The order matters: the map is published to the configuration before the walk, because the
    // walk rebuilds its location table from the configuration through GetChCeLocation.
    return RunLoadBadBlockStep(kFunction, [&] {
        if (!RetriveFlashInfo()) {  // slot 33
            ReportDebugMsg(L"%s -> RetriveFlashInfo fail\n", kFunction);
            return 0;
        }
        if (!CheckAndGetFlashId()) {
            ReportDebugMsg(L"%s -> CheckAndGetFlashId fail\n", kFunction);
            return 0;
        }
        if (!ParseIdToGetBankMapping()) {
            ReportDebugMsg(L"%s -> ParseIdToGetBankMapping fail\n", kFunction);
            return 0;
        }
        std::vector<std::pair<std::wstring, std::uint32_t>> words;
        // One key and value pair per die-mapping word, read from m_byBankMap just built.
        for (int k = 0; k < kDieMappingWords; ++k) words.emplace_back(DieMappingKey(k), DieMappingWord(k));
        PublishBankMap(kBankNumKey, m_nBankNum, words);
        const int result = ReadAllChCeRdtResult();  // slot 47
        if (!result) ReportDebugMsg(L"%s -> ReadAllChCeRdtResult fail\n", kFunction);
        return result;
    }, FailureText::AfterStepEnd);
}

int MPTestOperationQM4230Nvme::RetriveRdtResult() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::RetriveRdtResult";
    const std::wstring title = GetMsgString(67);
    StepBegin(title);
    int result = 1;
    // Detection runs only while the process-wide flag says no drive has detected yet; a success
    // posts WM_CONFIG_READY to the main window before the walk.
    if (!g_bFlashPropertyDetected) {
        result = DetectFlashPropertyUpdateConfig();  // slot 51
        if (result) Post(m_pMainWnd.sink, WM_CONFIG_READY, 1, std::nullopt);
    }
    if (result) result = ReadAllChCeRdtResult();  // slot 47
    // Message 100 reports a pass and 101 a failure, and the step is ended on either path.
    SetDeviceInfo(GetMsgString(result ? 100 : 101), title);
    StepEnd();
    ReportDebugMsg(L"%s -> [DUT %d] Return: %d\n", kFunction, m_nDutIndex, result);
    return result;
}

// ---- the flash-ID check ------------------------------------------------------------------

int MPTestOperationQM4230Nvme::CheckAllFlashId(int* bError, std::wstring* text) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::CheckAllFlashId";
    // Null outputs give 0 with nothing written.
    if (!bError || !text) return 0;
    if (m_arrFlashId.size() < static_cast<std::size_t>(kFlashPositions)) {
        ReportDebugMsg(L"%s -> [DUT %d] Flash id count(%d) invalid\n", kFunction, m_nDutIndex,
                       static_cast<int>(m_arrFlashId.size()));
        return 0;
    }
    m_strValidFlashId.clear();
    // The loop stops at the first ID that is neither all-zero nor erased. With g_bCheckEachFlashId
    // set, that ID must also have a flash-table index, or the next position is tried.
    for (int k = 0; k < kFlashPositions && m_strValidFlashId.empty(); ++k) {
        const std::wstring& id = m_arrFlashId[static_cast<std::size_t>(k)];
        if (id == kZeroFlashId || id == kErasedFlashId) continue;
        ReportDebugMsg(L"%s -> [DUT %d] Get flash id: %s\n", kFunction, m_nDutIndex, id);
        int index = 0;
        if (!g_bCheckEachFlashId || GetFlashIndex(id, &index)) m_strValidFlashId = id;  // slot 53
    }
    // No usable ID fails without error text, since *bError is 0.
    if (m_strValidFlashId.empty()) {
        ReportDebugMsg(L"%s -> [DUT %d] No valid flash id\n", kFunction, m_nDutIndex);
        *bError = 0;
        return 0;
    }
    if (!GetChCeLocation()) {
        *bError = 1;
        *text = L"\r\n\tBank mapping invalid";
        return 0;
    }
    // The list is grown, with 0s, only to cover every position index; positions outside the
    // located banks keep their earlier values.
    if (m_arrFlashIdValid.size() < static_cast<std::size_t>(kFlashPositions))
        m_arrFlashIdValid.resize(kFlashPositions, 0);
    const std::wstring reference = Lowered(m_strValidFlashId);
    for (int k = 0; k < m_nLocationCount; ++k) {
        const BankLocation& at = m_chCeLocation[static_cast<std::size_t>(k)];
        const int index = at.ch * kFlashChipEnables + at.ce;
        const std::wstring& id = m_arrFlashId[static_cast<std::size_t>(index)];
        ReportDebugMsg(L"%s -> [DUT %d] Index: %d, id: %s\n", kFunction, m_nDutIndex, index, id);
        // A position holds the reference when its ID contains the lowered reference as a
        // substring.
        const bool holds = id.find(reference) != std::wstring::npos;
        // An unreadable ID that holds the reference is marked invalid without a log line.
        const int valid = IsReadableFlashId(id) && holds ? 1 : 0;
        if (valid)
            ReportDebugMsg(L"%s -> [DUT %d] Get next channel and ce: %d %d\n", kFunction, m_nDutIndex, at.ch, at.ce);
        else if (!holds)
            ReportDebugMsg(L"%s -> [DUT %d] Flash id(%d, %d) invalid\n", kFunction, m_nDutIndex, at.ch, at.ce);
        m_arrFlashIdValid[static_cast<std::size_t>(index)] = valid;
    }
    FormatFlashIdFailInfo(bError, text);  // slot 46
    // The result follows whatever *bError slot 46 leaves, not the loop above.
    return *bError == 0 ? 1 : 0;
}

void MPTestOperationQM4230Nvme::FormatFlashIdFailInfo(int* bError, std::wstring* text) {
    FormatLocationFailInfo(L"MPTestOperationQM4230Nvme::FormatFlashIdFailInfo", true,
                           LeadingLocations(m_chCeLocation, m_nLocationCount), bError, text);
}

// ---- the bank walks ----------------------------------------------------------------------

int MPTestOperationQM4230Nvme::ReadAllChCeRdtResult() {
    // Both readers walk the same location table; m_bWholeSystem only chooses how each bank is
    // read.
    return m_bWholeSystem ? ReadAllChCeRdtResultWholeSystem() : ReadAllChCeRdtResultLlf();
}

int MPTestOperationQM4230Nvme::ReadAllChCeRdtResultLlf() {
    return ReadBanks(L"MPTestOperationQM4230Nvme::ReadAllChCeRdtResultLlf", &Q::ReadRdtBankWithTables);
}

int MPTestOperationQM4230Nvme::ReadAllChCeRdtResultWholeSystem() {
    return ReadBanks(L"MPTestOperationQM4230Nvme::ReadAllChCeRdtResultWholeSystem", &Q::ReadWholeSystemBank);
}

int MPTestOperationQM4230Nvme::ReadBanks(const wchar_t* function,
                                         int (MPTestOperationQM4230Nvme::*readBank)(std::uint8_t, std::uint8_t)) {
    // ReadBankLocations gets the table supplier and a reader that calls the chosen member through
    // this.
    return ReadBankLocations(
        function, [this] { return LocatedBanks(); },
        [this, readBank](std::uint8_t ch, std::uint8_t ce) { return (this->*readBank)(ch, ce); });
}

std::optional<std::span<const BankLocation>> MPTestOperationQM4230Nvme::LocatedBanks() {
    // Each walk reads the configuration again, so it uses the map published most recently. It
    // walks only the first m_nLocationCount entries.
    if (!GetChCeLocation()) return std::nullopt;
    return LeadingLocations(m_chCeLocation, m_nLocationCount);
}

int MPTestOperationQM4230Nvme::ReadWholeSystemBank(std::uint8_t ch, std::uint8_t ce) {
    // Whole-system reads cover LUN 0 of each bank only.
    return ReadDbtAndEraseCount(ch, ce, 0);
}

int MPTestOperationQM4230Nvme::ReadDbtAndEraseCount(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4230Nvme::ReadDbtAndEraseCount";
    ReportDebugMsg(L"%s -> [DUT %d] CH%d CE%d LUN%d\n", kFunction, m_nDutIndex, ch, ce, lun);
    // All 32768 bytes are fetched in one call. The bank result is its first rdt::kResultSize
    // bytes.
    std::vector<std::uint8_t> data(kBsInfoBytes, 0);
    if (!m_pSSD || !m_pSSD->DeviceGetBsInfo(ch, ce, lun, kBsInfoSectors, data.data())) {
        ReportDebugMsg(L"%s -> [DUT %d] Get bs info fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    const std::span<const std::uint8_t> bytes(data);
    // A bank whose result does not parse is recorded as it is; the walk goes on.
    const int parsed = ParseRdtResultForBank(ch, ce, lun, bytes.first(rdt::kResultSize));
    if (!m_bEraseCountRead) {
        // Only the first bank of a pass gives the erase counts, whether or not its result parsed.
        if (parsed) SetEraseCountInfoSize(kFunction);
        // The slice is m_nEraseCountInfoSize bytes from 16384 on. It is set from this bank only
        // when the result parsed, and otherwise the size already held is used.
        ParseEraseCount(bytes.subspan(kBsEraseCountOffset, static_cast<std::size_t>(m_nEraseCountInfoSize)));
        m_bEraseCountRead = 1;
    }
    // Once the data is read the bank counts as passed, whatever the parse gave.
    return 1;
}

// ---- the error list ------------------------------------------------------------------------

int MPTestOperationQM4230Nvme::FlashFailDetailInfo(std::uint16_t errorCode, std::wstring prefix, std::wstring* text) {
    if (!text) return 0;
    // The shared formatter is asked for firmware block codes and for the DUT in each code line.
    return FlashFailDetail(errorCode, prefix, text, L"MPTestOperationQM4230Nvme::FlashFailDetailInfo",
                           FlashFailForm{.fwBlockCodes = true, .dutInCodeLines = true});
}
