// The base steps of the SPI flash and the eFuse on a QM4340 SATA drive: the firmware
// image with its tag, the settings words of the last sector, the flash type in sector and
// fuse, the unlock and the clear of the tag.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/ProcessLocks.h"
#include "operation/NandFlashConfig.h"
#include "tests/operation/OperationFixture.h"

namespace {

using optest::OperationTest;

// Base address of the image in flash. DownloadSpi's image may fill the space up to kSector:
// 0x3FE00 bytes, which is 511 blocks of 0x200. A corrupted read at kWindow + 0x200 therefore hits
// the second image block.
constexpr std::uint32_t kWindow = 0xBFC40000;
// Start of the settings sector, whose words the tests address by offset. For example, kSector +
// 0x1E0 = 0xBFC7FFE0 is the register the flash type check reads when the drive is not in EA mode.
constexpr std::uint32_t kSector = 0xBFC7FE00;
// What an erased flash or fuse word reads. The steps treat it, like zero, as a word that holds no
// flash type.
constexpr std::uint32_t kErased = 0xFFFFFFFF;

class SpiSettings : public OperationTest {
protected:
    // The configuration is cleared first so each test starts without entries. The process-wide
    // flash type is saved, then set to 0x18A25, so the steps that write it have a known value in
    // every test.
    void SetUp() override {
        OperationTest::SetUp();
        NandFlashConfig::ClearConfigInfo();
        savedFlashType_ = g_uFlashTypeValue;
        SetFlashType(0x18A25);
    }
    // Undoes SetUp before the base fixture tears down, so no later test sees this test's flash
    // type or configuration entries.
    void TearDown() override {
        SetFlashType(savedFlashType_);
        NandFlashConfig::ClearConfigInfo();
        OperationTest::TearDown();
    }
    static void SetFlashType(std::uint32_t value) {
        // g_uFlashTypeValue is a global, so the write is made under g_csGenConfig and serialised
        // with any code that takes that lock.
        plat::CriticalSectionLock lock(g_csGenConfig);
        g_uFlashTypeValue = value;
    }
    void BuildSpi(const std::string& keys = std::string()) {
        // Extra bench keys come one per line as "Name=value\n". The operation gets only the file
        // name; the DownloadSpi log shows it resolved inside folder_.
        Build(optest::kQM4340Sata, keys);
        // An ASSERT in a helper returns only from the helper, so every caller checks
        // HasFatalFailure again after BuildSpi.
        ASSERT_FALSE(HasFatalFailure());
        ssd_->m_nIcVersion = VtxSSD::kTypeQM4340;
        op_->m_strFwBinFile = L"fw.bin";
    }
    std::vector<std::uint8_t> WriteImage(std::size_t size) {
        // A fixed pattern of the given size becomes the image file. The bytes are returned so a
        // test can compare them with what reached the flash.
        const auto image = optest::Pattern(size, 5);
        optest::WriteFile(folder_ / "fw.bin", image);
        return image;
    }
    // Reads and writes go straight through the bench, not through the operation, so a test can
    // plant or inspect sector words around a step.
    std::uint32_t Word(std::uint32_t address) const { return sim::TheBench().ReadWord(key_, address); }
    void SetWord(std::uint32_t address, std::uint32_t value) {
        ASSERT_TRUE(sim::TheBench().WriteWord(key_, address, value));
    }
    // Blows fuse bits through the drive's own commands, as a earlier run would have.
    void Fuse(std::uint32_t value) {
        // The open and the write here are counted by Opens() and by the register call counts, so
        // tests take their baselines after calling Fuse.
        ASSERT_NE(ssd_->DeviceOpen(), 0);
        EXPECT_NE(ssd_->DeviceWriteEfuse(4, value), 0);
        ssd_->DeviceClose();
    }
    std::uint32_t Fused() {
        // Reading the fuse also issues register writes; the fuse test measures that cost per read.
        std::uint32_t value = 0;
        EXPECT_NE(ssd_->DeviceOpen(), 0);
        EXPECT_NE(ssd_->DeviceReadEfuse(4, value), 0);
        ssd_->DeviceClose();
        return value;
    }
    // The bench's running count of opens on this drive; tests compare the counts before and after
    // a step.
    unsigned Opens() const { return sim::TheBench().Opens(key_).opens; }
    std::uint32_t savedFlashType_ = 0;
};

// ---- the settings sector ----------------------------------------------------------------------

TEST_F(SpiSettings, TheSectorTakesFlashTypeLinkIdentifierAndMapping) {
    struct Case {
        int pmEnable;
        int programEfuse;
        std::uint32_t link, flashType;
    };
    // Going from pmEnable 0 to 1 adds 0x02000000 to the link word, and going to 7 adds 0x06000000.
    // With PROGRAM_EFUSE set, the sector's flash type word stays erased.
    const Case cases[] = {
        {1, 0, 0x52422211, 0x18A25},
        {0, 0, 0x50422211, 0x18A25},
        {7, 0, 0x56422211, 0x18A25},  // two bits of power management
        {1, 1, 0x52422211, kErased},  // the eFuse takes the flash type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pmEnable << " " << c.programEfuse);
        // Each case builds a fresh drive and sets both configuration keys again.
        BuildSpi();
        ASSERT_FALSE(HasFatalFailure());
        // Word 0x1C4 lies in the settings sector but outside the words the step writes. A
        // non-erased value there shows whether the step rewrites the sector without losing it.
        SetWord(kSector + 0x1C4, 0xFEFF0000);  // the die map stays
        ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kFwSection, L"0x102_1_pmenable", std::to_wstring(c.pmEnable)), 1);
        ASSERT_EQ(NandFlashConfig::AddConfigIniFile(kTestParameterSection, L"PROGRAM_EFUSE",
                                                    std::to_wstring(c.programEfuse)),
                  1);
        // No MAPPING_VALUE in the configuration: the step writes its default, 0xF6543210.
        log_.Clear();
        window_.sink.Clear();
        EXPECT_EQ(op_->WriteSettingToSip(), 1);
        // The step fills words 0x1E0 to 0x1EC. Word 0x1E8 holds the same value in every case.
        EXPECT_EQ(Word(kSector + 0x1E0), c.flashType);
        EXPECT_EQ(Word(kSector + 0x1E4), c.link);
        EXPECT_EQ(Word(kSector + 0x1E8), 0x1D9F2211u);
        EXPECT_EQ(Word(kSector + 0x1EC), 0xF6543210u);
        EXPECT_EQ(Word(kSector + 0x1C4), 0xFEFF0000u);
        EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set Flash Type  -> Pass");
        EXPECT_EQ(log_.Has(L"MPTestOperation::WriteSettingToSip -> [DUT 0] Write flash type skipped\n"),
                  c.programEfuse != 0);
        EXPECT_TRUE(window_.sink.Numbers() == std::vector<std::uint32_t>{WM_UPDATE_DEVICE_INFO}) << "no step opened";
    }
}

