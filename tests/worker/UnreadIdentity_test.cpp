// A drive whose identity the scan could not read whole, and a drive whose family names no
// operation class, on the built-in bench through the real worker: each stays listed with
// what was read, and every action that needs its family refuses it with a box and a log
// line that name the drive and the reason, and sends it nothing.  The actions that do not
// depend on the family still reach that drive, and only it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/MessagePayloads.h"
#include "device/VtxSSD.h"
#include "simulator/bench/Bench.h"
#include "simulator/bench/DefaultBench.h"
#include "tests/support/LlfFolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WorkerOnBench.h"

namespace {

using dctest::Msg;
using dctest::Serve;
using sim::DriveKey;
using sim::Library;

constexpr int kDrives = 7;
constexpr int kUnknown = VtxSSD::kTypeUnknown;

// The drives of the built-in bench in the worker's order, as a clean scan lists them.
struct Drive {
    const char* name;
    DriveKey key;
    const wchar_t* listed;
    int type;  // device type after a clean scan
};
const Drive kBench[kDrives] = {
    {"QM4120 NVMe", {Library::NVMe, 0}, L"VX NV1120 512GB VX2210A0000001", VtxSSD::kTypeQM4120Nvme},
    {"QM4230 NVMe", {Library::NVMe, 1}, L"VX NV4230 1TB VX2212B0000002", VtxSSD::kTypeQM4230},
    {"QM4120 SATA", {Library::SATA, 0}, L"VX SA120 256GB VXSA120C0000003", VtxSSD::kTypeQM4120Sata},
    {"QM4340 A", {Library::SATA, 1}, L"VX SA340 LLF VXSA340D0000004", VtxSSD::kTypeQM4340},
    {"QM4340 B USB", {Library::SATA, 2}, L"VX QM4340 USB LLF VXUS340E0000005", VtxSSD::kTypeQM4340},
    {"QM4450", {Library::SATA, 3}, L"VX QM4450 128GB VXSA450F0000006", VtxSSD::kTypeQM4450},
    {"QM4120 AHCI port", {Library::SATA, 4}, L" ", VtxSSD::kTypeQM4120Nvme},
};

// What each family's own road writes into the drive: none of it may change on a refusal.
constexpr std::uint32_t kWatchedAreas[] = {0x80100000, 0x8021F000, 0x8810C000, 0xAFF06000, 0xBFC7FE00};

struct PageAction {
    const char* name;
    std::uint32_t message;
};
const PageAction kFamilyActions[] = {
    {"Dump", WM_DUMP_FW_LOG},          {"Bad Block", WM_GET_BAD_BLOCK}, {"LLFInit", WM_LLF_INIT},
    {"GenRdtLog", WM_GEN_RDT_LOG},     {"GenWSRdtLog", WM_GEN_WS_RDT_LOG}, {"Die Map", WM_DIE_MAP},
    {"Bad CE", WM_BAD_CE},
};

std::string Narrow(const std::wstring& text) { return plat::WideToNarrow(text); }

std::string TestName(std::string name) {
    auto notAlnum = [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); };
    name.erase(std::remove_if(name.begin(), name.end(), notAlnum), name.end());
    return name;
}

