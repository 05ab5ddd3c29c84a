// What the simulated QM4340 and QM4450 controllers keep beside the NAND: their bench keys
// (read, refused with line and key, refused on other families), the SPI flash with its
// settings sector, the sector's EA-mode view and the write protection, eFuse commands
// decoded per family and the bad chip enables of the bench, the LLF tag a reboot reads,
// the version-A patch words, the RDT-log chunks and whole-system log cycles an execute of
// 0xAA, 0x55 leaves, the LLF RAM the full LLF needs, and the response head a poll reads
// when no command runs.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text.h"
#include "simulator/bench/BenchFile.h"
#include "simulator/firmware/RdtLogs.h"
#include "simulator/firmware/SimDrive.h"
#include "tests/simulator/DriveFixture.h"

namespace {

using simtest::ErrorCode;
using simtest::Head;
using simtest::kDone;
using simtest::kFamilies;
using simtest::Response;

// The tests pick families by their place in kFamilies: 0 is the QM4120, 2 the QM4340 and 3 the
// QM4450, so a change to that order changes which family each case loads.
const simtest::FamilyCase& QM4120 = kFamilies[0];
const simtest::FamilyCase& QM4340 = kFamilies[2];
const simtest::FamilyCase& QM4450 = kFamilies[3];

// kSector is the settings sector of the SPI flash, and kSector + 0x1FC is its last word. kAlias is
// the same sector's view, which exists only in EA mode. kWindow is plain memory where the RDT-log
// chunks and the whole-system log blocks land.
constexpr std::uint32_t kSector = 0xBFC7FE00;
constexpr std::uint32_t kAlias = 0xA003FE00;
constexpr std::uint32_t kWindow = 0x80120000;
// A command word carries the eFuse unit index in bits 2-6, as (n * 4) & 0x7C, ORed with the
// family's command code. kEfuseData supplies the value to program, and the low 16 bits of
// kEfuseRead return a unit.
constexpr std::uint32_t kEfuseCommand = 0xFF501144, kEfuseData = 0xFF50114C, kEfuseRead = 0xFF501150;

TEST(ControllerBenchKeys, AreReadIntoTheDrivesSettings) {
    // The chip-enable prefix is matched without regard to case, so "ORIGIN:0.0" counts as origin
    // just as "origin:1.2" does.
    const sim::BenchParse p = sim::ParseBenchText(
        "[d]\nFamily=QM4340\nBus=SATA\nBlocks=2048\nBadCe=origin:1.2, new:0.7, ORIGIN:0.0\nDieMap=0xFEFF0000\n"
        "WsLogCycles=3, 0, 12\nSpiProtect=1\n",
        L"controller.ini");
    ASSERT_FALSE(p.error) << plat::WideToNarrow(p.error->Text());
    const sim::ControllerSettings& c = p.drives.at(0).controller;
    EXPECT_EQ(c.dieMap, 0xFEFF0000u);
    ASSERT_EQ(c.badCe.size(), 3u);
    EXPECT_EQ(c.badCe[0].channel, 1);
    EXPECT_EQ(c.badCe[0].chipEnable, 2);
    EXPECT_TRUE(c.badCe[0].origin);
    EXPECT_FALSE(c.badCe[1].origin);
    EXPECT_TRUE(c.badCe[2].origin);
    EXPECT_EQ(c.wsLogCycles, (std::vector<int>{3, 0, 12}));
    EXPECT_TRUE(c.spiProtect);

    // Without the controller keys, the die map tests false, the cycles are two of 4 and 2 blocks,
    // and the flash is unprotected.
    const sim::BenchParse defaults = sim::ParseBenchText("[d]\nFamily=QM4450\nBus=SATA\nBlocks=2048\n", L"d.ini");
    ASSERT_FALSE(defaults.error);
    EXPECT_FALSE(defaults.drives.at(0).controller.dieMap);
    EXPECT_EQ(defaults.drives.at(0).controller.wsLogCycles, (std::vector<int>{4, 2}));
    EXPECT_FALSE(defaults.drives.at(0).controller.spiProtect);
}

TEST(ControllerBenchKeys, RefusedValuesNameTheLineTheKeyAndWhy) {
    // twentyOne holds 21 entries on channel 0 with chip enables 0-7 repeating, one past the limit
    // of 20. sixtyFive holds 65 cycles, one past the limit of 64.
    std::string twentyOne = "BadCe=";
    for (int i = 0; i < 21; ++i) twentyOne += std::string(i ? ", " : "") + "new:0." + std::to_string(i % 8);
    std::string sixtyFive = "WsLogCycles=1";
    for (int i = 0; i < 64; ++i) sixtyFive += ", 1";
    struct Case {
        const char* family;
        std::string line;  // line 5
        const char* says;
    } cases[] = {
        {"QM4340", "DieMap=0x1FFFF0000", "32-bit word"},
        {"QM4340", "DieMap=all", "32-bit word"},
        {"QM4340", "BadCe=old:0.1", "is no bad chip enable"},
        {"QM4340", "BadCe=new:2.1", "channel 0-1"},
        {"QM4450", "BadCe=origin:0.8", "chip enable 0-7"},
        {"QM4450", "BadCe=origin:0", "is no bad chip enable"},
        {"QM4340", twentyOne, "more than 20"},
        {"QM4340", "WsLogCycles=13", "0 to 12"},
        {"QM4340", "WsLogCycles=2,,1", "is no cycle"},
        {"QM4340", sixtyFive, "more than 64"},
        {"QM4340", "SpiProtect=yes", "0 or 1"},
        {"QM4120", "DieMap=0xFFFF0000", "QM4340 and QM4450"},
        {"QM4120", "WsLogCycles=1", "QM4340 and QM4450"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The QM4120 is given NVMe and the others SATA, so that the only refused key is the one
        // under test.
        const std::string bus = std::string(c.family) == "QM4120" ? "NVMe" : "SATA";
        const sim::BenchParse p = sim::ParseBenchText(
            std::string("[d]\nFamily=") + c.family + "\nBus=" + bus + "\nBlocks=2048\n" + c.line + "\n", L"c.ini");
        ASSERT_TRUE(p.error);
        EXPECT_EQ(p.error->line, 5);
        const std::string key = c.line.substr(0, c.line.find('='));
        EXPECT_EQ(p.error->key, key);
        const std::string text = plat::WideToNarrow(p.error->Text());
        EXPECT_NE(text.find("c.ini\", line 5, key " + key + ": "), std::string::npos) << text;
        EXPECT_NE(text.find(c.says), std::string::npos) << text;
    }
}

class Controller : public simtest::DriveTest {
protected:
    int WriteBlock(std::uint32_t address, const std::vector<std::uint8_t>& block) {
        return ssd_->DeviceWriteBlk(address, 1, 512, block.data());
    }
    // An eFuse unit pair as the QM4340 reads it: two commands through the index register.
    std::uint32_t ReadFuseWord(int n, std::uint32_t command = 0x1E01) {
        std::uint32_t word = 0;
        for (int h = 0; h < 2; ++h) {
            WriteWord(kEfuseCommand, ((static_cast<std::uint32_t>(n + h) * 4) & 0x7C) | command);
            word |= (Word(kEfuseRead) & 0xFFFF) << (16 * h);
        }
        return word;
    }
    // The mode comes from the bench's own state for the drive, not from a drive register.
    bool LlfMode() const { return sim::TheBench().State(key_).llfMode; }
};

TEST_F(Controller, TheSpiFlashStartsErasedWithTheDieMapOfItsDies) {
    struct Case {
        std::string keys;
        std::uint32_t dieMap;
    } cases[] = {
        {"", 0xFFFF0000},
        {"NandPositions=0.0-6, 1.1-7\n", 0xFE7F0000},
        {"NandPositions=0.*\n", 0x00FF0000},
        {"NandPositions=0.*\nDieMap=0x12345678\n", 0x12345678},
    };
    for (const auto& f : {QM4340, QM4450}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(f.family) + " " + c.keys);
            Load(f, c.keys);
            EXPECT_EQ(Word(kSector + 0x1C4), c.dieMap);
            EXPECT_EQ(Word(kSector + 0x1E4), 0xFFFFFFFFu) << "no bank mapping";
            EXPECT_EQ(Word(0xBFC40000), 0xFFFFFFFFu);
            EXPECT_EQ(Word(0xBFC7FFFC), 0xFFFFFFFFu);
        }
    }
    Load(QM4120, "");
    // The QM4120 reads 0 here rather than erased flash.
    EXPECT_EQ(Word(kSector + 0x1C4), 0u) << "the QM4120's flash is no settings store of this kind";
}

