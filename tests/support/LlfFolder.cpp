/*
 * Writes the LLF firmware folder used in tests: a configuration INI in three sections with CRLF
 * line ends, and a patterned RAM code whose bytes are returned to the caller.
 */
#include "tests/support/LlfFolder.h"

#include <fstream>

#include "tests/support/FileBytes.h"

namespace dctest {

std::vector<std::uint8_t> WriteLlfFolder(const std::filesystem::path& folder) {
    // Binary mode keeps the explicit \r\n endings byte for byte, with no newline translation.
    std::ofstream ini(folder / "llf_config.ini", std::ios::binary);
    ini << "[AP_SECTION]\r\nLAN_ID=en_us\r\n[FW_SECTION]\r\n0x00a_2_PID=0x2211\r\n"
           "0x040_24_Serial_Number=\"VXSN00000000000000000001\"\r\n0x790_4_FC_DIE_MAPPING_CE0=0x0E040A02\r\n"
           "[TEST_PARAMETER]\r\nLLF_INIT_TIMEOUT=20\r\n";
    // Never zero, so a block left unwritten shows.
    const std::vector<std::uint8_t> ramCode = Pattern(1000, 7);
    WriteFile(folder / "banka1_llf.ram", ramCode);
    return ramCode;
}

}  // namespace dctest
