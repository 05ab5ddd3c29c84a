// The frame of every library call (device number, open state, fault plan, open counter),
// the scans, and the commands that change what a drive holds.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/VtxAtad.h"
#include "device/VtxNvmed.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/support/LlfDownloads.h"
#include "tests/support/TempFolder.h"

namespace {

using sim::Library;

// NVMe 0 and SATA 0 carry the identity strings the tests check. SATA 0's fault plan fails
// VaIdentify only at its second call and VaCleanSmart at every call. [port] becomes SATA 1,
// attached as AHCI_PORT so the scan flags it, and it starts in LLF mode.
constexpr const char* kBench =
    "[nvme]\nFamily=QM4120\nBus=NVMe\nBlocks=8192\nSerial=NSERIAL\nModel=N MODEL\nFirmware=NFW1\n"
    "[sata]\nFamily=QM4450\nBus=SATA\nBlocks=8192\nSerial=SSERIAL\nModel=S MODEL\nFirmware=SFW1\n"
    "Fail=VaIdentify@2,VaCleanSmart\n"
    "[port]\nFamily=QM4120\nBus=SATA\nAttach=AHCI_PORT\nBlocks=8192\nMode=llf\n";

class Calls : public ::testing::Test {
protected:
    // No drive is opened here: each test opens what it uses and closes it, so AllBalanced can
    // check the open counter at the end.
    void SetUp() override { ASSERT_TRUE(bench.result().ok); }
    // The instance the scans report for a drive, and what the open calls take.
    DEVINST NvmeInst(int dev) { return b.Nodes({Library::NVMe, dev})->device; }
    DEVINST SataInst(int dev) { return b.Nodes({Library::SATA, dev})->device; }

