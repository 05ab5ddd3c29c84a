// The drive commands over the simulated bench: which library and which device each one
// reaches, a planned failure of each, logical blocks by device type, and the widths the
// SATA library cannot carry.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "VtxSSD_fixture.h"
#include "simulator/firmware/SimDrive.h"

namespace {

using vtxtest::BenchTest;

// A command and the names of the SATA and NVMe library functions it should reach; the names are
// the keys the bench counts calls and plans faults by.
struct Route {
    const char* sata;
    const char* nvme;
    std::function<int(VtxSSD&)> call;
};

// A 32 KiB shared buffer, larger than any length the routes pass; static so the capture-free
// lambdas in Routes can use it.
std::vector<std::uint8_t>& Buf() {
    static std::vector<std::uint8_t> buf(64 * 512);
    return buf;
}

// Built once; every lambda passes lengths that agree with its counts (for example 2 blocks in 1024
// bytes for Read10) so the call gets past the command's own checks and reaches a library.
const std::vector<Route>& Routes() {
    static const std::vector<Route> routes = {
        {"VaIdentify", "NvmeIdentify", [](VtxSSD& s) { return s.DeviceIdentify(); }},
        {"VaCapacity", "NvmeCapacity", [](VtxSSD& s) { std::uint64_t c = 0; return s.DeviceCapacity(c); }},
        {"VaReadCapacity10", "NvmeReadCapacity10",
         [](VtxSSD& s) { VtxSSD::ShortText t{}; return s.DeviceReadCapacity10(t); }},
        {"VaGetDevName", "NvmeGetDevName", [](VtxSSD& s) { std::wstring n; return s.DeviceGetDevName(n); }},
        {"VaGetDiskNum", "NvmeGetDiskNum", [](VtxSSD& s) { int n = 0; return s.DeviceGetDiskNum(n); }},
        {"VaGetMaxTxLen", "NvmeGetMaxTxLen", [](VtxSSD& s) { std::uint32_t n = 0; return s.DeviceGetMaxTxLen(n); }},
        {"VaGetPath2", "NvmeGetPath2", [](VtxSSD& s) { std::uint32_t v = 0; return s.DeviceGetPath2(0, v); }},
        {"VaGetFWMode", "NvmeGetFwMode", [](VtxSSD& s) { VtxSSD::ShortText t{}; return s.DeviceGetFwMode(t); }},
        {"VaSetFWMode", "NvmeSetFwMode", [](VtxSSD& s) { return s.DeviceSetFwMode(0); }},
        {"VaReboot", "NvmeReboot", [](VtxSSD& s) { return s.DeviceReboot(1); }},
        {"VaReady", "NvmeReady", [](VtxSSD& s) { return s.DeviceReady(); }},
        {"VaCleanSmart", "NvmeCleanSmart", [](VtxSSD& s) { return s.DeviceCleanSmart(); }},
        {"VaSecurityErase", "NvmeFormat", [](VtxSSD& s) { return s.DeviceSecurityErase(); }},
        {"VaSychronizeCache10", "NvmeSychronizeCache10", [](VtxSSD& s) { return s.DeviceIssueSyncCache10(); }},
        {"VaEraseNor", "NvmeEraseNor", [](VtxSSD& s) { return s.DeviceEraseNor(0); }},
        {"VaFwDownload", "NvmeFwDownload2", [](VtxSSD& s) { return s.DeviceFwDownload(0, 512, Buf().data()); }},
        {"VaFwActivate", "NvmeFwActivate", [](VtxSSD& s) { return s.DeviceFwActivate(1, 1); }},
        {"VaRead10", "NvmeRead10", [](VtxSSD& s) { return s.DeviceRead10(8, 2, 1024, Buf().data()); }},
        {"VaWrite10", "NvmeWrite10", [](VtxSSD& s) { return s.DeviceWrite10(8, 2, 1024, Buf().data()); }},
        {"VaReadBlk", "NvmeReadBlk", [](VtxSSD& s) { return s.DeviceReadBlk(0x80100000, 1, 512, Buf().data()); }},
        {"VaWriteBlk", "NvmeWriteBlk", [](VtxSSD& s) { return s.DeviceWriteBlk(0x80100000, 1, 512, Buf().data()); }},
        {"VaReadReg", "NvmeReadReg", [](VtxSSD& s) { return s.DeviceReadReg(0xFF501018, 4, Buf().data()); }},
        {"VaWriteReg", "NvmeWriteReg", [](VtxSSD& s) { return s.DeviceWriteReg(0xFF501300, 4, Buf().data()); }},
        {"VaSetSblkItem", "NvmeSetSblkItem",
         [](VtxSSD& s) { return s.DeviceSetSblkItem(1, 6, reinterpret_cast<const std::uint8_t*>("MODELX")); }},
        {"VaGetBsInfo", "NvmeGetBsInfo", [](VtxSSD& s) { return s.DeviceGetBsInfo(0, 0, 0, 64, Buf().data()); }},
        {"VaLLFInit", "NvmeLlfInit", [](VtxSSD& s) { return s.DeviceLlfInit(0, 0); }},
        {"VaLLFReadId", "NvmeLlfReadId", [](VtxSSD& s) { return s.DeviceLlfReadId(0, 0); }},
        {"VaLLFExecute", "NvmeLlfExecute", [](VtxSSD& s) { return s.DeviceLlfExecute(0, 0, 0); }},
        {"VaLLFResponse", "NvmeLlfResp", [](VtxSSD& s) { return s.DeviceLlfResp(512, Buf().data()); }},
        {"VaLLFSSDInfo", "NvmeLlfSsdInfo", [](VtxSSD& s) { return s.DeviceLlfSsdInfo(0, 512, Buf().data()); }},
        {"VaLLFAll", "NvmeLlfAll", [](VtxSSD& s) { return s.DeviceLlfAll(); }},
        {"VaLLFEraseNand", "NvmeLlfEraseNand", [](VtxSSD& s) { return s.DeviceLlfEraseNand(0); }},
        {"VaLLFCalibrate", "NvmeLlfCalibrate", [](VtxSSD& s) { return s.DeviceLlfCalibrate(0, 0); }},
        {"VaLLFODBT", "NvmeLlfOdbt", [](VtxSSD& s) { return s.DeviceLlfOdbt(0); }},
        {"VaLLFFWUpdate", "NvmeLlfFwUpdate", [](VtxSSD& s) { return s.DeviceLlfFwUpdate(); }},
    };
    return routes;
}

class VtxSSDCommands : public BenchTest {
protected:
    // The calls of `function` on every drive of both libraries.
    std::vector<unsigned> AllCalls(const char* function) {
        // One count per scanned drive in drives_ order, so comparing whole vectors also shows that
        // no other drive was reached.
        std::vector<unsigned> counts;
        for (auto& d : drives_) counts.push_back(Calls(d.key, function));
        return counts;
    }
    // The counts expected after one call of `function` on drive `target`.
    std::vector<unsigned> OneMore(std::vector<unsigned> counts, const vtxtest::Scanned& target) {
        // The target is found by address, so it must be a reference into drives_, as Drive
        // returns, not a copy.
        for (std::size_t i = 0; i < drives_.size(); ++i)
            if (&drives_[i] == &target) ++counts[i];
        return counts;
    }
};

// Bus type 0 reaches the NVMe library, 1 and 2 the SATA library, each at the drive's own
// device number (the second drive of each list, so that number 0 cannot pass by chance);
// a planned failure of the library call is the command's 0.
TEST_F(VtxSSDCommands, EveryCommandRoutesByBusToItsDeviceAndFailsThroughThePlan) {
    struct Target {
        sim::Library lib;
        int dev;
        int busType;
    };
    // NVMe drive 1 on bus 0, SATA drive 1 on bus 1 and SATA drive 4 on bus 2; no target is device
    // 0, so a wrong number cannot match by chance.
    const Target targets[] = {{sim::Library::NVMe, 1, 0}, {sim::Library::SATA, 1, 1}, {sim::Library::SATA, 4, 2}};
    for (const Route& r : Routes()) {
        for (const Target& t : targets) {
            SCOPED_TRACE(std::string(r.sata) + " bus " + std::to_string(t.busType));
            // Reloaded per route and target, so the fault planned at the end of one pass does not
            // carry into the next.
            Load(std::nullopt);
            auto& d = Drive(t.lib, t.dev);
            ASSERT_EQ(d.ssd->m_nBusType, t.busType);
            const char* mine = t.busType == 0 ? r.nvme : r.sata;
            const char* other = t.busType == 0 ? r.sata : r.nvme;
            const auto mineBefore = AllCalls(mine);
            const auto otherBefore = AllCalls(other);
            ASSERT_EQ(d.ssd->DeviceOpen(), 1);
            r.call(*d.ssd);
            // Exactly one more call of the bus's own function on this drive, and none of the other
            // library's.
            EXPECT_EQ(AllCalls(mine), OneMore(mineBefore, d));
            EXPECT_EQ(AllCalls(other), otherBefore);

            // The planned fault fails the next call of that function, and the command must pass
            // that failure on as 0; the close after it must still succeed.
            ASSERT_TRUE(sim::TheBench().AddFault(d.key, mine));
            EXPECT_EQ(r.call(*d.ssd), 0);
            EXPECT_EQ(d.ssd->DeviceClose(), 1);
        }
    }
}

TEST_F(VtxSSDCommands, OpenTakesTheDeviceNumberFirstAndCloseBalancesIt) {
    for (auto& d : drives_) {
        SCOPED_TRACE(sim::TheBench().Spec(d.key)->section);
        EXPECT_EQ(d.ssd->DeviceOpen(), 1);  // the library checks the instance against the number
        EXPECT_EQ(sim::TheBench().Opens(d.key).depth, 1);
        EXPECT_EQ(d.ssd->DeviceClose(), 1);
        EXPECT_EQ(sim::TheBench().Opens(d.key).depth, 0);

        // The instance of another drive does not open this one.
        VtxSSD wrong = *d.ssd;
        wrong.m_devInst = d.ssd->m_devInst + 1000;
        EXPECT_EQ(wrong.DeviceOpen(), 0);
        EXPECT_EQ(sim::TheBench().Opens(d.key).opens, 1u);

        // With the open-by-instance call planned to fail, DeviceOpen returns 0 and the open depth
        // stays 0, so nothing is left to close.
        ASSERT_TRUE(sim::TheBench().AddFault(d.key, d.key.library == sim::Library::NVMe ? "NvmeOpenByInst"
                                                                                       : "VaOpenByInst"));
        EXPECT_EQ(d.ssd->DeviceOpen(), 0);  // nothing to close
        EXPECT_EQ(sim::TheBench().Opens(d.key).depth, 0);
    }
}

TEST_F(VtxSSDCommands, FailedCloseIsReported) {
    auto& d = Drive(sim::Library::SATA, 0);
    ASSERT_EQ(d.ssd->DeviceOpen(), 1);
    // The fault names the next VaClose by its call number, so only that close fails.
    ASSERT_TRUE(sim::TheBench().AddFault(d.key, "VaClose", Calls(d.key, "VaClose") + 1));
    EXPECT_EQ(d.ssd->DeviceClose(), 0);
    EXPECT_EQ(d.ssd->DeviceClose(), 1);  // the plan failed only that one call
}

// Logical blocks follow the device type whatever the bus: SATA for 2 and 3, NVMe for 4
// (reads only), nothing at all for the others.
TEST_F(VtxSSDCommands, LogicalBlocksByDeviceType) {
    struct Case {
        int type;
        const char* read;   // null: no call
        const char* write;  // null: no call
    };
    // Types 0 and 1 reach no library; 2 and 3 read and write through the SATA library; 4 reads
    // through the NVMe library and does not write.
    const Case cases[] = {{0, nullptr, nullptr},
                          {1, nullptr, nullptr},
                          {2, "VaReadLba", "VaWriteLba"},
                          {3, "VaReadLba", "VaWriteLba"},
                          {4, "NvmeReadLba", nullptr}};
    // The three library calls whose counts are checked for every case.
    const char* all[] = {"VaReadLba", "NvmeReadLba", "VaWriteLba"};
    for (sim::Library lib : {sim::Library::NVMe, sim::Library::SATA}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.type) + (lib == sim::Library::NVMe ? " on NVMe" : " on SATA"));
            Load(std::nullopt);
            auto& d = Drive(lib, 1);
            // The type is set on a drive of each library in turn, so the routing is shown to
            // follow the type and not the drive's bus.
            d.ssd->m_nIcVersion = c.type;
            std::vector<std::vector<unsigned>> before;
            for (const char* f : all) before.push_back(AllCalls(f));
            // Open on both libraries at device number 1, so that the call can succeed
            // wherever the type sends it.
            VtxSSD nvme = *Drive(sim::Library::NVMe, 1).ssd;
            VtxSSD sata = *Drive(sim::Library::SATA, 1).ssd;
            ASSERT_EQ(nvme.DeviceOpen(), 1);
            ASSERT_EQ(sata.DeviceOpen(), 1);
            std::vector<std::uint8_t> data(1024, 0x5A);
            // Written then read at blocks 100 and 101, so where both succeed the read shows the
            // data came back.
            const int wrote = d.ssd->DeviceWriteLba(100, 2, 1024, data.data());
            std::vector<std::uint8_t> back(1024, 0);
            const int read = d.ssd->DeviceReadLba(100, 2, 1024, back.data());
            EXPECT_EQ(read != 0, c.read != nullptr);
            EXPECT_EQ(wrote != 0, c.write != nullptr);
            for (std::size_t i = 0; i < 3; ++i) {
                // A call is expected only if the case names it; the "Va" prefix picks the SATA
                // library, otherwise NVMe, and the count rises by one on that library's drive 1.
                const bool called = (c.read && std::string(c.read) == all[i]) || (c.write && std::string(c.write) == all[i]);
                const sim::Library target = std::string(all[i]).rfind("Va", 0) == 0 ? sim::Library::SATA : sim::Library::NVMe;
                auto expected = before[i];
                if (called) expected = OneMore(expected, Drive(target, 1));
                EXPECT_EQ(AllCalls(all[i]), expected) << all[i];
            }
            if (c.write) {
                EXPECT_EQ(back, data);  // the write reached the store the read reads
            }
            EXPECT_EQ(nvme.DeviceClose(), 1);
            EXPECT_EQ(sata.DeviceClose(), 1);
        }
    }
}

