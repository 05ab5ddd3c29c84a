#pragma once
// The operation object of one drive under test (DUT).  Its 49 virtual operations, in a
// fixed slot order, are the contract between the worker, the protocol steps the families
// share and the family subclasses; the families add slots behind 48.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "device/DeviceOperation.h"
#include "device/WinTypes.h"
#include "foundation/FlashGeometry.h"
#include "foundation/MainWindowHost.h"
#include "foundation/Messages.h"
#include "foundation/define.h"
#include "operation/BankLocation.h"
#include "operation/RdtResultInfo.h"

class CIniFile;
class RdtLogRun;
class VtxSSD;
struct RdtLogTexts;
struct SettingKey;

// LLF error code to its text in the message language (InitErrorCodeMap fills it).
extern std::map<std::uint16_t, std::wstring> g_mapErrorCodeMessage;
// The next serial number of the production flow.
extern std::string g_strSerialNum;
// Channel and chip-enable counts of the last flash-ID check (CheckAllFlashId writes them,
// FormatFlashIdFailInfo reads them); shared by every operation object.
extern std::uint8_t g_byFlashChNum;
extern std::uint8_t g_byFlashCeNum;
// Set once a flash-property detection succeeded.
extern int g_bFlashPropertyDetected;

// State of a 512-byte LLF response.
enum LlfRespStatus { LLF_RESP_DONE = 0, LLF_RESP_ERROR = 1, LLF_RESP_RUNNING = 2 };

#pragma pack(push, 1)
struct FwSetting {
    std::uint16_t pid = 0;
    std::uint16_t svid = 0;
    std::uint16_t spid = 0;
    std::uint16_t pcieSpeed = 0;
    std::uint8_t pmEnable = 0;
    char serialNum[24] = {};  // narrow text without a terminator
};
#pragma pack(pop)
static_assert(sizeof(FwSetting) == 33);

struct BankErrInfo {
    int count = 0;
    int ce = 0;
    int ch = 0;
    int errorType = 0;
    int badBlocks = 0;
    int newBadBlocks = 0;
};

// `text` (of `length` characters) followed by an underscore, each pair of characters
// swapped as ATA IDENTIFY data holds text.
template <std::size_t length>
constexpr std::array<wchar_t, length + 2> AtaOrderWithUnderscore(const wchar_t* text) {
    std::array<wchar_t, length + 2> out{};
    for (std::size_t i = 0; i < length; ++i) out[i] = text[i];
    out[length] = L'_';
    for (std::size_t i = 0; i + 1 <= length; i += 2) std::swap(out[i], out[i + 1]);
    return out;
}

class MPTestOperation : public RdtResultInfo {
public:
    MPTestOperation();
    virtual ~MPTestOperation();  // objects are deleted through the base
    MPTestOperation(const MPTestOperation&) = delete;
    MPTestOperation& operator=(const MPTestOperation&) = delete;

    // ---- the 49 slots, in their fixed order ----
    virtual int ResetOperation(int dutIndex);                    // 0
    virtual void InitOperation();                                // 1
    virtual int StartOperation(int state);                       // 2
    virtual int StartMPWithoutBridge();                          // 3
    virtual int StartMPNormalWithoutBridge();                    // 4
    virtual int StartMPWholeSystemWithoutBridge();               // 5
    virtual int StartMPClearWithoutBridge();                     // 6
    virtual int SwitchToLlfMode();                               // 7
    virtual int ReturnToRomCode();                               // 8
    virtual int ReturnToSpiCode();                               // 9
    virtual int DownloadSpi();                                   // 10
    virtual int DownloadConfig();                                // 11
    virtual int DownloadFileAndLLFInit();                        // 12
    virtual int DownloadFcTables();                              // 13
    virtual int LlfInit(int waitMs, int timeoutMs);              // 14
    virtual int WriteSettingToSip();                             // 15
    virtual int WriteSettingToEfuse();                           // 16
    virtual int UnlockSpi();                                     // 17
    virtual int ClearSpiTagAndSetting();                         // 18
    virtual int CheckFlashType();                                // 19
    virtual int DownloadBanka1();                                // 20
    virtual int DownloadBanka1File(const std::wstring& path);    // 21
    virtual int DownloadCodeForUnlockSpi();                      // 22
    virtual int EraseNandFlash(int mode);                        // 23
    virtual int DoLlf();                                         // 24
    virtual int ResetDevice(int mode);                           // 25
    virtual int RescanDevice();                                  // 26
    virtual int ReadWriteTest();                                 // 27
    virtual int SaveLogInfo();                                   // 28
    virtual int TryToDetectFlashProperty();                      // 29
    virtual int TryToRetriveFlashId(IMainWindowSink* target);    // 30
    virtual int TryToRetriveRdtResult();                         // 31
    virtual int TryToRetriveBadBlockInfo();                      // 32
    virtual int RetriveFlashInfo();                              // 33
    virtual int RetriveRdtResult();                              // 34
    virtual int RetriveBadBlockInfo();                           // 35
    virtual int UpdateFirmware();                                // 36
    virtual int DeletePartitionInfo();                           // 37
    virtual int GenerateRDTLog();                                // 38
    virtual int GenerateRDTLogWS();                              // 39
    virtual int LoadBadCeInfo();                                 // 40
    virtual LlfRespStatus CheckLlfResponse(std::uint8_t* resp, int length);  // 41
    virtual int DetectFlashProperty();                           // 42
    virtual int RetriveFlashId(int ignored);                     // 43
    virtual int PassReadFlashIdCmd();                            // 44
    virtual int CheckAllFlashId(int* bError, std::wstring* text);  // 45
    virtual void FormatFlashIdFailInfo(int* bError, std::wstring* text);  // 46
    virtual int ReadAllChCeRdtResult();                          // 47
    virtual void ReadDieMap();                                   // 48

