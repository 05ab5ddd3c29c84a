/*
 * Gives the folder of the running executable, ending in '/', unless a test has set an override;
 * the override lives behind a mutex in statics that are never destroyed and is returned as stored.
 */
#include "platform/program_folder.h"

#include <mutex>
#include <unistd.h>

#include "platform/text.h"

namespace plat {
namespace {
std::mutex& FolderLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::wstring& Override() {
    static auto* s = new std::wstring;
    return *s;
}
}  // namespace

std::wstring ProgramFolder() {
    {
        std::lock_guard<std::mutex> lock(FolderLock());
        if (!Override().empty()) return Override();
    }
    char buf[4096];
    // readlink writes no terminating NUL, so only the returned length n is used; on failure the
    // current folder is given.
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return L"./";
    std::string path(buf, static_cast<std::size_t>(n));
    auto slash = path.rfind('/');
    // Keeps the trailing slash: /opt/app/bin/tool becomes /opt/app/bin/.
    if (slash != std::string::npos) path.resize(slash + 1);
    return FromFsPath(path);
}

void SetProgramFolder(const std::wstring& folder) {
    std::lock_guard<std::mutex> lock(FolderLock());
    Override() = folder;
    // Appends the '/' that ProgramFolder promises, so "/tmp/x" is stored as "/tmp/x/".
    if (!Override().empty() && Override().back() != L'/') Override().push_back(L'/');
}

}  // namespace plat
