// The space an in-place write takes before it writes: the old content stays whole and of
// its size until the first byte of the new is written, so a kill there leaves the old file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "foundation/FileWrite.h"
#include "platform/text.h"
#include "tests/support/ClosedFolder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScopedTmpDir.h"
#include "tests/support/TempFolder.h"

namespace {

namespace fs = std::filesystem;
using dctest::ReadBytes;
using dctest::WriteBytes;

struct ScopedReservedHook {
    explicit ScopedReservedHook(std::function<void()> hook) { SetInPlaceReservedHook(std::move(hook)); }
    ~ScopedReservedHook() { SetInPlaceReservedHook({}); }
};

// Both reasons for writing in place: another hard link to the file, and a folder that
// takes no new file.  At the hook the file is what it was, and the space for the longer
// content is held for it.
TEST(InPlaceWrite, TheSpaceIsTakenWithoutChangingTheFile) {
    const std::string before = "[Device]\r\nModel=VX SA340\r\n";
    // Longer by more than the blocks the old file holds.
    const std::string after = "[Device]\r\nModel=VX SA340 LLF\r\n" + std::string(10000, ';') + "\r\n";
    for (const bool closedFolder : {false, true}) {
        SCOPED_TRACE(closedFolder ? "a folder that takes no new file" : "a file with another hard link");
        dctest::TempFolder folder(false), temporary(false);
        const fs::path file = folder / "device.ini";
        WriteBytes(file, before);
        std::optional<dctest::ClosedFolder> closed;
        if (closedFolder) {
            closed.emplace(folder.path());
            if (!closed->Closed()) {
                ADD_FAILURE() << "no folder here refuses new files to this process";
                continue;
            }
        } else {
            fs::create_hard_link(file, temporary / "other.ini");
        }
        dctest::ScopedTmpDir elsewhere(temporary.path());
        std::string atTheHook;
        long long heldAtTheHook = 0;
        int hooks = 0;
        ScopedReservedHook hook([&] {
            ++hooks;
            atTheHook = ReadBytes(file);
            struct stat st {};
            if (::stat(file.c_str(), &st) == 0) heldAtTheHook = static_cast<long long>(st.st_blocks) * 512;
        });
        EXPECT_TRUE(ReplaceFileBytes(plat::FromFsPath(file.string()), after.data(), after.size(), L"test"));
        EXPECT_EQ(hooks, 1);
        EXPECT_EQ(atTheHook, before) << "a kill here leaves the old file, of its size";
        EXPECT_GE(heldAtTheHook, static_cast<long long>(after.size())) << "the space is held";
        EXPECT_EQ(ReadBytes(file), after);
    }
}

}  // namespace
