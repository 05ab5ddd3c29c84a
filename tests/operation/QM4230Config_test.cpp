// QM4230 configuration generation on a simulated drive: from the flash IDs its NAND reports
// to the FW_SECTION values and "config.bin".
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "operation/FlashBankSettings.h"
#include "tests/operation/ConfigImage.h"
#include "tests/operation/FamilyConfigFixture.h"
#include "tests/operation/QM4230Fixture.h"
#include "tests/support/ConfigValues.h"

namespace {

using optest::FlashEntry;
using optest::IniKeys;
using optest::TimeDriveEntry;

constexpr const wchar_t* kStep = L"-- Step 00 -- Generate Config  ->";

// The default bench's QM4230 NAND: CH0-CH7 CE0-CE1 and CH0-CH3 CE2-CE3, CH7 CE1 another ID.
constexpr const char* kBenchNand =
    "NandPositions=*.0-1, 0-3.2-3\nFlashId=2c 84 64 3c a5 08 00 00, 7.1:2c 84 64 3c a5 09 00 00\n";

// The die-mapping keys of the first eight words stand in the configuration, those of the
// last eight only in the template.
IniKeys DieMappingKeys(int first, int last) {
    IniKeys keys;
    for (int k = first; k <= last; ++k)
        keys.push_back({plat::WideToNarrow(plat::Format(L"0x%03x_4_FC_DIE_MAPPING_CE%d", 0x790 + 4 * k, k)), "0"});
    return keys;
}

IniKeys ConfigFwKeys() {
    IniKeys keys = {{"0x000_4_Controller_Type", "0x4230"},   {"0x100_2_PageNumPerBlock", "0"},
                    {"0x102_2_BlockNumPerLun", "0"},        {"0x104_4_FLASHTYPE", "0"},
                    {"0x108_4_FlashVendorNum", "0"},        {"0x10c_1_IsIntelB0KB", "1"},
                    {"0x10d_1_CHNum", "0"},                 {"0x10e_1_CENum", "0"},
                    {"0x10f_1_CENumPerChannel", "0x44"},    {"0x110_4_SYS_BANKMAPPING", "0"},
                    {"0x118_8_MaxCapacity", "0"},           {"0x120_1_TimingMode", "0"},
                    {"0xc58_2_BankNum", "0"}};
    const IniKeys die = DieMappingKeys(0, 7);
    keys.insert(keys.end(), die.begin(), die.end());
    return keys;
}

std::string ConfigText(const IniKeys& fw = ConfigFwKeys()) {
    return optest::Section("AP_SECTION", {{"PRODUCT_TYPE", "vtx2212"}}) + optest::Section("FW_SECTION", fw) +
           optest::Section("TEST_PARAMETER", {{"FLASH_TYPE", "0x18A25"}, {"MAPPING_VALUE", "0xF6543210"}});
}

std::string TemplateText() {
    IniKeys fw = DieMappingKeys(8, 15);
    fw.push_back({"0x300_1_FromTemplate", "5"});
    fw.push_back({"0x10d_1_CHNum", "9"});  // the configuration has it: its value is the generated one
    return optest::Section("FW_SECTION", fw);
}

const std::vector<FlashEntry> kFlashEntries = {
    {"Toshiba", "98 3c 98 b3 76 72", "TH58TFT1DDLBA8H", "0x18A25", "0x0001003C", "3DT", 1152, 2956},
    {"Micron", "2c 84 64 3c a5 09", "MT29F2T08EMHAF-X", "0x28A31", "0x00028465", "3DT", 2304, 1048},
    {"Micron", "2c 84 64 3c a5", "MT29F2T08EMHAF", "0x28A30", "0x00028464", "3DT", 2304, 1048},
};

const std::vector<TimeDriveEntry> kTimeDriveEntries = {
    {"0x00028464", 23, 2, 1, 3840000000000, 8},  // another CE count
    {"0x00028464", 22, 1, 1, 1800000000000, 6},  // another die count
    {"0x00028465", 23, 1, 1, 3000000000000, 9},  // another vendor number
    {"0x00028464", 23, 1, 1, 1920000000000, 7},
};

class QM4230ConfigTest : public optest::QM4230Test {
protected:
    void LoadFiles(const std::string& config = ConfigText(),
                   const std::vector<FlashEntry>& flash = kFlashEntries,
                   const std::vector<TimeDriveEntry>& timeDrive = kTimeDriveEntries,
                   const std::string& templateText = TemplateText()) {
        optest::LoadGenerationFiles(folder_, config, optest::FlashPropertyText(flash),
                                    optest::TimeDriveText(timeDrive), "config_4230.ini", templateText);
    }
    std::filesystem::path Image() const { return folder_ / "config.bin"; }
    static std::wstring Test(const wchar_t* name) { return dctest::ConfigValue(kTestParameterSection, name); }

