#pragma once
// The configuration updates both controller families make from the chosen flash entry, the
// time-drive entry and the drive's bank map.  The families differ in data only: which
// vendors they know, how their values are written, which counts and how many die-mapping
// words they give, and whether their log lines name the drive.
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "foundation/define.h"
#include "operation/BankLocation.h"
#include "operation/FlashBankSettings.h"
#include "platform/wformat.h"

// "<function> -> [DUT n] " before each line, or "<function> -> " for a family whose
// generation does not name the drive (dut < 0).
struct ConfigGenLog {
    const wchar_t* function;
    int dut;
    template <class... A>
    void operator()(const wchar_t* format, const A&... args) const {
        const std::wstring line = plat::Format(format, args...);
        if (dut >= 0)
            ReportDebugMsg(L"%s -> [DUT %d] %s", function, dut, line);
        else
            ReportDebugMsg(L"%s -> %s", function, line);
    }
};

// A family's differences, each chosen by name where the family defines its form.
struct FamilyConfigForm {
    // The vendors the family knows, with their codes of the bank-mapping value.
    std::span<const FlashVendorCode> vendors;
    // QM4230: FLASHTYPE, FlashVendorNum and MaxCapacity as numbers, FLASH_TYPE, FLASH_VENDOR,
    // FLASH_INFO and MAPPING_VALUE added to TEST_PARAMETER.  Otherwise the entry's texts
    // replace the values the configuration has, and no FLASH_VENDOR or FLASH_INFO.
    bool numbersAndTestInfo;
    // CHNum (the channels with a CE) among the bank settings.
    bool writesChNum;
    // The time-drive lookup also keys on the smallest CE count of a channel.
    bool timeDriveByCeCount;
    // How many words of the bank map go into FC_DIE_MAPPING_CE0 onwards.
    int dieMappingWords;
};

// What the bank settings are made of.
struct BankSettingsInput {
    std::span<const int> ceCounts;
    int bankNum;
    BankLocation bank0;
    BankLocation bank1;
    std::span<const std::uint8_t> bankMap;
};

// The current flash entry into the configuration with IsIntelB0KB, the flash type and the
// vendor number; g_uFlashTypeValue and g_uFlashVendorNum take the two numbers.
int UpdateFlashParametersToConfig(const FamilyConfigForm& form, const ConfigGenLog& log);
// The time-drive entry of the drive's geometry into the configuration, with MaxCapacity.
int UpdateTimeDriveSettingsToConfig(const FamilyConfigForm& form, const ConfigGenLog& log,
                                    const BankSettingsInput& banks);
// The bank-mapping value into *mappingValue and the configuration, with the counts and the
// die-mapping words.
int UpdateBankSettingsToConfig(const FamilyConfigForm& form, const ConfigGenLog& log, const BankSettingsInput& banks,
                               std::uint32_t* mappingValue);

// The three updates in order, each only after the one before passed, then the template
// merge and the item table (GenerateConfigInfo).  The template's values the configuration
// lacks are merged before the updates as well, so that a key only the template has takes
// its generated value too (the second merge then adds nothing).
int UpdateSettingsThenGenerate(const std::function<int()>& flash, const std::function<int()>& timeDrive,
                               const std::function<int()>& banks);
// The configuration image as "config.bin" of the program folder.
int WriteConfigImage();
