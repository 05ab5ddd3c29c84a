// The QM4120 SATA class's own steps on a simulated drive: the two words it writes into the
// SPI settings sector, the full LLF with the temperature check after it, and the
// temperature of a raw sensor word, also where 32-bit arithmetic would wrap.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ByteOrder.h"
#include "operation/NandFlashConfig.h"
#include "operation/families/MPTestOperationQM4120Sata.h"
#include "tests/operation/OperationFixture.h"

namespace {

using optest::OperationTest;
using optest::Pattern;
using optest::WriteFile;
using Sata = MPTestOperationQM4120Sata;

// Address at which DoLlf downloads the RAM file in 512-byte blocks; the 1000-byte file fills two
// blocks, and the second is padded with zeros, so the 24 bytes after the file read back as 0.
constexpr std::uint32_t kLlfRam = 0x00100000;
// Memory word of the simulated drive that CheckDeviceTemp reads as the thermal sensor's raw value;
// SensorWordClock writes its own value here.
constexpr std::uint32_t kSensorWord = 0xFF5011A8;

class QM4120SataTest : public OperationTest {
protected:
    // keys are bench settings, one per line, such as Fail=VaReadBlk@2 or LlfPolls=2, that shape
    // how the simulated drive answers; the passing cases build with none.
    void BuildSata(const std::string& keys = std::string()) { BuildByTable("QM4120", "SATA", 1, 2, keys); }
    // The cast holds only after BuildSata has built op_ as this class.
    Sata& sata() { return static_cast<Sata&>(*op_); }
    // Calls of the named drive command that the bench recorded for this drive; the failure cases
    // use them to show how far a step got before it stopped.
    unsigned Count(const char* call) const { return sim::TheBench().CallCount(key_, call); }
    // Compared with Closes: a step that closes what it opened gives equal counts, 1 each in these
    // tests.
    unsigned Opens() const { return sim::TheBench().Opens(key_).opens; }
    unsigned Closes() const { return sim::TheBench().Opens(key_).closes; }
};

// ---- the SPI settings sector ----

class SipTest : public QM4120SataTest {
protected:
    // g_uFlashTypeValue and the PROGRAM_EFUSE entry the test adds are process-wide, so they are
    // cleared here to keep them out of later tests.
    void TearDown() override {
        g_uFlashTypeValue = 0;
        NandFlashConfig::ClearConfigInfo();
        QM4120SataTest::TearDown();
    }
    // The sector as it was before the write: settings of every kind, not erased bytes.
    std::vector<std::uint8_t> SeedSector() {
        // Seed 21 gives settings-like bytes rather than an erased sector, so a write to anything
        // but the two words shows up in the comparison.
        auto sector = Pattern(512, 21);
        EXPECT_TRUE(sim::TheBench().WriteMemory(key_, Sata::kSettingsSector, sector));
        return sector;
    }
};

TEST_F(SipTest, FlashTypeAndMappingGoIntoTheirTwoWordsOfTheSector) {
    struct Case {
        int programEfuse;
        std::uint32_t flashTypeWord;
    } cases[] = {{0, 0x00018A25}, {1, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.programEfuse);
        // Each case builds a fresh operation and drive, so the sector seed and counts start over.
        BuildSata();
        if (HasFatalFailure()) return;
        window_.sink.Clear();
        log_.text.clear();
        auto expected = SeedSector();
        g_uFlashTypeValue = 0x00018A25;
        ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"PROGRAM_EFUSE",
                                                    std::to_wstring(c.programEfuse)),
                  1);
        // No MAPPING_VALUE in the configuration: the step writes its default, 0xF6543210.
        op_->m_nStepIndex = 2;
        const auto start = clock_.clock().NowMs();
        EXPECT_EQ(op_->WriteSettingToSip(), 1);
        // The expected sector is the seed with two little-endian words patched in: the flash type
        // at 0x1E0 and the mapping at 0x1EC.
        StoreLe32(expected, 0x1E0, c.flashTypeWord);
        StoreLe32(expected, 0x1EC, 0xF6543210);
        EXPECT_EQ(Memory(Sata::kSettingsSector, 512), expected) << "the rest of the sector as it was";
        // The log names the sector 0xbfc7fe00, and 0xBFC7FE00 + 0x1E0 = 0xBFC7FFE0, so this checks
        // the word through its absolute address too.
        EXPECT_EQ(Memory(0xBFC7FFE0, 4), Memory(Sata::kSettingsSector + 0x1E0, 4));
        EXPECT_EQ(clock_.clock().NowMs() - start, 100u) << "50 ms after the read and after the write";
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Step 02 -- Set Flash Type  -> Pass"});
        // Only the result message: WriteSettingToSip sends no start or stop of waiting.
        EXPECT_EQ(window_.sink.Numbers(), std::vector<std::uint32_t>{WM_UPDATE_DEVICE_INFO}) << "no step is begun";
        EXPECT_EQ(log_.Has(L"MPTestOperationQM4120Sata::WriteSettingToSip -> [DUT 0] Write flash type skipped\n"),
                  c.programEfuse != 0);
    }
}

