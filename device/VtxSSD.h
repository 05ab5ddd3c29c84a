#pragma once
// One attached drive: where it sits in the device tree, which device-access library serves
// it and under which device number, its controller family and its identity.  Every drive
// command goes through the Device... methods, the single place that picks the library by
// bus type (or device type), checks argument widths and logs a failed call.
//
// Fields are public: the worker and the dialog read the identity, the re-enumeration steps
// of the operation objects write the tree fields.  The object holds no lock and no open
// state; one thread drives it at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "device/DevInst.h"
#include "device/DriveListPlace.h"
#include "device/UnreadFacts.h"
#include "foundation/define.h"

class VtxSSD {
public:
    static constexpr std::size_t kIdentifySize = 512;
    static constexpr std::size_t kNvmeDataSize = 4096;
    static constexpr std::size_t kPciConfigSize = 256;
    static constexpr std::size_t kLlfSsdInfoSize = 512;
    static constexpr std::size_t kDevNameSize = 1024;
    // A SATA drive of more than this many blocks carries LLF SSD information.
    static constexpr std::uint64_t kLlfSsdInfoMinBlocks = 1024000;

    // Buses (m_nBusType).
    static constexpr int kBusNvme = 0;
    static constexpr int kBusSata = 1;
    static constexpr int kBusSataViaAhci = 2;  // reached through its AHCI controller

    // Device types (m_nIcVersion).
    static constexpr int kTypeQM4120Nvme = 0;
    static constexpr int kTypeQM4120Sata = 1;
    static constexpr int kTypeQM4340 = 2;
    static constexpr int kTypeQM4450 = 3;
    static constexpr int kTypeQM4230 = 4;
    // No read has told the family yet: never a family of the class table.
    static constexpr int kTypeUnknown = -1;

    // Registers the identity and the sequences read.
    static constexpr std::uint32_t kRegIcEditionQM4120 = 0xFF501230;
    static constexpr std::uint32_t kRegIcEdition = 0xFF501098;
    static constexpr std::uint32_t kRegDram = 0xFF501018;
    static constexpr std::uint32_t kRegEfuseCmd = 0xFF501144;
    static constexpr std::uint32_t kRegEfuseWriteData = 0xFF50114C;
    static constexpr std::uint32_t kRegEfuseReadData = 0xFF501150;
    static constexpr std::uint32_t kRegMdio = 0xFF50100C;
    static constexpr std::uint32_t kRegTemperature = 0xFF5011A8;

    // The READ CAPACITY (10) and firmware-mode texts: 260 narrow characters.
    using ShortText = std::array<char, 260>;

    VtxSSD();
    // No caller; kept with the other constructor's effect plus the three values.
    VtxSSD(int devNum, DEVINST devInst, int busType);

    // ---- discovery and identity ----
    void Reset();
    void SetDevice(int devNum, DEVINST devInst, int busType);
    // Gives 0 when a read of the drive's place failed: m_unread tells which (Fact::Place);
    // a read that tells the place whole lifts that mark.
    int GetControllerInfo();
    // Gives 0 also when a read it goes on after (the DRAM flag) failed: m_unread tells what
    // is missing (Fact::Identity).
    int GetDiskInfo();
    // m_diskDevInst from m_devInst as GetDiskInfo sets it (the NVMe controller's first
    // child, the instance itself for bus type 1; bus type 2 keeps it).
    void SetDiskFromDevice();
    // The drive opened: its serial number as it reports it now, into m_szSerial.  A read
    // that fails leaves it blank (no serial to tell the drive by) and gives 0.
    int ReadSerialNumber();
    int GetParent();
    int GetAhciController();
    int GetSectorSize(int& size);
    void GetSataSpeed();
    void GetPcieSpeed();
    int GetDramInfo();
    int GetIcEdition(std::uint8_t* edition);
    void SetIcVersionForNvme();
    void SetIcVersionForSata();
    // The SATA device type that a model and vendor text give, as SetIcVersionForSata sets it;
    // and the one of a disk's 512 bytes of IDENTIFY data, as GetDiskInfo reads them.
    static int SataTypeOf(const std::wstring& model, const std::wstring& vendorText);
    static int SataTypeOfIdentify(const std::uint8_t* identify);
    // Stores count words high byte first (the ATA order of identify strings) into out,
    // which must hold count * 2 bytes.  Null pointers do nothing.
    static void ConvertIdentifyString(const std::uint16_t* words, int count, char* out);
    // Lower-cases, drops blanks and reads the rest as hex; no hex digit leaves value as is.
    static void ConvertHexStrToUint64(const std::wstring& text, std::uint64_t& value);
    int GetAllPath();

