// The firmware modes of a simulated drive and the restarts between them: the reboot modes
// against the download-mode tag and the LLF tag, EA mode in the device-mode register and
// the EA view of the settings sector, the mode switch of the running firmware, and what
// the boot code does with an LLF init of downloaded RAM code.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/simulator/DriveFixture.h"

namespace {

using simtest::ErrorCode;
using simtest::Head;
using simtest::kDone;
using simtest::kFamilies;
using simtest::kMissingDownload;
using simtest::kRamCode;
using simtest::Response;

const simtest::FamilyCase& QM4120 = kFamilies[0];
const simtest::FamilyCase& QM4340 = kFamilies[2];

constexpr std::uint32_t kDeviceMode = 0xFF501020;
constexpr std::uint32_t kTag = 0xBFC7FFFC, kTagEa = 0xA003FFFC;
constexpr std::uint32_t kDownloadTag = 0xAA55AA55;  // bytes 55 AA 55 AA
constexpr std::uint32_t kLlfTagRegister = 0xFF501024, kLlfTag = 0x77887788;
constexpr std::uint32_t kProtect = 0xFF501198;

class ModesTest : public simtest::DriveTest {
protected:
    std::string Mode() {
        VtxSSD::ShortText text{};
        EXPECT_EQ(ssd_->DeviceGetFwMode(text), 1);
        return text.data();
    }
    bool Ea() { return (Word(kDeviceMode) & (1u << 3)) != 0; }
    void Download(std::uint32_t address) {
        std::vector<std::uint8_t> data(512, 0x5A);
        ASSERT_EQ(ssd_->DeviceWriteBlk(address, 1, 512, data.data()), 1);
    }
};

TEST_F(ModesTest, EachRebootModeBringsUpTheCodeTheTagsAskFor) {
    struct Case {
        const char* name;
        const char* keys;
        bool downloadTag, llfTag;
        std::uint8_t reboot;
        const char* mode;
        bool ea;
    } cases[] = {
        {"mode 0 from EA mode", "Mode=normal\nEaMode=1\n", true, false, 0, "rom mode", false},
        {"mode 0 also with both tags", "Mode=normal\nEaMode=1\n", true, true, 0, "rom mode", false},
        {"mode 1 with the download tag", "Mode=normal\n", true, false, 1, "normal mode", true},
        {"mode 1 without it: the ROM stays", "Mode=normal\nEaMode=1\n", false, false, 1, "rom mode", false},
        {"mode 1 with the LLF tag alone", "Mode=normal\n", false, true, 1, "llf mode", false},
        {"mode 1 with both tags", "Mode=normal\n", true, true, 1, "llf mode", true},
        {"mode 1 forgets SetFwMode(1)", "Mode=llf\nEaMode=1\n", true, false, 1, "normal mode", true},
        {"mode 2 keeps LLF mode", "Mode=llf\nEaMode=1\n", true, false, 2, "llf mode", true},
        {"mode 2 of a normal drive in EA mode", "Mode=normal\nEaMode=1\n", true, false, 2, "normal mode", true},
        {"mode 2 without the tag", "Mode=llf\n", false, false, 2, "rom mode", false},
    };
    for (const auto* f : {&QM4120, &QM4340}) {
        for (const Case& c : cases) {
            if (c.llfTag && f == &QM4120) continue;  // the QM4120 has no LLF tag register
            SCOPED_TRACE(std::string(f->family) + ": " + c.name);
            Load(*f, c.keys);
            WriteWord(kTag, c.downloadTag ? kDownloadTag : 0);
            if (c.llfTag) WriteWord(kLlfTagRegister, kLlfTag);
            ASSERT_EQ(ssd_->DeviceReboot(c.reboot), 1);
            EXPECT_EQ(Mode(), c.mode);
            EXPECT_EQ(Ea(), c.ea);
            EXPECT_EQ(sim::TheBench().State(key_).eaMode, c.ea);
            if (f == &QM4340) {
                EXPECT_EQ(Word(kLlfTagRegister), c.llfTag && c.reboot == 0 ? kLlfTag : 0u);
            }
        }
    }
}

TEST_F(ModesTest, ADriveStartedInEaModeHasItsDownloadTagAndSeesTheSectorThroughTheEaView) {
    for (const auto* f : {&QM4120, &QM4340}) {
        SCOPED_TRACE(f->family);
        Load(*f, "Mode=normal\nEaMode=1\n");
        EXPECT_TRUE(Ea());
        EXPECT_EQ(Word(kTagEa), kDownloadTag);
        // Clearing the tag through the view returns the drive to its ROM code on the next boot.
        WriteWord(kTagEa, 0);
        EXPECT_EQ(sim::TheBench().ReadWord(key_, kTag), 0u);
        ASSERT_EQ(ssd_->DeviceReboot(2), 1);
        EXPECT_EQ(Mode(), "rom mode");
        EXPECT_FALSE(Ea());
        // Outside EA mode the view is plain memory again.
        WriteWord(kTagEa, 0x12345678);
        EXPECT_EQ(sim::TheBench().ReadWord(key_, kTag), 0u);
    }
    Load(QM4120, "Mode=normal\n");
    EXPECT_FALSE(Ea());
    EXPECT_EQ(Word(kTag), 0u) << "no tag outside EA mode";
}

TEST_F(ModesTest, TheRomCodeAndEaModeRunDownloadedCodeTheNormalFirmwareRefuses) {
    struct Case {
        const char* name;
        const char* keys;
        std::uint8_t reboot;  // 0xFF: none
        bool taken;
    } cases[] = {
        {"the normal firmware", "Mode=normal\n", 0xFF, false},
        {"the normal firmware in EA mode", "Mode=normal\nEaMode=1\n", 0xFF, true},
        {"the ROM code", "Mode=normal\n", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(QM4340, c.keys, false);
        if (c.reboot != 0xFF) {
            ASSERT_EQ(ssd_->DeviceReboot(c.reboot), 1);
        }
        dctest::SeedLlfDownloads(key_);
        EXPECT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), c.taken ? 1 : 0);
        if (!c.taken) continue;
        EXPECT_EQ(Head(PollToEnd()), kDone);
        EXPECT_EQ(Mode(), "llf mode") << "the LLF code runs";
        EXPECT_EQ(ssd_->DeviceLlfAll(), 1);
    }
}