class UnreadIdentity : public dctest::WorkerOnBench {
protected:
    // The built-in bench, with the rule given to the drive before the worker scans it.
    void ScanWith(const Drive& drive, const char* call, unsigned nth) {
        bench_ = std::make_unique<sim::ScopedBench>();
        ASSERT_TRUE(bench_->result().ok);
        if (call) {
            ASSERT_TRUE(sim::TheBench().AddFault(drive.key, call, nth)) << call;
        }
        dctest::WriteLlfFolder(folder_.path());
        window_.host.SetLlfConfig(folder_.wide() + L"llf_config.ini", folder_.wide());
        worker_.Dispatch(Msg(WM_SCAN_DEVICE));
        ASSERT_EQ(worker_.DeviceCount(), kDrives);
    }
    std::vector<std::wstring> Listed() const {
        const auto lists = Only(WM_UPDATE_DEVICE_LIST);
        return lists.empty() ? std::vector<std::wstring>() : lists.back().names;
    }
    struct Trace {
        std::vector<std::map<std::string, unsigned, std::less<>>> calls;
        std::vector<std::vector<std::uint8_t>> memory;
        bool operator==(const Trace&) const = default;
    };
    Trace Snapshot(const Drive& drive) {
        Trace t;
        for (const Drive& d : kBench) t.calls.push_back(sim::TheBench().CallCounts(d.key));
        for (std::uint32_t at : kWatchedAreas) t.memory.push_back(sim::TheBench().ReadMemory(drive.key, at, 4096));
        return t;
    }
    // The boxes the action showed: the host's, and the failure results the dialog shows as one.
    std::vector<std::wstring> Boxes(std::size_t hostBefore) const {
        std::vector<std::wstring> out;
        const auto boxes = window_.host.Boxes();
        for (std::size_t i = hostBefore; i < boxes.size(); ++i) out.push_back(boxes[i].text);
        for (const WindowMessage& m : window_.sink.Messages())
            if (m.message == WM_UPDATE_OPERATION_RESULT) out.push_back(m.text.value_or(L""));
        return out;
    }
    // Runs the action on the current drive; expects one box holding `reason`, a log line
    // holding it with the drive's name, and nothing sent to any drive.
    void ExpectRefused(const Drive& drive, const PageAction& action, const std::wstring& reason,
                       const std::wstring& name) {
        SCOPED_TRACE(action.name);
        window_.sink.Clear();
        const std::size_t boxesBefore = window_.host.Boxes().size();
        const Trace before = Snapshot(drive);
        dctest::LogCapture log;
        ThreadMessage m = Msg(action.message, 0, false, worker_.m_nDeviceListId);
        if (action.message == WM_DUMP_FW_LOG) m.text = folder_.wide() + L"dump/";
        worker_.Dispatch(m);
        EXPECT_TRUE(before == Snapshot(drive)) << "the drives were called or the drive's memory changed";
        const auto boxes = Boxes(boxesBefore);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(reason), std::wstring::npos) << Narrow(boxes[0]);
        EXPECT_NE(boxes[0].find(name), std::wstring::npos) << Narrow(boxes[0]);
        bool logged = false;
        for (std::size_t at = log.text.find(reason); at != std::wstring::npos; at = log.text.find(reason, at + 1)) {
            const std::size_t begin = log.text.rfind(L'\n', at) + 1;
            const std::wstring line = log.text.substr(begin, log.text.find(L'\n', at) - begin);
            logged = logged || (line.find(name) != std::wstring::npos &&
                                line.find(plat::Format(L"[DEV %d]", drive.key.dev)) != std::wstring::npos);
        }
        EXPECT_TRUE(logged) << Narrow(log.text);
    }
    // Clean SMART and Update keep their road: they reach the drive, and no other drive.
    void ExpectOwnRoad(int index) {
        const auto before = Snapshot(kBench[index]).calls;
        const unsigned cleans = sim::TheBench().State(kBench[index].key).smartCleans;
        window_.sink.Clear();
        Serve(worker_, WM_CLEAN_SMART);
        const auto results = Only(WM_UPDATE_OPERATION_RESULT);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].wParam, 1);
        EXPECT_EQ(sim::TheBench().State(kBench[index].key).smartCleans, cleans + 1);
        IdentityBatch batch;
        batch.listId = worker_.m_nDeviceListId;
        batch.writeSerial = true;
        IdentityBatch::Row row;
        row.index = index;
        row.serial.fill(' ');
        batch.rows.push_back(row);
        EXPECT_TRUE(worker_.WriteIdentityBatch(batch).rows.at(0).passed);
        EXPECT_TRUE(sim::TheBench().SuperBlockItem(kBench[index].key, 0).has_value());
        const auto after = Snapshot(kBench[index]).calls;
        for (std::size_t i = 0; i < before.size(); ++i)
            if (i != static_cast<std::size_t>(index)) {
                EXPECT_EQ(before[i], after[i]) << kBench[i].name;
            }
    }
};

