// Flash IDs on a simulated drive: the read-ID command and the table it leaves, the check of
// the IDs against one another, the entries that report them, the firmware-code check and
// the choice of a flash-property entry.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/operation/OperationFixture.h"

namespace {

// The all-zero and all-FF IDs are what positions without a die read as, and the check treats both
// as invalid rather than as differing; kIdA and kIdB are two distinct valid IDs.
constexpr const wchar_t* kZeroId = L"00 00 00 00 00 00 00 00";
constexpr const wchar_t* kErasedId = L"ff ff ff ff ff ff ff ff";
constexpr const wchar_t* kIdA = L"2c a4 08 32 a1 00 00 00";
constexpr const wchar_t* kIdB = L"98 3c 98 b3 76 72 00 00";

class FlashIdTest : public optest::ConfiguredOperationTest {
protected:
    // Resets the globals that CheckAllFlashId and TryToDetectFlashProperty set, so counts and
    // flags from one test do not carry into the next.
    void TearDown() override {
        g_byFlashChNum = 0;
        g_byFlashCeNum = 0;
        g_bFlashPropertyDetected = 0;
        ConfiguredOperationTest::TearDown();
    }
    // The 512-byte table where the read-ID leaves it; entry k holds k, k+1 ... unless given.
    void WriteIdTable(const std::vector<std::pair<int, std::array<std::uint8_t, 8>>>& entries = {}) {
        std::vector<std::uint8_t> table(512);
        // Byte i of the table is entry i/8 plus offset i%8; the largest value, 63+7, fits a byte,
        // so no entry wraps.
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(i / 8 + i % 8);
        for (const auto& [k, bytes] : entries)
            std::copy(bytes.begin(), bytes.end(), table.begin() + 8 * k);
        // Written at the family's errInfo address, where RetriveFlashInfo reads the table back; an
        // ASSERT failing here only returns from this helper, and the calling test goes on.
        ASSERT_TRUE(sim::TheBench().WriteMemory(key_, family_.errInfo, table));
    }
    // Counts both the SATA and the NVMe read-ID calls, so one number serves either family.
    unsigned ReadIds() const { return Calls("VaLLFReadId", "NvmeLlfReadId"); }
};

TEST_F(FlashIdTest, TheReadIdCommandLeavesSixtyFourIdTexts) {
    // Dies at the 16 positions of CH0 and CH1, CH0 CE1 with an ID of its own; the mailbox
    // holds nothing before the command.
    const std::string keys = "NandPositions=0-1.*\nFlashId=2c a4 08 32 a1 00 00 00, 0.1:01 02 03 04 05 06 07 08\n";
    // Positions are numbered channel times 8 plus chip enable, so the first 16 cover CH0 and CH1,
    // and position 1 is CH0 CE1 with its own ID; every other position reads the erased ID.
    std::vector<std::wstring> planned(64, kErasedId);
    std::fill(planned.begin(), planned.begin() + 16, kIdA);
    planned[1] = L"01 02 03 04 05 06 07 08";
    for (const auto& family : {optest::kQM4340Sata, optest::kQM4230Nvme}) {
        SCOPED_TRACE(family.family);
        Build(family, keys);
        // The mailbox is zero before the call, so the IDs can only have come from the read-ID
        // command.
        ASSERT_EQ(Memory(family_.errInfo, 512), std::vector<std::uint8_t>(512, 0));
        // The three stale entries must be replaced, not appended to, for the result to equal the
        // 64 planned IDs.
        op_->m_arrFlashId.assign(3, L"left over");
        EXPECT_EQ(op_->RetriveFlashInfo(), 1);
        EXPECT_EQ(op_->m_arrFlashId, planned);
        EXPECT_EQ(op_->m_arrFlashIdValid, std::vector<int>(64, 0)) << "no ID is valid before the check";
        EXPECT_EQ(ReadIds(), 1u);
        sim::TheBench().WithDrive(key_, [](sim::SimDrive& d) {
            EXPECT_EQ(d.llf().lastCommand(), sim::LlfCommand::ReadId);
            EXPECT_EQ(d.llf().lastArgs().a, 0xFFu);
            EXPECT_EQ(d.llf().lastArgs().b, 0xFFu);
        });
        // Every position is logged, down to bank 63.
        EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadFlashIdInfo -> [DUT 00] bank: 63, id: ff ff ff ff ff ff ff ff\n"));
        EXPECT_TRUE(log_.Has(L"MPTestOperation::RetriveFlashInfo -> [DUT 0] success\n"));
    }
}

TEST_F(FlashIdTest, TheReadIdTableShowsWhereTheDiesAre) {
    struct Case {
        const char* keys;
        const wchar_t* absent;
        std::vector<int> dies;  // the positions with a die, all of the default ID but 57
    };
    // Position k is CH k/8, CE k%8; 57 is CH7 CE1, which lies in this set and gets its own ID from
    // the FlashId key.
    std::vector<int> defaultBenchLike;  // CE0-1 of every channel, CE2-3 of CH0 to CH3
    for (int k = 0; k < 64; ++k)
        if (k % 8 < 2 || (k / 8 < 4 && k % 8 < 4)) defaultBenchLike.push_back(k);
    // NandAbsentId=00 switches the reading of an empty position from all-FF to all-zero; the third
    // case places a single die, at 57.
    const Case cases[] = {
        {"NandPositions=*.0-1, 0-3.2-3\nFlashId=7.1:2c 84 64 3c a5 09 00 00\n", kErasedId, defaultBenchLike},
        {"NandPositions=*.0-1, 0-3.2-3\nNandAbsentId=00\nFlashId=7.1:2c 84 64 3c a5 09 00 00\n", kZeroId,
         defaultBenchLike},
        {"NandPositions=7.1\nNandAbsentId=00\nFlashId=7.1:2c 84 64 3c a5 09 00 00\n", kZeroId, {57}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        Build(optest::kQM4230Nvme, c.keys);
        std::vector<std::wstring> planned(64, c.absent);
        // Dies not named in FlashId read the default ID, and position 57 is then given its own ID
        // in every case.
        for (int k : c.dies) planned[static_cast<std::size_t>(k)] = L"9b c3 48 25 10 04 00 00";
        planned[57] = L"2c 84 64 3c a5 09 00 00";
        EXPECT_EQ(op_->RetriveFlashInfo(), 1);
        EXPECT_EQ(op_->m_arrFlashId, planned);
    }
}

TEST_F(FlashIdTest, AFailedReadIdLeavesNoIds) {
    struct Case {
        const char* keys;
        const wchar_t* log;
        unsigned polls;
    };
    // polls counts response calls: a command refused before it is sent makes none, and one that
    // never ends is polled 100 times before the timeout.
    const Case cases[] = {
        {"LlfError=0x0300\n", L"MPTestOperation::RetriveFlashInfo -> [DUT 0] Try to read flash id fail\n", 1},
        {"LlfNeverEnds=1\n", L"MPTestOperation::PassReadFlashIdCmd -> [DUT 0] Read flash id timeout\n", 100},
        {"Fail=VaLLFReadId\n", L"MPTestOperation::PassReadFlashIdCmd -> [DUT 0] Llf read id fail\n", 0},
        {"Fail=VaLLFResponse\n", L"MPTestOperation::PassReadFlashIdCmd -> [DUT 0] Llf response fail\n", 1},
        {"Fail=VaWriteReg\n", L"MPTestOperation::ClearRespState [DUT 0] Write reg fail\n", 0},
        {"Fail=VaReadBlk\n", L"MPTestOperation::RetriveFlashInfo -> [DUT 0] Read flash info from register fail\n", 1},
        {"Fail=VaOpenByInst\n", L"MPTestOperation::RetriveFlashInfo -> [DUT 0] Open device fail\n", 0},
    };
    for (const Case& c : cases) {
        Build(optest::kQM4340Sata, c.keys);
        WriteIdTable();
        const auto start = clock_.clock().NowMs();
        EXPECT_EQ(op_->RetriveFlashInfo(), 0) << c.keys;
        EXPECT_TRUE(op_->m_arrFlashId.empty()) << c.keys;
        EXPECT_TRUE(log_.Has(c.log)) << c.keys;
        EXPECT_EQ(Calls("VaLLFResponse", "NvmeLlfResp"), c.polls) << c.keys;
        // The timeout path waits 20 ms of the simulated clock before each of its 100 reads, 2000
        // ms in all.
        if (c.polls == 100) {
            EXPECT_EQ(clock_.clock().NowMs() - start, 2000u) << "20 ms before each read";
        }
        // The bench balance is checked after every failure, including those that return before the
        // command is sent.
        EXPECT_TRUE(sim::TheBench().AllBalanced()) << c.keys;
    }
    // The read-block failure also logs the block address from ReadFlashIdInfo.
    EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadFlashIdInfo -> [DUT 0] Read block(0xaff00420) fail\n"));
}

TEST_F(FlashIdTest, TheCheckComparesEachPositionWithTheFirstValidId) {
    // The indices 0 to 62 are the valid positions when both counts clamp to 8 and position 63
    // differs.
    std::vector<int> allButLast(63);
    for (int k = 0; k < 63; ++k) allButLast[static_cast<std::size_t>(k)] = k;
    struct Case {
        const char* name;
        std::optional<const char*> chNum, ceNum;
        std::vector<std::pair<int, std::wstring>> ids;  // over a table of kIdA everywhere
        int result, bError;
        std::wstring text;
        std::vector<int> validAt;  // the positions flagged valid
    };
    // The checked positions are the first CHNum channels crossed with the first CENum chip
    // enables. In the third case CH0 CE0 reads zero and is invalid, so CH0 CE1 with kIdB becomes
    // the reference and CH0 CE2 with kIdA differs. CE0 and CE2 are then both listed as FAIL, and
    // only CE1 is flagged valid. Without either count no position is checked, and the call passes
    // with an empty list.
    const Case cases[] = {
        {"two by two, all equal", "2", "2", {}, 1, 0, L"\r\n", {0, 1, 8, 9}},
        {"a differing ID", "2", "2", {{9, kIdB}}, 0, 1, L"\r\n\tCH1 CE1 FAIL\r\n", {0, 1, 8}},
        {"the reference is the first valid ID", "1", "3", {{0, kZeroId}, {1, kIdB}, {2, kIdA}}, 0, 1,
         L"\r\n\tCH0 CE0 FAIL\r\n\tCH0 CE2 FAIL\r\n", {1}},
        {"the erased ID in upper case", "1", "2", {{1, L"FF FF FF FF FF FF FF FF"}}, 0, 1, L"\r\n\tCH0 CE1 FAIL\r\n", {0}},
        {"no position configured", std::nullopt, std::nullopt, {{5, kIdB}}, 1, 0, L"\r\n", {}},
        {"no chip enables configured", "8", std::nullopt, {{5, kIdB}}, 1, 0, L"\r\n", {}},
        {"counts above 8 check all 64 positions", "9", "200", {{63, kIdB}}, 0, 1, L"\r\n\tCH7 CE7 FAIL\r\n", allButLast},
    };
    Build(optest::kQM4340Sata);
    for (const Case& c : cases) {
        {
            // Each case starts from an empty configuration, so a count left out is really missing
            // rather than carried over from the case before.
            plat::CriticalSectionLock lock(g_csIniConfig);
            g_arrConfigItem.clear();
        }
        if (c.chNum) AddConfigItem("0x010_1_CHNum", *c.chNum);
        if (c.ceNum) AddConfigItem("0x011_1_CENum", *c.ceNum);
        // Every position starts as kIdA with no valid flag; only the positions the case lists
        // differ.
        op_->m_arrFlashId.assign(64, kIdA);
        for (const auto& [k, id] : c.ids) op_->m_arrFlashId[static_cast<std::size_t>(k)] = id;
        op_->m_arrFlashIdValid.assign(64, 0);
        int bError = -1;
        std::wstring text;
        EXPECT_EQ(op_->CheckAllFlashId(&bError, &text), c.result) << c.name;
        EXPECT_EQ(bError, c.bError) << c.name;
        EXPECT_EQ(text, c.text) << c.name;
        std::vector<int> validAt;
        for (int k = 0; k < 64; ++k)
            if (op_->m_arrFlashIdValid[static_cast<std::size_t>(k)]) validAt.push_back(k);
        EXPECT_EQ(validAt, c.validAt) << c.name;
    }
    // After the last case the globals hold the clamped counts: 8 for the 9 channels and 8 for the
    // 200 chip enables.
    EXPECT_EQ(g_byFlashChNum, 8) << "9 channels clamped";
    EXPECT_EQ(g_byFlashCeNum, 8);
    // The invalid line is logged only for a valid ID that differs, here CH1 CE1 of the second
    // case.
    EXPECT_TRUE(log_.Has(L"MPTestOperation::CheckAllFlashId -> [DUT 0] flash id(1, 1) invalid\n"));
    // The two invalid IDs are not differing IDs.
    EXPECT_FALSE(log_.Has(L"flash id(0, 0) invalid"));
    EXPECT_FALSE(log_.Has(L"flash id(0, 1) invalid"));
    EXPECT_TRUE(log_.Has(L"MPTestOperation::CheckAllFlashId -> [DUT 0] CENum 200 above 8, 8 used\n"));
    // The fail text is logged together with bError, and the final newline ends that log line.
    EXPECT_TRUE(log_.Has(L"MPTestOperation::FormatFlashIdFailInfo -> [DUT 0] bError: 1, \r\n\tCH1 CE1 FAIL\r\n\n"));
}

TEST_F(FlashIdTest, WithoutSixtyFourIdsOrAValidOneTheCheckFails) {
    Build(optest::kQM4340Sata);
    AddConfigItem("0x010_1_CHNum", "2");
    AddConfigItem("0x011_1_CENum", "2");
    int bError = -1;
    std::wstring text = L"kept";
    // With 63 IDs the check fails before touching anything, so flags, bError and text all keep
    // their values.
    op_->m_arrFlashId.assign(63, kIdA);
    op_->m_arrFlashIdValid.assign(64, 7);
    EXPECT_EQ(op_->CheckAllFlashId(&bError, &text), 0);
    EXPECT_EQ(op_->m_arrFlashIdValid, std::vector<int>(64, 7)) << "flags untouched";
    EXPECT_EQ(bError, -1);
    EXPECT_EQ(text, L"kept");
    EXPECT_TRUE(log_.Has(L"Flash id count(63) invalid\n"));

    // All 64 IDs are present, but each is zero or erased, so no reference exists; bError becomes 0
    // and the flags are again left as they were.
    op_->m_arrFlashId.assign(64, kZeroId);
    op_->m_arrFlashId[10] = kErasedId;
    EXPECT_EQ(op_->CheckAllFlashId(&bError, &text), 0);
    EXPECT_EQ(bError, 0);
    EXPECT_EQ(op_->m_arrFlashIdValid, std::vector<int>(64, 7));
    EXPECT_TRUE(log_.Has(L"No valid flash id\n"));
}

TEST_F(FlashIdTest, TheFailTextListsEveryPositionWithoutAValidFlag) {
    Build(optest::kQM4340Sata);
    g_byFlashChNum = 2;
    g_byFlashCeNum = 2;
    // With 2 by 2 counts, CH0 CE1 has flag 0 and the CH1 positions lie past the flag vector, so
    // all three are listed. The text is appended after what the caller passed, and bError is set.
    op_->m_arrFlashIdValid = {1, 0};  // shorter than the table: the rest was never found valid
    int bError = 0;
    std::wstring text = L"head";
    op_->FormatFlashIdFailInfo(&bError, &text);
    EXPECT_EQ(bError, 1);
    EXPECT_EQ(text, L"head\r\n\tCH0 CE1 FAIL\r\n\tCH1 CE0 FAIL\r\n\tCH1 CE1 FAIL\r\n");
}

// ---- the entries ----

TEST_F(FlashIdTest, ReadingIdsInEaModePostsNoTextToTheTarget) {
    // In EA mode the ID read runs and posts one result to the target, with wParam 0 and no text.
    // The step title is posted at the start and again with Pass, and the waiting state ends last.
    Build(optest::kQM4340Sata, "EaMode=1\n");
    WriteIdTable();
    dctest::RecordingSink target;
    EXPECT_EQ(op_->TryToRetriveFlashId(&target), 1);
    ASSERT_EQ(target.Messages().size(), 1u);
    EXPECT_EQ(target.Messages()[0].message, WM_FLASH_ID_RESULT);
    EXPECT_EQ(target.Messages()[0].wParam, 0);
    EXPECT_FALSE(target.Messages()[0].text.has_value());
    EXPECT_EQ(op_->m_arrFlashId.size(), 64u);
    const std::wstring title = L"-- Load flash id --  ->";
    EXPECT_EQ(Texts(WM_START_WAITING), std::vector<std::wstring>{title});
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO), std::vector<std::wstring>{title + L" Pass"});
    EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);
}

