// QM4340 (versions A and B) and QM4450 configuration generation on a simulated drive: from
// the flash IDs its NAND reports to the FW_SECTION values and "config.bin".
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "operation/families/OperationFactory.h"
#include "tests/operation/ConfigImage.h"
#include "tests/operation/FamilyConfigFixture.h"
#include "tests/operation/QM4340Fixture.h"

namespace {

using optest::FlashEntry;
using optest::IniKeys;
using optest::kQM4450;
using optest::kVersionA;
using optest::kVersionB;
using optest::TimeDriveEntry;

// The prefix of every generation status text; the tests append " Pass" or " Fail".
constexpr const wchar_t* kStep = L"-- Step 00 -- Generate Config  ->";
// The word inside the 512-byte sector at 0xBFC7FE00 where a drive keeps its bank mapping. The
// generation clears it with one NOR erase.
constexpr std::uint32_t kBankMappingWord = 0xBFC7FE00 + 0x1E4;

// Dies on CH0 CE0-CE3 and CH1 CE0-CE1, each answering the bench NAND's own flash ID.
constexpr const char* kNand = "NandPositions=0.0-3, 1.0-1\n";

// Keys are named offset_size_name, and that is where the generation writes each value into
// config.bin. Controller_Type and CHNum keep their values. The "0" keys are filled by the
// generation.
IniKeys ConfigFwKeys() {
    return {{"0x000_4_Controller_Type", "0x4340"}, {"0x100_2_PageNumPerBlock", "0"},
            {"0x102_2_BlockNumPerLun", "0"},      {"0x104_4_FLASHTYPE", "0"},
            {"0x108_4_FlashVendorNum", "0"},      {"0x10c_1_IsIntelB0KB", "0"},
            {"0x10d_1_CHNum", "5"},               {"0x10e_1_CENum", "0"},
            {"0x110_4_SYS_BANKMAPPING", "0"},     {"0x118_8_MaxCapacity", "0"},
            {"0x120_1_TimingMode", "0"},          {"0xc58_2_BankNum", "0"},
            {"0x790_4_FC_DIE_MAPPING_CE0", "0"},  {"0x794_4_FC_DIE_MAPPING_CE1", "0"},
            {"0x798_4_FC_DIE_MAPPING_CE2", "0"}};
}

// FLASH_TYPE and MAPPING_VALUE are rewritten by a generation. 0xF6543210 is what a drive built
// before it holds.
std::string ConfigText() {
    return optest::Section("AP_SECTION", {{"PRODUCT_TYPE", "vtx2242dl"}}) +
           optest::Section("FW_SECTION", ConfigFwKeys()) +
           optest::Section("TEST_PARAMETER", {{"FLASH_TYPE", "0x18A25"}, {"MAPPING_VALUE", "0xF6543210"}});
}

// The last die-mapping word's key stands only in the template.
std::string TemplateText() {
    // 0x300_1_FromTemplate reaches the image unchanged, at offset 0x300 with value 5.
    return optest::Section("FW_SECTION", {{"0x79c_4_FC_DIE_MAPPING_CE3", "0"}, {"0x300_1_FromTemplate", "5"}});
}

// The bench NAND's ID begins "9b c3 48 25 10", so only the second entry matches. Its last two
// numbers become PageNumPerBlock 1536 and BlockNumPerLun 2048. The first entry differs only in its
// last ID byte.
const std::vector<FlashEntry> kFlashEntries = {
    {"Micron", "9b c3 48 25 11", "OTHER", "0x28A25", "0x00028464", "3DT", 2304, 1048},
    {"Intel", "9b c3 48 25 10", "YX39QT1", "166434", "0x9BC34843", "3DT", 1536, 2048},
};

// Both entries carry the matched vendor number. The one with 6, matching the six dies of kNand,
// supplies capacity 480000000000 and timing mode 3.
const std::vector<TimeDriveEntry> kTimeDriveEntries = {
    {"0x9BC34843", 4, 1, 1, 240000000000, 2},
    {"0x9BC34843", 6, 1, 1, 480000000000, 3},
};

class Qm4340ConfigTest : public optest::Qm4340Test {
protected:
    // Tests pass their own flash entries to change what the ID matches; the time-drive entries
    // stay the same.
    void LoadFiles(const std::vector<FlashEntry>& flash = kFlashEntries) {
        optest::LoadGenerationFiles(folder_, ConfigText(), optest::FlashPropertyText(flash),
                                    optest::TimeDriveText(kTimeDriveEntries), "config_4340.ini", TemplateText());
    }
    std::filesystem::path Image() const { return folder_ / "config.bin"; }

