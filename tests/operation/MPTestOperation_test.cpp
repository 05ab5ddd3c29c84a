// The operation object itself: its settings from the configuration, reset, step
// reporting, the message lookup, and the slots whose base only returns.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/IniFile.h"
#include "operation/NandFlashConfig.h"
#include "tests/operation/OperationFixture.h"

namespace {

using optest::OperationTest;

// Clears the shared NandFlashConfig configuration before and after each test, under the same
// g_csIniConfig lock its readers take, so each MPTestOperation built here reads an empty
// configuration and gets its defaults unless the test passes an Ini of its own.
class OperationObject : public OperationTest {
protected:
    void SetUp() override {
        OperationTest::SetUp();
        plat::CriticalSectionLock lock(g_csIniConfig);
        NandFlashConfig::ClearConfigInfo();
    }
    void TearDown() override {
        {
            plat::CriticalSectionLock lock(g_csIniConfig);
            NandFlashConfig::ClearConfigInfo();
        }
        OperationTest::TearDown();
    }
    // Puts each name/value pair into the TEST_PARAMETER section of a new in-memory CIniFile,
    // returned by value, for GetTestConfig to read; no file is written.
    static CIniFile Ini(const std::vector<std::pair<std::wstring, std::wstring>>& testParameters) {
        CIniFile ini;
        for (const auto& [name, value] : testParameters) ini.SetValueByName(L"TEST_PARAMETER", name, value, true);
        return ini;
    }
};

// With the configuration cleared by SetUp, a default-constructed object holds exactly these
// values, and its constructor writes its entry line to the log.
TEST_F(OperationObject, AnEmptyConfigurationGivesTheDefaults) {
    MPTestOperation op;
    EXPECT_EQ(op.m_nPollInterval, 2000);
    EXPECT_EQ(op.m_nLlfInitWaitTime, 30000);
    EXPECT_EQ(op.m_nLlfInitTimeout, 60000);
    EXPECT_EQ(op.m_nStartTime, 5000);
    EXPECT_EQ(op.m_nResetDeviceTimeout, 10000);
    EXPECT_EQ(op.m_nRebootTimeout, 10000);
    EXPECT_EQ(op.m_nLlfAllTimeout, 200);
    EXPECT_EQ(op.m_nLlfAllPollCount, 100);
    EXPECT_EQ(op.m_nStepDelay, 1000);
    EXPECT_EQ(op.m_uFlashTypeSetting, 0x18A25u);
    EXPECT_EQ(op.m_uMappingValue, 0xF6543210u);
    EXPECT_EQ(op.m_uLowPower, 0xFFFFFFFFu);
    EXPECT_DOUBLE_EQ(op.m_dTemperatureLimit, 75.0);
    EXPECT_EQ(op.m_fwSetting.pid, 0x2211);
    EXPECT_EQ(op.m_fwSetting.svid, 0x1D9F);
    EXPECT_EQ(op.m_fwSetting.spid, 0x2211);
    EXPECT_EQ(op.m_fwSetting.pcieSpeed, 0x42);
    EXPECT_EQ(op.m_fwSetting.pmEnable, 0);
    EXPECT_EQ(op.m_bDebugMode, 0);
    EXPECT_EQ(op.m_bProgramEfuse, 0);
    // Family addresses are not the base's to set: they start at 0.
    EXPECT_EQ(op.m_dwFcTableAddr, 0u);
    EXPECT_EQ(op.m_dwRespStateReg, 0u);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::MPTestOperation -> \n"));
}

// Each case names its member through a pointer-to-member so one loop checks them all. Seconds
// become milliseconds: LLF_INIT_TIMEOUT 7 gives 7000. LLF_ALL_TIMEOUT 30 gives a poll count of 15,
// half the value, as the default timeout 200 pairs with a count of 100. START_TIME 2147483 gives
// 2147483000, under INT_MAX 2147483647.
TEST_F(OperationObject, SettingsReadAsTheirGettersRead) {
    struct Case {
        const wchar_t* key;
        const wchar_t* value;
        int MPTestOperation::*member;
        int expected;
    };
    const Case cases[] = {
        {L"LLF_ALL_TIMEOUT", L"30", &MPTestOperation::m_nLlfAllPollCount, 15},
        {L"LLF_INIT_TIMEOUT", L"7", &MPTestOperation::m_nLlfInitTimeout, 7000},
        {L"LLF_INIT_WAIT_TIME", L"0", &MPTestOperation::m_nLlfInitWaitTime, 0},
        {L"START_TIME", L"2147483", &MPTestOperation::m_nStartTime, 2147483000},  // the largest that fits
        {L"PROGRAM_EFUSE", L"2", &MPTestOperation::m_bProgramEfuse, 2},
        {L"MP_FLOW", L"3", &MPTestOperation::m_nMpFlow, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.key));
        MPTestOperation op;
        CIniFile ini = Ini({{c.key, c.value}});
        // 1 means every value read was accepted.
        EXPECT_EQ(op.GetTestConfig(&ini), 1);
        EXPECT_EQ(op.*c.member, c.expected);
    }
    // The hexadecimal getter takes only values written with 0x.
    MPTestOperation op;
    // FLASH_TYPE without 0x and LOW_POWER with an upper-case 0X both read as 0, not their
    // defaults, and GetTestConfig still returns 1.
    CIniFile ini = Ini({{L"FLASH_TYPE", L"100901"}, {L"MAPPING_VALUE", L"0x76543210"}, {L"LOW_POWER", L"0X1F"}});
    // The FW_SECTION key's middle number is the field width in bytes: the 2-byte PID keeps 0x2345
    // of 0x12345, and the 1-byte pmenable keeps 1 of 257.
    ini.SetValueByName(L"FW_SECTION", L"0x00a_2_PID", L"0x12345", true);
    ini.SetValueByName(L"FW_SECTION", L"0x102_1_pmenable", L"257", true);
    ini.SetValueByName(L"AP_SECTION", L"DEBUG_MODE", L"1", true);
    EXPECT_EQ(op.GetTestConfig(&ini), 1);
    EXPECT_EQ(op.m_uFlashTypeSetting, 0u);
    EXPECT_EQ(op.m_uMappingValue, 0x76543210u);
    EXPECT_EQ(op.m_uLowPower, 0u);
    EXPECT_EQ(op.m_fwSetting.pid, 0x2345) << "16 bits of the field";
    EXPECT_EQ(op.m_fwSetting.pmEnable, 1) << "low 8 bits";
    EXPECT_EQ(op.m_bDebugMode, 1);
    // Rewritten with 0x, the same key reads on a second GetTestConfig over the same object.
    ini.SetValueByName(L"TEST_PARAMETER", L"FLASH_TYPE", L"0x18A25", true);
    op.GetTestConfig(&ini);
    EXPECT_EQ(op.m_uFlashTypeSetting, 0x18A25u);
}