TEST_F(FlashIdTest, AFailedIdReadPostsItsTextToTheTarget) {
    struct Case {
        const char* name;
        const char* keys;
        std::uint64_t blocks;
        const wchar_t* text;
        bool step;
        unsigned readIds;
    };
    // A block count of 1048577 is refused as a whole system, before any step text or ID read,
    // while 1048576 goes on to the later checks. The other failures post the Fail step and share
    // one text, and each text is also kept in m_szDevInfo.
    const Case cases[] = {
        {"a whole system", "EaMode=1\n", 1048577, L"Whole system, check device mode fail", false, 0},
        // Outside EA mode the SPI code must be loaded again, which the base cannot do.
        {"outside EA mode", "", 1048576, L"Get flash id fail", true, 0},
        {"the mode cannot be read", "EaMode=1\nFail=VaReadReg\n", 1048576, L"Get flash id fail", true, 0},
        {"the read-ID fails", "EaMode=1\nLlfError=0x0300\n", 1048576, L"Get flash id fail", true, 1},
    };
    for (const Case& c : cases) {
        Build(optest::kQM4340Sata, c.keys);
        // The block count is set after Build, so each case decides between the whole-system
        // refusal and the ID read.
        ssd_->m_ullLbaCount = c.blocks;
        dctest::RecordingSink target;
        EXPECT_EQ(op_->TryToRetriveFlashId(&target), 0) << c.name;
        ASSERT_EQ(target.Messages().size(), 1u) << c.name;
        EXPECT_EQ(target.Messages()[0].message, WM_FLASH_ID_RESULT);
        EXPECT_EQ(target.Messages()[0].text.value_or(L"(none)"), c.text) << c.name;
        EXPECT_EQ(op_->m_szDevInfo, c.text) << c.name;
        EXPECT_EQ(LastInfo(), c.step ? L"-- Load flash id --  -> Fail" : L"") << c.name;
        EXPECT_EQ(ReadIds(), c.readIds) << c.name;
    }
}

