#pragma once
// The operation object of one drive under test (DUT).  Its 49 virtual operations, in a
// fixed slot order, are the contract between the worker, the protocol steps the families
// share and the family subclasses; the families add slots behind 48.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/MainWindowHost.h"
#include "foundation/Messages.h"
#include "operation/RdtResultInfo.h"

class CIniFile;
class VtxSSD;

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
    int m_bEraseCountRead = 0;
    std::wstring m_strValidFlashId;
    std::vector<std::wstring> m_arrFlashId;
    std::vector<int> m_arrFlashIdValid;
    std::wstring m_szFlashId;
    std::wstring m_szResultMsg;
    std::array<BankErrInfo, 64> m_bankErrInfo{};
    std::wstring m_strBadBlockInfo;
};
