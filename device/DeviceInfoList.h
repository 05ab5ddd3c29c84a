#pragma once
// A device information set that is destroyed with the object, so that every path of a
// device-tree function frees the list it built.
#include "device/WinDeviceTree.h"

class DeviceInfoList {
public:
    DeviceInfoList(const GUID* classGuid, const wchar_t* enumerator, DWORD flags)
        : set_(SetupDiGetClassDevsW(classGuid, enumerator, nullptr, flags)) {}
    ~DeviceInfoList() {
        if (Valid()) SetupDiDestroyDeviceInfoList(set_);
    }
    DeviceInfoList(const DeviceInfoList&) = delete;
    DeviceInfoList& operator=(const DeviceInfoList&) = delete;

    bool Valid() const { return set_ != INVALID_HANDLE_VALUE; }
    HDEVINFO Handle() const { return set_; }

    // The member at index; false past the last one (ERROR_NO_MORE_ITEMS) or on failure.
    bool At(DWORD index, SP_DEVINFO_DATA& data) const {
        data = SP_DEVINFO_DATA{};
        data.cbSize = sizeof(SP_DEVINFO_DATA);
        return SetupDiEnumDeviceInfo(set_, index, &data) != 0;
    }
    // Walks the members from index 0 until the one of devInst.
    bool Find(DEVINST devInst, SP_DEVINFO_DATA& data) const {
        for (DWORD index = 0; At(index, data); ++index)
            if (data.DevInst == devInst) return true;
        return false;
    }

    enum class StateChange { Failed, NeedsRestart, Done };
    // Enables or disables the member through the class installer. On Failed the caller can
    // still read the installer's GetLastError; NeedsRestart means the change waits for a
    // restart of the system.
    StateChange ChangeState(SP_DEVINFO_DATA& data, bool enable, DWORD scope) const {
        SP_PROPCHANGE_PARAMS params{};
        params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
        params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
        params.StateChange = enable ? DICS_ENABLE : DICS_DISABLE;
        params.Scope = scope;
        params.HwProfile = 0;
        if (!SetupDiSetClassInstallParamsW(set_, &data, &params.ClassInstallHeader, sizeof params) ||
            !SetupDiCallClassInstaller(DIF_PROPERTYCHANGE, set_, &data))
            return StateChange::Failed;
        SP_DEVINSTALL_PARAMS_W install{};
        install.cbSize = sizeof install;
        if (SetupDiGetDeviceInstallParamsW(set_, &data, &install) &&
            (install.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART)))
            return StateChange::NeedsRestart;
        return StateChange::Done;
    }

private:
    HDEVINFO set_;
};