// One identity read of the scan fails once: the call, its place among the drive's calls
// of that name during the scan, what the drive then says could not be read, the device
// type it keeps (a read before the failure told it) and whether its name is listed.
struct Gap {
    int drive;
    const char* call;
    unsigned nth;
    const wchar_t* unread;
    int type;
    bool named;
};
void PrintTo(const Gap& g, std::ostream* out) { *out << kBench[g.drive].name << ", " << g.call << " #" << g.nth; }

// The NVMe drives open once for the controller information before the identity; the QM4230
// reads its DRAM flag before its IC edition.  Their device identifier, read from the tree
// before any of these, tells the family.  A SATA drive's family comes from IDENTIFY's texts,
// taken only once its LLF SSD information (above 1,024,000 blocks) is read; the drive behind
// the AHCI controller is of the QM4120 family by its bus.
const Gap kGaps[] = {
    {0, "NvmeOpenByInst", 2, L"the open", VtxSSD::kTypeQM4120Nvme, false},
    {0, "NvmeGetDevName", 1, L"the device name", VtxSSD::kTypeQM4120Nvme, false},
    {0, "NvmeCapacity", 1, L"the capacity", VtxSSD::kTypeQM4120Nvme, false},
    {0, "NvmeStatusLun", 1, L"the namespace data", VtxSSD::kTypeQM4120Nvme, true},
    {0, "NvmeReadReg", 1, L"the IC edition", VtxSSD::kTypeQM4120Nvme, true},
    {1, "NvmeOpenByInst", 2, L"the open", VtxSSD::kTypeQM4230, false},
    {1, "NvmeGetDevName", 1, L"the device name", VtxSSD::kTypeQM4230, false},
    {1, "NvmeCapacity", 1, L"the capacity", VtxSSD::kTypeQM4230, false},
    {1, "NvmeStatusLun", 1, L"the namespace data", VtxSSD::kTypeQM4230, true},
    {1, "NvmeReadReg", 1, L"the DRAM flag", VtxSSD::kTypeQM4230, true},
    {1, "NvmeReadReg", 2, L"the IC edition", VtxSSD::kTypeQM4230, true},
    {2, "VaOpenByInst", 1, L"the open", kUnknown, false},
    {2, "VaGetDevName", 1, L"the device name", kUnknown, false},
    {2, "VaCapacity", 1, L"the capacity", kUnknown, false},
    {2, "VaIdentify", 1, L"the IDENTIFY data", kUnknown, false},
    {2, "VaLLFSSDInfo", 1, L"the LLF SSD information", kUnknown, false},
    {2, "VaReadReg", 1, L"the IC edition", VtxSSD::kTypeQM4120Sata, true},
    {3, "VaOpenByInst", 1, L"the open", kUnknown, false},
    {3, "VaGetDevName", 1, L"the device name", kUnknown, false},
    {3, "VaCapacity", 1, L"the capacity", kUnknown, false},
    {3, "VaIdentify", 1, L"the IDENTIFY data", kUnknown, false},
    {3, "VaLLFSSDInfo", 1, L"the LLF SSD information", kUnknown, false},
    {3, "VaReadReg", 1, L"the IC edition", VtxSSD::kTypeQM4340, true},
    {4, "VaOpenByInst", 1, L"the open", kUnknown, false},
    {4, "VaGetDevName", 1, L"the device name", kUnknown, false},
    {4, "VaCapacity", 1, L"the capacity", kUnknown, false},
    {4, "VaIdentify", 1, L"the IDENTIFY data", kUnknown, false},
    {4, "VaReadReg", 1, L"the IC edition", VtxSSD::kTypeQM4340, true},
    {5, "VaOpenByInst", 1, L"the open", kUnknown, false},
    {5, "VaGetDevName", 1, L"the device name", kUnknown, false},
    {5, "VaCapacity", 1, L"the capacity", kUnknown, false},
    {5, "VaIdentify", 1, L"the IDENTIFY data", kUnknown, false},
    {5, "VaLLFSSDInfo", 1, L"the LLF SSD information", kUnknown, false},
    {5, "VaReadReg", 1, L"the IC edition", VtxSSD::kTypeQM4450, true},
    {6, "VaOpenByInst", 1, L"the open", VtxSSD::kTypeQM4120Nvme, false},
    {6, "VaGetDevName", 1, L"the device name", VtxSSD::kTypeQM4120Nvme, false},
    {6, "VaCapacity", 1, L"the capacity", VtxSSD::kTypeQM4120Nvme, false},
    {6, "VaReadReg", 1, L"the IC edition", VtxSSD::kTypeQM4120Nvme, false},
};

