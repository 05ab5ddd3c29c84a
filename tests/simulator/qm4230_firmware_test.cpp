// What the QM4230 firmware does that other families' does not: its read-ID ends with code
// 0x202D, an execute of 0xAA, 0x55 leaves the RDT-log record the two selector words name,
// and the SPI settings words take register writes only through a controller set up since
// the last reboot (in EA mode also reached through their EA view).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/simulator/DriveFixture.h"

namespace {

using simtest::ErrorCode;
using simtest::Head;
using simtest::kDone;
using simtest::kFamilies;
using simtest::Le32;

const simtest::FamilyCase& QM4120 = kFamilies[0];
const simtest::FamilyCase& QM4230 = kFamilies[1];

constexpr std::uint32_t kSelector = 0xAFF03860;
constexpr std::uint32_t kRound = 0xAFF03864;
constexpr std::uint32_t kRecord = 0x8810D900;
constexpr std::uint32_t kTag = 0xBFC7FFFC;
constexpr std::uint32_t kTagEa = 0xA003FFFC;

class Qm4230FirmwareTest : public simtest::DriveTest {
protected:
    std::vector<std::uint32_t> RecordWords() {
        const auto bytes = Blocks(kRecord, 32);
        std::vector<std::uint32_t> words(bytes.size() / 4);
        for (std::size_t i = 0; i < words.size(); ++i) words[i] = Le32(bytes.data() + 4 * i);
        return words;
    }
    void SetUpSpiController(std::uint32_t control = 0, std::uint32_t setup = 1) {
        WriteWord(0xBFD40008, control);
        WriteWord(0xBFD4011C, setup);
    }
};

TEST_F(Qm4230FirmwareTest, TheReadIdEndsWithItsDoneCodeAndLeavesTheTable) {
    struct Case {
        const simtest::FamilyCase* family;
        const char* keys;
        std::uint16_t code;
        bool table;
    };
    const Case cases[] = {
        {&QM4230, "", 0x202D, true},
        {&QM4230, "Mode=normal\n", 0x202D, true},
        {&QM4120, "", 0, true},
        {&QM4230, "LlfError=0x0700\nLlfErrorOn=ReadId\nLlfErrorWords=0x00010002,0xFF000003\n", 0x0700, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.family->family) + " " + c.keys);
        Load(*c.family, std::string(c.keys) + "LlfPolls=1\nFlashId=01 02 03 04 05 06 07 08\n");
        ClearState();
        ASSERT_EQ(ssd_->DeviceLlfReadId(0xFF, 0xFF), 1);
        EXPECT_EQ(Poll()[0], 1);
        const auto end = PollToEnd();
        EXPECT_EQ(ErrorCode(end), c.code);
        EXPECT_EQ(end[1], 100);
        const auto mailbox = Blocks(c.family->words, 1);
        EXPECT_EQ(Le32(mailbox.data()) == 0x04030201u, c.table);
        EXPECT_EQ(Word(c.family->count), c.table ? 0u : 2u);
    }
    // An RDT execute of the same drive ends done, without the code.
    Load(QM4230, "");
    ClearState();
    ASSERT_EQ(ssd_->DeviceLlfExecute(0, 0x00, 0), 1);
    EXPECT_EQ(Head(PollToEnd()), kDone);
}

TEST_F(Qm4230FirmwareTest, AnRdtLogExecuteLeavesTheRecordOfTheBankAndRoundTheSelectorsName) {
    Load(QM4230, "NandPositions=*.0-1\nLlfNeverEnds=1\n");
    struct Case {
        std::uint32_t selector, round;
        bool die;
    };
    const Case cases[] = {
        {0x00000051, 0x00030000, true},    // round 0: the bank alone
        {0x00030051, 0x00030007, true},    // later rounds: the round word's upper bytes remain
        {0x00030072, 0x000300FF, false},   // CH7 CE2 holds no die
    };
    ASSERT_TRUE(sim::TheBench().WriteWord(key_, QM4230.state, 0x00006400));  // an old "done", never cleared
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        WriteWord(kSelector, c.selector);
        WriteWord(kRound, c.round);
        // Taken whatever the response state holds, and there at once: the host does not poll.
        ASSERT_EQ(ssd_->DeviceLlfExecute(0xAA, 0x55, 0), 1);
        const auto words = RecordWords();
        ASSERT_EQ(words.size(), 4096u);
        EXPECT_EQ(words[0], c.selector);
        EXPECT_EQ(words[1], c.round);
        const std::uint32_t chCe = (c.selector & 0xFF) << 24, round = (c.round & 0xFF) << 16;
        for (std::uint32_t i : {2u, 3u, 1000u, 4095u}) EXPECT_EQ(words[i], c.die ? chCe | round | i : 0u) << i;
    }
    const auto calls = sim::TheBench().LlfCalls(key_);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].a, 0xAAu);
    EXPECT_EQ(calls[0].b, 0x55u);
    EXPECT_TRUE(calls[0].taken);
}

