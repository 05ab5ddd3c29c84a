// The firmware update on SATA and NVMe drives and on the QM4340 class: the chunks the drive
// receives, the commit or activate, the image it then runs, the refusals before the drive
// is opened and the one result message on every way out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/operation/QM4340Fixture.h"

namespace {

using optest::OperationTest;
using sim::FwDownloadCall;

// 1 MiB is the only image size the update accepts, and each upload in the shared test is 16 chunks
// of 64 KiB that add up to it.
constexpr std::size_t kMiB = 0x100000;

// Static helpers that read the bench's record of one drive, shared by both update fixtures.
class FirmwareUpdateFixture {
public:
    // The calls are copied out inside WithDrive, so the list stays valid after the bench callback
    // returns.
    static std::vector<FwDownloadCall> DownloadCalls(sim::DriveKey key) {
        std::vector<FwDownloadCall> calls;
        sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) { calls = d.fwDownloadCalls(); });
        return calls;
    }
    // An empty image means no firmware was applied to the drive.
    static std::vector<std::uint8_t> Running(sim::DriveKey key) {
        std::vector<std::uint8_t> image;
        sim::TheBench().WithDrive(key, [&](sim::SimDrive& d) { image = d.runningFirmware(); });
        return image;
    }
    // The texts of the result messages: nullopt for a success.
    static std::vector<std::optional<std::wstring>> Results(const dctest::RecordingSink& sink) {
        std::vector<std::optional<std::wstring>> results;
        // Only result messages are kept; other message kinds in the sink are skipped.
        for (const WindowMessage& m : sink.Messages())
            if (m.message == WM_UPDATE_FW_RESULT) results.push_back(m.text);
        return results;
    }
};

class FirmwareUpdate : public OperationTest, public FirmwareUpdateFixture {
protected:
    // A whole-system drive of the family and its image in the firmware folder.
    std::vector<std::uint8_t> BuildWithImage(const optest::FamilyAddresses& family, std::size_t size,
                                             const std::string& keys = std::string()) {
        Build(family, keys);
        if (HasFatalFailure()) return {};
        // The update checks this LBA count: 2 * 1048576 is taken as a whole system, while 1048576
        // is refused with the LLF-mode text.
        ssd_->m_ullLbaCount = 2 * 1048576;
        const char* name = std::string(family.bus) == "NVMe" ? "nvme_bank_dram_pm.ram" : "sata_bank_dram_pm.ram";
        // The image is returned so the test can compare it byte for byte with what the drive then
        // runs.
        const auto image = optest::Pattern(size, 9);
        optest::WriteFile(folder_ / name, image);
        return image;
    }
    std::wstring ImagePath(const optest::FamilyAddresses& family) const {
        return folder_.wide() + (std::string(family.bus) == "NVMe" ? L"nvme_bank_dram_pm.ram" : L"sata_bank_dram_pm.ram");
    }
};

TEST_F(FirmwareUpdate, SixteenChunksThenTheDriveRunsTheImage) {
    struct Case {
        const optest::FamilyAddresses* family;
        std::uint8_t subcommand;
        // unit converts bytes into the library's offsets and lengths: a 64 KiB chunk is 128 units
        // of 512 on SATA and 16384 units of 4 on NVMe.
        std::uint32_t unit;  // bytes per unit of the library
        unsigned activates;
    };
    const Case cases[] = {{&optest::kQM4340Sata, 3, 512, 0}, {&optest::kQM4230Nvme, 0, 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.family->bus);
        const auto image = BuildWithImage(*c.family, kMiB);
        ASSERT_FALSE(HasFatalFailure());
        op_->m_nDutIndex = 2;
        EXPECT_EQ(op_->UpdateFirmware(), 1);
        std::vector<FwDownloadCall> expected;
        for (std::uint32_t i = 0; i < 16; ++i)
            expected.push_back({c.subcommand, i * 0x10000 / c.unit, 0x10000 / c.unit, true});
        // The SATA commit is a zero-length call at 2048 units, that is 2048 * 512 bytes, exactly
        // the end of the 1 MiB image.
        if (c.subcommand == 3) expected.push_back({3, 2048, 0, true});  // the commit
        EXPECT_EQ(DownloadCalls(key_), expected);
        // The NVMe update activates once after its chunks, while SATA commits through subcommand 3
        // and never calls activate.
        EXPECT_EQ(Calls("VaFwActivate", "NvmeFwActivate"), c.activates);
        EXPECT_EQ(Running(key_), image);
        EXPECT_EQ(Results(window_.sink), (std::vector<std::optional<std::wstring>>{std::nullopt}));
        // The result message carries the DUT index set above (2) in its wParam.
        EXPECT_EQ(window_.sink.Messages().back().wParam, 2);
        EXPECT_EQ(Texts(WM_START_WAITING), std::vector<std::wstring>{L"-- Update FW --  ->"});
        EXPECT_EQ(Calls("VaOpenByInst", "NvmeOpenByInst"), 1u);
        EXPECT_TRUE(log_.Has(L"dwSize: 1048576, pBuffer + dwSize: "));
        EXPECT_TRUE(log_.Has(c.subcommand == 3 ? L"dwSize: 1048576, bResult: 1....\n" : L"Active fw....\n"));
        // Sink and log are cleared so the next case's checks see only its own messages and lines.
        window_.sink.Clear();
        log_.Clear();
    }
}

