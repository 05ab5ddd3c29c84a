// One address space for blocks and registers, and the registers whose reads and writes
// the controller acts on: edition, straps, EA mode, eFuse, MDIO and the temperature word.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "device/VtxAtad.h"
#include "device/VtxNvmed.h"
#include "simulator/bench/Bench.h"

namespace {

using sim::Library;

constexpr const char* kBench =
    "[qm4120]\nFamily=QM4120\nBus=SATA\nEdition=2\nBlocks=4096\nTemperature=75\n"
    "[qm4340]\nFamily=QM4340\nBus=SATA\nEdition=1\nEaMode=1\nBlocks=4096\n"
    "[qm4230]\nFamily=QM4230\nBus=NVMe\nEdition=3\nDram=1\nBlocks=4096\n"
    "[qm4230 dramless]\nFamily=QM4230\nBus=NVMe\nEdition=0\nDram=0\nForceLlf=1\nBlocks=4096\n"
    "[stuck mdio]\nFamily=QM4120\nBus=SATA\nBlocks=4096\nMdioBusyPolls=never\n";

class Registers : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.result().ok);
        for (int dev = 0; dev < 3; ++dev) ASSERT_NE(VaOpenByInst(dev, b.Nodes({Library::SATA, dev})->device), 0);
        for (int dev = 0; dev < 2; ++dev) ASSERT_NE(NvmeOpenByInst(dev, b.Nodes({Library::NVMe, dev})->device), 0);
    }
    void TearDown() override {
        for (int dev = 0; dev < 3; ++dev) VaClose(dev);
        for (int dev = 0; dev < 2; ++dev) NvmeClose(dev);
        EXPECT_TRUE(b.AllBalanced());
    }
    std::uint32_t ReadSata(std::uint32_t address, int dev) {
        std::array<std::uint8_t, 4> w{};
        EXPECT_NE(VaReadReg(address, 4, w.data(), dev), 0);
        return w[0] | (w[1] << 8) | (w[2] << 16) | (static_cast<std::uint32_t>(w[3]) << 24);
    }
    void WriteSata(std::uint32_t address, std::uint32_t value, int dev) {
        const std::array<std::uint8_t, 4> w = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                               static_cast<std::uint8_t>(value >> 16),
                                               static_cast<std::uint8_t>(value >> 24)};
        EXPECT_NE(VaWriteReg(address, 4, w.data(), dev), 0);
    }
    std::uint32_t ReadNvme(std::uint32_t address, int dev) {
        std::array<std::uint8_t, 4> w{};
        EXPECT_NE(NvmeReadReg(address, 4, w.data(), dev), 0);
        return w[0] | (w[1] << 8) | (w[2] << 16) | (static_cast<std::uint32_t>(w[3]) << 24);
    }

    sim::ScopedBench bench{kBench};
    sim::Bench& b = sim::TheBench();
};

TEST_F(Registers, UnwrittenMemoryReadsZeroAndRangesStopAtTheTop) {
    std::vector<std::uint8_t> block(512, 0xEE);
    ASSERT_NE(VaReadBlk(0x80100000, 1, block.data(), 0), 0);
    EXPECT_EQ(block, std::vector<std::uint8_t>(512, 0));
    EXPECT_EQ(VaReadBlk(0xFFFFFF00, 1, block.data(), 0), 0);  // would run past 0xFFFFFFFF
    EXPECT_NE(VaReadBlk(0xFFFFFE00, 1, block.data(), 0), 0);  // the last block fits
    std::array<std::uint8_t, 4> w{};
    EXPECT_EQ(VaReadReg(0xFFFFFFFE, 4, w.data(), 0), 0);
    EXPECT_EQ(VaReadReg(0x1000, 2, w.data(), 0), 0);  // registers are one word
}

TEST_F(Registers, UnalignedBlockAndRegistersReachTheSameBytes) {
    // A block written at an odd address across a page boundary, read back by registers at
    // odd addresses, and the other way round.
    std::vector<std::uint8_t> out(512);
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const std::uint32_t at = 0x88100FFD;
    ASSERT_NE(VaWriteBlk(at, 1, out.data(), 0), 0);
    const std::uint32_t word = ReadSata(at + 1, 0);
    EXPECT_EQ(word, out[1] | (out[2] << 8) | (out[3] << 16) | (static_cast<std::uint32_t>(out[4]) << 24));
    WriteSata(at + 509, 0xA1B2C3D4, 0);  // the last three bytes and one beyond
    std::vector<std::uint8_t> in(1024);
    ASSERT_NE(VaReadBlk(at, 2, in.data(), 0), 0);
    EXPECT_EQ(in[509], 0xD4);
    EXPECT_EQ(in[510], 0xC3);
    EXPECT_EQ(in[511], 0xB2);
    EXPECT_EQ(in[512], 0xA1);
    EXPECT_EQ(in[100], out[100]);

    // A block over the register block shows the registers: the edition byte at its offset.
    std::vector<std::uint8_t> regs(512);
    ASSERT_NE(VaReadBlk(0xFF501230 - 3, 1, regs.data(), 0), 0);
    EXPECT_EQ(regs[3], 2);
}