class ScanGap : public UnreadIdentity, public ::testing::WithParamInterface<Gap> {};

TEST_P(ScanGap, ListsWhatWasReadAndRefusesEveryActionThatNeedsTheFamily) {
    const Gap& g = GetParam();
    const Drive& drive = kBench[g.drive];
    ScanWith(drive, g.call, g.nth);
    ASSERT_GE(sim::TheBench().CallCount(drive.key, g.call), g.nth) << "the scan did not reach the call";

    // Listed with what was read; the other drives as a clean scan lists them.
    const std::vector<std::wstring> names = Listed();
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kDrives));
    for (int i = 0; i < kDrives; ++i) {
        const bool blank = i == g.drive && !g.named;
        EXPECT_EQ(names[static_cast<std::size_t>(i)], blank ? L" " : kBench[i].listed) << kBench[i].name;
    }
    const VtxSSD* ssd = worker_.DriveAt(g.drive);
    EXPECT_EQ(ssd->m_nIcVersion, g.type) << "a reset value stands for the family";
    EXPECT_EQ(ssd->m_unread.What(UnreadFacts::Fact::Identity), g.unread);
    EXPECT_EQ(worker_.OperationAt(g.drive), nullptr);
    for (int i = 0; i < kDrives; ++i)
        if (i != g.drive) {
            EXPECT_NE(worker_.OperationAt(i), nullptr) << kBench[i].name;
        }

    Select(g.drive);
    const std::wstring name = g.named ? kBench[g.drive].listed : plat::Format(L"drive %d of the list", g.drive + 1);
    for (const PageAction& action : kFamilyActions) {
        // Bad CE is for a QM4340 version B only: a drive known to be of another family is
        // told so as before.
        if (action.message == WM_BAD_CE && g.type != kUnknown && g.type != VtxSSD::kTypeQM4340) {
            const std::size_t boxes = window_.host.Boxes().size();
            const Trace before = Snapshot(drive);
            Serve(worker_, WM_BAD_CE);
            EXPECT_TRUE(before == Snapshot(drive));
            ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
            EXPECT_EQ(window_.host.Boxes().back().text, L"ONLY FOR 4340 VersionB or C");
            continue;
        }
        ExpectRefused(drive, action, std::wstring(L"the scan could not read ") + g.unread, name);
        if (HasFatalFailure()) return;
    }
    ExpectOwnRoad(g.drive);
}

INSTANTIATE_TEST_SUITE_P(BuiltInBench, ScanGap, ::testing::ValuesIn(kGaps),
                         [](const ::testing::TestParamInfo<Gap>& info) {
                             return TestName(kBench[info.param.drive].name) + "_" + info.param.call +
                                    std::to_string(info.param.nth);
                         });

// A scan that read everything leaves no gap, and every drive its own family's object.
TEST_F(UnreadIdentity, AWholeScanLeavesEveryDriveItsFamily) {
    ScanWith(kBench[0], nullptr, 0);
    EXPECT_EQ(Listed().size(), static_cast<std::size_t>(kDrives));
    for (int i = 0; i < kDrives; ++i) {
        SCOPED_TRACE(kBench[i].name);
        EXPECT_EQ(Listed()[static_cast<std::size_t>(i)], kBench[i].listed);
        EXPECT_FALSE(worker_.DriveAt(i)->m_unread.Unread(UnreadFacts::Fact::Identity));
        EXPECT_EQ(worker_.DriveAt(i)->m_nIcVersion, kBench[i].type);
        EXPECT_NE(worker_.OperationAt(i), nullptr);
    }
}

