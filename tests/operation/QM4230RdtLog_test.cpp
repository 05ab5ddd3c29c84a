// The QM4230 RDT log on a simulated drive: 256 rounds on bank 0's position into
// "Rdt_Log.bin", the selector words each round writes, the older log a whole run replaces,
// and the failures that end it without the done box, with the older log as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "tests/operation/QM4230Fixture.h"
#include "tests/support/RdtLogFiles.h"

namespace {

using optest::ReadFile;
using optest::WriteFile;

// Each RDT round adds one record of this many bytes, so 256 rounds make 256 × 16384 = 4194304
// bytes, which is the 4u << 20 the full-run test expects.
constexpr std::size_t kRecord = 16384;

// Adds the log's path and a record-by-record check to the QM4230 drive fixture.
class QM4230RdtLogTest : public optest::QM4230Test {
protected:
    // Failed runs leave this path alone and keep their own rounds beside it in Rdt_Log_1.bin.
    std::filesystem::path LogPath() const { return folder_ / "Rdt_Log.bin"; }
    // Record r of the file as it should hold it.
    static bool HoldsRecord(const std::vector<std::uint8_t>& file, std::size_t r, std::uint32_t ch, std::uint32_t ce) {
        // The expected bytes depend on channel, chip enable and round number, so a record written
        // at the wrong position or in the wrong round does not match.
        const auto want = dctest::Qm4230RdtLogRecord(ch, ce, static_cast<std::uint32_t>(r));
        // Checks the size first so a short file yields false instead of comparing past its end.
        // Record 255, for example, needs at least 4194304 bytes and starts at byte 4177920.
        return file.size() >= (r + 1) * kRecord &&
               std::equal(want.begin(), want.end(), file.begin() + static_cast<std::ptrdiff_t>(r * kRecord));
    }
};

// A 5 MiB older log becoming exactly 4 MiB shows the run replaced the file instead of appending to
// it or leaving a tail behind.
TEST_F(QM4230RdtLogTest, TwoHundredFiftySixRecordsOfBank0ReplaceAnOlderLog) {
    BuildQM4230();
    WriteFile(LogPath(), std::vector<std::uint8_t>(5u << 20, 0xEE));
    const auto start = clock_.clock().NowMs();
    EXPECT_EQ(qm_->GenerateRDTLog(), 1);
    // Only the first round waits, so 256 rounds advance the simulated clock by 1000 ms in all.
    EXPECT_EQ(clock_.clock().NowMs() - start, 1000u) << "one second after the first round only";
    const auto file = ReadFile(LogPath());
    ASSERT_EQ(file.size(), 4u << 20);
    // Without a bad-block read in this run bank 0 is where the default words put it: CH6 CE0.
    for (std::size_t r = 0; r < 256; ++r) ASSERT_TRUE(HoldsRecord(file, r, 6, 0)) << r;
    // One LLF execute per round.
    EXPECT_EQ(Calls("", "NvmeLlfExecute"), 256u);
    // Four block reads per round: 256 × 4 = 1024.
    EXPECT_EQ(Calls("", "NvmeReadBlk"), 1024u);
    // The run's last LLF call carries 0xAA, 0x55, 0. The fixture's RdtSelectors skips calls whose
    // first argument is 0xAA.
    sim::TheBench().WithDrive(key_, [](sim::SimDrive& d) {
        EXPECT_EQ(d.llf().lastArgs().a, 0xAAu);
        EXPECT_EQ(d.llf().lastArgs().b, 0x55u);
        EXPECT_EQ(d.llf().lastArgs().c, 0u);
    });
    // The low byte 0x60 is the selector CH << 4 | CE for CH6 CE0 (6 << 4 | 0). The upper 0x0003
    // comes from the round word, which only rounds after the first carry.
    EXPECT_EQ(sim::TheBench().ReadWord(key_, 0xAFF03860), 0x00030060u);
    // After the last round the round word's low byte is 0xFF, that is round 255. The first round
    // wrote 0x00030000 here.
    EXPECT_EQ(sim::TheBench().ReadWord(key_, 0xAFF03864), 0x000300FFu);
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::GenerateRDTLog -> [DUT 0] Rdt log of bank 0 at CH6 CE0\n"));
    const auto boxes = window_.host.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Gen RDTLog Done");
    EXPECT_EQ(boxes[0].type, MB_OK);
    // There are 257 progress values: one per round plus a final 0. Round 128 shows 50 and round
    // 255 shows 100.
    const auto progress = window_.host.Progress();
    ASSERT_EQ(progress.size(), 257u);
    EXPECT_EQ(progress[0], 0);
    EXPECT_EQ(progress[128], 50);
    EXPECT_EQ(progress[255], 100);
    EXPECT_EQ(progress[256], 0);
}

// With no older file in place, the log is created at the full 4 MiB.
TEST_F(QM4230RdtLogTest, WithoutAnOlderLogTheFileIsMade) {
    BuildQM4230();
    EXPECT_EQ(qm_->GenerateRDTLog(), 1);
    EXPECT_EQ(std::filesystem::file_size(LogPath()), 4u << 20);
}

TEST_F(QM4230RdtLogTest, TheFirstRoundSelectsTheBankAloneAndLaterRoundsCarryTheRoundWordsUpperBytes) {
    // Two register writes per round, so write 3 is the first write of the second round. Only round
    // 0's record has been read by then.
    BuildQM4230("Fail=NvmeWriteReg@3\n");  // round 1's first write
    EXPECT_EQ(qm_->GenerateRDTLog(), 0);
    // Round 0 wrote the selector alone, with no upper bytes from the round word.
    EXPECT_EQ(sim::TheBench().ReadWord(key_, 0xAFF03860), 0x00000060u);
    EXPECT_EQ(sim::TheBench().ReadWord(key_, 0xAFF03864), 0x00030000u);
    // The one finished round is kept under the numbered name because the run failed.
    const auto file = ReadFile(folder_ / "Rdt_Log_1.bin");
    EXPECT_EQ(file.size(), kRecord);
    EXPECT_TRUE(HoldsRecord(file, 0, 6, 0));
}

// Two dies, at CH2 CE5 and CH4 CE1, so bank 0's position differs from the default CH6 CE0.
TEST_F(QM4230RdtLogTest, TheBankIsBank0OfTheLastBadBlockReadOfAnyObject) {
    BuildQM4230(IdKeys(Positions({{2, 5}, {4, 1}})));
    ASSERT_EQ(op_->TryToRetriveBadBlockInfo(), 1);
    // The worker builds a fresh object for the log.
    op_ = CreateOperation(4, 0, 0, ssd_.get());
    qm_ = dynamic_cast<MPTestOperationQM4230Nvme*>(op_.get());
    EXPECT_EQ(qm_->GenerateRDTLog(), 1);
    // 0x25 is 2 << 4 | 5, the selector for CH2 CE5, with the same 0x0003 upper bytes.
    EXPECT_EQ(sim::TheBench().ReadWord(key_, 0xAFF03860), 0x00030025u);
    const auto file = ReadFile(LogPath());
    EXPECT_TRUE(HoldsRecord(file, 0, 2, 5));
    EXPECT_TRUE(HoldsRecord(file, 255, 2, 5));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::GenerateRDTLog -> [DUT 0] Rdt log of bank 0 at CH2 CE5\n"));
}

// A failure ends the log without the done box; the older log stays as it was, and the
// rounds read before stay beside it under a numbered name, which a box names.
TEST_F(QM4230RdtLogTest, AFailureEndsTheLogKeepingTheOlderOneAndTheRoundsBeforeApart) {
    // records is the number of rounds finished before the fault, and so the number of records
    // expected in the numbered file.
    struct Case {
        const char* fault;
        std::size_t records;
        const wchar_t* log;
        const wchar_t* cause;  // of a run that read nothing
    };
    // Worked counts: execute 6 fails in round 5, leaving 5 records. Read 11 is the third read of
    // round 2 (reads 9 to 12), leaving 2. Write 8 is round 3's second write, leaving 3.
    const Case cases[] = {
        {"NvmeLlfExecute@1", 0, L"LLFExcute fail\n", L"no data read"},
        {"NvmeLlfExecute@6", 5, L"LLFExcute fail\n", nullptr},
        {"NvmeReadBlk@11", 2, L"Read block(0x8810f900) fail\n", nullptr},
        {"NvmeWriteReg@8", 3, L"Write reg(0xaff03864) fail\n", nullptr},
        {"NvmeWriteReg@1", 0, L"Write reg(0xaff03860) fail\n", L"no data read"},
        {"NvmeOpenByInst", 0, L"Open device fail\n", L"open device fail"},
    };
    // The numbered file's full path, as the log and the box spell it.
    const std::wstring kept = folder_.wide() + L"Rdt_Log_1.bin";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        BuildQM4230(std::string("Fail=") + c.fault + "\n");
        // A 100-byte older log that must come through byte for byte.
        const std::vector<std::uint8_t> old(100, 0xEE);
        WriteFile(LogPath(), old);
        // Box count before the run, so only this run's box is checked.
        const std::size_t boxes = window_.host.Boxes().size();
        EXPECT_EQ(qm_->GenerateRDTLog(), 0);
        EXPECT_EQ(ReadFile(LogPath()), old) << "the older log as it was";
        EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::GenerateRDTLog -> [DUT 0] " + folder_.wide() +
                             L"Rdt_Log.bin of an earlier run left unchanged\n"));
        // With no record read, no numbered file is made and the box gives the cause and "none".
        if (c.records == 0) {
            // A run that read nothing says so, and why, in the same box.
            EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::GenerateRDTLog -> [DUT 0] No data read, no log written\n"));
            EXPECT_FALSE(std::filesystem::exists(folder_ / "Rdt_Log_1.bin"));
            ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
            EXPECT_EQ(window_.host.Boxes().back().text, L"Gen RDTLog Fail: " + std::wstring(c.cause) + L"\r\n" +
                                                             folder_.wide() +
                                                             L"Rdt_Log.bin left as it was\r\nThis run's data: none");
        } else {
            // The numbered file holds exactly the finished rounds, the last one at bank 0's
            // default position.
            const auto file = ReadFile(folder_ / "Rdt_Log_1.bin");
            EXPECT_EQ(file.size(), c.records * kRecord);
            EXPECT_TRUE(HoldsRecord(file, c.records - 1, 6, 0));
            EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::GenerateRDTLog -> [DUT 0] What this run wrote is kept in " +
                                 kept + L"\n"));
            ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
            EXPECT_EQ(window_.host.Boxes().back().text, L"Gen RDTLog Fail: log not read whole\r\n" + folder_.wide() +
                                                             L"Rdt_Log.bin left as it was\r\nThis run's data: " + kept);
            EXPECT_EQ(window_.host.Boxes().back().type, MB_OK);
        }
        EXPECT_TRUE(log_.Has(std::wstring(L"MPTestOperationQM4230Nvme::GenerateRDTLog -> [DUT 0] ") + c.log));
        // Depth 0 means every failure path closed the drive it opened.
        EXPECT_EQ(sim::TheBench().Opens(key_).depth, 0);
        // Remove both files so the next case starts from its own older log.
        std::filesystem::remove(LogPath());
        std::filesystem::remove(folder_ / "Rdt_Log_1.bin");
    }
}