    // ---- non-virtual ----
    int GetTestConfig(CIniFile* ini);
    void SetSsdDevice(VtxSSD* ssd) { m_pSSD = ssd; }
    void ResetFlashInfo();
    void ResetRdtInfo();

    // Step reporting: a step posts its title, its one outcome text and the close.
    void StepBegin(const std::wstring& title);
    void StepEnd();
    // Formats the outcome text (cut to what a posted text may hold), logs and posts it.
    template <class... A>
    void SetDeviceInfo(const wchar_t* format, const A&... args) {
        plat::FormatBounded(m_szDevInfo, kMaxMessageChars, format, args...);
        PostDeviceInfo();
    }
    // Opens the drive for the step under title; when it cannot be opened reports row 25
    // ("%s Open device fail") and gives false, with nothing to close.
    bool OpenDeviceForStep(const std::wstring& title);
    void UpdateProgress(int percent);
    // The end of a log run that wrote nothing into its file at path, for cause: said in the
    // log and in the failure box, with the file an earlier run left there (firstWrite still
    // set) kept as it was.  Always 0: the log was not made.
    int EndEmptyLog(const wchar_t* function, const std::wstring& path, int firstWrite, const RdtLogTexts& texts,
                    const wchar_t* cause);
    // The end of a log run whose reads gave result (1: the drive's log was read whole).  A
    // run that read nothing ends as EndEmptyLog, for the run's refusal if it has one.  A
    // whole run whose file took the log's place shows the done box and gives 1.  Any other
    // keeps what it wrote as evidence, says in the log and in a box that the log was not
    // replaced, why, and where this run's data is, and gives 0.
    int EndLogRun(const wchar_t* function, RdtLogRun& run, int result, const RdtLogTexts& texts);
    // The bank count and die-mapping words (key, value) of this drive's bad-block read into
    // FW_SECTION, for the later RDT reads and logs of the run, recorded as this drive's.
    void PublishBankMap(const wchar_t* countKey, int bankCount,
                        std::span<const std::pair<std::wstring, std::uint32_t>> words);
    // Whether an RDT log may run on bank 0 of the location table just rebuilt: a word of
    // the map gave bank 0 its position (bank0Located), and no other drive's bad-block read
    // of this run made the map.  Logged under function when it may not, and the cause put
    // into *cause for the failure box.
    bool MayLogAtBank0(const wchar_t* function, bool bank0Located, const wchar_t** cause);
    // A row of the operation-message table in the message language.
    static const wchar_t* GetMsgString(int row);
    // What a file of size bytes takes in device memory: its last block is written whole.
    static std::uint64_t PaddedBytes(std::uint64_t size);
    void FormatDeviceInfo();

    // ---- LLF command and response protocol ----
    int ClearRespState();
    int IsLlfMode();
    int IsRunInEaMode(int* ea);
    int IsRunInForceLlf(int* forced);
    int IsDeviceWholeSystem(int* whole);
    int SaveRespToFile(const std::uint8_t* data, int length);
    int TraceDataBuffer(const std::wstring& title, const std::uint8_t* data, int length);
    int FailDetailInfo(std::uint16_t code, std::wstring* text);
    int DramFailDetailInfo(std::uint16_t code, std::wstring mapText, std::wstring* text);
    int FlashFailDetailInfo(std::uint16_t code, std::wstring mapText, std::wstring* text);
    // Fills g_mapErrorCodeMessage in the current message language; FailDetailInfo refills
    // it whenever the language has changed since.
    static void InitErrorCodeMap();

    // How a poll loop reports an error response: the text of the error code, or the two
    // code bytes alone (the NAND erase).
    enum class LlfErrorReport { DetailText, CodeBytes };
    // The LLF poll loop every LLF step runs: up to `count` times sleep `pauseMs`, read the
    // 512-byte response and check it, until done or error.  Reports the outcome with the
    // step title (pass, timeout, failed read, error with its response file and dump) and
    // returns 1 only when the command finished done.  The caller has the device open.
    // A step that checks more once the command is done gives onDone: it then reports and
    // decides the result in place of the plain pass.
    int PollLlfResponse(const std::wstring& title, int count, int pauseMs, const wchar_t* dumpTitle,
                        LlfErrorReport report = LlfErrorReport::DetailText,
                        const std::function<int()>& onDone = nullptr);

    // The device error list after a failed LLF command: the words, little-endian, into
    // buffer (kErrorListBytes), their byte count into *byteCount.  Opens the device itself.
    static constexpr int kErrorListBytes = 4096;
    int RetriveFlashInfo(std::uint8_t* buffer, int* byteCount);
    // The texts a bank summary of the error list is made of: the LLF bad-block lines (count
    // only), the LLF RDT lines, or the bad-block information lines.
    enum class BankLines { LlfBadBlocks, LlfRdt, BadBlockInfo };
    // The error list as one bad-block line per bank; row 26 into *text when it cannot be read.
    int RetriveBadBlockInfo(std::wstring* text);
    int GetBadBlockInfo();
    // Low byte of the SPI version word (names the unlock RAM code).
    int GetSpiVersionTag(std::uint8_t* tag);

