// Device memory by block: the print-buffer dump file, and a few bytes read or patched
// inside one 512-byte block, with the ranges that leave the block refused before the
// drive is touched.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "simulator/firmware/DumpAreas.h"
#include "tests/operation/OperationFixture.h"

namespace {

using optest::OperationTest;

// One mebibyte, the size of the print-buffer dump; at 512 bytes a block it takes 2048 block reads.
constexpr std::size_t kMiB = 0x100000;

class DeviceMemory : public OperationTest {};

TEST_F(DeviceMemory, PrintBufferDumpHoldsTheDrivesMegabyte) {
    const optest::FamilyAddresses families[] = {optest::kQM4340Sata, optest::kQM4230Nvme};
    for (const auto& family : families) {
        SCOPED_TRACE(family.family);
        // For a SATA and an NVMe family, DUT index 3 names the file Dut3_printBuffer.dat. The file
        // holds the 1 MiB of device memory from 0x200000 and begins with the print-buffer text for
        // that serial. It takes one open and 2048 reads through the family's interface.
        Build(family, "Serial=PB" + std::string(family.family) + "\n");
        ASSERT_FALSE(HasFatalFailure());
        op_->m_nDutIndex = 3;
        EXPECT_EQ(op_->DumpFwDebugInfo(), 1);
        const auto file = optest::ReadFile(folder_ / "Dut3_printBuffer.dat");
        ASSERT_EQ(file.size(), kMiB);
        EXPECT_EQ(file, Memory(0x200000, kMiB));
        const std::string text = sim::PrintBufferText("PB" + std::string(family.family));
        EXPECT_EQ(std::string(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(text.size())), text);
        EXPECT_EQ(Calls("VaReadBlk", "NvmeReadBlk"), 2048u);
        EXPECT_EQ(Calls("VaOpenByInst", "NvmeOpenByInst"), 1u);
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

TEST_F(DeviceMemory, PrintBufferDumpFailures) {
    struct Case {
        const char* keys;
        bool blockFileName;  // a folder where the file would go
        const wchar_t* line;
        unsigned reads;
    };
    // The read counts include the failing read: an open failure makes no reads, and a failure at
    // the 100th read stops there. A folder in the file's place fails only after all 2048 reads.
    // The first two cases leave no file behind.
    const Case cases[] = {
        {"Fail=VaOpenByInst\n", false, L"MPTestOperation::DumpFwDebugInfo -> [DUT 0] Device open fail\n", 0},
        {"Fail=VaReadBlk@100\n", false, L"MPTestOperation::DumpFwDebugInfo -> [DUT 0] Dump information fail\n", 100},
        {"", true, L"MPTestOperation::DumpFwDebugInfo -> [DUT 0] Write dump information to file fail\n", 2048},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Build(optest::kQM4340Sata, c.keys);
        ASSERT_FALSE(HasFatalFailure());
        const auto path = folder_ / "Dut0_printBuffer.dat";
        // remove_all clears both a file and a folder left by an earlier case.
        std::filesystem::remove_all(path);
        if (c.blockFileName) std::filesystem::create_directory(path);
        log_.Clear();
        EXPECT_EQ(op_->DumpFwDebugInfo(), 0);
        EXPECT_TRUE(log_.Has(c.line)) << plat::WideToNarrow(log_.text);
        EXPECT_EQ(Calls("VaReadBlk", "NvmeReadBlk"), c.reads);
        if (!c.blockFileName) {
            EXPECT_FALSE(std::filesystem::exists(path));
        }
        EXPECT_TRUE(sim::TheBench().AllBalanced());  // no close after the failed open
        std::filesystem::remove_all(path);
    }
}

TEST_F(DeviceMemory, BytesInsideOneBlockRoundTrip) {
    Build(optest::kQM4340Sata);
    ASSERT_FALSE(HasFatalFailure());
    // 0x803001FB lies 0x1FB, or 507, bytes into the block at 0x80300000. 507 plus 5 ends exactly
    // at 512, so the patch reaches the block's last byte.
    const std::vector<std::uint8_t> before = Memory(0x80300000, 512);
    const std::vector<std::uint8_t> patch = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    EXPECT_EQ(op_->WriteRegByBlock(0x803001FB, 5, patch.data()), 1);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::WriteRegByBlock -> [DUT 0] BaseAddr: 0x80300000, index: 507\n"));
    std::vector<std::uint8_t> expected = before;
    std::copy(patch.begin(), patch.end(), expected.begin() + 507);
    EXPECT_EQ(Memory(0x80300000, 512), expected);  // the rest of the block kept

    std::vector<std::uint8_t> back(5, 0);
    EXPECT_EQ(op_->ReadRegByBlock(0x803001FB, 5, back.data()), 1);
    EXPECT_EQ(back, patch);
    std::vector<std::uint8_t> whole(512, 0);
    // A whole-block read returns the patched block with its other bytes unchanged.
    EXPECT_EQ(op_->ReadRegByBlock(0x80300000, 512, whole.data()), 1);
    EXPECT_EQ(whole, expected);
}

TEST_F(DeviceMemory, RangesThatLeaveTheBlockAreRefusedUntouched) {
    struct Case {
        std::uint32_t address;
        int length;
        bool accepted;
    };
    // A range is accepted only when its index in the block plus its length is at most 512. At
    // 0x1FF, 1 byte reaches 512 and 2 bytes reach 513. Index 1 with 512 bytes, or 513 bytes from
    // index 0, also overrun. A zero length is accepted; negative and huge lengths are refused.
    const Case cases[] = {
        {0x80300000, 512, true}, {0x80300000, 0, true},   {0x803001FF, 1, true},
        {0x803001FF, 2, false},  {0x80300001, 512, false}, {0x80300000, 513, false},
        {0x80300010, -1, false}, {0x80300010, 0x7FFFFFFF, false},
    };
    Build(optest::kQM4340Sata);
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::uint8_t> bytes(1024, 0x5A);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.address << " " << std::dec << c.length);
        const unsigned opens = Calls("VaOpenByInst", "NvmeOpenByInst");
        EXPECT_EQ(op_->ReadRegByBlock(c.address, c.length, bytes.data()), c.accepted ? 1 : 0);
        EXPECT_EQ(op_->WriteRegByBlock(c.address, c.length, bytes.data()), c.accepted ? 1 : 0);
        // An accepted case opens the drive once for the read and once for the write; a refused
        // case never opens it.
        EXPECT_EQ(Calls("VaOpenByInst", "NvmeOpenByInst") - opens, c.accepted ? 2u : 0u);
    }
    // A null buffer is refused as well.
    EXPECT_EQ(op_->ReadRegByBlock(0x80300000, 4, nullptr), 0);
    EXPECT_EQ(op_->WriteRegByBlock(0x80300000, 4, nullptr), 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadRegByBlock -> [DUT 0] 2 bytes at 0x803001ff leave the block\n"));
}

TEST_F(DeviceMemory, PatchFailuresNameTheBlock) {
    struct Case {
        const char* keys;
        const wchar_t* line;
    };
    const Case cases[] = {
        {"Fail=VaOpenByInst\n", L"MPTestOperation::WriteRegByBlock -> [DUT 0] Open device fail"},
        {"Fail=VaReadBlk@1\n", L"MPTestOperation::WriteRegByBlock -> [DUT 0] Read block(0x80300200) fail\n"},
        {"Fail=VaWriteBlk\n", L"MPTestOperation::WriteRegByBlock -> [DUT 0] Write block(0x80300200) fail\n"},
        {"Fail=VaReadBlk@2\n", L"MPTestOperation::WriteRegByBlock -> [DUT 0] Read block(0x80300200) fail\n"},
        {"CorruptRead=0x80300300\n", L"MPTestOperation::WriteRegByBlock -> [DUT 0] Compare block(0x80300200) fail\n"},
    };
    // The patch at 0x80300204 falls in the block at 0x80300200, which each failure line names. The
    // cases fail the open, the first block read, the block write, the second read after the write,
    // and the comparison of the read-back block.
    const std::uint8_t word[4] = {1, 2, 3, 4};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Build(optest::kQM4340Sata, c.keys);
        ASSERT_FALSE(HasFatalFailure());
        log_.Clear();
        EXPECT_EQ(op_->WriteRegByBlock(0x80300204, 4, word), 0);
        EXPECT_TRUE(log_.Has(c.line)) << plat::WideToNarrow(log_.text);
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

}  // namespace
