#pragma once
// The parts of the Windows device-setup (SetupDi...) and configuration-manager (CM_...)
// interfaces that the device-tree functions and the drive object use, with the Windows
// signatures and semantics: device information sets are snapshots of the tree, property
// reads follow the two-step size protocol (ERROR_INSUFFICIENT_BUFFER with the required
// size), and CM calls give CR_... codes.  A Windows build takes them from <setupapi.h> and
// <cfgmgr32.h>; here simulator/ answers them from the simulated device tree.
//
// One difference from Windows: a character is a wchar_t.  Text property data (REG_SZ,
// REG_MULTI_SZ) is a run of wchar_t units, each sizeof(wchar_t) bytes, zero-terminated (a
// multi-string ends with one more zero), and every byte size counts those units.  Number
// properties (REG_DWORD) are 4 bytes.  Instance identifiers and interface paths are
// wchar_t buffers whose lengths are counted in characters.
#include "device/WinTypes.h"

using HDEVINFO = HANDLE;
using DI_FUNCTION = DWORD;
using CONFIGRET = DWORD;

// ---- Device interface classes ----
inline constexpr GUID GUID_DEVINTERFACE_DISK = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
inline constexpr GUID GUID_DEVINTERFACE_USB_HUB = {
    0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};
inline constexpr GUID GUID_DEVINTERFACE_USB_DEVICE = {
    0xA5DCBF10, 0x6530, 0x11D2, {0x90, 0x1F, 0x00, 0xC0, 0x4F, 0xB9, 0x51, 0xED}};

// ---- SetupDiGetClassDevs flags ----
inline constexpr DWORD DIGCF_DEFAULT = 0x01;
inline constexpr DWORD DIGCF_PRESENT = 0x02;
inline constexpr DWORD DIGCF_ALLCLASSES = 0x04;
inline constexpr DWORD DIGCF_PROFILE = 0x08;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x10;

// ---- Device registry property codes ----
inline constexpr DWORD SPDRP_DEVICEDESC = 0x00;
inline constexpr DWORD SPDRP_HARDWAREID = 0x01;
inline constexpr DWORD SPDRP_COMPATIBLEIDS = 0x02;
inline constexpr DWORD SPDRP_SERVICE = 0x04;
inline constexpr DWORD SPDRP_CLASS = 0x07;
inline constexpr DWORD SPDRP_CLASSGUID = 0x08;
inline constexpr DWORD SPDRP_DRIVER = 0x09;
inline constexpr DWORD SPDRP_MFG = 0x0B;
inline constexpr DWORD SPDRP_FRIENDLYNAME = 0x0C;
inline constexpr DWORD SPDRP_LOCATION_INFORMATION = 0x0D;
inline constexpr DWORD SPDRP_BUSNUMBER = 0x15;
inline constexpr DWORD SPDRP_ENUMERATOR_NAME = 0x16;
inline constexpr DWORD SPDRP_ADDRESS = 0x1C;

// ---- Registry value types ----
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

// ---- Records (callers set cbSize to sizeof the record before a call) ----
struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;  // the device's setup class
    DWORD DevInst;
    ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;  // SPINT_...
    ULONG_PTR Reserved;
};
inline constexpr DWORD SPINT_ACTIVE = 0x1;

struct SP_CLASSINSTALL_HEADER {
    DWORD cbSize;  // sizeof(SP_CLASSINSTALL_HEADER)
    DI_FUNCTION InstallFunction;
};

struct SP_PROPCHANGE_PARAMS {
    SP_CLASSINSTALL_HEADER ClassInstallHeader;
    DWORD StateChange;  // DICS_...
    DWORD Scope;        // DICS_FLAG_...
    DWORD HwProfile;
};

// The fields of the Windows record that are used here.
struct SP_DEVINSTALL_PARAMS_W {
    DWORD cbSize;
    DWORD Flags;  // DI_...
    DWORD FlagsEx;
};

