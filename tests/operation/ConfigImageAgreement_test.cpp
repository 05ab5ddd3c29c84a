// The NVMe library's conversion of an LLF configuration INI and the program's own writer
// of the configuration image are written independently; for the same INI they must give
// the same 4096 bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "device/VtxNvmed.h"
#include "foundation/IniFile.h"
#include "operation/NandFlashConfig.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/operation/OperationFixture.h"
#include "tests/support/TempFolder.h"

namespace {

class ConfigImageAgreement : public ::testing::Test {
protected:
    void TearDown() override {
        plat::CriticalSectionLock lock(g_csIniConfig);
        g_arrConfigItem.clear();
    }
    // Writes the FW_SECTION lines as an INI, has the library convert it, builds the item
    // table from the same keys and writes the program's image.
    void Convert(const std::string& fwLines, std::vector<std::uint8_t>& library, std::vector<std::uint8_t>& own) {
        const auto ini = folder_ / "llf.ini";
        std::ofstream(ini, std::ios::binary) << "[AP_SECTION]\r\nLAN_ID=en_us\r\n[FW_SECTION]\r\n" << fwLines;
        const std::string libraryOut = (folder_ / "lib.bin").string();
        ASSERT_EQ(NvmeConfigToBin(ini.string().c_str(), libraryOut.c_str()), 1);
        library = optest::ReadFile(libraryOut);

        CIniFile doc(plat::NarrowToWide(ini.string()));
        ASSERT_TRUE(doc.ReadFromFile());
        const unsigned section = static_cast<unsigned>(doc.FindKeyIndex(L"FW_SECTION"));
        plat::CriticalSectionLock lock(g_csIniConfig);
        g_arrConfigItem.clear();
        for (unsigned v = 0; v < doc.NumValuesAt(section); ++v) {
            ConfigItem item;
            ASSERT_EQ(NandFlashConfig::ParseConfigItemName(plat::WideToNarrow(doc.ValueNameAt(section, v)),
                                                           plat::WideToNarrow(doc.GetValueAt(section, v, L"")), &item),
                      1);
            g_arrConfigItem.push_back(item);
        }
        ASSERT_EQ(NandFlashConfig::ConfigToBin(folder_.wide() + L"own.bin"), 1);
        own = optest::ReadFile(folder_ / "own.bin");
    }

    sim::ScopedBench bench_;
    dctest::TempFolder folder_;
};

TEST_F(ConfigImageAgreement, TheTwoImagesAreEqual) {
    const char* inis[] = {
        "",
        "0x790_4_FC_DIE_MAPPING_CE0=0x0E040A02\r\n0xc58_2_BankNum=16\r\n",
        "0x00a_2_PID=0x2211\r\n0x00c_2_SVID=0x1D9F\r\n0x100_1_PCIE_Speed=0x42\r\n0x102_1_pmenable=1\r\n",
        "0x040_24_Serial_Number=\"VXSN00000000000000000001\"\r\n0x010_40_Model_Name=\"VX \"\"QUOTED\"\" NAME\"\r\n",
        "0x200_8_MaxCapacity=0x1122334455667788\r\n0x208_6_Wide=1099511627775\r\n",
        "0x300_4_A=0xFFFFFFFF\r\n0x302_4_B=0x11223344\r\n",  // overlapping: the later wins
        "0x400_3_Spaced= 0x123456 \r\n0xFFC_4_Last=4294967295\r\n0x050_2_Empty=\"\"\r\n",
        "0X20_1_UpperPrefix=0X7F\r\n0x21_5_Short=\"AB\"\r\n",
    };
    for (const char* lines : inis) {
        SCOPED_TRACE(lines);
        std::vector<std::uint8_t> library, own;
        Convert(lines, library, own);
        ASSERT_EQ(library.size(), 4096u);
        EXPECT_EQ(library, own);
    }
}

TEST_F(ConfigImageAgreement, TheLibraryRefusesWhatTheItemTableRefuses) {
    const char* bad[] = {
        "0x790_4_X=\"open\r\n",         // a quote at one end only
        "0x790_4_X=\r\n",               // no value
        "0x790_9_X=1\r\n",              // a number wider than 8 bytes
        "0xFFE_4_X=1\r\n",              // past the end of the image
        "790_4_X=1\r\n",                // no 0x
        "0x790_4_X=0x100000000\r\n",    // more than the 32 bits of a short field
        "0x790_4_X=12ab\r\n",           // not a number
    };
    for (const char* lines : bad) {
        SCOPED_TRACE(lines);
        const auto ini = folder_ / "bad.ini";
        std::ofstream(ini, std::ios::binary) << "[FW_SECTION]\r\n" << lines;
        const std::string out = (folder_ / "bad.bin").string();
        EXPECT_EQ(NvmeConfigToBin(ini.string().c_str(), out.c_str()), 0);
    }
    EXPECT_EQ(NvmeConfigToBin((folder_ / "none.ini").string().c_str(), (folder_ / "x.bin").string().c_str()), 0);
}

}  // namespace
