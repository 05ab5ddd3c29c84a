// The two ways a user's file is written: a replace (the saved device-information INI and
// every whole-file write) reaches the file a path names through its links, whatever the
// length of its name and whether or not its folder takes a new file, and keeps the old
// content on a failure; evidence takes a numbered name and never replaces a file.
#include "foundation/FileWrite.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/GlobalFunc.h"
#include "foundation/IniFileReplace.h"
#include "platform/text.h"
#include "tests/support/ClosedFolder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedTmpDir.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using dctest::Names;
using dctest::ReadBytes;
using dctest::WriteBytes;

std::wstring Wide(const fs::path& path) { return plat::FromFsPath(path.string()); }

// A writer of a user's file: the content it is given becomes (some form of) the file.
struct Writer {
    const char* name;
    std::function<bool(const std::wstring& path, const std::string& content)> write;
    std::function<std::string(const std::string& content)> bytes;  // what the file then holds
};

const Writer kWriters[] = {
    {"the device-information INI",
     [](const std::wstring& path, const std::string& content) {
         CIniFile ini;
         ini.SetValueByName(L"Overview", L"Model_Name", plat::NarrowToWide(content), true);
         return WriteIniFileReplacing(ini, path);
     },
     [](const std::string& content) { return "[Overview]\r\nModel_Name=" + content + "\r\n\r\n"; }},
    {"SaveBufferToFile",
     [](const std::wstring& path, const std::string& content) {
         return SaveBufferToFile(path, reinterpret_cast<const std::uint8_t*>(content.data()),
                                 static_cast<int>(content.size())) == 1;
     },
     [](const std::string& content) { return content; }},
};

}  // namespace

TEST(FileWrite, EveryWriterReachesTheFileThroughItsLinks) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        dctest::TempFolder here(false), there(false);
        const std::string old = w.bytes("OLD");
        const fs::path file = there / "dev.ini";
        WriteBytes(file, old);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
        const bool root = ::geteuid() == 0;
        if (root) {
            ASSERT_EQ(::chown(file.c_str(), 4242, 4343), 0);  // a user's file
        }

        // A symbolic link to a file in another folder, one that is relative, a chain.
        fs::create_symlink(file, here / "absolute.ini");
        fs::create_symlink(fs::relative(file, here.path()), here / "relative.ini");
        fs::create_symlink(here / "relative.ini", here / "chain.ini");
        for (const char* link : {"absolute.ini", "relative.ini", "chain.ini"}) {
            SCOPED_TRACE(link);
            ASSERT_TRUE(w.write(Wide(here / link), link));
            EXPECT_TRUE(fs::is_symlink(here / link)) << "the link stays a link";
            EXPECT_EQ(ReadBytes(file), w.bytes(link)) << "the file it names has the new content";
            EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);
            struct stat st {};
            ASSERT_EQ(::stat(file.c_str(), &st), 0);
            if (root) {
                EXPECT_EQ(std::make_pair(st.st_uid, st.st_gid), std::make_pair(4242u, 4343u)) << "it stays the user's";
            }
        }
        EXPECT_EQ(Names(there.path()), std::vector<std::string>{"dev.ini"});

        // A link to a file that does not exist yet: that file is made.
        fs::create_symlink(there / "new.ini", here / "dangling.ini");
        ASSERT_TRUE(w.write(Wide(here / "dangling.ini"), "NEW"));
        EXPECT_EQ(ReadBytes(there / "new.ini"), w.bytes("NEW"));

        // A second hard link sees the new content: the file is written in place.
        const fs::path second = there / "second.ini";
        fs::create_hard_link(file, second);
        ASSERT_TRUE(w.write(Wide(second), "A LONGER MODEL NAME"));
        EXPECT_EQ(ReadBytes(file), w.bytes("A LONGER MODEL NAME"));
        EXPECT_TRUE(fs::equivalent(file, second));
        ASSERT_TRUE(w.write(Wide(file), "S"));  // shorter: nothing of the longer stays behind
        EXPECT_EQ(ReadBytes(second), w.bytes("S"));
        EXPECT_EQ(fs::hard_link_count(file), 2u);
        EXPECT_EQ(Names(there.path()), (std::vector<std::string>{"dev.ini", "new.ini", "second.ini"}));

        // A loop of links names no file.
        fs::create_symlink(here / "loop-b.ini", here / "loop-a.ini");
        fs::create_symlink(here / "loop-a.ini", here / "loop-b.ini");
        EXPECT_FALSE(w.write(Wide(here / "loop-a.ini"), "X"));
        EXPECT_TRUE(fs::is_symlink(here / "loop-a.ini"));
    }
}

