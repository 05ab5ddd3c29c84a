// QM4340 banks: the bank mapping built from the flash IDs, the location table rebuilt from
// the configuration's die-mapping words, the "Bad Block" step, and the RDT reads of every
// configured bank (RDT results in LLF mode, block-status data on a whole-system drive).
#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "operation/NandFlashConfig.h"
#include "operation/families/BankNumbering.h"
#include "operation/families/MPTestOperationQM4340Sata.h"

namespace {

// The four die-mapping words of the configuration: four positions each, byte b of word k
// naming the bank of channel k / 2, CE 4 * (k % 2) + b.
struct DieMappingKey {
    // Configuration key under kFwSection whose hex value is read as one die-mapping word.
    const wchar_t* key;
    // Used when the configuration lacks the key; GetChCeLocation takes whichever word it gets as
    // it stands, so any byte at or above kMaxLocations makes the mapping fail.
    std::uint32_t defaultWord;
};
// Entry k is word k, so this order fixes which channel and CE half each word describes;
// RetriveBadBlockInfo publishes the new words under the same keys in the same order.
constexpr DieMappingKey kDieMapping[] = {
    {L"0x790_4_FC_DIE_MAPPING_CE0", 0x060C0800},
    {L"0x794_4_FC_DIE_MAPPING_CE1", 0x0E040A02},
    {L"0x798_4_FC_DIE_MAPPING_CE2", 0x07030901},
    {L"0x79c_4_FC_DIE_MAPPING_CE3", 0x0F0D0B05},
};
// Read with a default of 2 as the number of leading location-table entries that the RDT reads and
// flash-ID checks walk, and written back by RetriveBadBlockInfo with the bank count found from the
// IDs.
constexpr const wchar_t* kBankNumKey = L"0xc58_2_BankNum";
constexpr const wchar_t* kLunNumKey = L"0xc52_1_LunNumPerCE";

}  // namespace

// ---- the bank mapping -------------------------------------------------------------------

int MPTestOperationQM4340Sata::ParseIdToGetBankMapping() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::ParseIdToGetBankMapping";
    // Every output is reset first, so a channel with no CE matching the chosen ID keeps
    // kNoBankLocation and a zero count.
    m_nBankNum = 0;
    m_bankOrder.fill(BankLocation{});
    m_locBank0 = kNoBankLocation;
    m_locBank1 = kNoBankLocation;
    m_nCeCount.fill(0);
    auto matches = [&](int ch, int ce) {
        // The position index is channel * kCePerChannel + CE; positions past the IDs that were
        // read never match, rather than being read out of range.
        const std::size_t k = static_cast<std::size_t>(ch * kCePerChannel + ce);
        return k < m_arrFlashId.size() && SameFlashId(m_arrFlashId[k], m_szChosenFlashId);
    };
    // Banks are numbered alternately on CH0 and CH1 while both have matching CEs.
    ForEachBankRoundRobin(kChannels, kCePerChannel, matches, [&](int ch, int ce) {
        const BankLocation at{ch, ce};
        m_bankOrder[static_cast<std::size_t>(m_nBankNum++)] = at;
        // The first matching CE on CH0 becomes bank 0's location and the first on any other
        // channel becomes bank 1's, while m_nCeCount tallies every match per channel.
        if (m_nCeCount[static_cast<std::size_t>(ch)]++ == 0) (ch == 0 ? m_locBank0 : m_locBank1) = at;
    });
    std::array<std::uint8_t, kPositions> map{};
    // Only the m_nBankNum banks found are numbered into the position map.
    NumberBankMap(map, kChannels, kCePerChannel, std::span(m_bankOrder).first(static_cast<std::size_t>(m_nBankNum)));
    ReportDebugMsg(L"%s -> Bank0: CH%d CE%d\n", kFunction, m_locBank0.ch, m_locBank0.ce);
    ReportDebugMsg(L"%s -> Bank1: CH%d CE%d\n", kFunction, m_locBank1.ch, m_locBank1.ce);
    ReportDebugMsg(L"%s -> CHO ce count: %d, CH1 ce count: %d\n", kFunction, m_nCeCount[0], m_nCeCount[1]);
    // The map is logged as four little-endian words over bytes 0-3, 4-7, 8-11 and 12-15, the same
    // layout that is later published as the die-mapping words.
    for (int k = 0; k < 4; ++k)
        ReportDebugMsg(L"%s -> Bank mapping %d: 0x%08x\n", kFunction, k, LoadLe32(map, static_cast<std::size_t>(4 * k)));
    // The member map changes only here, after a full rebuild; the method has no failing path.
    m_byBankMap = map;
    return 1;
}

