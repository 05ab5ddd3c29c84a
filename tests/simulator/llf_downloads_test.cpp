// What an LLF init needs before it runs: the RAM code, the configuration image and, where
// the family has them, the FC tables, written since the drive last booted; and the LLF-all
// of the full LLF over the block area it writes and reads back first.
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

class DownloadTest : public simtest::DriveTest {
protected:
    void Download(std::uint32_t address, std::size_t bytes = 512) {
        std::vector<std::uint8_t> data(bytes, 0x3C);
        for (std::size_t at = 0; at < bytes; at += 512)
            ASSERT_EQ(ssd_->DeviceWriteBlk(address + static_cast<std::uint32_t>(at), 1, 512, data.data() + at), 1);
    }
};

TEST_F(DownloadTest, AnInitMissingAnyDownloadEndsInAnLlfErrorAfterItsPolls) {
    for (const auto& f : kFamilies) {
        std::vector<std::uint32_t> regions = {kRamCode, f.config};
        if (f.fcTables != 0) regions.push_back(f.fcTables);
        // Each region left out in turn, then none.
        for (std::size_t missing = 0; missing <= regions.size(); ++missing) {
            SCOPED_TRACE(std::string(f.family) + " missing " + std::to_string(missing));
            Load(f, "LlfPolls=2\n", false);
            for (std::size_t i = 0; i < regions.size(); ++i)
                if (i != missing) Download(regions[i], 1024);
            ASSERT_EQ(ssd_->DeviceLlfInit(0xFF, 0xFF), 1);
            EXPECT_EQ(Poll()[0], 1);
            EXPECT_EQ(Poll()[0], 1);
            const Response r = Poll();
            if (missing < regions.size()) {
                EXPECT_EQ(ErrorCode(r), kMissingDownload);
                EXPECT_EQ(Word(f.count), 0u) << "no error list";
            } else {
                EXPECT_EQ(Head(r), kDone);
            }
        }
    }
}

TEST_F(DownloadTest, ARebootForgetsWhatWasDownloaded) {
    Load(kFamilies[0], "", false);  // QM4120: no FC tables
    Download(kRamCode);
    Download(kFamilies[0].config);
    EXPECT_EQ(Head(Init()), kDone);
    EXPECT_EQ(Head(Init()), kDone) << "the downloads stay until the drive boots";
    ASSERT_EQ(ssd_->DeviceReboot(1), 1);
    EXPECT_EQ(ErrorCode(Init()), kMissingDownload);
    Download(kRamCode);
    Download(kFamilies[0].config);
    EXPECT_EQ(Head(Init()), kDone);
}

TEST_F(DownloadTest, OnlyAWriteReachingARegionsFirstBlockCounts) {
    const auto& f = kFamilies[1];  // QM4230
    struct Case {
        const char* what;
        std::uint32_t ramCodeWrite;
        bool runs;
    } cases[] = {
        {"at the region", kRamCode, true},
        {"from 100 bytes before it", kRamCode - 100, true},
        {"ending just before it", kRamCode - 512, false},
        {"in its second block", kRamCode + 512, false},
        {"unaligned inside the first block", kRamCode + 511, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Load(f, "", false);
        Download(c.ramCodeWrite);
        Download(f.config);
        Download(f.fcTables);
        const Response r = Init();
        EXPECT_EQ(ErrorCode(r), c.runs ? 0 : kMissingDownload);
    }
    // Without DRAM the image and the tables have their other addresses.
    Load(f, "Dram=0\n", false);
    Download(kRamCode);
    Download(f.config);
    Download(f.fcTables);
    EXPECT_EQ(ErrorCode(Init()), kMissingDownload);
    Download(0x8021F000);
    Download(0x8011E000);
    EXPECT_EQ(Head(Init()), kDone);
    // Memory seeded by a test counts like a host's download.
    Load(f, "", false);
    for (std::uint32_t address : {kRamCode, f.config, f.fcTables})
        ASSERT_TRUE(sim::TheBench().WriteMemory(key_, address, std::vector<std::uint8_t>(4, 1)));
    EXPECT_EQ(Head(Init()), kDone);
}

TEST_F(DownloadTest, LlfAllRunsItsPollsOverTheBlocksTheFullLlfWritesAndReadsBack) {
    // The LLF RAM of each family's full LLF (the QM4230 and QM4340 ones not block-aligned).
    const std::uint32_t llfRam[] = {0x00100000, 0x88002040, 0xC0002040, 0xD0000000};
    for (std::size_t i = 0; i < std::size(kFamilies); ++i) {
        const auto& f = kFamilies[i];
        SCOPED_TRACE(f.family);
        Load(f, "LlfPolls=4\n");
        std::vector<std::uint8_t> ram(3 * 512);
        for (std::size_t b = 0; b < ram.size(); ++b) ram[b] = static_cast<std::uint8_t>(b * 13 + i);
        for (std::uint32_t at = 0; at < ram.size(); at += 512) {
            ASSERT_EQ(ssd_->DeviceWriteBlk(llfRam[i] + at, 1, 512, ram.data() + at), 1);
            std::array<std::uint8_t, 512> back{};
            ASSERT_EQ(ssd_->DeviceReadBlk(llfRam[i] + at, 1, 512, back.data()), 1);
            EXPECT_TRUE(std::equal(back.begin(), back.end(), ram.begin() + at)) << "block " << at / 512;
        }
        ASSERT_EQ(ssd_->DeviceLlfAll(), 1);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(Poll()[0], 1) << "poll " << p;
        EXPECT_EQ(Head(Poll()), kDone);
        EXPECT_EQ(Blocks(llfRam[i], 3), ram) << "the LLF leaves its RAM as written";
        const auto calls = sim::TheBench().LlfCalls(key_);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].command, sim::LlfCommand::All);
    }
}

}  // namespace
