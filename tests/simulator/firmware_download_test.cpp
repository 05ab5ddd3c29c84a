// The firmware download of a simulated drive: every call recorded in its library's units,
// the chunks gathered, the SATA commit and the NVMe activate that make them the running
// firmware, and the longest transfer a drive reports.
#include <gtest/gtest.h>

#include <vector>

#include "device/VtxAtad.h"
#include "device/VtxNvmed.h"
#include "simulator/bench/Bench.h"
#include "simulator/firmware/SimDrive.h"

namespace {

using sim::FwDownloadCall;
using sim::Library;

// SATA 0 is the AHCI-attached QM4340 and NVMe 0 the QM4230. SATA 1 is the [short] drive, whose
// MaxTxLen=0 is what EachDriveReportsItsLongestTransfer expects device 1 to report.
constexpr const char* kBench =
    "[sata]\nFamily=QM4340\nBus=SATA\nAttach=AHCI\nBlocks=8192\n"
    "[nvme]\nFamily=QM4230\nBus=NVMe\nBlocks=8192\n"
    "[short]\nFamily=QM4450\nBus=SATA\nAttach=AHCI\nBlocks=8192\nMaxTxLen=0\n";

class FirmwareDownload : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.result().ok);
        // Device numbers map to the SATA sections in file order, so 0 is [sata] and 1 is [short].
        ASSERT_NE(VaOpenByInst(0, b.Nodes({Library::SATA, 0})->device), 0);
        ASSERT_NE(VaOpenByInst(1, b.Nodes({Library::SATA, 1})->device), 0);
        ASSERT_NE(NvmeOpenByInst(0, b.Nodes({Library::NVMe, 0})->device), 0);
    }
    void TearDown() override {
        VaClose(0);
        VaClose(1);
        NvmeClose(0);
    }
    template <class F>
    auto Drive(Library library, F&& f) {
        // Drive runs f on device 0 of the given library through WithDrive and returns what f
        // produced. out is value-initialised with f's return type and written from inside the
        // lambda by reference, so that type must be default-constructible and assignable, and the
        // default comes back if the lambda never runs.
        decltype(f(std::declval<sim::SimDrive&>())) out{};
        b.WithDrive({library, 0}, [&](sim::SimDrive& d) { out = f(d); });
        return out;
    }
    // Byte i is seed + 13 × i modulo 256; seed 1 gives 1, 14, 27 and so on. The pattern repeats
    // every 256 bytes.
    std::vector<std::uint8_t> Bytes(std::size_t n, std::uint8_t seed) {
        std::vector<std::uint8_t> v(n);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>(seed + i * 13);
        return v;
    }
    sim::ScopedBench bench{kBench};
    sim::Bench& b = sim::TheBench();
};

// VaFwDownload takes subcommand, offset in blocks, block count, data and device. The second chunk
// at offset 2 carries bytes 1024 onward, and a count of 0 with no data is a commit up to that
// offset.
TEST_F(FirmwareDownload, SataChunksThenTheCommitUpToItsOffset) {
    const auto image = Bytes(3 * 512, 1);
    EXPECT_EQ(VaFwDownload(3, 0, 1, nullptr, 0), 0);                 // data missing
    EXPECT_EQ(VaFwDownload(3, 0, 0, nullptr, 0), 0);                 // a commit with nothing pending
    // Two blocks at offset 0 hold image bytes 0 to 1023.
    EXPECT_NE(VaFwDownload(3, 0, 2, image.data(), 0), 0);
    EXPECT_NE(VaFwDownload(3, 2, 1, image.data() + 1024, 0), 0);
    EXPECT_EQ(VaFwDownload(2, 3, 1, image.data(), 0), 0);            // only subcommand 3
    EXPECT_EQ(VaFwDownload(3, 4, 0, nullptr, 0), 0);                 // past what came
    // None of the calls so far applied anything: the chunks are only gathered, and the other calls
    // were refused.
    EXPECT_EQ(Drive(Library::SATA, [](sim::SimDrive& d) { return d.fwApplies(); }), 0u);
    EXPECT_NE(VaFwDownload(3, 2, 0, nullptr, 0), 0);                 // the first two blocks
    // Every call is recorded in order, including refused ones. Each entry holds the three numbers
    // as passed and whether that call succeeded, matching the results checked above.
    const std::vector<FwDownloadCall> expected = {{3, 0, 1, false}, {3, 0, 0, false}, {3, 0, 2, true},
                                                  {3, 2, 1, true},  {2, 3, 1, false}, {3, 4, 0, false},
                                                  {3, 2, 0, true}};
    EXPECT_EQ(Drive(Library::SATA, [](sim::SimDrive& d) { return d.fwDownloadCalls(); }), expected);
    // A commit at offset 2 makes only the first 2 × 512 = 1024 bytes the running firmware. The
    // third block, sent at offset 2, is not part of it.
    EXPECT_EQ(Drive(Library::SATA, [](sim::SimDrive& d) { return d.runningFirmware(); }),
              std::vector<std::uint8_t>(image.begin(), image.begin() + 1024));
    EXPECT_TRUE(Drive(Library::SATA, [](sim::SimDrive& d) { return d.fwImage(); }).empty()) << "nothing pending";
    EXPECT_EQ(VaFwDownload(3, 2, 0, nullptr, 0), 0) << "a second commit has nothing to apply";
    // On this drive the commit, not the activate, is what applies the download, and with nothing
    // pending the activate is refused.
    EXPECT_EQ(VaFwActivate(0), 0);
}

