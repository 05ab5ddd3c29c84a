// The settings step and the fuse step write the values of the configuration in use when
// they run, not those of the configuration the object was built under: the bank mapping
// of QM4120 (NVMe and SATA) and QM4230, the link and identifier words, the flash-type
// choice of PROGRAM_EFUSE and the QM4340 family's low-power value, in the settings sector
// and in the one-time fuses.  A text that gives no value writes and burns nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "operation/NandFlashConfig.h"
#include "operation/families/MPTestOperationQM4120Nvme.h"
#include "tests/operation/OperationFixture.h"

namespace {

constexpr std::uint32_t kSector = 0xBFC7FE00;
constexpr std::uint32_t kFlashType = 0x00018A25;
constexpr std::uint32_t kGeneratedMapping = 0x00300106;  // what a generation left, where the family takes that
constexpr std::uint32_t kErased = 0xFFFFFFFF;

struct Family {
    const char* name;
    const char* family;
    const char* bus;
    int deviceType;
    std::uint8_t edition;
    std::size_t mappingOffset;  // of the family's bank-mapping word in the settings sector
    const wchar_t* function;
    // The other words of the sector the step writes (0: none of that kind).
    std::size_t linkOffset, identifierOffset, lowPowerOffset;
    bool flashTypeLeftToEfuse;  // PROGRAM_EFUSE leaves the sector's flash type erased
    bool generatedMapping;      // the bank mapping is the generation's, not MAPPING_VALUE
    std::wstring_view keys;     // the keys the settings step reads, each between blanks
    // The fuse step: its name, the eFuse words of flash type, bank mapping and low power
    // (0: none), none at all where the family's drive has no fuses to burn.
    const wchar_t* fuseFunction;
    int flashTypeFuse, mappingFuse, lowPowerFuse;
};
void PrintTo(const Family& f, std::ostream* out) { *out << f.name; }

constexpr std::wstring_view kBaseKeys =
    L" PROGRAM_EFUSE 0x00a_2_PID 0x100_1_PCIE_Speed 0x102_1_pmenable 0x00c_2_SVID 0x00e_2_SPID MAPPING_VALUE ";
constexpr const wchar_t* kBaseFuse = L"MPTestOperation::WriteSettingToEfuse";
constexpr const wchar_t* kQm4340Fuse = L"MPTestOperationQM4340Sata::WriteSettingToEfuse";

const Family kFamilies[] = {
    {"QM4120Nvme", "QM4120", "NVMe", 0, 2, 0x1EC, L"MPTestOperation::WriteSettingToSip", 0x1E4, 0x1E8, 0, true, false,
     kBaseKeys, kBaseFuse, 4, 0, 0},
    {"QM4120Sata", "QM4120", "SATA", 1, 2, 0x1EC, L"MPTestOperationQM4120Sata::WriteSettingToSip", 0, 0, 0, true,
     false, L" PROGRAM_EFUSE MAPPING_VALUE ", kBaseFuse, 4, 0, 0},
    {"QM4230", "QM4230", "NVMe", 4, 0, 0x1E4, L"MPTestOperation::WriteSettingToSip", 0, 0x1E8, 0, true, false,
     L" PROGRAM_EFUSE 0x00c_2_SVID 0x00e_2_SPID MAPPING_VALUE ", nullptr, 0, 0, 0},
    {"QM4340A", "QM4340", "SATA", 2, 0, 0x1E4, L"MPTestOperationQM4340Sata::WriteSettingToSip", 0, 0, 0x1E8, false,
     true, L" LOW_POWER ", kQm4340Fuse, 2, 4, 24},
    {"QM4340B", "QM4340", "SATA", 2, 1, 0x1E4, L"MPTestOperationQM4340Sata::WriteSettingToSip", 0, 0, 0x1E8, false,
     true, L" LOW_POWER ", kQm4340Fuse, 2, 4, 24},
    {"QM4450", "QM4450", "SATA", 3, 0, 0x1E4, L"MPTestOperationQM4340Sata::WriteSettingToSip", 0, 0, 0x1E8, false,
     true, L" LOW_POWER ", kQm4340Fuse, 2, 4, 24},
};
std::vector<Family> FamiliesWhere(bool (*pick)(const Family&)) {
    std::vector<Family> out;
    for (const Family& f : kFamilies)
        if (pick(f)) out.push_back(f);
    return out;
}
bool ReadsMappingValue(const Family& f) { return !f.generatedMapping; }

class SettingsStep : public optest::OperationTest, public testing::WithParamInterface<Family> {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        NandFlashConfig::ClearConfigInfo();
    }
    void TearDown() override {
        NandFlashConfig::ClearConfigInfo();
        g_uFlashTypeValue = 0;
        OperationTest::TearDown();
    }
    // A configuration file with these TEST_PARAMETER and FW_SECTION lines, loaded as a
    // Browse loads it.
    void Load(const std::string& name, const std::string& testParameters, const std::string& fwSection = "") {
        std::ofstream(folder_ / name, std::ios::binary)
            << "[AP_SECTION]\r\nLAN_ID=en_us\r\n[TEST_PARAMETER]\r\nRUN_BURNIN=0\r\n" << testParameters
            << "[FW_SECTION]\r\n" << fwSection;
        ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(folder_.wide() + plat::NarrowToWide(name)), 1);
    }
    // The family's object, built by the worker's table under the configuration loaded now,
    // on a drive that the scan gave its type and edition.
    void BuildFamily(const Family& f) {
        BuildByTable(f.family, f.bus, f.deviceType, f.edition, "Edition=" + std::to_string(f.edition) + "\n");
        if (HasFatalFailure()) return;
        ssd_->m_nIcVersion = f.deviceType;
        ssd_->m_nIcEdition = f.edition;
    }
    // The configuration in use after the build; the generation of the family's bank
    // mapping, where it has one, is of that configuration too.
    void LoadInUse(const Family& f, const std::string& testParameters, const std::string& fwSection) {
        Load("in_use.ini", testParameters, fwSection);
        if (f.generatedMapping) NandFlashConfig::SetGeneratedMappingValue(kGeneratedMapping);
        g_uFlashTypeValue = kFlashType;
    }
    // Every word of the sector's last 32 bytes made different from what a step writes.
    void SeedWords() {
        for (std::size_t at = 0x1E0; at < 0x200; at += 4)
            ASSERT_TRUE(sim::TheBench().WriteWord(key_, kSector + static_cast<std::uint32_t>(at), 0x5A5A0000u + at));
    }
    std::uint32_t Word(std::size_t offset) const {
        return sim::TheBench().ReadWord(key_, kSector + static_cast<std::uint32_t>(offset));
    }
    // An eFuse word as the drive's own read gives it.
    std::uint32_t Fused(int word) {
        std::uint32_t value = 0xDEAD;
        EXPECT_NE(ssd_->DeviceOpen(), 0);
        EXPECT_NE(ssd_->DeviceReadEfuse(word, value), 0) << word;
        ssd_->DeviceClose();
        return value;
    }
    unsigned Opens() const { return sim::TheBench().Opens(key_).opens; }
    void ClearRecords() {
        log_.Clear();
        window_.sink.Clear();
    }
};

