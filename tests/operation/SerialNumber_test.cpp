// The serial-number counter of a production run: the field each drive takes, the number
// left for the next drive, the INI key it comes from and goes back to, and one step per
// drive whatever the number of drives at work.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "foundation/IniFile.h"
#include "operation/MPTestOperation.h"
#include "platform/text.h"
#include "tests/support/LogCapture.h"

namespace {

std::string Field(const MPTestOperation& op) {
    return std::string(op.m_fwSetting.serialNum, sizeof(op.m_fwSetting.serialNum));
}

class SerialNumbers : public ::testing::Test {
protected:
    void SetUp() override { saved_ = g_strSerialNum; }
    void TearDown() override { g_strSerialNum = saved_; }
    std::string saved_;
};

struct CounterCase {
    const char* current;
    const char* field;  // without the blanks that pad it to 24
    const char* next;
    int result;
};

TEST_F(SerialNumbers, EachDriveTakesTheNumberAndLeavesTheNext) {
    const CounterCase cases[] = {
        {"\"SN000123\"", "SN000123", "\"SN000124\"", 1},
        {"\"SN999999\"", "SN999999", "\"SN1000000\"", 1},
        {"SN000001", "SN000001", "\"SN000002\"", 1},  // the quotes come back
        {"\"000041\"", "000041", "\"000042\"", 1},
        {"\"SN00012X\"", "SN00012X", "\"SN00012X\"", 0},
        {"\"SN1abcde\"", "SN1abcde", "\"SN1abcde\"", 0},  // "%d" would read 1 and restart the run
        {"\"SN 12345\"", "SN 12345", "\"SN 12345\"", 0},
        {"\"12345\"", "12345", "\"12345\"", 0},
        {"\"\"", "", "\"\"", 0},
        // Cut to the field, the counter of the cut text is the one that advances.
        {"\"ABCDEFGHIJKLMNOPQR000123456789\"", "ABCDEFGHIJKLMNOPQR000123", "\"ABCDEFGHIJKLMNOPQR000124\"", 1},
        {"\"ABCDEFGHIJKLMNOPQRSTUVWX000123\"", "ABCDEFGHIJKLMNOPQRSTUVWX", "\"ABCDEFGHIJKLMNOPQRSTUVWX\"", 0},
    };
    for (const CounterCase& c : cases) {
        SCOPED_TRACE(c.current);
        MPTestOperation op;
        dctest::LogCapture log;
        g_strSerialNum = c.current;
        EXPECT_EQ(op.GenSerialNum(), c.result);
        std::string field = c.field;
        field.resize(24, ' ');
        EXPECT_EQ(Field(op), field);
        EXPECT_EQ(g_strSerialNum, c.next);
        EXPECT_TRUE(log.Has(L"MPTestOperation::GenSerialNumSpecified -> [DUT 0] Serial num: " +
                            plat::NarrowToWide(c.field) + L"\n"));
        EXPECT_EQ(log.Has(L"Get current serial number index fail\n"), c.result == 0);
        if (c.result) {
            EXPECT_TRUE(log.Has(L"Next serial num: " + plat::NarrowToWide(c.next) + L"\n"));
        }
    }
}

// A counter whose next number would not fit the 24-byte field stops: the drive gets no
// number (a blank field), the counter stays, and no later drive gets one either, rather
// than the cut "...R100000" and the numbers after it a second time.
TEST_F(SerialNumbers, ACounterWhoseNextNumberDoesNotFitTheFieldHandsOutNone) {
    const std::string blank(24, ' ');
    for (const char* current : {"\"ABCDEFGHIJKLMNOPQR999999\"", "\"ABCDEFGHIJKLMNOPQR999999123\""}) {
        SCOPED_TRACE(current);
        g_strSerialNum = current;
        for (int drive = 0; drive < 3; ++drive) {
            MPTestOperation op;
            dctest::LogCapture log;
            EXPECT_EQ(op.GenSerialNum(), 0);
            EXPECT_EQ(Field(op), blank);
            EXPECT_EQ(g_strSerialNum, "\"ABCDEFGHIJKLMNOPQR999999\"");
            EXPECT_TRUE(log.Has(L"MPTestOperation::GenSerialNumSpecified -> [DUT 0] Get current serial number index "
                                L"fail\n"));
            EXPECT_FALSE(log.Has(L"Serial num: ")) << "no number handed out";
        }
    }
    // The last number that leaves room for the next one is still given.
    g_strSerialNum = "\"ABCDEFGHIJKLMNOPQ0999998\"";
    MPTestOperation op;
    EXPECT_EQ(op.GenSerialNum(), 1);
    EXPECT_EQ(Field(op), "ABCDEFGHIJKLMNOPQ0999998");
    EXPECT_EQ(g_strSerialNum, "\"ABCDEFGHIJKLMNOPQ0999999\"");
}

TEST_F(SerialNumbers, FromTheConfigurationAndBack) {
    CIniFile ini;
    ini.SetValueByName(L"FW_SECTION", L"0x040_24_Serial_Number", L"\"VX4340A000007\"", true);
    MPTestOperation op;
    dctest::LogCapture log;
    op.InitSerialNum(&ini);
    EXPECT_EQ(g_strSerialNum, "\"VX4340A000007\"");
    EXPECT_TRUE(log.Has(L"MPTestOperation::InitSerialNum -> Get serial num: \"VX4340A000007\"\n"));
    op.GenSerialNum();
    op.RetainSerialNum(&ini);
    EXPECT_EQ(ini.GetValueByName(L"FW_SECTION", L"0x040_24_Serial_Number", L""), L"\"VX4340A000008\"");

    // A configuration without the key gives an empty number, and the key is made on the way back.
    CIniFile bare;
    op.InitSerialNum(&bare);
    EXPECT_EQ(g_strSerialNum, "");
    g_strSerialNum = "\"SN000500\"";
    op.RetainSerialNum(&bare);
    EXPECT_EQ(bare.GetValueByName(L"FW_SECTION", L"0x040_24_Serial_Number", L""), L"\"SN000500\"");
}

TEST_F(SerialNumbers, DrivesAtWorkTogetherEachTakeTheirOwnNumber) {
    constexpr int kDrives = 8, kRuns = 50;
    g_strSerialNum = "\"LOT7-000100\"";
    std::vector<std::unique_ptr<MPTestOperation>> ops;
    for (int i = 0; i < kDrives; ++i) ops.push_back(std::make_unique<MPTestOperation>());
    std::vector<std::vector<std::string>> taken(kDrives);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDrives; ++i) {
        threads.emplace_back([&, i] {
            for (int r = 0; r < kRuns; ++r) {
                ops[static_cast<std::size_t>(i)]->GenSerialNum();
                taken[static_cast<std::size_t>(i)].push_back(Field(*ops[static_cast<std::size_t>(i)]));
            }
        });
    }
    for (std::thread& t : threads) t.join();
    std::set<std::string> all;
    for (const auto& list : taken) all.insert(list.begin(), list.end());
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kDrives * kRuns));
    std::string first = "LOT7-000100", last = "LOT7-000499";
    first.resize(24, ' ');
    last.resize(24, ' ');
    EXPECT_EQ(*all.begin(), first);
    EXPECT_EQ(*all.rbegin(), last);
    EXPECT_EQ(g_strSerialNum, "\"LOT7-000500\"");
}

}  // namespace