TEST(FileWrite, AWriteThatFailsLeavesTheOldFileWholeAndNothingBeside) {
    const std::string longContent(4000, 'M');
    for (const Writer& w : kWriters) {
        for (const bool hardLinked : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (hardLinked ? ", with a second hard link" : ""));
            dctest::TempFolder folder(false);
            const fs::path file = folder / "dev.ini";
            const std::string old = w.bytes("OLD");
            WriteBytes(file, old);
            if (hardLinked) fs::create_hard_link(file, folder / "second.ini");
            bool written = true;
            {
                dctest::FileSizeLimit limit(1024);
                written = w.write(Wide(file), longContent);
            }
            EXPECT_FALSE(written);
            EXPECT_EQ(ReadBytes(file), old);
            EXPECT_EQ(Names(folder.path()).size(), hardLinked ? 2u : 1u) << "no new file is left";
        }
    }
}

TEST(FileWrite, NumberedFilesTakeOneFreeNumberForAllNames) {
    dctest::TempFolder folder(false);
    const std::wstring read = Wide(folder / "ReadBlk_1.dat"), write = Wide(folder / "WriteBlk_1.dat");
    EXPECT_EQ(NumberedName(read, 0), read);
    EXPECT_EQ(NumberedName(read, 3), Wide(folder / "ReadBlk_1_3.dat"));
    EXPECT_EQ(NumberedName(L"/a.b/log", 1), L"/a.b/log_1") << "a dot in a folder is no extension";

    struct Round {
        const char* leftBefore;  // a file already there, or none
        std::vector<std::string> taken;
    } rounds[] = {
        {nullptr, {"ReadBlk_1.dat", "WriteBlk_1.dat"}},
        {nullptr, {"ReadBlk_1_1.dat", "WriteBlk_1_1.dat"}},
        {"WriteBlk_1_2.dat", {"ReadBlk_1_3.dat", "WriteBlk_1_3.dat"}},  // one name of a number is enough
    };
    for (const Round& r : rounds) {
        if (r.leftBefore) WriteBytes(folder / r.leftBefore, "left");
        std::vector<int> fds;
        std::vector<std::wstring> taken;
        ASSERT_TRUE(CreateNumberedFiles({read, write}, 0, fds, taken));
        ASSERT_EQ(fds.size(), 2u);
        EXPECT_EQ(taken, (std::vector<std::wstring>{Wide(folder / r.taken[0]), Wide(folder / r.taken[1])}));
        EXPECT_TRUE(WriteAllAndClose(fds[0], "r", 1));
        EXPECT_TRUE(WriteAllAndClose(fds[1], "w", 1));
    }
    EXPECT_EQ(ReadBytes(folder / "WriteBlk_1_2.dat"), "left");
    EXPECT_FALSE(fs::exists(folder / "ReadBlk_1_2.dat")) << "the file of a number that was not free went again";
    EXPECT_EQ(ReadBytes(folder / "ReadBlk_1.dat"), "r");
    EXPECT_EQ(Names(folder.path()).size(), 7u);

    // A folder that does not exist: nothing is created, no number is tried in vain.
    std::vector<int> fds;
    std::vector<std::wstring> taken;
    EXPECT_FALSE(CreateNumberedFiles({Wide(folder / "missing" / "a.dat")}, 0, fds, taken));
    EXPECT_TRUE(fds.empty());
}

// The new file's name does not grow with the file's: every name the folder can hold saves.
TEST(FileWrite, ANameAsLongAsTheFolderHoldsIsSaved) {
    const std::string han = "\xE6\x95\xB0";  // three bytes in UTF-8
    std::string chinese82, chinese85;
    for (int i = 0; i < 82; ++i) chinese82 += han;
    for (int i = 0; i < 85; ++i) chinese85 += han;
    const struct {
        const char* what;
        std::string name;
    } names[] = {
        {"250 bytes", std::string(246, 'n') + ".ini"},
        {"255 bytes, the longest a name can be", std::string(251, 'n') + ".ini"},
        {"82 Chinese characters", chinese82},
        {"85 Chinese characters", chinese85},
    };
    for (const Writer& w : kWriters) {
        for (const auto& n : names) {
            SCOPED_TRACE(std::string(w.name) + ", " + n.what);
            dctest::TempFolder folder(false);
            const fs::path file = folder / n.name;
            WriteBytes(file, w.bytes("OLD"));
            ASSERT_EQ(ReadBytes(file), w.bytes("OLD"));
            EXPECT_TRUE(w.write(Wide(file), "NEW"));
            EXPECT_EQ(ReadBytes(file), w.bytes("NEW"));
            EXPECT_EQ(Names(folder.path()), std::vector<std::string>{n.name});
        }
    }
    // What a replacement leaves before it is done is known as its own by its name.
    dctest::TempFolder folder(false);
    const fs::path file = folder / names[1].name;
    WriteBytes(file, "OLD");
    FileReplacement replacement(Wide(file), L"test");
    ASSERT_TRUE(replacement.IsOpen());
    const fs::path newFile = plat::ToFsPath(replacement.NewFile()).value_or("");
    EXPECT_EQ(newFile.parent_path(), folder.path());
    const std::string own = newFile.filename().string();
    EXPECT_EQ(own.size(), 16u) << own;
    EXPECT_EQ(own.substr(0, 4), ".dc-");
    EXPECT_EQ(own.substr(12), ".tmp");
    EXPECT_EQ(own.find_first_not_of("0123456789abcdef", 4), 12u) << own;
}

