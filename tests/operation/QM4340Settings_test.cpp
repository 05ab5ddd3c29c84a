// The QM4340 family's settings steps: the bank-mapping clear, the download tag and
// settings cleared in the SPI sector, the SPI unlock, the LLF tag, the version-A patch, and
// the settings written into eFuse and into the SPI settings sector.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/operation/QM4340Fixture.h"

namespace {

using optest::kVersionA;
using optest::kVersionB;
using optest::Qm4340Kinds;
using optest::Qm4340Test;

// The window messages of one step that begins, reports one line and ends, in that order. The tests
// compare the sink's whole list against it, so a step that sent an extra update, or skipped its
// start or stop, fails the comparison.
const std::vector<std::uint32_t> kOneStep{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING};

using Qm4340SettingsTest = Qm4340Test;

// The call is qualified with MPTestOperationQM4340Sata::, which turns off virtual dispatch. The
// family's own ClearBankMapping is therefore tested on every kind, even one such as version B that
// has its own.
TEST_P(Qm4340Kinds, TheBankMappingIsClearedByOneEraseUnlessItIsErasedAlready) {
    // The mappings are a programmed value, zero and all ones. Only all ones counts as already
    // erased and gets no erase; zero is erased like any other value. In every case the word reads
    // as all ones afterwards, and the step reports nothing to the window.
    for (const std::uint32_t mapping : {0x00300106u, 0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(mapping);
        BuildKind(GetParam());
        SetWord(0xBFC7FFE4, mapping);
        EXPECT_EQ(Family().MPTestOperationQM4340Sata::ClearBankMapping(), 1);
        EXPECT_EQ(Erases(), mapping == 0xFFFFFFFF ? 0u : 1u);
        EXPECT_EQ(Word(0xBFC7FFE4), 0xFFFFFFFFu);
        EXPECT_TRUE(window_.sink.Messages().empty()) << "nothing reported";
    }
    struct Case {
        const char* keys;
        unsigned erases;
        const wchar_t* log;
    } cases[] = {
        {"Fail=VaReadReg\n", 0, L"MPTestOperationQM4340Sata::ClearBankMapping -> [DUT 0] Read register(0xbfc7ffe4) fail\n"},
        {"Fail=VaEraseNor\n", 1, L"MPTestOperationQM4340Sata::ClearBankMapping -> [DUT 0] erase nor flash fail\n"},
        {"Fail=VaOpenByInst\n", 0, L""},
    };
    // Each key makes one library call fail, and the erases column shows how far the step got. A
    // failed register read stops before any erase. A failed erase counts its one attempt. Whatever
    // fails, the window gets no message; only the log names the failure.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildKind(GetParam(), c.keys);
        SetWord(0xBFC7FFE4, 0x00300106);
        EXPECT_EQ(Family().MPTestOperationQM4340Sata::ClearBankMapping(), 0);
        EXPECT_EQ(Erases(), c.erases);
        EXPECT_TRUE(log_.Has(c.log)) << plat::WideToNarrow(log_.text);
        EXPECT_TRUE(window_.sink.Messages().empty());
    }
}

// Version B's own clear erases three times and waits a second after each, so 3 × 1000 = 3000
// passes on the bench clock. A second call finds the word erased and adds no erase, so the count
// stays at 3.
TEST_F(Qm4340SettingsTest, VersionBsOwnClearErasesThreeTimes) {
    BuildKind(kVersionB);
    SetWord(0xBFC7FFE4, 0x00300106);
    const auto start = Now();
    EXPECT_EQ(VersionB().ClearBankMapping(), 1);
    EXPECT_EQ(Erases(), 3u);
    EXPECT_EQ(Now() - start, 3000u) << "a second after each erase";
    EXPECT_EQ(VersionB().ClearBankMapping(), 1);
    EXPECT_EQ(Erases(), 3u) << "erased now";

    // "@2" fails the second erase. The step stops there with two erases counted. The mapping here
    // is zero, which still needs erasing.
    BuildKind(kVersionB, "Fail=VaEraseNor@2\n");
    SetWord(0xBFC7FFE4, 0);
    EXPECT_EQ(VersionB().ClearBankMapping(), 0);
    EXPECT_EQ(Erases(), 2u);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340SataVb::ClearBankMapping -> [DUT 0] erase nor flash fail\n"));
}

// Outside EA mode the step passes at once. It sends only the update, with no start or stop, and
// the drive is opened zero times.
TEST_P(Qm4340Kinds, TheTagAndSettingsAreClearedOnlyInEaMode) {
    // Outside EA mode nothing is touched.
    BuildKind(GetParam());
    EXPECT_EQ(op_->ClearSpiTagAndSetting(), 1);
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO),
              std::vector<std::wstring>{L"-- Step 00 -- Clear DL Tag and setting in SPI  -> Pass"});
    EXPECT_EQ(window_.sink.Numbers(), std::vector<std::uint32_t>{WM_UPDATE_DEVICE_INFO}) << "no step begun";
    EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u);

    BuildKind(GetParam(), "EaMode=1\n");
    // The same marker goes into all four words. Only the first three are expected cleared, which
    // shows the step leaves the fourth alone.
    for (std::uint32_t at : {0xA003FFFCu, 0xA003FFE0u, 0xA003FFE4u, 0xA003FFE8u}) SetWord(at, 0x55AA55AA);
    op_->m_bEaMode = 1;
    EXPECT_EQ(op_->ClearSpiTagAndSetting(), 1);
    EXPECT_EQ(Word(0xA003FFFC), 0u);
    EXPECT_EQ(Word(0xA003FFE0), 0u);
    EXPECT_EQ(Word(0xA003FFE4), 0u);
    EXPECT_EQ(Word(0xA003FFE8), 0x55AA55AAu) << "the low-power word stays";
    EXPECT_EQ(window_.sink.Numbers(), kOneStep);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Clear DL Tag and setting in SPI  -> Pass");
}