TEST_F(Controller, InEaModeTheSettingsSectorIsSeenAtItsAlias) {
    Load(QM4340, "EaMode=1\nDieMap=0xFEFF0000\n");
    EXPECT_EQ(Word(kAlias + 0x1C4), 0xFEFF0000u);
    // A single word write through the alias reaches the sector.
    WriteWord(kAlias + 0x1FC, 0);
    EXPECT_EQ(Word(kSector + 0x1FC), 0u) << "a register write reaches the sector";
    std::vector<std::uint8_t> block(512);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<std::uint8_t>(i * 3);
    ASSERT_EQ(WriteBlock(kAlias, block), 1);
    EXPECT_EQ(Blocks(kSector, 1), block);
    EXPECT_EQ(Blocks(kAlias, 1), block);
    // A block that begins before the alias lands there only with its part inside it.
    std::vector<std::uint8_t> across(512, 0x5A);
    // The block straddles the alias start. Its second 256 bytes overwrite sector bytes 0-255,
    // sector byte 256 onward keeps the earlier block, and its first half stays in the memory below
    // the alias.
    ASSERT_EQ(WriteBlock(kAlias - 256, across), 1);
    EXPECT_EQ(Word(kSector), 0x5A5A5A5Au);
    EXPECT_EQ(Word(kSector + 256), static_cast<std::uint32_t>(block[256] | block[257] << 8 | block[258] << 16 | block[259] << 24));
    EXPECT_EQ(sim::TheBench().ReadMemory(key_, kAlias - 256, 4), std::vector<std::uint8_t>(4, 0x5A));

    Load(QM4340, "DieMap=0xFEFF0000\n");
    // Outside EA mode the alias reads 0, and a write there leaves the sector erased.
    EXPECT_EQ(Word(kAlias + 0x1C4), 0u) << "outside EA mode the alias is no view of the sector";
    WriteWord(kAlias + 0x1FC, 7);
    EXPECT_EQ(Word(kSector + 0x1FC), 0xFFFFFFFFu);
}