// Each refusal happens before any record exists, except the unwritable file, which is only found
// after the first read.
TEST_F(QM4230RdtLogTest, NoLogWithoutAUsableMapAnOpenDriveOrAWritableFile) {
    // Every die-mapping word naming bank 1 four times: no word gives bank 0 a position.
    std::vector<std::pair<std::wstring, std::wstring>> noBank0{{L"0xc58_2_BankNum", L"2"}};
    // Keys follow the fixture's DieMappingKey pattern: k = 15 gives 0x7cc_4_FC_DIE_MAPPING_CE15.
    for (int k = 0; k < 16; ++k)
        noBank0.emplace_back(plat::Format(L"0x%03x_4_FC_DIE_MAPPING_CE%d", 0x790 + 4 * k, k), L"0x1010101");
    struct Case {
        const char* name;
        const char* keys;
        std::vector<std::pair<std::wstring, std::wstring>> fw;
        unsigned executes, opens;
        const wchar_t* log;
        const wchar_t* cause;  // of a refusal before the first record
    };
    // A bank count of 65 is refused at parsing. Counts of 0 and mappings that never name bank 0
    // are refused for having no position.
    const Case cases[] = {
        {"bank count refused", "", {{L"0xc58_2_BankNum", L"65"}}, 0, 0, L"Parse mapping fail\n", L"parse mapping fail"},
        {"no bank", "", {{L"0xc58_2_BankNum", L"0"}}, 0, 0, L"Bank map gives bank 0 no position, no log\n",
         L"bank map gives bank 0 no position"},
        {"no word names bank 0", "", noBank0, 0, 0, L"Bank map gives bank 0 no position, no log\n",
         L"bank map gives bank 0 no position"},
        {"drive not opened", "Fail=NvmeOpenByInst\n", {}, 0, 0, L"Open device fail\n", L"open device fail"},
        // The first record was read: the write failed, not the read, and a box says so.
        {"log not writable", "", {}, 1, 1, L"No file could be made for what this run read\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears configuration values set by the previous case so they do not carry into this one.
        NandFlashConfig::ClearConfigInfo();
        BuildQM4230(c.keys);
        // A folder at the log's path lets the first round's read succeed but makes the file write
        // fail, hence 1 execute and 1 open.
        if (c.executes) std::filesystem::create_directory(LogPath());
        for (const auto& [key, value] : c.fw) SetFw(key, value);
        const std::size_t boxes = window_.host.Boxes().size();
        EXPECT_EQ(qm_->GenerateRDTLog(), 0);
        EXPECT_EQ(Calls("", "NvmeLlfExecute"), c.executes);
        EXPECT_EQ(sim::TheBench().Opens(key_).opens, c.opens);
        // Every case, refusal or write failure, shows exactly one new box.
        ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
        if (c.cause) {
            EXPECT_EQ(window_.host.Boxes().back().text, L"Gen RDTLog Fail: " + std::wstring(c.cause) + L"\r\n" +
                                                             folder_.wide() +
                                                             L"Rdt_Log.bin not written\r\nThis run's data: none");
        }
        EXPECT_TRUE(log_.Has(std::wstring(L"MPTestOperationQM4230Nvme::GenerateRDTLog -> [DUT 0] ") + c.log))
            << plat::WideToNarrow(log_.text);
        // remove_all, since the path may be the folder made above.
        std::filesystem::remove_all(LogPath());
    }
    // These log lines and the last box come from the unwritable case, the last one in the array,
    // where the run's data was "not kept".
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::GenerateRDTLog -> [DUT 0] Log " + folder_.wide() +
                         L"Rdt_Log.bin not made: write file fail\n"));
    EXPECT_TRUE(log_.Has(L"MPTestOperationQM4230Nvme::GenerateRDTLog -> " + folder_.wide() + L"Rdt_Log.bin is a folder\n"));
    ASSERT_FALSE(window_.host.Boxes().empty());
    EXPECT_EQ(window_.host.Boxes().back().text, L"Gen RDTLog Fail: write file fail\r\n" + folder_.wide() +
                                                     L"Rdt_Log.bin not written\r\nThis run's data: not kept");
}