TEST_F(SpiSettings, ASectorThatDoesNotReadBackFails) {
    // The corrupted word sits at kSector + 0x110. The step compares the whole sector and logs the
    // sector's base address, not the word's.
    BuildSpi("CorruptRead=0xBFC7FF10\n");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(op_->WriteSettingToSip(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set Flash Type  -> Fail");
    EXPECT_TRUE(log_.Has(L"MPTestOperation::WriteSettingToSip -> [DUT 0] Compare block(0xbfc7fe00) fail\n"));
}

// ---- the flash type in sector and fuse ---------------------------------------------------------

TEST_F(SpiSettings, CheckFlashTypeTakesTheSectorThenTheFuse) {
    struct Case {
        std::uint32_t stored, fused;
        int result;
        const wchar_t* outcome;
    };
    // A sector word of 0 or kErased counts as unset and sends the check to the fuse. The check
    // fails only when the fuse also holds 0 or kErased.
    const Case cases[] = {
        {0x18A25, 0, 1, L"Pass"},
        {kErased, 0x18A25, 1, L"Pass"},
        {0, 0x18A25, 1, L"Pass"},
        {0, 0, 0, L"Can not get flash type, fail"},
        {kErased, kErased, 0, L"Can not get flash type, fail"},
        {kErased, 0, 0, L"Can not get flash type, fail"},
    };
    // Both drive modes are tried. The log names the mode, and in EA mode the sector word is read
    // at another address.
    for (const int ea : {0, 1}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "EA " << ea << std::hex << " spi " << c.stored << " fuse " << c.fused);
            BuildSpi(ea ? "EaMode=1\n" : "");
            ASSERT_FALSE(HasFatalFailure());
            SetWord(kSector + 0x1E0, c.stored);
            // Only nonzero values are blown, since a fresh fuse already reads 0.
            if (c.fused) Fuse(c.fused);
            log_.Clear();
            EXPECT_EQ(op_->CheckFlashType(), c.result);
            EXPECT_EQ(LastInfo(), std::wstring(L"-- Step 00 -- Check Flash Type  -> ") + c.outcome);
            EXPECT_TRUE(log_.Has(ea ? L"MPTestOperation::CheckFlashType -> [DUT 0] Run in ea mode"
                                    : L"MPTestOperation::CheckFlashType -> [DUT 0] Run in rom mode"));
            // The expected fuse read follows the step's own IsFlashTypeSet test of the sector
            // word, not a second copy of the table.
            const bool fromFuse = !MPTestOperation::IsFlashTypeSet(c.stored);
            EXPECT_EQ(log_.Has(L"Can not get flash type from spi"), fromFuse);
            if (fromFuse) {
                EXPECT_TRUE(log_.Has(plat::Format(
                    L"MPTestOperation::GetFlashTypeFromEfuse -> [DUT 0] Get flash type from efuse: 0x%08x\n", c.fused)));
            }
            // Unlike the settings write, the check runs between a waiting start and a waiting
            // stop.
            EXPECT_EQ(window_.sink.Numbers().front(), WM_START_WAITING);
            EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);
        }
    }
}