TEST_F(Registers, EditionStrapsAndModeAreTheControllersAndReadOnly) {
    EXPECT_EQ(ReadSata(0xFF501230, 0) & 0xF, 2u);  // QM4120: its own register
    EXPECT_EQ(ReadSata(0xFF501098, 1) & 0xF, 1u);  // QM4340
    EXPECT_EQ(ReadNvme(0xFF501098, 0) & 0xF, 3u);  // QM4230
    EXPECT_EQ(ReadSata(0xFF501098, 0), 0u);        // the other layout's register is plain memory
    WriteSata(0xFF501230, 0x0000000F, 0);
    EXPECT_EQ(ReadSata(0xFF501230, 0) & 0xF, 2u);  // writes do not change the edition
    std::vector<std::uint8_t> block(512, 0xFF);
    ASSERT_NE(VaWriteBlk(0xFF501200, 1, block.data(), 0), 0);
    EXPECT_EQ(ReadSata(0xFF501230, 0), 2u);        // nor do block writes over it

    EXPECT_EQ(ReadNvme(0xFF501018, 0) & (1u << 27), 0u);  // DRAM present: bit 27 clear
    EXPECT_NE(ReadNvme(0xFF501018, 1) & (1u << 27), 0u);  // DRAM-less
    EXPECT_NE(ReadNvme(0xFF501018, 0) & (1u << 5), 0u);   // not forced into LLF
    EXPECT_EQ(ReadNvme(0xFF501018, 1) & (1u << 5), 0u);   // forced
    EXPECT_NE(ReadSata(0xFF501020, 1) & (1u << 3), 0u);   // EA mode
    EXPECT_EQ(ReadSata(0xFF501020, 0) & (1u << 3), 0u);
}

// The QM4120 eFuse holds bytes, read one at a time in bits 16-23 of the control register;
// the QM4340 one 16-bit units, read through the read-data register.
TEST_F(Registers, EfuseBytesProgramOnceByOrAndReadBack) {
    auto program = [&](int index, std::uint32_t value, int dev) {
        WriteSata(0xFF50114C, value, dev);
        WriteSata(0xFF501144, ((index << 2) & 0x7C) | 0x3E03, dev);
    };
    auto readType1 = [&](int index, int dev) {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            WriteSata(0xFF501144, (((index + i) << 2) & 0x7C) | 0x3E01, dev);
            v |= ((ReadSata(0xFF501144, dev) >> 16) & 0xFF) << (8 * i);
        }
        return v;
    };
    auto readType2 = [&](int index, int dev) {
        std::uint32_t v = 0;
        for (int i = 0; i < 2; ++i) {
            WriteSata(0xFF501144, (((index + i) << 2) & 0x7C) | 0x1E01, dev);
            v |= (ReadSata(0xFF501150, dev) & 0xFFFF) << (16 * i);
        }
        return v;
    };

    EXPECT_EQ(readType1(4, 0), 0u);
    program(4, 0x00018A25, 0);
    EXPECT_EQ(readType1(4, 0), 0x00018A25u);
    EXPECT_EQ(b.EfuseUnit({Library::SATA, 0}, 4), 0x25u);
    program(4, 0x12340000, 0);  // programming only adds bits
    EXPECT_EQ(readType1(4, 0), 0x12358A25u);
    program(4, 0, 0);
    EXPECT_EQ(readType1(4, 0), 0x12358A25u);
    EXPECT_EQ(readType1(3, 0), 0x358A2500u);  // byte units overlap by index

    program(16, 0xBEEF00FF, 1);
    EXPECT_EQ(readType2(16, 1), 0xBEEF00FFu);
    EXPECT_EQ(b.EfuseUnit({Library::SATA, 1}, 17), 0xBEEFu);
    EXPECT_EQ(readType2(17, 1) & 0xFFFF, 0xBEEFu);
}

TEST_F(Registers, MdioReadWaitsOutTheBusyBit) {
    WriteSata(0xFF50100C, (0x3B3u << 16) | 0xCC000000u | 0x37, 0);
    WriteSata(0xFF50100C, (0x3B3u << 16) | 0x80000000u, 0);
    const std::uint32_t busy = ReadSata(0xFF50100C, 0);
    EXPECT_NE(busy & 0x80000000u, 0u);
    const std::uint32_t done = ReadSata(0xFF50100C, 0);
    EXPECT_EQ(done & 0x80000000u, 0u);
    EXPECT_EQ(done & 0xFFFF, 0x37u);

    // A controller whose busy bit never clears.
    WriteSata(0xFF50100C, (0x3B3u << 16) | 0x80000000u, 2);
    for (int i = 0; i < 100; ++i) ASSERT_NE(ReadSata(0xFF50100C, 2) & 0x80000000u, 0u);
    ASSERT_TRUE(b.SetMdioBusyPolls({Library::SATA, 2}, 3));
    WriteSata(0xFF50100C, (0x3B3u << 16) | 0x80000000u, 2);
    for (int i = 0; i < 3; ++i) EXPECT_NE(ReadSata(0xFF50100C, 2) & 0x80000000u, 0u);
    EXPECT_EQ(ReadSata(0xFF50100C, 2) & 0x80000000u, 0u);
}

TEST_F(Registers, TemperatureWordAppearsOnceTheSensorIsSetUp) {
    EXPECT_EQ(ReadSata(0xFF5011A8, 0), 0u);
    const std::pair<std::uint32_t, std::uint32_t> setup[] = {{0x3B3, 0x37}, {0x3B2, 0x7800}, {0x3BA, 0x205}, {0x3B7, 0x43}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(ReadSata(0xFF5011A8, 0), 0u) << "after " << i << " writes";
        WriteSata(0xFF50100C, (setup[i].first << 16) | 0xCC000000u | setup[i].second, 0);
    }
    EXPECT_EQ(ReadSata(0xFF5011A8, 0), 0x00096000u);  // 75 degrees
}

}  // namespace