TEST_F(SipTest, EachFailureFailsTheStepAndAnUnreadSectorIsNotRewritten) {
    struct Case {
        const char* keys;
        const wchar_t* text;
        const wchar_t* logLine;  // after "MPTestOperationQM4120Sata::WriteSettingToSip -> [DUT 0] "
        unsigned writes;
    } cases[] = {
        {"Fail=VaOpenByInst\n", L"-- Step 00 -- Set Flash Type  -> Open device fail", nullptr, 0},
        {"Fail=VaReadBlk@1\n", L"-- Step 00 -- Set Flash Type  -> Fail", L"Read block(0xbfc7fe00) fail\n", 0},
        {"Fail=VaWriteBlk\n", L"-- Step 00 -- Set Flash Type  -> Fail", L"Write block(0xbfc7fe00) fail\n", 1},
        {"Fail=VaReadBlk@2\n", L"-- Step 00 -- Set Flash Type  -> Fail", L"Read block(0xbfc7fe00) fail\n", 1},
        {"CorruptRead=0xBFC7FF10\n", L"-- Step 00 -- Set Flash Type  -> Fail", L"Compare block(0xbfc7fe00) fail\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildSata(c.keys);
        if (HasFatalFailure()) return;
        window_.sink.Clear();
        log_.text.clear();
        const auto before = SeedSector();
        EXPECT_EQ(op_->WriteSettingToSip(), 0);
        EXPECT_EQ(LastInfo(), c.text);
        EXPECT_EQ(Count("VaWriteBlk"), c.writes);
        if (c.logLine) {
            EXPECT_TRUE(log_.Has(std::wstring(L"MPTestOperationQM4120Sata::WriteSettingToSip -> [DUT 0] ") + c.logLine));
        }
        // Only a failure before any VaWriteBlk guarantees the seeded sector is untouched.
        if (c.writes == 0) {
            EXPECT_EQ(Memory(Sata::kSettingsSector, 512), before);
        }
    }
}

// ---- the full LLF ----

class DoLlfTest : public QM4120SataTest {
protected:
    // 1000 bytes is not a multiple of 512, so the download ends in a partly filled block.
    std::vector<std::uint8_t> WriteLlfRamCode() {
        auto code = Pattern(1000, 31);
        WriteFile(folder_ / "sata_bank_dram_pm.ram", code);
        return code;
    }
    std::vector<std::filesystem::path> FilesStartingWith(const std::string& prefix) const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
        return found;
    }
};

TEST_F(DoLlfTest, ADoneLlfPassesOnlyWithinTheTemperatureLimit) {
    struct Case {
        int degrees;
        int result;
        const wchar_t* text;
    } cases[] = {
        {40, 1, L"-- Step 04 -- Do LLF  -> Pass"},
        {75, 1, L"-- Step 04 -- Do LLF  -> Pass"},  // at the limit is not above it
        {76, 0, L"-- Step 04 -- Do LLF  -> Something wrong with controller"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        // Temperature sets the sensor to whole degrees, which the log shows as degrees times 8192
        // (75 gives 0x00096000); with LlfPolls=2 the LLF response is polled three times in all, as
        // the count below checks.
        BuildSata("LlfPolls=2\nTemperature=" + std::to_string(c.degrees) + "\n");
        if (HasFatalFailure()) return;
        window_.sink.Clear();
        log_.text.clear();
        const auto code = WriteLlfRamCode();
        // Step index 4 shows as "Step 04" in the result text.
        op_->m_nStepIndex = 4;
        EXPECT_EQ(op_->DoLlf(), c.result);
        EXPECT_EQ(Memory(kLlfRam, 1000), code);
        // A second block padded past the file's end leaves these 24 bytes at 0.
        EXPECT_EQ(Memory(kLlfRam + 1000, 24), std::vector<std::uint8_t>(24, 0));
        EXPECT_EQ(Count("VaLLFAll"), 1u);
        EXPECT_EQ(Count("VaLLFResponse"), 3u);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{c.text});
        // Unlike the sector step, DoLlf brackets its result with start and stop of waiting.
        EXPECT_EQ(window_.sink.Numbers(),
                  (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
        // The temperature is read on the drive the LLF holds open: one open, one close.
        EXPECT_EQ(Opens(), 1u);
        EXPECT_EQ(Closes(), 1u);
        EXPECT_TRUE(log_.Has(plat::Format(
            L"MPTestOperationQM4120Sata::CheckDeviceTemp -> [DUT 0] Temperature data: 0x%08x, temperature: %f\n",
            c.degrees * 8192, static_cast<double>(c.degrees))));
        // folder_.wide() already ends with a separator, so the file name follows it directly.
        EXPECT_TRUE(log_.Has(L"MPTestOperationQM4120Sata::DoLlf [DUT 0] File path: " + folder_.wide() +
                             L"sata_bank_dram_pm.ram\n"));
    }
}

// A limit that is no finite number is read as the default, so a hot drive still fails.
TEST_F(DoLlfTest, ALimitThatIsNoFiniteNumberStillStopsAHotDrive) {
    for (const wchar_t* limit : {L"nan", L"inf"}) {
        SCOPED_TRACE(plat::WideToNarrow(limit));
        // 90 degrees lies above the default limit of 75, so only the default limit can fail this
        // drive.
        BuildSata("LlfPolls=2\nTemperature=90\n");
        if (HasFatalFailure()) return;
        CIniFile ini;
        ini.SetValueByName(L"TEST_PARAMETER", L"TEMPERATURE_LIMIT", limit, true);
        // The limit is read through GetTestConfig from an ini holding just the text nan or inf.
        op_->GetTestConfig(&ini);
        window_.sink.Clear();
        WriteLlfRamCode();
        op_->m_nStepIndex = 4;
        EXPECT_EQ(op_->DoLlf(), 0);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO),
                  std::vector<std::wstring>{L"-- Step 04 -- Do LLF  -> Something wrong with controller"});
    }
}