    optest::ScopedGenerationState state_;
};

class Qm4340ConfigKinds : public Qm4340ConfigTest, public testing::WithParamInterface<optest::Qm4340Kind> {};
// This suite is its own class, so it needs its own instantiation next to the one of Qm4340Kinds.
INSTANTIATE_TEST_SUITE_P(Family, Qm4340ConfigKinds, testing::Values(kVersionA, kVersionB, kQM4450),
                         optest::KindName);

TEST_P(Qm4340ConfigKinds, GenerationFromTheBenchNandWritesEveryValueIntoTheImage) {
    BuildKind(GetParam(), kNand);
    LoadFiles();
    // The generation clears this word with the single erase counted below.
    SetWord(kBankMappingWord, 0x00300106);  // a mapping left by an earlier run
    EXPECT_EQ(Family().AutoGenConfig(), 1);
    EXPECT_EQ(Erases(), 1u);  // version B too: the single erase of the family
    // Cleared by a successful generation, which is what lets a later drive skip it.
    EXPECT_EQ(g_bNeedGenConfig, 0);
    EXPECT_EQ(window_.sink.Numbers(), (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO,
                                                                  WM_CONFIG_READY, WM_STOP_WAITING}));
    EXPECT_EQ(LastInfo(), std::wstring(kStep) + L" Pass");