    // ---- drive commands: NVMe library for bus type 0, SATA library for 1 and 2 ----
    // Counts are in 512-byte blocks.  The byte length passed with a buffer must cover
    // count * 512 bytes; a count, length or offset the SATA library cannot carry in its
    // 16 bits is refused (0, with a log line) instead of being cut.
    int DeviceOpen();
    int DeviceClose();
    int DeviceIdentify();  // fills m_identify
    int DeviceCapacity(std::uint64_t& capacity);
    int DeviceReadCapacity10(ShortText& text);
    // On failure the name is empty: the library's buffer is not trusted then.
    int DeviceGetDevName(std::wstring& name);
    int DeviceGetDiskNum(int& number);
    int DeviceGetMaxTxLen(std::uint32_t& length);
    int DeviceGetPath2(std::uint8_t volume, std::uint32_t& value);
    int DeviceGetFwMode(ShortText& text);
    int DeviceSetFwMode(std::uint8_t mode);
    int DeviceReboot(std::uint8_t mode);
    int DeviceReady();
    int DeviceCleanSmart();
    int DeviceSecurityErase();
    int DeviceIssueSyncCache10();
    int DeviceEraseNor(std::uint8_t value);
    // offset and length in bytes: multiples of 512 for SATA, of 4 for NVMe.
    int DeviceFwDownload(std::uint32_t offset, std::uint32_t length, const std::uint8_t* buffer);
    int DeviceFwActivate(std::uint8_t slot, std::uint8_t action);
    int DeviceRead10(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength, std::uint8_t* buffer);
    int DeviceWrite10(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength,
                      const std::uint8_t* buffer);
    int DeviceReadBlk(std::uint32_t address, std::uint32_t count, std::uint32_t byteLength,
                      std::uint8_t* buffer);
    int DeviceWriteBlk(std::uint32_t address, std::uint32_t count, std::uint32_t byteLength,
                       const std::uint8_t* buffer);
    int DeviceReadReg(std::uint32_t address, std::uint32_t length, std::uint8_t* data);
    int DeviceWriteReg(std::uint32_t address, std::uint32_t length, const std::uint8_t* data);
    int DeviceSetSblkItem(std::uint32_t item, std::uint32_t length, const std::uint8_t* data);
    // The SATA library has no LUN argument: a LUN other than 0 is refused there.
    int DeviceGetBsInfo(std::uint8_t channel, std::uint8_t chipEnable, std::uint8_t lun, std::uint32_t count,
                        std::uint8_t* buffer);
    int DeviceLlfInit(std::uint8_t a, std::uint8_t b);
    int DeviceLlfReadId(std::uint8_t a, std::uint8_t b);
    int DeviceLlfExecute(std::uint8_t a, std::uint8_t b, std::uint32_t c);
    int DeviceLlfResp(std::uint32_t length, std::uint8_t* buffer);
    int DeviceLlfSsdInfo(std::uint16_t selector, std::uint32_t length, std::uint8_t* buffer);
    int DeviceLlfAll();
    int DeviceLlfEraseNand(std::uint8_t value);
    int DeviceLlfCalibrate(std::uint8_t a, std::uint8_t b);
    int DeviceLlfOdbt(std::uint8_t value);
    int DeviceLlfFwUpdate();

    // ---- by device type: SATA library for types 2 and 3, NVMe (reads only) for type 4 ----
    int DeviceReadLba(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength, std::uint8_t* buffer);
    int DeviceWriteLba(std::uint32_t lba, std::uint32_t count, std::uint32_t byteLength,
                       const std::uint8_t* buffer);

    // ---- register sequences (4-byte accesses through DeviceReadReg / DeviceWriteReg) ----
    int DeviceReadEfuse(int index, std::uint32_t& value);
    int DeviceWriteEfuse(int index, std::uint32_t value);
    int DeviceReadEfuseType1(int index, std::uint32_t& value);
    int DeviceReadEfuseType2(int index, std::uint32_t& value);
    int DeviceWriteEfuseType1(int index, std::uint32_t value);
    int DeviceWriteEfuseType2(int index, std::uint32_t value);
    int DeviceWriteMdio(int reg, int value);
    int DeviceReadMdio(int reg, int& value);
    int DeviceReadTemperature(std::uint32_t& value);