    // ---- downloads ----
    // size bytes from address upward, each 512-byte block read back and compared before
    // the next; the caller has the device open.
    int WriteMultiBlocks(std::uint32_t address, int size, const std::uint8_t* data);
    static int CompareBuffer(const void* a, const void* b, int n);
    static int ReadDataFromFile(const std::wstring& path, std::uint8_t* buffer, unsigned n);
    // 0 for a missing, unreadable or empty file (an empty file has nothing to download).
    static int GetFileSize(const std::wstring& path, unsigned* size);
    int GetPageShift(int pagesPerBlock);

    // ---- SPI flash and eFuse settings ----
    // 1 when the drive's IC edition is 2 or 3.
    int ShouldUnlockSpi();
    // The flash type the eFuse holds (word m_nFlashTypeFuse); the drive is opened for it.
    int GetFlashTypeFromEfuse(std::uint32_t* type);
    // 0 and the erased word both mean no flash type was stored.
    static bool IsFlashTypeSet(std::uint32_t type) { return type != 0 && type != 0xFFFFFFFF; }
    static constexpr int kFlashTypeFuse = 4;

    // ---- burn-in ----
    // The first 10 MiB of the drive written with the pattern and read back, in transfers
    // of the drive's longest transfer (which must be whole blocks, at most the area).  The
    // step writes random data (pattern -1).
    int RawDiskBurnIn(int pattern = -1);
    static constexpr std::uint32_t kBurnInBytes = 0xA00000;
    // Fills length bytes: -6 repeats 55 55 AA AA (cut at the end), -5 and -3 fall by one
    // a byte from 0x80 and 0x00, -4 and -2 rise from 0x80 and 0x00, -1 random bytes, 0 to
    // 255 that byte.  0 for any other pattern (the buffer untouched).
    static int GenDataPattern(int pattern, std::uint8_t* buffer, unsigned length);

    // ---- firmware update ----
    static constexpr std::uint32_t kFwUpdateBytes = 0x100000;
    static constexpr std::uint32_t kFwChunkBytes = 0x10000;
    // The four FC tables of the firmware folder, in the order they are placed.
    static constexpr std::array<const wchar_t*, 4> kFcTableFiles = {
        L"parser_table.bin", L"sequencer_table.bin", L"parser_sequencer_index_table.bin", L"seed_table.bin"};

    // ---- serial numbers ----
    // The serial field from g_strSerialNum (cut to the field's 24 characters), whose
    // six-digit counter then advances by one, as one step for every object of the
    // process.  0 when the text has no counter to advance (the field is filled all the same).
    int GenSerialNum();
    int GenSerialNumSpecified();
    // g_strSerialNum from the configuration's serial-number key and back.
    void InitSerialNum(CIniFile* ini);
    void RetainSerialNum(CIniFile* ini);
    static constexpr const wchar_t* kSerialNumberKey = L"0x040_24_Serial_Number";

    // ---- device memory by block ----
    // The firmware's print buffer, "Dut<n>_printBuffer.dat" in the program folder.
    static constexpr std::uint32_t kPrintBufferAddress = 0x200000;
    static constexpr int kPrintBufferBlocks = 2048;
    int DumpFwDebugInfo();
    // length bytes at address, within the 512-byte block that holds it; a range that
    // leaves the block is refused before the drive is opened.
    int ReadRegByBlock(std::uint32_t address, int length, std::uint8_t* out);
    int WriteRegByBlock(std::uint32_t address, int length, const std::uint8_t* data);

    // ---- flash IDs and bank results ----
    static constexpr std::uint32_t kDeviceBlockSize = 512;  // one block read of device memory
    // The 64 flash IDs from the table at m_dwFlashIdAddr; the caller has the device open.
    int ReadFlashIdInfo();
    // The two texts of a position that holds no readable ID.
    static constexpr const wchar_t* kZeroFlashId = L"00 00 00 00 00 00 00 00";
    static constexpr const wchar_t* kErasedFlashId = L"ff ff ff ff ff ff ff ff";
    // Neither of the two, letter case ignored (a family's texts may be upper case).
    static bool IsReadableFlashId(const std::wstring& id);
    // The RDT command for one bank, its poll and its result record; the caller has the
    // device open.  A bank without result (LLF error, no valid header) is recorded, not
    // a failure.
    int ReadRdtResult(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun);
    // The tables of the bank recorded last (m_nTableTotalSize bytes).
    int ReadEccTable(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun);
    // m_nEraseCountInfoSize bytes of erase counts, word by word.
    int ReadEraseCount();
    // Compares the first 8192 bytes of the firmware image with device memory.
    int CheckFwCodeForReadId(int* matches);
    // Selects entry listIndex of g_arrFlashIndexList as the current flash property.
    int SetFlashIndex(int listIndex);