TEST_F(SpiSettings, CheckFlashTypeFailures) {
    struct Case {
        const char* keys;
        const wchar_t* text;
    };
    // Calls fail by their count in step order. The first register read is the mode, the second is
    // the sector word at 0xbfc7ffe0 (0xa003ffe0 in EA mode), and the third is the fuse. The fuse
    // read opens the device again, so a failed third open also ends as a fuse read failure.
    const Case cases[] = {
        {"Fail=VaReadReg@1\n", L"-- Step 00 -- Check Flash Type  -> Get device mode fail"},
        {"Fail=VaOpenByInst@2\n", L"-- Step 00 -- Check Flash Type  -> Open device fail"},
        {"Fail=VaReadReg@2\n", L"-- Step 00 -- Check Flash Type  -> Read reg(0xbfc7ffe0) fail"},
        {"EaMode=1\nFail=VaReadReg@2\n", L"-- Step 00 -- Check Flash Type  -> Read reg(0xa003ffe0) fail"},
        // The sector word is erased; the fuse cannot be read.
        {"Fail=VaReadReg@3\n", L"-- Step 00 -- Check Flash Type  -> Read efuse fail"},
        {"Fail=VaOpenByInst@3\n", L"-- Step 00 -- Check Flash Type  -> Read efuse fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildSpi(c.keys);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(op_->CheckFlashType(), 0);
        EXPECT_EQ(LastInfo(), c.text);
        // The waiting stop is posted on every failure path as well.
        EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);
    }
}

TEST_F(SpiSettings, TheFlashTypeGoesIntoTheFuseAndReadsBack) {
    BuildSpi();
    ASSERT_FALSE(HasFatalFailure());
    // The flash type written is the global value 0x18A25 set in SetUp. GetFlashTypeFromEfuse then
    // reads back that same value.
    EXPECT_EQ(op_->WriteSettingToEfuse(), 1);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set Flash Type  -> Pass");
    EXPECT_TRUE(log_.Has(L"MPTestOperation::WriteSettingToEfuse -> [DUT 0] ProgramEfuse: 0\n"));
    std::uint32_t type = 0;
    EXPECT_EQ(op_->GetFlashTypeFromEfuse(&type), 1);
    EXPECT_EQ(type, 0x18A25u);
    EXPECT_TRUE(window_.sink.Numbers() == std::vector<std::uint32_t>{WM_UPDATE_DEVICE_INFO}) << "no step opened";
    // With the sector erased the check now finds the type in the fuse.
    EXPECT_EQ(op_->CheckFlashType(), 1);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Check Flash Type  -> Pass");
}