    // Intel (1), 3DT (3), Bank0 CH0 CE0, Bank1 CH1 CE0; banks alternate between the channels.
    constexpr std::uint32_t kMapping = 0x01300106;
    cfgtest::Image want;
    want.Put(0x000, 4, 0x4340)
        .Put(0x100, 2, 1536)
        .Put(0x102, 2, 2048)
        .Put(0x104, 4, 166434)      // a decimal flash type stays itself
        .Put(0x108, 4, 0x9BC34843)
        .Put(0x10c, 1, 1)           // intel with revision digit 3
        .Put(0x10d, 1, 5)           // no CHNum in this family
        .Put(0x10e, 1, 4)           // the larger of 4 and 2, over the time-drive entry's 1
        .Put(0x110, 4, kMapping)
        .Put(0x118, 8, 480000000000)
        .Put(0x120, 1, 3)
        .Put(0x300, 1, 5)
        .Put(0xc58, 2, 6)
        .Put(0x790, 4, 0x05040200)  // CH0: banks 0 2 4 5, free 6 8 10 12
        .Put(0x794, 4, 0x0C0A0806)
        .Put(0x798, 4, 0x09070301)  // CH1: banks 1 3, free 7 9 11 13 14 15
        .Put(0x79c, 4, 0x0F0E0D0B);
    // FirstDifference gives an empty string when the two images are byte for byte equal.
    EXPECT_EQ(cfgtest::FirstDifference(optest::ReadFile(Image()), want.bytes), "");
    EXPECT_EQ(Family().m_uMappingValue, kMapping);
    EXPECT_EQ(Family().m_uFlashTypeSetting, 166434u);
    EXPECT_EQ(Family().m_uFlashVendorNum, 0x9BC34843u);
    {
        // The global configuration is read under its critical section.
        plat::CriticalSectionLock lock(g_csIniConfig);
        // FLASH_TYPE is rewritten as decimal text and MAPPING_VALUE as eight hex digits with a 0x
        // prefix. No FLASH_VENDOR key is added.
        EXPECT_EQ(g_iniConfig.GetValueByName(kTestParameterSection, L"FLASH_TYPE", L""), L"166434");
        EXPECT_EQ(g_iniConfig.GetValueByName(kTestParameterSection, L"MAPPING_VALUE", L""), L"0x01300106");
        EXPECT_EQ(g_iniConfig.GetValueByName(kTestParameterSection, L"FLASH_VENDOR", L"<none>"), L"<none>");
    }
    // 166434 is logged in hex: 0x00028a22.
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::UpdateFlashParameterToConfig -> Get flash type value: "
                         L"0x00028a22\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::UpdateTimeDriveSettingToConfig -> Get drive capacity: "
                         L"480000000000\n"));

    // A second drive's generation passes at once: no erase, no read, no image.
    std::filesystem::remove(Image());
    window_.sink.Clear();
    const unsigned executes = Executes(), reads = Calls("VaLLFReadId", "");
    // g_bNeedGenConfig is already 0, so the call returns 1 with one status text and touches no
    // drive.
    EXPECT_EQ(Family().AutoGenConfig(), 1);
    EXPECT_EQ(Erases(), 1u);
    EXPECT_EQ(Executes(), executes);
    EXPECT_EQ(Calls("VaLLFReadId", ""), reads);
    EXPECT_FALSE(std::filesystem::exists(Image()));
    EXPECT_EQ(window_.sink.Numbers(),
              (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
}

// The 32-bit eFuse word n of a drive as programmed: units n and n + 1.
std::uint32_t FusedWord(const sim::DriveKey& key, int n) {
    // Unit n is the low 16 bits and unit n + 1 the high 16 bits; the shift binds before the OR.
    return sim::TheBench().EfuseUnit(key, n).value_or(0xDEAD) | sim::TheBench().EfuseUnit(key, n + 1).value_or(0xDEAD) << 16;
}

TEST_P(Qm4340ConfigKinds, EveryDriveOfARunWritesAndBurnsTheBankMappingTheGenerationMade) {
    const optest::Qm4340Kind kind = GetParam();
    const std::string edition = "Edition=" + std::to_string(kind.edition) + "\n";
    // A second drive section with the same family and edition, so the bench holds two drives of
    // this kind.
    BuildKind(kind, std::string(kNand) + "[second]\nFamily=" + kind.family +
                        "\nBus=SATA\nBlocks=1048576\nMode=llf\n" + edition + kNand);
    LoadFiles();
    // The second drive's object is built, as the worker builds every drive's, before the
    // first drive's generation.
    const sim::DriveKey secondKey{sim::Library::SATA, 1};
    VtxSSD secondSsd;
    secondSsd.SetDevice(1, sim::TheBench().Nodes(secondKey)->device, VtxSSD::kBusSata);
    // Set as the scan sets them, since the eFuse sequences depend on the device type.
    secondSsd.m_nIcVersion = kind.deviceType;
    secondSsd.m_nIcEdition = static_cast<std::uint8_t>(kind.edition);
    std::unique_ptr<MPTestOperation> secondOp =
        CreateOperation(kind.deviceType, static_cast<std::uint8_t>(kind.edition), 1, &secondSsd);
    auto& second = dynamic_cast<MPTestOperationQM4340Sata&>(*secondOp);
    ASSERT_EQ(second.m_uMappingValue, 0xF6543210u) << "the configuration's value when it was built";

    constexpr std::uint32_t kMapping = 0x01300106;
    EXPECT_EQ(Family().AutoGenConfig(), 1);
    // The first drive's generation cleared g_bNeedGenConfig, so the second drive generates
    // nothing.
    EXPECT_EQ(second.AutoGenConfig(), 1) << "one generation for the run";
    // The second drive writes the generated 0x01300106, not the 0xF6543210 it was built with.
    EXPECT_EQ(second.WriteSettingToSip(), 1);
    EXPECT_EQ(sim::TheBench().ReadWord(secondKey, kBankMappingWord), kMapping);
    EXPECT_EQ(second.WriteSettingToEfuse(), 1);
    EXPECT_EQ(FusedWord(secondKey, 4), kMapping);

    // A configuration loaded since has no generation behind it: nothing is written or burnt,
    // the flash type not either, and the drive is not opened.
    LoadFiles();
    // Snapshots taken so the checks below show nothing was written and the drive was not opened.
    const std::vector<std::uint8_t> sector = Memory(0xBFC7FE00, 512);
    const unsigned opens = sim::TheBench().Opens(key_).opens;
    window_.sink.Clear();
    log_.Clear();
    EXPECT_EQ(Family().WriteSettingToSip(), 0);
    EXPECT_EQ(Family().WriteSettingToEfuse(), 0);
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), (std::vector<std::wstring>{L"-- Step 00 -- Set Flash Type  -> Fail",
                                                                       L"-- Step 00 -- Set Flash Type  -> Write efuse(4) fail"}));
    EXPECT_EQ(Memory(0xBFC7FE00, 512), sector);
    // Neither eFuse word 4, the mapping, nor word 2 is burnt.
    EXPECT_EQ(FusedWord(key_, 4), 0u);
    EXPECT_EQ(FusedWord(key_, 2), 0u);
    EXPECT_EQ(sim::TheBench().Opens(key_).opens, opens);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::WriteSettingToEfuse -> [DUT 0] No bank mapping was generated "
                         L"for the configuration in use, nothing written\n"));
    secondOp.reset();
}