int MPTestOperationQM4340Sata::GetChCeLocation() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::GetChCeLocation";
    int luns = 1, banks = 0;
    std::array<std::uint32_t, 4> words{};
    {
        // All configuration reads share one lock, so the LUN count, the bank count and the four
        // words come from the same moment.
        plat::CriticalSectionLock lock(g_csIniConfig);
        luns = g_iniConfig.GetValueInt(kFwSection, kLunNumKey, 1);
        banks = g_iniConfig.GetValueInt(kFwSection, kBankNumKey, 2);
        for (std::size_t k = 0; k < words.size(); ++k)
            words[k] = g_iniConfig.GetValueHex(kFwSection, kDieMapping[k].key, kDieMapping[k].defaultWord);
    }
    // Taken as read, with no range check.
    m_nLunCountPerCe = luns;
    // The count bounds the walks only: the table is the words' whatever it says.
    const bool countFits = banks >= 0 && banks <= kMaxLocations;
    if (!countFits) {
        // The location table holds one entry per position.
        ReportDebugMsg(L"%s -> [DUT %d] BankNum %d outside 0 to %d, refused\n", kFunction, m_nDutIndex, banks,
                       kMaxLocations);
    }
    // An out-of-range count leaves no entries to walk, yet the table below is still rebuilt.
    m_nLocationCount = countFits ? banks : 0;
    m_bBank0Located = false;
    for (int i = 0; i < 4; ++i) {
        std::array<std::uint8_t, 4> bank{};
        for (std::size_t k = 0; k < words.size(); ++k) bank[k] = static_cast<std::uint8_t>(words[k] >> (8 * i));
        // Each byte indexes m_chCeLocation, so one at or above kMaxLocations stops the rebuild;
        // entries already written for earlier bytes stay.
        if (std::any_of(bank.begin(), bank.end(), [](std::uint8_t b) { return b >= kMaxLocations; })) {
            ReportDebugMsg(L"%s -> [DUT %d] Invalid mapping value\n", kFunction, m_nDutIndex);
            return 0;
        }
        // Byte i of words 0 and 1 names CH0 CE i and CE i + 4, and byte i of words 2 and 3 names
        // CH1 CE i and CE i + 4; for example, CH1 CE5 is taken from word 3, byte 1. When two
        // positions name the same bank, the later one is left in the table.
        m_chCeLocation[bank[0]] = {0, i};
        m_chCeLocation[bank[1]] = {0, i + 4};
        m_chCeLocation[bank[2]] = {1, i};
        m_chCeLocation[bank[3]] = {1, i + 4};
        // Bank 0 counts as located only when some position names it and the configured count is
        // above zero.
        if (banks > 0 && std::find(bank.begin(), bank.end(), 0) != bank.end()) m_bBank0Located = true;
    }
    // Checked after the rebuild, so the table and the bank-0 flag are up to date even when the
    // count is refused.
    if (!countFits) return 0;
    ReportDebugMsg(L"%s -> [DUT %d] LunCountPerCe: %d, BankNum: %d\n", kFunction, m_nDutIndex, m_nLunCountPerCe,
                   m_nLocationCount);
    return 1;
}

// ---- the "Bad Block" step ---------------------------------------------------------------

int MPTestOperationQM4340Sata::RetriveBadBlockInfo() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::RetriveBadBlockInfo";
    // The steps run in order and the first failure ends the step: the bank mapping needs the
    // chosen ID, and the RDT reads need the published map.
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
        // The later RDT reads and logs of this run find the drive's banks here.
        std::vector<std::pair<std::wstring, std::uint32_t>> words;
        for (std::size_t k = 0; k < std::size(kDieMapping); ++k)
            words.emplace_back(kDieMapping[k].key, LoadLe32(m_byBankMap, 4 * k));
        PublishBankMap(kBankNumKey, m_nBankNum, words);
        const int result = ReadAllChCeRdtResult();  // slot 47
        if (!result) ReportDebugMsg(L"%s -> ReadAllChCeRdtResult fail\n", kFunction);
        return result;
    }, FailureText::AfterStepEnd);
}

