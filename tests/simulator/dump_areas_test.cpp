// The debug areas a host dumps: the GV and FP memory areas hold their patterns from the
// drive's start, and the vendor LBA read (only it) reaches the area past the capacity on
// the families that keep one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device/VtxAtad.h"
#include "device/VtxNvmed.h"
#include "simulator/bench/Bench.h"
#include "simulator/firmware/DumpAreas.h"

namespace {

using sim::DumpArea;
using sim::Library;

// Every bench section below declares Blocks=4096, and the vendor addresses in
// VendorReadPastTheCapacity are computed from this constant, so the two must change together or
// the reads land in the wrong place.
constexpr std::uint64_t kBlocks = 4096;

// The two SATA sections become SATA devices 0 and 1 in the order written, and the NVMe section
// becomes NVMe device 0. The reads below expect A120's patterns from SATA 0, B340's from SATA 1
// and C230's from NVMe 0, so each serial here is also the serial baked into the expected blocks.
constexpr const char* kBench =
    "[qm4120]\nFamily=QM4120\nBus=SATA\nBlocks=4096\nSerial=A120\n"
    "[qm4340]\nFamily=QM4340\nBus=SATA\nBlocks=4096\nSerial=B340\n"
    "[qm4230]\nFamily=QM4230\nBus=NVMe\nBlocks=4096\nSerial=C230\n";

// Copies the generated block into a vector so EXPECT_EQ can compare it element by element with the
// buffer a read filled.
std::vector<std::uint8_t> Block(DumpArea area, std::uint32_t index, const char* serial) {
    const auto b = sim::DumpAreaBlock(area, index, serial);
    return {b.begin(), b.end()};
}

class DumpAreas : public ::testing::Test {
protected:
    // The bench must have parsed before any open. Every library call signals success with a
    // nonzero return, so each ASSERT_NE stops SetUp at the first drive that fails to open.
    void SetUp() override {
        ASSERT_TRUE(bench.result().ok);
        for (int dev = 0; dev < 2; ++dev) ASSERT_NE(VaOpenByInst(dev, b.Nodes({Library::SATA, dev})->device), 0);
        ASSERT_NE(NvmeOpenByInst(0, b.Nodes({Library::NVMe, 0})->device), 0);
    }
    // Closes every device SetUp opened, one close per open.
    void TearDown() override {
        for (int dev = 0; dev < 2; ++dev) VaClose(dev);
        NvmeClose(0);
    }
    // Declared before b, so the ScopedBench built from kBench already exists when TheBench() is
    // fetched for b.
    sim::ScopedBench bench{kBench};
    sim::Bench& b = sim::TheBench();
};

}  // namespace

// Block layout as checked here: bytes 0 to 3 hold the area's tag, and bytes 4 to 7 hold the index
// little-endian, so 0x01020304 puts 0x04 at byte 4 and 0x01 at byte 7. Bytes 8 to 27 hold the
// serial padded with spaces to 20, and each later byte i holds i plus the index's low byte,
// truncated to 8 bits.
TEST(DumpAreaBlock, TagIndexSerialThenCountingBytes) {
    const auto block = sim::DumpAreaBlock(DumpArea::FpVendor, 0x01020304, "SN1");
    EXPECT_EQ(std::string(block.begin(), block.begin() + 4), "FPLB");
    EXPECT_EQ(block[4], 0x04);
    EXPECT_EQ(block[7], 0x01);
    EXPECT_EQ(std::string(block.begin() + 8, block.begin() + 28), "SN1                 ");
    // Byte 28 is 28 + 4 = 32. Byte 511 wraps: 511 + 4 = 515, which is 3 modulo 256.
    EXPECT_EQ(block[28], static_cast<std::uint8_t>(28 + 0x04));
    EXPECT_EQ(block[511], static_cast<std::uint8_t>(511 + 0x04));
    // Blocks with different indexes must differ, so a read from the wrong offset cannot pass by
    // accident.
    EXPECT_NE(sim::DumpAreaBlock(DumpArea::Gv, 1, "SN1"), sim::DumpAreaBlock(DumpArea::Gv, 2, "SN1"));
}