// Values the SATA library carries in 16 bits are refused, never cut: a cut count would
// move fewer blocks than the caller believes.
TEST_F(VtxSSDCommands, SataRefusesWhatDoesNotFitSixteenBits) {
    auto& sata = Drive(sim::Library::SATA, 0);
    auto& nvme = Drive(sim::Library::NVMe, 0);
    // 65537 blocks of 512 bytes, so the buffer is always long enough and only the 16-bit width can
    // be the reason for a refusal.
    std::vector<std::uint8_t> big(0x10001u * 512u);
    const std::uint32_t bigLen = static_cast<std::uint32_t>(big.size());
    struct Case {
        const char* sataCall;
        const char* nvmeCall;
        std::function<int(VtxSSD&)> call;
    };
    // 0x10000 is 65536, one more than 16 bits hold; both firmware cases use 0x2000000 bytes, which
    // is 65536 blocks of 512, once as offset and once as length.
    const Case cases[] = {
        {"VaReadBlk", "NvmeReadBlk", [&](VtxSSD& s) { return s.DeviceReadBlk(0x80100000, 0x10000, bigLen, big.data()); }},
        {"VaWriteBlk", "NvmeWriteBlk", [&](VtxSSD& s) { return s.DeviceWriteBlk(0x80100000, 0x10001, bigLen, big.data()); }},
        {"VaRead10", "NvmeRead10", [&](VtxSSD& s) { return s.DeviceRead10(0, 0x10000, bigLen, big.data()); }},
        {"VaWrite10", "NvmeWrite10", [&](VtxSSD& s) { return s.DeviceWrite10(0, 0x10000, bigLen, big.data()); }},
        {"VaReadReg", "NvmeReadReg", [&](VtxSSD& s) { return s.DeviceReadReg(0xFF501018, 0x10000, big.data()); }},
        {"VaWriteReg", "NvmeWriteReg", [&](VtxSSD& s) { return s.DeviceWriteReg(0xFF501300, 0x10000, big.data()); }},
        {"VaLLFResponse", "NvmeLlfResp", [&](VtxSSD& s) { return s.DeviceLlfResp(0x10000, big.data()); }},
        {"VaLLFSSDInfo", "NvmeLlfSsdInfo", [&](VtxSSD& s) { return s.DeviceLlfSsdInfo(0, 0x10000, big.data()); }},
        // 32 MiB: offset 65536 blocks.
        {"VaFwDownload", "NvmeFwDownload2", [&](VtxSSD& s) { return s.DeviceFwDownload(0x2000000, 512, big.data()); }},
        {"VaFwDownload", "NvmeFwDownload2", [&](VtxSSD& s) { return s.DeviceFwDownload(0, 0x2000000, big.data()); }},
    };
    ASSERT_EQ(sata.ssd->DeviceOpen(), 1);
    ASSERT_EQ(nvme.ssd->DeviceOpen(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sataCall);
        const unsigned sataBefore = Calls(sata.key, c.sataCall);
        const unsigned nvmeBefore = Calls(nvme.key, c.nvmeCall);
        EXPECT_EQ(c.call(*sata.ssd), 0);
        // An unchanged count shows the refusal happened before the SATA library was called.
        EXPECT_EQ(Calls(sata.key, c.sataCall), sataBefore);  // refused before the library
        // Only the count is checked: the NVMe call must reach its library whatever it returns.
        c.call(*nvme.ssd);
        EXPECT_EQ(Calls(nvme.key, c.nvmeCall), nvmeBefore + 1);  // the NVMe library takes 32 bits
    }
    EXPECT_EQ(sata.ssd->DeviceClose(), 1);
    EXPECT_EQ(nvme.ssd->DeviceClose(), 1);
}