// Where no file can be made beside a file that can be written, it is written in place, its
// new content waiting in the temporary folder; a write that fails leaves it as it was.
TEST(FileWrite, AWritableFileInAFolderThatTakesNoNewFileIsWrittenInPlace) {
    for (const Writer& w : kWriters) {
        SCOPED_TRACE(w.name);
        dctest::TempFolder folder(false), temporary(false);
        const fs::path file = folder / "dev.ini";
        WriteBytes(file, w.bytes("OLD"));
        fs::create_symlink(file, temporary / "link.ini");
        dctest::ClosedFolder closed(folder.path());
        if (!closed.Closed()) GTEST_SKIP() << "no folder here refuses new files to this process";
        SCOPED_TRACE(closed.How());
        dctest::ScopedTmpDir elsewhere(temporary.path());
        EXPECT_TRUE(w.write(Wide(file), "A LONGER MODEL NAME"));
        EXPECT_EQ(ReadBytes(file), w.bytes("A LONGER MODEL NAME"));
        EXPECT_TRUE(w.write(Wide(temporary / "link.ini"), "S")) << "through a link";
        EXPECT_EQ(ReadBytes(file), w.bytes("S"));
        {
            dctest::FileSizeLimit limit(1024);
            EXPECT_FALSE(w.write(Wide(file), std::string(4000, 'M')));
        }
        EXPECT_EQ(ReadBytes(file), w.bytes("S"));
        EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"dev.ini"});
        EXPECT_EQ(Names(temporary.path()), std::vector<std::string>{"link.ini"}) << "nothing left waiting";
        // A file that does not exist yet cannot be made there.
        EXPECT_FALSE(w.write(Wide(folder / "new.ini"), "NEW"));
    }
}

// A new file kept instead of committed stays under the first number nothing stands under;
// whatever stands there (a link to a file not yet made) is neither followed nor replaced.
TEST(FileWrite, ANewFileKeptAsEvidenceTakesAFreeNumberAndOpensNothingThere) {
    dctest::TempFolder folder(false);
    const fs::path file = folder / "log.bin";
    WriteBytes(file, "OLD");
    fs::create_symlink(folder / "never.bin", folder / "log_1.bin");
    WriteBytes(folder / "log_2.bin", "second");
    {
        FileReplacement replacement(Wide(file), L"test");
        ASSERT_TRUE(replacement.IsOpen());
        WriteBytes(plat::ToFsPath(replacement.NewFile()).value_or(""), "part of a run");
        EXPECT_EQ(replacement.KeepAsEvidence(), Wide(folder / "log_3.bin"));
    }
    EXPECT_EQ(ReadBytes(file), "OLD");
    EXPECT_EQ(ReadBytes(folder / "log_3.bin"), "part of a run");
    EXPECT_EQ(ReadBytes(folder / "log_2.bin"), "second");
    EXPECT_FALSE(fs::exists(folder / "never.bin")) << "the link was not followed";
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"log.bin", "log_1.bin", "log_2.bin", "log_3.bin"}));

    // A commit that fails leaves the new file to be kept: here, where the folder takes no
    // new name, under its own.
    std::wstring kept;
    {
        FileReplacement replacement(Wide(file), L"test");
        ASSERT_TRUE(replacement.IsOpen());
        const std::string newFile = plat::ToFsPath(replacement.NewFile()).value_or("");
        WriteBytes(newFile, "whole run");
        dctest::ClosedFolder closed(folder.path());
        if (!closed.Closed()) GTEST_SKIP() << "no folder here refuses new names to this process";
        EXPECT_FALSE(replacement.Commit());
        EXPECT_EQ(ReadBytes(file), "OLD");
        kept = replacement.KeepAsEvidence();
        EXPECT_EQ(kept, replacement.NewFile());
    }
    EXPECT_EQ(ReadBytes(plat::ToFsPath(kept).value_or("")), "whole run") << "nothing removed it";
}