inline constexpr int LINE_LEN = 256;
struct SP_DRVINFO_DATA_W {
    DWORD cbSize;
    DWORD DriverType;  // SPDIT_...
    ULONG_PTR Reserved;
    wchar_t Description[LINE_LEN];
    wchar_t MfgName[LINE_LEN];
    wchar_t ProviderName[LINE_LEN];
    FILETIME DriverDate;
    DWORDLONG DriverVersion;  // four 16-bit parts, most significant first
};

inline constexpr DI_FUNCTION DIF_PROPERTYCHANGE = 0x12;
inline constexpr DWORD DICS_ENABLE = 1;
inline constexpr DWORD DICS_DISABLE = 2;
inline constexpr DWORD DICS_PROPCHANGE = 3;
inline constexpr DWORD DICS_FLAG_GLOBAL = 1;
inline constexpr DWORD DICS_FLAG_CONFIGSPECIFIC = 2;
inline constexpr DWORD DI_NEEDRESTART = 0x80;
inline constexpr DWORD DI_NEEDREBOOT = 0x100;
inline constexpr DWORD SPDIT_CLASSDRIVER = 1;
inline constexpr DWORD SPDIT_COMPATDRIVER = 2;

// ---- Device information sets ----
// classGuid: a setup class, or with DIGCF_DEVICEINTERFACE an interface class (ignored with
// DIGCF_ALLCLASSES).  enumerator: an enumerator name ("PCI") or, with
// DIGCF_DEVICEINTERFACE, one device's instance identifier; null for all.  Fails with
// INVALID_HANDLE_VALUE.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const wchar_t* enumerator, void* hwndParent, DWORD flags);
BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set);
// ERROR_NO_MORE_ITEMS past the last member.
BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD memberIndex, SP_DEVINFO_DATA* deviceInfoData);
// buffer may be null with bufferSize 0 to learn the size (fails with
// ERROR_INSUFFICIENT_BUFFER and *requiredSize set); a missing property fails with
// ERROR_INVALID_DATA; a device that has left the tree with ERROR_NO_SUCH_DEVINST.
BOOL SetupDiGetDeviceRegistryPropertyW(HDEVINFO set, SP_DEVINFO_DATA* deviceInfoData, DWORD property,
                                       DWORD* propertyRegDataType, BYTE* propertyBuffer,
                                       DWORD propertyBufferSize, DWORD* requiredSize);
// deviceInfoData null: the interfaces of every member of the set.
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, SP_DEVINFO_DATA* deviceInfoData, const GUID* interfaceClassGuid,
                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* interfaceData);
// The interface's device path into devicePath (devicePathChars characters, terminator
// included).  devicePath may be null with 0 to learn *requiredChars.  Where Windows fills a
// variable-length SP_DEVICE_INTERFACE_DETAIL_DATA_W, this fills the path text directly.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData, wchar_t* devicePath,
                                      DWORD devicePathChars, DWORD* requiredChars,
                                      SP_DEVINFO_DATA* deviceInfoData);
// Class installation: property changes (enable, disable) only.
BOOL SetupDiSetClassInstallParamsW(HDEVINFO set, SP_DEVINFO_DATA* deviceInfoData,
                                   const SP_CLASSINSTALL_HEADER* params, DWORD paramsSize);
BOOL SetupDiCallClassInstaller(DI_FUNCTION function, HDEVINFO set, SP_DEVINFO_DATA* deviceInfoData);
BOOL SetupDiGetDeviceInstallParamsW(HDEVINFO set, SP_DEVINFO_DATA* deviceInfoData, SP_DEVINSTALL_PARAMS_W* params);
// Driver lists.
BOOL SetupDiBuildDriverInfoList(HDEVINFO set, SP_DEVINFO_DATA* deviceInfoData, DWORD driverType);
BOOL SetupDiEnumDriverInfoW(HDEVINFO set, SP_DEVINFO_DATA* deviceInfoData, DWORD driverType, DWORD memberIndex,
                            SP_DRVINFO_DATA_W* driverInfoData);
BOOL SetupDiDestroyDriverInfoList(HDEVINFO set, SP_DEVINFO_DATA* deviceInfoData, DWORD driverType);

