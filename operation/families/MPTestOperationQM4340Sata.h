#pragma once
// The operation class of the QM4340 SATA controller, silicon version A, whose flash array
// is 2 channels by 8 chip enables: its addresses and file names, its LLF initialisation,
// the SPI, eFuse and SIP settings steps, the flash-ID check and bank mapping, the RDT
// reads and logs and the die map, and the production flows.  It is also the behaviour of
// version B and of the QM4450 (their classes derive from it).  Reset, rescan and return to
// SPI code, and the configuration generation and firmware update are declared here and
// come with their own steps.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "operation/BankLocation.h"
#include "operation/MPTestOperation.h"

struct DriveListPlace;
struct RdtLogDriveState;

class MPTestOperationQM4340Sata : public MPTestOperation {
public:
    MPTestOperationQM4340Sata();

    int StartMPNormalWithoutBridge() override;                              // 4
    int StartMPWholeSystemWithoutBridge() override;                         // 5
    int StartMPClearWithoutBridge() override;                               // 6
    int ReturnToSpiCode() override;                                         // 9
    int LlfInit(int waitMs, int timeoutMs) override;                        // 14
    int WriteSettingToSip() override;                                       // 15
    int WriteSettingToEfuse() override;                                     // 16
    int UnlockSpi() override;                                               // 17
    int ClearSpiTagAndSetting() override;                                   // 18
    int ResetDevice(int mode) override;                                     // 25
    int RescanDevice() override;                                            // 26
    int TryToRetriveFlashId(IMainWindowSink* target) override;              // 30
    int RetriveRdtResult() override;                                        // 34
    int RetriveBadBlockInfo() override;                                     // 35
    int UpdateFirmware() override;                                          // 36
    int GenerateRDTLog() override;                                          // 38
    int GenerateRDTLogWS() override;                                        // 39
    int DetectFlashProperty() override;                                     // 42
    int RetriveFlashId(int ignored) override;                               // 43
    int PassReadFlashIdCmd() override;                                      // 44
    int CheckAllFlashId(int* bError, std::wstring* text) override;          // 45
    void FormatFlashIdFailInfo(int* bError, std::wstring* text) override;   // 46
    int ReadAllChCeRdtResult() override;                                    // 47
    void ReadDieMap() override;                                             // 48
    // Writes length bytes into the file at path: a file left by an earlier run is replaced
    // by the first write of a run (*firstWrite set, then cleared; through its links, and
    // left as it was when that write fails), later writes append.  1 when every byte
    // reached the file.
    virtual int SaveDataToFile(const std::uint8_t* data, int length, int* firstWrite,
                               const std::wstring& path);                   // 49

    // ---- LLF initialisation and settings ----
    int LlfInitWithoutHub(int waitMs, int timeoutMs);
    // The read-ID response: done, error or running; the error code 0x202D counts as none.
    LlfRespStatus CheckReadIdResponse(const std::uint8_t* resp);
    // Erases the SPI flash once unless the bank-mapping word is already erased.
    int ClearBankMapping();
    // The bank mapping the settings steps write and burn: the one the generation behind the
    // configuration in use made, read now; nothing (logged under function) when none did.
    std::optional<std::uint32_t> GeneratedBankMapping(const wchar_t* function);
    // Virtual so that a test can stand in for them in the flows.
    virtual int SetLlfTag();
    virtual int PatchForVersionA();
    int ResetDeviceNormal(int mode);
    int ResetDeviceWithHub(int mode);
    int ReturnToSpiCodeWithHub();
    int ReturnToSpiCodeWithoutHub();

    // ---- flash IDs, bank mapping and RDT ----
    // IDs compare without regard to case.
    static bool SameFlashId(const std::wstring& a, const std::wstring& b);
    int CheckAndGetFlashId();
    int ParseIdToGetBankMapping();
    int GetChCeLocation();
    int ReadAllChCeRdtResultLlf();
    int ReadAllChCeRdtResultWholeSystem();
    int ReadDbtAndEraseCount(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun);
    int CheckMappingConfig();
    int CollectMappingConfig();

    // ---- configuration generation and firmware update ----
    virtual int AutoGenConfig();
    int UpdateSettingToConfig();
    int UpdateFlashParameterToConfig();
    int UpdateTimeDriveSettingToConfig();
    int UpdateBankSettingToConfig();

    // ---- the flash array ----
    static constexpr int kChannels = 2;
    static constexpr int kCePerChannel = 8;
    static constexpr int kPositions = kChannels * kCePerChannel;  // index channel * 8 + CE

