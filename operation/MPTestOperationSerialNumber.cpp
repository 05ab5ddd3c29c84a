// The serial-number counter of a production run: every drive takes the current number
// and leaves the next one for the drive after it.
#include <algorithm>
#include <cstring>

#include "foundation/IniFile.h"
#include "foundation/ProcessLocks.h"
#include "foundation/SerialNumberText.h"
#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "platform/text.h"

int MPTestOperation::GenSerialNum() { return GenSerialNumSpecified(); }

int MPTestOperation::GenSerialNumSpecified() {
    constexpr const wchar_t* kFunction = L"MPTestOperation::GenSerialNumSpecified";
    constexpr std::size_t kField = sizeof(m_fwSetting.serialNum);
    std::memset(m_fwSetting.serialNum, ' ', kField);
    plat::CriticalSectionLock lock(g_csSerialNum);
    // A longer text is cut to the field, so the counter that advances is the one the drive
    // receives: counting past the cut would give every drive the same number.
    std::string serial = serialtext::Unquoted(g_strSerialNum);
    if (serial.size() > kField) serial.resize(kField);
    // Only six digits count: "%d" alone would read "1abcde" as 1 and restart the run.
    const std::optional<std::string> next =
        serialtext::EndsInCounter(serial) ? serialtext::NextSerialNumber(serial) : std::nullopt;
    if (next && next->size() > kField) {
        // The next number would be cut to the field and count again numbers already given,
        // so the counter stops here and this drive gets none.
        ReportDebugMsg(L"%s -> [DUT %d] Get current serial number index fail\n", kFunction, m_nDutIndex);
        g_strSerialNum = serialtext::Quoted(serial);
        return 0;
    }
    std::copy(serial.begin(), serial.end(), m_fwSetting.serialNum);
    ReportDebugMsg(L"%s -> [DUT %d] Serial num: %S\n", kFunction, m_nDutIndex, serial);
    if (!next) {
        ReportDebugMsg(L"%s -> [DUT %d] Get current serial number index fail\n", kFunction, m_nDutIndex);
        g_strSerialNum = serialtext::Quoted(serial);
        return 0;
    }
    g_strSerialNum = serialtext::Quoted(*next);
    ReportDebugMsg(L"%s -> [DUT %d] Next serial num: %S\n", kFunction, m_nDutIndex, g_strSerialNum);
    return 1;
}

void MPTestOperation::InitSerialNum(CIniFile* ini) {
    if (!ini) return;
    const std::wstring value = ini->GetValueByName(kFwSection, kSerialNumberKey, std::wstring());
    plat::CriticalSectionLock lock(g_csSerialNum);
    g_strSerialNum = plat::WideToNarrow(value);
    ReportDebugMsg(L"%s -> Get serial num: %S\n", L"MPTestOperation::InitSerialNum", g_strSerialNum);
}

void MPTestOperation::RetainSerialNum(CIniFile* ini) {
    if (!ini) return;
    plat::CriticalSectionLock lock(g_csSerialNum);
    ini->SetValueByName(kFwSection, kSerialNumberKey, plat::NarrowToWide(g_strSerialNum), true);
}