// Each value is refused: 2147484 seconds is 2147484000 ms, above INT_MAX, as is 2147483647, and -1
// runs backwards. The call returns 0, keeps the defaults of both refused keys, and still reads
// REBOOT_TIMEOUT 3 as 3000.
TEST_F(OperationObject, SecondsThatOverflowOrRunBackwardsAreRefused) {
    const wchar_t* values[] = {L"2147484", L"2147483647", L"-1"};
    for (const wchar_t* v : values) {
        SCOPED_TRACE(plat::WideToNarrow(v));
        MPTestOperation op;
        CIniFile ini = Ini({{L"LLF_INIT_TIMEOUT", v}, {L"LLF_ALL_TIMEOUT", v}, {L"REBOOT_TIMEOUT", L"3"}});
        EXPECT_EQ(op.GetTestConfig(&ini), 0);
        EXPECT_EQ(op.m_nLlfInitTimeout, 60000) << "the default stands in";
        EXPECT_EQ(op.m_nLlfAllTimeout, 200);
        EXPECT_EQ(op.m_nLlfAllPollCount, 100);
        EXPECT_EQ(op.m_nRebootTimeout, 3000) << "the good values are still read";
        EXPECT_TRUE(log_.Has(L"LLF_INIT_TIMEOUT = "));
    }
}