TEST_F(ModesTest, AnInitOfRamCodeAloneInTheBootCodeLiftsTheSpiProtection) {
    for (const char* keys : {"Mode=normal\nEaMode=1\nSpiProtect=1\n", "Mode=normal\nSpiProtect=1\n"}) {
        SCOPED_TRACE(keys);
        Load(QM4340, keys, false);
        const bool ea = Ea();
        if (!ea) {
            ASSERT_EQ(ssd_->DeviceReboot(0), 1);
        }
        EXPECT_EQ(ssd_->DeviceEraseNor(0), 0) << "protected";
        Download(kRamCode);
        EXPECT_EQ(Head(Init()), kDone);
        EXPECT_EQ(Word(kProtect) & 1u, 0u);
        EXPECT_EQ(ssd_->DeviceEraseNor(0), 1);
        EXPECT_NE(Mode(), "llf mode") << "the unlock code is no LLF code";
        // The unlocked flash stays so over a restart; the download does not.
        ASSERT_EQ(ssd_->DeviceReboot(0), 1);
        EXPECT_EQ(Word(kProtect) & 1u, 0u);
        EXPECT_EQ(ErrorCode(Init()), kMissingDownload);
    }
    // The LLF firmware takes RAM code alone as an incomplete LLF download.
    Load(QM4340, "Mode=llf\nSpiProtect=1\n", false);
    Download(kRamCode);
    EXPECT_EQ(ErrorCode(Init()), kMissingDownload);
    EXPECT_EQ(Word(kProtect) & 1u, 1u);
}

TEST_F(ModesTest, SetFwModeSwitchesTheRunningFirmwareWhoseOwnLlfCodeNeedsNoRamCode) {
    Load(QM4120, "Mode=normal\nEaMode=1\n", false);
    EXPECT_EQ(ssd_->DeviceSetFwMode(2), 0);
    EXPECT_EQ(Mode(), "normal mode");
    ASSERT_EQ(ssd_->DeviceSetFwMode(1), 1);
    EXPECT_EQ(Mode(), "llf mode");
    Download(QM4120.config);
    EXPECT_EQ(Head(Init()), kDone) << "the configuration image is enough";
    // After a restart the LLF code is a download again.
    ASSERT_EQ(ssd_->DeviceReboot(2), 1);
    EXPECT_EQ(Mode(), "llf mode");
    Download(QM4120.config);
    EXPECT_EQ(ErrorCode(Init()), kMissingDownload);
    ASSERT_EQ(ssd_->DeviceSetFwMode(0), 1);
    EXPECT_EQ(Mode(), "normal mode");
    EXPECT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1) << "EA mode still runs downloads";
}

// A family whose downloaded LLF code wants its FC tables too: the LLF code that the SPI
// code brings up has them, downloaded RAM code with the configuration does not.
TEST_F(ModesTest, TheOwnLlfCodeBringsItsFcTablesADownloadedOneNeedsThem) {
    const simtest::FamilyCase& QM4230 = kFamilies[1];
    struct Case {
        const char* name;
        const char* keys;
        bool switchToLlf, ramCode;
        std::uint16_t error;
    } cases[] = {
        {"own LLF code", "Mode=normal\n", true, false, 0},
        // A drive that a reset kept in LLF mode switched again.
        {"own LLF code in LLF mode", "Mode=llf\n", true, false, 0},
        {"LLF mode without the switch", "Mode=llf\n", false, false, kMissingDownload},
        {"own LLF code under a downloaded RAM code", "Mode=normal\n", true, true, kMissingDownload},
        // With the configuration the RAM code is LLF code, not the unlock code.
        {"downloaded LLF code in EA mode", "Mode=normal\nEaMode=1\n", false, true, kMissingDownload},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(QM4230, c.keys, false);
        if (c.switchToLlf) {
            ASSERT_EQ(ssd_->DeviceSetFwMode(1), 1);
        }
        if (c.ramCode) Download(kRamCode);
        Download(QM4230.config);
        const Response r = Init();
        if (c.error == 0) {
            EXPECT_EQ(Head(r), kDone);
        } else {
            EXPECT_EQ(ErrorCode(r), c.error);
        }
    }
}

TEST_F(ModesTest, EveryRestartForgetsTheDownloads) {
    for (std::uint8_t mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        Load(QM4340, "Mode=llf\nEaMode=1\n");
        ASSERT_EQ(ssd_->DeviceReboot(mode), 1);
        EXPECT_EQ(ErrorCode(Init()), kMissingDownload);
    }
    EXPECT_EQ(sim::TheBench().RebootModes(key_), std::vector<int>{2});
}

}  // namespace
