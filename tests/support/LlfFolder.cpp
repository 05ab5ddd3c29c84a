#include "tests/support/LlfFolder.h"

#include <fstream>

namespace dctest {

std::vector<std::uint8_t> WriteLlfFolder(const std::filesystem::path& folder) {
    std::ofstream ini(folder / "llf_config.ini", std::ios::binary);
    ini << "[AP_SECTION]\r\nLAN_ID=en_us\r\n[FW_SECTION]\r\n0x00a_2_PID=0x2211\r\n"
           "0x040_24_Serial_Number=\"VXSN00000000000000000001\"\r\n0x790_4_FC_DIE_MAPPING_CE0=0x0E040A02\r\n"
           "[TEST_PARAMETER]\r\nLLF_INIT_TIMEOUT=20\r\n";
    // Never zero, so a block left unwritten shows.
    std::vector<std::uint8_t> ramCode(1000);
    for (std::size_t i = 0; i < ramCode.size(); ++i) ramCode[i] = static_cast<std::uint8_t>(1 + (i * 7 + 217) % 251);
    std::ofstream ram(folder / "banka1_llf.ram", std::ios::binary);
    ram.write(reinterpret_cast<const char*>(ramCode.data()), static_cast<std::streamsize>(ramCode.size()));
    return ramCode;
}

}  // namespace dctest
