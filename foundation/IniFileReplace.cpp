#include "foundation/IniFileReplace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "foundation/define.h"
#include "platform/text.h"

namespace {

constexpr int kNameTries = 100;

// A file of our own beside target (O_EXCL: never one that was there, nor a link).
int CreateBeside(const std::string& target, std::string& name) {
    for (int n = 0; n < kNameTries; ++n) {
        name = target + "." + std::to_string(::getpid()) + "." + std::to_string(n) + ".tmp";
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

// The data on the disk before the new file takes the name, so that a crash leaves the old
// file or the whole new one.
bool SyncFile(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

}  // namespace

bool WriteIniFileReplacing(const CIniFile& document, const std::wstring& path) {
    static const wchar_t* kName = L"WriteIniFileReplacing";
    const std::optional<std::string> target = plat::ToFsPath(path);
    if (!target) {
        ReportDebugMsg(L"%s -> No file can be named %s\n", kName, path);
        return false;
    }
    std::string temp;
    const int fd = CreateBeside(*target, temp);
    if (fd < 0) {
        ReportDebugMsg(L"%s -> Cannot create a file beside %s, error %d\n", kName, path, errno);
        return false;
    }
    struct stat old {};
    if (::stat(target->c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    ::close(fd);

    CIniFile copy = document;
    copy.SetPath(plat::FromFsPath(temp));
    if (!copy.WriteToFile() || !SyncFile(temp) || std::rename(temp.c_str(), target->c_str()) != 0) {
        ReportDebugMsg(L"%s -> Writing %s failed, the file is unchanged\n", kName, path);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}