    // ---- device reset and re-enumeration ----
    // The maker's identification text in a disk's path or model, and the start of its
    // vendor text as the IDENTIFY data holds it (the text and an underscore, each byte
    // pair swapped).
    static constexpr const wchar_t* kVxDiskIdText = DeviceOperation::kMakerIdText;
    static constexpr auto kVxDiskAtaId =
        AtaOrderWithUnderscore<std::char_traits<wchar_t>::length(kVxDiskIdText)>(kVxDiskIdText);
    static constexpr const wchar_t* kVxDiskAtaIdText = kVxDiskAtaId.data();
    // Reboots the drive in the given firmware mode and waits waitMs once it succeeded.
    int RebootDevice(BYTE mode, int waitMs);
    // Find the drive again after it left the device tree and refresh the drive object;
    // each gives up after its budget from m_nRebootTimeout and leaves the object unchanged.
    int RescanDeviceWithSataPort();
    int RescanDeviceWithUsbSataBridge();
    // The base RescanDevice, the drive as its parent's first child, logged under the name
    // of the family's own rescan and with its line for a failed re-enumeration.
    enum class RescanFailLine { Plain, WithDut };  // "%s Rescan device fail", or with "[DUT %d]"
    int RescanAsFirstChild(const wchar_t* function, RescanFailLine failLine);
    // The drive found again: the found instance stored in the drive object, which is
    // refreshed from the tree (a failure logged under fn).
    int StoreFoundDevice(const wchar_t* fn, DEVINST found);
    // Records the hub and hub port of the drive's USB-to-SATA bridge in the drive object.
    int GetHubPortInfo();
    // Appends parent's first child and its siblings to children.
    int GetAllChildDevice(DEVINST parent, std::vector<DEVINST>& children);
    int IsDeviceInSataPort(DEVINST dev);
    int IsVxDisk(DEVINST disk);
    // IsVxDisk, and of the maker's disks only this drive's: where other drives may share
    // its place (a bay, a port), the one whose IDENTIFY serial number is the one the drive
    // object read (any of the maker's when that one is blank) and whose model gives the
    // object's device type.
    int IsThisDrivesDisk(DEVINST disk);
    // The disk on the drive's SATA port is the drive, as IsThisDrivesDisk tells it but
    // without the maker's name: the search on the port never asked for it.
    int IsThisDrivesDiskOnItsPort(DEVINST disk);
    // The NVMe controller found in the drive's place is the drive: it opens under the
    // drive's device number and reports its serial number (any, where that is blank).
    int IsThisDrivesController(const wchar_t* fn, DEVINST controller);
    // A search may look for the drive: its place was read whole.  Else logs under fn which
    // read is missing and gives false; the search then takes no disk.
    bool PlaceKnown(const wchar_t* fn);
    // One property change of the node: enable or disable.  A change that needs a system
    // restart fails.
    int DisableEnable(DEVINST dev, BOOL enable);
    int DisableEnableDevice(DEVINST dev, int waitMs, int retries);
    int PatchForNvmeDevicePowerOn();

    // ---- data ----
    MainWindowRef m_pMainWnd;
    VtxSSD* m_pSSD = nullptr;
    int m_bDebugMode = 0;
    int m_bRunBurnin = 0;
    int m_bStepOpen = 0;
    int m_nMpFlow = 0;
    int m_nStepIndex = 0;
    std::wstring m_szDevInfo;
    double m_dTemperatureLimit = 0;
    int m_nCurState = 0;
    int m_bWholeSystem = 0;
    int m_bForceLlf = 0;
    int m_bEaMode = 0;
    // PROGRAM_EFUSE, MAPPING_VALUE, LOW_POWER and the first five fields of m_fwSetting hold
    // the configuration the object was built under; the steps that write or burn them read
    // the configuration in use instead (ConfiguredSetting).
    int m_bProgramEfuse = 0;
    int m_bSpiDownloadInFlow = 0;
    int m_bClearFlow = 0;
    int m_nStepDelay = 0;
    int m_nLlfAllPollCount = 0;
    int m_nLlfAllTimeout = 0;
    int m_nPollInterval = 0;
    int m_nLlfInitWaitTime = 0;
    int m_nLlfInitTimeout = 0;
    int m_nStartTime = 0;
    int m_nResetDeviceTimeout = 0;
    int m_nRebootTimeout = 0;
    std::uint32_t m_uFlashTypeSetting = 0;
    std::uint32_t m_uMappingValue = 0;
    std::uint32_t m_uLowPower = 0;
    FwSetting m_fwSetting{};
    std::wstring m_strDevSummary;
    std::wstring m_strUnlockRamFile;
    std::wstring m_strFwBinFile;
    std::wstring m_strLlfRamFile;
    // Device addresses and registers: every family constructor sets its own.  They start
    // at 0 so that a family without an address (QM4120: no FC tables) can be detected.
    std::uint32_t m_dwConfigAddr = 0;
    std::uint32_t m_dwRamCodeAddr = 0;
    std::uint32_t m_dwFcTableAddr = 0;
    std::uint32_t m_dwLlfRamAddr = 0;
    std::uint32_t m_dwRespStateReg = 0;
    std::uint32_t m_dwRespDataReg = 0;
    std::uint32_t m_dwFlashIdAddr = 0;
    std::uint32_t m_dwRdtHeaderAddr = 0;
    std::uint32_t m_dwRdtResultAddr = 0;
    int m_nEraseCountInfoSize = 0;
    std::uint32_t m_dwErrCountReg = 0;
    std::uint32_t m_dwErrInfoReg = 0;
    // The eFuse word the family burns its flash type into (the QM4340 family: 2).
    int m_nFlashTypeFuse = kFlashTypeFuse;
    // Where the settings write (slot 15) stores each of its words in the settings sector; a
    // word the family has no place for is not written.
    struct SettingsWordLayout {
        std::optional<std::size_t> flashType, link, identifier, mapping;
    };
    SettingsWordLayout m_settingsLayout{kFlashTypeOffset, kLinkWordOffset, kIdentifierOffset, kMappingOffset};
    int m_bEraseCountRead = 0;
    std::wstring m_strValidFlashId;
    std::vector<std::wstring> m_arrFlashId;
    std::vector<int> m_arrFlashIdValid;
    std::wstring m_szFlashId;
    std::wstring m_szResultMsg;
    std::array<BankErrInfo, kFlashPositions> m_bankErrInfo{};
    std::wstring m_strBadBlockInfo;

protected:
    // The LLF configuration a HeldLlfChoice holds.
    struct LlfChoice {
        std::wstring path, folder;
    };
    std::optional<LlfChoice> m_heldLlfChoice;