TEST_F(Qm4340SettingsTest, AClearThatFailsNamesTheWordAndStopsThere) {
    struct Case {
        const char* keys;
        const wchar_t* text;
        std::uint32_t flashType;  // the second word's value afterwards
    } cases[] = {
        // The mode query is the first register read.
        {"Fail=VaReadReg@1\n", L"-- Step 00 -- Clear DL Tag and setting in SPI  -> Get device mode fail", 7},
        {"Fail=VaWriteReg@1\n", L"-- Step 00 -- Clear DL Tag and setting in SPI  -> Write reg(0xa003fffc) fail", 7},
        {"Fail=VaReadReg@3\n", L"-- Step 00 -- Clear DL Tag and setting in SPI  -> Read reg(0xa003ffe0) fail", 0},
        {"Fail=VaWriteReg@3\n", L"-- Step 00 -- Clear DL Tag and setting in SPI  -> Write reg(0xa003ffe4) fail", 0},
        {"Fail=VaOpenByInst@2\n", L"-- Step 00 -- Clear DL Tag and setting in SPI  -> Open device fail", 7},
    };
    // The step writes each word and then reads it back. The mode query is read 1; word 0xa003fffc
    // is write 1, with its read-back as read 2; word 0xa003ffe0 is write 2, with its read-back as
    // read 3. So when read 3 fails, 0xa003ffe0 is already 0. When write 3 fails on 0xa003ffe4,
    // that word keeps its 7.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildKind(kVersionA, std::string("EaMode=1\n") + c.keys);
        SetWord(0xA003FFE0, 7);
        SetWord(0xA003FFE4, 7);
        op_->m_bEaMode = 1;
        EXPECT_EQ(op_->ClearSpiTagAndSetting(), 0);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{c.text});
        EXPECT_EQ(window_.sink.Numbers(), kOneStep);
        // The value is 7 when the step stopped before writing 0xa003ffe0, and 0 once that write
        // went through.
        EXPECT_EQ(Word(0xA003FFE0), c.flashType);
        EXPECT_EQ(Word(0xA003FFE4), 7u) << "nothing after the failure";
    }
    // The controller left EA mode since: the sector's own words are cleared.
    BuildKind(kVersionA);
    SetWord(0xBFC7FFFC, 0xAA55AA55);
    // The flag is set but the bench has no EaMode key. The device-mode query reports the other
    // mode, and the step clears the words at 0xBFC7FFFC instead. The flag decides whether the step
    // runs; the queried mode decides which words it clears.
    op_->m_bEaMode = 1;
    EXPECT_EQ(op_->ClearSpiTagAndSetting(), 1);
    EXPECT_EQ(Word(0xBFC7FFFC), 0u);
}