TEST_F(SpiSettings, AFuseIsBlownOnlyWhenItHoldsNothingYet) {
    struct Case {
        std::uint32_t value;
        std::uint32_t blownBefore;
        int result;
        unsigned opens;
        std::uint32_t fusedAfter;
        const wchar_t* outcome;
    };
    // A value of 0 or kErased is refused without opening the drive. A fuse that already holds
    // another value is read once and kept. A fuse that already holds the value passes without
    // programming.
    const Case cases[] = {
        {0, 0, 0, 0, 0, L"Write efuse(4) fail"},
        {kErased, 0, 0, 0, 0, L"Write efuse(4) fail"},
        // Another value is refused before a bit is blown: the fuse keeps what it had.
        {0x18A25, 0x00100000, 0, 1, 0x00100000, L"Write efuse(4) fail"},
        {0x18A25, kErased, 0, 1, kErased, L"Write efuse(4) fail"},
        // The value already there: nothing more to blow.
        {0x18A25, 0x18A25, 1, 1, 0x18A25, L"Pass"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.value << " over " << c.blownBefore);
        BuildSpi();
        ASSERT_FALSE(HasFatalFailure());
        if (c.blownBefore) Fuse(c.blownBefore);
        const unsigned writesBefore = sim::TheBench().CallCount(key_, "VaWriteReg");
        Fused();
        // writesOfARead is the number of register writes one Fused() call causes. A step that only
        // reads the fuse, followed by the check's read, costs exactly twice that. This is how the
        // test shows that no program command went out.
        const unsigned writesOfARead = sim::TheBench().CallCount(key_, "VaWriteReg") - writesBefore;
        // Baselines are taken after Fused(), so its open and writes are not counted against the
        // step.
        const unsigned opensBefore = Opens();
        const unsigned writesBeforeStep = sim::TheBench().CallCount(key_, "VaWriteReg");
        SetFlashType(c.value);
        log_.Clear();
        EXPECT_EQ(op_->WriteSettingToEfuse(), c.result);
        EXPECT_EQ(LastInfo(), std::wstring(L"-- Step 00 -- Set Flash Type  -> ") + c.outcome);
        EXPECT_EQ(Opens() - opensBefore, c.opens);
        EXPECT_EQ(Fused(), c.fusedAfter);
        if (c.blownBefore) {
            EXPECT_EQ(sim::TheBench().CallCount(key_, "VaWriteReg") - writesBeforeStep, 2 * writesOfARead)
                << "the step's read and the check's, no program command";
        }
        // The refusal line is expected only when a fuse was already blown with a value other than
        // the one requested.
        const bool refused = c.blownBefore && c.blownBefore != c.value;
        EXPECT_EQ(log_.Has(plat::Format(L"MPTestOperation::WriteSettingToEfuse -> [DUT 0] Efuse(4) holds 0x%08x, not "
                                        L"0x%08x, refused\n",
                                        c.blownBefore, c.value)),
                  refused);
    }
    // A fuse that cannot be read is not written.
    BuildSpi("Fail=VaReadReg@1\n");
    ASSERT_FALSE(HasFatalFailure());
    // The first register read of this step is the fuse read. When it fails, the step stops before
    // any write, and the fuse still reads 0 afterwards.
    EXPECT_EQ(op_->WriteSettingToEfuse(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Set Flash Type  -> Read efuse fail");
    EXPECT_EQ(Fused(), 0u);
}

// Each family reads the flash type from the eFuse word it burns it into, never from the
// bank mapping that the QM4340 family keeps in word 4.
TEST_F(SpiSettings, TheFlashTypeCheckReadsTheFamilysFlashTypeFuse) {
    struct Kind {
        const char* family;
        int deviceType;
        std::uint8_t edition;
        // flashTypeWord is the fuse word the family keeps the flash type in; otherWord is a word
        // the check must not read it from.
        int icVersion;
        int flashTypeWord, otherWord;
    };
    const Kind kinds[] = {
        {"QM4120", 1, 2, VtxSSD::kTypeQM4120Sata, 4, 12},  // a word counts bytes there
        {"QM4340", 2, 0, VtxSSD::kTypeQM4340, 2, 4},
        {"QM4340", 2, 1, VtxSSD::kTypeQM4340, 2, 4},
        {"QM4450", 3, 0, VtxSSD::kTypeQM4450, 2, 4},
    };
    for (const Kind& k : kinds) {
        for (const bool inFlashTypeWord : {true, false}) {
            SCOPED_TRACE(testing::Message() << k.family << " edition " << int(k.edition) << " in word "
                                            << (inFlashTypeWord ? k.flashTypeWord : k.otherWord));
            // The bench comes from the family's table with its edition as a key. The drive object
            // is given the matching IC version and edition, because the check's choice of fuse
            // word depends on the family.
            BuildByTable(k.family, "SATA", k.deviceType, k.edition, "Edition=" + std::to_string(k.edition) + "\n");
            ASSERT_FALSE(HasFatalFailure());
            ssd_->m_nIcVersion = k.icVersion;
            ssd_->m_nIcEdition = k.edition;
            SetWord(kSector + 0x1E0, kErased);
            ASSERT_NE(ssd_->DeviceOpen(), 0);
            EXPECT_NE(ssd_->DeviceWriteEfuse(inFlashTypeWord ? k.flashTypeWord : k.otherWord, 0x00018A25), 0);
            ssd_->DeviceClose();
            window_.sink.Clear();
            log_.Clear();
            // The check passes only when the value went into the family's flash type word. The
            // same value in the other word gives the fuse failure text.
            EXPECT_EQ(op_->CheckFlashType(), inFlashTypeWord ? 1 : 0);
            EXPECT_EQ(LastInfo(), std::wstring(L"-- Step 00 -- Check Flash Type  -> ") +
                                      (inFlashTypeWord ? L"Pass" : L"Can not get flash type, fail"));
            EXPECT_EQ(log_.Has(L"Get flash type from efuse: 0x00018a25\n"), inFlashTypeWord);
        }
    }
}

// ---- the download-mode tag -----------------------------------------------------------------

TEST_F(SpiSettings, OutsideEaModeTheTagClearTouchesNothing) {
    BuildSpi("EaMode=1\n");
    ASSERT_FALSE(HasFatalFailure());
    // The bench drive runs in EA mode, but the operation's flag is cleared. The flag alone decides
    // that the step does nothing: it passes with no open, no register traffic and the tag kept.
    op_->m_bEaMode = 0;
    SetWord(kSector + 0x1FC, 0xAA55AA55);
    // Register reads and writes are summed before the step, and the sum must be unchanged after
    // it.
    const unsigned calls = sim::TheBench().CallCount(key_, "VaReadReg") + sim::TheBench().CallCount(key_, "VaWriteReg");
    EXPECT_EQ(op_->ClearSpiTagAndSetting(), 1);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Reset Device to ROM Code  -> Pass");
    EXPECT_EQ(Opens(), 0u);
    EXPECT_EQ(sim::TheBench().CallCount(key_, "VaReadReg") + sim::TheBench().CallCount(key_, "VaWriteReg"), calls);
    EXPECT_EQ(Word(kSector + 0x1FC), 0xAA55AA55u);
}

TEST_F(SpiSettings, InEaModeTheTagIsClearedWhereTheDriveShowsIt) {
    struct Case {
        const char* keys;
        int result;
        const wchar_t* text;
        std::uint32_t tagAfter;
    };
    // The operation's flag is set in every case, and the drive's own mode decides where the tag is
    // cleared: a register write at 0xa003fffc in EA mode, or 0xbfc7fffc otherwise. When the mode
    // read fails first, or the EA write fails, the tag keeps 0xAA55AA55.
    const Case cases[] = {
        {"EaMode=1\n", 1, L"-- Step 00 -- Reset Device to ROM Code  -> Pass", 0},
        {"", 1, L"-- Step 00 -- Reset Device to ROM Code  -> Pass", 0},
        {"EaMode=1\nFail=VaWriteReg\n", 0, L"-- Step 00 -- Reset Device to ROM Code  -> Write reg(0xa003fffc) fail",
         0xAA55AA55},
        {"Fail=VaReadReg@2\n", 0, L"-- Step 00 -- Reset Device to ROM Code  -> Read reg(0xbfc7fffc) fail", 0},
        {"Fail=VaReadReg@1\n", 0, L"-- Step 00 -- Reset Device to ROM Code  -> Get device mode fail", 0xAA55AA55},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildSpi(c.keys);
        ASSERT_FALSE(HasFatalFailure());
        op_->m_bEaMode = 1;
        SetWord(kSector + 0x1FC, 0xAA55AA55);
        EXPECT_EQ(op_->ClearSpiTagAndSetting(), c.result);
        EXPECT_EQ(LastInfo(), c.text);
        EXPECT_EQ(Word(kSector + 0x1FC), c.tagAfter);
        EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);
    }
}

// ---- the firmware image --------------------------------------------------------------------

TEST_F(SpiSettings, TheImageGoesBlockByBlockWithReadBackThenTheTag) {
    BuildSpi();
    ASSERT_FALSE(HasFatalFailure());
    // The largest image that leaves the settings sector alone: 511 blocks.
    const auto image = WriteImage(0x3FE00);
    // A settings word is planted before the download. The erase clears it, so the erase covers the
    // settings sector along with the image space.
    SetWord(kSector + 0x1E4, 0x52422211);
    const auto start = plat::Clock().NowMs();
    EXPECT_EQ(op_->DownloadSpi(), 1);
    // 1000 + 511 × 40 + 50 = 21490 ms on the fixture's clock, with one 40 ms term per image block.
    EXPECT_EQ(plat::Clock().NowMs() - start, 1000u + 511u * 40u + 50u);
    EXPECT_EQ(Calls("VaEraseNor", ""), 1u);
    // The writes are 511 image blocks plus one write of the tag sector. The reads are one read
    // back per block, plus the tag sector's read and its read back.
    EXPECT_EQ(Calls("VaWriteBlk", ""), 511u + 1u);
    EXPECT_EQ(Calls("VaReadBlk", ""), 511u + 2u);
    EXPECT_EQ(Memory(kWindow, image.size()), image);
    // The tag is the word 0xAA55AA55 stored little-endian, the same value the tag-clear tests
    // plant.
    EXPECT_EQ(Memory(kSector + 0x1FC, 4), (std::vector<std::uint8_t>{0x55, 0xAA, 0x55, 0xAA}));
    EXPECT_EQ(Word(kSector + 0x1E4), kErased) << "the erase cleared the settings";
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{L"-- Step 00 -- Download Spi  -> Pass"});
    EXPECT_TRUE(log_.Has(L"MPTestOperation::DownloadSpi [DUT 0] File path: " + folder_.wide() + L"fw.bin\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperation::DownloadSpi -> [DUT 0] Start to download fw bin file ......\n"));
}