    // For the family classes too: a message to a window, device memory with the device open.
    void Post(IMainWindowSink* target, std::uint32_t number, std::int64_t wParam,
              std::optional<std::wstring> text, std::int64_t lParam = 0) const;
    // One 4-byte device word; the caller logs a failure.
    bool ReadDeviceWord(std::uint32_t address, std::uint32_t& value);
    bool WriteDeviceWord(std::uint32_t address, std::uint32_t value);
    // A wait of a signed count of milliseconds (a configured delay or a caller's); nothing
    // below 0.
    static void PauseMs(int ms);
    // count 512-byte blocks from address upward; logs the block that failed.
    int ReadDeviceBlocks(const wchar_t* function, std::uint32_t address, int count, std::uint8_t* buffer);
    // The responses of an LLF command already sent, into resp: up to count reads, each after
    // a pause of pauseMs and decoded by decode, until one is not running; beforeRead (if
    // given) runs with the round's number between the pause and the read.  The status that
    // ended the polls (running after the last, or with no read at all), or nullopt when a
    // response could not be read.
    static constexpr std::size_t kLlfRespBytes = 512;
    std::optional<LlfRespStatus> PollResponses(int count, int pauseMs, std::array<std::uint8_t, kLlfRespBytes>& resp,
                                               const std::function<LlfRespStatus(std::uint8_t*, int)>& decode,
                                               const std::function<void(int)>& beforeRead = nullptr);
    // The responses of a read-ID already sent: at most 100, pauseMs before each, each one
    // decoded by decode.  The status that ended the polls (running after the last), or
    // nullopt when a response could not be read; logs each round and a failed read.
    std::optional<LlfRespStatus> PollReadIdResponse(const wchar_t* function, std::uint32_t pauseMs,
                                                    const std::function<LlfRespStatus(std::uint8_t*, int)>& decode);
    // m_nEraseCountInfoSize from the last result's bsNumber, 2 bytes per block, bounded to
    // the 16 KiB the erase-count area holds (a negative count gives 0).
    void SetEraseCountInfoSize(const wchar_t* function);
    // How a family reads the error list of a flash failure: whether the codes 0x0102 and
    // 0x0800 name firmware blocks (one CH CE FAIL line per position listed), and whether its
    // code lines name the drive.
    struct FlashFailForm {
        bool fwBlockCodes = false;
        bool dutInCodeLines = false;
    };
    int FlashFailDetail(std::uint16_t code, const std::wstring& prefix, std::wstring* text, const wchar_t* function,
                        FlashFailForm form);

    // The bank walk of the families that number their banks through a location table:
    // from empty records, `locate` builds the table and gives the banks to read (nothing:
    // the mapping is unusable), the drive is opened and readBank reads each in table order.
    using LocateBanks = std::function<std::optional<std::span<const BankLocation>>()>;
    int ReadBankLocations(const wchar_t* function, const LocateBanks& locate,
                          const std::function<int(std::uint8_t ch, std::uint8_t ce)>& readBank);
    // The first `count` entries of a location table, the count bounded to the table.
    static std::span<const BankLocation> LeadingLocations(std::span<const BankLocation> table, int count);
    // Slot 46: each of the locations whose position was not found valid appends its
    // "CH%d CE%d FAIL" line and sets *bError; the text ends in a line end and is logged
    // under function (with the DUT index where dutInLog).
    void FormatLocationFailInfo(const wchar_t* function, bool dutInLog, std::span<const BankLocation> locations,
                                int* bError, std::wstring* text);
    // One bank's RDT result in LLF mode, then its tables when the result is complete.
    int ReadRdtBankWithTables(std::uint8_t ch, std::uint8_t ce);
    // A family's read-ID response: an error code other than noErrorCode is an error; done
    // is status 0 at 100 percent.
    LlfRespStatus CheckReadIdResponseCode(const std::uint8_t* resp, std::uint16_t noErrorCode);

    // Where the step's failure text (row 101) goes: within the step, or after its end; the
    // dialog clears its status text when a step ends, so only the latter stays readable.
    enum class FailureText { WithinStep, AfterStepEnd };
    // Slots 34 and 35: the "Load Bad Block Info" step around `body`, by default the bank
    // walk (slot 47); its result is the step's, logged under function.
    int RunLoadBadBlockStep(const wchar_t* function, const std::function<int()>& body = nullptr,
                            FailureText failure = FailureText::WithinStep);

