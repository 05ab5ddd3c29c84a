#pragma once
// The QM4230 NVMe controller, 8 channels by 8 chip enables.  Its LLF initialisation lets the
// polls decide, its RAM code goes in with one retry, and its banks are the positions that
// hold the drive's flash ID: the bank map derived from the IDs travels as die-mapping words
// in the process-wide configuration and every later walk or RDT log reads it back from there.
// The table has the base's 49 slots and nine of its own (49-57).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "foundation/FlashGeometry.h"
#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "operation/BankLocation.h"

class MPTestOperationQM4230Nvme : public MPTestOperation {
public:
    // The whole flash array, four positions to a die-mapping word.
    static constexpr int kDieMappingWords = kFlashPositions / 4;

    MPTestOperationQM4230Nvme();

    // ---- slots of the base this family changes ----
    int ReturnToSpiCode() override;                                        // 9
    int LlfInit(int waitMs, int timeoutMs) override;                       // 14
    int ClearSpiTagAndSetting() override;                                  // 18
    int DownloadBanka1() override;                                         // 20
    int RescanDevice() override;                                           // 26
    int RetriveRdtResult() override;                                       // 34
    int RetriveBadBlockInfo() override;                                    // 35
    int GenerateRDTLog() override;                                         // 38
    int DetectFlashProperty() override;                                    // 42
    int PassReadFlashIdCmd() override;                                     // 44
    int CheckAllFlashId(int* bError, std::wstring* text) override;         // 45
    void FormatFlashIdFailInfo(int* bError, std::wstring* text) override;  // 46
    int ReadAllChCeRdtResult() override;                                   // 47

    // ---- slots the family adds ----
    virtual int AutoGenConfig();                                                                    // 49
    virtual int ReservedStep(int, int);                                                             // 50
    virtual int DetectFlashPropertyUpdateConfig();                                                  // 51
    virtual int CheckAndGetFlashId();                                                               // 52
    virtual int GetFlashIndex(std::wstring id, int* index);                                         // 53
    virtual int GetFlashIndexList();                                                                // 54
    virtual int UpdateSettingToConfig();                                                            // 55
    virtual int FlashFailDetailInfo(std::uint16_t errorCode, std::wstring prefix, std::wstring* text);  // 56
    // Appends size bytes from *data to the file; the first record of a run (*first 1)
    // replaces a file left by an earlier run (through its links, and leaves it as it was
    // when that write fails).  0 when the file cannot be written.
    virtual int SaveDataToFile(const std::uint8_t* const* data, int size, int* first, std::wstring path);  // 57

    // ---- non-virtual ----
    LlfRespStatus CheckReadIdResponse(std::uint8_t* resp, int length);
    void ResetMPAddress();
    int ParseIdToGetBankMapping();
    int GetChCeLocation();
    int ReadAllChCeRdtResultLlf();
    int ReadAllChCeRdtResultWholeSystem();
    int ReadDbtAndEraseCount(std::uint8_t ch, std::uint8_t ce, std::uint8_t lun);
    // Word k of the bank map as the configuration holds it: bytes 4k to 4k+3, little-endian.
    std::uint32_t DieMappingWord(int k) const;

    // ---- configuration generation ----
    int UpdateFlashParameterToConfig();
    int UpdateTimeDriveSettingToConfig();
    int UpdateBankSettingToConfig();
    // Channels with a chip enable of the chosen ID, and the most and fewest (above 0) a
    // channel has.
    int GetChNum() const;
    int GetMinCeNum() const;
    int GetMaxCeNum() const;

    // ---- data ----
    int m_nLocationCount = 0;
    int m_nBankNum = 0;
    std::array<int, kFlashChannels> m_nCeCount{};
    BankLocation m_locBank0 = kNoBankLocation;
    BankLocation m_locBank1 = kNoBankLocation;
    std::array<BankLocation, kFlashPositions> m_bankOrder{};
    std::array<BankLocation, kFlashPositions> m_chCeLocation{};
    // The last GetChCeLocation found a bank count above 0 and a die-mapping byte naming
    // bank 0, so entry 0 is a position a word gave (not one left from before).
    bool m_bBank0Located = false;
    std::array<std::uint8_t, kFlashPositions> m_byBankMap{};
    std::uint32_t m_uFlashVendorNum = 0;

private:
    // One walk over the banks of the location table, reading each with readBank.
    int ReadBanks(const wchar_t* function, int (MPTestOperationQM4230Nvme::*readBank)(std::uint8_t, std::uint8_t));
    // The location table rebuilt from the configuration, as far as its bank count goes;
    // nothing when the mapping is unusable.
    std::optional<std::span<const BankLocation>> LocatedBanks();
    int ReadWholeSystemBank(std::uint8_t ch, std::uint8_t ce);
    // The RAM code's blocks into device memory; 0 ends the step, -1 asks for another attempt.
    int WriteRamCodeAttempt(const std::wstring& title, std::span<const std::uint8_t> data, bool lastAttempt);
    // One round of the RDT log into record; the device is open.
    int ReadRdtLogRound(int round, std::uint8_t selector, std::array<std::uint8_t, 4>& selectorWord,
                        std::span<std::uint8_t> record);
    // The flash IDs read and the bank map built from them; each failure is logged under
    // logFunction when one is given.
    int ReadBankMapForConfig(const wchar_t* logFunction);
};