TEST_F(DoLlfTest, AReadBackMismatchLeavesBothBlocksInTheProgramFolder) {
    // The corruption flips the byte at 0x00100205, which is byte 5 of the second block, starting
    // at 0x00100200.
    BuildSata("CorruptRead=0x00100205\n");
    if (HasFatalFailure()) return;
    const auto code = WriteLlfRamCode();
    // The dump file names carry the local time, taken here before the step runs.
    const plat::LocalTime t = clock_.clock().LocalNow();
    EXPECT_EQ(op_->DoLlf(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Do LLF  -> Compare block(0x00100200) fail");
    EXPECT_EQ(Count("VaLLFAll"), 0u);
    // The 1000-byte file needs only two blocks, so both were written before the mismatch was
    // found.
    EXPECT_EQ(Count("VaWriteBlk"), 2u) << "no block after the mismatch";

    const std::string stamp = plat::WideToNarrow(
        plat::Format(L"%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second));
    // The second block as written: bytes 512 to 999 of the file, then 24 zero bytes of padding.
    std::vector<std::uint8_t> written(code.begin() + 512, code.end());
    written.resize(512, 0);
    auto readBack = written;
    // CorruptRead inverts that byte in what is read back.
    readBack[5] = static_cast<std::uint8_t>(~readBack[5]);
    ASSERT_EQ(FilesStartingWith("WriteBlk_").size(), 1u);
    ASSERT_EQ(FilesStartingWith("ReadBlk_").size(), 1u);
    EXPECT_EQ(optest::ReadFile(folder_ / ("WriteBlk_" + stamp + ".dat")), written);
    EXPECT_EQ(optest::ReadFile(folder_ / ("ReadBlk_" + stamp + ".dat")), readBack);
}

TEST_F(DoLlfTest, FailuresBeforeAndDuringTheLlfAll) {
    struct Case {
        const char* keys;
        bool withFile;
        const wchar_t* text;  // after "-- Step 00 -- Do LLF  -> "
        unsigned polls;
    } cases[] = {
        {"", false, nullptr, 0},  // no RAM file: named before the drive is opened
        {"Fail=VaOpenByInst\n", true, L"Open device fail", 0},
        {"Fail=VaWriteBlk@2\n", true, L"Write block(0x00100200) fail", 0},
        {"Fail=VaReadBlk@1\n", true, L"Read block(0x00100000) fail", 0},
        {"Fail=VaLLFAll\n", true, L"Llf all fail", 0},
        {"LlfNeverEnds=1\n", true, L"Timeout", 100},
        {"LlfPolls=1\nLlfError=0x0C00\n", true, L"Fail  --  Config: Wrong DRAM setting. ErrorCode: 0x0c00", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildSata(c.keys);
        if (HasFatalFailure()) return;
        window_.sink.Clear();
        // Each case starts without the file; only cases with withFile put it back.
        std::filesystem::remove(folder_ / "sata_bank_dram_pm.ram");
        if (c.withFile) WriteLlfRamCode();
        EXPECT_EQ(op_->DoLlf(), 0);
        const std::wstring title = L"-- Step 00 -- Do LLF  -> ";
        if (c.text) {
            EXPECT_EQ(LastInfo(), title + c.text);
        } else {
            EXPECT_EQ(LastInfo(), title + L"Check file(" + folder_.wide() + L"sata_bank_dram_pm.ram) fail");
        }
        EXPECT_EQ(Count("VaLLFResponse"), c.polls);
        // VaWriteReg is counted as the sensor setup, which follows only a finished LLF.
        EXPECT_EQ(Count("VaWriteReg"), 0u) << "the sensor is not set up without a finished LLF";
    }
}

// ---- the temperature ----

TEST(QM4120SataTemperature, RawWordsInDegreesCutToFourDecimals) {
    struct Row {
        std::uint32_t raw;
        double degrees;
        bool withinDefaultLimit;
    } rows[] = {
        {0x00000000, 0.0, true},
        {0x00000007, 0.0, true},         // the low three bits are not part of the value
        {0x00096000, 75.0, true},        // exactly the default limit
        {0x00096008, 75.0009, false},
        {0x00346DC7, 419.4296, false},   // the last word 32 bits carry
        {0x00346DC8, 419.4306, false},   // in 32 bits this wrapped to 0.0002 and passed
        {0xFFFFFFFF, 524287.999, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << std::hex << r.raw);
        // The raw word drops its low three bits and is divided by 1024, then cut to four decimals:
        // 0x00096008 >> 3 = 76801, and 76801 / 1024 = 75.00097 gives 75.0009, above the limit;
        // 0xFFFFFFFF >> 3 = 536870911 gives 524287.999.
        EXPECT_DOUBLE_EQ(Sata::TemperatureDegrees(r.raw), r.degrees);
        EXPECT_EQ(Sata::TemperatureDegrees(r.raw) <= 75.0, r.withinDefaultLimit);
    }
}

// A clock that, whenever the program waits, puts a raw word of its own into the drive's
// sensor register, as a sensor reading no bench key can give (the key takes whole degrees
// up to 150).  The wait before the sensor read is the last one, so that read sees it.
class SensorWordClock : public plat::IClock {
public:
    SensorWordClock(plat::VirtualClock& base, sim::DriveKey drive, std::uint32_t raw)
        : base_(base), drive_(drive), raw_(raw) {}
    std::uint64_t NowMs() override { return base_.NowMs(); }
    plat::LocalTime LocalNow() override { return base_.LocalNow(); }
    // The word is written after each sleep, so whatever CheckDeviceTemp reads after its last wait
    // is raw_.
    void SleepMs(std::uint32_t ms) override {
        base_.SleepMs(ms);
        sim::TheBench().WithDrive(drive_, [&](sim::SimDrive& d) { d.memory().WriteWord(kSensorWord, raw_); });
    }

private:
    plat::VirtualClock& base_;
    sim::DriveKey drive_;
    std::uint32_t raw_;
};

TEST_F(QM4120SataTest, CheckDeviceTempComparesTheWordInSixtyFourBits) {
    struct Case {
        std::uint32_t raw;
        int result;
        const wchar_t* logged;
    } cases[] = {
        {0x00096000, 1, L"Temperature data: 0x00096000, temperature: 75.000000\n"},
        {0x00346DC8, 0, L"Temperature data: 0x00346dc8, temperature: 419.430600\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.raw);
        BuildSata();
        if (HasFatalFailure()) return;
        log_.text.clear();
        // The clock is process-wide: it is installed only around the call and restored before any
        // check, so the rest of the test sees the fixture clock again.
        SensorWordClock sensor(clock_.clock(), key_, c.raw);
        plat::SetClock(&sensor);
        const int result = sata().CheckDeviceTemp();
        plat::SetClock(&clock_.clock());
        // 75.0 is at the default limit and passes; 419.4306 is above it and fails.
        EXPECT_EQ(result, c.result);
        EXPECT_TRUE(log_.Has(std::wstring(L"MPTestOperationQM4120Sata::CheckDeviceTemp -> [DUT 0] ") + c.logged));
        EXPECT_EQ(Opens(), 1u);
        EXPECT_EQ(Closes(), 1u);
    }
}

TEST_F(QM4120SataTest, CheckDeviceTempFailsWhenItCannotReadTheSensor) {
    struct Case {
        const char* fault;
        const wchar_t* logged;
    } cases[] = {
        {"VaOpenByInst", L"MPTestOperationQM4120Sata::CheckDeviceTemp [DUT 0] Open device fail"},
        {"VaReadReg", L"MPTestOperationQM4120Sata::CheckDeviceTemp [DUT 0] Device read thermal sensor data fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        BuildSata(std::string("Fail=") + c.fault + "\n");
        if (HasFatalFailure()) return;
        log_.text.clear();
        EXPECT_EQ(sata().CheckDeviceTemp(), 0);
        EXPECT_TRUE(log_.Has(c.logged));
        // When the sensor cannot be read, no temperature is computed or logged.
        EXPECT_FALSE(log_.Has(L"Temperature data"));
    }
}

}  // namespace