    // Whether length bytes at address stay inside the 512-byte block that holds it (and
    // there are bytes to move); logs the refusal under function.
    bool FitsInBlock(const wchar_t* function, std::uint32_t address, int length, const void* bytes) const;

    // Slot 36 around the family's parts: a drive that is not a whole system is refused;
    // load fills the zeroed 1 MiB image from the firmware folder before the drive is
    // opened, send gives it to the open drive within the step; each sets m_szDevInfo to
    // its failure.  WM_UPDATE_FW_RESULT is posted once on every way out.
    using FirmwareImagePart = std::function<int(std::vector<std::uint8_t>& image, const std::wstring& title)>;
    int RunFirmwareUpdate(const FirmwareImagePart& load, const FirmwareImagePart& send);

    // The firmware folder: that of the chosen LLF configuration, ending in '/'.
    std::wstring FirmwareFolder() const;
    // The chosen LLF configuration INI.
    std::wstring LlfConfigPath() const;
    // While it lives, the operation runs with the LLF configuration chosen when it was
    // made: the INI's path, its folder and the test parameters loaded with them, taken in
    // one hold of the configuration lock.  A Browse meanwhile counts from the next
    // operation on.
    class HeldLlfChoice {
    public:
        explicit HeldLlfChoice(MPTestOperation& op);
        ~HeldLlfChoice();
        HeldLlfChoice(const HeldLlfChoice&) = delete;
        HeldLlfChoice& operator=(const HeldLlfChoice&) = delete;

    private:
        MPTestOperation& op_;
    };

    // One form of the LLF initialisation step: the base's and each family's choose theirs
    // where they run it.
    struct LlfInitForm {
        const wchar_t* function;     // the name its log lines carry
        int waitMs;                  // after the initialise command, before the first poll
        int timeoutMs;               // polled for: timeoutMs / m_nPollInterval responses
        const wchar_t* initFailLog;  // logged (function, DUT index) when the command is refused
        bool endOnRefusedInit;       // a refused command ends the step ("%s Llf init fail");
                                     // otherwise it is only logged and the polls decide
    };
    // Open, begin the step, await an earlier command's job, clear the response state, the
    // initialise command, the wait, the polls, end the step, close.
    int LlfInitStep(const LlfInitForm& form);
    // A response that tells of a job still running: busy, under 100 percent, no error.
    static bool IsJobRunning(const std::uint8_t* resp);
    // Reads the response once with the device open; while a job still runs, polls for its
    // end up to timeoutMs.  False, with the step's failure text set, when the read fails or
    // the job outlasts the timeout: then nothing may be sent.
    bool AwaitEarlierJob(const wchar_t* function, const std::wstring& title, int timeoutMs);

    // The rows a failed block read, write and compare report (with the title and the
    // block's address, where the row shows one).
    struct BlockFailRows {
        int read, write, compare;
    };
    // How one download into device memory differs from the others (DownloadFile).
    struct DownloadForm {
        bool logPath = true;  // "%s [DUT %d] File path: %s\n" first
        // Refused unless it lies in the SPI flash window and ends before its settings sector.
        bool withinSpiWindow = false;
        std::uint32_t pauseBeforeWriteMs = 0;  // before each block is written
        std::uint32_t pauseBeforeReadMs = 0;   // between a block's write and its read-back
        bool spliceSerial = false;             // the chosen serial number over offset 0x40
        // The first block that reads back unequal leaves the two dump files in the program folder.
        bool dumpMismatch = false;
        BlockFailRows rows = {38, 39, 40};
        // Runs once the device is open, the step begun and the file read, before the first
        // block; a result of 0 ends the step there (it reports its own failure).
        std::function<int()> beforeBlocks = nullptr;
        // Runs when every block compared equal, with the device still open and the step still
        // begun; its result is the step's.  Without it the step passes.
        std::function<int()> afterBlocks = nullptr;
    };
    // The first address the download area that begins at `start` may not reach: the next
    // area above it among the family's download addresses (the RAM code, the configuration
    // image, the FC tables and the LLF RAM code), or the top of device memory.
    std::uint64_t DownloadAreaEnd(std::uint32_t start) const;
    // Whether `bytes` (whole blocks, as they are written) from `address` stay inside the area
    // that begins there; a download that would reach the next area is logged under function.
    bool FitsDownloadArea(const wchar_t* function, std::uint32_t address, std::uint64_t bytes) const;
    // One file into device memory at address, block by block with read-back compare.
    int DownloadFile(const std::wstring& title, const wchar_t* function, const std::wstring& path,
                     std::uint32_t address, const DownloadForm& form);
    // A file as it is (the RAM codes).
    int DownloadFile(const std::wstring& title, const wchar_t* function, const std::wstring& path,
                     std::uint32_t address);
    // The padded file's blocks from address upward, each read back and compared before the
    // next; the first failure is reported under title with the form's rows.  The device is open.
    int WriteBlocksWithReadBack(const std::wstring& title, std::uint32_t address,
                                const std::vector<std::uint8_t>& buffer, const DownloadForm& form);