    // ---- block loops and test data ----
    int DeviceReadMultiBlock(int address, int count, std::uint8_t* buffer);
    int DeviceWriteMultiBlock(int address, int count, const std::uint8_t* buffer);
    // Fills length bytes with pattern -6 to 255 (see the source); others give 0.
    static int FillTestPattern(int pattern, std::uint8_t* buffer, unsigned length);

    // ---- data ----
    int m_nDevNum = 0;
    DEVINST m_devInst = 0;
    DEVINST m_diskDevInst = 0;
    DEVINST m_parentDevInst = 0;
    DEVINST m_portDevInst = 0;
    DEVINST m_ahciDevInst = 0;
    DEVINST m_hubDevInst = 0;
    int m_nHubPort = 0;
    int m_bUsbBridge = 0;
    int m_nBusType = 0;
    int m_nIcVersion = 0;
    std::uint8_t m_nIcEdition = 2;
    std::wstring m_strDriverName;
    std::wstring m_strDevName;
    std::wstring m_strVendorId;
    std::wstring m_strDeviceId;
    std::wstring m_strBusName;
    std::wstring m_strLinkSpeed;
    std::wstring m_strPortLocation;
    std::uint32_t m_dwPortAddress = 0;
    std::uint32_t m_dwDevAddress = 0;
    int m_nPcieGen = 0;
    int m_nPcieLanes = 0;
    int m_nSataSpeed = 0;
    int m_bDramPresent = 0;
    std::uint64_t m_ullLbaCount = 0;
    std::uint64_t m_ullCapacity = 0;
    int m_nSectorSize = 0;
    std::wstring m_strDriveLetters;
    std::array<std::uint8_t, kIdentifySize> m_identify{};
    std::array<std::uint8_t, kNvmeDataSize> m_nvmeStatus{};
    std::array<std::uint8_t, kNvmeDataSize> m_nvmeLunData{};
    std::array<std::uint8_t, kPciConfigSize> m_pciConfig{};
    std::array<std::uint8_t, kLlfSsdInfoSize> m_llfSsdInfo{};
    std::array<char, 21> m_szSerial{};
    std::array<char, 41> m_szModel{};
    std::array<char, 9> m_szFirmware{};
    std::array<char, 15> m_szVendorText{};
    // What the last reads could not tell.  Identity ("the IC edition", by GetDiskInfo):
    // while marked the drive gets no operation object, and m_nIcVersion holds the type only
    // when a read before the failure told it (the NVMe device identifier), else
    // kTypeUnknown.  Place ("the port address", by GetControllerInfo): while marked no
    // search after a reboot takes a disk for the drive.
    UnreadFacts m_unread;
    // Its place in the run: the worker gives each drive of a new list its list's; any other
    // object keeps one of its own.
    DriveListPlace m_listPlace = DriveListPlace::Unlisted();

private:
    // The one place a library call is made: runs it and logs a failure with the command's
    // and the library function's names.
    template <class Call>
    int Issue(const wchar_t* command, const wchar_t* function, Call&& call) {
        const int result = call();
        if (!result) ReportDebugMsg(L"%s -> [DEV %d] %s fail\n", command, m_nDevNum, function);
        return result;
    }
    // Bus type 0 goes to the NVMe library, every other bus type to the SATA library.
    template <class SataCall, class NvmeCall>
    int ByBus(const wchar_t* command, const wchar_t* sataName, SataCall&& sata, const wchar_t* nvmeName,
              NvmeCall&& nvme) {
        if (m_nBusType == kBusNvme) return Issue(command, nvmeName, nvme);
        return Issue(command, sataName, sata);
    }
    // Width and size checks; each logs its refusal and gives false.
    bool Fits16(const wchar_t* command, const wchar_t* what, std::uint64_t value);
    bool BlockBytes(const wchar_t* command, std::uint32_t count, std::uint32_t byteLength, bool haveLength,
                    std::uint32_t& bytes);
    int Refuse(const wchar_t* command, const wchar_t* why, std::uint64_t value);

    int ReadReg32(std::uint32_t address, std::uint32_t& value);
    int WriteReg32(std::uint32_t address, std::uint32_t value);
    // Records the first identity read that failed; the device type stays only when a read
    // has told it (typeTold) or can still be told from what was read before.
    void MarkIdentityUnread(const wchar_t* what, bool typeTold);
};