// The configuration the objects are built under: every value other than the one in use.
const std::string kBuiltTest = "PROGRAM_EFUSE=1\r\nMAPPING_VALUE=0x11111111\r\nLOW_POWER=0x11111111\r\n";
const std::string kBuiltTestNoEfuse = "PROGRAM_EFUSE=0\r\nMAPPING_VALUE=0x11111111\r\nLOW_POWER=0x11111111\r\n";
const std::string kBuiltFw =
    "0x00a_2_PID=0x1111\r\n0x00c_2_SVID=0x1112\r\n0x00e_2_SPID=0x1113\r\n0x100_1_PCIE_Speed=0x11\r\n"
    "0x102_1_pmenable=1\r\n";

using SettingsMapping = SettingsStep;
INSTANTIATE_TEST_SUITE_P(Families, SettingsMapping, testing::ValuesIn(FamiliesWhere(ReadsMappingValue)),
                         [](const testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Families, SettingsStep, testing::ValuesIn(kFamilies),
                         [](const testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

TEST_P(SettingsMapping, TheStepWritesTheMappingOfTheConfigurationInUseOrNothing) {
    const Family& f = GetParam();
    struct Case {
        const char* line;  // MAPPING_VALUE of the configuration loaded after the build
        bool written;
        std::uint32_t word;
    };
    const Case cases[] = {
        {"MAPPING_VALUE=0x22222222\r\n", true, 0x22222222},
        {"MAPPING_VALUE= 0X2222222A \r\n", true, 0x2222222A},
        {"", true, 0xF6543210},  // no key: its default
        {"MAPPING_VALUE=22222222\r\n", false, 0},  // no 0x: the hexadecimal reader would take 0
        {"MAPPING_VALUE=0x2222zz22\r\n", false, 0},
        {"MAPPING_VALUE=0x122222222\r\n", false, 0},  // wider than the word
        {"MAPPING_VALUE=\r\n", false, 0},
        {"MAPPING_VALUE=-0x22\r\n", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        Load("built_under.ini", "MAPPING_VALUE=0x11111111\r\n");
        BuildByTable(f.family, f.bus, f.deviceType, f.edition);
        if (HasFatalFailure()) return;
        ASSERT_EQ(op_->m_uMappingValue, 0x11111111u) << "the object read the configuration it was built under";
        Load("in_use.ini", c.line);
        if (HasFatalFailure()) return;
        for (std::size_t at = 0x1E0; at < 0x200; at += 4)
            ASSERT_TRUE(sim::TheBench().WriteWord(key_, kSector + static_cast<std::uint32_t>(at), 0x5A5A0000u + at));
        const unsigned opens = sim::TheBench().Opens(key_).opens;
        log_.Clear();
        window_.sink.Clear();

        EXPECT_EQ(op_->WriteSettingToSip(), c.written ? 1 : 0);
        if (c.written) {
            EXPECT_EQ(Word(f.mappingOffset), c.word);
            EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set Flash Type  -> Pass");
            continue;
        }
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, opens) << "the drive is not opened";
        for (std::size_t at = 0x1E0; at < 0x200; at += 4) EXPECT_EQ(Word(at), 0x5A5A0000u + at) << std::hex << at;
        EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set Flash Type  -> Fail");
        EXPECT_TRUE(log_.Has(std::wstring(f.function) + L" -> [DUT 0] MAPPING_VALUE \"") &&
                    log_.Has(L"\" is no hexadecimal number, nothing written\n"))
            << plat::WideToNarrow(log_.text);
    }
}

TEST_P(SettingsStep, EveryWordTheStepWritesIsOfTheConfigurationInUse) {
    const Family& f = GetParam();
    struct Case {
        const char* name;
        const std::string* builtTest;  // TEST_PARAMETER of the configuration the object is built under
        std::string test, fw;          // of the configuration in use
        bool programEfuse;
        std::uint32_t link, identifier, mapping, lowPower;
    };
    const Case cases[] = {
        {"every key anew", &kBuiltTest,
         "PROGRAM_EFUSE=0\r\nMAPPING_VALUE=0x22222222\r\nLOW_POWER=0x22222224\r\n",
         "0x00a_2_PID=0x2201\r\n0x00c_2_SVID=0x2202\r\n0x00e_2_SPID=0x2203\r\n0x100_1_PCIE_Speed=0x22\r\n"
         "0x102_1_pmenable=2\r\n",
         false, 0x54222201, 0x22022203, 0x22222222, 0x22222224},
        // The object's copies hold the values of the build, the step the defaults.
        {"no key at all", &kBuiltTest, "", "", false, 0x50422211, 0x1D9F2211, 0xF6543210, kErased},
        {"the eFuse takes the flash type now", &kBuiltTestNoEfuse,
         "PROGRAM_EFUSE=2\r\nMAPPING_VALUE= 0X2222222A \r\nLOW_POWER=0xFFFFFFE5\r\n",
         "0x00a_2_PID= 0X2201 \r\n0x00c_2_SVID=0x2202\r\n0x00e_2_SPID=0xFFFF\r\n0x100_1_PCIE_Speed=0x22\r\n"
         "0x102_1_pmenable=0x3\r\n",
         true, 0x56222201, 0x2202FFFF, 0x2222222A, 0xFFFFFFE5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load("built_under.ini", *c.builtTest, kBuiltFw);
        BuildFamily(f);
        if (HasFatalFailure()) return;
        ASSERT_EQ(op_->m_fwSetting.pid, 0x1111) << "the object read the configuration it was built under";
        LoadInUse(f, c.test, c.fw);
        SeedWords();
        if (HasFatalFailure()) return;
        ClearRecords();

        EXPECT_EQ(op_->WriteSettingToSip(), 1);
        EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set Flash Type  -> Pass");
        EXPECT_EQ(Word(0x1E0), f.flashTypeLeftToEfuse && c.programEfuse ? kErased : kFlashType);
        EXPECT_EQ(Word(f.mappingOffset), f.generatedMapping ? kGeneratedMapping : c.mapping);
        std::vector<std::size_t> written{0x1E0, f.mappingOffset};
        for (const auto& [offset, value] :
             {std::pair{f.linkOffset, c.link}, std::pair{f.identifierOffset, c.identifier},
              std::pair{f.lowPowerOffset, c.lowPower}}) {
            if (!offset) continue;
            EXPECT_EQ(Word(offset), value) << std::hex << offset;
            written.push_back(offset);
        }
        for (std::size_t at = 0x1E0; at < 0x200; at += 4)
            if (std::find(written.begin(), written.end(), at) == written.end()) {
                EXPECT_EQ(Word(at), 0x5A5A0000u + at) << "a word of no setting, " << std::hex << at;
            }
    }
}

TEST_P(SettingsStep, AValueThatDoesNotParseWritesNothingAndOpensNoDrive) {
    const Family& f = GetParam();
    struct Case {
        const wchar_t* key;
        const char* text;
        const wchar_t* form;  // what the log line says the text is not
    };
    const Case cases[] = {
        {L"PROGRAM_EFUSE", "yes", L"number"},  // the Boolean reader would take it as not set
        {L"PROGRAM_EFUSE", "-1", L"number"},
        {L"0x00a_2_PID", "2201", L"hexadecimal number of 16 bits"},  // no 0x: the hexadecimal reader takes 0
        {L"0x00a_2_PID", "0x12201", L"hexadecimal number of 16 bits"},  // the field would keep 0x2201
        {L"0x00c_2_SVID", "0x22zz", L"hexadecimal number of 16 bits"},
        {L"0x00e_2_SPID", "", L"hexadecimal number of 16 bits"},
        {L"0x100_1_PCIE_Speed", "0x", L"hexadecimal number of 16 bits"},
        {L"0x102_1_pmenable", "one", L"number of 8 bits"},
        {L"0x102_1_pmenable", "256", L"number of 8 bits"},  // the field would keep 0
        {L"MAPPING_VALUE", "0x2222zz22", L"hexadecimal number"},
        {L"LOW_POWER", "-27", L"hexadecimal number"},
        {L"LOW_POWER", "0x1FFFFFFFF", L"hexadecimal number"},
    };
    for (const Case& c : cases) {
        const std::string key = plat::WideToNarrow(c.key);
        SCOPED_TRACE(key + "=" + c.text);
        const bool fw = key.starts_with("0x");
        const std::string line = key + "=" + c.text + "\r\n";
        Load("built_under.ini", kBuiltTest, kBuiltFw);
        BuildFamily(f);
        if (HasFatalFailure()) return;
        LoadInUse(f, fw ? "" : line, fw ? line : "");
        SeedWords();
        if (HasFatalFailure()) return;
        const unsigned opens = Opens();
        ClearRecords();

        const int result = op_->WriteSettingToSip();
        if (f.keys.find(L" " + std::wstring(c.key) + L" ") == std::wstring_view::npos) {
            // A sector without the key's word needs no such key.
            EXPECT_EQ(result, 1);
            EXPECT_FALSE(log_.Has(L" is no ")) << plat::WideToNarrow(log_.text);
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Opens(), opens) << "the drive is not opened";
        for (std::size_t at = 0x1E0; at < 0x200; at += 4) EXPECT_EQ(Word(at), 0x5A5A0000u + at) << std::hex << at;
        EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set Flash Type  -> Fail");
        EXPECT_TRUE(log_.Has(std::wstring(f.function) + L" -> [DUT 0] " + c.key + L" \"" + plat::NarrowToWide(c.text) +
                             L"\" is no " + c.form + L", nothing written\n"))
            << plat::WideToNarrow(log_.text);
    }
}

// ---- the one-time fuses -------------------------------------------------------------------

bool Fuses(const Family& f) { return f.fuseFunction != nullptr; }

class FuseStep : public SettingsStep {};
INSTANTIATE_TEST_SUITE_P(Families, FuseStep, testing::ValuesIn(FamiliesWhere(Fuses)),
                         [](const testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

TEST_P(FuseStep, TheFuseStepBurnsTheConfigurationInUseOrNothing) {
    const Family& f = GetParam();
    struct Case {
        const char* test;    // TEST_PARAMETER of the configuration in use
        int refusedWord;     // the word the failure names; 0: the step passes
        std::uint32_t lowPower;  // burnt into the low-power word when the step passes
        const wchar_t* log;  // the refusal's line after the function and DUT
    };
    const Case cases[] = {
        {"PROGRAM_EFUSE=1\r\nLOW_POWER=0x22222224\r\n", 0, 0x22222224, nullptr},
        // No LOW_POWER: its default, which is no value to burn.
        {"PROGRAM_EFUSE=1\r\n", 0, 0, nullptr},
        {"PROGRAM_EFUSE=1\r\nLOW_POWER=-27\r\n", f.lowPowerFuse, 0,
         L"LOW_POWER \"-27\" is no hexadecimal number, nothing burnt\n"},
        {"PROGRAM_EFUSE=1\r\nLOW_POWER=0x1FFFFFFE5\r\n", f.lowPowerFuse, 0,
         L"LOW_POWER \"0x1FFFFFFE5\" is no hexadecimal number, nothing burnt\n"},
        {"PROGRAM_EFUSE=yes\r\nLOW_POWER=0x22222224\r\n", f.flashTypeFuse, 0,
         L"PROGRAM_EFUSE \"yes\" is no number, nothing burnt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        Load("built_under.ini", kBuiltTestNoEfuse, kBuiltFw);
        BuildFamily(f);
        if (HasFatalFailure()) return;
        LoadInUse(f, c.test, "");
        if (HasFatalFailure()) return;
        const unsigned opens = Opens();
        ClearRecords();

        // A family without a low-power fuse reads no LOW_POWER.
        const bool refused = c.refusedWord != 0;
        const int result = op_->WriteSettingToEfuse();
        const unsigned opensOfStep = Opens() - opens;
        const std::wstring info = LastInfo();
        const std::uint32_t flashTypeWord = Fused(f.flashTypeFuse);
        if (!refused) {
            EXPECT_EQ(result, 1);
            EXPECT_EQ(info, L"-- Step 00 -- Set Flash Type  -> Pass");
            EXPECT_TRUE(log_.Has(std::wstring(f.fuseFunction) + L" -> [DUT 0] ProgramEfuse: 1\n"));
            EXPECT_EQ(flashTypeWord, kFlashType);
            if (f.mappingFuse) {
                EXPECT_EQ(Fused(f.mappingFuse), kGeneratedMapping);
            }
            if (f.lowPowerFuse) {
                EXPECT_EQ(Fused(f.lowPowerFuse), c.lowPower);
            }
            continue;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(opensOfStep, 0u) << "the drive is not opened";
        EXPECT_EQ(info, L"-- Step 00 -- Set Flash Type  -> Write efuse(" + std::to_wstring(c.refusedWord) + L") fail");
        EXPECT_TRUE(log_.Has(std::wstring(f.fuseFunction) + L" -> [DUT 0] " + c.log)) << plat::WideToNarrow(log_.text);
        EXPECT_EQ(flashTypeWord, 0u) << "nothing burnt";
        for (const int word : {f.mappingFuse, f.lowPowerFuse}) {
            if (word) {
                EXPECT_EQ(Fused(word), 0u) << "word " << word;
            }
        }
    }
}

// The flows' flash-type step, which only a flow reaches otherwise.
class FlashTypeStepOperation : public MPTestOperationQM4120Nvme {
public:
    using MPTestOperation::SetFlashTypeStep;
};

class FlashTypeChoice : public SettingsStep {};

TEST_F(FlashTypeChoice, TheConfigurationInUseDecidesWhetherTheFuseIsBurnt) {
    struct Case {
        const std::string* builtTest;
        const char* test;  // of the configuration in use
        int result;
        const wchar_t* info;
        std::uint32_t fused;
        const wchar_t* refusal;  // the log line of a refused value
    };
    const Case cases[] = {
        {&kBuiltTestNoEfuse, "PROGRAM_EFUSE=1\r\n", 1, L"-- Step 00 -- Set Flash Type  -> Pass", kFlashType, nullptr},
        // The flash type is to be checked, not burnt: the sector holds it.
        {&kBuiltTest, "PROGRAM_EFUSE=0\r\n", 1, L"-- Step 00 -- Check Flash Type  -> Pass", 0, nullptr},
        {&kBuiltTest, "", 1, L"-- Step 00 -- Check Flash Type  -> Pass", 0, nullptr},
        {&kBuiltTest, "PROGRAM_EFUSE=on\r\n", 0, L"-- Step 00 -- Set Flash Type  -> Fail", 0,
         L"MPTestOperation::SetFlashTypeStep -> [DUT 0] PROGRAM_EFUSE \"on\" is no number, nothing burnt\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.test);
        Load("built_under.ini", *c.builtTest, kBuiltFw);
        BuildDrive("QM4120", "NVMe", "");
        if (HasFatalFailure()) return;
        ssd_->m_nIcVersion = VtxSSD::kTypeQM4120Nvme;
        auto op = std::make_unique<FlashTypeStepOperation>();
        FlashTypeStepOperation& step = *op;
        op_ = std::move(op);
        op_->ResetRdtInfo();
        op_->ResetFlashInfo();
        op_->ResetOperation(0);
        op_->InitOperation();
        op_->SetSsdDevice(ssd_.get());
        LoadInUse(kFamilies[0], c.test, "");
        ASSERT_TRUE(sim::TheBench().WriteWord(key_, kSector + 0x1E0, kFlashType));
        const unsigned opens = Opens();
        ClearRecords();

        EXPECT_EQ(step.SetFlashTypeStep(), c.result);
        EXPECT_EQ(LastInfo(), c.info);
        if (c.refusal) {
            EXPECT_EQ(Opens(), opens) << "the drive is not opened";
            EXPECT_TRUE(log_.Has(c.refusal)) << plat::WideToNarrow(log_.text);
        }
        EXPECT_EQ(Fused(4), c.fused);
    }
}

}  // namespace