    // Controller registers and SPI settings words this family uses.
    static constexpr std::uint32_t kRegLlfTag = 0xFF501024;
    static constexpr std::uint32_t kRegPatch = 0xFF50100C;     // version A
    static constexpr std::uint32_t kRegSpiProtect = 0xFF501198;  // bit 0: write protection
    static constexpr std::size_t kDieMapOffset = 0x1C4;
    static constexpr std::size_t kBankMappingOffset = 0x1E4;
    static constexpr std::size_t kLowPowerOffset = 0x1E8;
    // The RDT-log mailbox and the device memory the logs are read from.
    static constexpr std::uint32_t kRegRdtLogSelector = 0xAFF00420;
    static constexpr std::uint32_t kRegRdtLogRound = 0xAFF00424;
    static constexpr std::uint32_t kRdtLogWindow = 0x80120000;
    static constexpr int kRdtLogCycles = 256;
    static constexpr std::uint32_t kWsMoreTag = 0x99999999;
    static constexpr std::uint32_t kWsLastTag = 0xAAAAAAAA;
    // Whole-system log cycles taken at most: a drive that never gives its last tag would
    // otherwise hold the worker and grow the file for ever.
    static constexpr int kMaxWsLogCycles = 256;
    // Banks the location table holds.
    static constexpr int kMaxLocations = kPositions;
    // The erase counts fill at most the last 16 KiB of the block-status buffer.
    static constexpr int kBsInfoBytes = 32768;
    static constexpr int kEraseCountOffset = 16384;

    // ---- data ----
    int m_nLocationCount = 0;
    int m_nBankNum = 0;
    std::array<int, kChannels> m_nCeCount{};
    BankLocation m_locBank0 = kNoBankLocation;
    BankLocation m_locBank1 = kNoBankLocation;
    std::array<BankLocation, kPositions> m_bankOrder{};
    std::array<BankLocation, kMaxLocations> m_chCeLocation{};
    // The last GetChCeLocation found a bank count above 0 and a die-mapping byte naming
    // bank 0, so entry 0 is a position a word gave (not one left from before).
    bool m_bBank0Located = false;
    std::array<std::uint8_t, kPositions> m_byBankMap{};
    std::wstring m_szChosenFlashId;
    std::uint32_t m_uFlashVendorNum = 0;

protected:
    // What the three classes of the family set differently in their constructors.
    struct FamilyConstants {
        const wchar_t* fwBinFile;
        std::uint32_t configAddr;
        std::uint32_t llfRamAddr;
    };
    static constexpr FamilyConstants kVersionA{L"QM4340.bin", 0xAFF06000, 0xC0002040};
    // The constants, the addresses every member of the family shares, and empty bank tables.
    void SetFamilyConstants(const FamilyConstants& constants);

    // ---- the production flows' shared runs of steps ----
    // The SPI image and settings written, the LLF tag set, and the drive back in SPI code.
    int SpiSettingsSteps();
    // After the switch to LLF mode: in EA mode slot 25 with mode 0, else a settle time that
    // is no step.
    int ResetOrSettleSteps();
    // The clear of a whole system: the partitions (where deletePartitions), configuration
    // generated, LLF mode, a reset, the downloads, the LLF initialisation, the NAND erase
    // and the SPI tag and settings cleared.
    int ClearWholeSystemSteps(bool deletePartitions);

    // The erase of the SPI flash that clears the bank mapping, `erases` times with a pause
    // after each, skipped when the mapping word reads erased.
    int ClearBankMappingErasing(const wchar_t* function, int erases, std::uint32_t pauseMs);

private:
    // One chunk of a log run into the run's file (slot 49); 1 when it was written.
    using LogSave = std::function<int(const std::uint8_t* data, int length)>;
    // A log file of the program folder written with the drive open: `cycles` reads it and
    // hands each chunk to save, which puts it into the run's own file (RdtLogRun), or
    // refuses the run before it reads; the run ends as EndLogRun says, with these texts.
    int WriteLogFile(const wchar_t* function, const wchar_t* file, const RdtLogTexts& texts,
                     const std::function<int(RdtLogRun& run, const LogSave& save)>& cycles);
    // The whole-system cycle the last execute left: its data blocks before the tag, and
    // whether more cycles follow (the "more" tag, or no tag among the blocks looked at).
    // False when a tag word could not be read.
    bool ScanWsLogCycle(const wchar_t* function, int* blocks, bool* more);
    // What an earlier run left in the drive at place, ended before a whole-system log
    // reads: an RDT round taken by an execute of its own words, the whole-system log read
    // to its last tag, the data of both thrown away, and state kept up to date in the
    // record.  Null when nothing is left; else the cause for the failure box.
    const wchar_t* EndEarlierLogRun(const wchar_t* function, const DriveListPlace& place, RdtLogDriveState& state);
    // A step that writes words to one register, pausing after each; the first failure
    // ends it with "Device operation fail".
    int WriteRegisterStep(const wchar_t* function, int titleRow, std::uint32_t address,
                          std::span<const std::uint32_t> words, std::uint32_t pauseMs);
    // The RDT reads of both drive kinds: empty records, the location table rebuilt, then
    // readBank for the first m_nLocationCount locations (LUN 0) with the drive open,
    // until one fails.
    int ReadEveryLocation(const wchar_t* function, int (MPTestOperationQM4340Sata::*readBank)(std::uint8_t ch,
                                                                                               std::uint8_t ce));
    int ReadWholeSystemBank(std::uint8_t ch, std::uint8_t ce);
    // The location table rebuilt from the configuration, as far as its bank count goes;
    // nothing when the mapping is unusable.
    std::optional<std::span<const BankLocation>> LocatedBanks();
    // The bank mapping cleared (neither EA mode nor whole-system), the flash IDs read, the
    // bank map built and the settings put into the configuration; a failure is logged
    // under logFunction when one is given.
    int GenerateSettings(const wchar_t* logFunction);
};