TEST_F(FirmwareUpdate, AnImageNotExactlyOneMegabyteIsRefusedBeforeTheDriveOpens) {
    // Sizes one byte below and above 1 MiB, 100 KiB and an empty file are all refused.
    for (const std::size_t size : {kMiB - 1, kMiB + 1, std::size_t{100 * 1024}, std::size_t{0}}) {
        SCOPED_TRACE(size);
        BuildWithImage(optest::kQM4340Sata, size);
        ASSERT_FALSE(HasFatalFailure());
        window_.sink.Clear();
        EXPECT_EQ(op_->UpdateFirmware(), 0);
        const std::wstring text = L"-- Update FW --  -> Check file(" + ImagePath(optest::kQM4340Sata) + L") fail";
        EXPECT_EQ(Results(window_.sink), (std::vector<std::optional<std::wstring>>{text}));
        EXPECT_EQ(op_->m_szDevInfo, text);
        // No open at all shows the size check comes before the drive is opened.
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u);
        EXPECT_TRUE(DownloadCalls(key_).empty());
        // Only the result message is posted: no waiting step is begun for a refused file.
        EXPECT_TRUE(window_.sink.Numbers() == std::vector<std::uint32_t>{WM_UPDATE_FW_RESULT}) << "no step begun";
    }
    // A drive that is not a whole system is refused first.
    BuildWithImage(optest::kQM4340Sata, kMiB);
    ASSERT_FALSE(HasFatalFailure());
    // With a valid 1 MiB image but half the LBA count, the device-mode refusal comes first.
    ssd_->m_ullLbaCount = 1048576;
    window_.sink.Clear();
    EXPECT_EQ(op_->UpdateFirmware(), 0);
    EXPECT_EQ(Results(window_.sink), (std::vector<std::optional<std::wstring>>{L"LLF mode, check device mode fail"}));
    EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u);
}