    optest::ScopedGenerationState state_;
};

// The bank numbers of the bench NAND, CH0 CE0 first: round-robin over the channels that
// hold the chosen ID, then the free positions numbered on in the same way.
constexpr std::array<std::uint8_t, 64> kBenchBankMap = {
    0, 8,  15, 19, 23, 31, 39, 47,  // CH0
    1, 9,  16, 20, 24, 32, 40, 48,  // CH1
    2, 10, 17, 21, 25, 33, 41, 49,  // CH2
    3, 11, 18, 22, 26, 34, 42, 50,  // CH3
    4, 12, 27, 35, 43, 51, 55, 59,  // CH4
    5, 13, 28, 36, 44, 52, 56, 60,  // CH5
    6, 14, 29, 37, 45, 53, 57, 61,  // CH6
    7, 30, 38, 46, 54, 58, 62, 63,  // CH7: CE1 answers another ID
};

TEST_F(QM4230ConfigTest, GenerationFromTheBenchNandWritesEveryValueIntoTheImage) {
    BuildQM4230(kBenchNand);
    LoadFiles();
    const std::size_t llfCalls = sim::TheBench().LlfCalls(key_).size();
    EXPECT_EQ(qm_->AutoGenConfig(), 1);
    EXPECT_GT(sim::TheBench().LlfCalls(key_).size(), llfCalls);  // the IDs were read from the drive
    EXPECT_EQ(g_bNeedGenConfig, 0);
    // A written image passes the step without a text of its own.
    EXPECT_EQ(window_.sink.Numbers(), (std::vector<std::uint32_t>{WM_START_WAITING, WM_STOP_WAITING}));
    EXPECT_EQ(qm_->m_byBankMap, kBenchBankMap);

    // Micron (1), 3DT (3), Bank0 CH0 CE0, Bank1 CH1 CE0.
    constexpr std::uint32_t kMapping = 0x01300106;
    cfgtest::Image want;
    want.Put(0x000, 4, 0x4230)
        .Put(0x100, 2, 2304)
        .Put(0x102, 2, 1048)
        .Put(0x104, 4, 0x28A30)
        .Put(0x108, 4, 0x00028464)
        .Put(0x10c, 1, 0)  // micron is no Intel B0 part
        .Put(0x10d, 1, 8)
        .Put(0x10e, 1, 4)
        .Put(0x10f, 1, 0x44)
        .Put(0x110, 4, kMapping)
        .Put(0x118, 8, 1920000000000)
        .Put(0x120, 1, 7)
        .Put(0x300, 1, 5)
        .Put(0xc58, 2, 23);
    for (std::size_t k = 0; k < 16; ++k)
        for (std::size_t b = 0; b < 4; ++b) want.Put(0x790 + 4 * k + b, 1, kBenchBankMap[4 * k + b]);
    EXPECT_EQ(cfgtest::FirstDifference(optest::ReadFile(Image()), want.bytes), "");

    EXPECT_EQ(Test(L"FLASH_TYPE"), L"0x28A30");
    EXPECT_EQ(Test(L"FLASH_VENDOR"), L"Micron");
    EXPECT_EQ(Test(L"FLASH_INFO"), L"MT29F2T08EMHAF");
    EXPECT_EQ(Test(L"MAPPING_VALUE"), L"0x01300106");
    EXPECT_EQ(qm_->m_uMappingValue, kMapping);
    EXPECT_EQ(qm_->m_uFlashTypeSetting, 0x28A30u);
    EXPECT_EQ(qm_->m_uFlashVendorNum, 0x00028464u);
    EXPECT_EQ(g_uFlashTypeValue, 0x28A30u);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::UpdateFlashParameterToConfig -> [DUT 0] Get flash type value: "
                         L"0x00028a30\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::UpdateFlashParameterToConfig -> [DUT 0] Get flash vendor num "
                         L"value: 0x00028464\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::UpdateTimeDriveSettingToConfig -> [DUT 0] Get drive capacity: "
                         L"1920000000000\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::UpdateBankSettingToConfig -> BlockNumPerLun: 0, LunNumPerCE: "
                         L"0, BankNum: 0, PageNumPerBlock: 0\n"));

    // A second drive's generation passes at once and touches neither drive nor image.
    std::filesystem::remove(Image());
    window_.sink.Clear();
    const std::size_t callsBefore = sim::TheBench().LlfCalls(key_).size();
    EXPECT_EQ(qm_->AutoGenConfig(), 1);
    EXPECT_EQ(sim::TheBench().LlfCalls(key_).size(), callsBefore);
    EXPECT_FALSE(std::filesystem::exists(Image()));
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{std::wstring(kStep) + L" Pass"});
}