TEST_F(VtxSSDCommands, BuffersShorterThanTheCountAndMisalignedDownloadsAreRefused) {
    struct Case {
        const char* sataCall;
        const char* nvmeCall;
        std::function<int(VtxSSD&)> call;
    };
    std::vector<std::uint8_t> buf(4096);
    // Refused for length: 2 blocks in 512 bytes, 2 in 1023, 3 in 1024, 1 in 0, and 0x800000
    // blocks, which is 2^23 × 512 = 2^32 bytes, more than 0xFFFFFFFF holds; refused for alignment:
    // offset 2 and length 510, neither a multiple of 512.
    const Case cases[] = {
        {"VaReadBlk", "NvmeReadBlk", [&](VtxSSD& s) { return s.DeviceReadBlk(0x80100000, 2, 512, buf.data()); }},
        {"VaWriteBlk", "NvmeWriteBlk", [&](VtxSSD& s) { return s.DeviceWriteBlk(0x80100000, 2, 1023, buf.data()); }},
        {"VaRead10", "NvmeRead10", [&](VtxSSD& s) { return s.DeviceRead10(0, 3, 1024, buf.data()); }},
        {"VaWrite10", "NvmeWrite10", [&](VtxSSD& s) { return s.DeviceWrite10(0, 1, 0, buf.data()); }},
        {"VaReadBlk", "NvmeReadBlk", [&](VtxSSD& s) { return s.DeviceReadBlk(0, 0x800000, 0xFFFFFFFF, buf.data()); }},
        {"VaFwDownload", "NvmeFwDownload2", [&](VtxSSD& s) { return s.DeviceFwDownload(2, 512, buf.data()); }},
        {"VaFwDownload", "NvmeFwDownload2", [&](VtxSSD& s) { return s.DeviceFwDownload(0, 510, buf.data()); }},
    };
    auto& sata = Drive(sim::Library::SATA, 0);
    auto& nvme = Drive(sim::Library::NVMe, 0);
    ASSERT_EQ(sata.ssd->DeviceOpen(), 1);
    ASSERT_EQ(nvme.ssd->DeviceOpen(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sataCall);
        const unsigned sataBefore = Calls(sata.key, c.sataCall);
        const unsigned nvmeBefore = Calls(nvme.key, c.nvmeCall);
        // Both libraries' commands must return 0 with no library call at all.
        EXPECT_EQ(c.call(*sata.ssd), 0);
        EXPECT_EQ(c.call(*nvme.ssd), 0);
        EXPECT_EQ(Calls(sata.key, c.sataCall), sataBefore);
        EXPECT_EQ(Calls(nvme.key, c.nvmeCall), nvmeBefore);
    }
    // Two bytes off a 32-bit unit: refused by the NVMe library's units only.
    EXPECT_EQ(nvme.ssd->DeviceFwDownload(0, 6, buf.data()), 0);
    // Zero NvmeFwDownload2 calls so far shows that none of the downloads above, nor this 6-byte
    // one, reached the library.
    EXPECT_EQ(Calls(nvme.key, "NvmeFwDownload2"), 0u);
    EXPECT_EQ(sata.ssd->DeviceClose(), 1);
    EXPECT_EQ(nvme.ssd->DeviceClose(), 1);
}

