/*
 * Creates a uniquely named folder under the temporary directory and can set it as the program
 * folder. The destructor undoes both.
 */
#include "tests/support/TempFolder.h"

#include <atomic>
#include <unistd.h>

#include "platform/program_folder.h"
#include "platform/text.h"

namespace dctest {

TempFolder::TempFolder(bool asProgramFolder) : asProgramFolder_(asProgramFolder) {
    // Names join the process id and a counter shared by all instances. When the name already
    // exists, create_directory returns false and the loop tries the next number.
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        auto candidate = base / ("dctest_" + std::to_string(getpid()) + "_" + std::to_string(counter++));
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec)) {
            path_ = candidate;
            break;
        }
    }
    if (asProgramFolder_) plat::SetProgramFolder(wide());
}

TempFolder::~TempFolder() {
    if (asProgramFolder_) plat::SetProgramFolder(L"");
    // Passing ec means removal errors are ignored instead of thrown from the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::wstring TempFolder::wide() const { return plat::FromFsPath(path_.string() + "/"); }

}  // namespace dctest
