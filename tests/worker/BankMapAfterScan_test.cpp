// The bank map a drive's bad-block read left, after a Scan: the map stays, but it names the
// drive that read it by its place in the list it was read in, so no drive of the next list
// (whatever address its new object got, whatever serial it shares) logs at it until a read
// of this list or a Browse.  Two drives of one family, equal or blank serials, either drive
// the reader.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/TestThread.h"
#include "device/VtxSSD.h"
#include "operation/NandFlashConfig.h"
#include "platform/text.h"
#include "simulator/bench/Bench.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/WorkerOnBench.h"

namespace {

using dctest::Msg;
using dctest::Serve;

struct Family {
    const char* name;
    std::string drive;   // bench keys of both drives
    std::string yDies;   // the reader's dies: its bank 0 is not the other's
    sim::Library library;
    const char* execute;  // the library's LLF execute
    const wchar_t* function;
    const wchar_t* done;
    const wchar_t* fail;
    std::size_t selectorAt;  // of the first chunk's selector in "Rdt_Log.bin"
    std::uint8_t ySelector;        // bank 0 of Y's read
    std::uint8_t browsedSelector;  // bank 0 of a configuration without bank keys
};

const Family kQm4340A{"QM4340A",
                      "Family=QM4340\nBus=SATA\nAttach=AHCI\nEdition=0\nMode=llf\nBlocks=1000000\nModel=VX QM4340 TWO\n",
                      "NandPositions=0.2-7, 1.2-7\n",
                      sim::Library::SATA,
                      "VaLLFExecute",
                      L"MPTestOperationQM4340Sata::GenerateRDTLog",
                      L"Gen RDT_Log Done",
                      L"Gen RDT_Log Fail",
                      2,
                      0x02,
                      0x00};
const Family kQm4230{"QM4230",
                     "Family=QM4230\nBus=NVMe\nDeviceId=2212\nMode=llf\nBlocks=1048576\nLlfPolls=1\n",
                     "NandPositions=2-7.0, 3-4.1\n",
                     sim::Library::NVMe,
                     "NvmeLlfExecute",
                     L"MPTestOperationQM4230Nvme::GenerateRDTLog",
                     L"Gen RDTLog Done",
                     L"Gen RDTLog Fail",
                     0,
                     0x20,
                     0x60};

struct Row {
    const Family* family;
    const char* serial;  // of both drives; empty: none
    int reader;          // Y, whose read makes the map; X is the other
};

void PrintTo(const Row& r, std::ostream* out) {
    *out << r.family->name << " serial \"" << r.serial << "\" read by " << r.reader;
}

std::string RowName(const testing::TestParamInfo<Row>& info) {
    return std::string(info.param.family->name) + (*info.param.serial ? "Equal" : "Blank") + "ReadBy" +
           std::to_string(info.param.reader);
}

class BankMapAfterScan : public dctest::WorkerOnBench, public testing::WithParamInterface<Row> {
protected:
    const Family& F() const { return *GetParam().family; }
    std::string Bench() const {
        const Row& r = GetParam();
        std::string text;
        for (int i = 0; i < 2; ++i)
            text += "[drive" + std::to_string(i) + "]\n" + F().drive +
                    (*r.serial ? "Serial=" + std::string(r.serial) + "\n" : std::string()) +
                    (i == r.reader ? F().yDies : std::string());
        return text;
    }
    unsigned Executes(int drive) const { return sim::TheBench().CallCount({F().library, drive}, F().execute); }
    std::filesystem::path RdtLog() const { return folder_ / "Rdt_Log.bin"; }
    // The selector of the bank the file logs; nothing without a whole file.
    std::optional<std::uint8_t> LoggedSelector() const {
        const auto file = dctest::ReadFile(RdtLog());
        if (file.size() != 256u * 16384u) return std::nullopt;
        return file[F().selectorAt];
    }
    struct LogRun {
        bool done;        // the one box the log showed is the family's done text
        std::wstring box;  // that box
        bool touched;     // the drive took an LLF execute
        std::wstring log;
    };
    LogRun LogOf(int drive) {
        Select(drive);
        dctest::LogCapture log;
        const std::size_t boxes = window_.host.Boxes().size();
        const unsigned executes = Executes(drive);
        Serve(worker_, WM_GEN_RDT_LOG);
        const auto& all = window_.host.Boxes();
        const std::wstring box = all.size() == boxes + 1 ? all.back().text : L"<not one box>";
        return {box == F().done, box, Executes(drive) != executes, log.text};
    }
    // The failure box of a log refused for the bank map of another drive's read.
    std::wstring RefusedBox(const wchar_t* whose, bool earlierLog) const {
        return std::wstring(F().fail) + L": bank map made by " + whose + L"\r\n" + folder_.wide() + L"Rdt_Log.bin " +
               (earlierLog ? L"left as it was" : L"not written") + L"\r\nThis run's data: none";
    }
    void Read(int drive) {
        Select(drive);
        Serve(worker_, WM_GET_BAD_BLOCK);
        ASSERT_EQ(Only(WM_UPDATE_BAD_BLOCK).size(), 1u) << "the read of drive " << drive;
    }
    std::wstring Refusal(const wchar_t* whose) const {
        return std::wstring(F().function) + L" -> [DUT 0] Bank map made by the bad-block read of " + whose +
               L" (serial \"" + plat::NarrowToWide(GetParam().serial) + L"\"), no log\n";
    }
};

std::vector<Row> Rows() {
    std::vector<Row> rows;
    for (const Family* f : {&kQm4340A, &kQm4230})
        for (const char* serial : {"S1", ""})
            for (int reader : {0, 1}) rows.push_back({f, serial, reader});
    return rows;
}
INSTANTIATE_TEST_SUITE_P(TwoDrives, BankMapAfterScan, testing::ValuesIn(Rows()), RowName);

TEST_P(BankMapAfterScan, NoDriveOfTheNextListLogsAtIt) {
    const int y = GetParam().reader, x = 1 - y;
    LoadAndScan(Bench(), 2);
    if (HasFatalFailure()) return;
    Read(y);
    if (HasFatalFailure()) return;
    const std::int64_t earlier = worker_.m_nDeviceListId;
    std::optional<BankMapDrive> maker = NandFlashConfig::BankMapDriveNow();
    ASSERT_TRUE(maker.has_value());
    EXPECT_EQ(maker->place, (DriveListPlace{earlier, y}));

    // New objects, at whichever addresses: the map stays with its record, and no drive of
    // the new list has the place it names.
    worker_.Dispatch(Msg(WM_SCAN_DEVICE));
    ASSERT_EQ(worker_.DeviceCount(), 2);
    ASSERT_EQ(worker_.m_nDeviceListId, earlier + 1);
    maker = NandFlashConfig::BankMapDriveNow();
    ASSERT_TRUE(maker.has_value()) << "a Scan leaves the map of the read";
    EXPECT_EQ(maker->place, (DriveListPlace{earlier, y}));
    for (int i : {0, 1}) EXPECT_EQ(worker_.DriveAt(i)->m_listPlace, (DriveListPlace{earlier + 1, i})) << i;

    // Neither X nor Y itself logs at it: a failure box, no LLF command, no file.
    for (int drive : {x, y}) {
        SCOPED_TRACE(drive);
        const LogRun run = LogOf(drive);
        EXPECT_EQ(run.box, RefusedBox(L"a drive of an earlier device list", false));
        EXPECT_FALSE(run.touched);
        EXPECT_NE(run.log.find(Refusal(L"a drive of an earlier device list")), std::wstring::npos)
            << plat::WideToNarrow(run.log);
        EXPECT_FALSE(std::filesystem::exists(RdtLog())) << "X logged at Y's bank 0";
    }

    // Y's read in this list serves Y, and still not X.
    Read(y);
    if (HasFatalFailure()) return;
    LogRun run = LogOf(y);
    EXPECT_TRUE(run.done);
    EXPECT_EQ(LoggedSelector(), F().ySelector);
    run = LogOf(x);
    EXPECT_EQ(run.box, RefusedBox(L"another drive's bad-block read", true));
    EXPECT_FALSE(run.touched);
    EXPECT_NE(run.log.find(Refusal(L"another drive")), std::wstring::npos) << plat::WideToNarrow(run.log);
    EXPECT_EQ(LoggedSelector(), F().ySelector) << "Y's log kept";

    // A Browse: the configuration's own map serves X too.
    std::ofstream(folder_ / "browsed.ini", std::ios::binary)
        << "[AP_SECTION]\r\nLAN_ID=en_us\r\n[FW_SECTION]\r\n0x00a_2_PID=0x2211\r\n";
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(folder_.wide() + L"browsed.ini"), 1);
    run = LogOf(x);
    EXPECT_TRUE(run.done);
    EXPECT_EQ(LoggedSelector(), F().browsedSelector);
}

}  // namespace