    // The SPI flash window and its last sector, which holds the drive's settings.
    static constexpr std::uint32_t kSpiWindow = 0xBFC40000;
    static constexpr std::uint32_t kSpiSettingsSector = 0xBFC7FE00;
    // One 32-bit word of the settings sector and the value it is set to.
    struct SectorWord {
        std::size_t offset;
        std::uint32_t value;
    };
    // The settings sector read, the words stored, written back and read again to compare,
    // with the device opened for it: reports title's pass or fail (failures logged under
    // function) and returns 1 only when the sector read back as written.  A sector that
    // cannot be read is not rewritten: its other settings would be lost.
    int RewriteSettingsSector(const wchar_t* function, const std::wstring& title,
                              const std::vector<SectorWord>& words);
    // The part of a rewrite of the settings sector that failed: either read, the write or
    // the compare.
    enum class SectorFailure { None, Read, Write, Compare };
    // On the open drive: the sector read, edit applied, written, read back after a pause and
    // compared; pauseAfterRead pauses before the write too.
    SectorFailure EditSettingsSector(const std::function<void(std::span<std::uint8_t>)>& edit, bool pauseAfterRead);

    // ---- production flows ----
    // A flow's step: the step pause after it, passed or failed, and the step counter
    // advanced when it passed.  Returns passed, so a flow reads as a && chain of steps.
    int FlowStep(int passed);
    // The flash-type step of the flows: the eFuse written with PROGRAM_EFUSE, else checked.
    int SetFlashTypeStep();
    // The family's unlock RAM code (m_strUnlockRamFile) through slot 21, then slot 17.
    int UnlockSpiSteps();
    // The LLF format of the flows: flash type, RAM code, configuration, the FC tables where
    // withFcTables, the LLF initialisation with the configured wait, then slot 24.
    int FormatSteps(bool withFcTables);
    // The NAND erase of a whole system: LLF mode, configuration, the LLF initialisation
    // with a third of the configured wait, the erase.
    int EraseWholeSystemSteps();
    // The resumable flow of slot 4: leave EA mode (unlockSteps, then slot 8; passes with
    // state 3), program the SPI flash (passes with state 4) or format, by m_nCurState and
    // m_bEaMode.
    int RunStagedFlow(const wchar_t* function, const std::function<int()>& unlockSteps);
    // Base slots 5 and 6: a whole system erased and back in ROM code; otherwise out of EA
    // mode (the unlock where the edition needs it), back in ROM code.
    int WholeSystemOrRomCodeSteps();
    // A passed stage: WM_MP_PASS with the state the flow is to be started again at.
    int PassStage(int nextState);
    // How a flow tells its end: WM_MP_FINISHED alone, or followed by WM_MP_PASS or WM_MP_FAIL.
    enum class FlowEnd { FinishedOnly, FinishedAndVerdict };
    // The end of a flow: slot 28 first when it failed in debug mode, then the messages.
    int EndFlow(int result, FlowEnd form);
    void PostFlowMessage(std::uint32_t number, std::int64_t wParam, std::int64_t lParam);
    // Slot 24's steps under function's name: the LLF RAM code downloaded with read-back
    // (the first unequal block leaves its two files), the LLF-all and its polls.  A family
    // that checks more once the LLF is done gives onDone (the step title as argument).
    int DoLlfStep(const wchar_t* function, const std::function<int(const std::wstring&)>& onDone = nullptr);

    // Words of the settings sector, and the sector as the ROM code of EA mode sees it.
    static constexpr std::uint32_t kEaSettingsSector = 0xA003FE00;
    static constexpr std::size_t kFlashTypeOffset = 0x1E0;
    static constexpr std::size_t kLinkWordOffset = 0x1E4;
    static constexpr std::size_t kIdentifierOffset = 0x1E8;
    static constexpr std::size_t kMappingOffset = 0x1EC;
    static constexpr std::size_t kDownloadTagOffset = 0x1FC;
    static std::uint32_t SettingsWordAddress(bool eaMode, std::size_t offset);
    // g_uFlashTypeValue, read under the configuration lock that guards its writer.
    static std::uint32_t FlashTypeValue();
    // The flash type the settings sector gets: FlashTypeValue, or the erased word when
    // the eFuse takes it instead (programEfuse, logged under function).
    std::uint32_t SectorFlashType(const wchar_t* function, bool programEfuse);
    // A key of the configuration in use now, for a step that writes or burns its value: its
    // default when the key is missing; nothing when the text gives no value of the key's
    // form and width (logged under function with the key, the text and refusal, "nothing
    // written" or "nothing burnt"), and the step is to touch nothing then.  A step that
    // reads several keys holds g_csIniConfig around them, so all come from one configuration.
    std::optional<std::uint32_t> ConfiguredSetting(const wchar_t* function, const SettingKey& key,
                                                   const wchar_t* refusal);
    // Slot 10 under function: the image file read, the SPI flash erased `erases` times
    // (a second's pause after each), the blocks written and read back, failures reported
    // with blockRows, then the download-mode tag set with tagRows.
    int DownloadSpiImage(const wchar_t* function, int erases, BlockFailRows blockRows, BlockFailRows tagRows);
    // A flash type fit for the one-time eFuse word `word`; 0 and 0xFFFFFFFF are refused
    // (logged under function, row 56 under title) before anything touches the drive.
    int FlashTypeFusable(const wchar_t* function, const std::wstring& title, int word, std::uint32_t flashType);
    // What a fuse step does with an eFuse word that already holds another value than its own.
    enum class FusedOther { Refuse, Keep };
    // On the open drive: eFuse word `word` read first (row 55 when it cannot be). A word that
    // holds value already passes with nothing written, an unprogrammed one (0) is burnt and
    // read back; one that holds another value is never burnt over: logged with both values,
    // then kept (the step passes) or refused (row 56).
    int FuseWordOnce(const wchar_t* function, const std::wstring& title, int word, std::uint32_t value,
                     FusedOther other);
    // On the open drive: blow `value` into eFuse word `word` and read it back; a failed
    // write, read or a word that reads otherwise is reported under title and gives 0.
    int BurnEfuseWord(const wchar_t* function, const std::wstring& title, int word, std::uint32_t value);
    // How a family's slot 18 differs from the base's.
    struct ClearSettingsOptions {
        // Asks the drive for its mode even when m_bEaMode is not set.
        bool outsideEaModeToo = false;
        // Runs on the open drive before the words are cleared; 0 (its failure reported
        // under the title it is given) ends the step.
        std::function<int(const std::wstring& title)> prepare = nullptr;
    };
    // Slot 18 under title: outside EA mode it passes without touching the drive (unless
    // options.outsideEaModeToo); else each settings word at these offsets (through the EA
    // view while the drive runs in EA mode) is zeroed and read back, stopping at the first
    // failure.
    int ClearSettingsWords(const std::wstring& title, std::initializer_list<std::size_t> offsets,
                           const ClearSettingsOptions& options);