TEST_F(Qm4340ConfigTest, TheBankMappingIsClearedOnlyOutsideEaModeAndWholeSystem) {
    struct Case {
        int eaMode, wholeSystem;
        unsigned erases;
    };
    // Only with both flags 0 is the bank mapping word erased.
    const Case cases[] = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "EA " << c.eaMode << " whole system " << c.wholeSystem);
        BuildKind(kVersionB, kNand);
        LoadFiles();
        SetWord(kBankMappingWord, 0x00300106);
        // Set so the detection runs instead of passing at once.
        g_bNeedGenConfig = 1;
        Family().m_bEaMode = c.eaMode;
        Family().m_bWholeSystem = c.wholeSystem;
        // The detection alone clears the flag, even though it writes no image.
        EXPECT_EQ(Family().DetectFlashProperty(), 1);
        EXPECT_EQ(Erases(), c.erases);
        // The detection writes no image and reports no status text.
        EXPECT_FALSE(std::filesystem::exists(Image()));
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{});
        EXPECT_EQ(g_bNeedGenConfig, 0);
    }
}

TEST_F(Qm4340ConfigTest, BankMappingValueKnowsNoSandisk) {
    // Vendor text is matched in any case. Toshiba, Intel and Hynix put 0, 1 and 2 in the top byte.
    // Intel's CH1 CE7 location gives 0x76 in the low byte where CE0 gives 0x06. Sandisk and a
    // missing CH1 location give no value.
    const optest::BankMappingCase cases[] = {
        {"Toshiba", "3DT", {1, 0}, 0x00300106},
        {"intel", "2DM", {1, 7}, 0x01000176},
        {"Hynix", "2DT", {1, 0}, 0x02200106},
        {"sandisk", "3DT", {1, 0}, std::nullopt},
        {"toshiba", "3DT", kNoBankLocation, std::nullopt},  // CH1 holds no die of the ID
    };
    BuildKind(kVersionA);
    // Two banks with one CE per channel, so the mapping needs a location on each channel.
    Family().m_nBankNum = 2;
    Family().m_nCeCount = {1, 1};
    IniKeys keys = ConfigFwKeys();
    // The CE3 key is added here because this test loads no template.
    keys.push_back({"0x79c_4_FC_DIE_MAPPING_CE3", "0"});
    optest::CheckBankMappingCases(Family(), std::span(cases), keys, folder_, log_);
}