TEST_F(SpiSettings, AnImageTheFlashCannotHoldIsRefusedBeforeAnyErase) {
    // 0x3FE01 is one byte past the room below the settings sector, and 0x100000 is far past it.
    // Both sizes are refused before the drive is opened, so nothing is erased and the planted word
    // stays.
    for (const std::size_t size : {std::size_t{0x3FE01}, std::size_t{0x100000}}) {
        SCOPED_TRACE(size);
        BuildSpi();
        ASSERT_FALSE(HasFatalFailure());
        WriteImage(size);
        SetWord(kSector + 0x1E4, 0x52422211);
        EXPECT_EQ(op_->DownloadSpi(), 0);
        EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download Spi  -> File(" + folder_.wide() + L"fw.bin) too large for SPI, fail");
        EXPECT_TRUE(log_.Has(plat::Format(L"MPTestOperation::DownloadSpi -> [DUT 0] %u bytes at 0xbfc40000 pass the "
                                          L"SPI settings sector at 0xbfc7fe00\n",
                                          static_cast<unsigned>(size))));
        EXPECT_EQ(Calls("VaEraseNor", ""), 0u);
        EXPECT_EQ(Opens(), 0u);
        EXPECT_EQ(Word(kSector + 0x1E4), 0x52422211u);
    }
}