TEST_F(FlashIdTest, FlashPropertyDetectionPostsItsOutcome) {
    Build(optest::kQM4340Sata);
    // Success sets the global flag and posts wParam 1 with no text to the main window.
    EXPECT_EQ(op_->TryToDetectFlashProperty(), 1);
    EXPECT_EQ(g_bFlashPropertyDetected, 1);
    ASSERT_EQ(window_.sink.Messages().size(), 1u);
    EXPECT_EQ(window_.sink.Messages()[0].message, WM_FLASH_PROPERTY_RESULT);
    EXPECT_EQ(window_.sink.Messages()[0].wParam, 1);
    EXPECT_FALSE(window_.sink.Messages()[0].text.has_value());

    // The flag and the sink outlive Build, so both are reset before the failing run.
    g_bFlashPropertyDetected = 0;
    window_.sink.Clear();
    Build(optest::kQM4340Sata, "Fail=VaReadReg\n");
    EXPECT_EQ(op_->TryToDetectFlashProperty(), 0);
    EXPECT_EQ(g_bFlashPropertyDetected, 0);
    ASSERT_EQ(window_.sink.Messages().size(), 1u);
    EXPECT_EQ(window_.sink.Messages()[0].wParam, 0);
    EXPECT_EQ(window_.sink.Messages()[0].text.value_or(L""), L"Check device fail");
}

