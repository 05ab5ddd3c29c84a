// The worker's road through the operation objects: which slot each request calls, on which
// object and with which DUT index, the bad-block snapshot it posts after a success, and
// that the QM4120 drives reach the slots of their real family objects.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "app/MessagePayloads.h"
#include "app/TestThread.h"
#include "device/VtxSSD.h"
#include "foundation/ByteOrder.h"
#include "operation/MPTestOperation.h"
#include "operation/families/MPTestOperationQM4120Nvme.h"
#include "operation/families/MPTestOperationQM4120Sata.h"
#include "operation/families/OperationFactory.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Recorders.h"
#include "tests/support/ThreadMessages.h"

namespace {

// One drive of each kind the worker serves with an operation class, NVMe first as the
// scan lists them: QM4120 NVMe, QM4230 NVMe, QM4120 SATA, QM4340 version B.
constexpr const char* kFourClasses = R"(
[qm4120_nvme]
Family = QM4120
Bus = NVMe
DeviceId = 2210
Edition = 2
Blocks = 2000000
Model = N4120
Serial = N1
Firmware = F1
[qm4230_nvme]
Family = QM4230
Bus = NVMe
DeviceId = 2212
Blocks = 2000000
Model = N4230
Serial = N2
Firmware = F1
[qm4120_sata]
Family = QM4120
Bus = SATA
Attach = AHCI
Blocks = 2000000
Model = S4120
Serial = S1
Firmware = F1
[qm4340_b]
Family = QM4340
Bus = SATA
Attach = AHCI
Edition = 1
Blocks = 2000000
Model = S4340
Serial = S2
VendorText = VX_QM4340
Firmware = F1
)";

