// A SATA drive's vendor text (IDENTIFY words 129 to 135), by which the program tells the
// family of a drive whose model names none: the family's own unless the file gives one.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "device/VtxAtad.h"
#include "simulator/bench/Bench.h"

namespace {

using sim::Library;

std::string VendorText(int dev) {
    auto& b = sim::TheBench();
    const auto nodes = b.Nodes({Library::SATA, dev});
    if (!nodes || !VaOpenByInst(dev, nodes->device)) return "<not opened>";
    std::array<std::uint8_t, 512> id{};
    const int read = VaIdentify(512, id.data(), dev);
    VaClose(dev);
    if (!read) return "<no identify data>";
    std::string text;
    for (int w = 129; w < 136; ++w) {
        text += static_cast<char>(id[2 * w + 1]);
        text += static_cast<char>(id[2 * w]);
    }
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

TEST(VendorTextDefault, ASataDriveWithoutOneReportsItsFamilysAndOneGivenIsKept) {
    const char* drive = "Bus = SATA\nAttach = AHCI\nBlocks = 1048576\nModel = VX SA 512GB\n";
    sim::ScopedBench bench(std::string("[a]\nFamily = QM4340\n") + drive + "[b]\nFamily = QM4450\n" + drive +
                           "[c]\nFamily = QM4120\n" + drive + "[d]\nFamily = QM4340\n" + drive +
                           "VendorText = OWN_TEXT\n[e]\nFamily = QM4450\n" + drive + "VendorText =\n");
    ASSERT_TRUE(bench.result().ok) << std::string(bench.result().error.begin(), bench.result().error.end());
    const std::string expected[] = {"VX_QM4340", "VX_QM4450", "VX_QM4120", "OWN_TEXT", ""};
    for (int dev = 0; dev < 5; ++dev) EXPECT_EQ(VendorText(dev), expected[dev]) << "drive " << dev;
}

}  // namespace