    sim::ScopedBench bench{kBench};
    sim::Bench& b = sim::TheBench();
};

TEST_F(Calls, DeviceNumberOutOfRangeOrDriveNotOpenFails) {
    std::uint64_t capacity = 0;
    std::array<std::uint8_t, 512> id{};
    EXPECT_EQ(VaCapacity(&capacity, 0), 0);  // not open
    EXPECT_EQ(NvmeCapacity(&capacity, 0), 0);
    EXPECT_EQ(VaOpenByInst(-1, SataInst(0)), 0);
    EXPECT_EQ(VaOpenByInst(2, SataInst(0)), 0);  // one past the list
    EXPECT_EQ(NvmeOpenByInst(1, NvmeInst(0)), 0);
    EXPECT_EQ(VaOpenByInst(0, NvmeInst(0)), 0);  // another drive's instance
    EXPECT_EQ(VaOpenByInst(1, SataInst(1)), 0);  // a flagged disk opens by its controller
    // Opening SATA 1 through the controller the bench reports for it succeeds where its disk
    // instance did not.
    ASSERT_NE(VaOpenByInst(1, b.Nodes({Library::SATA, 1})->ahciController), 0);
    ASSERT_NE(VaOpenByInst(0, SataInst(0)), 0);
    EXPECT_NE(VaCapacity(&capacity, 0), 0);
    // The capacity comes back in bytes: 8192 blocks × 512 = 4194304.
    EXPECT_EQ(capacity, 8192u * 512u);
    // Device 3 was never opened.
    EXPECT_EQ(VaCapacity(&capacity, 3), 0);
    EXPECT_EQ(VaCapacity(nullptr, 0), 0);
    // A null buffer fails even on an open drive.
    EXPECT_EQ(VaIdentify(512, nullptr, 1), 0);
    EXPECT_NE(VaIdentify(512, id.data(), 1), 0);
    EXPECT_NE(VaClose(0), 0);
    EXPECT_NE(VaClose(1), 0);
    EXPECT_EQ(VaCapacity(&capacity, 0), 0);  // closed again
    // Every open above was matched by one close.
    EXPECT_TRUE(b.AllBalanced());
}

TEST_F(Calls, OpenCounterToleratesNestingAndShowsImbalance) {
    ASSERT_NE(NvmeOpenByInst(0, NvmeInst(0)), 0);
    ASSERT_NE(NvmeOpenByInst(0, NvmeInst(0)), 0);  // nested
    sim::OpenCounts c = b.Opens({Library::NVMe, 0});
    // A second open on the same device succeeds and deepens the count rather than failing.
    EXPECT_EQ(c.depth, 2);
    EXPECT_FALSE(b.AllBalanced());
    EXPECT_NE(NvmeClose(0), 0);
    std::uint64_t capacity = 0;
    EXPECT_NE(NvmeCapacity(&capacity, 0), 0);  // still open once
    EXPECT_NE(NvmeClose(0), 0);
    EXPECT_TRUE(b.AllBalanced());
    EXPECT_EQ(NvmeClose(0), 0);  // a close without an open
    c = b.Opens({Library::NVMe, 0});
    EXPECT_EQ(c.depth, 0);
    // Only successful opens and closes count. The close with nothing open goes to strayCloses
    // instead, and that alone keeps AllBalanced false although the depth is back to 0.
    EXPECT_EQ(c.opens, 2u);
    EXPECT_EQ(c.closes, 2u);
    EXPECT_EQ(c.strayCloses, 1u);
    EXPECT_FALSE(b.AllBalanced());
}

TEST_F(Calls, FaultPlanFromTheBenchFileAlwaysAndAtTheNthCall) {
    ASSERT_NE(VaOpenByInst(0, SataInst(0)), 0);
    std::array<std::uint8_t, 512> id{};
    EXPECT_NE(VaIdentify(512, id.data(), 0), 0);
    // VaIdentify@2 in the bench file fails only the second call; the third succeeds again.
    EXPECT_EQ(VaIdentify(512, id.data(), 0), 0);  // the second call
    EXPECT_NE(VaIdentify(512, id.data(), 0), 0);
    // Failed calls are counted too.
    EXPECT_EQ(b.CallCount({Library::SATA, 0}, "VaIdentify"), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(VaCleanSmart(0), 0);
    // A call the fault plan fails changes nothing in the drive's state.
    EXPECT_EQ(b.State({Library::SATA, 0}).smartCleans, 0u);
    VaClose(0);
}

TEST_F(Calls, FaultsInjectedByTestsReachEveryKindOfCall) {
    const sim::DriveKey nvme{Library::NVMe, 0};
    // A fault name belongs to one library, and a Va call cannot be planned for an NVMe drive.
    EXPECT_FALSE(b.AddFault(nvme, "VaIdentify"));  // not this drive's library
    // With a number, the fault hits only that call of the name, here the first open.
    ASSERT_TRUE(b.AddFault(nvme, "NvmeOpenByInst", 1));
    EXPECT_EQ(NvmeOpenByInst(0, NvmeInst(0)), 0);
    EXPECT_EQ(b.Opens(nvme).depth, 0);  // a failed open leaves nothing to close
    ASSERT_NE(NvmeOpenByInst(0, NvmeInst(0)), 0);
    // Without a number, the fault hits every call until ClearFaults.
    ASSERT_TRUE(b.AddFault(nvme, "NvmeStatus"));
    std::array<std::uint8_t, 4096> data{};
    EXPECT_EQ(NvmeStatus(nullptr, 4096, data.data(), 0), 0);
    b.ClearFaults(nvme);
    EXPECT_NE(NvmeStatus(nullptr, 4096, data.data(), 0), 0);

    // The fault fires at the second scan only; the third succeeds again.
    ASSERT_TRUE(b.AddFault(nvme, "NvmeScanController", 2));
    std::array<DEVINST, 128> list{};
    int count = -1;
    EXPECT_NE(NvmeScanController(list.data(), &count, 0), 0);
    EXPECT_EQ(NvmeScanController(list.data(), &count, 0), 0);
    EXPECT_NE(NvmeScanController(list.data(), &count, 0), 0);
    // The one successful open above is still in place and closes normally.
    EXPECT_NE(NvmeClose(0), 0);
}

TEST_F(Calls, ScansReportInstancesFlagsAndTheAhciController) {
    std::array<DEVINST, 128> ctrl{};
    int n = -1;
    ASSERT_NE(NvmeScanController(ctrl.data(), &n, 0), 0);
    // One NVMe drive in the bench, so one controller.
    ASSERT_EQ(n, 1);
    EXPECT_EQ(ctrl[0], NvmeInst(0));
    EXPECT_EQ(NvmeScanController(ctrl.data(), &n, 1), 0);  // the NVMe scan takes 0

    std::array<DEVINST, 128> disks{};
    std::array<int, 128> flags{};
    // Both SATA drives are listed, in bench order. Only the AHCI_PORT drive, SATA 1, gets a
    // nonzero flag.
    ASSERT_NE(VaScanDisk(disks.data(), flags.data(), &n, 1), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(disks[0], SataInst(0));
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(disks[1], SataInst(1));
    EXPECT_NE(flags[1], 0);

    // 77 is a sentinel so the test sees whether the call writes the output.
    DEVINST controller = 77;
    ASSERT_NE(VaGetAhciController(disks[1], &controller), 0);
    EXPECT_EQ(controller, b.Nodes({Library::SATA, 1})->ahciController);
    EXPECT_NE(controller, 0u);
    controller = 77;
    EXPECT_EQ(VaGetAhciController(disks[0], &controller), 0);  // not flagged
    // The call writes 0 when it fails, instead of leaving the old value.
    EXPECT_EQ(controller, 0u);
    EXPECT_EQ(VaGetAhciController(0, &controller), 0);
}

TEST(Scans, CountsAreBoundedAt128) {
    std::string text;
    // 130 drives of each bus, two more than a scan may report.
    for (int i = 0; i < 130; ++i) text += "[s" + std::to_string(i) + "]\nFamily=QM4120\nBus=SATA\nBlocks=64\n";
    for (int i = 0; i < 130; ++i) text += "[n" + std::to_string(i) + "]\nFamily=QM4120\nBus=NVMe\nBlocks=64\n";
    sim::ScopedBench bench(text);
    ASSERT_TRUE(bench.result().ok);
    // Arrays two entries longer than the 128 the call may fill, to see nothing beyond.
    std::array<DEVINST, 130> disks;
    std::array<int, 130> flags;
    disks.fill(0xDEAD);
    flags.fill(-7);
    int n = 0;
    ASSERT_NE(VaScanDisk(disks.data(), flags.data(), &n, 1), 0);
    // The scan reports 128 and writes nothing past entry 127.
    EXPECT_EQ(n, 128);
    EXPECT_EQ(disks[128], 0xDEADu);
    EXPECT_EQ(flags[129], -7);
    // Entry 127 is the 128th SATA section in file order.
    EXPECT_EQ(disks[127], sim::TheBench().Nodes({Library::SATA, 127})->device);

    std::array<DEVINST, 130> ctrl;
    ctrl.fill(0xBEEF);
    ASSERT_NE(NvmeScanController(ctrl.data(), &n, 0), 0);
    EXPECT_EQ(n, 128);
    EXPECT_EQ(ctrl[128], 0xBEEFu);
}

TEST_F(Calls, SuperBlockItemsShowInTheNextIdentityRead) {
    ASSERT_NE(VaOpenByInst(0, SataInst(0)), 0);
    ASSERT_NE(NvmeOpenByInst(0, NvmeInst(0)), 0);
    struct Item {
        std::uint32_t item;
        std::string text;
        std::uint32_t length;  // the field's width, zero-filled after the text
    };
    // Item 0 is the serial, 20 bytes; item 1 the model, 40 bytes; item 2 the firmware, 8 bytes.
    // Each is stored at exactly its field's length.
    const Item items[] = {{0, "SN000101", 20}, {1, "New Model Name", 40}, {2, "FW2", 8}};
    for (const Item& it : items) {
        std::array<std::uint8_t, 512> buf{};
        std::memcpy(buf.data(), it.text.data(), it.text.size());
        EXPECT_NE(VaSetSblkItem(it.item, it.length, buf.data(), 0), 0);
        EXPECT_NE(NvmeSetSblkItem(it.item, it.length, buf.data(), 0), 0);
        const auto stored = b.SuperBlockItem({Library::SATA, 0}, it.item);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->size(), it.length);
    }
    std::array<std::uint8_t, 512> buf{};
    EXPECT_EQ(VaSetSblkItem(0, 21, buf.data(), 0), 0);  // longer than the serial field
    // A zero length is refused.
    EXPECT_EQ(VaSetSblkItem(1, 0, buf.data(), 0), 0);

    std::array<std::uint8_t, 512> id{};
    // This is SATA 0's first VaIdentify, so the fault planned for the second call does not fire
    // here.
    ASSERT_NE(VaIdentify(512, id.data(), 0), 0);  // first call; the second would fail
    // ATA identity strings swap the bytes of each 16-bit word, and the zero fill shows as spaces:
    // "SN000101" becomes "NS001010". The serial is at byte 20, the firmware at 46 and the model at
    // 54; only the model's first 16 bytes are compared.
    EXPECT_EQ(0, std::memcmp(&id[20], "NS001010            ", 20));
    EXPECT_EQ(0, std::memcmp(&id[46], "WF 2    ", 8));
    EXPECT_EQ(0, std::memcmp(&id[54], "eN woMed laNem  ", 16));
    std::array<std::uint8_t, 4096> ctrl{};
    ASSERT_NE(NvmeStatus(nullptr, 4096, ctrl.data(), 0), 0);
    // The NVMe controller data holds the same strings unswapped and space-padded: serial at byte
    // 4, model at 24 (first 20 bytes compared), firmware at 64.
    EXPECT_EQ(0, std::memcmp(&ctrl[4], "SN000101            ", 20));
    EXPECT_EQ(0, std::memcmp(&ctrl[24], "New Model Name      ", 20));
    EXPECT_EQ(0, std::memcmp(&ctrl[64], "FW2     ", 8));
    VaClose(0);
    NvmeClose(0);
}

TEST_F(Calls, EraseFormatAndSmartChangeTheDrive) {
    ASSERT_NE(NvmeOpenByInst(0, NvmeInst(0)), 0);
    std::vector<std::uint8_t> data(1024, 0x5A), back(1024, 0);
    // NvmeWrite10 takes LBA, block count, byte length, data and device. The length must equal
    // count × 512, as the refused read below shows.
    ASSERT_NE(NvmeWrite10(100, 2, 1024, data.data(), 0), 0);
    ASSERT_NE(NvmeReadLba(100, 2, 1024, back.data(), 0), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(b.State({Library::NVMe, 0}).writtenBlocks, 2u);
    // 8191 + 2 passes the last block, 8191; the read is refused rather than cut short.
    EXPECT_EQ(NvmeRead10(8191, 2, 1024, back.data(), 0), 0);  // passes the last block
    EXPECT_EQ(NvmeRead10(100, 2, 512, back.data(), 0), 0);    // length and count disagree
    EXPECT_EQ(NvmeRead10(100, 0, 0, back.data(), 0), 0);

    ASSERT_NE(NvmeCleanSmart(0), 0);
    EXPECT_EQ(b.State({Library::NVMe, 0}).smartCleans, 1u);
    // The format counts as a security erase and zeroes the written blocks.
    ASSERT_NE(NvmeFormat(0), 0);
    EXPECT_EQ(b.State({Library::NVMe, 0}).securityErases, 1u);
    EXPECT_EQ(b.ReadLogicalBlocks({Library::NVMe, 0}, 100, 2), std::vector<std::uint8_t>(1024, 0));
    NvmeClose(0);

    ASSERT_NE(VaOpenByInst(0, SataInst(0)), 0);
    ASSERT_NE(VaWriteLba(7, 1, data.data(), 0), 0);
    ASSERT_NE(VaSecurityErase(0), 0);
    // A write followed by a security erase leaves no written blocks counted.
    EXPECT_EQ(b.State({Library::SATA, 0}).writtenBlocks, 0u);
    VaClose(0);
}

TEST_F(Calls, FirmwareModeAndLlfCommands) {
    const DEVINST port = b.Nodes({Library::SATA, 1})->ahciController;
    // SATA 1 is the flagged drive, so it is opened by its controller.
    ASSERT_NE(VaOpenByInst(1, port), 0);
    char mode[260] = {};
    ASSERT_NE(VaGetFWMode(mode, 1), 0);
    // The bench's Mode=llf is what the drive starts in.
    EXPECT_STREQ(mode, "llf mode");
    ASSERT_NE(VaSetFWMode(0, 1), 0);
    ASSERT_NE(VaGetFWMode(mode, 1), 0);
    EXPECT_STREQ(mode, "normal mode");
    // Mode 7 is refused, and the drive stays in normal mode.
    EXPECT_EQ(VaSetFWMode(7, 1), 0);
    ASSERT_NE(VaSetFWMode(1, 1), 0);
    EXPECT_TRUE(b.State({Library::SATA, 1}).llfMode);

    // The LLF init below needs the downloads seeded first.
    dctest::SeedLlfDownloads({Library::SATA, 1});
    ASSERT_NE(VaLLFInit(1, 0, 1), 0);
    std::array<std::uint8_t, 512> resp{};
    ASSERT_NE(VaLLFResponse(512, resp.data(), 1), 0);
    EXPECT_EQ(resp[0], 0);
    EXPECT_EQ(resp[1], 100);
    EXPECT_EQ(resp[2] | (resp[3] << 8), 0);
    // Block-status data of CH0 CE0: a passing bank result of 1024 blocks.
    std::array<std::uint8_t, 32 * 1024> bs{};
    // VaGetBsInfo takes channel, CE, size in 512-byte units, buffer and device. 64 units are 32768
    // bytes, exactly the buffer; 65 are refused.
    ASSERT_NE(VaGetBsInfo(0, 0, 64, bs.data(), 1), 0);
    EXPECT_EQ(bs[0] | bs[1] | bs[2] | bs[3], 0);
    // The bank's block count is read as a little-endian 16-bit value at byte 160.
    EXPECT_EQ(bs[160] | (bs[161] << 8), 1024);
    EXPECT_EQ(VaGetBsInfo(0, 0, 65, bs.data(), 1), 0) << "more than the 32 KiB there are";
    VaClose(1);
}

TEST_F(Calls, TransfersAreCheckedNotCut) {
    ASSERT_NE(VaOpenByInst(0, SataInst(0)), 0);
    std::vector<std::uint8_t> buf(256 * 1024);
    // A zero block count is refused.
    EXPECT_EQ(VaReadBlk(0x80000000, 0, buf.data(), 0), 0);
    // The longest transfer is 128 KiB, that is 256 blocks, so 257 is refused instead of being cut
    // to fit.
    EXPECT_EQ(VaReadBlk(0x80000000, 257, buf.data(), 0), 0);  // more than the longest transfer
    std::uint32_t max = 0;
    ASSERT_NE(VaGetMaxTxLen(&max, 0), 0);
    // Exactly the longest transfer succeeds. The 256 KiB buffer is big enough for either request.
    EXPECT_NE(VaReadBlk(0x80000000, static_cast<std::uint16_t>(max / 512), buf.data(), 0), 0);
    EXPECT_EQ(VaFwDownload(2, 0, 1, buf.data(), 0), 0);  // only subcommand 3
    EXPECT_EQ(VaFwActivate(0), 0);                       // nothing downloaded
    // Subcommand 3 with offset 16 and count 8 is accepted, and after it this drive takes the
    // activate that had nothing before.
    EXPECT_NE(VaFwDownload(3, 16, 8, buf.data(), 0), 0);
    EXPECT_NE(VaFwActivate(0), 0);
    VaClose(0);
}

TEST_F(Calls, DiskCallsAddressDrivesByDiskNumber) {
    // Disk calls address drives by a disk number the bench gives each drive, not by the device
    // numbers of the Va and Nvme calls.
    const int sataDisk = *b.DiskNumber({Library::SATA, 0});
    const int nvmeDisk = *b.DiskNumber({Library::NVMe, 0});
    EXPECT_NE(sataDisk, nvmeDisk);
    std::wstring path;
    std::array<std::uint8_t, 512> id{}, direct{};
    EXPECT_EQ(DiskGetDiskPath(path, 0), 0);  // nothing open
    // The disk number is right but the device must be 0.
    EXPECT_EQ(DiskOpen(sataDisk, 1), 0);     // the disk calls take device 0
    EXPECT_EQ(DiskOpen(99, 0), 0);
    ASSERT_NE(DiskOpen(sataDisk, 0), 0);
    EXPECT_EQ(DiskOpen(nvmeDisk, 0), 0);     // one disk at a time
    ASSERT_NE(DiskGetDiskPath(path, 0), 0);
    EXPECT_NE(path.find(L"{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"), std::wstring::npos) << plat::WideToNarrow(path);
    ASSERT_NE(DiskIdentify(id.data(), 0), 0);
    ASSERT_NE(DiskClose(0), 0);
    EXPECT_EQ(DiskClose(0), 0);
    ASSERT_NE(VaOpenByInst(0, SataInst(0)), 0);
    ASSERT_NE(VaIdentify(512, direct.data(), 0), 0);
    VaClose(0);
    // The disk path's identity data must be byte for byte what VaIdentify returns for the same
    // drive.
    EXPECT_EQ(id, direct);

    ASSERT_NE(DiskOpen(nvmeDisk, 0), 0);
    EXPECT_EQ(DiskIdentify(id.data(), 0), 0);  // an NVMe disk takes no ATA commands
    ASSERT_NE(DiskClose(0), 0);
    EXPECT_TRUE(b.AllBalanced());
}

TEST_F(Calls, ConfigToBinWritesTheImageFromFwSection) {
    dctest::TempFolder folder(false);
    const auto ini = folder / "llf.ini";
    const auto out = folder / "config.bin";
    {
        std::ofstream f(ini, std::ios::binary);
        // FW_SECTION keys read offset_width_name. 0xc58_2 writes two bytes little-endian, 0x1234
        // giving 0x34 then 0x12. 0x10_8 writes the quoted text cut to 8 bytes, and 0x790_4 writes
        // 258 = 0x102 as 2, 1, 0, 0.
        f << "[FW_SECTION]\n0xc58_2_BankNum=0x1234\n0x10_8_Name=\"ABCDEFGHIJ\"\n0x790_4_FC_DIE_MAPPING_CE0=258\n"
             "[AP_SECTION]\nLAN_ID=0\n";
    }
    ASSERT_NE(NvmeConfigToBin(ini.string().c_str(), out.string().c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    const std::vector<std::uint8_t> image((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // The image is always 4096 bytes, whatever the keys reach.
    ASSERT_EQ(image.size(), 4096u);
    EXPECT_EQ(image[0xC58], 0x34);
    EXPECT_EQ(image[0xC59], 0x12);
    EXPECT_EQ(0, std::memcmp(&image[0x10], "ABCDEFGH", 8));
    EXPECT_EQ(image[0x18], ' ');  // bytes 16 to 95 start as blanks
    EXPECT_EQ(image[0x790], 2);
    EXPECT_EQ(image[0x791], 1);

    ASSERT_TRUE(b.AddFault({Library::SATA, 0}, "NvmeConfigToBin"));  // any drive's plan reaches it
    EXPECT_EQ(NvmeConfigToBin(ini.string().c_str(), out.string().c_str()), 0);
    b.ClearFaults({Library::SATA, 0});

    {
        std::ofstream f2(ini, std::ios::binary);
        // Four bytes at 0xFFF would end at 0x1003, past the 4096-byte image, so the conversion
        // fails.
        f2 << "[FW_SECTION]\n0xfff_4_TooFar=1\n";  // past the end of the image
    }
    EXPECT_EQ(NvmeConfigToBin(ini.string().c_str(), out.string().c_str()), 0);
}

}  // namespace
