// The raw burn-in of the first 10 MiB of a drive, its transfer length as the drive reports
// it, the patterns it writes, and the read/write step around it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operation/OperationFixture.h"

namespace {

using optest::OperationTest;

// 0xA00000 bytes is 10 MiB, or 20480 blocks of 512 bytes.
constexpr std::size_t kArea = 0xA00000;

class BurnIn : public OperationTest {
protected:
    // The drive's maximum transfer length goes into the simulated drive's settings as a MaxTxLen
    // line, followed by any extra keys.
    void BuildWithTx(std::uint32_t maxTx, const std::string& keys = std::string()) {
        Build(optest::kQM4340Sata, "MaxTxLen=" + std::to_string(maxTx) + "\n" + keys);
    }
    std::vector<std::uint8_t> Lba(std::uint64_t lba, std::uint32_t count) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(count) * 512);
        // count * 512 bytes are read straight from the simulated drive, bypassing the operation
        // under test.
        EXPECT_TRUE(sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { EXPECT_TRUE(d.ReadBlocks(lba, count, out)); }));
        return out;
    }
    std::size_t WrittenBlocks() {
        std::size_t n = 0;
        sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { n = d.writtenBlocks(); });
        return n;
    }
};

// The buffer is 4 bytes longer and prefilled with 0xEE, so any write past the asked length shows
// in the tail check.
TEST(DataPattern, EachPatternFillsExactlyTheBuffer) {
    struct Case {
        int pattern;
        std::vector<std::uint8_t> bytes;
    };
    const Case cases[] = {
        {-6, {0x55, 0x55, 0xAA, 0xAA, 0x55, 0x55}},  // cut inside a group: nothing past the end
        {-5, {0x80, 0x7F, 0x7E, 0x7D}},
        {-4, {0x80, 0x81, 0x82, 0x83}},
        {-3, {0x00, 0xFF, 0xFE, 0xFD}},
        {-2, {0x00, 0x01, 0x02, 0x03}},
        {0, {0x00, 0x00, 0x00}},
        {0x5A, {0x5A, 0x5A}},
        {255, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        std::vector<std::uint8_t> buffer(c.bytes.size() + 4, 0xEE);
        ASSERT_EQ(MPTestOperation::GenDataPattern(c.pattern, buffer.data(), static_cast<unsigned>(c.bytes.size())), 1);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(c.bytes.size())),
                  c.bytes);
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.end() - 4, buffer.end()), std::vector<std::uint8_t>(4, 0xEE));
    }
}

TEST(DataPattern, RampsWrapAndOutsidePatternsAreRefused) {
    std::vector<std::uint8_t> buffer(300);
    ASSERT_EQ(MPTestOperation::GenDataPattern(-4, buffer.data(), 300), 1);
    // The ramp wraps: 0x80 + 127 is 0xFF at index 127, then 0x00 at 128.
    EXPECT_EQ(buffer[127], 0xFF);
    EXPECT_EQ(buffer[128], 0x00);
    ASSERT_EQ(MPTestOperation::GenDataPattern(-3, buffer.data(), 300), 1);
    // Stepping down from 0x00, index 256 is back at 0x00 and 257 is 0xFF.
    EXPECT_EQ(buffer[256], 0x00);
    EXPECT_EQ(buffer[257], 0xFF);

    std::vector<std::uint8_t> kept(8, 0xEE);
    for (const int pattern : {-7, 256, 1000, -100}) {
        // A refused pattern returns 0 and leaves the buffer untouched.
        EXPECT_EQ(MPTestOperation::GenDataPattern(pattern, kept.data(), 8), 0) << pattern;
        EXPECT_EQ(kept, std::vector<std::uint8_t>(8, 0xEE));
    }
    // A null buffer is refused only when there are bytes to write; with length 0 it succeeds.
    EXPECT_EQ(MPTestOperation::GenDataPattern(-1, nullptr, 8), 0);
    EXPECT_EQ(MPTestOperation::GenDataPattern(-1, nullptr, 0), 1);
}