TEST_F(Controller, AWriteProtectedSpiFlashRefusesWritesAndErasesUntilTheBitIsCleared) {
    Load(QM4450, "SpiProtect=1\n");
    const std::vector<std::uint8_t> block(512, 0x11);
    // With protection on, block writes, word writes and the erase to the flash are all refused.
    // Bit 0 of 0xFF501198 reads back as the protect bit.
    EXPECT_EQ(WriteBlock(0xBFC40000, block), 0);
    EXPECT_EQ(WriteBlock(kSector, block), 0);
    EXPECT_EQ(TryWriteWord(kSector + 0x1E4, 0), 0);
    EXPECT_EQ(ssd_->DeviceEraseNor(0), 0);
    EXPECT_EQ(Word(kSector + 0x1E4), 0xFFFFFFFFu);
    EXPECT_EQ(WriteBlock(kWindow, block), 1) << "memory outside the flash";
    EXPECT_EQ(Word(0xFF501198) & 1, 1u);

    // Only bit 0 is cleared: the register is read, masked and written back. After that, writes and
    // the erase to the flash go through again.
    WriteWord(0xFF501198, Word(0xFF501198) & ~1u);
    EXPECT_EQ(WriteBlock(kSector, block), 1);
    EXPECT_EQ(ssd_->DeviceEraseNor(0), 1);
    EXPECT_EQ(Word(kSector), 0xFFFFFFFFu);
}

TEST_F(Controller, EfuseCommandsAreTheFamilysOwn) {
    Load(QM4340, "");
    // Neither the QM4120's read word nor this family's read word with the program bit
    // blows anything.
    WriteWord(kEfuseData, 0x0000ABCD);
    // On the QM4340, 0x3E03 programs the unit from kEfuseData and 0x1E01 reads it. Neither 0x3E01
    // nor 0x1E03 programs the unit.
    WriteWord(kEfuseCommand, (4 << 2) | 0x3E01);
    EXPECT_EQ(sim::TheBench().EfuseUnit(key_, 4), 0u);
    WriteWord(kEfuseCommand, (4 << 2) | 0x1E03);
    EXPECT_EQ(sim::TheBench().EfuseUnit(key_, 4), 0u);
    WriteWord(kEfuseCommand, (4 << 2) | 0x3E03);
    EXPECT_EQ(sim::TheBench().EfuseUnit(key_, 4), 0xABCDu);
    EXPECT_EQ(ReadFuseWord(4), 0x0000ABCDu);
    // A read sent as the other family's gives no fuse.
    EXPECT_EQ(ReadFuseWord(4, 0x3E01), 0xFFFFFFFFu);
    EXPECT_EQ(ReadFuseWord(4), 0x0000ABCDu);

    Load(QM4120, "");
    WriteWord(kEfuseData, 0x25);
    WriteWord(kEfuseCommand, (4 << 2) | 0x1E01);  // the QM4340's read word
    // On the QM4120 the QM4340 read word leaves 0xFF in bits 16-23 of the command register. 0x3E03
    // programs here as well.
    EXPECT_EQ((Word(kEfuseCommand) >> 16) & 0xFF, 0xFFu);
    WriteWord(kEfuseCommand, (4 << 2) | 0x3E03);
    EXPECT_EQ(sim::TheBench().EfuseUnit(key_, 4), 0x25u);
}

