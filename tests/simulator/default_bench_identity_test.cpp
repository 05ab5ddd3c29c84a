// Identity of every drive of the built-in bench, read through the libraries as raw bytes
// at the offsets the drive object takes them from.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "device/VtxAtad.h"
#include "device/VtxNvmed.h"
#include "simulator/bench/Bench.h"

namespace {

using sim::Library;

// The bytes of an ATA string field: two characters a word, the first in the high byte.
std::string AtaText(const std::array<std::uint8_t, 512>& id, int firstWord, int words) {
    // Each ATA word is stored little-endian, so word w's high byte, which holds its first
    // character, is id[2w+1]; for example, words 10-19 hold the 20-character serial in bytes
    // 20-39.
    std::string s;
    for (int w = firstWord; w < firstWord + words; ++w) {
        s += static_cast<char>(id[2 * w + 1]);
        s += static_cast<char>(id[2 * w]);
    }
    return s;
}

// This pads with spaces to the field width; text must be no longer than width, which the parser's
// length limits for these fields ensure.
std::string Padded(const std::string& text, std::size_t width) { return text + std::string(width - text.size(), ' '); }

// Builds the little-endian value of n bytes, at most 8, starting from the last byte: {0xB0, 0x12,
// 0x9E, 0x3B} gives 0x3B9E12B0, which is 1000215216.
std::uint64_t Le(const std::uint8_t* p, int n) {
    std::uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// Each test loads the built-in bench through a default ScopedBench; members initialise in
// declaration order, so bench comes before b.
class DefaultBench : public ::testing::Test {
protected:
    sim::ScopedBench bench;
    sim::Bench& b = sim::TheBench();

    void OpenSata(int dev) {
        const auto nodes = b.Nodes({Library::SATA, dev});
        ASSERT_TRUE(nodes);
        const auto spec = b.Spec({Library::SATA, dev});
        // A drive attached as AHCI_PORT is opened through its AHCI controller node, and every
        // other drive through its own device node.
        const DEVINST inst = spec->attach == sim::Attach::AHCI_PORT ? nodes->ahciController : nodes->device;
        ASSERT_NE(VaOpenByInst(dev, inst), 0);
    }
    void OpenNvme(int dev) {
        ASSERT_NE(NvmeOpenByInst(dev, b.Nodes({Library::NVMe, dev})->device), 0);
    }
};

TEST_F(DefaultBench, HoldsOneDriveOfEachKind) {
    // The load error is wide text, copied character by character into a narrow string for the
    // failure message.
    ASSERT_TRUE(bench.result().ok) << std::string(bench.result().error.begin(), bench.result().error.end());
    ASSERT_EQ(b.DriveCount(Library::NVMe), 2);
    ASSERT_EQ(b.DriveCount(Library::SATA), 5);
    struct Kind {
        Library lib;
        int dev;
        sim::Family family;
        sim::Attach attach;
        int edition;
        bool llf;
    };
    const Kind kinds[] = {
        {Library::NVMe, 0, sim::Family::QM4120, sim::Attach::PCIe, 2, false},
        {Library::NVMe, 1, sim::Family::QM4230, sim::Attach::PCIe, 1, false},
        {Library::SATA, 0, sim::Family::QM4120, sim::Attach::AHCI, 2, false},
        {Library::SATA, 1, sim::Family::QM4340, sim::Attach::AHCI, 0, true},
        {Library::SATA, 2, sim::Family::QM4340, sim::Attach::USB, 1, true},
        {Library::SATA, 3, sim::Family::QM4450, sim::Attach::AHCI, 0, false},
        {Library::SATA, 4, sim::Family::QM4120, sim::Attach::AHCI_PORT, 2, false},
    };
    // At least one drive must exceed 0x20000000 bytes (512 MiB), that is, more than 1048576
    // blocks.
    bool wholeSystem = false;
    for (const Kind& k : kinds) {
        const auto s = b.Spec({k.lib, k.dev});
        ASSERT_TRUE(s);
        SCOPED_TRACE(s->section);
        EXPECT_EQ(s->family, k.family);
        EXPECT_EQ(s->attach, k.attach);
        EXPECT_EQ(s->edition, k.edition);
        EXPECT_EQ(s->llfMode, k.llf);
        if (k.llf) {
            // Drives in LLF mode stay at or under 1048576 blocks.
            EXPECT_LE(s->blocks, 1048576u);
        }
        wholeSystem = wholeSystem || s->blocks * 512 > 0x20000000u;
    }
    EXPECT_TRUE(wholeSystem);
    EXPECT_EQ(b.Spec({Library::NVMe, 0})->deviceId, "2210");
    EXPECT_EQ(b.Spec({Library::NVMe, 1})->deviceId, "2212");
    EXPECT_TRUE(b.Spec({Library::NVMe, 1})->dram);
}

TEST_F(DefaultBench, NvmeIdentifyControllerAndNamespaceBytes) {
    for (int dev = 0; dev < 2; ++dev) {
        const auto s = *b.Spec({Library::NVMe, dev});
        SCOPED_TRACE(s.section);
        OpenNvme(dev);
        std::array<std::uint8_t, 4096> ctrl{}, ns{};
        // Identify data follows the NVMe layout: the serial at byte 4 for 20 bytes, the model at
        // 24 for 40 and the firmware at 64 for 8, each space-padded, and the namespace size in the
        // first 8 namespace bytes, little-endian.
        ASSERT_NE(NvmeStatus(nullptr, 4096, ctrl.data(), dev), 0);
        ASSERT_NE(NvmeStatusLun(nullptr, 0, 4096, ns.data(), dev), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&ctrl[4]), 20), Padded(s.serial, 20));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&ctrl[24]), 40), Padded(s.model, 40));
        EXPECT_EQ(std::string(reinterpret_cast<char*>(&ctrl[64]), 8), Padded(s.firmware, 8));
        EXPECT_EQ(Le(&ns[0], 8), s.blocks);
        std::uint64_t capacity = 0;
        ASSERT_NE(NvmeCapacity(&capacity, dev), 0);
        // The capacity call reports bytes, which is blocks times 512.
        EXPECT_EQ(capacity, s.blocks * 512);
        EXPECT_NE(NvmeClose(dev), 0);
    }
    // The first one byte by byte: "VX2210A0000001" and 1000215216 blocks.
    OpenNvme(0);
    std::array<std::uint8_t, 4096> ctrl{}, ns{};
    ASSERT_NE(NvmeStatus(nullptr, 4096, ctrl.data(), 0), 0);
    ASSERT_NE(NvmeStatusLun(nullptr, 0, 4096, ns.data(), 0), 0);
    EXPECT_EQ(0, std::memcmp(&ctrl[4], "VX2210A0000001      ", 20));
    // The namespace size 1000215216 is 0x3B9E12B0, stored lowest byte first.
    const std::uint8_t nsze[8] = {0xB0, 0x12, 0x9E, 0x3B, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&ns[0], nsze, 8));
    EXPECT_NE(NvmeClose(0), 0);
}