inline HDEVINFO SetupDiGetClassDevs(const GUID* classGuid, const wchar_t* enumerator, void* hwndParent, DWORD flags) {
    return SetupDiGetClassDevsW(classGuid, enumerator, hwndParent, flags);
}
inline BOOL SetupDiGetDeviceRegistryProperty(HDEVINFO set, SP_DEVINFO_DATA* data, DWORD property, DWORD* type,
                                             BYTE* buffer, DWORD size, DWORD* required) {
    return SetupDiGetDeviceRegistryPropertyW(set, data, property, type, buffer, size, required);
}
inline BOOL SetupDiGetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData, wchar_t* path,
                                            DWORD pathChars, DWORD* requiredChars, SP_DEVINFO_DATA* data) {
    return SetupDiGetDeviceInterfaceDetailW(set, interfaceData, path, pathChars, requiredChars, data);
}

// ---- Configuration manager ----
inline constexpr CONFIGRET CR_SUCCESS = 0x00;
inline constexpr CONFIGRET CR_INVALID_POINTER = 0x03;
inline constexpr CONFIGRET CR_INVALID_FLAG = 0x04;
inline constexpr CONFIGRET CR_INVALID_DEVNODE = 0x05;
inline constexpr CONFIGRET CR_INVALID_DEVINST = CR_INVALID_DEVNODE;
inline constexpr CONFIGRET CR_NO_SUCH_DEVNODE = 0x0D;
inline constexpr CONFIGRET CR_NO_SUCH_DEVINST = CR_NO_SUCH_DEVNODE;
inline constexpr CONFIGRET CR_FAILURE = 0x13;
inline constexpr CONFIGRET CR_BUFFER_SMALL = 0x1A;

// Node status (CM_Get_DevNode_Status) and the problem of a disabled node.
inline constexpr ULONG DN_DRIVER_LOADED = 0x00000002;
inline constexpr ULONG DN_STARTED = 0x00000008;
inline constexpr ULONG DN_HAS_PROBLEM = 0x00000400;
inline constexpr ULONG CM_PROB_DISABLED = 0x16;

inline constexpr ULONG CM_LOCATE_DEVNODE_NORMAL = 0x0;

// Parent, first child and next sibling among the nodes in the tree.  A node that has left
// the tree, or a missing relative, gives CR_NO_SUCH_DEVNODE; an unknown DEVINST
// CR_INVALID_DEVNODE.  The output is 0 on failure.
CONFIGRET CM_Get_Parent(DEVINST* parent, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Child(DEVINST* child, DEVINST devInst, ULONG flags);
CONFIGRET CM_Get_Sibling(DEVINST* sibling, DEVINST devInst, ULONG flags);
// The instance identifier, zero-terminated, into bufferLen characters; CR_BUFFER_SMALL
// (nothing written) when it does not fit with its terminator.
CONFIGRET CM_Get_Device_IDW(DEVINST devInst, wchar_t* buffer, ULONG bufferLen, ULONG flags);
CONFIGRET CM_Get_Device_ID_Size(ULONG* length, DEVINST devInst, ULONG flags);  // without terminator
CONFIGRET CM_Get_DevNode_Status(ULONG* status, ULONG* problemNumber, DEVINST devInst, ULONG flags);
// deviceId null or empty: the root of the tree.
CONFIGRET CM_Locate_DevNodeW(DEVINST* devInst, const wchar_t* deviceId, ULONG flags);
CONFIGRET CM_Reenumerate_DevNode(DEVINST devInst, ULONG flags);

inline CONFIGRET CM_Get_Device_ID(DEVINST devInst, wchar_t* buffer, ULONG bufferLen, ULONG flags) {
    return CM_Get_Device_IDW(devInst, buffer, bufferLen, flags);
}
inline CONFIGRET CM_Locate_DevNode(DEVINST* devInst, const wchar_t* deviceId, ULONG flags) {
    return CM_Locate_DevNodeW(devInst, deviceId, flags);
}
