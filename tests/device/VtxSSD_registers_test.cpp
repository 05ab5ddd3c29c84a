// The register sequences over the simulated bench: eFuse by device type, MDIO with its
// busy bit, the temperature read, and the block loops.  Waits run on the virtual clock.
#include <gtest/gtest.h>

#include <vector>

#include "VtxSSD_fixture.h"

namespace {

using vtxtest::BenchTest;

// Opens drives from the bench with their identity read, and picks by bus type the register
// functions whose calls the tests count.
class VtxSSDRegisters : public BenchTest {
protected:
    // Opens the drive with its identity read, so that the device type is the drive's own.
    vtxtest::Scanned& Ready(sim::Library lib, int dev) {
        // EXPECT rather than ASSERT, so a failed open step is reported and the drive is still
        // returned to the caller.
        auto& d = Drive(lib, dev);
        EXPECT_EQ(d.ssd->GetControllerInfo(), 1);
        EXPECT_EQ(d.ssd->GetDiskInfo(), 1);
        EXPECT_EQ(d.ssd->DeviceOpen(), 1);
        return d;
    }
    // Bus type 0 is counted as the NVMe register functions and any other type as the Va ones, so
    // one test body can count reads on either bus through Calls.
    const char* ReadReg(const vtxtest::Scanned& d) { return d.ssd->m_nBusType == 0 ? "NvmeReadReg" : "VaReadReg"; }
    const char* WriteReg(const vtxtest::Scanned& d) { return d.ssd->m_nBusType == 0 ? "NvmeWriteReg" : "VaWriteReg"; }
};

TEST_F(VtxSSDRegisters, EfuseRoundTripByDeviceType) {
    struct Case {
        sim::Library lib;
        int dev;
        int type;
        std::uint32_t value;
        unsigned reads;  // command-and-read steps of a read
    };
    // QM4120 NVMe and SATA: four byte steps; QM4340 and QM4450: two 16-bit steps.
    const Case cases[] = {{sim::Library::NVMe, 0, 0, 0xA1B2C3D4, 4},
                          {sim::Library::SATA, 0, 1, 0x11223344, 4},
                          {sim::Library::SATA, 1, 2, 0x5AA5F00F, 2},
                          {sim::Library::SATA, 3, 3, 0x00FF1234, 2}};
    // Each case opens a new drive, and the writes and reads use unit 4.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto& d = Ready(c.lib, c.dev);
        ASSERT_EQ(d.ssd->m_nIcVersion, c.type);
        {
            vtxtest::LogCapture log;
            // Only the 16-bit form logs a write success; the byte form writes silently.
            EXPECT_EQ(d.ssd->DeviceWriteEfuse(4, c.value), 1);
            EXPECT_EQ(log.Count(L"Write efuse succeed"), c.reads == 2 ? 1u : 0u);
        }
        if (c.reads == 4) {
            // The byte form spreads the value over four units, low byte first: 0xA1B2C3D4 gives
            // units 4 to 7 as 0xD4, 0xC3, 0xB2 and 0xA1.
            for (int k = 0; k < 4; ++k) EXPECT_EQ(sim::TheBench().EfuseUnit(d.key, 4 + k), (c.value >> (8 * k)) & 0xFF);
        } else {
            // The 16-bit form uses two units: 0x5AA5F00F gives unit 4 = 0xF00F and unit 5 =
            // 0x5AA5.
            EXPECT_EQ(sim::TheBench().EfuseUnit(d.key, 4), c.value & 0xFFFF);
            EXPECT_EQ(sim::TheBench().EfuseUnit(d.key, 5), c.value >> 16);
        }
        // Sleep time and read count are taken here, so the checks below measure the read alone and
        // not the write before it.
        const auto slept = clock_.clock().TotalSleptMs();
        const unsigned reads = Calls(d.key, ReadReg(d));
        std::uint32_t value = 0;
        vtxtest::LogCapture log;
        EXPECT_EQ(d.ssd->DeviceReadEfuse(4, value), 1);
        EXPECT_EQ(log.Count(L"Read efuse succeed"), c.reads == 2 ? 1u : 0u);  // the 16-bit form alone says so
        EXPECT_EQ(value, c.value);
        // Four steps wait 20 ms and two steps wait 10 ms.
        EXPECT_EQ(clock_.clock().TotalSleptMs() - slept, 5u * c.reads);  // 5 ms a step
        EXPECT_EQ(Calls(d.key, ReadReg(d)) - reads, c.reads);
        EXPECT_EQ(d.ssd->DeviceClose(), 1);
    }
}