TEST_F(Controller, TheBadChipEnablesOfTheBenchStandInTheirRecords) {
    // Five records a word, in words 22, 20, 18 and 16; an empty record ends the list.
    std::string keys = "BadCe=origin:1.2, new:0.7, origin:0.0, new:1.5, new:1.6, origin:0.3\n";
    Load(QM4450, keys);
    // Each 6-bit record is laid out as 0x20 for origin, 0x10 always, the channel at bit 3 and the
    // chip enable in bits 0-2. So origin:1.2 is 0x20 | 0x10 | 0x08 | 2 = 0x3A, and new:0.7 is
    // 0x17.
    const std::uint32_t rec[] = {0x3A, 0x17, 0x30, 0x1D, 0x1E, 0x33};
    std::uint32_t word22 = 0;
    // Record k sits at bits 6k of word 22. The sixth record starts word 20 alone.
    for (int k = 0; k < 5; ++k) word22 |= rec[k] << (6 * k);
    EXPECT_EQ(ReadFuseWord(22), word22);
    EXPECT_EQ(ReadFuseWord(20), rec[5]);
    EXPECT_EQ(ReadFuseWord(18), 0u);
    EXPECT_EQ(ReadFuseWord(16), 0u);

    Load(QM4340, "");
    // Without BadCe every record word reads 0.
    for (int n : {16, 18, 20, 22}) EXPECT_EQ(ReadFuseWord(n), 0u) << n;
}

TEST_F(Controller, TheLlfTagBringsTheNextBootUpInLlfModeOnce) {
    Load(QM4340, "Mode=normal\n");
    ASSERT_EQ(ssd_->DeviceReboot(1), 1);
    EXPECT_FALSE(LlfMode());
    // 0xFF501024 holds the LLF tag that the next reboot reads.
    WriteWord(0xFF501024, 0x77887788);
    ASSERT_EQ(ssd_->DeviceReboot(1), 1);
    EXPECT_TRUE(LlfMode());
    EXPECT_EQ(Word(0xFF501024), 0u) << "the boot clears it";
    ASSERT_EQ(ssd_->DeviceSetFwMode(0), 1);
    // This word differs from the tag in its lowest bit, so the boot that follows comes up outside
    // LLF mode.
    WriteWord(0xFF501024, 0x77887789);
    ASSERT_EQ(ssd_->DeviceReboot(0), 1);
    EXPECT_FALSE(LlfMode()) << "another word is no tag";
}

TEST_F(Controller, ThePatchRegisterKeepsThePatchWordsApartFromMdioCommands) {
    Load(QM4340, "");
    for (std::uint32_t word : {0xC0100280u, 0xC301E1F1u, 0xC302E02Eu}) WriteWord(0xFF50100C, word);
    // The MDIO write comes after the patch words and must not appear among them.
    ASSERT_EQ(ssd_->DeviceWriteMdio(0x3B3, 0x37), 1);
    std::vector<std::uint32_t> words;
    sim::TheBench().WithDrive(key_, [&](sim::SimDrive& d) { words = d.patchWords(); });
    EXPECT_EQ(words, (std::vector<std::uint32_t>{0xC0100280, 0xC301E1F1, 0xC302E02E}));
}

TEST_F(Controller, AnExecuteAfterARoundWordLeavesThatBanksRdtLogChunk) {
    for (const auto& f : {QM4340, QM4450}) {
        SCOPED_TRACE(f.family);
        Load(f, "Mode=normal\n");  // the running system's firmware writes logs too
        // 0xAFF00420 is the selector and 0xAFF00424 the round word. The chunk is chosen by their
        // low bytes, bank 0x13 and round 7.
        WriteWord(0xAFF00420, 0x00030013);
        WriteWord(0xAFF00424, 0x00030007);
        ASSERT_EQ(ssd_->DeviceLlfExecute(0xAA, 0x55, 0), 1);
        EXPECT_EQ(Blocks(kWindow, 32), sim::RdtLogChunk(0x13, 7)) << "there without a poll";
        // Without a round word since: the next whole-system cycle instead.
        ASSERT_EQ(ssd_->DeviceLlfExecute(0xAA, 0x55, 0), 1);
        const auto block = Blocks(kWindow, 8);
        EXPECT_EQ(block, sim::WsLogBlock(0, 0));
        // Blocks are 8 sectors (4096 bytes) apart. The default first cycle has 4 blocks, so its
        // tag follows at kWindow + 4 * 4096.
        EXPECT_EQ(Word(kWindow + 4 * 4096), 0x99999999u);
    }
    Load(QM4120, "Mode=normal\n");
    // The QM4120 refuses the log execute outright.
    EXPECT_EQ(ssd_->DeviceLlfExecute(0xAA, 0x55, 0), 0) << "no logs in this family";
}