// 4096 bytes at offset 8192: SATA offset 16 and count 8 in blocks, NVMe offset 2048 and
// length 1024 in 32-bit units; both land at byte 8192 of the drive's firmware image.
TEST_F(VtxSSDCommands, FirmwareDownloadUnitsPerLibrary) {
    std::vector<std::uint8_t> image(4096);
    // A pattern of i × 7 + 1, so a byte that lands at the wrong offset does not match.
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 7 + 1);
    for (sim::Library lib : {sim::Library::SATA, sim::Library::NVMe}) {
        auto& d = Drive(lib, 0);
        ASSERT_EQ(d.ssd->DeviceOpen(), 1);
        EXPECT_EQ(d.ssd->DeviceFwDownload(8192, 4096, image.data()), 1);
        EXPECT_EQ(d.ssd->DeviceClose(), 1);
        std::vector<std::uint8_t> held;
        sim::TheBench().WithDrive(d.key, [&](sim::SimDrive& drive) { held = drive.fwImage(); });
        // 8192 + 4096 = 12288: the image holds exactly up to the end of the written range, so the
        // offset is neither dropped nor doubled.
        ASSERT_EQ(held.size(), 8192u + 4096u);
        EXPECT_EQ(std::vector<std::uint8_t>(held.begin() + 8192, held.end()), image);
    }
}

