#pragma once
// The families' configuration generation: the flash-property, time-drive, configuration and
// template files a test writes into the program folder, and the generation's process-wide
// state as a fresh program has it before and after the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "operation/MPTestOperation.h"
#include "operation/NandFlashConfig.h"
#include "tests/operation/ConfigFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

namespace optest {

// One entry of the flash-property table (the columns the generation reads).
struct FlashEntry {
    std::string vendor, nandId, mid, flashType, vendorNum, structure;
    int pagesPerBlock = 0, blocksPerLun = 0;
};
// One entry of the time-drive table.
struct TimeDriveEntry {
    std::string vendorNum;
    int totalDie = 0, ceNum = 0, lunPerCe = 0;
    std::uint64_t capacity = 0;
    int timingMode = 0;
};
using IniKeys = std::vector<std::pair<std::string, std::string>>;

// Entries of one vendor stand together, in the order given.
inline std::string FlashPropertyText(const std::vector<FlashEntry>& entries) {
    std::string vendors, sections, last;
    int n = 0;
    for (const FlashEntry& e : entries) {
        if (e.vendor != last) {
            vendors += e.vendor + "=\n";
            sections += "[" + e.vendor + "]\n";
            last = e.vendor;
        }
        sections += std::to_string(n++) + "=" + e.nandId + ";" + e.mid + ";" + e.flashType + ";" + e.vendorNum + ";" +
                    e.structure + ";" + std::to_string(e.pagesPerBlock) + ";" + std::to_string(e.blocksPerLun) + ";;\n";
    }
    return "[PropertyName]\nNandID=\nMID=\nFlashTypeNew=\nFlashVendorNumNew=\nMLC/TLC/3D=\nPageNumPerBlock=\n"
           "BlockNumPerLun=\nNote=\n[VendorList]\n" +
           vendors + sections;
}

inline std::string TimeDriveText(const std::vector<TimeDriveEntry>& entries) {
    std::string lines;
    int n = 0;
    for (const TimeDriveEntry& e : entries)
        lines += std::to_string(n++) + "=" + e.vendorNum + ";" + std::to_string(e.totalDie) + ";" +
                 std::to_string(e.ceNum) + ";" + std::to_string(e.lunPerCe) + ";" + std::to_string(e.capacity) + ";" +
                 std::to_string(e.timingMode) + ";\n";
    return "[PropertyName]\nFlashVendorNumNew=\nTotalDie=\nCENum=\nLunNumPerCE=\nCapacity=\nTimingMode=\n"
           "[VendorList]\nAll=\n[All]\n" +
           lines;
}

inline std::string Section(const std::string& name, const IniKeys& keys) {
    std::string text = "[" + name + "]\n";
    for (const auto& [key, value] : keys) text += key + "=" + value + "\n";
    return text;
}

// Resets the generation's state on construction and destruction.
class ScopedGenerationState {
public:
    ScopedGenerationState() { Reset(); }
    ~ScopedGenerationState() { Reset(); }
    ScopedGenerationState(const ScopedGenerationState&) = delete;
    ScopedGenerationState& operator=(const ScopedGenerationState&) = delete;

private:
    static void Reset() {
        cfgtest::ResetConfigState();
        g_bFlashPropertyDetected = 0;
    }
};

// Writes the files into the folder and loads them as the program would: the configuration,
// the two tables, and the template of the configuration's product type (none when the
// template text is empty).
inline void LoadGenerationFiles(const dctest::TempFolder& folder, const std::string& config,
                                const std::string& flashTable, const std::string& timeDriveTable,
                                const std::string& templateName, const std::string& templateText) {
    auto write = [&](const std::string& name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return folder.wide() + plat::NarrowToWide(name);
    };
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(write("llf_config.ini", config)), 1);
    ASSERT_EQ(NandFlashConfig::ReadFlashPropertyFromIni(write("flash_property.ini", flashTable)), 1);
    ASSERT_EQ(NandFlashConfig::ReadTimeDrivePropertyFromIni(write("time_drive.ini", timeDriveTable)), 1);
    if (templateText.empty()) return;
    write(templateName, templateText);
    ASSERT_EQ(NandFlashConfig::LoadConfigTemp(folder.wide()), 1);
}

// A flash entry of the vendor and structure, Bank0 at CH0 CE0 and Bank1 as given: the
// bank-mapping value, or none when the step refuses.
struct BankMappingCase {
    const char* vendor;
    const char* structure;
    BankLocation bank1;
    std::optional<std::uint32_t> value;
};

// Each case through the family's UpdateBankSettingToConfig, on a configuration of the keys.
// A refusal changes neither the value nor the configuration, and an unknown vendor or
// structure is refused without a log line.
template <class Family>
void CheckBankMappingCases(Family& family, std::span<const BankMappingCase> cases, const IniKeys& fwKeys,
                           const dctest::TempFolder& folder, dctest::LogCapture& log) {
    for (const BankMappingCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vendor << " " << c.structure << " Bank1 CH" << c.bank1.ch);
        NandFlashConfig::ClearConfigInfo();
        for (const auto& [key, value] : fwKeys)
            ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kFwSection, plat::NarrowToWide(key), plat::NarrowToWide(value)), 1);
        ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"MAPPING_VALUE", L"0"), 1);
        std::ofstream(folder / "one_entry.ini", std::ios::binary)
            << FlashPropertyText({{c.vendor, "2c 84", "PART", "0x1", "0x2", c.structure, 1, 1}});
        ASSERT_EQ(NandFlashConfig::GenerateFlashPropertyInfo(folder.wide() + L"one_entry.ini"), 1);
        g_iCurFlashIndex = 0;
        family.m_locBank0 = BankLocation{0, 0};
        family.m_locBank1 = c.bank1;
        family.m_uMappingValue = 0xDEAD;
        log.Clear();
        EXPECT_EQ(family.UpdateBankSettingToConfig(), c.value ? 1 : 0);
        plat::CriticalSectionLock lock(g_csIniConfig);
        const std::wstring sysBankMapping = g_iniConfig.GetValueByName(kFwSection, L"0x110_4_SYS_BANKMAPPING", L"");
        if (c.value) {
            EXPECT_EQ(family.m_uMappingValue, *c.value);
            EXPECT_EQ(g_iniConfig.GetValueByName(kTestParameterSection, L"MAPPING_VALUE", L""),
                      plat::Format(L"0x%08x", *c.value));
            EXPECT_EQ(sysBankMapping, plat::Format(L"0x%X", *c.value));
            continue;
        }
        EXPECT_EQ(family.m_uMappingValue, 0xDEADu);
        EXPECT_EQ(sysBankMapping, L"0");
        EXPECT_EQ(g_iniConfig.GetValueByName(kTestParameterSection, L"MAPPING_VALUE", L""), L"0");
        const bool missingBank = c.bank1.ch < 0;
        EXPECT_EQ(log.Has(L"MakeBankMappingValue -> No bank-mapping value"), missingBank);
        EXPECT_FALSE(log.Has(L"UpdateBankSettingToConfig")) << plat::WideToNarrow(log.text);
    }
}

}  // namespace optest
