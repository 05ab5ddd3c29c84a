// Downloads into a simulated drive: block placement, read-back compare and its failures,
// the configuration image's serial field, the FC tables, and the whole "LLFInit" action.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "operation/NandFlashConfig.h"
#include "tests/operation/OperationFixture.h"
#include "simulator/windows/TreeSchedule.h"
#include "tests/support/FileSizeLimit.h"

namespace {

using optest::OperationTest;
using optest::Pattern;
using optest::WriteFile;

// The address every family here downloads its RAM code to; blocks of 512 bytes follow it, so the
// second block starts at 0x80100200, the address the failure texts below name.
constexpr std::uint32_t kRam = 0x80100000;

class DownloadTest : public OperationTest {
protected:
    // Counts block writes under both library names, so one number covers the SATA families and the
    // NVMe ones.
    unsigned Writes() const { return Calls("VaWriteBlk", "NvmeWriteBlk"); }
    // How often the simulated bench opened the drive behind key_; a count of zero shows a refusal
    // was decided before the drive was touched.
    unsigned Opens() const { return sim::TheBench().Opens(key_).opens; }
    // Builds the path the way the operation prints it, so the log and info lines below can be
    // compared as whole strings.
    std::wstring Path(const std::string& name) const { return folder_.wide() + plat::NarrowToWide(name); }
};

// 1000 bytes take two blocks: 512, then 488 padded with 24 zeros to fill the second block to 1024.
TEST_F(DownloadTest, AThousandByteRamCodeGoesAsTwoBlocksPaddedWithZeros) {
    Build(optest::kQM4340Sata);
    const auto code = Pattern(1000, 1);
    WriteFile(folder_ / "banka1_llf.ram", code);
    EXPECT_EQ(op_->DownloadBanka1(), 1);
    EXPECT_EQ(Writes(), 2u);
    EXPECT_EQ(Memory(kRam, 1000), code);
    EXPECT_EQ(Memory(kRam + 1000, 24), std::vector<std::uint8_t>(24, 0));
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download banka1  -> Pass");
    EXPECT_TRUE(log_.Has(L"MPTestOperation::DownloadBanka1 [DUT 0] File path: " + Path("banka1_llf.ram") + L"\n"));
    EXPECT_EQ(window_.sink.Numbers(),
              (std::vector<std::uint32_t>{WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING}));
}

TEST_F(DownloadTest, AMismatchInTheSecondBlockStopsTheTransferThere) {
    // 0x80100205 lies in the second block (0x80100200 to 0x801003FF), so the first block's
    // read-back passes and the second's does not; 1500 bytes would need a third block, at
    // 0x80100400.
    Build(optest::kQM4340Sata, "CorruptRead=0x80100205\n");
    WriteFile(folder_ / "banka1_llf.ram", Pattern(1500, 2));
    EXPECT_EQ(op_->DownloadBanka1(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download banka1  -> Compare block(0x80100200) fail");
    EXPECT_EQ(Writes(), 2u) << "no third block";
    EXPECT_EQ(window_.sink.Numbers().back(), WM_STOP_WAITING);
}

// Each fault names the call and which of its calls fails, and the step's text must name the block
// that call was for.
TEST_F(DownloadTest, FailedWritesAndReadsNameTheirBlock) {
    struct Case {
        const char* fault;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"Fail=VaWriteBlk@2\n", L"-- Step 00 -- Download banka1  -> Write block(0x80100200) fail"},
        {"Fail=VaReadBlk@1\n", L"-- Step 00 -- Download banka1  -> Read block(0x80100000) fail"},
        {"Fail=VaOpenByInst\n", L"-- Step 00 -- Download banka1  -> Open device fail"},
    };
    for (const Case& c : cases) {
        // SCOPED_TRACE puts the fault on any failure from this iteration, since all three cases
        // share one test.
        SCOPED_TRACE(c.fault);
        Build(optest::kQM4340Sata, c.fault);
        // The sink keeps messages across builds; clearing it stops one case's messages from
        // reaching the next.
        window_.sink.Clear();
        // 1024 bytes fill exactly two blocks, so the second write (Fail=VaWriteBlk@2) is the one
        // at 0x80100200.
        WriteFile(folder_ / "banka1_llf.ram", Pattern(1024, 3));
        EXPECT_EQ(op_->DownloadBanka1(), 0);
        EXPECT_EQ(LastInfo(), c.text);
    }
}

// A missing file and an empty one both fail the file check with the same text; the serial field
// needs bytes to fill, so an empty configuration image is refused too.
TEST_F(DownloadTest, AMissingOrEmptyFileFailsBeforeTheDriveIsOpened) {
    Build(optest::kQM4340Sata);
    EXPECT_EQ(op_->DownloadBanka1File(Path("none.ram")), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download banka1  -> Check file(" + Path("none.ram") + L") fail");
    WriteFile(folder_ / "empty.ram", {});
    EXPECT_EQ(op_->DownloadBanka1File(Path("empty.ram")), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download banka1  -> Check file(" + Path("empty.ram") + L") fail");
    WriteFile(folder_ / "config.bin", {});
    EXPECT_EQ(op_->DownloadConfig(), 0) << "an empty image has no serial field to fill";
    EXPECT_EQ(Opens(), 0u);
    // Each of the three refusals posts one device-info update and no start or stop message, so the
    // file check comes before the step's waiting begins.
    EXPECT_EQ(window_.sink.Numbers(), std::vector<std::uint32_t>(3, WM_UPDATE_DEVICE_INFO));
}

TEST_F(DownloadTest, TheConfigurationImageGetsTheChosenSerialNumber) {
    Build(optest::kQM4340Sata);
    const auto image = Pattern(4096, 4);
    WriteFile(folder_ / "config.bin", image);
    const char serial[] = "VXSERIAL0123456789ABCDEF";  // 24 characters, no terminator kept
    // The operation reads the serial from m_fwSetting, so copying the 24 characters there is what
    // puts them into the image.
    std::copy(serial, serial + 24, op_->m_fwSetting.serialNum);
    const auto before = clock_.clock().NowMs();
    // The step index only changes the step's number in the info text, here "Step 01".
    op_->m_nStepIndex = 1;
    EXPECT_EQ(op_->DownloadConfig(), 1);
    // 4096 bytes are eight blocks, and the fake clock advances 10 ms before each read-back, which
    // makes 80 ms in all.
    EXPECT_EQ(clock_.clock().NowMs() - before, 8u * 10u) << "10 ms between each write and its read";
    auto expected = image;
    // The 24 characters land from offset 0x40 to 0x57; the rest of the image goes down as it was
    // in the file.
    std::copy(serial, serial + 24, expected.begin() + 0x40);
    EXPECT_EQ(Memory(optest::kQM4340Sata.config, 4096), expected);
    EXPECT_EQ(LastInfo(), L"-- Step 01 -- Load Configure File  -> Pass");
    // Unlike the RAM code download, this step logs no file path line.
    EXPECT_FALSE(log_.Has(L"MPTestOperation::DownloadConfig [DUT 0] File path"));
}

TEST_F(DownloadTest, FcTablesFollowEachOtherAndTheSeedSitsBehindTheIndexTable) {
    Build(optest::kQM4340Sata);
    // FcTables writes the four table files (parser, sequencer, index, seed) and returns their
    // bytes; they land one after another from fc, at offsets 0, 700, 1000 and 1512.
    const auto t = FcTables(700, 300, 512, 100);
    const std::uint32_t fc = optest::kQM4340Sata.fcTables;
    EXPECT_EQ(op_->DownloadFcTables(), 1);
    EXPECT_EQ(Memory(fc, 700), t[0]);
    EXPECT_EQ(Memory(fc + 700, 300), t[1]);
    EXPECT_EQ(Memory(fc + 1000, 512), t[2]);
    EXPECT_EQ(Memory(fc + 1512, 100), t[3]);
    // Five writes: two blocks for the 700-byte table and one each for the tables of 300, 512 and
    // 100 bytes.
    EXPECT_EQ(Writes(), 5u);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download FC Table  -> Pass");
    // The 700-byte table's second block starts at fc + 0x200 = 0x8011E200.
    EXPECT_TRUE(log_.Has(L"MPTestOperation::WriteMultiBlocks -> Download complete 1/2, addr: 0x8011e200.\n"));
}

TEST_F(DownloadTest, AnIndexTableTheSeedWouldOverwriteFailsTheStep) {
    Build(optest::kQM4340Sata);
    // The index table starts at fc + 1000, so 513 bytes would end at fc + 1513 and run one byte
    // into the seed table at fc + 1512.
    FcTables(700, 300, 513, 100);
    EXPECT_EQ(op_->DownloadFcTables(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download FC Table  ->Download index tables fail.");
    // The overlap is found from the files' sizes alone; no drive is opened.
    EXPECT_EQ(Opens(), 0u);
}

TEST_F(DownloadTest, AMissingSeedTableIsNamedBeforeTheDriveIsOpened) {
    Build(optest::kQM4340Sata);
    FcTables(700, 300, 512, 100);
    // FcTables wrote seed_table.bin with the others; removing only it shows the file check names
    // the table that is missing.
    std::filesystem::remove(folder_ / "seed_table.bin");
    EXPECT_EQ(op_->DownloadFcTables(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download FC Table  -> Check file(" + Path("seed_table.bin") + L") fail");
    EXPECT_EQ(Opens(), 0u);
}

TEST_F(DownloadTest, AFailedTableNamesWhichTable) {
    // The fourth write is the index table's one block at fc + 1000 = 0x8011E3E8, after the parser
    // table's two blocks and the sequencer table's one; both the step text and the log name that
    // table.
    Build(optest::kQM4340Sata, "Fail=VaWriteBlk@4\n");
    FcTables(700, 300, 512, 100);
    EXPECT_EQ(op_->DownloadFcTables(), 0);
    EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download FC Table  ->Download index tables fail.");
    EXPECT_TRUE(log_.Has(L"MPTestOperation::WriteMultiBlocks -> Write block: 0x8011e3e8 fail"));
}

TEST_F(DownloadTest, AFamilyWithoutAnFcTableAddressSkipsTheTables) {
    // QM4120 over NVMe has no FC table address, so the step passes at once: nothing opened,
    // written or posted, only a log line.
    Build(optest::kQM4120Nvme);
    EXPECT_EQ(op_->DownloadFcTables(), 1);
    EXPECT_EQ(Writes(), 0u);
    EXPECT_EQ(Opens(), 0u);
    EXPECT_TRUE(window_.sink.Messages().empty());
    EXPECT_TRUE(log_.Has(L"No FC table address for this family, FC tables skipped\n"));
}

TEST_F(DownloadTest, WriteMultiBlocksComparesOnlyTheBytesItWasGiven) {
    // 700 bytes from 0x90000000 fill block 1 and 188 bytes of block 2 (0x90000200 to 0x900002BB);
    // the corrupted byte at 0x90000300 is past them.
    Build(optest::kQM4340Sata, "CorruptRead=0x90000300\n");  // in block 2, beyond its 188 bytes
    const auto data = Pattern(700, 5);
    // WriteMultiBlocks is called directly here, outside a step, so the drive is opened and closed
    // around the calls by hand.
    ASSERT_EQ(ssd_->DeviceOpen(), 1);
    EXPECT_EQ(op_->WriteMultiBlocks(0x90000000, 700, data.data()), 1);
    EXPECT_EQ(Writes(), 2u);
    // Started at 0x90000100, the 700 bytes run to 0x900003BB and take in the corrupted byte.
    EXPECT_EQ(op_->WriteMultiBlocks(0x90000100, 700, data.data()), 0) << "now the byte is inside";
    EXPECT_TRUE(log_.Has(L"MPTestOperation::WriteMultiBlocks -> Block data: 0x90000300 compare fail"));
    // From 0xFFFFFF00 only 256 bytes fit below 2^32; the other 444 would pass the top of the
    // 32-bit address space.
    EXPECT_EQ(op_->WriteMultiBlocks(0xFFFFFF00, 700, data.data()), 0) << "past the top of memory";
    ASSERT_EQ(ssd_->DeviceClose(), 1);
}

// Passes every message on to the recorded window and, when the step begins (the file's
// size taken, its bytes not yet read), changes the file once.
class ChangeAtStepBegin : public IMainWindowSink {
public:
    // next_ is kept by reference, so the wrapped sink must outlive this one; change_ is moved in
    // and run at most once.
    ChangeAtStepBegin(IMainWindowSink& next, std::function<void()> change) : next_(next), change_(std::move(change)) {}
    void PostMessage(WindowMessage message) override {
        // std::exchange empties change_ before calling it, so later WM_START_WAITING messages pass
        // straight through; the change happens before the message goes on, while the step has not
        // yet read the bytes.
        if (message.message == WM_START_WAITING && change_) std::exchange(change_, nullptr)();
        next_.PostMessage(std::move(message));
    }

private:
    IMainWindowSink& next_;
    std::function<void()> change_;
};

// The RAM code's size and its bytes are one file's: one replaced while the step begins
// goes down as it was when its size was taken, whole; one that grew or shrank in place
// is refused, with a log line, before a block is written.  The base's download and the
// QM4230's own.
TEST_F(DownloadTest, ARamCodeChangedAfterItsSizeWasTakenNeverGoesDownInPart) {
    enum class Change { Replaced, Grew, Shrank };
    struct Case {
        const char* what;
        Change change;
        std::size_t newSize;
        // nullptr marks a change the download must survive and pass.
        const wchar_t* line;  // the log line of a refusal
    };
    const Case cases[] = {
        {"replaced by a longer file", Change::Replaced, 1500, nullptr},
        {"replaced by a shorter file", Change::Replaced, 600, nullptr},
        {"grew in place", Change::Grew, 1500, L"grew past its 1000 bytes since its size was taken\n"},
        {"shrank in place", Change::Shrank, 600, L"shrank to 600 bytes since its size, 1000, was taken\n"},
    };
    // Each change runs against both downloads: the base's, built from kQM4340Sata, and the
    // QM4230's own, built by the worker's table with device type 4 and edition 2.
    for (const bool qm4230 : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(qm4230 ? "QM4230: " : "base: ") + c.what);
            if (qm4230) BuildByTable("QM4230", "NVMe", 4, 2);
            else Build(optest::kQM4340Sata);
            // An ASSERT inside a build helper only leaves the helper, so the test checks for a
            // fatal failure itself before going on.
            ASSERT_FALSE(HasFatalFailure());
            const auto code = Pattern(1000, 3);
            // The new contents use a different seed than the RAM code, so any of their bytes in
            // memory would fail the compare against code.
            const auto other = Pattern(c.newSize, 8);
            const std::filesystem::path file = folder_ / "banka1_llf.ram";
            WriteFile(file, code);
            // The lambda takes c, other, file and code by reference; they all live until
            // DownloadBanka1 has returned.
            ChangeAtStepBegin sink(window_.sink, [&] {
                if (c.change == Change::Replaced) {
                    WriteFile(folder_ / "new.ram", other);
                    // A rename gives the path to another file; the first file, already open, keeps
                    // its 1000 bytes.
                    std::filesystem::rename(folder_ / "new.ram", file);
                } else if (c.change == Change::Grew) {
                    // Appends other's bytes from offset 1000 on, so the same file grows to 1500
                    // bytes in place.
                    std::ofstream(file, std::ios::binary | std::ios::app)
                        .write(reinterpret_cast<const char*>(other.data() + code.size()),
                               static_cast<std::streamsize>(other.size() - code.size()));
                } else {
                    // Cuts the same file down to 600 bytes in place.
                    std::filesystem::resize_file(file, c.newSize);
                }
            });
            // The operation posts to this sink for this one call; the recorded sink is put back
            // right after, before the stack-local sink goes out of scope.
            op_->m_pMainWnd.sink = &sink;
            // Cleared so log_.Has sees only this iteration's lines.
            log_.Clear();

            const int result = op_->DownloadBanka1();
            op_->m_pMainWnd.sink = &window_.sink;
            if (!c.line) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(Memory(kRam, 1000), code) << "the file whose size was taken";
                EXPECT_EQ(Memory(kRam + 1000, 24), std::vector<std::uint8_t>(24, 0));
                // For the longer replacement, its 500 extra bytes would have reached the block at
                // kRam + 1024; zeros there show only the 1000 bytes whose size was taken went
                // down.
                EXPECT_EQ(Memory(kRam + 1024, 512), std::vector<std::uint8_t>(512, 0)) << "nothing past its size";
            } else {
                EXPECT_EQ(result, 0);
                EXPECT_TRUE(log_.Has(L"MPTestOperation::ReadDataFromFile -> File " + Path("banka1_llf.ram") + L" " +
                                     c.line))
                    << plat::WideToNarrow(log_.text);
                EXPECT_EQ(LastInfo(), L"-- Step 00 -- Download banka1  -> Get data from file(" + Path("banka1_llf.ram") +
                                          L") fail");
                // No write at all: the refusal comes while reading the file, before any block is
                // written.
                EXPECT_EQ(Writes(), 0u);
            }
        }
    }
}

TEST_F(DownloadTest, PageShiftIsTheRoundedUpLogarithm) {
    Build(optest::kQM4340Sata);
    const std::pair<int, int> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {6, 3}, {64, 6}, {256, 8}, {257, 9}};
    // The shift is the rounded-up base-2 logarithm: 0 and 1 give 0, 6 gives 3 because 4 < 6 <= 8,
    // and 257 gives 9 because it is one past 2^8.
    for (const auto& [pages, shift] : cases) EXPECT_EQ(op_->GetPageShift(pages), shift) << pages;
    EXPECT_TRUE(log_.Has(L"MPTestOperation::GetPageShift -> [DUT 0] Page num: 6, page shift: 3\n"));
}

TEST_F(DownloadTest, FileHelpers) {
    WriteFile(folder_ / "f.bin", Pattern(10, 6));
    unsigned size = 0;
    // GetFileSize reports its result through the pointer and returns 1 on success.
    EXPECT_EQ(MPTestOperation::GetFileSize(Path("f.bin"), &size), 1);
    EXPECT_EQ(size, 10u);
    EXPECT_EQ(MPTestOperation::GetFileSize(folder_.wide(), &size), 0) << "a folder is no file";
    std::vector<std::uint8_t> buffer(11);
    EXPECT_EQ(MPTestOperation::ReadDataFromFile(Path("f.bin"), buffer.data(), 10), 1);
    // ReadDataFromFile fails when the file holds fewer bytes than asked, here 10 against 11.
    EXPECT_EQ(MPTestOperation::ReadDataFromFile(Path("f.bin"), buffer.data(), 11), 0) << "shorter than asked";
    // CompareBuffer returns 1 when the first n bytes match: "abc" and "abd" agree in two bytes,
    // not three.
    EXPECT_EQ(MPTestOperation::CompareBuffer("abc", "abd", 2), 1);
    EXPECT_EQ(MPTestOperation::CompareBuffer("abc", "abd", 3), 0);
}

// ---- the "LLFInit" action ----

class LlfInitAction : public DownloadTest {
protected:
    // The LLF configuration and the five files of the firmware folder.
    void WriteFirmwareFolder() {
        // Keeps the RAM code's bytes so the tests can compare them with the drive's memory.
        ramCode_ = WriteLlfConfigAndRamCode();
        tables_ = FcTables(700, 300, 512, 100);
        // Loads the INI into NandFlashConfig's shared configuration, which TearDown clears again.
        ASSERT_EQ(NandFlashConfig::ReadConfigInfoFromIni(Path("llf_config.ini")), 1);
    }
    void TearDown() override {
        {
            // The shared configuration is cleared under g_csIniConfig, the lock it is kept under,
            // so it does not carry into the next test.
            plat::CriticalSectionLock lock(g_csIniConfig);
            NandFlashConfig::ClearConfigInfo();
        }
        DownloadTest::TearDown();
    }
    std::vector<std::uint8_t> ramCode_;
    std::vector<std::vector<std::uint8_t>> tables_;
};

TEST_F(LlfInitAction, ARunOnASimulatedDriveLeavesTheFilesInItsMemory) {
    WriteFirmwareFolder();
    // Built after the folder is written, so the operation takes up the configuration just loaded.
    Build(optest::kQM4340Sata, "LlfPolls=3\n");
    EXPECT_EQ(op_->m_nLlfInitTimeout, 20000) << "the loaded configuration's timeout";
    const auto start = clock_.clock().NowMs();
    EXPECT_EQ(op_->DownloadFileAndLLFInit(), 1);

    // The action makes config.bin itself from the INI; it is 4096 bytes.
    const auto image = optest::ReadFile(folder_ / "config.bin");
    ASSERT_EQ(image.size(), 4096u);
    // The file holds the INI's serial, while m_fwSetting has no serial chosen, so the drive gets
    // 24 zeros at 0x40 in its place (0x40 to 0x57).
    EXPECT_EQ(image[0x40], 'V') << "the INI's serial is in the file";
    auto expected = image;
    std::fill(expected.begin() + 0x40, expected.begin() + 0x58, 0);
    const std::uint32_t config = optest::kQM4340Sata.config, fc = optest::kQM4340Sata.fcTables;
    EXPECT_EQ(Memory(config, 4096), expected) << "zeros at 0x40: no serial was chosen";
    EXPECT_EQ(Memory(kRam, 1000), ramCode_);
    EXPECT_EQ(Memory(fc, 700), tables_[0]);
    EXPECT_EQ(Memory(fc + 700, 300), tables_[1]);
    EXPECT_EQ(Memory(fc + 1000, 512), tables_[2]);
    EXPECT_EQ(Memory(fc + 1512, 100), tables_[3]);

    ASSERT_EQ(window_.host.Boxes().size(), 1u);
    EXPECT_EQ(window_.host.Boxes()[0].text, L"LLF Init Done");
    EXPECT_EQ(window_.host.Boxes()[0].type, MB_OK);
    // One value per step, 25 to 100, then 0 once the action is done.
    EXPECT_EQ(window_.host.Progress(), (std::vector<int>{25, 50, 75, 100, 0}));
    std::vector<std::uint32_t> perStep = {WM_START_WAITING, WM_UPDATE_DEVICE_INFO, WM_STOP_WAITING};
    std::vector<std::uint32_t> sequence;
    // Four steps, each posting start, device info and stop in that order.
    for (int i = 0; i < 4; ++i) sequence.insert(sequence.end(), perStep.begin(), perStep.end());
    EXPECT_EQ(window_.sink.Numbers(), sequence);
    EXPECT_EQ(Texts(WM_START_WAITING),
              (std::vector<std::wstring>{L"-- Step 00 -- Download banka1  ->", L"-- Step 01 -- Load Configure File  ->",
                                         L"-- Step 02 -- Download FC Table  ->", L"-- Step 03 -- Llf Init ->"}));
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO).back(), L"-- Step 03 -- Llf Init -> Pass");
    // The action puts the step index back to 0 when it ends.
    EXPECT_EQ(op_->m_nStepIndex, 0);
    // Three step pauses, the config's ten-millisecond settles, the wait and four polls.
    EXPECT_EQ(clock_.clock().NowMs() - start, 3u * 1000u + 8u * 10u + 5u + 4u * 2000u);
}

// A main window on which the user chooses another LLF configuration the moment the
// action reports its first download done.
class BrowsingHost : public dctest::RecordingHost {
public:
    // Records the value first, then browses once; 25 is posted when the RAM code step has passed,
    // before the FC tables are read.
    void SetProgress(int percent) override {
        RecordingHost::SetProgress(percent);
        if (percent == 25 && !browseTo_.empty()) {
            SetLlfConfig(browseTo_ + L"llf_config.ini", browseTo_);
            // Cleared so the browse happens once, in the first action only.
            browseTo_.clear();
        }
    }
    std::wstring browseTo_;
};

TEST_F(LlfInitAction, ABrowseDuringTheActionChangesOnlyTheNextAction) {
    WriteFirmwareFolder();
    const std::filesystem::path other = folder_ / "other";
    std::filesystem::create_directory(other);
    // The other folder gets its own LLF configuration, so the browse has a whole configuration to
    // switch to.
    dctest::WriteLlfFolder(other);
    const char* names[] = {"parser_table.bin", "sequencer_table.bin", "parser_sequencer_index_table.bin",
                           "seed_table.bin"};
    std::vector<std::vector<std::uint8_t>> otherTables;
    for (unsigned i = 0; i < 4; ++i) {
        // Same sizes as the first folder's tables, so they land at the same addresses, but with
        // other seeds, so memory shows which folder's tables went down.
        otherTables.push_back(Pattern(tables_[i].size(), 40 + i));
        WriteFile(other / names[i], otherTables.back());
    }
    Build(optest::kQM4340Sata, "LlfPolls=3\n");
    BrowsingHost host;
    host.SetLlfConfig(Path("llf_config.ini"), folder_.wide());
    // The trailing separator is needed because SetProgress joins browseTo_ and "llf_config.ini"
    // directly.
    host.browseTo_ = plat::NarrowToWide(other.string()) + L"/";
    SetMainWindow({&window_.sink, &host});
    // InitOperation runs once the host holds the first folder's configuration.
    op_->InitOperation();

    const std::uint32_t fc = optest::kQM4340Sata.fcTables;
    EXPECT_EQ(op_->DownloadFileAndLLFInit(), 1);
    EXPECT_EQ(Memory(kRam, 1000), ramCode_);
    // The browse came at 25%, before the FC table step, yet the tables come from the starting
    // folder.
    EXPECT_EQ(Memory(fc, 700), tables_[0]) << "the tables of the folder the action started with";
    EXPECT_EQ(Memory(fc + 1512, 100), tables_[3]);
    EXPECT_EQ(host.Boxes().back().text, L"LLF Init Done");

    // The second action passes too, now with the browsed folder's tables.
    EXPECT_EQ(op_->DownloadFileAndLLFInit(), 1);
    EXPECT_EQ(Memory(fc, 700), otherTables[0]) << "the next action takes the new choice";
    EXPECT_EQ(Memory(fc + 1512, 100), otherTables[3]);
    // Puts back the fixture's host before the local BrowsingHost goes out of scope.
    SetMainWindow({&window_.sink, &window_.host});
}

// A drive of a family with FC tables, its object built by the worker's table.
struct FamilyKind {
    const char* name;
    const char* family;
    const char* bus;
    int deviceType;
    int edition;
    // The configuration image's address and the FC tables' address; 0 for fcTables marks a family
    // without tables.
    std::uint32_t config, fcTables;
};
// 0x8810C000 - 0x88102040 = 0x9FC0, the 40,896 bytes the QM4230 leaves for its tables.
constexpr FamilyKind kQM4230{"QM4230", "QM4230", "NVMe", 4, 2, 0x8810C000, 0x88102040};
// Between kRam and 0x8011E000 lie 0x1E000 = 122,880 bytes for the RAM code.
constexpr FamilyKind kVersionA{"QM4340 A", "QM4340", "SATA", 2, 0, 0xAFF06000, 0x8011E000};
constexpr FamilyKind kVersionB{"QM4340 B", "QM4340", "SATA", 2, 1, 0xAFF06000, 0x8011E000};
constexpr FamilyKind kQM4450{"QM4450", "QM4450", "SATA", 3, 0, 0x8021F000, 0x8011E000};

TEST_F(LlfInitAction, AFileThatWouldReachTheNextAreaIsRefusedBeforeItIsWritten) {
    // QM4230 keeps 40,896 bytes for the FC tables below its image, the QM4340 family and
    // the QM4450 122,880 for the RAM code below the tables.  What counts is the end of the
    // last block, written whole.
    struct Case {
        const char* what;
        FamilyKind kind;
        std::size_t ramCode;
        std::array<std::size_t, 4> fcTables;
        // The expected last step text; nullptr means the action must pass.
        const wchar_t* refusal;  // the step's text; none: the action passes
    };
    // A RAM code that is too big fails at its file check in step 00, the same text for each
    // family.
    const std::wstring ram = L"-- Step 00 -- Download banka1  -> Check file(" + Path("banka1_llf.ram") + L") fail";
    // For the QM4230: 39,360 + 3 × 512 = 40,896 ends exactly at the image; with a seed of 400 at
    // 40,484 its padded block ends at 40,996, past 40,896; with 40,000 and 1000 the sequencer
    // table's end at 41,000 is already past it. A RAM code of 122,881 bytes needs a 241st block,
    // ending at 123,392.
    const std::vector<Case> cases = {
        {"tables that end at the image", kQM4230, 1000, {39360, 512, 512, 512}, nullptr},
        {"a seed table whose padding reaches the image", kQM4230, 1000, {39460, 512, 512, 400},
         L"-- Step 02 -- Download FC Table  ->Download seed tables fail."},
        {"42,612 bytes of tables", kQM4230, 1000, {40000, 1000, 512, 1100},
         L"-- Step 02 -- Download FC Table  ->Download sequencer tables fail."},
        {"a RAM code that ends at the tables", kVersionA, 122880, {700, 300, 512, 100}, nullptr},
        {"a RAM code of 130,000 bytes", kVersionA, 130000, {700, 300, 512, 100}, ram.c_str()},
        {"a RAM code of 130,000 bytes", kVersionB, 130000, {700, 300, 512, 100}, ram.c_str()},
        {"a RAM code of 130,000 bytes", kQM4450, 130000, {700, 300, 512, 100}, ram.c_str()},
        {"one byte more than the area", kQM4450, 122881, {700, 300, 512, 100}, ram.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind.name) + ": " + c.what);
        // Rewrites the INI and the default files; the RAM code and tables written next replace
        // them with this case's sizes.
        WriteFirmwareFolder();
        const auto ramCode = Pattern(c.ramCode, 7);
        WriteFile(folder_ / "banka1_llf.ram", ramCode);
        const auto tables = FcTables(c.fcTables[0], c.fcTables[1], c.fcTables[2], c.fcTables[3]);
        BuildByTable(c.kind.family, c.kind.bus, c.kind.deviceType, static_cast<std::uint8_t>(c.kind.edition),
                     "LlfPolls=3\nEdition=" + std::to_string(c.kind.edition) + "\n");
        ASSERT_FALSE(HasFatalFailure());
        window_.sink.Clear();
        log_.text.clear();
        // Boxes and progress accumulate over the loop, so this case's are counted from these
        // marks.
        const std::size_t boxes = window_.host.Boxes().size(), steps = window_.host.Progress().size();
        // Returns only the progress values posted during this case.
        auto progress = [&] {
            const std::vector<int> all = window_.host.Progress();
            return std::vector<int>(all.begin() + static_cast<std::ptrdiff_t>(steps), all.end());
        };

        EXPECT_EQ(op_->DownloadFileAndLLFInit(), c.refusal ? 0 : 1);
        const std::uint32_t fc = c.kind.fcTables;
        auto image = optest::ReadFile(folder_ / "config.bin");
        ASSERT_EQ(image.size(), 4096u);
        // No serial is chosen, so the drive's copy has zeros where the file holds the INI's
        // serial.
        std::fill(image.begin() + 0x40, image.begin() + 0x58, 0);
        if (!c.refusal) {
            ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
            EXPECT_EQ(window_.host.Boxes().back().text, L"LLF Init Done");
            EXPECT_EQ(Memory(kRam, c.ramCode), ramCode);
            EXPECT_EQ(Memory(fc, c.fcTables[0]), tables[0]) << "the tables after the whole RAM code";
            // The seed table sits behind an index table of 512 bytes, which every passing case
            // has.
            EXPECT_EQ(Memory(fc + c.fcTables[0] + c.fcTables[1] + 512, c.fcTables[3]), tables[3]);
            EXPECT_EQ(Memory(c.kind.config, 4096), image) << "the image after the whole tables";
            continue;
        }
        EXPECT_EQ(window_.host.Boxes().size(), boxes) << "no LLF Init Done";
        EXPECT_EQ(LastInfo(), c.refusal);
        EXPECT_TRUE(log_.Has(L" reach the next area at 0x"));
        // Only the RAM code cases go past 122,880 bytes; those fail at step 00 before any
        // progress, and the rest fail at the FC table step after the RAM code and image passed.
        if (c.ramCode > 122880) {
            EXPECT_EQ(Memory(kRam, 512), std::vector<std::uint8_t>(512, 0)) << "nothing of the RAM code written";
            EXPECT_TRUE(progress().empty());
        } else {
            EXPECT_EQ(Memory(fc, 512), std::vector<std::uint8_t>(512, 0)) << "nothing of the tables written";
            EXPECT_EQ(Memory(c.kind.config, 4096), image) << "the image as it was written";
            // The RAM code and configuration steps posted 25 and 50; the refused table step posts
            // nothing.
            EXPECT_EQ(progress(), (std::vector<int>{25, 50}));
        }
    }
}

TEST_F(LlfInitAction, AFamilyWithoutFcTablesRunsThreeSteps) {
    WriteFirmwareFolder();
    Build(optest::kQM4120Nvme);
    EXPECT_EQ(op_->DownloadFileAndLLFInit(), 1);
    EXPECT_EQ(window_.host.Progress(), (std::vector<int>{25, 50, 75, 100, 0}));
    EXPECT_EQ(window_.sink.Numbers().size(), 9u);
    EXPECT_EQ(Texts(WM_START_WAITING).back(), L"-- Step 03 -- Llf Init ->");
    // The QM4120 image gets these four bytes at offset 0x790 from the configuration.
    EXPECT_EQ(Memory(optest::kQM4120Nvme.config + 0x790, 4), (std::vector<std::uint8_t>{0x02, 0x0A, 0x04, 0x0E}));
}

TEST_F(LlfInitAction, ADriveNotInLlfModeGetsOnlyTheBox) {
    WriteFirmwareFolder();
    Build(optest::kQM4340Sata, "Mode=normal\n");
    EXPECT_EQ(op_->DownloadFileAndLLFInit(), 0);
    ASSERT_EQ(window_.host.Boxes().size(), 1u);
    EXPECT_EQ(window_.host.Boxes()[0].text, L"Not LLF Mode");
    EXPECT_FALSE(std::filesystem::exists(folder_ / "config.bin"));
    EXPECT_EQ(Writes(), 0u);
    EXPECT_TRUE(window_.sink.Messages().empty());
    EXPECT_TRUE(window_.host.Progress().empty());
}

// Without "config.bin" there is nothing to initialise: whatever the family (the action is
// the base's for all), the user gets the action's failure box before anything reaches the
// drive, and the log says which of the image's three steps failed: its new file could not
// be made (the library is never called), the library's conversion failed, or the image
// could not take config.bin's place.
TEST_F(LlfInitAction, AConfigurationImageThatCannotBeMadeEndsInTheFailBox) {
    // Both QM4120 kinds have no FC table address, given as 0.
    constexpr FamilyKind kQM4120NvmeKind{"QM4120 NVMe", "QM4120", "NVMe", 0, 2, 0x8021F000, 0};
    constexpr FamilyKind kQM4120SataKind{"QM4120 SATA", "QM4120", "SATA", 1, 2, 0x8021F000, 0};
    enum class Setup { Fault, NoIni, Folder, TakenMeanwhile };
    struct Cause {
        const char* what;
        Setup setup;
        const wchar_t* line;  // after "MPTestOperation::DownloadFileAndLLFInit -> [DUT 0] "
        bool converted;       // the library was called
    };
    const std::wstring bin = Path("config.bin");
    const std::wstring noNewFile = L"No new file can be made for " + bin + L"\n";
    const std::wstring notReplaced = L"The new image could not take the place of " + bin + L"\n";
    const Cause causes[] = {
        {"the conversion fails", Setup::Fault, L"NvmeConfigToBin(", true},
        {"no configuration file", Setup::NoIni, L"NvmeConfigToBin(", true},
        {"config.bin is a folder", Setup::Folder, noNewFile.c_str(), false},
        {"a folder takes config.bin's name while the image is made", Setup::TakenMeanwhile, notReplaced.c_str(),
         true},
    };
    // The same four causes for each of the six families.
    for (const FamilyKind& kind : {kQM4120NvmeKind, kQM4120SataKind, kQM4230, kVersionA, kVersionB, kQM4450}) {
        for (const Cause& cause : causes) {
            SCOPED_TRACE(std::string(kind.name) + ": " + cause.what);
            if (cause.setup != Setup::NoIni) WriteFirmwareFolder();
            BuildByTable(kind.family, kind.bus, kind.deviceType, static_cast<std::uint8_t>(kind.edition),
                         "LlfPolls=3\nEdition=" + std::to_string(kind.edition) + "\n");
            ASSERT_FALSE(HasFatalFailure());
            // remove_all also takes away a config.bin folder left by an earlier iteration.
            std::filesystem::remove_all(folder_ / "config.bin");
            // Every library call runs the bench's due changes first: at the first one after
            // the image's new file appeared beside config.bin, the conversion, a folder takes
            // config.bin's name.
            std::vector<std::string> names;
            // Reschedules itself at the same moment until the folder's listing differs from the
            // snapshot in names, which happens once the image's new file exists, then puts a
            // folder where config.bin would go.
            std::function<void()> takeTheName = [&] {
                if (dctest::Names(folder_.path()) == names) {
                    sim::TheTreeSchedule().At(Now(), takeTheName);
                    return;
                }
                std::filesystem::create_directory(folder_ / "config.bin");
            };
            switch (cause.setup) {
                case Setup::Fault: ASSERT_TRUE(sim::TheBench().AddFault(key_, "NvmeConfigToBin")); break;
                case Setup::NoIni: std::filesystem::remove(folder_ / "llf_config.ini"); break;
                // A folder named config.bin stops the image's new file from being made, so the
                // library is never reached.
                case Setup::Folder: std::filesystem::create_directory(folder_ / "config.bin"); break;
                case Setup::TakenMeanwhile: sim::TheTreeSchedule().At(Now(), takeTheName); break;
            }
            // The listing taken after the setup, so both the folder check and takeTheName compare
            // against what was there before the action.
            names = dctest::Names(folder_.path());
            window_.sink.Clear();
            log_.text.clear();
            const std::size_t boxes = window_.host.Boxes().size(), steps = window_.host.Progress().size();
            const unsigned conversions = sim::TheBench().CallCount(key_, "NvmeConfigToBin");

            EXPECT_EQ(op_->DownloadFileAndLLFInit(), 0);
            // Drops a takeTheName that may still be waiting; it refers to this iteration's locals
            // by reference.
            sim::TheTreeSchedule().Clear();
            ASSERT_EQ(window_.host.Boxes().size(), boxes + 1);
            EXPECT_EQ(window_.host.Boxes().back().text, L"LLF Init Fail");
            EXPECT_EQ(window_.host.Boxes().back().type, MB_OK);
            EXPECT_TRUE(log_.Has(std::wstring(L"MPTestOperation::DownloadFileAndLLFInit -> [DUT 0] ") + cause.line))
                << log_.text;
            // The library's failure line ends in ".tmp) fail", the name of the new file it was
            // given.
            EXPECT_EQ(log_.Has(L"NvmeConfigToBin(") && log_.Has(L".tmp) fail\n"),
                      cause.setup == Setup::Fault || cause.setup == Setup::NoIni)
                << "the library's failure is named only where it failed";
            EXPECT_EQ(sim::TheBench().CallCount(key_, "NvmeConfigToBin") > conversions, cause.converted);
            EXPECT_EQ(std::filesystem::is_directory(folder_ / "config.bin"),
                      cause.setup == Setup::Folder || cause.setup == Setup::TakenMeanwhile);
            // The folder made during the action is the only new name; in the Folder case it was
            // there before the snapshot.
            EXPECT_EQ(dctest::Names(folder_.path()).size(), names.size() + (cause.setup == Setup::TakenMeanwhile))
                << "no new file is left behind";
            EXPECT_EQ(Writes(), 0u);
            EXPECT_TRUE(sim::TheBench().LlfCalls(key_).empty());
            // The image is made before any step begins, so no step message was posted.
            EXPECT_TRUE(window_.sink.Messages().empty()) << "no step began";
            EXPECT_EQ(window_.host.Progress().size(), steps);
        }
    }
    std::filesystem::remove_all(folder_ / "config.bin");
}

TEST_F(LlfInitAction, AFailedDownloadEndsWithoutABox) {
    WriteFirmwareFolder();
    Build(optest::kQM4340Sata);
    // Without the sequencer table the FC table step fails after the RAM code and image passed.
    std::filesystem::remove(folder_ / "sequencer_table.bin");
    EXPECT_EQ(op_->DownloadFileAndLLFInit(), 0);
    EXPECT_TRUE(window_.host.Boxes().empty());
    // Progress stays at 50, the last step that passed, and no box is shown.
    EXPECT_EQ(window_.host.Progress(), (std::vector<int>{25, 50})) << "left where it was";
    EXPECT_TRUE(log_.Has(L"MPTestOperation::DownloadFileAndLLFInit -> [DUT 0] DownloadFcTables fail\n"));
}

TEST_F(LlfInitAction, AFailedInitialisationShowsItsBox) {
    WriteFirmwareFolder();
    // LlfPolls and LlfError set how the simulated drive answers the LLF init polls.
    Build(optest::kQM4340Sata, "LlfPolls=1\nLlfError=0x0C00\n");
    EXPECT_EQ(op_->DownloadFileAndLLFInit(), 0);
    ASSERT_EQ(window_.host.Boxes().size(), 1u);
    EXPECT_EQ(window_.host.Boxes()[0].text, L"LLF Init Fail");
    EXPECT_EQ(window_.host.Progress(), (std::vector<int>{25, 50, 75}));
    EXPECT_EQ(Texts(WM_UPDATE_DEVICE_INFO).back(),
              L"-- Step 03 -- Llf Init -> Fail  --  Config: Wrong DRAM setting. ErrorCode: 0x0c00");
    // The drive's response is saved in a file named for DUT 0.
    EXPECT_TRUE(std::filesystem::exists(folder_ / "Dut0_LlfResp.dat"));
}

// The device library writes the image under the name it is given: a new file beside
// "config.bin", which takes its place only when the image is whole, so that an image that
// cannot be written (a full disk here) leaves the earlier one as it was.
TEST_F(LlfInitAction, AnImageThatCannotBeWrittenLeavesTheEarlierConfigBin) {
    WriteFirmwareFolder();
    Build(optest::kQM4340Sata, "LlfPolls=3\n");
    const auto earlier = Pattern(3000, 5);
    // 3000 bytes, so a kept earlier file is told apart from the 4096-byte image by size.
    WriteFile(folder_ / "config.bin", earlier);
    const auto names = dctest::Names(folder_.path());
    {
        // The limit lasts to the end of this block; the 4096-byte image cannot be written under
        // 1024 bytes.
        const dctest::FileSizeLimit limit(1024);
        EXPECT_EQ(op_->DownloadFileAndLLFInit(), 0);
    }
    const auto kept = optest::ReadFile(folder_ / "config.bin");
    EXPECT_TRUE(kept == earlier) << "config.bin holds " << kept.size() << " bytes, not the earlier 3000";
    // The new file the library wrote into is gone after the failure.
    EXPECT_EQ(dctest::Names(folder_.path()), names) << "nothing is left beside";
    const auto boxes = window_.host.Boxes();
    EXPECT_TRUE(!boxes.empty() && boxes.back().text == L"LLF Init Fail") << "the failure is said";
    EXPECT_TRUE(sim::TheBench().LlfCalls(key_).empty()) << "nothing reached the drive";

    // Written whole, the image replaces the earlier file through a link to it.
    const dctest::TempFolder there(false);
    // config.bin becomes a link to a file in another folder.
    std::filesystem::rename(folder_ / "config.bin", there / "config.bin");
    std::filesystem::create_symlink(there / "config.bin", folder_ / "config.bin");
    EXPECT_EQ(op_->DownloadFileAndLLFInit(), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(folder_ / "config.bin"));
    // The link's target now holds the whole 4096-byte image, and the link itself is kept.
    EXPECT_EQ(optest::ReadFile(there / "config.bin").size(), 4096u);
    // The other folder holds only config.bin, so no new file was left beside the target.
    EXPECT_EQ(dctest::Names(there.path()), std::vector<std::string>{"config.bin"});
}

}  // namespace