TEST_F(VtxSSDCommands, BlockStatusLunOnlyOnNvme) {
    auto& sata = Drive(sim::Library::SATA, 1);
    auto& nvme = Drive(sim::Library::NVMe, 1);
    std::vector<std::uint8_t> buf(64 * 512);
    ASSERT_EQ(sata.ssd->DeviceOpen(), 1);
    ASSERT_EQ(nvme.ssd->DeviceOpen(), 1);
    // The SATA library has no LUN argument: LUN 1 would silently read LUN 0.
    EXPECT_EQ(sata.ssd->DeviceGetBsInfo(0, 1, 1, 64, buf.data()), 0);
    // The count stays 0: the request is refused before the SATA library.
    EXPECT_EQ(Calls(sata.key, "VaGetBsInfo"), 0u);
    nvme.ssd->DeviceGetBsInfo(0, 1, 1, 64, buf.data());
    EXPECT_EQ(Calls(nvme.key, "NvmeGetBsInfo"), 1u);
    EXPECT_EQ(sata.ssd->DeviceClose(), 1);
    EXPECT_EQ(nvme.ssd->DeviceClose(), 1);
}

TEST_F(VtxSSDCommands, DeviceNameIsEmptyAfterAFailure) {
    for (auto& d : drives_) {
        ASSERT_EQ(d.ssd->DeviceOpen(), 1);
        // Preset to "stale", so the check after the failure shows the name was cleared, not left
        // over.
        std::wstring name = L"stale";
        EXPECT_EQ(d.ssd->DeviceGetDevName(name), 1);
        // rfind at position 0 checks that the name starts with the PhysicalDrive prefix.
        EXPECT_EQ(name.rfind(L"\\\\.\\PhysicalDrive", 0), 0u);
        ASSERT_TRUE(sim::TheBench().AddFault(d.key, d.key.library == sim::Library::NVMe ? "NvmeGetDevName"
                                                                                       : "VaGetDevName"));
        EXPECT_EQ(d.ssd->DeviceGetDevName(name), 0);
        EXPECT_TRUE(name.empty());
        EXPECT_EQ(d.ssd->DeviceClose(), 1);
    }
}