TEST_F(FirmwareUpdate, ADriveThatRefusesReportsOnceAndIsClosedAsOpened) {
    struct Case {
        const optest::FamilyAddresses* family;
        const char* keys;
        const wchar_t* text;
        // calls is the number of download calls made before the update stops.
        std::size_t calls;
    };
    const Case cases[] = {
        {&optest::kQM4340Sata, "Fail=VaOpenByInst\n", L"Device operation fail", 0},
        {&optest::kQM4340Sata, "Fail=VaFwDownload@3\n", L"Device operation fail", 3},
        {&optest::kQM4340Sata, "Fail=VaFwDownload@17\n", L"Active the new firmware fail", 17},
        {&optest::kQM4230Nvme, "Fail=NvmeFwDownload2@16\n", L"Device operation fail", 16},
        {&optest::kQM4230Nvme, "Fail=NvmeFwActivate\n", L"Active the new firmware fail", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildWithImage(*c.family, kMiB, c.keys);
        ASSERT_FALSE(HasFatalFailure());
        window_.sink.Clear();
        EXPECT_EQ(op_->UpdateFirmware(), 0);
        EXPECT_EQ(Results(window_.sink), (std::vector<std::optional<std::wstring>>{std::wstring(c.text)}));
        // Even a failed update posts start and stop waiting before its single result message.
        EXPECT_EQ(window_.sink.Numbers(),
                  (std::vector<std::uint32_t>{WM_START_WAITING, WM_STOP_WAITING, WM_UPDATE_FW_RESULT}));
        EXPECT_EQ(Calls("VaFwDownload", "NvmeFwDownload2"), c.calls);
        EXPECT_TRUE(Running(key_).empty()) << "nothing applied";
        // Every open on the bench must have its close after a failure.
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

// ---- the QM4340 class -----------------------------------------------------------------------

class Qm4340FirmwareUpdate : public optest::Qm4340Test, public FirmwareUpdateFixture {
protected:
    // The RAM image and the four tables in the firmware folder; returns the 1 MiB buffer
    // they make, each at its place.
    std::vector<std::uint8_t> WriteFiles(std::size_t image, std::size_t parser, std::size_t sequencer,
                                         std::size_t index, std::size_t seed) {
        // The buffer starts zeroed, so the part of the 16 KiB after the image that the tables do
        // not fill stays zero.
        std::vector<std::uint8_t> buffer(kMiB, 0);
        const char* names[] = {"bank_imem.ram", "parser_table.bin", "sequencer_table.bin",
                               "parser_sequencer_index_table.bin", "seed_table.bin"};
        const std::size_t sizes[] = {image, parser, sequencer, index, seed};
        std::size_t at = 0;
        for (unsigned i = 0; i < 5; ++i) {
            const auto bytes = optest::Pattern(sizes[i], 20 + i);
            optest::WriteFile(folder_ / names[i], bytes);
            // A file that would run past the end of the buffer is not copied; its position still
            // advances, so later files are skipped too.
            if (at + bytes.size() <= buffer.size()) std::copy(bytes.begin(), bytes.end(), buffer.begin() + at);
            const std::size_t unit = i == 0 ? 1024 : 512;
            // Each file starts on a rounded boundary: the image on 1024 bytes, the tables on 512;
            // with sizes 100 KiB, 3000, 2048, 200, 512 the tables start at 102400, 105472, 107520
            // and 108032.
            at += (sizes[i] + unit - 1) / unit * unit;
        }
        return buffer;
    }
    void BuildWhole(const optest::Qm4340Kind& kind, const std::string& keys = std::string()) {
        BuildKind(kind, keys);
        if (HasFatalFailure()) return;
        ssd_->m_ullLbaCount = 2 * 1048576;
    }
};

TEST_F(Qm4340FirmwareUpdate, TheImageAndTheFirstTablesGoInChunksThenTheCommit) {
    struct Case {
        std::size_t image;
        std::vector<FwDownloadCall> calls;
    };
    // Offsets and lengths are in 512-byte blocks; a 100 KiB image sends 116 KiB (232 blocks), so
    // two chunks of 128 blocks are sent and the commit comes at 232.
    const Case cases[] = {
        // 100 KiB: two chunks, the second reaching 28 KiB past the image; the commit at 116 KiB.
        {100 * 1024, {{3, 0, 128, true}, {3, 128, 128, true}, {3, 232, 0, true}}},
        // 48 KiB: the part sent is exactly one chunk.
        {48 * 1024, {{3, 0, 128, true}, {3, 128, 0, true}}},
        {1000 * 1024, {}},
    };
    // Each row runs on version A, version B and QM4450, which must all behave the same.
    for (const auto& kind : {optest::kVersionA, optest::kVersionB, optest::kQM4450}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << kind.name << " " << c.image);
            BuildWhole(kind);
            ASSERT_FALSE(HasFatalFailure());
            const auto buffer = WriteFiles(c.image, 3000, 2048, 200, 512);
            std::vector<FwDownloadCall> expected = c.calls;
            // For a 1000 KiB image the part sent is 1040384 bytes, 2032 blocks, so 16 chunks cover
            // it and the commit comes at 2032.
            if (expected.empty()) {  // 16 chunks, the commit at the image's end plus 16 KiB
                for (std::uint32_t i = 0; i < 16; ++i) expected.push_back({3, i * 128, 128, true});
                expected.push_back({3, 2032, 0, true});
            }
            EXPECT_EQ(op_->UpdateFirmware(), 1);
            EXPECT_EQ(DownloadCalls(key_), expected);
            // The part sent is the image plus the first 16 KiB of the buffer; with these table
            // sizes that holds all four tables followed by zeros.
            const std::size_t sent = c.image + 16384;
            EXPECT_EQ(Running(key_), std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(sent)));
            EXPECT_EQ(Results(window_.sink), (std::vector<std::optional<std::wstring>>{std::nullopt}));
            // The logged count is the same part sent, such as 118784 for the 100 KiB image.
            EXPECT_TRUE(log_.Has(plat::Format(L"MPTestOperationQM4340Sata::UpdateFirmware -> dataAlreadyTx: %d, bResult: 1....\n",
                                              static_cast<int>(sent))));
        }
    }
}

