// QM4340 flash IDs: the read-ID command and its response, the choice of the drive's flash
// ID, the check of the configured banks' IDs and the entries that read and report them.
#include <algorithm>

#include "device/VtxSSD.h"
#include "operation/ConfigText.h"
#include "operation/NandFlashConfig.h"
#include "operation/families/MPTestOperationQM4340Sata.h"

namespace {

// The pause handed to PollReadIdResponse.
constexpr std::uint32_t kReadIdPauseMs = 20;

constexpr int kIdCount = 64;  // the table's positions, channel * 8 + CE

// The first valid ID in position order; null when there is none.
const std::wstring* FirstValidId(const std::vector<std::wstring>& ids) {
    // Validity here is IsReadableFlashId alone, so the result is the first readable ID in position
    // order.
    const auto it = std::find_if(ids.begin(), ids.end(), MPTestOperation::IsReadableFlashId);
    return it == ids.end() ? nullptr : &*it;
}

}  // namespace

bool MPTestOperationQM4340Sata::SameFlashId(const std::wstring& a, const std::wstring& b) {
    // IDs match regardless of letter case.
    return cfgtext::EqualNoCase(a, b);
}

// ---- the read-ID command ----------------------------------------------------------------

int MPTestOperationQM4340Sata::PassReadFlashIdCmd() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::PassReadFlashIdCmd";
    // A missing device is reported as a failed clear.
    if (!m_pSSD || !ClearRespState()) {
        ReportDebugMsg(L"%s -> [DUT %d] Clear resp state fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    if (!m_pSSD->DeviceLlfReadId(0xFF, 0xFF)) {
        ReportDebugMsg(L"%s -> [DUT %d] Read flash id command fail\n", kFunction, m_nDutIndex);
        return 0;
    }
    const auto status = PollReadIdResponse(kFunction, kReadIdPauseMs,
                                           [this](std::uint8_t* resp, int) { return CheckReadIdResponse(resp); });
    if (status == LLF_RESP_ERROR) {
        ReportDebugMsg(L"%s -> [DUT %d] Llf response get error\n", kFunction, m_nDutIndex);
        return 0;
    }
    if (status == LLF_RESP_DONE) {
        ReportDebugMsg(L"%s -> [DUT %d] Llf response success\n", kFunction, m_nDutIndex);
        return 1;
    }
    // A zero status fails with no log line; any other status not handled above counts as a
    // timeout.
    if (!status) return 0;
    // The table may still hold an earlier command's IDs: it is not read.
    ReportDebugMsg(L"%s -> [DUT %d] Read flash id timeout\n", kFunction, m_nDutIndex);
    return 0;
}

// ---- the drive's flash ID ---------------------------------------------------------------

int MPTestOperationQM4340Sata::CheckAndGetFlashId() {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::CheckAndGetFlashId";
    // Both the scan and the channel and CE logging assume the full table of kIdCount positions.
    if (m_arrFlashId.size() < static_cast<std::size_t>(kIdCount)) {
        ReportDebugMsg(L"%s -> Flash id count(%d) invalid\n", kFunction, static_cast<int>(m_arrFlashId.size()));
        return 0;
    }
    // Cleared first so that a failure leaves no chosen ID behind.
    m_szChosenFlashId.clear();
    const std::wstring* chosen = FirstValidId(m_arrFlashId);
    if (!chosen) {
        ReportDebugMsg(L"%s -> No valid flash id\n", kFunction);
        return 0;
    }
    ReportDebugMsg(L"%s -> Get flash id: %s\n", kFunction, *chosen);
    for (int k = 0; k < kIdCount; ++k) {
        const std::wstring& id = m_arrFlashId[static_cast<std::size_t>(k)];
        // Unreadable positions are skipped, so empty CEs never fail the check.
        if (!IsReadableFlashId(id)) continue;
        // A single readable ID that differs from the first fails the whole drive.
        if (!SameFlashId(id, *chosen)) {
            ReportDebugMsg(L"%s -> [DUT %d] flash id(%d, %d) invalid\n", kFunction, m_nDutIndex, k / kCePerChannel,
                           k % kCePerChannel);
            return 0;
        }
        ReportDebugMsg(L"%s -> [DUT %d] Get next channel and ce: %d %d\n", kFunction, m_nDutIndex, k / kCePerChannel,
                       k % kCePerChannel);
    }
    m_szChosenFlashId = *chosen;
    return 1;
}

// ---- the check of the configured banks --------------------------------------------------