// 0x103 becomes 0x102: only bit 0 is cleared and the other bits are written back as read. The LLF
// Init command follows with both arguments 0xEE. The step then waits exactly the operation's
// m_nRebootTimeout.
TEST_P(Qm4340Kinds, TheSpiUnlockClearsTheProtectBitThenSendsItsCommand) {
    BuildKind(GetParam());
    SetWord(0xFF501198, 0x00000103);
    const auto start = Now();
    EXPECT_EQ(op_->UnlockSpi(), 1);
    EXPECT_EQ(Word(0xFF501198), 0x00000102u);
    sim::TheBench().WithDrive(key_, [](sim::SimDrive& d) {
        EXPECT_EQ(d.llf().lastCommand(), sim::LlfCommand::Init);
        EXPECT_EQ(d.llf().lastArgs().a, 0xEEu);
        EXPECT_EQ(d.llf().lastArgs().b, 0xEEu);
    });
    EXPECT_EQ(Now() - start, static_cast<std::uint64_t>(op_->m_nRebootTimeout));
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Step 00 -- Llf Init -> Pass"});
}

// Each case fails one call further along: the read, then the write-back, then the LLF Init. The
// writes and commands columns count the attempts made up to the failure. Every case sends only
// start and stop with no text, never waits, and names the failure in the log alone.
TEST_F(Qm4340SettingsTest, ASpiUnlockThatFailsStopsAtItsFirstFailureWithoutAText) {
    struct Case {
        const char* keys;
        unsigned writes, commands;
        const wchar_t* log;
    } cases[] = {
        {"Fail=VaReadReg\n", 0, 0, L"MPTestOperationQM4340Sata::UnlockSpi -> [DUT 0] Read reg(0xff501198) fail\n"},
        {"Fail=VaWriteReg\n", 1, 0, L"MPTestOperationQM4340Sata::UnlockSpi -> [DUT 0] Write reg(0xff501198) fail\n"},
        {"Fail=VaLLFInit\n", 1, 1, L"MPTestOperationQM4340Sata::UnlockSpi -> [DUT 0] Llf init fail\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildKind(kVersionA, c.keys);
        SetWord(0xFF501198, 0x00000003);
        const auto start = Now();
        EXPECT_EQ(op_->UnlockSpi(), 0);
        EXPECT_EQ(Calls("VaWriteReg", ""), c.writes);
        EXPECT_EQ(Calls("VaLLFInit", ""), c.commands);
        // The word is checked only when nothing was written. After a write attempt the bench's
        // word may already hold the new value.
        if (!c.writes) {
            EXPECT_EQ(Word(0xFF501198), 3u) << "nothing written back that was not read";
        }
        EXPECT_EQ(Now(), start) << "no wait";
        EXPECT_EQ(window_.sink.Numbers(), (std::vector<std::uint32_t>{WM_START_WAITING, WM_STOP_WAITING}));
        EXPECT_TRUE(log_.Has(c.log)) << plat::WideToNarrow(log_.text);
    }
}

// The tag is a single register write. The patch then sends three register writes with 50 ms after
// each, so 3 × 50 = 150. Each of the two steps sends its own start, update and stop.
TEST_P(Qm4340Kinds, TheLlfTagAndTheVersionAPatchAreRegisterWrites) {
    BuildKind(GetParam());
    EXPECT_EQ(Family().SetLlfTag(), 1);
    EXPECT_EQ(Word(0xFF501024), 0x77887788u);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set LLF Tag  -> Pass");
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::SetLlfTag -> \n"));

    // The writes are counted after the tag step, so the patch's three are measured alone.
    const auto writes = Calls("VaWriteReg", "");
    const auto start = Now();
    EXPECT_EQ(Family().PatchForVersionA(), 1);
    EXPECT_EQ(Calls("VaWriteReg", "") - writes, 3u);
    EXPECT_EQ(Now() - start, 150u) << "50 ms after each word";
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Prepare For Download Code  -> Pass");
    EXPECT_EQ(window_.sink.Numbers(), (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING,
                                                                  WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
}

// A failed register write puts the generic "Device operation fail" in the window, while the log
// names the call. The patch fails at its second word and never sends the third.
TEST_F(Qm4340SettingsTest, ARegisterWriteThatFailsIsADeviceOperationFailure) {
    BuildKind(kVersionA, "Fail=VaWriteReg\n");
    EXPECT_EQ(Family().SetLlfTag(), 0);
    EXPECT_EQ(LastInfo(), L"Device operation fail");
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::SetLlfTag -> [DUT 0] Write reg fail\n"));

    BuildKind(kVersionA, "Fail=VaWriteReg@2\n");
    EXPECT_EQ(Family().PatchForVersionA(), 0);
    EXPECT_EQ(Calls("VaWriteReg", ""), 2u) << "the third word is not sent";
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"Device operation fail"});
    EXPECT_TRUE(
        log_.Has(L"MPTestOperationQM4340Sata::PatchForVersionA -> [DUT 0] Write reg(0xff50100c -> 0xc301e1f1) fail\n"));

    // A failed open is reported differently: the step's own text followed by "Open device fail".
    BuildKind(kVersionA, "Fail=VaOpenByInst\n");
    EXPECT_EQ(Family().SetLlfTag(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set LLF Tag  -> Open device fail");
}

// The 32-bit eFuse word n as programmed: units n and n + 1.
std::uint32_t FusedWord(const sim::DriveKey& key, int n) {
    // Unit n gives the low 16 bits and unit n + 1 the high 16 bits; << binds tighter than |, so
    // only the second unit is shifted. A unit the bench returns no value for adds 0xDEAD to its
    // half, which no expectation here matches.
    return sim::TheBench().EfuseUnit(key, n).value_or(0xDEAD) | sim::TheBench().EfuseUnit(key, n + 1).value_or(0xDEAD) << 16;
}

// Words 2, 4 and 24 take the flash type, the mapping and the low-power value. A low-power value of
// all ones leaves word 24 at 0.
TEST_P(Qm4340Kinds, TheSettingsAreFusedIntoUnprogrammedWordsOnly) {
    BuildKind(GetParam());
    g_uFlashTypeValue = 0x00018A25;
    NandFlashConfig::SetGeneratedMappingValue(0x00300106);
    ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"LOW_POWER", L"0xFFFFFFFF"), 1);
    EXPECT_EQ(op_->WriteSettingToEfuse(), 1);
    EXPECT_EQ(FusedWord(key_, 2), 0x00018A25u);
    EXPECT_EQ(FusedWord(key_, 4), 0x00300106u);
    EXPECT_EQ(FusedWord(key_, 24), 0u) << "an unset low-power value is not fused";
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set Flash Type  -> Pass");
    EXPECT_EQ(window_.sink.Numbers(), std::vector<std::uint32_t>{WM_UPDATE_DEVICE_INFO}) << "no step begun";

    // One-time fuses: a programmed word is kept and the step still passes.
    NandFlashConfig::SetGeneratedMappingValue(0x00300206);
    ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"LOW_POWER", L"0xFFFFFFE5"), 1);
    EXPECT_EQ(op_->WriteSettingToEfuse(), 1);
    EXPECT_EQ(FusedWord(key_, 4), 0x00300106u);
    EXPECT_EQ(FusedWord(key_, 24), 0xFFFFFFE5u);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::WriteSettingToEfuse -> [DUT 0] Efuse(4) holds 0x00300106, not "
                         L"0x00300206, kept\n"));
    EXPECT_FALSE(log_.Has(L"Efuse(2) holds")) << "an equal word is no mismatch";
}

