// The worker's refusal of an action that needs an operation object the drive does not have.
#include "app/TestThread.h"
#include "device/VtxSSD.h"
#include "foundation/MainWindowHost.h"
#include "foundation/define.h"
#include "platform/text.h"

std::wstring CTestThread::NoOperationText(const wchar_t* handler, int index) const {
    const VtxSSD* ssd = DriveAt(index);
    if (!ssd) return L"No operation for this drive";
    // As the device list names it; a drive listed blank by its place there.
    const std::wstring model = IdentityField(ssd->m_szModel.data(), ssd->m_szModel.size());
    const std::wstring serial = IdentityField(ssd->m_szSerial.data(), ssd->m_szSerial.size());
    const std::wstring name = model.empty() && serial.empty() ? plat::Format(L"drive %d of the list", index + 1)
                                                              : plat::Format(L"%s %s", model, serial);
    std::wstring why = ssd->m_unread.Need(UnreadFacts::Fact::Identity);
    if (why.empty())
        why = plat::Format(L"device type %d with IC edition %d has no operation class", ssd->m_nIcVersion,
                           static_cast<int>(ssd->m_nIcEdition));
    const std::wstring text = plat::Format(L"No operation for this drive (%s): %s", name, why);
    ReportDebugMsg(L"%s -> [DEV %d] %s, nothing sent\n", handler, ssd->m_nDevNum, text);
    return text;
}

void CTestThread::RefuseWithoutOperation(const wchar_t* handler, int index) {
    const std::wstring text = NoOperationText(handler, index);
    if (auto* host = GetMainWindow().host) host->MessageBox(text, MB_OK);
}