TEST_F(VtxSSDCommands, CommandsChangeDriveState) {
    for (auto& d : drives_) {
        SCOPED_TRACE(sim::TheBench().Spec(d.key)->section);
        ASSERT_EQ(d.ssd->DeviceOpen(), 1);
        EXPECT_EQ(d.ssd->DeviceCleanSmart(), 1);
        EXPECT_EQ(d.ssd->DeviceSecurityErase(), 1);
        VtxSSD::ShortText mode{};
        EXPECT_EQ(d.ssd->DeviceGetFwMode(mode), 1);
        // The firmware mode reads "llf mode" exactly when the drive's spec sets llfMode.
        EXPECT_EQ(std::string(mode.data()) == "llf mode", sim::TheBench().Spec(d.key)->llfMode);
        std::vector<std::uint8_t> out(1024), in(1024);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i);
        EXPECT_EQ(d.ssd->DeviceWriteBlk(0x80100001, 2, 1024, out.data()), 1);  // unaligned on purpose
        EXPECT_EQ(d.ssd->DeviceReadBlk(0x80100001, 2, 1024, in.data()), 1);
        EXPECT_EQ(in, out);
        // Logical blocks land at their address: blocks 100 and 101, nothing beside them.
        EXPECT_EQ(d.ssd->DeviceWrite10(100, 2, 1024, out.data()), 1);
        std::vector<std::uint8_t> held(4 * 512, 0xEE);
        // Blocks 99 to 102 are read into a buffer prefilled with 0xEE; blocks 99 and 102 must read
        // as zeros, showing that the two written blocks did not spill.
        sim::TheBench().WithDrive(d.key, [&](sim::SimDrive& drive) { drive.ReadBlocks(99, 4, held); });
        EXPECT_EQ(std::vector<std::uint8_t>(held.begin() + 512, held.begin() + 1536), out);
        EXPECT_EQ(std::vector<std::uint8_t>(held.begin(), held.begin() + 512), std::vector<std::uint8_t>(512, 0));
        EXPECT_EQ(std::vector<std::uint8_t>(held.begin() + 1536, held.end()), std::vector<std::uint8_t>(512, 0));
        in.assign(in.size(), 0);
        EXPECT_EQ(d.ssd->DeviceRead10(100, 2, 1024, in.data()), 1);
        EXPECT_EQ(in, out);
        EXPECT_EQ(d.ssd->DeviceClose(), 1);
        // Read after the close: the state counts one SMART clean and one security erase from this
        // pass.
        const auto state = sim::TheBench().State(d.key);
        EXPECT_EQ(state.smartCleans, 1u);
        EXPECT_EQ(state.securityErases, 1u);
        // The bytes WriteBlk sent are found in the drive's memory at the same unaligned address,
        // so the Blk commands address memory by byte, not by block.
        EXPECT_EQ(sim::TheBench().ReadMemory(d.key, 0x80100001, 1024), out);
    }
}

}  // namespace