// Device 1 on NVMe reports type 4, which has no eFuse sequence: both calls return 0, the out value
// keeps 99, and the read and write call counts do not move.
TEST_F(VtxSSDRegisters, EfuseOnQm4230TouchesNoRegister) {
    auto& d = Ready(sim::Library::NVMe, 1);
    ASSERT_EQ(d.ssd->m_nIcVersion, 4);
    const unsigned reads = Calls(d.key, "NvmeReadReg"), writes = Calls(d.key, "NvmeWriteReg");
    std::uint32_t value = 99;
    EXPECT_EQ(d.ssd->DeviceReadEfuse(0, value), 0);
    EXPECT_EQ(d.ssd->DeviceWriteEfuse(0, 1), 0);
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(Calls(d.key, "NvmeReadReg"), reads);
    EXPECT_EQ(Calls(d.key, "NvmeWriteReg"), writes);
    EXPECT_EQ(d.ssd->DeviceClose(), 1);
}

TEST_F(VtxSSDRegisters, EfuseFailuresLeaveTheValueUnchanged) {
    struct Case {
        sim::Library lib;
        int dev;
        const char* call;
        unsigned nth;  // calls of that function after the sequence starts
        const wchar_t* message;
    };
    // Type 1 reads its byte back from the command register, type 2 from the read-data one.
    const Case cases[] = {{sim::Library::SATA, 0, "VaWriteReg", 1, L"Write Register: 0xff501144 fail"},
                          {sim::Library::SATA, 0, "VaReadReg", 3, L"Read Register: 0xff501144 fail"},
                          {sim::Library::SATA, 1, "VaWriteReg", 2, L"Write Register: 0xff501144 fail"},
                          {sim::Library::SATA, 1, "VaReadReg", 2, L"Read Register: 0xff501150 fail"},
                          {sim::Library::NVMe, 0, "NvmeReadReg", 4, L"Read Register: 0xff501144 fail"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        // The bench is reloaded before each case, so every case opens a drive of its own.
        Load(std::nullopt);
        auto& d = Ready(c.lib, c.dev);
        // The fault is armed at the nth call counted from now. For the second case, the third
        // VaReadReg of the read fails.
        ASSERT_TRUE(sim::TheBench().AddFault(d.key, c.call, Calls(d.key, c.call) + c.nth));
        std::uint32_t value = 0xDEADBEEF;
        vtxtest::LogCapture log;
        EXPECT_EQ(d.ssd->DeviceReadEfuse(0, value), 0);
        // A failed read must not touch the caller's value, whichever step failed.
        EXPECT_EQ(value, 0xDEADBEEFu);
        EXPECT_EQ(log.Count(c.message), 1u);
        EXPECT_EQ(log.Count(L"Read efuse succeed"), 0u);
        EXPECT_EQ(d.ssd->DeviceClose(), 1);
    }
    // A write fails at either of its two register writes: the data, then the command.
    for (unsigned nth : {1u, 2u}) {
        Load(std::nullopt);
        auto& d = Ready(sim::Library::SATA, 3);
        // The first VaWriteReg after opening carries the data (0xff50114c) and the second the
        // command (0xff501144), as the expected messages show.
        ASSERT_TRUE(sim::TheBench().AddFault(d.key, "VaWriteReg", Calls(d.key, "VaWriteReg") + nth));
        vtxtest::LogCapture log;
        EXPECT_EQ(d.ssd->DeviceWriteEfuse(6, 0x1234), 0);
        EXPECT_EQ(log.Count(nth == 1 ? L"Write Register: 0xff50114c fail" : L"Write Register: 0xff501144 fail"), 1u);
        EXPECT_EQ(log.Count(L"Write efuse succeed"), 0u);
        EXPECT_EQ(sim::TheBench().EfuseUnit(d.key, 6), 0u);  // never programmed
        EXPECT_EQ(d.ssd->DeviceClose(), 1);
    }
}

TEST_F(VtxSSDRegisters, MdioReadWaitsForTheBusyBit) {
    auto& d = Ready(sim::Library::SATA, 0);
    ASSERT_EQ(d.ssd->DeviceWriteMdio(0x3B2, 0x7800), 1);
    // The bench answers busy on the next three MDIO status reads and then clears.
    ASSERT_TRUE(sim::TheBench().SetMdioBusyPolls(d.key, 3));
    int value = -1;
    auto slept = clock_.clock().TotalSleptMs();
    EXPECT_EQ(d.ssd->DeviceReadMdio(0x3B2, value), 1);
    EXPECT_EQ(value, 0x7800);
    // Each poll waits 100 ms, so four polls (three busy, one done) wait 400 ms.
    EXPECT_EQ(clock_.clock().TotalSleptMs() - slept, 400u);  // three busy reads, then the data

    // A PHY that never answers: 100 reads, 100 ms apart, then failure.
    ASSERT_TRUE(sim::TheBench().SetMdioBusyPolls(d.key, -1));
    // With -1 the busy bit never clears, so the loop runs until its limit.
    const unsigned reads = Calls(d.key, "VaReadReg");
    slept = clock_.clock().TotalSleptMs();
    value = -1;
    EXPECT_EQ(d.ssd->DeviceReadMdio(0x3B2, value), 0);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(Calls(d.key, "VaReadReg") - reads, 100u);
    // 100 polls times 100 ms gives 10000 ms, and the value keeps -1.
    EXPECT_EQ(clock_.clock().TotalSleptMs() - slept, 10000u);
    EXPECT_EQ(d.ssd->DeviceClose(), 1);
}

TEST_F(VtxSSDRegisters, MdioWriteWordLayout) {
    auto& d = Ready(sim::Library::NVMe, 0);
    EXPECT_EQ(d.ssd->DeviceWriteMdio(0x3BA, 0x205), 1);
    // The bench drops the busy bit of a finished write; the rest is the word written.
    EXPECT_EQ(sim::TheBench().ReadWord(d.key, 0xFF50100C), (0x3BAu << 16) | 0x4C000000u | 0x205u);
    EXPECT_EQ(d.ssd->DeviceClose(), 1);
}

TEST_F(VtxSSDRegisters, TemperatureAfterSensorSetup) {
    Load(R"(
[hot]
Family=QM4120
Bus=SATA
Attach=AHCI
Blocks=2000000
Temperature=55
)");
    auto& d = Ready(sim::Library::SATA, 0);
    const auto slept = clock_.clock().TotalSleptMs();
    std::uint32_t word = 0;
    vtxtest::LogCapture log;
    EXPECT_EQ(d.ssd->DeviceReadTemperature(word), 1);
    // 55 * 8192 = 0x6E000, which is the tempData value logged below.
    EXPECT_EQ(word, 55u * 8192u);  // passed on raw, the caller scales it
    // The four dataTmp words are the setup writes in order to 0x3b3, 0x3b2, 0x3ba and 0x3b7, each
    // with its register in the upper half and its data in the low 16 bits.
    for (const wchar_t* line : {L"dataTmp: cfb30037\n", L"dataTmp: cfb27800\n", L"dataTmp: cfba0205\n",
                                L"dataTmp: cfb70043\n", L"tempData: 6e000\n", L"Get temperature succeed\n"})
        EXPECT_EQ(log.Count(line), 1u) << plat::WideToNarrow(line);
    // Only a lower bound is checked: the sequence waits at least one second in all.
    EXPECT_GE(clock_.clock().TotalSleptMs() - slept, 1000u);
    EXPECT_EQ(d.ssd->DeviceClose(), 1);
}

TEST_F(VtxSSDRegisters, TemperatureFailsAtAnyStep) {
    // Writes 1 to 4 are the sensor setup; read 1 is the temperature word.
    struct Case {
        const char* call;
        unsigned nth;
        const wchar_t* message;
    };
    const Case cases[] = {{"VaWriteReg", 1, L"Write mido 0x3b3 fail\n"},
                          {"VaWriteReg", 2, L"Write mido 0x3b2 fail\n"},
                          {"VaWriteReg", 3, L"Write mido 0x3ba fail\n"},
                          {"VaWriteReg", 4, L"Write mido 0x3b7 fail\n"},
                          {"VaReadReg", 1, L"Read register: 0xff5011a8 fail\n"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.nth));
        Load(std::nullopt);
        auto& d = Ready(sim::Library::SATA, 0);
        // Write faults land on setup writes 1 to 4 in the order of the cases; a read fault lands
        // on the first read, the temperature word.
        ASSERT_TRUE(sim::TheBench().AddFault(d.key, c.call, Calls(d.key, c.call) + c.nth));
        // The count is taken after arming, so the end count is the setup writes made: a fault at
        // write 3 leaves 3, the failed call included, and a read fault leaves all 4.
        const unsigned writes = Calls(d.key, "VaWriteReg");
        std::uint32_t word = 7;
        vtxtest::LogCapture log;
        EXPECT_EQ(d.ssd->DeviceReadTemperature(word), 0);
        EXPECT_EQ(word, 7u);
        EXPECT_EQ(log.Count(c.message), 1u);
        EXPECT_EQ(log.Count(L"Get temperature succeed\n"), 0u);
        // A failed setup write ends the sequence there.
        EXPECT_EQ(Calls(d.key, "VaWriteReg") - writes, std::string(c.call) == "VaWriteReg" ? c.nth : 4u);
        EXPECT_EQ(d.ssd->DeviceClose(), 1);
    }
}