TEST_F(Qm4230FirmwareTest, NoRecordFromTheNormalFirmwareOrAFamilyWithoutTheLog) {
    for (const auto& [family, keys] : {std::pair{&QM4230, "Mode=normal\n"}, std::pair{&QM4120, ""}}) {
        SCOPED_TRACE(family->family);
        Load(*family, keys);
        WriteWord(kSelector, 0x00000000);
        WriteWord(kRound, 0x00030000);
        const bool taken = ssd_->DeviceLlfExecute(0xAA, 0x55, 0) == 1;
        EXPECT_EQ(taken, std::string(keys).empty()) << "the LLF firmware takes the command";
        EXPECT_EQ(Blocks(kRecord, 1), std::vector<std::uint8_t>(512, 0));
    }
}

TEST_F(Qm4230FirmwareTest, TheSettingsWordsTakeRegisterWritesOnlyThroughASetUpController) {
    struct Case {
        const char* name;
        std::uint32_t control, setup;
        bool open;
    };
    const Case cases[] = {
        {"set up", 0, 1, true},
        {"another setup word", 0, 2, false},
        {"control register not cleared", 5, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(QM4230, "");
        ASSERT_TRUE(sim::TheBench().WriteWord(key_, kTag, 0x12345678));
        WriteWord(kTag, 0);
        EXPECT_EQ(Word(kTag), 0x12345678u) << "not before the set-up";
        SetUpSpiController(c.control, c.setup);
        WriteWord(kTag, 0);
        EXPECT_EQ(Word(kTag), c.open ? 0u : 0x12345678u);
        EXPECT_EQ(Word(0xBFD4011C), c.setup) << "the registers read back what was written";
    }
    // A reboot closes the controller again.
    ASSERT_EQ(ssd_->DeviceReboot(1), 1);
    ASSERT_TRUE(sim::TheBench().WriteWord(key_, kTag, 0x0BADCAFE));
    WriteWord(kTag, 0);
    EXPECT_EQ(Word(kTag), 0x0BADCAFEu);

    // The other families' settings sector is plain memory.
    Load(QM4120, "");
    WriteWord(kTag, 0x55AA55AA);
    EXPECT_EQ(Word(kTag), 0x55AA55AAu);
}

TEST_F(Qm4230FirmwareTest, InEaModeTheSettingsWordsAreAlsoReachedThroughTheirEaView) {
    for (const bool ea : {true, false}) {
        SCOPED_TRACE(ea);
        Load(QM4230, ea ? "EaMode=1\n" : "");
        for (std::uint32_t offset : {0x1E0u, 0x1E4u, 0x1FCu})
            ASSERT_TRUE(sim::TheBench().WriteWord(key_, 0xBFC7FE00 + offset, 0xC0DE0000 | offset));
        ASSERT_TRUE(sim::TheBench().WriteWord(key_, kTagEa, 0xEEEEEEEE));
        EXPECT_EQ(Word(0xA003FFE0), ea ? 0xC0DE01E0u : 0u);
        SetUpSpiController();
        WriteWord(kTagEa, 0);
        EXPECT_EQ(sim::TheBench().ReadWord(key_, kTag), ea ? 0u : 0xC0DE01FCu);
        EXPECT_EQ(sim::TheBench().ReadWord(key_, kTagEa), ea ? 0xEEEEEEEEu : 0u) << "RAM behind the view";
    }
}

}  // namespace