TEST(DataPattern, RandomBytesFollowTheTickCount) {
    plat::ScopedVirtualClock clock;
    std::vector<std::uint8_t> a(4096), b(4096), c(4096);
    ASSERT_EQ(MPTestOperation::GenDataPattern(-1, a.data(), 4096), 1);
    ASSERT_EQ(MPTestOperation::GenDataPattern(-1, b.data(), 4096), 1);
    // Sleep moves the virtual clock, so the next seed differs; without it, two calls share a tick
    // and produce the same bytes.
    plat::Sleep(1);
    ASSERT_EQ(MPTestOperation::GenDataPattern(-1, c.data(), 4096), 1);
    EXPECT_EQ(a, b) << "seeded with the same tick";
    EXPECT_NE(a, c);
    std::vector<int> seen(256, 0);
    for (std::uint8_t v : a) seen[v] = 1;
    EXPECT_GT(std::count(seen.begin(), seen.end(), 1), 200) << "spread over the byte values";
}

TEST_F(BurnIn, TransfersOfTheDrivesLengthCoverTheArea) {
    struct Case {
        std::uint32_t maxTx;
        unsigned transfers;
        std::uint32_t blocks;
    };
    const Case cases[] = {
        {128 * 1024, 80, 256},
        {64 * 1024, 160, 128},
        {4096, 2560, 8},
        {1536, 6826, 3},  // whole blocks, though not dividing the area
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxTx);
        BuildWithTx(c.maxTx);
        ASSERT_FALSE(HasFatalFailure());
        log_.Clear();
        EXPECT_EQ(op_->RawDiskBurnIn(0x3C), 1);
        EXPECT_EQ(Calls("VaWrite10", ""), c.transfers);
        EXPECT_EQ(Calls("VaRead10", ""), c.transfers);
        EXPECT_EQ(log_.Count(L"Burnin test, index: "), c.transfers);
        // The last index is transfers - 1, and its start LBA is index * blocks; for 1536, that is
        // 6825 * 3 = 20475.
        const unsigned last = c.transfers - 1;
        EXPECT_TRUE(log_.Has(plat::Format(L"MPTestOperation::RawDiskBurnIn -> [DUT 0] Burnin test, index: %u, startlba: %u\n",
                                          last, last * c.blocks)));
        EXPECT_EQ(WrittenBlocks(), static_cast<std::size_t>(c.transfers) * c.blocks);
        // The device is opened once per burn-in, not once per transfer.
        EXPECT_EQ(Calls("VaOpenByInst", ""), 1u);
    }
}

TEST_F(BurnIn, EveryPatternLandsOnTheFirstTenMegabytes) {
    const int patterns[] = {-6, -5, -4, -3, -2, 0x00, 0xA5, 0xFF};
    for (const int pattern : patterns) {
        SCOPED_TRACE(pattern);
        BuildWithTx(128 * 1024);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(op_->RawDiskBurnIn(pattern), 1);
        std::vector<std::uint8_t> transfer(128 * 1024);
        MPTestOperation::GenDataPattern(pattern, transfer.data(), static_cast<unsigned>(transfer.size()));
        const std::vector<std::uint8_t> area = Lba(0, kArea / 512);
        // Every transfer-sized stretch of the area equals one generated pattern buffer, so each
        // transfer writes the same bytes.
        for (std::size_t at = 0; at < area.size(); at += transfer.size()) {
            ASSERT_TRUE(std::equal(transfer.begin(), transfer.end(), area.begin() + static_cast<std::ptrdiff_t>(at)))
                << "transfer at byte " << at;
        }
        EXPECT_EQ(Lba(kArea / 512, 1), std::vector<std::uint8_t>(512, 0)) << "nothing past the area";
    }
}

TEST_F(BurnIn, TheStepWritesRandomDataOverTheArea) {
    BuildWithTx(128 * 1024);
    ASSERT_FALSE(HasFatalFailure());
    // With no pattern argument, all 20480 blocks are written, and the first transfer is not all
    // zeros.
    EXPECT_EQ(op_->RawDiskBurnIn(), 1);
    EXPECT_EQ(WrittenBlocks(), kArea / 512);
    EXPECT_NE(Lba(0, 256), std::vector<std::uint8_t>(128 * 1024, 0));
}