TEST_F(QM4230ConfigTest, CeCountsGiveTheChannelCountTheLargestCountAndTheTimeDriveCeCount) {
    // CE counts 0, 2, 4, 0, 0, 0, 0, 1: seven banks.
    BuildQM4230("NandPositions=1.0-1, 2.0-3, 7.0\nFlashId=2c 84 64 3c a5 08 00 00\n");
    LoadFiles(ConfigText(), kFlashEntries,
              {{"0x00028464", 7, 2, 1, 2000000000000, 2}, {"0x00028464", 7, 1, 1, 1000000000000, 1}});
    EXPECT_EQ(qm_->DetectFlashPropertyUpdateConfig(), 1);
    EXPECT_EQ(qm_->m_nCeCount, (std::array<int, 8>{0, 2, 4, 0, 0, 0, 0, 1}));
    EXPECT_EQ(qm_->GetChNum(), 3);
    EXPECT_EQ(qm_->GetMaxCeNum(), 4);
    EXPECT_EQ(qm_->GetMinCeNum(), 1);
    EXPECT_EQ(Fw(L"0x10d_1_CHNum"), L"3");
    EXPECT_EQ(Fw(L"0x10e_1_CENum"), L"4");
    EXPECT_EQ(Fw(L"0xc58_2_BankNum"), L"7");
    EXPECT_EQ(Fw(L"0x118_8_MaxCapacity"), L"1000000000000");  // the entry of CE count 1
    EXPECT_EQ(Fw(L"0x120_1_TimingMode"), L"1");
    // Bank0 CH1 CE0, Bank1 CH2 CE0.
    EXPECT_EQ(Fw(L"0x110_4_SYS_BANKMAPPING"), L"0x1310206");
    EXPECT_TRUE(log_.Has(L"NandFlashConfig::GetTimeDriveIndex -> Get match FlashVendorNum: 0x00028464, total die: 7, "
                         L"ce num: 1\n"));
    // Slot 51 writes no image, and the generation is done for the run.
    EXPECT_FALSE(std::filesystem::exists(Image()));
    EXPECT_EQ(g_bNeedGenConfig, 0);
}

TEST_F(QM4230ConfigTest, BankMappingValueOfVendorStructureAndBanks) {
    const optest::BankMappingCase cases[] = {
        {"toshiba", "3DT", {1, 0}, 0x00300106},
        {"Toshiba", "3DT", {7, 3}, 0x00300736},
        {"SanDisk", "2DM", {1, 0}, 0x04000106},
        {"micron", "3DM", {2, 5}, 0x01100256},
        {"Intel", "2DT", {1, 0}, 0x01200106},
        {"HYNIX", "3DT", {1, 0}, 0x02300106},
        {"samsung", "3DT", {1, 0}, std::nullopt},
        {"toshiba", "3dt", {1, 0}, std::nullopt},  // structures compare with their case
        {"toshiba", "QLC", {1, 0}, std::nullopt},
        {"toshiba", "3DT", kNoBankLocation, std::nullopt},  // no later channel holds the ID
    };
    BuildQM4230();
    qm_->m_nBankNum = 2;
    qm_->m_nCeCount = {1, 1, 0, 0, 0, 0, 0, 0};
    IniKeys keys = ConfigFwKeys();
    const IniKeys templateOnly = DieMappingKeys(8, 15);
    keys.insert(keys.end(), templateOnly.begin(), templateOnly.end());
    optest::CheckBankMappingCases(*qm_, std::span(cases), keys, folder_, log_);
}