struct SlotCall {
    int slot;
    int dut;
    int object;  // which object, numbered in the order they were made
    bool operator==(const SlotCall&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SlotCall& c) {
    return out << "{slot " << c.slot << ", dut " << c.dut << ", object " << c.object << "}";
}

// What the recording objects saw; any thread.
class CallLog {
public:
    int Made(OperationClass cls) {
        std::lock_guard<std::mutex> lock(m_);
        classes_.push_back(cls);
        return static_cast<int>(classes_.size()) - 1;
    }
    void Add(SlotCall call) {
        std::lock_guard<std::mutex> lock(m_);
        calls_.push_back(call);
    }
    std::vector<SlotCall> Calls() const {
        std::lock_guard<std::mutex> lock(m_);
        return calls_;
    }
    std::vector<OperationClass> Classes() const {
        std::lock_guard<std::mutex> lock(m_);
        return classes_;
    }
    void ClearCalls() {
        std::lock_guard<std::mutex> lock(m_);
        calls_.clear();
    }
    // Slot 32 fails on the objects of these DUT indices.
    void FailBadBlockOn(std::set<int> duts) {
        std::lock_guard<std::mutex> lock(m_);
        failing_ = std::move(duts);
    }
    bool BadBlockFails(int dut) const {
        std::lock_guard<std::mutex> lock(m_);
        return failing_.count(dut) != 0;
    }

private:
    mutable std::mutex m_;
    std::vector<OperationClass> classes_;
    std::vector<SlotCall> calls_;
    std::set<int> failing_;
};

// The bank a recording object reads for DUT d: CH d, CE 1, d + 1 bad blocks numbered
// 100 d + k, every other one gone bad in use.  Another drive's snapshot shows.
std::array<std::uint8_t, rdt::kResultSize> BankOf(int dut) {
    std::array<std::uint8_t, rdt::kResultSize> raw{};
    const std::span<std::uint8_t> bytes(raw);
    int k = 0;
    for (; k <= dut; ++k) {
        const std::size_t at = rdt::kBadBlockList + static_cast<std::size_t>(k) * rdt::kBadBlockEntrySize;
        raw[at] = static_cast<std::uint8_t>(k % 2 ? BadBlockReason::LaterBad : BadBlockReason::Factory);
        StoreLe16(bytes, at + 2, static_cast<std::uint16_t>(100 * dut + k + 1));
    }
    StoreLe16(bytes, rdt::kBadBlockList + static_cast<std::size_t>(k) * rdt::kBadBlockEntrySize + 2,
              rdt::kBadBlockListEnd);
    return raw;
}

// Records the worker's slots and their DUT index; slot 32 reads the bank above.
class RecordingOperation : public MPTestOperation {
public:
    RecordingOperation(CallLog& log, OperationClass cls) : log_(log), id_(log.Made(cls)) {}
    int DownloadFileAndLLFInit() override { return Record(12); }
    int TryToRetriveBadBlockInfo() override {
        Record(32);
        if (log_.BadBlockFails(m_nDutIndex)) return 0;
        ClearRdtResult();
        const auto raw = BankOf(m_nDutIndex);
        return ParseRdtResultForBank(static_cast<std::uint8_t>(m_nDutIndex), 1, 0, raw);
    }
    int GenerateRDTLog() override { return Record(38); }
    int GenerateRDTLogWS() override { return Record(39); }
    int LoadBadCeInfo() override { return Record(40); }
    void ReadDieMap() override { Record(48); }
    int id() const { return id_; }

private:
    int Record(int slot) {
        log_.Add({slot, m_nDutIndex, id_});
        return 1;
    }
    CallLog& log_;
    int id_;
};

// Installs the recording objects for the test's lifetime.
class ScopedRecordingOperations {
public:
    ScopedRecordingOperations() {
        SetOperationMaker([this](OperationClass cls) { return std::make_unique<RecordingOperation>(log, cls); });
    }
    ~ScopedRecordingOperations() { SetOperationMaker(nullptr); }
    CallLog log;
};

using dctest::Msg;
using dctest::Serve;

int IdOf(const MPTestOperation* op) {
    auto* recording = dynamic_cast<const RecordingOperation*>(op);
    return recording ? recording->id() : -1;
}

class OperationRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bench.result().ok) << plat::WideToNarrow(bench.result().error);
        worker.Dispatch(Msg(WM_SCAN_DEVICE));
        ASSERT_EQ(worker.m_arrOperation.size(), 4u);
    }
    void Select(int index) {
        Serve(worker, WM_SELECT_DEVICE, index);
        window.sink.Clear();
        ops.log.ClearCalls();
    }
    std::vector<WindowMessage> BadBlockUpdates() const {
        std::vector<WindowMessage> out;
        for (const WindowMessage& m : window.sink.Messages())
            if (m.message == WM_UPDATE_BAD_BLOCK) out.push_back(m);
        return out;
    }
    // The snapshot must be the one the recording object read for drive `dut`.
    static void ExpectBankOf(const WindowMessage& update, int dut) {
        ASSERT_TRUE(update.snapshot.has_value());
        const auto snap = std::any_cast<BadBlockSnapshot>(update.snapshot);
        EXPECT_TRUE(snap.hasOperation);
        ASSERT_EQ(snap.banks.size(), 1u);
        const BankBadBlocks& bank = snap.banks[0];
        EXPECT_EQ(bank.valid, 1);
        EXPECT_EQ(bank.ch, dut);
        EXPECT_EQ(bank.ce, 1);
        EXPECT_EQ(bank.badBlockCount, dut + 1);
        EXPECT_EQ(bank.laterBadCount, (dut + 1) / 2);
        ASSERT_EQ(bank.entries.size(), static_cast<std::size_t>(dut + 1));
        for (int k = 0; k <= dut; ++k) {
            EXPECT_EQ(bank.entries[static_cast<std::size_t>(k)].block, 100 * dut + k + 1);
            EXPECT_EQ(bank.entries[static_cast<std::size_t>(k)].reason, k % 2 ? 4 : 0);
        }
    }

    sim::ScopedBench bench{kFourClasses};
    ScopedRecordingOperations ops;
    dctest::ScopedMainWindow window;
    CTestThread worker;
};