TEST_F(Controller, TheWholeSystemCyclesEndWithTheirTagsAndBeginAgain) {
    Load(QM4340, "WsLogCycles=3, 5, 2\n");
    // Every cycle but the last ends with 0x99999999 and the last ends with 0xAAAAAAAA. The fourth
    // execute wraps to cycle 0 (c % 3) with 3 blocks again.
    const std::pair<int, std::uint32_t> tags[] = {{3, 0x99999999}, {5, 0x99999999}, {2, 0xAAAAAAAA},
                                                  {3, 0x99999999}};
    for (std::size_t c = 0; c < std::size(tags); ++c) {
        SCOPED_TRACE(c);
        ASSERT_EQ(ssd_->DeviceLlfExecute(0xAA, 0x55, 0), 1);
        const int blocks = tags[c].first;
        for (int b = 0; b < blocks; ++b)
            EXPECT_EQ(Blocks(kWindow + 4096 * static_cast<std::uint32_t>(b), 8), sim::WsLogBlock(static_cast<int>(c % 3), b));
        EXPECT_EQ(Word(kWindow + 4096 * static_cast<std::uint32_t>(blocks)), tags[c].second);
    }
    // A single 12-block cycle, the longest allowed: none of its 12 blocks may read as either tag.
    Load(QM4340, "WsLogCycles=12\n");
    ASSERT_EQ(ssd_->DeviceLlfExecute(0xAA, 0x55, 0), 1);
    for (std::uint32_t b = 0; b < 12; ++b) {
        EXPECT_NE(Word(kWindow + 4096 * b), 0x99999999u);
        EXPECT_NE(Word(kWindow + 4096 * b), 0xAAAAAAAAu);
    }
}

TEST_F(Controller, TheFullLlfNeedsTheFamilysLlfRamCode) {
    struct Case {
        const simtest::FamilyCase* family;
        // Without its LLF RAM code the full LLF ends with error 0x0900. The code is one written
        // block at the family's address.
        std::uint32_t llfRam;  // 0: needs none
    } cases[] = {{&QM4340, 0xC0002040}, {&QM4450, 0xD0000000}, {&QM4120, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family->family);
        Load(*c.family, "");
        ASSERT_EQ(ssd_->DeviceLlfAll(), 1);
        const Response without = PollToEnd();
        if (c.llfRam == 0) {
            EXPECT_EQ(Head(without), kDone);
            continue;
        }
        EXPECT_EQ(ErrorCode(without), 0x0900);
        ASSERT_EQ(WriteBlock(c.llfRam, std::vector<std::uint8_t>(512, 0x42)), 1);
        // The state is cleared so that the rerun's poll does not read the earlier error ending.
        ClearState();
        ASSERT_EQ(ssd_->DeviceLlfAll(), 1);
        EXPECT_EQ(Head(PollToEnd()), kDone);
        ASSERT_EQ(ssd_->DeviceReboot(1), 1);
        ASSERT_EQ(ssd_->DeviceLlfAll(), 1);
        // A reboot drops the LLF RAM code, so the error comes back.
        EXPECT_EQ(ErrorCode(PollToEnd()), 0x0900) << "gone with the reboot";
    }
}

TEST_F(Controller, WithNoCommandRunningAPollReadsTheStateTheHostLeft) {
    // Fail=VaLLFInit makes the drive refuse the init command, which is shown at the end of this
    // test.
    Load(QM4340, "Fail=VaLLFInit\n");
    ClearState();
    ASSERT_EQ(ssd_->DeviceLlfReadId(0xFF, 0xFF), 1);
    EXPECT_EQ(Head(PollToEnd()), kDone);
    // With nothing running, a poll reads the last ending until the host clears the state.
    EXPECT_EQ(Head(Poll()), kDone) << "the ending stays";
    ClearState();
    EXPECT_EQ(Head(Poll()), 0u) << "no earlier ending once the host cleared it";
    // The refused init starts nothing, so the head stays at 0.
    EXPECT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 0);
    EXPECT_EQ(Head(Poll()), 0u);
}

}  // namespace
