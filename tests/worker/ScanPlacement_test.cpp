// The worker's scan of a bench whose drives share an AHCI controller and a USB hub (three of
// them behind one bridge): every drive is found, in its library's order, on its own port.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "device/VtxSSD.h"
#include "tests/support/WorkerOnBench.h"

namespace {

using ScanPlacementTest = dctest::WorkerOnBench;

TEST_F(ScanPlacementTest, EveryDriveOnASharedControllerOrHubIsFoundOnItsOwnPort) {
    const char* folder = std::getenv("DRIVECRAFTS_TEST_DATA");
    ASSERT_NE(folder, nullptr);
    std::ifstream in(std::string(folder) + "/placement_bench.ini", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    LoadAndScan(text, 8);
    if (HasFatalFailure()) return;
    struct Expected {
        int devNum;
        bool bridge;
        std::uint32_t port;  // the SATA port, or the hub port of the bridge
    } expected[] = {{0, false, 1}, {1, false, 4}, {2, false, 2}, {3, true, 1},
                    {4, true, 3},  {5, true, 3},  {6, true, 3}};
    EXPECT_EQ(worker_.DriveAt(0)->m_nBusType, VtxSSD::kBusNvme);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(i);
        const VtxSSD* ssd = worker_.DriveAt(i + 1);
        ASSERT_NE(ssd, nullptr);
        EXPECT_EQ(ssd->m_nBusType, VtxSSD::kBusSata);
        EXPECT_EQ(ssd->m_nDevNum, expected[i].devNum);
        EXPECT_EQ(ssd->m_bUsbBridge != 0, expected[i].bridge);
        EXPECT_EQ(ssd->m_dwPortAddress, expected[i].port);
        EXPECT_EQ(ssd->m_devInst, sim::TheBench().Nodes({sim::Library::SATA, i})->device);
    }
}

}  // namespace
