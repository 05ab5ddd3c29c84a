/*
 * Checks WriteIniFileReplacing, which writes a CIniFile document to a path as a whole. The file's
 * permission bits must survive the write, and no extra file may remain in the folder. When the
 * write fails under a small file size limit, the old bytes must stay whole. Paths that cannot hold
 * a file are refused without leaving anything behind.
 */
#include "foundation/IniFileReplace.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/text.h"
#include "tests/support/FileBytes.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using dctest::Names;
using dctest::ReadBytes;
using dctest::WriteBytes;

// Old content in the CR LF layout the writer produces, including the blank line after the section.
const std::string kOld = "[Overview]\r\nModel_Name=OLD\r\n\r\n";

std::wstring Wide(const fs::path& path) { return plat::FromFsPath(path.string()); }

// Builds a one-value document; the true flag lets SetValueByName create the section and the name.
CIniFile Document(const std::string& model) {
    CIniFile ini;
    ini.SetValueByName(L"Overview", L"Model_Name", plat::NarrowToWide(model), true);
    return ini;
}

}  // namespace

TEST(IniFileReplace, ReplacesTheFileAndKeepsItsPermissions) {
    dctest::TempFolder folder;
    const fs::path path = folder / "dev.ini";
    WriteBytes(path, kOld);
    // Uncommon permission bits show whether the replacement carries them over instead of taking a
    // default mode.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(WriteIniFileReplacing(Document("NEW"), Wide(path)));
    EXPECT_EQ(ReadBytes(path), "[Overview]\r\nModel_Name=NEW\r\n\r\n");
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"dev.ini"});
    // A new file is made the same way.
    ASSERT_TRUE(WriteIniFileReplacing(Document("FRESH"), Wide(folder / "fresh.ini")));
    EXPECT_EQ(ReadBytes(folder / "fresh.ini"), "[Overview]\r\nModel_Name=FRESH\r\n\r\n");
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"dev.ini", "fresh.ini"}));
}

TEST(IniFileReplace, AWriteThatFailsLeavesTheOldFileWhole) {
    dctest::TempFolder folder;
    const fs::path path = folder / "dev.ini";
    WriteBytes(path, kOld);
    const std::string longModel(4000, 'M');
    bool written = true;
    {
        // The limit lives only in this scope, so it ends before the expectations; a 4000-byte
        // model value cannot fit under 1024 bytes.
        dctest::FileSizeLimit limit(1024);
        written = WriteIniFileReplacing(Document(longModel), Wide(path));
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(ReadBytes(path), kOld);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"dev.ini"});
}

TEST(IniFileReplace, PathsThatNameNoWritableFileAreRefused) {
    dctest::TempFolder folder;
    fs::create_directory(folder / "a folder");
    const std::wstring paths[] = {
        Wide(folder / "missing" / "dev.ini"),                // the folder does not exist
        Wide(folder / "a folder"),                           // a folder stands there
        Wide(folder / "x") + std::wstring(1, L'\0') + L"y",  // no file name holds a NUL
        L"",
    };
    for (const std::wstring& path : paths) {
        EXPECT_FALSE(WriteIniFileReplacing(Document("NEW"), path)) << plat::WideToNarrow(path);
        EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"a folder"}) << plat::WideToNarrow(path);
    }
    EXPECT_TRUE(fs::is_directory(folder / "a folder"));
}
