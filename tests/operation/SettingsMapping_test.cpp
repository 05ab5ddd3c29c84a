// The bank-mapping word the settings step of QM4120 (NVMe and SATA) and QM4230 writes is
// the MAPPING_VALUE of the configuration in use when the step runs, not the one the object
// was built under; a value that is no number writes nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "operation/NandFlashConfig.h"
#include "tests/operation/OperationFixture.h"

namespace {

constexpr std::uint32_t kSector = 0xBFC7FE00;

struct Family {
    const char* name;
    const char* family;
    const char* bus;
    int deviceType;
    std::uint8_t edition;
    std::size_t mappingOffset;  // of the family's bank-mapping word in the settings sector
    const wchar_t* function;
};
void PrintTo(const Family& f, std::ostream* out) { *out << f.name; }

const Family kFamilies[] = {
    {"QM4120Nvme", "QM4120", "NVMe", 0, 2, 0x1EC, L"MPTestOperation::WriteSettingToSip"},
    {"QM4120Sata", "QM4120", "SATA", 1, 2, 0x1EC, L"MPTestOperationQM4120Sata::WriteSettingToSip"},
    {"QM4230", "QM4230", "NVMe", 4, 0, 0x1E4, L"MPTestOperation::WriteSettingToSip"},
};

class SettingsMapping : public optest::OperationTest, public testing::WithParamInterface<Family> {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        NandFlashConfig::ClearConfigInfo();
    }
    void TearDown() override {
        NandFlashConfig::ClearConfigInfo();
        OperationTest::TearDown();
    }
    // A configuration file whose TEST_PARAMETER holds these lines, loaded as a Browse loads it.
    void Load(const std::string& name, const std::string& testParameters) {
        std::ofstream(folder_ / name, std::ios::binary)
            << "[AP_SECTION]\r\nLAN_ID=en_us\r\n[TEST_PARAMETER]\r\nRUN_BURNIN=0\r\n" << testParameters;
        ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(folder_.wide() + plat::NarrowToWide(name)), 1);
    }
    std::uint32_t Word(std::size_t offset) const {
        return sim::TheBench().ReadWord(key_, kSector + static_cast<std::uint32_t>(offset));
    }
};
INSTANTIATE_TEST_SUITE_P(Families, SettingsMapping, testing::ValuesIn(kFamilies),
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

}  // namespace
