// What the families' returns to ROM or SPI code and their resets share: the step frame,
// the EA-mode check of a return to ROM code, and a reboot followed by the search for the
// drive that comes back.
#include "device/DeviceOperation.h"
#include "device/VtxSSD.h"
#include "operation/MPTestOperation.h"
#include "platform/wformat.h"

std::wstring MPTestOperation::BeginDeviceStep(int row) {
    std::wstring title = plat::Format(GetMsgString(row), m_nStepIndex);
    StepBegin(title);
    return title;
}

int MPTestOperation::EndDeviceStep(const std::wstring& title, int result) {
    if (result) SetDeviceInfo(GetMsgString(100), title);
    StepEnd();
    return result;
}

std::optional<int> MPTestOperation::RomCodeReturnDone(const std::wstring& title) {
    int ea = 0;
    if (!IsRunInEaMode(&ea)) {
        SetDeviceInfo(GetMsgString(27), title);
        return 0;
    }
    if (ea) return std::nullopt;
    SetDeviceInfo(GetMsgString(74), title);
    return 1;
}

int MPTestOperation::RebootAndFind(const std::wstring& title, const RebootPlan& plan,
                                   const std::function<int()>& search) {
    if (plan.hubPortFirst && !GetHubPortInfo()) {
        SetDeviceInfo(GetMsgString(57), title);
        return 0;
    }
    // Taken before the drive leaves: its bridge may be gone when the search starts.
    const BayRecord bay(*this);
    if (plan.openedBy == RebootOpener::Step) {
        if (!OpenDeviceForStep(title)) return 0;
        if (!m_pSSD->DeviceReboot(plan.mode)) {
            SetDeviceInfo(GetMsgString(57), title);
            m_pSSD->DeviceClose();
            return 0;
        }
        m_pSSD->DeviceClose();
        PauseMs(plan.waitMs);
    } else if (!RebootDevice(plan.mode, plan.waitMs)) {
        SetDeviceInfo(GetMsgString(57), title);
        return 0;
    }
    if (plan.rescanTree) DeviceOperation::DeviceRescan();
    if (!search()) {
        SetDeviceInfo(GetMsgString(50), title);
        return 0;
    }
    return 1;
}
