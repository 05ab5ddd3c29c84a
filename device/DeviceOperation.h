#pragma once
// Static functions over the Windows device tree: registry properties of a device as text
// or number, its instance identifier, parents, children and siblings, device-interface
// paths and handles, USB hub ports, and matching devices by their identifiers.  Every
// failure is a result (0, -1, the invalid handle value); nothing throws.
#include <cstdint>
#include <string>
#include <vector>

#include "device/WinDeviceIo.h"
#include "device/WinDeviceTree.h"

class DeviceOperation {
public:
    DeviceOperation() {}
    ~DeviceOperation() {}

    // The identification text of the maker's disks in interface paths, lower case.
    static constexpr const wchar_t* kMakerIdText = L"veltrix";

    // ---- Used while a drive is identified ----
    static void GetDeviceInstanceId(DEVINST devInst, std::wstring& id);
    // 1 when the property was read; the text stays empty for types other than REG_SZ and
    // REG_MULTI_SZ.  A multi-string reads with every terminator as a tab.
    static int GetDevPropertyStr(DEVINST devInst, DWORD property, std::wstring& text);
    // Turns the zeros among the first count - 2 characters of buffer into tabs, then takes
    // the text up to the first remaining zero (never past count characters).
    static void ConvertMultiSzToString(wchar_t* buffer, int count, std::wstring& text);
    static int GetDevPropertyDWORD(DEVINST devInst, DWORD property, DWORD& value);
    static int IsAHCIDevice(DEVINST devInst);

    // ---- Device reset and re-enumeration ----
    static int DeviceRescan();
    static int GetDevPathForCreatefile(DEVINST devInst, const GUID& interfaceGuid, std::wstring& path);
    // The caller closes the handle.
    static HANDLE OpenDevice(const GUID& interfaceGuid, DEVINST devInst);
    static HANDLE OpenHub(DEVINST hubDevInst);
    static int GetHubInfo(HANDLE hub, int& ports);
    static int GetHubConnectionInfo(HANDLE hub, int port, int& connected, int& isHub);
    static int GetHubDownPortDeviceInst(const GUID& interfaceGuid, DEVINST hub, int port, DEVINST& device);

    // ---- Not called by the program ----
    static int FindParentDevInst(DEVINST devInst, DEVINST& parent);
    static int GetDeviceSiblings(DEVINST devInst, std::vector<DEVINST>& siblings);
    static int GetBDFNumByDevInst(DEVINST devInst, int& bus, int& device, int& function);
    static int IsNvmeDevice(DEVINST devInst);
    static int IsDeviceDisabled(DEVINST devInst, int& disabled);
    static int EnableDevice(DEVINST devInst, int enable, DWORD scope);
    static int DriverKeyToDevInst(const std::wstring& key, DEVINST& devInst);
    static int GetDriverKeyName(HANDLE hub, int port, std::wstring& name);
    static int GetDeviceDriverVerAndDate(DEVINST devInst, std::wstring& version, std::wstring& date);
    static void GetDriverVersion(std::uint64_t version, std::wstring& text);
    static void GetDriverDate(const FILETIME& date, std::wstring& text);
    static int GetDiskNum(DEVINST devInst, const GUID& interfaceGuid);
    static int ScanDiskDevInsts(std::vector<DEVINST>& disks);
    static int ScanControllerDisks(std::vector<DEVINST>& disks, std::vector<int>& matchTypes);
    static int GetNvmeDisk(const std::vector<DEVINST>& disks);
    static int GetNvmeDiskByParent(const std::vector<DEVINST>& disks, DEVINST parent);
    static int SearchNvmeControllers(std::vector<DEVINST>& controllers);
    static int SearchDevInstsById(const std::wstring& text, std::vector<DEVINST>& found);
    static int SearchPresentDevInsts(const std::wstring& text, std::vector<DEVINST>& found);
    static int GetPciExpressBaseAddress(std::uint64_t& baseAddress);
    // bytes holds length bytes, the first of them at offset start.
    static void BuildHexDump(const BYTE* bytes, int start, int length, std::wstring& text);
    static void BytesToHexString(const BYTE* bytes, int length, std::wstring& text);

private:
    // A member's property read as GetDevPropertyStr and GetDevPropertyDWORD read it.
    static int ReadPropertyText(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property, std::wstring& text);
    static int ReadPropertyNumber(HDEVINFO set, SP_DEVINFO_DATA& data, DWORD property, DWORD& value);
};
