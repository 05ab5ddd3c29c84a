// The file of every RDT log (QM4340's RDT and whole-system logs, QM4230's RDT log): a whole
// run replaces the log through its links, a run that stops at any chunk or on a full disk
// leaves the earlier log byte for byte and keeps what it read under a free numbered name
// beside it, and the log and a box say which file is which and why.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "operation/NandFlashConfig.h"
#include "tests/operation/OperationFixture.h"
#include "tests/support/ClosedFolder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LlfDownloads.h"
#include "tests/support/RdtLogFiles.h"
#include "tests/support/ScopedTmpDir.h"

namespace {

namespace fs = std::filesystem;
using dctest::Names;
using dctest::ReadFile;
using dctest::WriteFile;

// One log: the drive that writes it, the library calls of its execute and block reads and
// how many a whole run makes, its texts, and what its first chunks are.
struct LogKind {
    const char* name;
    const char* family;
    const char* bus;
    int deviceType;
    const char* keys;
    bool wholeSystem;
    const char* file;
    const char* execute;
    const char* blockRead;
    unsigned chunks, blockReads;
    const wchar_t* function;
    const wchar_t* done;
    const wchar_t* fail;
    std::vector<std::uint8_t> (*firstChunks)(unsigned n);
};
void PrintTo(const LogKind& kind, std::ostream* out) { *out << kind.name; }

// Bank 0 where the defaults put it: CH0 CE0 on QM4340, CH6 CE0 on QM4230.
std::vector<std::uint8_t> Qm4340RdtChunks(unsigned n) {
    auto file = dctest::RdtLogFile(0x00);
    file.resize(n * 16384u);
    return file;
}
const std::vector<int> kWsCycles{3, 5, 2};
std::vector<std::uint8_t> Qm4340WsChunks(unsigned n) {
    return dctest::WsLogFile(std::vector<int>(kWsCycles.begin(), kWsCycles.begin() + n));
}
std::vector<std::uint8_t> Qm4230RdtChunks(unsigned n) {
    std::vector<std::uint8_t> file;
    for (unsigned r = 0; r < n; ++r) {
        const auto record = dctest::Qm4230RdtLogRecord(6, 0, r);
        file.insert(file.end(), record.begin(), record.end());
    }
    return file;
}

const LogKind kKinds[] = {
    {"QM4340RdtLog", "QM4340", "SATA", 2, "Edition=0\n", false, "Rdt_Log.bin", "VaLLFExecute", "VaReadBlk", 256,
     256 * 32, L"MPTestOperationQM4340Sata::GenerateRDTLog", L"Gen RDT_Log Done", L"Gen RDT_Log Fail", Qm4340RdtChunks},
    {"QM4340WholeSystemLog", "QM4340", "SATA", 2, "Edition=0\nWsLogCycles=3, 5, 2\n", true, "Rdt_WS_Log.bin",
     "VaLLFExecute", "VaReadBlk", 3, 10 * 8, L"MPTestOperationQM4340Sata::GenerateRDTLogWS", L"Gen RDT_WS_Log Done",
     L"Gen RDT_WS_Log Fail", Qm4340WsChunks},
    {"QM4230RdtLog", "QM4230", "NVMe", 4, "", false, "Rdt_Log.bin", "NvmeLlfExecute", "NvmeReadBlk", 256, 256 * 4,
     L"MPTestOperationQM4230Nvme::GenerateRDTLog", L"Gen RDTLog Done", L"Gen RDTLog Fail", Qm4230RdtChunks},
};

class RdtLogRunTest : public optest::ConfiguredOperationTest, public testing::WithParamInterface<LogKind> {
protected:
    void SetUp() override {
        ConfiguredOperationTest::SetUp();
        NandFlashConfig::ClearConfigInfo();
    }
    void TearDown() override {
        NandFlashConfig::ClearConfigInfo();
        ConfiguredOperationTest::TearDown();
    }