TEST_F(QM4230ConfigTest, ListLookupTakesTheFirstEntryBeginningTheIdAndTheIndexOneContainingIt) {
    BuildQM4230();
    LoadFiles(ConfigText(),
              {{"Micron", "64 3c a5 08", "CONTAINED", "0x1", "0x1", "3DT", 1, 1},
               {"Micron", "2c 84 64", "SHORT", "0x2", "0x2", "3DT", 1, 1},
               {"Micron", "2c 84 64 3c a5", "LONG", "0x3", "0x3", "3DT", 1, 1},
               {"Intel", "89 b4 78 32 aa", "ALIAS", "0x4", "0x4", "3DT", 1, 1}},
              kTimeDriveEntries, "");
    struct Case {
        const wchar_t* id;
        std::vector<int> list;  // entries beginning the ID
        int index;              // first entry contained in it, -1 for none
    };
    const Case cases[] = {
        {L"2c 84 64 3c a5 08 00 00", {1, 2}, 0},
        {L"2c 84 64 3c a6 00 00 00", {1}, 1},
        {L"ff 89 a4 64 32 aa 01 02", {3}, 3},  // the alias stands for the whole ID
        {L"89 a4 64 32 ab 00 00 00", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.id));
        qm_->m_szFlashId = c.id;
        EXPECT_EQ(qm_->GetFlashIndexList(), c.list.empty() ? 0 : 1);
        EXPECT_EQ(g_arrFlashIndexList, c.list);
        EXPECT_EQ(g_iCurFlashIndex, c.list.empty() ? -1 : c.list.front());
        int index = -1;
        EXPECT_EQ(qm_->GetFlashIndex(c.id, &index), c.index >= 0 ? 1 : 0);
        EXPECT_EQ(index, c.index);
    }
}

TEST_F(QM4230ConfigTest, OutsideEaModeTheDetectionTouchesNoFlash) {
    BuildQM4230(std::string(kBenchNand) + "Mode=normal\n");
    LoadFiles();
    optest::WriteFile(folder_ / "QM4230.bin", optest::Pattern(8192, 3));  // an SPI image it could write
    const auto spiBefore = Memory(0xBFC40000, 512);
    EXPECT_EQ(qm_->TryToDetectFlashProperty(), 0);  // slot 29 finds the drive outside EA mode
    EXPECT_EQ(qm_->m_bEaMode, 0);
    EXPECT_EQ(Calls("", "NvmeEraseNor"), 0u);
    EXPECT_EQ(Memory(0xBFC40000, 512), spiBefore);
    EXPECT_FALSE(log_.Has(L"DownloadSpi"));
    EXPECT_EQ(sim::TheBench().LlfCalls(key_).size(), 0u);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::DetectFlashProperty -> [DUT 0] Not in EA mode, the SPI flash is "
                         L"left as it is\n"));
    EXPECT_EQ(g_bFlashPropertyDetected, 0);
    EXPECT_EQ(g_bNeedGenConfig, 1);

    // In EA mode it reads the IDs and builds the bank map, and the generation still has to run.
    qm_->m_bEaMode = 1;
    EXPECT_EQ(qm_->DetectFlashProperty(), 1);
    EXPECT_EQ(qm_->m_nBankNum, 23);
    EXPECT_EQ(Calls("", "NvmeEraseNor"), 0u);
    EXPECT_EQ(g_bNeedGenConfig, 1);
}

TEST_F(QM4230ConfigTest, NothingIsDoneOnceTheConfigurationIsGenerated) {
    BuildQM4230(kBenchNand);
    LoadFiles();
    g_bNeedGenConfig = 0;
    qm_->m_bEaMode = 0;  // not even the refusal
    const std::pair<const char*, std::function<int()>> slots[] = {
        {"AutoGenConfig", [&] { return qm_->AutoGenConfig(); }},
        {"DetectFlashProperty", [&] { return qm_->DetectFlashProperty(); }},
        {"DetectFlashPropertyUpdateConfig", [&] { return qm_->DetectFlashPropertyUpdateConfig(); }},
    };
    for (const auto& [name, slot] : slots) {
        SCOPED_TRACE(name);
        EXPECT_EQ(slot(), 1);
    }
    EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u);
    EXPECT_FALSE(std::filesystem::exists(Image()));
    EXPECT_EQ(Fw(L"0x10d_1_CHNum"), L"0");
    EXPECT_FALSE(log_.Has(L"Not in EA mode"));
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{std::wstring(kStep) + L" Pass"});

    // A flash property detected before: the step is not even begun.
    g_bFlashPropertyDetected = 1;
    window_.sink.Clear();
    EXPECT_EQ(qm_->AutoGenConfig(), 1);
    EXPECT_EQ(window_.sink.Numbers(), std::vector<std::uint32_t>{WM_UPDATE_DEVICE_INFO});
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::AutoGenConfig -> [DUT 0] Config is ready\n"));
}