int MPTestOperationQM4340Sata::CheckAllFlashId(int* bError, std::wstring* text) {
    constexpr const wchar_t* kFunction = L"MPTestOperationQM4340Sata::CheckAllFlashId";
    // Null outputs return 0 without either one being touched.
    if (!bError || !text) return 0;
    if (m_arrFlashId.size() < static_cast<std::size_t>(kIdCount)) {
        ReportDebugMsg(L"%s -> Flash id count(%d) invalid\n", kFunction, static_cast<int>(m_arrFlashId.size()));
        return 0;
    }
    const std::wstring* reference = FirstValidId(m_arrFlashId);
    if (!reference) {
        ReportDebugMsg(L"%s -> No valid flash id\n", kFunction);
        *bError = 0;
        return 0;
    }
    if (!GetChCeLocation()) {
        // No bank names a position to list: the mapping itself is what failed.
        *bError = 1;
        *text += L"\r\n\tInvalid mapping value\r\n";
        return 0;
    }
    // Grown to one flag per position; positions outside the configured banks keep whatever flags
    // they had.
    if (m_arrFlashIdValid.size() < static_cast<std::size_t>(kIdCount)) m_arrFlashIdValid.resize(kIdCount, 0);
    for (int i = 0; i < m_nLocationCount; ++i) {
        const BankLocation& at = m_chCeLocation[static_cast<std::size_t>(i)];
        // Only the configured banks are checked, each at its own position.
        const std::size_t k = static_cast<std::size_t>(at.ch * kCePerChannel + at.ce);
        const std::wstring& id = m_arrFlashId[k];
        ReportDebugMsg(L"%s -> index: %d, id: %s\n", kFunction, static_cast<int>(k), id);
        // An unreadable ID is marked invalid without a log line.
        const bool valid = IsReadableFlashId(id) && SameFlashId(id, *reference);
        if (valid)
            ReportDebugMsg(L"%s -> [DUT %d] Get next channel and ce: %d %d\n", kFunction, m_nDutIndex, at.ch, at.ce);
        else if (IsReadableFlashId(id))
            ReportDebugMsg(L"%s -> [DUT %d] flash id(%d, %d) invalid\n", kFunction, m_nDutIndex, at.ch, at.ce);
        m_arrFlashIdValid[k] = valid ? 1 : 0;
    }
    // Appends to text; the result depends only on the error flag this call leaves.
    FormatFlashIdFailInfo(bError, text);  // slot 46
    return *bError == 0 ? 1 : 0;
}

void MPTestOperationQM4340Sata::FormatFlashIdFailInfo(int* bError, std::wstring* text) {
    FormatLocationFailInfo(L"MPTestOperationQM4340Sata::FormatFlashIdFailInfo", false,
                           LeadingLocations(m_chCeLocation, m_nLocationCount), bError, text);
}

int MPTestOperationQM4340Sata::CheckMappingConfig() {
    ReportDebugMsg(L"%s -> \n", L"MPTestOperationQM4340Sata::CheckMappingConfig");
    const std::wstring title = plat::Format(GetMsgString(21), m_nStepIndex);
    StepBegin(title);
    int result = 0;
    if (!RetriveFlashInfo()) {  // slot 33
        SetDeviceInfo(GetMsgString(101), title);
    } else {
        int error = 0;
        std::wstring text;
        result = CheckAllFlashId(&error, &text);  // slot 45
        // A failed check and a set error flag both fail the step and show the collected text.
        if (!result || error) {
            SetDeviceInfo(GetMsgString(103), title, text);
            result = 0;
        } else {
            SetDeviceInfo(GetMsgString(100), title);
        }
    }
    StepEnd();
    return result;
}

int MPTestOperationQM4340Sata::CollectMappingConfig() {
    // Read as the configuration holds them; nothing keeps them.
    std::uint32_t value = 0;
    // The values are read and then dropped; the method always returns 1.
    for (const wchar_t* item : {L"SYS_BANKMAPPING", L"FC_DIE_MAPPING_CE0", L"FC_DIE_MAPPING_CE1", L"FC_DIE_MAPPING_CE2",
                                L"FC_DIE_MAPPING_CE3"})
        NandFlashConfig::GetConfigValue(item, &value);
    return 1;
}

// ---- the entries ------------------------------------------------------------------------

int MPTestOperationQM4340Sata::RetriveFlashId(int) {
    // The int argument is unused.
    const std::wstring title = GetMsgString(65);
    StepBegin(title);
    int result = 1;
    // The version-B override erases three times; this road takes the single erase.
    if (!m_bEaMode && !m_bWholeSystem) result = MPTestOperationQM4340Sata::ClearBankMapping();
    if (result) result = RetriveFlashInfo() ? 1 : 0;  // slot 33
    SetDeviceInfo(GetMsgString(result ? 100 : 101), title);
    StepEnd();
    return result;
}

int MPTestOperationQM4340Sata::TryToRetriveFlashId(IMainWindowSink* target) {
    m_szDevInfo.clear();
    int result = 0;
    // IsRunInEaMode fills m_bEaMode before RetriveFlashId reads it, and a failure there ends the
    // attempt with its own message.
    if (!IsRunInEaMode(&m_bEaMode)) {
        m_szDevInfo = GetMsgString(24);
    } else if (RetriveFlashId(1)) {  // slot 43
        result = 1;
    } else {
        m_szDevInfo = GetMsgString(64);
    }
    // The target always gets the result; the device info text is sent only with a failure.
    Post(target, WM_FLASH_ID_RESULT, m_nDutIndex, result ? std::nullopt : std::optional<std::wstring>(m_szDevInfo));
    return result;
}
