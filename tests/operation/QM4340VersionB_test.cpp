// QM4340 version B: the bad chip enables read from its eFuse records and shown in the two
// boxes, and its SPI download with the download-mode tag.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/operation/QM4340Fixture.h"

namespace {

using optest::kVersionB;
using optest::Pattern;
using optest::Qm4340Test;

// A 6-bit record: CE in bits 0-2, channel in bit 3, status in bits 4-5.
constexpr std::uint32_t Rec(int ch, int ce, int status) {
    // Worked example: Rec(1, 2, kOrigin) is 3 << 4 | 1 << 3 | 2 = 48 + 8 + 2 = 0x3A, the word of
    // the "one origin record" case.
    return static_cast<std::uint32_t>(status << 4 | ch << 3 | ce);
}
// Records 0 to 4 of a word.
std::uint32_t Records(std::initializer_list<std::uint32_t> records) {
    // Record k goes into bits 6k to 6k + 5. Five records fill bits 0 to 29 and leave bits 30 and
    // 31 to the flags below.
    std::uint32_t word = 0;
    int k = 0;
    for (std::uint32_t r : records) word |= r << (6 * k++);
    return word;
}
// The cases end a list on status 0, and also on status 2, as in Rec(1, 5, 2) and Rec(0, 0, 2).
constexpr int kOrigin = 3, kNew = 1, kEnd = 0;
// Bit 30 is set only to show it is ignored. Bit 31 marks a word with no records, whatever its low
// bits hold.
constexpr std::uint32_t kBit30 = 1u << 30, kNoRecords = 1u << 31;

class Qm4340BadCeTest : public Qm4340Test {
protected:
    // The eFuse words as the controller was programmed.
    void Fuse(const std::vector<std::pair<int, std::uint32_t>>& words) {
        // An ASSERT failing inside this helper only returns from the helper. That is why each
        // caller checks HasFatalFailure before going on.
        ASSERT_EQ(ssd_->DeviceOpen(), 1);
        for (const auto& [n, value] : words) ASSERT_EQ(ssd_->DeviceWriteEfuse(n, value), 1) << n;
        ASSERT_EQ(ssd_->DeviceClose(), 1);
        // The log is cleared so the tests see only what LoadBadCeInfo logs.
        log_.text.clear();
    }
};

// Words are read from 22 downward in steps of two, and each record goes to the origin or the new
// list by its status. Only the unprogrammed controller shows both lists empty with the all-good
// flag set.
TEST_F(Qm4340BadCeTest, TheRecordsFillTheOriginAndNewListsUntilTheirEnd) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::uint32_t>> words;
        dctest::RecordedBadCe shown;
    } cases[] = {
        {"unprogrammed", {}, {L"", L"", true}},
        {"no records in word 22", {{22, kNoRecords | Records({Rec(1, 2, kOrigin)})}}, {L"", L"", false}},
        {"one origin record", {{22, 0x3A}}, {L"CH : 1\tCE : 2\r\n", L"", false}},
        {"five records, then an end in word 20",
         {{22, Records({Rec(0, 0, kOrigin), Rec(1, 7, kNew), Rec(0, 3, kOrigin), Rec(1, 1, kNew), Rec(0, 6, kNew)})},
          {20, Records({Rec(1, 5, 2), Rec(1, 4, kOrigin)})}},
         {L"CH : 0\tCE : 0\r\nCH : 0\tCE : 3\r\n", L"CH : 1\tCE : 7\r\nCH : 1\tCE : 1\r\nCH : 0\tCE : 6\r\n", false}},
        {"bit 30 belongs to no record",
         {{22, kBit30 | Records({Rec(0, 1, kOrigin), Rec(0, 2, kOrigin), Rec(0, 3, kOrigin), Rec(0, 4, kOrigin),
                              Rec(0, 5, kOrigin)})},
          {20, Records({Rec(1, 0, kNew), Rec(0, 0, kEnd), Rec(1, 3, kNew)})}},
         {L"CH : 0\tCE : 1\r\nCH : 0\tCE : 2\r\nCH : 0\tCE : 3\r\nCH : 0\tCE : 4\r\nCH : 0\tCE : 5\r\n",
          L"CH : 1\tCE : 0\r\n", false}},
        {"words 20 and 18 full, word 16 ends the list with bit 31",
         {{22, Records({Rec(0, 0, kNew), Rec(0, 1, kNew), Rec(0, 2, kNew), Rec(0, 3, kNew), Rec(0, 4, kNew)})},
          {20, Records({Rec(1, 0, kNew), Rec(1, 1, kNew), Rec(1, 2, kNew), Rec(1, 3, kNew), Rec(1, 4, kNew)})},
          {18, Records({Rec(1, 5, kOrigin), Rec(1, 6, kOrigin), Rec(1, 7, kOrigin), Rec(0, 5, kOrigin), Rec(0, 6, kOrigin)})},
          {16, kNoRecords | Records({Rec(0, 7, kOrigin)})}},
         {L"CH : 1\tCE : 5\r\nCH : 1\tCE : 6\r\nCH : 1\tCE : 7\r\nCH : 0\tCE : 5\r\nCH : 0\tCE : 6\r\n",
          L"CH : 0\tCE : 0\r\nCH : 0\tCE : 1\r\nCH : 0\tCE : 2\r\nCH : 0\tCE : 3\r\nCH : 0\tCE : 4\r\n"
          L"CH : 1\tCE : 0\r\nCH : 1\tCE : 1\r\nCH : 1\tCE : 2\r\nCH : 1\tCE : 3\r\nCH : 1\tCE : 4\r\n",
          false}},
        {"an end after records of word 22", {{22, Records({Rec(1, 6, kOrigin), Rec(0, 0, 2)})}},
         {L"CH : 1\tCE : 6\r\n", L"", false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BuildKind(kVersionB);
        Fuse(c.words);
        if (HasFatalFailure()) return;
        EXPECT_EQ(op_->LoadBadCeInfo(), 1);
        EXPECT_EQ(window_.host.BadCeTexts().back(), c.shown);
        EXPECT_TRUE(window_.sink.Messages().empty()) << "nothing reported";
    }
}

// Each word read takes two register reads. Three full words and a fourth read make 8 reads, and a
// fourth full word adds none, so at most four words are read. The expected last command drops by 8
// for each further word.
TEST_F(Qm4340BadCeTest, EachHalfIsReadByItsOwnCommand) {
    // The index register keeps the last command: the second half of the last word read.
    const std::uint32_t full = Records({Rec(0, 0, kNew), Rec(0, 1, kNew), Rec(0, 2, kNew), Rec(0, 3, kNew), Rec(0, 4, kNew)});
    struct Case {
        std::vector<std::pair<int, std::uint32_t>> words;
        std::uint32_t lastCommand;
        unsigned reads;
    } cases[] = {
        {{{22, kNoRecords}}, 0x1E5D, 2},
        {{{22, full}, {20, kNoRecords}}, 0x1E55, 4},
        {{{22, full}, {20, full}, {18, kNoRecords}}, 0x1E4D, 6},
        {{{22, full}, {20, full}, {18, full}}, 0x1E45, 8},
        {{{22, full}, {20, full}, {18, full}, {16, full}}, 0x1E45, 8},
    };
    for (const Case& c : cases) {
        BuildKind(kVersionB);
        Fuse(c.words);
        if (HasFatalFailure()) return;
        const auto start = Now();
        EXPECT_EQ(op_->LoadBadCeInfo(), 1);
        EXPECT_EQ(sim::TheBench().ReadWord(key_, 0xFF501144), c.lastCommand);
        EXPECT_EQ(Calls("VaReadReg", ""), c.reads);
        // With 5 ms before each data read, eight reads take 40 ms.
        EXPECT_EQ(Now() - start, 5u * c.reads) << "5 ms before each data read";
    }
}

TEST_F(Qm4340BadCeTest, AWordThatCannotBeReadShowsNoListAndNoAllGood) {
    struct Case {
        const char* call;
        unsigned nth;         // counted from the first call of the read
        const wchar_t* info;  // what the failed read reports
    } cases[] = {
        {"VaReadReg", 1, L"Read Register: 0xff501150 fail"},
        {"VaWriteReg", 2, L"Write Register: 0xff501144 fail"},
        // Word 22 read and its records decoded, then word 20 fails: no partial list shows.
        {"VaReadReg", 4, L"Read Register: 0xff501150 fail"},
        {"VaOpenByInst", 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        BuildKind(kVersionB);
        Fuse({{22, Records({Rec(0, 4, kOrigin), Rec(0, 5, kOrigin), Rec(0, 6, kOrigin), Rec(0, 7, kOrigin),
                            Rec(1, 0, kOrigin)})}});
        if (HasFatalFailure()) return;
        // The fault counts from the current call count, so nth counts only LoadBadCeInfo's calls
        // and not Fuse's.
        ASSERT_TRUE(sim::TheBench().AddFault(key_, c.call, Calls(c.call, "") + c.nth));
        EXPECT_EQ(op_->LoadBadCeInfo(), 0);
        // Whichever call fails, both boxes show "Device operation fail" with the all-good flag
        // cleared, so even records already decoded are not shown.
        EXPECT_EQ(window_.host.BadCeTexts().back(),
                  (dctest::RecordedBadCe{L"Device operation fail", L"Device operation fail", false}));
        // A failed open is not checked for a window text.
        if (c.info) {
            EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{c.info});
        }
    }
}

class Qm4340SpiDownloadTest : public Qm4340Test {
protected:
    // The image is a pattern of the given size, written as QM4340.bin in the program folder and
    // returned so it can be compared.
    std::vector<std::uint8_t> WriteImage(std::size_t size) {
        auto image = Pattern(size, 8);
        optest::WriteFile(folder_ / "QM4340.bin", image);
        return image;
    }
    static constexpr std::uint32_t kWindow = 0xBFC40000;
    // kWindow + 0x3FE00 = kSector, so an image of at most 0x3FE00 bytes ends before the settings
    // sector.
    static constexpr std::uint32_t kSector = 0xBFC7FE00;
};

// The 1000-byte image becomes two 512-byte blocks, padded with zeros to 1024. The 0x77 bytes
// seeded beyond it read back as 0xFF, showing the window was erased.
TEST_F(Qm4340SpiDownloadTest, TheImageGoesPaddedIntoTheErasedWindowAndTheTagIsSet) {
    BuildKind(kVersionB);
    const auto image = WriteImage(1000);
    ASSERT_TRUE(sim::TheBench().WriteMemory(key_, kWindow + 1024, std::vector<std::uint8_t>(16, 0x77)));
    const auto start = Now();
    EXPECT_EQ(op_->DownloadSpi(), 1);
    EXPECT_EQ(Erases(), 3u);
    // Three erases at 1000 each, 40 per block for the two blocks, and 50 once: 3000 + 80 + 50 =
    // 3130.
    EXPECT_EQ(Now() - start, 3u * 1000u + 2u * 40u + 50u);
    EXPECT_EQ(Memory(kWindow, 1000), image);
    EXPECT_EQ(Memory(kWindow + 1000, 24), std::vector<std::uint8_t>(24, 0)) << "the last block padded with zeros";
    EXPECT_EQ(Memory(kWindow + 1024, 16), std::vector<std::uint8_t>(16, 0xFF)) << "erased";
    EXPECT_EQ(Memory(kSector + 0x1FC, 4), (std::vector<std::uint8_t>{0x55, 0xAA, 0x55, 0xAA}));
    EXPECT_EQ(Memory(kSector, 0x1FC), std::vector<std::uint8_t>(0x1FC, 0xFF)) << "the rest of the sector erased";
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Step 00 -- Download Spi  -> Pass"});
    EXPECT_EQ(window_.sink.Numbers(),
              (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4340SataVb::DownloadSpi -> [DUT 0] Start to download fw bin file ......\n"));
}

// 0x3FE00 fits exactly and passes. One byte more is refused without an erase or an open, and the
// settings word survives.
TEST_F(Qm4340SpiDownloadTest, AnImageThatWouldReachTheSettingsSectorIsRefusedBeforeAnyErase) {
    struct Case {
        std::size_t size;
        int result;
        unsigned erases;
    } cases[] = {{0x3FE00, 1, 3}, {0x3FE01, 0, 0}, {0x40000, 0, 0}, {0x100000, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        BuildKind(kVersionB);
        WriteImage(c.size);
        SetWord(kSector + 0x1E4, 0x00300106);
        EXPECT_EQ(op_->DownloadSpi(), c.result);
        EXPECT_EQ(Erases(), c.erases);
        if (!c.result) {
            EXPECT_EQ(Word(kSector + 0x1E4), 0x00300106u) << "the settings untouched";
            EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download Spi  -> File(" + folder_.wide() + L"QM4340.bin) too large for SPI, fail");
            EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u);
        }
    }
}

// Blocks 0xbfc40000 and 0xbfc40200 are written and then read back. The sector at 0xbfc7fe00 is
// read, written with the tag and read back, so VaReadBlk@3 is the sector read and @4 its
// read-back. A failed second erase leaves two erases counted.
TEST_F(Qm4340SpiDownloadTest, ADownloadThatFailsNamesItsBlock) {
    struct Case {
        const char* keys;
        const wchar_t* text;
        unsigned erases;
    } cases[] = {
        {"Fail=VaEraseNor@2\n", L"-- Step 00 -- Download Spi  -> Erase nor flash fail", 2},
        {"Fail=VaWriteBlk@2\n", L"-- Step 00 -- Download Spi  -> Write block(0xbfc40200) fail", 3},
        {"Fail=VaReadBlk@1\n", L"-- Step 00 -- Download Spi  -> Read block(0xbfc40000) fail", 3},
        {"CorruptRead=0xBFC40200\n", L"-- Step 00 -- Download Spi  -> Compare block(0xbfc40200) fail", 3},
        // The two image blocks, then the sector read for the tag.
        {"Fail=VaReadBlk@3\n", L"-- Step 00 -- Download Spi  -> Read block(0xbfc7fe00) fail", 3},
        {"Fail=VaWriteBlk@3\n", L"-- Step 00 -- Download Spi  -> Write block(0xbfc7fe00) fail", 3},
        {"Fail=VaReadBlk@4\n", L"-- Step 00 -- Download Spi  -> Read block(0xbfc7fe00) fail", 3},
        {"CorruptRead=0xBFC7FE00\n", L"-- Step 00 -- Download Spi  -> Compare block(0xbfc7fe00) fail", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildKind(kVersionB, c.keys);
        WriteImage(1000);
        if (HasFatalFailure()) return;
        EXPECT_EQ(op_->DownloadSpi(), 0);
        EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{c.text});
        EXPECT_EQ(Erases(), c.erases);
        // Wherever the download fails, the window messages still end with stop.
        EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);
    }
    // With the image file gone the step fails its file check before any erase.
    std::filesystem::remove(folder_ / "QM4340.bin");
    BuildKind(kVersionB);
    EXPECT_EQ(op_->DownloadSpi(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download Spi  -> Check file(" + folder_.wide() + L"QM4340.bin) fail");
    EXPECT_EQ(Erases(), 0u);
}

}  // namespace