    const LogKind& Kind() const { return GetParam(); }
    void Build() {
        BuildByTable(Kind().family, Kind().bus, Kind().deviceType, 0, Kind().keys);
        if (HasFatalFailure()) return;
        if (std::string(Kind().bus) == "SATA") ssd_->m_nIcVersion = Kind().deviceType;
        else dctest::SeedLlfDownloads(key_);
        log_.Clear();
    }
    // The nth call of the library function from now fails.
    void FailAt(const char* function, unsigned nth) {
        ASSERT_TRUE(sim::TheBench().AddFault(key_, function, sim::TheBench().CallCount(key_, function) + nth));
    }
    int Run() { return Kind().wholeSystem ? op_->GenerateRDTLogWS() : op_->GenerateRDTLog(); }

    fs::path Log() const { return folder_ / Kind().file; }
    // "<name>_<n>.bin" beside the file.
    static fs::path Numbered(const fs::path& file, int n) {
        return file.parent_path() / (file.stem().string() + "_" + std::to_string(n) + file.extension().string());
    }
    static std::wstring Wide(const fs::path& path) { return plat::FromFsPath(path.string()); }
    void EmptyProgramFolder() {
        for (const auto& entry : fs::directory_iterator(folder_.path())) fs::remove_all(entry.path());
    }
    std::vector<std::wstring> BoxesSince(std::size_t n) const {
        std::vector<std::wstring> texts;
        const auto boxes = window_.host.Boxes();
        for (std::size_t i = n; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
        return texts;
    }
    std::wstring FailBox(const std::wstring& cause, bool earlier, const fs::path& kept) const {
        return std::wstring(Kind().fail) + L": " + cause + L"\r\n" + Wide(Log()) +
               (earlier ? L" left as it was" : L" not written") + L"\r\nThis run's data: " + Wide(kept);
    }
    bool Logged(const std::wstring& text) const { return log_.Has(std::wstring(Kind().function) + L" -> [DUT 0] " + text); }
};
INSTANTIATE_TEST_SUITE_P(Logs, RdtLogRunTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<LogKind>& info) { return std::string(info.param.name); });

TEST_P(RdtLogRunTest, ThroughEveryKindOfLinkAWholeRunReachesTheFileAndAFailedOneLeavesIt) {
    const LogKind& k = Kind();
    const auto earlier = dctest::Pattern(100000, 5);
    const auto whole = k.firstChunks(k.chunks);
    // A failure at the execute of the middle chunk: the chunks before it were read.
    const unsigned middle = k.chunks / 2 + 1;
    enum Link { kAbsolute, kRelative, kHard };
    for (const Link link : {kAbsolute, kRelative, kHard}) {
        for (const bool fails : {false, true}) {
            SCOPED_TRACE(testing::Message() << (link == kAbsolute   ? "absolute symbolic link"
                                                : link == kRelative ? "relative symbolic link"
                                                                    : "hard link")
                                            << (fails ? ", run fails" : ", whole run"));
            EmptyProgramFolder();
            dctest::TempFolder elsewhere(false);
            const fs::path target = elsewhere / "drive_log.bin";
            WriteFile(target, earlier);
            if (link == kAbsolute) fs::create_symlink(target, Log());
            if (link == kRelative) fs::create_symlink(fs::relative(target, folder_.path()), Log());
            if (link == kHard) fs::create_hard_link(target, Log());
            Build();
            if (HasFatalFailure()) return;
            if (fails) FailAt(k.execute, middle);
            const std::size_t boxes = window_.host.Boxes().size();

            EXPECT_EQ(Run(), fails ? 0 : 1);
            if (link == kHard) {
                EXPECT_TRUE(fs::equivalent(target, Log())) << "one file under both names";
                EXPECT_EQ(fs::hard_link_count(target), 2u);
            } else {
                EXPECT_TRUE(fs::is_symlink(Log())) << "the link stays a link";
            }
            // Beside the file the log names, by the name the link gives it: the hard link
            // is that file's own name.
            const fs::path kept = link == kHard       ? Numbered(Log(), 1)
                                  : link == kRelative ? Numbered(folder_ / fs::relative(target, folder_.path()).string(), 1)
                                                      : Numbered(target, 1);
            if (!fails) {
                EXPECT_TRUE(ReadFile(target) == whole) << "the file the link names holds this run's log";
                EXPECT_EQ(BoxesSince(boxes), std::vector<std::wstring>{k.done});
                EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{k.file});
                EXPECT_EQ(Names(elsewhere.path()), std::vector<std::string>{"drive_log.bin"});
            } else {
                EXPECT_TRUE(ReadFile(target) == earlier) << "the earlier log byte for byte";
                EXPECT_TRUE(ReadFile(kept) == k.firstChunks(middle - 1)) << "what this run read";
                EXPECT_EQ(BoxesSince(boxes), std::vector<std::wstring>{FailBox(L"log not read whole", true, kept)});
                EXPECT_EQ(Names(elsewhere.path()).size(), link == kHard ? 1u : 2u);
                EXPECT_EQ(Names(folder_.path()).size(), link == kHard ? 2u : 1u);
            }
        }
    }
}