TEST_F(Qm4340SettingsTest, AFuseStepThatFailsNamesTheWord) {
    constexpr std::uint32_t kType = 0x00018A25;
    struct Case {
        const char* name;
        const char* keys;
        std::uint32_t flashType;
        const wchar_t* text;
        unsigned opens;
        std::uint32_t word2;  // the flash-type word afterwards
    } cases[] = {
        {"first read", "Fail=VaReadReg@1\n", kType, L"-- Step 00 -- Set Flash Type  -> Read efuse fail", 1, 0},
        // Each word: two command writes and a read to read it, the data and the command to
        // program it, two command writes and a read to read it back.
        {"read-back of word 2", "Fail=VaReadReg@3\n", kType, L"-- Step 00 -- Set Flash Type  -> Read efuse fail", 1,
         kType},
        {"read-back command of word 2", "Fail=VaWriteReg@6\n", kType, L"-- Step 00 -- Set Flash Type  -> Read efuse fail",
         1, kType},
        {"data of word 4", "Fail=VaWriteReg@9\n", kType, L"-- Step 00 -- Set Flash Type  -> Write efuse(4) fail", 1,
         kType},
        {"open", "Fail=VaOpenByInst\n", kType, L"-- Step 00 -- Set Flash Type  -> Open device fail", 0, 0},
        // A one-time fuse never takes "not set": refused before the drive is opened.
        {"flash type 0", "", 0, L"-- Step 00 -- Set Flash Type  -> Write efuse(2) fail", 0, 0},
        {"flash type not set", "", 0xFFFFFFFF, L"-- Step 00 -- Set Flash Type  -> Write efuse(2) fail", 0, 0},
    };
    // The word2 column is kType when the failure came after word 2 was programmed, and 0 when it
    // came before. An opens count of 0 means the step refused before opening the drive.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuildKind(kVersionA, c.keys);
        g_uFlashTypeValue = c.flashType;
        NandFlashConfig::SetGeneratedMappingValue(0x00300106);
        EXPECT_EQ(op_->WriteSettingToEfuse(), 0);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{c.text});
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, c.opens);
        EXPECT_EQ(FusedWord(key_, 2), c.word2);
        EXPECT_EQ(FusedWord(key_, 24), 0u) << "nothing after the failure";
    }
    // g_uFlashTypeValue is a global, so it is reset to keep the last case's value out of later
    // tests.
    g_uFlashTypeValue = 0;
}