TEST_F(VtxSSDRegisters, MultiBlockLoopsStopAtTheFirstFailedBlock) {
    auto& d = Ready(sim::Library::NVMe, 1);
    std::vector<std::uint8_t> out(3 * 512), in(3 * 512, 0);
    // Mixing in i >> 8 makes each 512-byte block's bytes differ from the others', so a block
    // written or read in the wrong place shows up.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i ^ (i >> 8));
    EXPECT_EQ(d.ssd->DeviceWriteMultiBlock(0x88102040, 3, out.data()), 1);
    EXPECT_EQ(sim::TheBench().ReadMemory(d.key, 0x88102040, out.size()), out);
    EXPECT_EQ(d.ssd->DeviceReadMultiBlock(0x88102040, 3, in.data()), 1);
    EXPECT_EQ(in, out);

    // Only the second block read of the next transfer fails.
    ASSERT_TRUE(sim::TheBench().AddFault(d.key, "NvmeReadBlk", Calls(d.key, "NvmeReadBlk") + 2));
    const unsigned before = Calls(d.key, "NvmeReadBlk");
    EXPECT_EQ(d.ssd->DeviceReadMultiBlock(0x88102040, 3, in.data()), 0);
    // Two calls means the third block was never requested after the failure.
    EXPECT_EQ(Calls(d.key, "NvmeReadBlk") - before, 2u);
    EXPECT_EQ(d.ssd->DeviceClose(), 1);
}

}  // namespace