// A limit no temperature is above would pass the check on any drive: the default stands in.
TEST_F(OperationObject, ATemperatureLimitThatIsNoFiniteNumberFallsBackToTheDefault) {
    // nan, NAN(1), inf and -Infinity are refused, and so is 1e999, which overflows a double to
    // infinity. Each gives 0 and the 75.0 default, and writes the log line only when refused.
    struct Case {
        const wchar_t* value;
        int result;
        double limit;
    } cases[] = {{L"60.5", 1, 60.5}, {L"nan", 0, 75.0}, {L"NAN(1)", 0, 75.0}, {L"inf", 0, 75.0},
                 {L"-Infinity", 0, 75.0}, {L"1e999", 0, 75.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.value));
        log_.Clear();
        MPTestOperation op;
        CIniFile ini = Ini({{L"TEMPERATURE_LIMIT", c.value}, {L"LLF_INIT_TIMEOUT", L"7"}});
        EXPECT_EQ(op.GetTestConfig(&ini), c.result);
        EXPECT_DOUBLE_EQ(op.m_dTemperatureLimit, c.limit);
        EXPECT_EQ(op.m_nLlfInitTimeout, 7000) << "the other settings are still read";
        EXPECT_EQ(log_.Has(std::wstring(L"MPTestOperation::GetTestConfig -> TEMPERATURE_LIMIT = ") + c.value +
                           L" is not a finite number, default 75.0 used\n"),
                  c.result == 0);
    }
}

// 1073741 s is 1073741000 ms, and doubled is 2147482000, which still fits; 1073742 doubles to
// 2147484000, above INT_MAX, so it is refused and 10000 stands. START_TIME 2000000 becomes
// 2000000000, accepted because its own bound is a single INT_MAX.
TEST_F(OperationObject, ARebootTimeoutWhoseDoubleBudgetWouldOverflowIsRefused) {
    // The bridge search and the QM4120 SATA waits take twice the reboot timeout.
    struct Case {
        const wchar_t* value;
        int result;
        int timeoutMs;
    } cases[] = {{L"1073741", 1, 1073741000}, {L"1073742", 0, 10000}, {L"2000000", 0, 10000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(plat::WideToNarrow(c.value));
        log_.Clear();
        MPTestOperation op;
        CIniFile ini = Ini({{L"REBOOT_TIMEOUT", c.value}, {L"START_TIME", L"2000000"}});
        EXPECT_EQ(op.GetTestConfig(&ini), c.result);
        EXPECT_EQ(op.m_nRebootTimeout, c.timeoutMs);
        EXPECT_LE(2LL * op.m_nRebootTimeout, INT_MAX) << "twice the timeout still fits in an int";
        EXPECT_EQ(op.m_nStartTime, 2000000000) << "the other waits keep their own bound";
        EXPECT_EQ(log_.Has(L"REBOOT_TIMEOUT = "), c.result == 0);
    }
}

// ResetOperation(3) takes the new DUT index, reloads the setting defaults, and zeroes the step
// index, the bank error counts and the serial number, but keeps m_dwConfigAddr.
TEST_F(OperationObject, ResetReplacesWhatAFamilyConstructorStoredAndReloads) {
    MPTestOperation op;
    op.m_nStepDelay = 20;
    op.m_uLowPower = 0x12;
    op.m_nStepIndex = 4;
    op.m_bankErrInfo[10].count = 2;
    op.m_fwSetting.serialNum[0] = 'S';
    op.m_dwConfigAddr = 0x8021F000;
    EXPECT_EQ(op.ResetOperation(3), 1);
    EXPECT_EQ(op.m_nDutIndex, 3);
    EXPECT_EQ(op.m_nStepDelay, 1000);
    EXPECT_EQ(op.m_uLowPower, 0xFFFFFFFFu);
    EXPECT_EQ(op.m_nPollInterval, 2000);
    EXPECT_EQ(op.m_nStepIndex, 0);
    EXPECT_EQ(op.m_bankErrInfo[10].count, 0);
    EXPECT_EQ(op.m_fwSetting.serialNum[0], 0);
    EXPECT_EQ(op.m_dwConfigAddr, 0x8021F000u) << "addresses belong to the family";
}

// StepBegin posts WM_START_WAITING with the title. SetDeviceInfo formats, posts
// WM_UPDATE_DEVICE_INFO and logs with the DUT. The first StepEnd posts WM_STOP_WAITING with no
// text; the second finds no open step, so exactly three messages are posted.
TEST_F(OperationObject, StepsPostTitleOutcomeAndOneClose) {
    Build(optest::kQM4340Sata);
    op_->StepBegin(L"-- Step 00 -- title");
    op_->SetDeviceInfo(L"%s Pass", std::wstring(L"-- Step 00 -- title"));
    op_->StepEnd();
    op_->StepEnd();  // no open step: nothing
    const auto messages = window_.sink.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].message, WM_START_WAITING);
    EXPECT_EQ(messages[0].text.value_or(L""), L"-- Step 00 -- title");
    EXPECT_EQ(messages[1].message, WM_UPDATE_DEVICE_INFO);
    EXPECT_EQ(messages[1].text.value_or(L""), L"-- Step 00 -- title Pass");
    EXPECT_EQ(messages[2].message, WM_STOP_WAITING);
    EXPECT_FALSE(messages[2].text.has_value());
    EXPECT_TRUE(log_.Has(L"MPTestOperation::SetDeviceInfo -> [Dut 0] -- Step 00 -- title Pass\n"));
}