int MPTestOperationQM4340Sata::RetriveRdtResult() {
    return RunLoadBadBlockStep(L"MPTestOperationQM4340Sata::RetriveRdtResult", [this] {
        // Flash property detection runs only while no drive of the run has detected it; readiness
        // is posted only after this drive's detection succeeds.
        if (!g_bFlashPropertyDetected) {
            if (!DetectFlashProperty()) return 0;  // slot 42
            Post(m_pMainWnd.sink, WM_CONFIG_READY, 1, std::nullopt);
        }
        return ReadAllChCeRdtResult();  // slot 47
    });
}

// ---- the RDT reads of the configured banks ----------------------------------------------

int MPTestOperationQM4340Sata::ReadAllChCeRdtResult() {
    // Whole-system drives give block-status data per bank; otherwise each bank's RDT result is
    // read with its tables.
    return m_bWholeSystem ? ReadAllChCeRdtResultWholeSystem() : ReadAllChCeRdtResultLlf();
}

int MPTestOperationQM4340Sata::ReadAllChCeRdtResultLlf() {
    return ReadEveryLocation(L"MPTestOperationQM4340Sata::ReadAllChCeRdtResultLlf",
                             &MPTestOperationQM4340Sata::ReadRdtBankWithTables);
}

int MPTestOperationQM4340Sata::ReadAllChCeRdtResultWholeSystem() {
    return ReadEveryLocation(L"MPTestOperationQM4340Sata::ReadAllChCeRdtResultWholeSystem",
                             &MPTestOperationQM4340Sata::ReadWholeSystemBank);
}

// Both read modes share this walk and differ only in the member called for each bank.
int MPTestOperationQM4340Sata::ReadEveryLocation(const wchar_t* function,
                                                 int (MPTestOperationQM4340Sata::*readBank)(std::uint8_t ch,
                                                                                           std::uint8_t ce)) {
    return ReadBankLocations(
        function, [this] { return LocatedBanks(); },
        [this, readBank](std::uint8_t ch, std::uint8_t ce) { return (this->*readBank)(ch, ce); });
}

std::optional<std::span<const BankLocation>> MPTestOperationQM4340Sata::LocatedBanks() {
    // The configuration is read again on every walk, so a refused count or an invalid mapping
    // value gives nullopt instead of a list.
    if (!GetChCeLocation()) return std::nullopt;
    // Only the first m_nLocationCount table entries are walked.
    return LeadingLocations(m_chCeLocation, m_nLocationCount);
}

int MPTestOperationQM4340Sata::ReadWholeSystemBank(std::uint8_t ch, std::uint8_t ce) {
    // Only LUN 0 of each bank is read.
    return ReadDbtAndEraseCount(ch, ce, 0);
}

int MPTestOperationQM4340Sata::ReadDbtAndEraseCount(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::ReadDbtAndEraseCount";
    ReportDebugMsg(L"%s -> [DUT %d] CH%d CE%d LUN%d\n", kFunction, m_nDutIndex, ch, ce, lun);
    std::vector<std::uint8_t> info(kBsInfoBytes, 0);
    // The whole status block is fetched in one call, with its length given in device blocks.
    if (!m_pSSD->DeviceGetBsInfo(ch, ce, lun, kBsInfoBytes / kDeviceBlockSize, info.data())) {
        ReportDebugMsg(L"%s -> Get bs info fail\n", kFunction);
        return 0;
    }
    const std::span<const std::uint8_t> bytes(info);
    // A bank whose result does not parse still counts as read.
    const int parsed = ParseRdtResultForBank(ch, ce, lun, bytes.first(rdt::kResultSize));
    // Erase counts are parsed once per object, from the first bank whose status block is read;
    // later banks skip this.
    if (!m_bEraseCountRead) {
        if (parsed) SetEraseCountInfoSize(kFunction);
        // The size is set from the parsed result when there is one; otherwise it stays as set
        // earlier. It is then clamped to the range 0 to kEraseCountOffset, so -4 becomes 0 and
        // anything above kEraseCountOffset becomes kEraseCountOffset.
        const std::size_t size = static_cast<std::size_t>(std::clamp(m_nEraseCountInfoSize, 0, kEraseCountOffset));
        ParseEraseCount(bytes.subspan(kEraseCountOffset, size));
        m_bEraseCountRead = 1;
    }
    // Only a failed device read returns 0.
    return 1;
}
