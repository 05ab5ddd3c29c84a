// Finding devices: interface paths, disks, NVMe controllers, identifiers, drivers.
#include <cwctype>
#include <vector>

#include "device/DeviceInfoList.h"
#include "device/DeviceOperation.h"
#include "foundation/define.h"

namespace {

// Lowercases a copy, one character at a time, with towlower.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return text;
}

std::wstring Upper(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    return text;
}

// found reports only whether a parent exists. The returned identifier may still be empty when it
// cannot be read.
std::wstring ParentInstanceId(DEVINST devInst, bool& found) {
    DEVINST parent = 0;
    std::wstring id;
    found = CM_Get_Parent(&parent, devInst, 0) == CR_SUCCESS;
    if (found) DeviceOperation::GetDeviceInstanceId(parent, id);
    return id;
}

}  // namespace

// Passing the device's instance identifier as enumerator limits the list to that one device. The
// first interface of interfaceGuid whose detail can be read gives path. path is written only on
// success.
int DeviceOperation::GetDevPathForCreatefile(DEVINST devInst, const GUID& interfaceGuid, std::wstring& path) {
    const wchar_t* fn = L"DeviceOperation::GetDevPathForCreatefile";
    std::wstring id;
    GetDeviceInstanceId(devInst, id);
    // Without an identifier the list would hold every device's interfaces, and the first
    // of another device would pass for this one's.
    if (id.empty()) return 0;
    DeviceInfoList list(nullptr, id.c_str(), DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
    if (!list.Valid()) {
        ReportDebugMsg(L"%s -> Get device infolist fail!\n", fn);
        return 0;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA item{};
        item.cbSize = sizeof item;
        if (!SetupDiEnumDeviceInterfaces(list.Handle(), nullptr, &interfaceGuid, index, &item)) break;
        DWORD needed = 0;
        // This call only reports the needed size; an interface reporting 0 is skipped.
        SetupDiGetDeviceInterfaceDetailW(list.Handle(), &item, nullptr, 0, &needed, nullptr);
        if (needed == 0) continue;
        std::vector<wchar_t> detail(needed, L'\0');
        if (!SetupDiGetDeviceInterfaceDetailW(list.Handle(), &item, detail.data(), needed, &needed, nullptr)) continue;
        std::size_t n = 0;
        while (n < detail.size() && detail[n]) ++n;
        path.assign(detail.data(), n);
        ReportDebugMsg(L"%s -> %s\n", fn, path);
        return 1;
    }
    return 0;
}

// Appends to disks without clearing it and returns how many this call added, 0 also when the list
// fails.
int DeviceOperation::ScanDiskDevInsts(std::vector<DEVINST>& disks) {
    DeviceInfoList list(&GUID_DEVINTERFACE_DISK, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (!list.Valid()) return 0;
    int count = 0;
    SP_DEVINFO_DATA data;
    for (DWORD index = 0; list.At(index, data); ++index) {
        disks.push_back(data.DevInst);
        ++count;
    }
    return count;
}

// A disk matches with type 0 when its lowercased interface path contains kMakerIdText. Otherwise
// it matches with type 1 when its parent's identifier contains "1D9F" and the parent passes
// IsAHCIDevice. disks and matchTypes grow in step, so entry i of one pairs with entry i of the
// other.
int DeviceOperation::ScanControllerDisks(std::vector<DEVINST>& disks, std::vector<int>& matchTypes) {
    std::vector<DEVINST> present;
    ScanDiskDevInsts(present);
    int any = 0;
    for (DEVINST disk : present) {
        std::wstring path;
        if (GetDevPathForCreatefile(disk, GUID_DEVINTERFACE_DISK, path) &&
            Lower(path).find(kMakerIdText) != std::wstring::npos) {
            disks.push_back(disk);
            matchTypes.push_back(0);
            any = 1;
            continue;
        }
        DEVINST parent = 0;
        if (CM_Get_Parent(&parent, disk, 0) != CR_SUCCESS) continue;
        std::wstring parentId;
        GetDeviceInstanceId(parent, parentId);
        // This identifier is not lowercased, so the substring test is case-sensitive.
        if (parentId.find(L"1D9F") != std::wstring::npos && IsAHCIDevice(parent)) {
            disks.push_back(disk);
            matchTypes.push_back(1);
            any = 1;
        }
    }
    return any;
}

// Returns the index of the first disk whose uppercased parent identifier contains the text.
// disks.size() means none, for example 3 for three disks. It also means none when a disk before
// any match has no parent.
int DeviceOperation::GetNvmeDisk(const std::vector<DEVINST>& disks) {
    const int none = static_cast<int>(disks.size());
    for (std::size_t i = 0; i < disks.size(); ++i) {
        bool found = false;
        const std::wstring id = Upper(ParentInstanceId(disks[i], found));
        if (!found) return none;
        ReportDebugMsg(L"%s -> %s\n", L"DeviceOperation::GetNvmeDisk", id);
        if (id.find(L"VEN_1D9F&DEV_22") != std::wstring::npos) return static_cast<int>(i);
    }
    return none;
}

// Uses the same convention: disks.size() means none, including when a parent lookup fails before a
// match.
int DeviceOperation::GetNvmeDiskByParent(const std::vector<DEVINST>& disks, DEVINST parent) {
    const int none = static_cast<int>(disks.size());
    for (std::size_t i = 0; i < disks.size(); ++i) {
        DEVINST p = 0;
        if (CM_Get_Parent(&p, disks[i], 0) != CR_SUCCESS) return none;
        if (p == parent) return static_cast<int>(i);
    }
    return none;
}

// Both substrings must appear, case-sensitively and anywhere in the identifier, before the
// compatible-ID test is run.
int DeviceOperation::SearchNvmeControllers(std::vector<DEVINST>& controllers) {
    DeviceInfoList list(nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (!list.Valid()) return 0;
    int any = 0;
    SP_DEVINFO_DATA data;
    std::wstring id;
    for (DWORD index = 0; list.At(index, data); ++index) {
        GetDeviceInstanceId(data.DevInst, id);
        if (id.find(L"VEN_1D9F") == std::wstring::npos || id.find(L"DEV_22") == std::wstring::npos) continue;
        if (!IsNvmeDevice(data.DevInst)) continue;
        controllers.push_back(data.DevInst);
        any = 1;
    }
    return any;
}

// Matching is case-insensitive. Matches are appended and this call's count returned; an empty text
// matches every present device.
int DeviceOperation::SearchDevInstsById(const std::wstring& text, std::vector<DEVINST>& found) {
    DeviceInfoList list(nullptr, nullptr, DIGCF_ALLCLASSES | DIGCF_PRESENT);
    if (!list.Valid()) return 0;
    const std::wstring wanted = Lower(text);
    int count = 0;
    SP_DEVINFO_DATA data;
    std::wstring id;
    for (DWORD index = 0; list.At(index, data); ++index) {
        GetDeviceInstanceId(data.DevInst, id);
        if (Lower(id).find(wanted) == std::wstring::npos) continue;
        found.push_back(data.DevInst);
        ++count;
    }
    return count;
}

int DeviceOperation::SearchPresentDevInsts(const std::wstring& text, std::vector<DEVINST>& found) {
    return SearchDevInstsById(text, found);
}

// Picks the first compatible driver whose description contains the device's description, and only
// that match writes version and date. Once built, the driver list is destroyed before returning.
int DeviceOperation::GetDeviceDriverVerAndDate(DEVINST devInst, std::wstring& version, std::wstring& date) {
    std::wstring id;
    GetDeviceInstanceId(devInst, id);
    if (id.empty()) return 0;
    DeviceInfoList list(nullptr, id.c_str(), DIGCF_PRESENT | DIGCF_ALLCLASSES | DIGCF_DEVICEINTERFACE);
    if (!list.Valid()) return 0;
    SP_DEVINFO_DATA data;
    if (!list.Find(devInst, data)) return 0;
    std::wstring description;
    if (!ReadPropertyText(list.Handle(), data, SPDRP_DEVICEDESC, description)) return 0;
    if (!SetupDiBuildDriverInfoList(list.Handle(), &data, SPDIT_COMPATDRIVER)) return 0;
    int result = 0;
    for (DWORD index = 0;; ++index) {
        SP_DRVINFO_DATA_W driver{};
        driver.cbSize = sizeof driver;
        if (!SetupDiEnumDriverInfoW(list.Handle(), &data, SPDIT_COMPATDRIVER, index, &driver)) break;
        std::size_t n = 0;
        while (n < static_cast<std::size_t>(LINE_LEN) && driver.Description[n]) ++n;
        if (std::wstring(driver.Description, n).find(description) == std::wstring::npos) continue;
        GetDriverVersion(driver.DriverVersion, version);
        GetDriverDate(driver.DriverDate, date);
        result = 1;
        break;
    }
    SetupDiDestroyDriverInfoList(list.Handle(), &data, SPDIT_COMPATDRIVER);
    return result;
}