TEST_F(Qm4340FirmwareUpdate, FilesThatDoNotFitTheBufferAreRefusedBeforeTheDriveOpens) {
    struct Case {
        std::size_t image, parser;
        // blamed is the file named in the refusal text.
        const char* blamed;
    };
    const Case cases[] = {
        {kMiB - 15872, 512, "bank_imem.ram"},  // the part sent would pass the buffer
        {kMiB - 16384, 16896, "parser_table.bin"},  // the part sent fits, the first table does not
        {512 * 1024, 600 * 1024, "parser_table.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        BuildWhole(optest::kVersionA);
        ASSERT_FALSE(HasFatalFailure());
        WriteFiles(c.image, c.parser, 512, 512, 512);
        EXPECT_EQ(op_->UpdateFirmware(), 0);
        const std::wstring text = L"-- Update FW --  -> Check file(" + folder_.wide() + plat::NarrowToWide(c.blamed) + L") fail";
        EXPECT_EQ(Results(window_.sink), (std::vector<std::optional<std::wstring>>{text}));
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u);
        EXPECT_TRUE(DownloadCalls(key_).empty());
    }
    // A missing table: reported as a step outcome too.
    BuildWhole(optest::kVersionA);
    ASSERT_FALSE(HasFatalFailure());
    WriteFiles(1024, 512, 512, 512, 512);
    // With the seed table removed, the refusal names that file and is also recorded as the step's
    // outcome.
    std::filesystem::remove(folder_ / "seed_table.bin");
    EXPECT_EQ(op_->UpdateFirmware(), 0);
    const std::wstring text = L"-- Update FW --  -> Check file(" + folder_.wide() + L"seed_table.bin) fail";
    EXPECT_EQ(LastInfo(), text);
    EXPECT_EQ(Results(window_.sink), (std::vector<std::optional<std::wstring>>{text}));
}

// The drive counts the commit's offset, the image's end plus 16 KiB, in whole blocks.
TEST_F(Qm4340FirmwareUpdate, AnImageOfPartBlocksIsRefusedBeforeTheDriveOpens) {
    // 1000 bytes, 100 KiB + 1 and 48 KiB - 256 are none of them a multiple of 512, so each is
    // refused with the block message.
    for (const std::size_t image : {std::size_t{1000}, std::size_t{100 * 1024 + 1}, std::size_t{48 * 1024 - 256}}) {
        SCOPED_TRACE(image);
        BuildWhole(optest::kVersionA);
        ASSERT_FALSE(HasFatalFailure());
        WriteFiles(image, 512, 512, 512, 512);
        EXPECT_EQ(op_->UpdateFirmware(), 0);
        const std::wstring path = folder_.wide() + L"bank_imem.ram";
        const std::wstring text = L"-- Update FW --  -> Check file(" + path + L") fail";
        EXPECT_EQ(Results(window_.sink), (std::vector<std::optional<std::wstring>>{text}));
        EXPECT_TRUE(window_.sink.Numbers() == std::vector<std::uint32_t>{WM_UPDATE_FW_RESULT}) << "no step begun";
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, 0u);
        EXPECT_TRUE(DownloadCalls(key_).empty());
        // The block message names the image's full path.
        EXPECT_TRUE(log_.Has(plat::Format(L"MPTestOperationQM4340Sata::UpdateFirmware -> [DUT 0] %s is not a whole "
                                          L"number of 512-byte blocks\n",
                                          path)));
    }
}

TEST_F(Qm4340FirmwareUpdate, ARefusedChunkOrCommitFailsTheUpdate) {
    struct Case {
        const char* keys;
        std::size_t image;
        const wchar_t* text;
    };
    // A 100 KiB image makes two chunk calls and then the commit, so call 2 is the second chunk and
    // call 3 is the commit.
    const Case cases[] = {
        {"Fail=VaFwDownload@2\n", 100 * 1024, L"Device operation fail"},
        {"Fail=VaFwDownload@3\n", 100 * 1024, L"Active the new firmware fail"},
        {"Fail=VaOpenByInst\n", 100 * 1024, L"Device operation fail"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        BuildWhole(optest::kVersionA, c.keys);
        ASSERT_FALSE(HasFatalFailure());
        WriteFiles(c.image, 512, 512, 512, 512);
        EXPECT_EQ(op_->UpdateFirmware(), 0);
        EXPECT_EQ(Results(window_.sink), (std::vector<std::optional<std::wstring>>{std::wstring(c.text)}));
        // No running image after any of these failures shows nothing was applied.
        EXPECT_TRUE(Running(key_).empty());
        EXPECT_TRUE(sim::TheBench().AllBalanced());
    }
}

}  // namespace