// The first chunk, one in the middle, the last, and the last block of the last: the earlier
// log stays whole, and what was read is kept under a number no file stands under.
TEST_P(RdtLogRunTest, ARunThatStopsAtAnyChunkLeavesTheEarlierLogAndKeepsWhatItRead) {
    const LogKind& k = Kind();
    struct Stop {
        const char* where;
        const char* call;
        unsigned nth;
        unsigned read;  // chunks read whole before
    } stops[] = {
        {"the first chunk", k.execute, 1, 0},
        {"a middle chunk", k.execute, k.chunks / 2 + 1, k.chunks / 2},
        {"the last chunk", k.execute, k.chunks, k.chunks - 1},
        {"the last block of the last chunk", k.blockRead, k.blockReads, k.chunks - 1},
    };
    const auto earlier = dctest::Pattern(100000, 9);
    for (const Stop& s : stops) {
        SCOPED_TRACE(s.where);
        EmptyProgramFolder();
        WriteFile(Log(), earlier);
        // The first number is taken by a link to another file, which nothing opens.
        const fs::path other = folder_ / "other.bin";
        dctest::WriteBytes(other, "another file");
        fs::create_symlink(other, Numbered(Log(), 1));
        Build();
        if (HasFatalFailure()) return;
        FailAt(s.call, s.nth);
        const std::size_t boxes = window_.host.Boxes().size();

        EXPECT_EQ(Run(), 0);
        EXPECT_TRUE(ReadFile(Log()) == earlier) << "the earlier log byte for byte";
        EXPECT_EQ(dctest::ReadBytes(other), "another file");
        EXPECT_TRUE(fs::is_symlink(Numbered(Log(), 1)));
        EXPECT_TRUE(Logged(Wide(Log()) + L" of an earlier run left unchanged\n"));
        const fs::path kept = Numbered(Log(), 2);
        if (s.read == 0) {
            EXPECT_TRUE(Logged(L"No data read, no log written\n"));
            EXPECT_FALSE(fs::exists(kept));
            EXPECT_EQ(Names(folder_.path()).size(), 3u) << "nothing left beside the log";
            EXPECT_EQ(BoxesSince(boxes), std::vector<std::wstring>{std::wstring(k.fail) + L": no data read\r\n" +
                                                                   Wide(Log()) + L" left as it was\r\nThis run's data: none"});
        } else {
            EXPECT_TRUE(ReadFile(kept) == k.firstChunks(s.read)) << "what this run read";
            EXPECT_TRUE(Logged(L"Log " + Wide(Log()) + L" not made: log not read whole\n")) << plat::WideToNarrow(log_.text);
            EXPECT_TRUE(Logged(L"What this run wrote is kept in " + Wide(kept) + L"\n"));
            EXPECT_EQ(BoxesSince(boxes), std::vector<std::wstring>{FailBox(L"log not read whole", true, kept)});
            EXPECT_EQ(Names(folder_.path()).size(), 4u);
        }
    }
}

// A run refused at its middle execute, then the same log on the same drive (a fresh object,
// as the worker builds one): the retry is the clean run's log, whatever the firmware kept
// of the first (QM4230's and QM4340's RDT logs write their round before every execute, the
// whole-system log hands out its cycles from where the first run left it).
TEST_P(RdtLogRunTest, ARetryAfterARefusedExecuteIsTheCleanRunsLog) {
    const LogKind& k = Kind();
    Build();
    if (HasFatalFailure()) return;
    FailAt(k.execute, k.chunks / 2 + 1);
    EXPECT_EQ(Run(), 0);
    op_ = CreateOperation(k.deviceType, 0, 0, ssd_.get());
    const std::size_t boxes = window_.host.Boxes().size();
    EXPECT_EQ(Run(), 1);
    EXPECT_TRUE(ReadFile(Log()) == k.firstChunks(k.chunks)) << "the log whole, from its first chunk";
    EXPECT_EQ(BoxesSince(boxes), std::vector<std::wstring>{k.done});
}