// NvmeFwDownload2 counts offset and length in 32-bit words. 512 words are 2048 bytes, so the
// second chunk at word 512 carries image bytes 2048 onward, and the two chunks cover all 4096
// bytes.
TEST_F(FirmwareDownload, NvmeWordsThenTheActivate) {
    const auto image = Bytes(4096, 7);
    EXPECT_NE(NvmeFwDownload2(0, 512, image.data(), 0), 0);
    EXPECT_NE(NvmeFwDownload2(512, 512, image.data() + 2048, 0), 0);
    // A zero length is refused but still recorded, as the expected call list shows.
    EXPECT_EQ(NvmeFwDownload2(1024, 0, image.data(), 0), 0);
    struct Case {
        std::uint8_t slot, action;
    };
    // Each of these slot and action pairs is refused and leaves nothing applied. Only slot 1 with
    // action 2 is shown taking effect, just below.
    for (const Case c : {Case{0, 2}, Case{8, 2}, Case{1, 0}, Case{1, 4}}) {
        EXPECT_EQ(NvmeFwActivate(c.slot, c.action, 0), 0) << int(c.slot) << " " << int(c.action);
    }
    EXPECT_EQ(Drive(Library::NVMe, [](sim::SimDrive& d) { return d.fwApplies(); }), 0u);
    EXPECT_NE(NvmeFwActivate(1, 2, 0), 0);
    const std::vector<FwDownloadCall> expected = {{0, 0, 512, true}, {0, 512, 512, true}, {0, 1024, 0, false}};
    EXPECT_EQ(Drive(Library::NVMe, [](sim::SimDrive& d) { return d.fwDownloadCalls(); }), expected);
    // The activate applies the whole gathered image, counts one apply, and leaves nothing pending,
    // so a second activate fails.
    EXPECT_EQ(Drive(Library::NVMe, [](sim::SimDrive& d) { return d.runningFirmware(); }), image);
    EXPECT_EQ(Drive(Library::NVMe, [](sim::SimDrive& d) { return d.fwApplies(); }), 1u);
    EXPECT_EQ(NvmeFwActivate(1, 2, 0), 0) << "nothing pending any more";
}

TEST_F(FirmwareDownload, EachDriveReportsItsLongestTransfer) {
    // Starts at 1 so a call that left the value untouched could not look like either expected
    // result.
    std::uint32_t length = 1;
    ASSERT_NE(VaGetMaxTxLen(&length, 0), 0);
    // 128 × 1024 = 131072 bytes.
    EXPECT_EQ(length, 128u * 1024u);
    ASSERT_NE(NvmeGetMaxTxLen(&length, 0), 0);
    EXPECT_EQ(length, 128u * 1024u);
    // Device 1 is the [short] drive: the call succeeds and reports the bench's MaxTxLen=0.
    ASSERT_NE(VaGetMaxTxLen(&length, 1), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(VaGetMaxTxLen(nullptr, 1), 0);
}

}  // namespace