TEST_F(SpiSettings, ADownloadFailureReportsItsRow) {
    struct Case {
        const char* keys;
        const wchar_t* outcome;
        unsigned erases;
    };
    // A 1000-byte image is two blocks. The block writes go image, image, tag sector; the block
    // reads go read back of block 1, read back of block 2, tag sector, its read back. A failed
    // open is the only failure that comes before the erase.
    const Case cases[] = {
        {"Fail=VaEraseNor\n", L"Erase nor flash fail", 1},
        {"Fail=VaWriteBlk@2\n", L"Write SPI fail", 1},
        {"Fail=VaReadBlk@1\n", L"Read SPI fail", 1},
        {"CorruptRead=0xBFC40200\n", L"Check SPI data fail", 1},
        {"Fail=VaReadBlk@3\n", L"Read SPI fail", 1},   // the sector for the tag
        {"Fail=VaWriteBlk@3\n", L"Write SPI fail", 1},
        {"Fail=VaReadBlk@4\n", L"Read SPI fail", 1},
        {"CorruptRead=0xBFC7FE00\n", L"Set download mode tag fail", 1},
        {"Fail=VaOpenByInst\n", L"Open device fail", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildSpi(c.keys);
        ASSERT_FALSE(HasFatalFailure());
        WriteImage(1000);
        EXPECT_EQ(op_->DownloadSpi(), 0);
        EXPECT_EQ(LastInfo(), std::wstring(L"-- Step 00 -- Download Spi  -> ") + c.outcome);
        EXPECT_EQ(Calls("VaEraseNor", ""), c.erases);
    }
    // With the file gone, the step fails at its file check.
    std::filesystem::remove(folder_ / "fw.bin");
    BuildSpi();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(op_->DownloadSpi(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download Spi  -> Check file(" + folder_.wide() + L"fw.bin) fail");
}

// Shortens the image file once the step has begun, between the size check and the read,
// as a file being replaced on a share would be.
class ShorteningSink : public IMainWindowSink {
public:
    explicit ShorteningSink(std::filesystem::path file) : file_(std::move(file)) {}
    void PostMessage(WindowMessage message) override {
        if (message.message == WM_START_WAITING) std::filesystem::resize_file(file_, 100);
        // Every message's text is kept, empty when the message carries none, so the test can pick
        // the failure text by its position.
        texts_.push_back(message.text.value_or(L""));
    }
    std::vector<std::wstring> texts_;

private:
    std::filesystem::path file_;
};

TEST_F(SpiSettings, AnImageThatCannotBeReadLeavesTheFlashUnerased) {
    BuildSpi();
    ASSERT_FALSE(HasFatalFailure());
    WriteImage(4096);
    SetWord(kSector + 0x1E4, 0x52422211);
    ShorteningSink sink(folder_ / "fw.bin");
    // The sink replaces the window's sink only for this step and is detached right after, as it
    // lives on the stack.
    op_->m_pMainWnd.sink = &sink;
    EXPECT_EQ(op_->DownloadSpi(), 0);
    op_->m_pMainWnd.sink = nullptr;
    // at(1) is the message posted right after WM_START_WAITING, the one that carries the read
    // failure.
    EXPECT_EQ(sink.texts_.at(1), L"-- Step 00 -- Download Spi  -> Get data from file(" + folder_.wide() + L"fw.bin) fail");
    EXPECT_EQ(Calls("VaEraseNor", ""), 0u);
    EXPECT_EQ(Word(kSector + 0x1E4), 0x52422211u) << "the settings kept";
}

// ---- the unlock ----------------------------------------------------------------------------

TEST_F(SpiSettings, UnlockIsAnLlfInitOfAllBanks) {
    BuildSpi();
    ASSERT_FALSE(HasFatalFailure());
    const auto start = plat::Clock().NowMs();
    EXPECT_EQ(op_->UnlockSpi(), 1);
    // The unlock waits 1000 ms on the fixture's clock and passes 0xFF for both LLF init arguments.
    EXPECT_EQ(plat::Clock().NowMs() - start, 1000u);
    EXPECT_EQ(LastArgs().a, 0xFF);
    EXPECT_EQ(LastArgs().b, 0xFF);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Llf Init -> Pass");
    EXPECT_EQ(window_.sink.Numbers(),
              (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));

    BuildSpi("Fail=VaLLFInit\n");
    ASSERT_FALSE(HasFatalFailure());
    window_.sink.Clear();
    // On failure no device-info text is posted: the failure shows only in the log, between the
    // waiting start and stop.
    EXPECT_EQ(op_->UnlockSpi(), 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::UnlockSpi -> [DUT 0] Llf init fail\n"));
    EXPECT_EQ(window_.sink.Numbers(), (std::vector<std::uint32_t>{WM_START_WAITING, WM_STOP_WAITING}));
}

TEST_F(SpiSettings, OnlyEditionsTwoAndThreeUnlock) {
    BuildSpi();
    ASSERT_FALSE(HasFatalFailure());
    // Indexed by edition 0 to 4: only editions 2 and 3 unlock.
    const int expected[] = {0, 0, 1, 1, 0};
    for (std::uint8_t edition = 0; edition < 5; ++edition) {
        ssd_->m_nIcEdition = edition;
        EXPECT_EQ(op_->ShouldUnlockSpi(), expected[edition]) << int(edition);
    }
}

}  // namespace