TEST_F(DefaultBench, AtaIdentifyOfEverySataDrive) {
    for (int dev = 0; dev < 5; ++dev) {
        const auto s = *b.Spec({Library::SATA, dev});
        SCOPED_TRACE(s.section);
        OpenSata(dev);
        std::array<std::uint8_t, 512> id{};
        ASSERT_NE(VaIdentify(512, id.data(), dev), 0);
        EXPECT_EQ(AtaText(id, 10, 10), Padded(s.serial, 20));
        EXPECT_EQ(AtaText(id, 23, 4), Padded(s.firmware, 8));
        EXPECT_EQ(AtaText(id, 27, 20), Padded(s.model, 40));
        EXPECT_EQ(AtaText(id, 129, 7), Padded(s.vendorText, 14));
        // Bits 1-3 of word 77 must read 3.
        EXPECT_EQ((Le(&id[77 * 2], 2) >> 1) & 7, 3u);  // Gen3
        EXPECT_EQ(Le(&id[100 * 2], 8), s.blocks);
        // All 512 bytes must sum to 0 modulo 256, with 0xA5 in byte 510, as the ATA integrity word
        // requires.
        std::uint8_t sum = 0;
        for (std::uint8_t byte : id) sum = static_cast<std::uint8_t>(sum + byte);
        EXPECT_EQ(sum, 0);  // integrity word
        EXPECT_EQ(id[510], 0xA5);
        EXPECT_NE(VaClose(dev), 0);
    }
    // The QM4120 SATA drive byte by byte: serial "VXSA120C0000003", vendor text
    // "VX_QM4120_SA", 500118192 blocks.
    OpenSata(0);
    std::array<std::uint8_t, 512> id{};
    ASSERT_NE(VaIdentify(512, id.data(), 0), 0);
    // Bytes 20-39 hold the serial with each pair of characters swapped, which AtaText undoes; 'VX'
    // is stored as 'XV'.
    EXPECT_EQ(0, std::memcmp(&id[20], "XVAS21C0000000 3    ", 20));
    // Words 129-135, bytes 258-271, hold the 14-character vendor text, swapped the same way.
    EXPECT_EQ(0, std::memcmp(&id[258], "XVQ_4M21_0AS  ", 14));
    // 500118192 is 0x1DCF32B0, stored in words 100-103 lowest byte first.
    const std::uint8_t lba48[8] = {0xB0, 0x32, 0xCF, 0x1D, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(&id[200], lba48, 8));
    EXPECT_NE(VaClose(0), 0);
}