// Each way the chain fails: its log line, no image, and the next drive generates again.
TEST_F(QM4230ConfigTest, FailuresLeaveTheGenerationToTheNextDrive) {
    IniKeys withoutMapping = ConfigFwKeys();
    std::erase_if(withoutMapping, [](const auto& kv) { return kv.first == "0x110_4_SYS_BANKMAPPING"; });
    std::vector<FlashEntry> withoutStructure = kFlashEntries;
    withoutStructure[2].structure = "4DQ";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::wstring> lines;
    };
    const Case cases[] = {
        {"no drive",
         [&] { qm_->SetSsdDevice(nullptr); },
         {L"MPTestOperation::RetriveFlashInfo -> [DUT 0] Open device fail\n",
          L"MPTestOperationQM4230Nvme::DetectFlashPropertyUpdateConfig -> [DUT 0] RetriveFlashInfo fail\n"}},
        {"no flash table",
         [&] { NandFlashConfig::ClearFlashPropertyInfo(); },
         {L"NandFlashConfig::GetFlashIndexList -> Can not find any flash property info\n",
          L"MPTestOperationQM4230Nvme::DetectFlashPropertyUpdateConfig -> [DUT 0] "
          L"ParseIdToGetBankMappingGetFlashIndexList fail\n"}},
        {"no entry of the ID",
         [&] { LoadFiles(ConfigText(), {kFlashEntries[0]}); },
         {L"MPTestOperationQM4230Nvme::DetectFlashPropertyUpdateConfig -> [DUT 0] "
          L"ParseIdToGetBankMappingGetFlashIndexList fail\n"}},
        {"no time-drive entry of the geometry",
         [&] { LoadFiles(ConfigText(), kFlashEntries, {kTimeDriveEntries[0]}); },
         {L"MPTestOperationQM4230Nvme::UpdateTimeDriveSettingToConfig -> [DUT 0] No time driving setting find!\n",
          L"MPTestOperationQM4230Nvme::DetectFlashPropertyUpdateConfig -> [DUT 0] UpdateSettingToConfig fail\n"}},
        {"a generated value without its key",
         [&] { LoadFiles(ConfigText(withoutMapping)); },
         {L"UpdateConfigNumbers -> SYS_BANKMAPPING = 0x1300106 did not reach the configuration\n",
          L"MPTestOperationQM4230Nvme::DetectFlashPropertyUpdateConfig -> [DUT 0] UpdateSettingToConfig fail\n"}},
        {"a structure without code",
         [&] { LoadFiles(ConfigText(), withoutStructure); },
         {L"MPTestOperationQM4230Nvme::DetectFlashPropertyUpdateConfig -> [DUT 0] UpdateSettingToConfig fail\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildQM4230(kBenchNand);
        LoadFiles();
        c.arrange();
        log_.Clear();
        EXPECT_EQ(qm_->DetectFlashPropertyUpdateConfig(), 0);
        for (const std::wstring& line : c.lines) EXPECT_TRUE(log_.Has(line)) << plat::WideToNarrow(line);
        EXPECT_EQ(g_bNeedGenConfig, 1);
        qm_->SetSsdDevice(ssd_.get());
    }
}

TEST_F(QM4230ConfigTest, AFailedGenerationStepReportsFailAndWritesNoImage) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"no matching flash", [this] { LoadFiles(ConfigText(), {kFlashEntries[0]}); }},
        {"the image cannot be written", [this] { std::filesystem::create_directory(Image()); }},
    };
    for (const auto& [name, arrange] : cases) {
        SCOPED_TRACE(name);
        BuildQM4230(kBenchNand);
        LoadFiles();
        arrange();
        EXPECT_EQ(qm_->AutoGenConfig(), 0);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{std::wstring(kStep) + L" Fail"});
        EXPECT_FALSE(std::filesystem::is_regular_file(Image()));
        EXPECT_EQ(g_bNeedGenConfig, 1);
        std::filesystem::remove(Image());
    }
    // Once the files are right the next drive generates.
    BuildQM4230(kBenchNand);
    LoadFiles();
    EXPECT_EQ(qm_->AutoGenConfig(), 1);
    EXPECT_EQ(optest::ReadFile(Image()).size(), 4096u);
}

