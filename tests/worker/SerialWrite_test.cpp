// A serial number written through the worker is the one its drive object records, so a
// reset of a drive behind a bridge, which finds the drive again by that serial number, finds
// it; a read-back that fails leaves the serial number just written, never the old one nor
// none.
#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <cstring>
#include <string>

#include "app/MessagePayloads.h"
#include "device/VtxSSD.h"
#include "operation/MPTestOperation.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WorkerOnBench.h"

namespace {

using SerialWriteTest = dctest::WorkerOnBench;

std::string Recorded(const VtxSSD& ssd) {
    std::string text(ssd.m_szSerial.data(), strnlen(ssd.m_szSerial.data(), ssd.m_szSerial.size()));
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

TEST_F(SerialWriteTest, TheObjectFollowsTheSerialNumberWrittenAndFindsItsDriveByIt) {
    struct Case {
        const char* name;
        sim::Library library;
        const char* drive;  // bench keys
        const char* readBackFault;
        const char* recorded;  // afterwards
        bool reset;            // the drive is reset and found again behind its bridge
    };
    const char* const bridged = "Bus = SATA\nFamily = QM4340\nAttach = USB\n";
    const Case cases[] = {
        {"SATA behind a bridge", sim::Library::SATA, bridged, nullptr, "NEW0001", true},
        {"SATA behind a bridge, read back fails", sim::Library::SATA, bridged, "VaIdentify", "NEW0001", true},
        {"SATA on AHCI", sim::Library::SATA, "Bus = SATA\nFamily = QM4340\nAttach = AHCI\n", nullptr, "NEW0001", false},
        {"NVMe", sim::Library::NVMe, "Bus = NVMe\nFamily = QM4120\nEdition = 2\n", nullptr, "NEW0001", false},
        {"NVMe, read back fails", sim::Library::NVMe, "Bus = NVMe\nFamily = QM4120\nEdition = 2\n", "NvmeStatus",
         "NEW0001", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadAndScan(std::string("[dut]\n") + c.drive +
                        "EaMode = 1\nMode = normal\nBlocks = 2000000\nModel = VELTRIX QM SSD\nSerial = OLD0001\n",
                    1);
        if (HasFatalFailure()) return;
        VtxSSD* ssd = worker_.DriveAt(0);
        ASSERT_EQ(Recorded(*ssd), "OLD0001");
        const sim::DriveKey key{c.library, 0};
        if (c.readBackFault) {
            const unsigned next = sim::TheBench().CallCount(key, c.readBackFault) + 1;
            ASSERT_TRUE(sim::TheBench().AddFault(key, c.readBackFault, next));
        }
        IdentityBatch batch;
        batch.listId = worker_.m_nDeviceListId;
        batch.writeSerial = true;
        IdentityBatch::Row row;
        row.serial.fill(' ');
        const std::string serial = "NEW0001";
        std::copy(serial.begin(), serial.end(), row.serial.begin());
        batch.rows.push_back(row);
        dctest::LogCapture log;
        const IdentityResults results = worker_.WriteIdentityBatch(batch);
        ASSERT_EQ(results.rows.size(), 1u);
        EXPECT_TRUE(results.rows[0].passed) << "the write itself succeeded";
        EXPECT_EQ(Recorded(*ssd), c.recorded);
        // Whole: the 20 characters the drive reports, blanks and all, as the search compares them.
        EXPECT_EQ(std::string(ssd->m_szSerial.data(), 20), "NEW0001             ");
        EXPECT_EQ(log.Has(L"read back fail"), c.readBackFault != nullptr) << plat::WideToNarrow(log.text);
        // Reselected, the drive shows the serial number it holds.
        window_.sink.Clear();
        dctest::Serve(worker_, WM_SELECT_DEVICE, 0);
        const std::vector<WindowMessage> shown = Only(WM_UPDATE_SELECT_DEVICE);
        ASSERT_EQ(shown.size(), 1u);
        const auto* snap = std::any_cast<DriveSnapshot>(&shown[0].snapshot);
        ASSERT_NE(snap, nullptr);
        EXPECT_EQ(snap->serial.substr(0, 7), "NEW0001");
        if (!c.reset) continue;
        MPTestOperation* op = worker_.OperationAt(0);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->ResetDevice(2), 1);
        EXPECT_EQ(sim::TheBench().RebootModes(key), std::vector<int>{2});
        EXPECT_EQ(ssd->m_devInst, sim::TheBench().Nodes(key)->device);
    }
}

TEST_F(SerialWriteTest, ADriveOfABridgeIsFoundInItsBayWhateverTheScanAndTheWritesToldOfItsNeighbour) {
    // Two drives in one enclosure; drive 1 reboots and comes back new while drive 0 is
    // reset. Drive 0 is found again in its own bay whenever it comes back, whatever serial
    // the scan, or a serial write since, gave drive 1, and never in drive 1's.
    enum class When { Before, Together };
    struct Case {
        const char* name;
        const char* serial1;  // drive 0's is OLD0001
        const char* written1;  // written to drive 1 after the scan, or none
        When when;
        bool back;  // drive 0 comes back new
        int result;
    };
    const Case cases[] = {
        {"distinct serials, neighbour before, drive back", "OLD0002", nullptr, When::Before, true, 1},
        {"distinct serials, neighbour together, drive never back", "OLD0002", nullptr, When::Together, false, 0},
        {"equal serials, neighbour before, drive never back", "OLD0001", nullptr, When::Before, false, 0},
        {"equal serials, neighbour before, drive back", "OLD0001", nullptr, When::Before, true, 1},
        {"drive 0's serial written to drive 1, neighbour together, drive never back", "OLD0002", "OLD0001",
         When::Together, false, 0},
        {"drive 1 given a serial of its own, neighbour together, drive back", "OLD0001", "NEW0002", When::Together,
         true, 1},
    };
    const std::string bay = "Bus = SATA\nFamily = QM4340\nAttach = USB\nHub = h1\nHubPort = 2\nEaMode = 1\n"
                            "Mode = normal\nBlocks = 2000000\nModel = VELTRIX QM SSD\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadAndScan("[bay 0]\n" + bay + "Serial = OLD0001\n" +
                        (c.back ? "ReturnAfter = 3000\nReturnAs = new\n" : "ReturnAs = never\n") + "[bay 1]\n" +
                        bay + "Serial = " + c.serial1 + "\nReturnAfter = 1000\nReturnAs = new\n",
                    2);
        if (HasFatalFailure()) return;
        const sim::DriveKey drive{sim::Library::SATA, 0}, neighbour{sim::Library::SATA, 1};
        if (c.written1) {
            IdentityBatch batch;
            batch.listId = worker_.m_nDeviceListId;
            batch.writeSerial = true;
            IdentityBatch::Row row;
            row.index = 1;
            row.serial.fill(' ');
            std::copy(c.written1, c.written1 + strlen(c.written1), row.serial.begin());
            batch.rows.push_back(row);
            const IdentityResults results = worker_.WriteIdentityBatch(batch);
            ASSERT_EQ(results.rows.size(), 1u);
            ASSERT_TRUE(results.rows[0].passed);
            ASSERT_EQ(Recorded(*worker_.DriveAt(1)), c.written1);
        }
        if (c.when == When::Together) {
            ASSERT_TRUE(sim::TheBench().RebootWith(neighbour, drive));
        } else {
            VtxSSD* other = worker_.DriveAt(1);
            ASSERT_EQ(other->DeviceOpen(), 1);
            ASSERT_EQ(other->DeviceReboot(2), 1);
            other->DeviceClose();
        }
        VtxSSD* ssd = worker_.DriveAt(0);
        const DEVINST before = ssd->m_devInst;
        MPTestOperation* op = worker_.OperationAt(0);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->ResetDevice(2), c.result);
        EXPECT_EQ(ssd->m_devInst, c.result ? sim::TheBench().Nodes(drive)->device : before);
        EXPECT_NE(ssd->m_devInst, sim::TheBench().Nodes(neighbour)->device) << "never the neighbour's disk";
    }
}

}  // namespace