// ---- the firmware-code check and the flash-property choice ----

TEST_F(FlashIdTest, TheCodeCheckComparesTheImageWithDeviceMemory) {
    // The device holds 8192 bytes at 0x80000000, and the check compares them with the start of
    // QM4120.bin. A longer file still matches, and a differing byte gives result 1 with matches 0.
    // A file shorter than 8192 bytes, a missing file, or a failed read or open gives result 0 with
    // matches left at -1. The logged address, offset 0x1E00, is the sixteenth 512-byte block, the
    // last of the 8192 bytes.
    struct Case {
        const char* name;
        std::size_t fileBytes;  // 0: no file
        int differAt;           // -1: the device holds the file's bytes
        const char* keys;
        int result, matches;
        const wchar_t* log;
    };
    const Case cases[] = {
        {"equal", 9000, -1, "", 1, 1, L"Code valid for read id\n"},
        {"the last byte differs", 8192, 8191, "", 1, 0, L"Compare block fail\n"},
        {"the file is too short", 8191, -1, "", 0, -1, L"Get data from file fail\n"},
        {"no file", 0, -1, "", 0, -1, L"Get data from file fail\n"},
        {"the last block cannot be read", 8192, -1, "Fail=VaReadBlk@16\n", 0, -1,
         L"MPTestOperation::CheckFwCodeForReadId -> [DUT 0] Read block(0x80001e00) fail\n"},
        {"the drive cannot be opened", 8192, -1, "Fail=VaOpenByInst\n", 0, -1, L"Open device fail\n"},
    };
    for (const Case& c : cases) {
        Build(optest::kQM4340Sata, c.keys);
        const auto image = optest::Pattern(c.fileBytes, 3);
        // Removed first so that a file from the case before cannot serve a case that expects no
        // file.
        std::filesystem::remove(folder_ / "QM4120.bin");
        if (c.fileBytes) optest::WriteFile(folder_ / "QM4120.bin", image);
        auto device = optest::Pattern(8192, 3);
        // XOR with a nonzero value always changes the byte.
        if (c.differAt >= 0) device[static_cast<std::size_t>(c.differAt)] ^= 0x5A;
        ASSERT_TRUE(sim::TheBench().WriteMemory(key_, 0x80000000, device));
        int matches = -1;
        EXPECT_EQ(op_->CheckFwCodeForReadId(&matches), c.result) << c.name;
        EXPECT_EQ(matches, c.matches) << c.name;
        EXPECT_TRUE(log_.Has(c.log)) << c.name;
        EXPECT_TRUE(sim::TheBench().AllBalanced()) << c.name;
    }
}