// A disk that takes only part of the run's file: the write failed, and that is what the log
// and the box say.  The limit holds for the whole process, so the run goes into a child.
TEST_P(RdtLogRunTest, AFullDiskLeavesTheEarlierLogAndSaysTheWriteFailed) {
    // Forked, so that the child's files are the test's.
    GTEST_FLAG_SET(death_test_style, "fast");
    const LogKind& k = Kind();
    const auto earlier = dctest::Pattern(100000, 11);
    constexpr std::size_t kRoom = 30000;  // more than a chunk, less than two
    WriteFile(Log(), earlier);
    Build();
    if (HasFatalFailure()) return;
    const fs::path kept = Numbered(Log(), 1);
    EXPECT_EXIT(
        {
            int result = 0;
            {
                dctest::FileSizeLimit limit(kRoom);
                result = Run();
            }
            std::string wrong;
            if (result != 0) wrong += "result 1; ";
            if (!Logged(L"Log " + Wide(Log()) + L" not made: write file fail\n")) wrong += "no write failure logged; ";
            if (log_.Has(L"No data read")) wrong += "\"No data read\" logged; ";
            if (!Logged(L"What this run wrote is kept in " + Wide(kept) + L"\n")) wrong += "the kept file not named; ";
            const auto boxes = window_.host.Boxes();
            if (boxes.empty() || boxes.back().text != FailBox(L"write file fail", true, kept)) wrong += "no failure box; ";
            std::fprintf(stderr, "%s\n%s", wrong.empty() ? "as it should" : wrong.c_str(),
                         plat::WideToNarrow(log_.text).c_str());
            std::_Exit(wrong.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "as it should");
    EXPECT_TRUE(ReadFile(Log()) == earlier) << "the earlier log byte for byte";
    const auto read = k.firstChunks(k.chunks);
    const auto evidence = ReadFile(kept);
    EXPECT_EQ(evidence.size(), kRoom);
    EXPECT_TRUE(std::equal(evidence.begin(), evidence.end(), read.begin())) << "what was read, as far as it fitted";
    EXPECT_EQ(Names(folder_.path()).size(), 2u);
}

// A program folder that takes no new file: a log that can be written is written in place,
// and a run that fails keeps what it read in the temporary folder.
TEST_P(RdtLogRunTest, ALogWhoseFolderTakesNoNewFileIsWrittenInPlace) {
    const LogKind& k = Kind();
    const auto earlier = dctest::Pattern(100000, 13);
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "run fails" : "whole run");
        EmptyProgramFolder();
        WriteFile(Log(), earlier);
        dctest::TempFolder temporary(false);
        Build();
        if (HasFatalFailure()) return;
        if (fails) FailAt(k.execute, k.chunks);
        const std::size_t boxes = window_.host.Boxes().size();
        int result = -1;
        {
            dctest::ClosedFolder closed(folder_.path());
            if (!closed.Closed()) GTEST_SKIP() << "no folder here refuses new files to this process";
            dctest::ScopedTmpDir elsewhere(temporary.path());
            result = Run();
        }
        EXPECT_EQ(Names(folder_.path()), std::vector<std::string>{k.file});
        if (!fails) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(ReadFile(Log()) == k.firstChunks(k.chunks));
            EXPECT_TRUE(Names(temporary.path()).empty());
            EXPECT_EQ(BoxesSince(boxes), std::vector<std::wstring>{k.done});
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(ReadFile(Log()) == earlier);
            const auto left = Names(temporary.path());
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].substr(0, 4), ".dc-");
            EXPECT_TRUE(ReadFile(temporary / left[0]) == k.firstChunks(k.chunks - 1));
            EXPECT_EQ(BoxesSince(boxes), std::vector<std::wstring>{FailBox(L"log not read whole", true, temporary / left[0])});
        }
    }
}

}  // namespace