// The sector is filled with a pattern first. Only the little-endian words at 0x1E0, 0x1E4 and
// 0x1E8 change. Unlike the eFuse step, a low-power value of all ones is written as it is.
TEST_P(Qm4340Kinds, TheSettingsSectorTakesItsThreeWordsAndKeepsTheRest) {
    BuildKind(GetParam());
    std::vector<std::uint8_t> sector = optest::Pattern(512, 4);
    ASSERT_TRUE(sim::TheBench().WriteMemory(key_, 0xBFC7FE00, sector));
    g_uFlashTypeValue = 0x00018A25;
    NandFlashConfig::SetGeneratedMappingValue(0x00300106);
    ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"LOW_POWER", L"0xFFFFFFFF"), 1);
    EXPECT_EQ(op_->WriteSettingToSip(), 1);
    StoreLe32(sector, 0x1E0, 0x00018A25);
    StoreLe32(sector, 0x1E4, 0x00300106);
    StoreLe32(sector, 0x1E8, 0xFFFFFFFF);  // an unset low-power value as it is
    EXPECT_EQ(Memory(0xBFC7FE00, 512), sector);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set Flash Type  -> Pass");

    // A failed block write makes the window text a bare "Fail", and the log names the block
    // address.
    BuildKind(GetParam(), "Fail=VaWriteBlk\n");
    EXPECT_EQ(op_->WriteSettingToSip(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set Flash Type  -> Fail");
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340Sata::WriteSettingToSip -> [DUT 0] Write block(0xbfc7fe00) fail\n"));
}

}  // namespace