// 5000 characters are cut to 4094 both in m_szDevInfo and in the posted text, and the message is
// still sent.
TEST_F(OperationObject, ALongOutcomeIsCutToWhatAPostedTextHolds) {
    Build(optest::kQM4340Sata);
    const std::wstring longText(5000, L'x');
    op_->SetDeviceInfo(L"%s", longText);
    EXPECT_EQ(op_->m_szDevInfo.size(), 4094u);
    ASSERT_EQ(Texts(WM_UPDATE_DEVICE_INFO).size(), 1u);
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO)[0].size(), 4094u) << "posted, not dropped";
}

// GenerateRDTLog, GenerateRDTLogWS and LoadBadCeInfo return 1; ReturnToRomCode, ReturnToSpiCode
// and ResetDevice return 0. ReadDieMap sets both die-map boxes to UnValid in one call; no call
// opens the drive or posts a message.
TEST_F(OperationObject, BaseSlotsThatOnlyReturn) {
    Build(optest::kQM4340Sata);
    EXPECT_EQ(op_->GenerateRDTLog(), 1);
    EXPECT_EQ(op_->GenerateRDTLogWS(), 1);
    EXPECT_EQ(op_->LoadBadCeInfo(), 1);
    EXPECT_EQ(op_->ReturnToRomCode(), 0);
    EXPECT_EQ(op_->ReturnToSpiCode(), 0);
    EXPECT_EQ(op_->ResetDevice(1), 0);
    op_->ReadDieMap();
    const std::vector<dctest::RecordedDieMap> unvalid = {{L"UnValid", L"UnValid"}};
    EXPECT_EQ(window_.host.DieMapTexts(), unvalid) << "both boxes, in one call";
    EXPECT_TRUE(window_.host.BadCeTexts().empty());
    EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u) << "none touches the drive";
    EXPECT_TRUE(window_.sink.Messages().empty());
}

// GetMsgString picks its table by g_iConfigLanguage at the time of the call; an id with no message
// gives an empty string, not null.
TEST_F(OperationObject, MessagesFollowTheConfiguredLanguage) {
    EXPECT_STREQ(MPTestOperation::GetMsgString(100), L"%s Pass");
    g_iConfigLanguage = kLanguageChinese;
    EXPECT_STREQ(MPTestOperation::GetMsgString(100), L"%s 成功");
    EXPECT_STREQ(MPTestOperation::GetMsgString(300), L"");
}

// serialNum is filled to its end with no terminator; the summary holds exactly 24 'A', so the read
// stops at the field's end.
TEST_F(OperationObject, TheDeviceSummaryReadsAtMostTheSerialField) {
    MPTestOperation op;
    std::fill(std::begin(op.m_fwSetting.serialNum), std::end(op.m_fwSetting.serialNum), 'A');
    op.m_fwSetting.pmEnable = 0;
    op.FormatDeviceInfo();
    EXPECT_EQ(op.m_strDevSummary,
              L"Model name: \r\nSerial number: " + std::wstring(24, L'A') + L"\r\nCapacity: 0GB\r\n");
}

}  // namespace