// A drive read whole whose device type and IC edition name no class: the actions that need
// an operation object say so and send nothing.
struct Classless {
    int drive;
    const char* section;  // of the built-in bench's text
    int edition;
    const wchar_t* reason;
};
void PrintTo(const Classless& c, std::ostream* out) { *out << kBench[c.drive].name << " edition " << c.edition; }

const Classless kClassless[] = {
    {0, "[QM4120 NVMe]", 0, L"device type 0 with IC edition 0 has no operation class"},
    {3, "[QM4340 A LLF]", 2, L"device type 2 with IC edition 2 has no operation class"},
    {6, "[QM4120 AHCI port]", 5, L"device type 0 with IC edition 5 has no operation class"},
};

class NoClass : public UnreadIdentity, public ::testing::WithParamInterface<Classless> {};

TEST_P(NoClass, EveryActionThatNeedsAnOperationSaysSoAndSendsNothing) {
    const Classless& c = GetParam();
    const Drive& drive = kBench[c.drive];
    std::string text(sim::DefaultBenchText());
    const std::size_t section = text.find(c.section);
    ASSERT_NE(section, std::string::npos);
    const std::size_t at = text.find("Edition=", section);
    text.replace(at, text.find('\n', at) - at, "Edition=" + std::to_string(c.edition));
    bench_ = std::make_unique<sim::ScopedBench>(text);
    ASSERT_TRUE(bench_->result().ok);
    dctest::WriteLlfFolder(folder_.path());
    window_.host.SetLlfConfig(folder_.wide() + L"llf_config.ini", folder_.wide());
    worker_.Dispatch(Msg(WM_SCAN_DEVICE));
    ASSERT_EQ(worker_.DeviceCount(), kDrives);
    ASSERT_EQ(worker_.DriveAt(c.drive)->m_nIcEdition, static_cast<std::uint8_t>(c.edition));
    EXPECT_FALSE(worker_.DriveAt(c.drive)->m_unread.Unread(UnreadFacts::Fact::Identity));
    EXPECT_EQ(worker_.OperationAt(c.drive), nullptr);
    Select(c.drive);
    const std::wstring name =
        c.drive == 6 ? plat::Format(L"drive %d of the list", c.drive + 1) : std::wstring(drive.listed);
    for (const PageAction& action : kFamilyActions) {
        // The dump reads by device type and needs no object; Bad CE asks for a version B.
        if (action.message == WM_DUMP_FW_LOG || action.message == WM_BAD_CE) continue;
        ExpectRefused(drive, action, c.reason, name);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltInBench, NoClass, ::testing::ValuesIn(kClassless),
                         [](const ::testing::TestParamInfo<Classless>& info) {
                             return TestName(kBench[info.param.drive].name);
                         });

// "SELECT ALL" reads the drives in turn and stops at the one without an object, with the
// box that says why; the drives after it are not reached.
TEST_F(UnreadIdentity, SelectAllBadBlockStopsAtTheDriveWithoutAnObjectAndSaysWhy) {
    ScanWith(kBench[3], "VaIdentify", 1);
    Select(0);
    const std::size_t boxes = window_.host.Boxes().size();
    const auto after = sim::TheBench().CallCounts(kBench[4].key);
    const Trace before = Snapshot(kBench[3]);
    dctest::LogCapture log;
    Serve(worker_, WM_GET_BAD_BLOCK, 0, true);
    EXPECT_EQ(before.calls[3], Snapshot(kBench[3]).calls[3]);
    EXPECT_EQ(sim::TheBench().CallCounts(kBench[4].key), after);
    ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
    EXPECT_NE(window_.host.Boxes().back().text.find(L"drive 4 of the list"), std::wstring::npos);
    EXPECT_NE(window_.host.Boxes().back().text.find(L"the scan could not read the IDENTIFY data"), std::wstring::npos);
    EXPECT_TRUE(log.Has(L"[DEV 1] No operation for this drive (drive 4 of the list)"));
    EXPECT_TRUE(Only(WM_UPDATE_BAD_BLOCK).empty());
}

}  // namespace