TEST_F(OperationRoad, EveryDriveGetsItsTableClassWithItsIndexAsDut) {
    EXPECT_EQ(ops.log.Classes(), (std::vector<OperationClass>{OperationClass::QM4120Nvme, OperationClass::QM4230Nvme,
                                                               OperationClass::QM4120Sata, OperationClass::QM4340SataVb}));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(IdOf(worker.OperationAt(i)), i);
        EXPECT_EQ(worker.OperationAt(i)->m_nDutIndex, i);
        EXPECT_EQ(worker.OperationAt(i)->m_pSSD, worker.DriveAt(i));
    }
    EXPECT_TRUE(ops.log.Calls().empty()) << "building calls none of the worker's slots";
}

TEST_F(OperationRoad, EachRequestCallsItsOwnSlotOnce) {
    Select(3);  // the version-B drive, which also takes the bad-chip-enable request
    struct Row {
        std::uint32_t message;
        int slot;
        bool currentObject;  // the object rebuilt for the request, DUT 0; else the drive's own
    } rows[] = {
        {WM_GET_BAD_BLOCK, 32, false}, {WM_LLF_INIT, 12, true}, {WM_GEN_RDT_LOG, 38, true},
        {WM_GEN_WS_RDT_LOG, 39, true}, {WM_BAD_CE, 40, true},   {WM_DIE_MAP, 48, true},
    };
    int lastCurrent = -1;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.message);
        ops.log.ClearCalls();
        Serve(worker, r.message);
        const int current = IdOf(worker.m_pMpTestOperation.get());
        if (r.currentObject) {
            EXPECT_NE(current, lastCurrent) << "rebuilt for each request";
            EXPECT_EQ(ops.log.Classes().at(static_cast<std::size_t>(current)), OperationClass::QM4340SataVb);
            EXPECT_EQ(worker.m_pMpTestOperation->m_pSSD, worker.DriveAt(3));
            EXPECT_EQ(ops.log.Calls(), (std::vector<SlotCall>{{r.slot, 0, current}}));
            lastCurrent = current;
        } else {
            EXPECT_EQ(ops.log.Calls(), (std::vector<SlotCall>{{r.slot, 3, 3}}));
        }
    }
    EXPECT_TRUE(window.host.Boxes().empty());
}

TEST_F(OperationRoad, BadChipEnablesOfAnyOtherDriveCallNoSlot) {
    for (int index : {0, 1, 2}) {
        SCOPED_TRACE(index);
        Select(index);
        Serve(worker, WM_BAD_CE);
        EXPECT_TRUE(ops.log.Calls().empty());
    }
    EXPECT_EQ(window.host.Boxes().size(), 3u);
}

TEST_F(OperationRoad, ABadBlockReadPostsTheCurrentDrivesRecords) {
    Select(1);
    Serve(worker, WM_GET_BAD_BLOCK);
    EXPECT_EQ(ops.log.Calls(), (std::vector<SlotCall>{{32, 1, 1}}));
    const auto updates = BadBlockUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].wParam, 1);
    ExpectBankOf(updates[0], 1);
    EXPECT_EQ(window.host.Progress(), (std::vector<int>{0}));

    ops.log.FailBadBlockOn({1});
    window.sink.Clear();
    Serve(worker, WM_GET_BAD_BLOCK);
    EXPECT_EQ(ops.log.Calls().size(), 2u);
    EXPECT_TRUE(BadBlockUpdates().empty()) << "nothing to show after a failed read";
}

TEST_F(OperationRoad, SelectAllReadsEveryDriveInOrderAndShowsTheCurrentOne) {
    Select(2);
    Serve(worker, WM_GET_BAD_BLOCK, 0, true);
    EXPECT_EQ(ops.log.Calls(), (std::vector<SlotCall>{{32, 0, 0}, {32, 1, 1}, {32, 2, 2}, {32, 3, 3}}));
    EXPECT_EQ(window.host.Progress(), (std::vector<int>{25, 50, 75, 100, 0}));
    const auto updates = BadBlockUpdates();
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].wParam, 2);
    ExpectBankOf(updates[0], 2);
}