TEST_F(Qm4340ConfigTest, TheFlashEntryMustBeTheOnlyOneBeginningTheId) {
    BuildKind(kVersionA);
    LoadFiles({{"Intel", "89 b4 78 32 aa", "ALIAS", "0x1", "0x1", "3DT", 1, 1},
               {"Intel", "9b c3 48", "SHORT", "0x2", "0x2", "3DT", 1, 1},
               {"Intel", "9b c3 48 25 10", "LONG", "0x3", "0x3", "3DT", 1, 1}});
    // Each ID is resolved against the three entries loaded above. The first resolves to ALIAS. The
    // second begins with both SHORT and LONG, and two matches fail. The third matches none.
    struct Case {
        const wchar_t* id;
        int result;
        const wchar_t* line;
    };
    const Case cases[] = {
        {L"ff 89 a4 64 32 aa 00 00", 1, L"Get flash type value: 0x00000001\n"},  // the alias
        {L"9b c3 48 25 10 04 00 00", 0, L"Update flash parameter to config fail!\n"},  // two entries
        {L"9b c3 49 25 10 04 00 00", 0, L"No flash type find!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.id));
        Family().m_szChosenFlashId = c.id;
        // Preset to 7 so the check shows the setting is always rewritten: 1 from ALIAS on success,
        // 0 on failure.
        Family().m_uFlashTypeSetting = 7;
        log_.Clear();
        EXPECT_EQ(Family().UpdateFlashParameterToConfig(), c.result);
        EXPECT_EQ(Family().m_uFlashTypeSetting, c.result ? 1u : 0u);
        EXPECT_TRUE(log_.Has(std::wstring(L"MPTestOperationQM4340Sata::UpdateFlashParameterToConfig -> ") + c.line));
    }
}

TEST_F(Qm4340ConfigTest, AnImageThatCannotBeWrittenLeavesTheGenerationToTheNextDrive) {
    BuildKind(kVersionA, kNand);
    LoadFiles();
    // A directory at the image's path makes the write fail.
    std::filesystem::create_directory(Image());
    EXPECT_EQ(Family().AutoGenConfig(), 0);
    EXPECT_EQ(LastInfo(), std::wstring(kStep) + L" Fail");
    EXPECT_EQ(Texts(WM_CONFIG_READY), std::vector<std::wstring>{});
    // A failed write leaves the flag set, so the next drive generates again.
    EXPECT_EQ(g_bNeedGenConfig, 1);

    std::filesystem::remove(Image());
    window_.sink.Clear();
    // With the directory gone, the same object generates and writes the 4096-byte image.
    EXPECT_EQ(Family().AutoGenConfig(), 1);
    EXPECT_EQ(optest::ReadFile(Image()).size(), 4096u);
    EXPECT_EQ(Texts(WM_CONFIG_READY).size(), 1u);
}

TEST_F(Qm4340ConfigTest, AFailedGenerationIsLoggedAndLeftToTheNextDrive) {
    BuildKind(kVersionA, kNand);
    // Only the entry whose last ID byte differs, so the bench NAND matches nothing.
    LoadFiles({kFlashEntries[0]});
    EXPECT_EQ(Family().DetectFlashProperty(), 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::UpdateFlashParameterToConfig -> No flash type find!\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::DetectFlashProperty -> fail\n"));
    EXPECT_EQ(g_bNeedGenConfig, 1);
    // With the detection failed, the generation fails as well and writes no image.
    EXPECT_EQ(Family().AutoGenConfig(), 0);
    EXPECT_EQ(LastInfo(), std::wstring(kStep) + L" Fail");
    EXPECT_FALSE(std::filesystem::exists(Image()));
    EXPECT_EQ(g_bNeedGenConfig, 1);
}

TEST_F(Qm4340ConfigTest, AnEntryTextTheConfigurationHasNoKeyForFailsTheGeneration) {
    BuildKind(kVersionA, kNand);
    LoadFiles();
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        // Without the key, the detected flash type has nowhere to go, and the detection's check
        // fails.
        g_iniConfig.DeleteValue(kFwSection, L"0x104_4_FLASHTYPE");
    }
    EXPECT_EQ(Family().DetectFlashProperty(), 0);
    EXPECT_TRUE(log_.Has(L"CheckReached -> FLASHTYPE = 166434 did not reach the configuration\n"));
    EXPECT_FALSE(std::filesystem::exists(Image()));
    EXPECT_EQ(g_bNeedGenConfig, 1);
}

// A flash type or vendor number that is no number is refused like a missing one, never
// taken as 0: the detection fails and leaves the generation to the next drive, and the
// generation writes no image.  The time-drive entries carry the same vendor text, so that
// only the refusal stops the generation.
TEST_F(Qm4340ConfigTest, AFlashTypeOrVendorNumberThatIsNoNumberIsRefused) {
    struct Case {
        const char* flashType;
        const char* vendorNum;
        const wchar_t* line;
    };
    // "28A30" has hex letters but no 0x prefix, so it is neither decimal nor hex. "0x9BC3484G"
    // holds a digit that is not hex.
    const Case cases[] = {
        {"28A30", "0x9BC34843", L"MPTestOperationQM4340Sata::UpdateFlashParameterToConfig -> Get flash type fail\n"},
        {"166434", "0x9BC3484G",
         L"MPTestOperationQM4340Sata::UpdateFlashParameterToConfig -> Get flash vendor num fail\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        BuildKind(kVersionA, kNand);
        std::vector<FlashEntry> flash = kFlashEntries;
        flash[1].flashType = c.flashType;
        flash[1].vendorNum = c.vendorNum;
        std::vector<TimeDriveEntry> timeDrive = kTimeDriveEntries;
        for (TimeDriveEntry& e : timeDrive) e.vendorNum = c.vendorNum;
        optest::LoadGenerationFiles(folder_, ConfigText(), optest::FlashPropertyText(flash),
                                    optest::TimeDriveText(timeDrive), "config_4340.ini", TemplateText());
        log_.Clear();
        EXPECT_EQ(Family().DetectFlashProperty(), 0);
        EXPECT_TRUE(log_.Has(c.line));
        EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::DetectFlashProperty -> fail\n"));
        EXPECT_EQ(g_bNeedGenConfig, 1);
        // Cleared so that LastInfo reads the generation's own text.
        window_.sink.Clear();
        EXPECT_EQ(Family().AutoGenConfig(), 0);
        EXPECT_EQ(LastInfo(), std::wstring(kStep) + L" Fail");
        EXPECT_FALSE(std::filesystem::exists(Image()));
        EXPECT_EQ(g_bNeedGenConfig, 1);
    }
}

TEST_F(Qm4340ConfigTest, ADetectedFlashPropertyMakesTheConfigurationReady) {
    BuildKind(kVersionA, kNand);
    // With the flash property already detected, the generation only reports the configuration
    // ready.
    g_bFlashPropertyDetected = 1;
    EXPECT_EQ(Family().AutoGenConfig(), 1);
    // No waiting span and no read-ID: just the status text and the ready message.
    EXPECT_EQ(window_.sink.Numbers(), (std::vector<std::uint32_t>{WM_UPDATE_DEVICE_INFO, WM_CONFIG_READY}));
    EXPECT_EQ(LastInfo(), std::wstring(kStep) + L" Pass");
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::AutoGenConfig -> Config is ready\n"));
    EXPECT_EQ(Calls("VaLLFReadId", ""), 0u);
    EXPECT_FALSE(std::filesystem::exists(Image()));
}

// The RDT-result step on a drive whose flash is not known yet: the detection first, which
// makes the configuration ready, then every bank of the generated mapping is read.
TEST_P(Qm4340ConfigKinds, TheRdtResultStepDetectsTheFlashThenReadsEveryBank) {
    BuildKind(GetParam(), kNand);
    LoadFiles();
    // The flash is not known yet, so the step runs the detection before reading any bank.
    EXPECT_EQ(Family().RetriveRdtResult(), 1);
    EXPECT_EQ(window_.sink.Numbers(), (std::vector<std::uint32_t>{WM_START_WAITING, WM_CONFIG_READY,
                                                                  WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
    EXPECT_TRUE(Params(WM_CONFIG_READY) == (std::vector<MessageParams>{{1, 0, false}}));
    EXPECT_EQ(LastInfo(), L"-- Load Bad Block Info --  -> Pass");
    EXPECT_EQ(g_bNeedGenConfig, 0);
    // kNand places four dies on CH0 and two on CH1, which gives six banks.
    EXPECT_EQ(Family().m_nLocationCount, 6) << "the banks the detection found";
    EXPECT_EQ(Executes(), 6u) << "one RDT read per bank";
    EXPECT_FALSE(std::filesystem::exists(Image())) << "the detection writes no image";
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::RetriveRdtResult -> [DUT 0] Return: 1\n"));
}

}  // namespace