    // ---- the families' returns and resets ----
    // The step of a reset or return: its title from `row`, begun; ended with row 100 when
    // result is non-zero; the result.
    std::wstring BeginDeviceStep(int row);
    int EndDeviceStep(const std::wstring& title, int result);
    // The return to ROM code outside EA mode: the step's result with its text (row 27 when
    // the mode cannot be read, row 74 outside EA mode); nullopt in EA mode, where the
    // return has to be made.
    std::optional<int> RomCodeReturnDone(const std::wstring& title);
    // How a family's step reboots its drive before it searches for it again.
    enum class RebootOpener {
        Step,          // the step opens the drive object (row 25) and reboots it (row 57)
        RebootDevice,  // through RebootDevice with its log lines (row 57)
    };
    struct RebootPlan {
        std::uint8_t mode;
        RebootOpener openedBy;
        int waitMs;                 // after the reboot
        bool rescanTree;            // the device tree re-enumerated before the search
        bool hubPortFirst = false;  // the bridge's hub and port recorded first (row 57)
    };
    // The drive rebooted as planned and found again by `search` (row 50); 1 when found.
    int RebootAndFind(const std::wstring& title, const RebootPlan& plan, const std::function<int()>& search);
    // The drive's place behind its bridge (the bridge, its hub port, the drive's bay),
    // recorded while the object lives unless a record is held already: a reboot takes it
    // before the drive leaves, a search started on its own when it starts.  None for a
    // drive that is not behind a bridge.
    class BayRecord {
    public:
        explicit BayRecord(MPTestOperation& op);
        ~BayRecord();
        BayRecord(const BayRecord&) = delete;
        BayRecord& operator=(const BayRecord&) = delete;

    private:
        MPTestOperation& op_;
        bool owner_ = false;
    };
    // The bridge the drive sits behind now: the recorded one while it is in the tree, else
    // the USB device on the recorded hub port (the bridge back as a new instance); 0 when
    // there is none.
    DEVINST BridgeNow(const wchar_t* fn);
    // Of the disks behind the drive's bridge, the one in the drive's recorded bay, when
    // IsThisDrivesDisk takes it (with the drive's serial number, where it has one); a disk
    // in another bay is never the drive.  0 when there is none.
    DEVINST ThisDrivesDiskAmong(const wchar_t* fn, const std::vector<DEVINST>& children);

private:
    void PostDeviceInfo();
    int CheckVxDisk(DEVINST disk, bool thisDriveOnly, bool makersOnly);
    // The hub and hub port of the drive's bridge into the drive object, while the bridge is
    // in the tree (what GetHubPortInfo finds, without its search).
    void NoteBridgeHubPort();
    // What BayRecord took before the drive left.
    struct BridgePlace {
        DEVINST bridge = 0;  // the bridge's instance
        DEVINST hub = 0;     // the hub it sits on (0: not known) and its port there
        int hubPort = 0;
        DWORD bay = 0;       // the drive's disk's address: its logical unit on the bridge
    };
    std::optional<BridgePlace> m_bayRecord;
    // Slots 31 and 32: the checks, the step, the posted result.
    int RetriveRdtResultAndPost(const wchar_t* function, int (MPTestOperation::*step)());
    // The block read back and the block written, "ReadBlk_<time>.dat" and
    // "WriteBlk_<time>.dat" in the program folder, both named by the same second.
    void SaveMismatchedBlock(const std::uint8_t* readBack, const std::uint8_t* written);
    // The bank summary of an error list of (CH << 16 | CE, type << 16 | count) pairs: the
    // records are rebuilt from empty, and the lines of the banks named come back in bank order.
    std::wstring DecodeBankErrors(const std::uint8_t* list, int length, BankLines lines, const wchar_t* function);
    void AddBankErrorPairs(const std::uint8_t* list, int length, BankLines lines, const wchar_t* function);
    std::wstring BankErrorLine(int bank, BankLines lines) const;
};