TEST_F(OperationRoad, SelectAllStopsAtTheFirstFailedRead) {
    Select(0);
    ops.log.FailBadBlockOn({1});
    Serve(worker, WM_GET_BAD_BLOCK, 0, true);
    EXPECT_EQ(ops.log.Calls(), (std::vector<SlotCall>{{32, 0, 0}, {32, 1, 1}}));
    EXPECT_EQ(window.host.Progress(), (std::vector<int>{25, 0}));
    EXPECT_TRUE(BadBlockUpdates().empty());
}

TEST_F(OperationRoad, WithoutACurrentDriveNoRequestReachesAnObject) {
    Select(2);
    worker.Dispatch(Msg(WM_SCAN_DEVICE));  // no drive is current until the next selection
    window.sink.Clear();
    ops.log.ClearCalls();
    for (bool selectAll : {false, true}) Serve(worker, WM_GET_BAD_BLOCK, 0, selectAll);
    for (auto n : {WM_LLF_INIT, WM_GEN_RDT_LOG, WM_GEN_WS_RDT_LOG, WM_BAD_CE, WM_DIE_MAP}) Serve(worker, n);
    EXPECT_TRUE(ops.log.Calls().empty());
    EXPECT_TRUE(window.host.Progress().empty()) << "the bar does not move";
    EXPECT_TRUE(window.sink.Messages().empty());
    EXPECT_TRUE(window.host.Boxes().empty());
}

// Without the seam: the real table gives the QM4120 drives their family objects, and the
// requests reach those objects' slots.
TEST(OperationRoadRealClasses, Qm4120DrivesReachTheirFamilyObjects) {
    sim::ScopedBench bench{kFourClasses};
    dctest::ScopedMainWindow window;
    CTestThread worker;
    worker.Dispatch(Msg(WM_SCAN_DEVICE));
    ASSERT_EQ(worker.m_arrOperation.size(), 4u);
    EXPECT_NE(dynamic_cast<MPTestOperationQM4120Nvme*>(worker.OperationAt(0)), nullptr);
    EXPECT_NE(dynamic_cast<MPTestOperationQM4120Sata*>(worker.OperationAt(2)), nullptr);
    for (int index : {0, 2}) {
        SCOPED_TRACE(index);
        Serve(worker, WM_SELECT_DEVICE, index);
        window.sink.Clear();
        {
            dctest::LogCapture log;
            Serve(worker, WM_GET_BAD_BLOCK);
            // Slot 32 of the drive's object ran: it names itself in the log, or it posted its
            // result for this DUT.
            bool posted = false;
            for (const WindowMessage& m : window.sink.Messages())
                posted = posted || (m.message == WM_UPDATE_RDT_RESULT && m.wParam == index);
            EXPECT_TRUE(posted || log.Has(L"MPTestOperation::TryToRetriveBadBlockInfo"))
                << plat::WideToNarrow(log.text);
        }
        // "LLFInit" on a drive in normal mode: the family object's slot 12 answers.
        const std::size_t boxes = window.host.Boxes().size();
        Serve(worker, WM_LLF_INIT);
        if (index == 0) {
            EXPECT_NE(dynamic_cast<MPTestOperationQM4120Nvme*>(worker.m_pMpTestOperation.get()), nullptr);
        } else {
            EXPECT_NE(dynamic_cast<MPTestOperationQM4120Sata*>(worker.m_pMpTestOperation.get()), nullptr);
        }
        ASSERT_EQ(window.host.Boxes().size(), boxes + 1);
        EXPECT_EQ(window.host.Boxes().back().text, L"Not LLF Mode");
    }
    EXPECT_TRUE(sim::TheBench().AllBalanced());
}

}  // namespace