TEST_F(DefaultBench, CapacityTextsNamesAndModes) {
    struct Row {
        Library lib;
        int dev;
        const char* capacity10;
        const char* mode;
    };
    // Each capacity text is the last block address, big-endian, followed by the block length
    // 0x200; 3B 9E 12 AF is 1000215216 - 1. The LLF rows give 0xFFFFF + 1 = 1048576 and 0xF9FFF +
    // 1 = 1024000 blocks.
    const Row rows[] = {
        {Library::NVMe, 0, "3B 9E 12 AF 00 00 02 00", "normal mode"},
        {Library::NVMe, 1, "77 3B D2 AF 00 00 02 00", "normal mode"},
        {Library::SATA, 0, "1D CF 32 AF 00 00 02 00", "normal mode"},
        {Library::SATA, 1, "00 0F FF FF 00 00 02 00", "llf mode"},
        {Library::SATA, 2, "00 0F 9F FF 00 00 02 00", "llf mode"},
        {Library::SATA, 3, "0E E7 C2 AF 00 00 02 00", "normal mode"},
        {Library::SATA, 4, "0D F9 4B AF 00 00 02 00", "normal mode"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.capacity10);
        char text[260], mode[260], name[1024];
        // 0x55 marks bytes the call does not write, and byte 259 must come back as 0.
        std::memset(text, 0x55, sizeof text);
        if (r.lib == Library::NVMe) {
            OpenNvme(r.dev);
            ASSERT_NE(NvmeReadCapacity10(text, r.dev), 0);
            ASSERT_NE(NvmeGetFwMode(mode, r.dev), 0);
            ASSERT_NE(NvmeGetDevName(name, r.dev), 0);
            NvmeClose(r.dev);
        } else {
            OpenSata(r.dev);
            ASSERT_NE(VaReadCapacity10(text, r.dev), 0);
            ASSERT_NE(VaGetFWMode(mode, r.dev), 0);
            ASSERT_NE(VaGetDevName(name, r.dev), 0);
            VaClose(r.dev);
        }
        EXPECT_STREQ(text, r.capacity10);
        EXPECT_EQ(text[259], 0);  // the rest of the buffer is zeroed
        EXPECT_STREQ(mode, r.mode);
        const auto disk = b.DiskNumber({r.lib, r.dev});
        ASSERT_TRUE(disk);
        // The device name is \\.\PhysicalDrive followed by the disk number the bench assigns to
        // that drive.
        EXPECT_EQ(std::string(name), "\\\\.\\PhysicalDrive" + std::to_string(*disk));
    }
    // Every open above was paired with a close, so the bench must report balance.
    EXPECT_TRUE(b.AllBalanced());
}

TEST_F(DefaultBench, LlfSsdInformationOfTheLargeSataDrives) {
    // SATA drive 2 has exactly 1024000 blocks and is left out.
    for (int dev : {0, 1, 3, 4}) {  // above 1,024,000 blocks
        OpenSata(dev);
        std::array<std::uint8_t, 512> info{};
        ASSERT_NE(VaLLFSSDInfo(0, 512, info.data(), dev), 0);
        // Page 0 carries the block count as 8 little-endian bytes at offset 16.
        EXPECT_EQ(Le(&info[16], 8), b.Spec({Library::SATA, dev})->blocks);
        EXPECT_EQ(VaLLFSSDInfo(1, 512, info.data(), dev), 0);    // no such page
        EXPECT_EQ(VaLLFSSDInfo(0, 256, info.data(), dev), 0);    // buffer too short
        VaClose(dev);
    }
}

TEST(BenchIdentity, LargeDriveKeepsAll48BitsAndSaturatesReadCapacity10) {
    // 5000000000 blocks needs more than 32 bits.
    sim::ScopedBench bench("[big]\nFamily=QM4450\nBus=SATA\nBlocks=5000000000\n");
    ASSERT_TRUE(bench.result().ok);
    ASSERT_NE(VaOpenByInst(0, sim::TheBench().Nodes({Library::SATA, 0})->device), 0);
    std::array<std::uint8_t, 512> id{};
    ASSERT_NE(VaIdentify(512, id.data(), 0), 0);
    EXPECT_EQ(Le(&id[200], 8), 5000000000ull);       // words 100-103
    // Bytes 120-123, which are words 60-61, hold the 28-bit count, capped at 0x0FFFFFFF.
    EXPECT_EQ(Le(&id[120], 4), 0x0FFFFFFFull);       // the 28-bit count saturates
    char text[260] = {};
    ASSERT_NE(VaReadCapacity10(text, 0), 0);
    // READ CAPACITY(10) has a 32-bit address, so a larger last address reads as FF FF FF FF, still
    // followed by the 512-byte length.
    EXPECT_STREQ(text, "FF FF FF FF 00 00 02 00");
    VaClose(0);
}

}  // namespace