TEST_F(DumpAreas, MemoryAreasByFamily) {
    std::vector<std::uint8_t> block(512);
    // Area addresses are byte addresses, so block 127 sits 127 × 512 = 65024 bytes in. The last
    // argument is the device number, here SATA 0 (A120).
    ASSERT_NE(VaReadBlk(sim::kGvAreaAddress + 127 * 512, 1, block.data(), 0), 0);
    EXPECT_EQ(block, Block(DumpArea::Gv, 127, "A120"));
    // Block 128 starts at byte 65536, one block past the last GV pattern block.
    ASSERT_NE(VaReadBlk(sim::kGvAreaAddress + 128 * 512, 1, block.data(), 0), 0);
    EXPECT_EQ(block, std::vector<std::uint8_t>(512, 0));  // the area ends at 64 KiB
    // Index 2047 is readable, so the FP memory area spans at least 2048 blocks, that is 1 MiB.
    ASSERT_NE(VaReadBlk(sim::kFpAreaAddress + 2047 * 512, 1, block.data(), 0), 0);
    EXPECT_EQ(block, Block(DumpArea::FpMemory, 2047, "A120"));
    // The NVMe call also takes a byte length, 512 for the one block. It returns the GV pattern
    // with this drive's serial.
    ASSERT_NE(NvmeReadBlk(sim::kGvAreaAddress, 1, 512, block.data(), 0), 0);
    EXPECT_EQ(block, Block(DumpArea::Gv, 0, "C230"));
    // The families that keep FP on the medium have their print buffer at that address.
    const std::string text = sim::PrintBufferText("B340");
    // Device 1 is B340. Its whole 512-byte block must equal the text's first 512 characters, so
    // this also needs the text to be at least one block long.
    ASSERT_NE(VaReadBlk(sim::kFpAreaAddress, 1, block.data(), 1), 0);
    EXPECT_EQ(std::string(block.begin(), block.end()), text.substr(0, 512));
}

TEST_F(DumpAreas, PrintBufferHoldsTheDrivesLogTextThenZeros) {
    const std::string text = sim::PrintBufferText("C230");
    EXPECT_EQ(text.rfind("[000000] fw C230: print line 0\r\n", 0), 0u) << text.substr(0, 40);
    EXPECT_NE(text.find("print line 255\r\n"), std::string::npos);
    // The serial is part of each line, so two drives' buffers must differ.
    EXPECT_NE(text, sim::PrintBufferText("B340"));
    // One block more than the text needs, so the zeros after it are read too. A 9000-byte text
    // gives (9000 + 511) / 512 = 18 blocks plus 1, which is 9728 bytes, 728 of them expected to be
    // zero.
    const std::size_t blocks = (text.size() + 511) / 512 + 1;
    std::vector<std::uint8_t> memory(blocks * 512);
    // Reads one block per call at the buffer's base plus i × 512. The address is 32-bit, hence the
    // cast.
    for (std::size_t i = 0; i < blocks; ++i)
        ASSERT_NE(NvmeReadBlk(sim::kPrintBufferAddress + static_cast<std::uint32_t>(i * 512), 1, 512,
                              memory.data() + i * 512, 0), 0);
    EXPECT_EQ(std::string(memory.begin(), memory.begin() + static_cast<std::ptrdiff_t>(text.size())), text);
    // Everything after the text's last byte, up to the end of the extra block, must be zero.
    EXPECT_EQ(std::vector<std::uint8_t>(memory.begin() + static_cast<std::ptrdiff_t>(text.size()), memory.end()),
              std::vector<std::uint8_t>(memory.size() - text.size(), 0));
}

TEST_F(DumpAreas, VendorReadPastTheCapacity) {
    // Filled with 0xEE so any byte a read leaves untouched shows up as a mismatch against the
    // expected patterns or zeros.
    std::vector<std::uint8_t> two(1024, 0xEE);
    // The FP vendor records start kVendorFpOffset blocks past the drive's capacity.
    const std::uint32_t fp = static_cast<std::uint32_t>(kBlocks + sim::kVendorFpOffset);
    // Vendor read on device 1 (B340, last argument 1): two blocks give records 0 and 1 back to
    // back.
    ASSERT_NE(VaReadLba(fp, 2, two.data(), 1), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(two.begin(), two.begin() + 512), Block(DumpArea::FpVendor, 0, "B340"));
    EXPECT_EQ(std::vector<std::uint8_t>(two.begin() + 512, two.end()), Block(DumpArea::FpVendor, 1, "B340"));
    // Starting at record 2046 makes the second block record 2047, the last one readable. The same
    // read one record later on SATA fails below.
    ASSERT_NE(NvmeReadLba(fp + 2046, 2, 1024, two.data(), 0), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(two.begin() + 512, two.end()), Block(DumpArea::FpVendor, 2047, "C230"));
    // The gap between the capacity and the records reads as zeros.
    ASSERT_NE(VaReadLba(static_cast<std::uint32_t>(kBlocks), 2, two.data(), 1), 0);
    // Both blocks, including where the 0xEE fill was, must now be zero.
    EXPECT_EQ(two, std::vector<std::uint8_t>(1024, 0));

    EXPECT_EQ(VaReadLba(fp + 2047, 2, two.data(), 1), 0);                         // passes the area's end
    EXPECT_EQ(VaReadLba(static_cast<std::uint32_t>(kBlocks - 1), 2, two.data(), 1), 0);  // crosses the capacity
    EXPECT_EQ(VaReadLba(fp, 2, two.data(), 0), 0);                                // QM4120: no vendor area
    EXPECT_EQ(VaRead10(fp, 2, two.data(), 1), 0);                                 // a plain read stops at the capacity
    EXPECT_NE(VaReadLba(10, 2, two.data(), 0), 0);                                // user blocks as before
}
