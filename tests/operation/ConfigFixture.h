#pragma once
// The LLF configuration unit's process-wide state as a fresh program has it, before and
// after every test, with a temporary folder for the files a test writes.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>

#include "foundation/LangStringTable.h"
#include "operation/NandFlashConfig.h"
#include "platform/text.h"
#include "tests/support/ConfigValues.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempFolder.h"

namespace cfgtest {

// Empties the configuration, the tables and the values the unit owns.
inline void ResetConfigState() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    NandFlashConfig::ClearConfigInfo();
    NandFlashConfig::ClearFlashPropertyInfo();
    NandFlashConfig::ClearTimeDrivePropertyInfo();
    g_iniConfig.SetPath(L"");
    g_iniConfigTemplate.Clear();
    g_arrFlashIndexList.clear();
    g_strConfigTemplatePath.clear();
    g_iCurFlashIndex = -1;
    g_iCurTimeDriveIndex = -1;
    g_uFlashVendorNum = 0;
    g_uFlashTypeValue = 0;
    NandFlashConfig::SetEntryFlashType(std::nullopt);
    g_bNeedGenConfig = 1;
    g_iConfigLanguage.store(0);
    g_iProductType.store(0);
}

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() { ResetConfigState(); }

    // Writes the text as a file of the temporary folder; its path.
    std::wstring Write(const std::string& name, const std::string& text) {
        std::ofstream(tmp_ / name, std::ios::binary) << text;
        return plat::NarrowToWide((tmp_ / name).string());
    }
    // Loads the text as the LLF configuration.
    void Load(const std::string& text) {
        ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(Write("llf_config.ini", text)), 1);
    }
    static std::wstring Value(const wchar_t* section, const wchar_t* key) { return dctest::ConfigValue(section, key); }

    dctest::TempFolder tmp_;
};

}  // namespace cfgtest
