// A serial number written through the worker is the one its drive object records, so a
// reset of a drive behind a bridge, which finds the drive again by that serial number, finds
// it; a read-back that fails leaves no serial to find it by, never the old one.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "app/MessagePayloads.h"
#include "device/VtxSSD.h"
#include "operation/MPTestOperation.h"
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
        {"SATA behind a bridge, read back fails", sim::Library::SATA, bridged, "VaIdentify", "", true},
        {"SATA on AHCI", sim::Library::SATA, "Bus = SATA\nFamily = QM4340\nAttach = AHCI\n", nullptr, "NEW0001", false},
        {"NVMe", sim::Library::NVMe, "Bus = NVMe\nFamily = QM4120\nEdition = 2\n", nullptr, "NEW0001", false},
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
        const IdentityResults results = worker_.WriteIdentityBatch(batch);
        ASSERT_EQ(results.rows.size(), 1u);
        EXPECT_TRUE(results.rows[0].passed) << "the write itself succeeded";
        EXPECT_EQ(Recorded(*ssd), c.recorded);
        if (!c.reset) continue;
        MPTestOperation* op = worker_.OperationAt(0);
        ASSERT_NE(op, nullptr);
        EXPECT_EQ(op->ResetDevice(2), 1);
        EXPECT_EQ(sim::TheBench().RebootModes(key), std::vector<int>{2});
        EXPECT_EQ(ssd->m_devInst, sim::TheBench().Nodes(key)->device);
    }
}

}  // namespace