TEST_F(BurnIn, UnusableTransferLengthsAreRefusedBeforeAnyWrite) {
    // None of these is a positive multiple of 512, unlike 1536 in the coverage test.
    for (const std::uint32_t maxTx : {0u, 1u, 256u, 511u, 1000u, 131071u}) {
        SCOPED_TRACE(maxTx);
        BuildWithTx(maxTx);
        ASSERT_FALSE(HasFatalFailure());
        log_.Clear();
        EXPECT_EQ(op_->RawDiskBurnIn(), 0);
        EXPECT_TRUE(log_.Has(plat::Format(L"MPTestOperation::RawDiskBurnIn -> [DUT 0] Max tx size %u refused\n", maxTx)));
        EXPECT_EQ(Calls("VaWrite10", ""), 0u);
    }
}

TEST_F(BurnIn, TheFirstFailingTransferStopsIt) {
    struct Case {
        const char* keys;
        const wchar_t* line;
        unsigned writes, reads;
    };
    const Case cases[] = {
        {"Fail=VaOpenByInst\n", L"MPTestOperation::RawDiskBurnIn -> [DUT 0] Open device fail\n", 0, 0},
        {"Fail=VaGetMaxTxLen\n", L"MPTestOperation::RawDiskBurnIn -> [DUT 0] Get max tx size fail\n", 0, 0},
        {"Fail=VaWrite10@3\n", L"MPTestOperation::RawDiskBurnIn -> [DUT 0] Write data to disk fail, ErrorCode: ", 3, 2},
        {"Fail=VaRead10@5\n", L"MPTestOperation::RawDiskBurnIn -> [DUT 0] Read data from disk fail, ErrorCode: ", 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildWithTx(128 * 1024, c.keys);
        ASSERT_FALSE(HasFatalFailure());
        log_.Clear();
        EXPECT_EQ(op_->RawDiskBurnIn(), 0);
        EXPECT_TRUE(log_.Has(c.line)) << plat::WideToNarrow(log_.text.substr(0, 400));
        EXPECT_EQ(Calls("VaWrite10", ""), c.writes);
        EXPECT_EQ(Calls("VaRead10", ""), c.reads);
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
    BuildWithTx(128 * 1024);
    ASSERT_FALSE(HasFatalFailure());
    log_.Clear();
    // Pattern 256 is outside 0 to 255 and is refused before any write.
    EXPECT_EQ(op_->RawDiskBurnIn(256), 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::RawDiskBurnIn -> [DUT 0] Pattern 256 refused\n"));
    EXPECT_EQ(Calls("VaWrite10", ""), 0u);
}

TEST_F(BurnIn, TheStepReportsTheDriveItBurnedIn) {
    Build(optest::kQM4340Sata, "Serial=VX4340BURN01\nModel=VX SA4340 512GB\nAttach=AHCI\n");
    ASSERT_FALSE(HasFatalFailure());
    const auto start = plat::Clock().NowMs();
    EXPECT_EQ(op_->ReadWriteTest(), 1);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Read/Write Test  -> Pass \r\nSerial Num: VX4340BURN01, Model Name: VX SA4340 "
                          L"512GB, Capacity: 0.50GB");
    // The logged burn-in time is the elapsed virtual milliseconds across the step.
    EXPECT_TRUE(log_.Has(plat::Format(L"MPTestOperation::ReadWriteTest -> [DUT 0] Burnin time: %d\n",
                                      static_cast<int>(plat::Clock().NowMs() - start))));
    EXPECT_EQ(window_.sink.Numbers().front(), WM_START_WAITING);
    EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);

    struct Case {
        const char* keys;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"Fail=VaWrite10@2\n", L"-- Step 00 -- Read/Write Test  -> Burnin fail"},
        {"Fail=VaGetDevName\n", L"-- Step 00 -- Read/Write Test  -> Get disk info fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Build(optest::kQM4340Sata, std::string("Attach=AHCI\n") + c.keys);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(op_->ReadWriteTest(), 0);
        EXPECT_EQ(LastInfo(), c.text);
    }
}

}  // namespace