TEST_F(FlashIdTest, TheCodeCheckWithoutAMainWindowHasNoFolder) {
    Build(optest::kQM4340Sata);
    optest::WriteFile(folder_ / "QM4120.bin", optest::Pattern(8192, 1));
    // Without the main window there is no folder to find the image in, so the file that is present
    // is never read.
    op_->m_pMainWnd.host = nullptr;
    int matches = -1;
    EXPECT_EQ(op_->CheckFwCodeForReadId(&matches), 0);
    EXPECT_EQ(matches, -1);
    EXPECT_TRUE(log_.Has(L"Get data from file fail\n"));
}

class FlashIndexTest : public FlashIdTest {
protected:
    // Clears the flash index list and both NandFlashConfig stores under the configuration lock,
    // and marks no entry as current.
    void TearDown() override {
        {
            plat::CriticalSectionLock lock(g_csIniConfig);
            g_arrFlashIndexList.clear();
            NandFlashConfig::ClearFlashPropertyInfo();
            NandFlashConfig::ClearConfigInfo();
        }
        g_iCurFlashIndex = -1;
        FlashIdTest::TearDown();
    }
};

TEST_F(FlashIndexTest, AnEntryOfTheListBecomesCurrent) {
    Build(optest::kQM4340Sata);
    // The configuration holds FlashTypeNew at 0, so a changed value shows that the chosen entry
    // was applied.
    std::ofstream(folder_ / "flash_config.ini", std::ios::binary) << "[FW_SECTION]\r\n0x010_4_FlashTypeNew=0\r\n";
    ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(folder_.wide() + L"flash_config.ini"), 1);
    const char* dataDir = std::getenv("DRIVECRAFTS_TEST_DATA");
    ASSERT_NE(dataDir, nullptr);
    ASSERT_EQ(NandFlashConfig::ReadFlashPropertyFromIni(plat::NarrowToWide(std::string(dataDir) +
                                                                            "/config/flash_property.ini")), 1);
    // Two entries begin this ID, so the user chooses; the second has its own flash type.
    ASSERT_EQ(NandFlashConfig::GetFlashIndexList(L"2c a4 64 32 aa 00"), 1);
    ASSERT_EQ(g_arrFlashIndexList.size(), 2u);
    // Clearing the stored main window checks that SetFlashIndex looks the window up again before
    // it posts.
    op_->m_pMainWnd = {};
    EXPECT_EQ(op_->SetFlashIndex(1), 1);
    // Index 1 selects the second entry of the list, and the current index becomes the value stored
    // there.
    EXPECT_EQ(g_iCurFlashIndex, g_arrFlashIndexList[1]);
    {
        plat::CriticalSectionLock lock(g_csIniConfig);
        EXPECT_EQ(g_iniConfig.GetValueByName(L"FW_SECTION", L"0x010_4_FlashTypeNew", L""), L"0x28A26")
            << "the chosen entry is applied to the configuration";
    }
    ASSERT_EQ(window_.sink.Messages().size(), 1u) << "posted to the main window, taken afresh";
    EXPECT_EQ(window_.sink.Messages()[0].message, WM_FLASH_INDEX_CHANGED);
    EXPECT_EQ(window_.sink.Messages()[0].wParam, 0);
    EXPECT_FALSE(window_.sink.Messages()[0].text.has_value());
}

TEST_F(FlashIndexTest, AnIndexOutsideTheListChangesNothing) {
    Build(optest::kQM4340Sata);
    g_arrFlashIndexList = {4, 9};
    g_iCurFlashIndex = 4;
    // 2 is past the two entries and -1 is below them; each is refused and the current index stays
    // 4.
    for (int index : {2, -1, 1000}) {
        EXPECT_EQ(op_->SetFlashIndex(index), 0) << index;
        EXPECT_EQ(g_iCurFlashIndex, 4) << index;
    }
    g_arrFlashIndexList.clear();
    EXPECT_EQ(op_->SetFlashIndex(0), 0);
    EXPECT_TRUE(log_.Has(L"MPTestOperation::SetFlashIndex -> [DUT 0] Index 0 outside the 0 flash entries found\n"));
    // None of the refusals posts a message to the main window.
    EXPECT_TRUE(window_.sink.Messages().empty());
}

}  // namespace