// A first flag of 1 replaces an existing file and then drops to 0. When the file is newly made the
// flag stays 1. With the flag at 0, data is appended.
TEST_F(QM4230RdtLogTest, SavingAppendsUnlessItIsTheFirstRecordOverAnOlderFile) {
    BuildQM4230();
    const std::wstring path = folder_.wide() + L"log.bin";
    const std::vector<std::uint8_t> a(10, 0xA1), b(7, 0xB2);
    const std::uint8_t* pa = a.data();
    const std::uint8_t* pb = b.data();
    int first = 1;
    EXPECT_EQ(qm_->SaveDataToFile(&pa, 10, &first, path), 1);
    EXPECT_EQ(first, 1) << "a file made new replaces nothing";
    // The flag was still 1, so this call replaced the 10 bytes of a with the 7 bytes of b.
    EXPECT_EQ(qm_->SaveDataToFile(&pb, 7, &first, path), 1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(ReadFile(folder_ / "log.bin"), b) << "the older file was replaced";
    EXPECT_EQ(qm_->SaveDataToFile(&pa, 10, &first, path), 1);
    auto both = b;
    both.insert(both.end(), a.begin(), a.end());
    EXPECT_EQ(ReadFile(folder_ / "log.bin"), both);
    // Through a link, the file it names is replaced and the link stays.
    const std::wstring link = folder_.wide() + L"link.bin";
    // A link to log.bin, used to check that replacing goes through to the file the link names.
    std::filesystem::create_symlink(folder_ / "log.bin", folder_ / "link.bin");
    first = 1;
    EXPECT_EQ(qm_->SaveDataToFile(&pa, 10, &first, link), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "link.bin"));
    EXPECT_EQ(ReadFile(folder_ / "log.bin"), a);
    // With the flag now 0, this appends b through the link, so log.bin holds a followed by b.
    EXPECT_EQ(qm_->SaveDataToFile(&pb, 7, &first, link), 1);
    both = a;
    both.insert(both.end(), b.begin(), b.end());
    // A null buffer, a negative length or a missing folder each return 0. The final read shows
    // none of them touched log.bin.
    EXPECT_EQ(qm_->SaveDataToFile(nullptr, 10, &first, path), 0);
    EXPECT_EQ(qm_->SaveDataToFile(&pa, -1, &first, path), 0);
    EXPECT_EQ(qm_->SaveDataToFile(&pa, 10, &first, folder_.wide() + L"missing/log.bin"), 0);
    EXPECT_EQ(ReadFile(folder_ / "log.bin"), both);
}

}  // namespace