// A flash type or vendor number that is no number is refused like a missing one, never
// written into the image as 0.  The time-drive entry carries the same vendor text, so that
// only the refusal stops the generation.
TEST_F(QM4230ConfigTest, AFlashTypeOrVendorNumberThatIsNoNumberWritesNoImage) {
    struct Case {
        const char* flashType;
        const char* vendorNum;
        const wchar_t* line;
    };
    const Case cases[] = {
        {"28A30", "0x00028464",
         L"MPTestOperationQM4230Nvme::UpdateFlashParameterToConfig -> [DUT 0] Get flash type fail\n"},
        {"0x28A30", "0x2C8464G",
         L"MPTestOperationQM4230Nvme::UpdateFlashParameterToConfig -> [DUT 0] Get flash vendor num fail\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        BuildQM4230(kBenchNand);
        std::vector<FlashEntry> flash = kFlashEntries;
        flash[2].flashType = c.flashType;
        flash[2].vendorNum = c.vendorNum;
        std::vector<TimeDriveEntry> timeDrive = kTimeDriveEntries;
        for (TimeDriveEntry& e : timeDrive) e.vendorNum = c.vendorNum;
        LoadFiles(ConfigText(), flash, timeDrive);
        log_.Clear();
        EXPECT_EQ(qm_->AutoGenConfig(), 0);
        EXPECT_TRUE(log_.Has(c.line));
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{std::wstring(kStep) + L" Fail"});
        EXPECT_FALSE(std::filesystem::exists(Image()));
        EXPECT_EQ(g_bNeedGenConfig, 1);
        window_.sink.Clear();
    }
}

// A template the reader stopped in ends the generation before any update: no image, and
// the next drive generates again.
TEST_F(QM4230ConfigTest, ATemplateTheReaderStoppedInWritesNoImage) {
    BuildQM4230(kBenchNand);
    const std::string text = TemplateText();
    const std::size_t second = text.find('\n', text.find('\n') + 1) + 1;  // after the first key
    LoadFiles(ConfigText(), kFlashEntries, kTimeDriveEntries, text.substr(0, second) + "\t" + text.substr(second));
    log_.Clear();
    EXPECT_EQ(qm_->AutoGenConfig(), 0);
    EXPECT_TRUE(log_.Has(L"stopped at a bad line, nothing merged\n"));
    EXPECT_FALSE(log_.Has(L"Get flash type value")) << "no update ran";
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{std::wstring(kStep) + L" Fail"});
    EXPECT_FALSE(std::filesystem::exists(Image()));
    EXPECT_EQ(g_bNeedGenConfig, 1);
}

// The RDT-result step on a drive whose flash is not known yet: the detection first, which
// makes the configuration ready, then every bank of the mapping it made is read.
TEST_F(QM4230ConfigTest, TheRdtResultStepDetectsTheFlashThenReadsEveryBank) {
    // Seven positions of one ID: banks CH1 CE0, CH2 CE0, CH7 CE0, CH1 CE1, CH2 CE1, CH2 CE2, CH2 CE3.
    BuildQM4230("NandPositions=1.0-1, 2.0-3, 7.0\nFlashId=2c 84 64 3c a5 08 00 00\n");
    LoadFiles(ConfigText(), kFlashEntries, {{"0x00028464", 7, 1, 1, 1000000000000, 1}});
    EXPECT_EQ(qm_->RetriveRdtResult(), 1);
    EXPECT_EQ(window_.sink.Numbers(), (std::vector<std::uint32_t>{WM_START_WAITING, WM_CONFIG_READY,
                                                                  WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
    EXPECT_TRUE(Params(WM_CONFIG_READY) == (std::vector<MessageParams>{{1, 0, false}}));
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Load Bad Block Info --  -> Pass"});
    EXPECT_EQ(RdtSelectors(), (std::vector<std::uint32_t>{0x10, 0x20, 0x70, 0x11, 0x21, 0x22, 0x23}));
    EXPECT_EQ(qm_->m_nBankCount, 7);
    EXPECT_FALSE(std::filesystem::exists(Image())) << "the detection writes no image";
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::RetriveRdtResult -> [DUT 0] Return: 1\n"));
}

}  // namespace
