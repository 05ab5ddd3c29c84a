#include "foundation/FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <utility>

#include "foundation/define.h"
#include "platform/text.h"

namespace {

constexpr int kNameTries = 100;
// The system's own limit for a chain of symbolic links.
constexpr int kMaxLinkHops = 40;
constexpr int kMaxNumber = 99;

// The file a chain of symbolic links ends at, or the name itself when it is no link.  A
// link whose target does not exist yet ends there: the replace creates that file.
std::optional<std::string> FollowLinks(std::string name) {
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {};
        if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
        std::string target(PATH_MAX, '\0');
        const ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return std::nullopt;
        target.resize(static_cast<std::size_t>(n));
        // A relative target is taken from the link's own folder.
        const std::size_t slash = name.rfind('/');
        if (target.front() != '/' && slash != std::string::npos) target.insert(0, name, 0, slash + 1);
        name = std::move(target);
    }
    errno = ELOOP;
    return std::nullopt;
}

// The name a replacement gives its new file: ".dc-", eight hex digits, ".tmp".  Its length
// is fixed, so every name its folder can hold can be replaced, and a file a crash left
// behind is known as a replacement's own by its name.
std::string TempName() {
    static std::atomic<unsigned> counter{0};
    static const unsigned seed = std::random_device{}();
    char name[32];
    std::snprintf(name, sizeof name, ".dc-%08x.tmp", seed ^ (counter++ * 0x9E3779B9u) ^ static_cast<unsigned>(::getpid()));
    return name;
}

// A file of our own in folder (ending in '/', or empty for the current one): O_EXCL, never
// one that was there, nor a link.
int CreateIn(const std::string& folder, mode_t mode, std::string& name) {
    for (int n = 0; n < kNameTries; ++n) {
        name = folder + TempName();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    name.clear();  // no name of ours
    return -1;
}

std::string FolderOf(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

int CreateBeside(const std::string& target, std::string& name) { return CreateIn(FolderOf(target), 0666, name); }

// Where a file that is written in place keeps its new content until then, when no file can
// be made beside it: the system's temporary folder, readable by the program alone.
int CreateElsewhere(std::string& name) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        errno = ENOENT;
        return -1;
    }
    return CreateIn(folder.string() + "/", 0600, name);
}

// The data on the disk before the new file takes the name, so that a crash leaves the old
// file or the whole new one.
bool SyncFile(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

bool ReadAllFrom(int fd, std::string& bytes) {
    bytes.clear();
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(bytes.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes.append(chunk, static_cast<std::size_t>(n));
    }
}

bool WriteAllAt(int fd, const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool Truncate(int fd, off_t size) { return ::ftruncate(fd, size) == 0; }

std::function<void()>& InPlaceReservedHook() {
    static std::function<void()> hook;
    return hook;
}

bool ReadWholeFile(const std::string& name, std::string& bytes) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = ReadAllFrom(fd, bytes);
    return ::close(fd) == 0 && read;
}

// Space for `bytes` more past the end, the file's size kept: until the first byte is
// written the file is the old one, whole.  A file system that cannot hold space past the
// end gets it as before, by growing the file.
bool Reserve(int fd, off_t end, off_t bytes) {
    if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, end, bytes) == 0) return true;
    if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
    return ::posix_fallocate(fd, end, bytes) == 0;
}

// Every name of a file with other hard links sees its new content.  The space is taken
// before a byte changes, so only a failing disk fails after that, and then the old content
// is put back.
bool WriteInPlace(const std::string& target, const std::string& bytes) {
    const int fd = ::open(target.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    std::string before;
    bool ok = ReadAllFrom(fd, before);
    const auto oldSize = static_cast<off_t>(before.size());
    if (ok && bytes.size() > before.size() && !Reserve(fd, oldSize, static_cast<off_t>(bytes.size()) - oldSize)) {
        ok = false;
        Truncate(fd, oldSize);  // what the reservation may have added goes
    }
    if (ok && InPlaceReservedHook()) InPlaceReservedHook()();
    if (ok && !(WriteAllAt(fd, bytes) && Truncate(fd, static_cast<off_t>(bytes.size())) && ::fsync(fd) == 0)) {
        ok = false;
        if (WriteAllAt(fd, before) && Truncate(fd, oldSize)) ::fsync(fd);
    }
    return ::close(fd) == 0 && ok;
}

int CreateNew(const std::wstring& name, int extraFlags) {
    const std::optional<std::string> fsName = plat::ToFsPath(name);
    if (!fsName) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    do {
        fd = ::open(fsName->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0644);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

FileReplacement::FileReplacement(const std::wstring& path, const wchar_t* function)
    : path_(path), function_(function) {
    const std::optional<std::string> named = plat::ToFsPath(path);
    if (!named) {
        ReportDebugMsg(L"%s -> No file can be named %s\n", function, path);
        return;
    }
    const std::optional<std::string> target = FollowLinks(*named);
    if (!target) {
        ReportDebugMsg(L"%s -> Cannot follow the link %s, error %d\n", function, path, errno);
        return;
    }
    target_ = *target;
    struct stat old {};
    const bool exists = ::stat(target_.c_str(), &old) == 0;
    if (exists && S_ISDIR(old.st_mode)) {
        ReportDebugMsg(L"%s -> %s is a folder\n", function, path);
        return;
    }
    if (exists && !S_ISREG(old.st_mode)) {
        // A device or a pipe holds no content to keep: it takes the bytes itself.
        way_ = Way::Direct;
        newFile_ = plat::FromFsPath(target_);
        return;
    }
    int fd = CreateBeside(target_, temp_);
    if (fd < 0 && exists) {
        // A folder that takes no new file may still hold a file that can be written: it
        // takes its content in place, as a file with other hard links does.
        const int error = errno;
        const int file = ::open(target_.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
        if (file >= 0) {
            ::close(file);
            fd = CreateElsewhere(temp_);
            if (fd >= 0) {
                ReportDebugMsg(L"%s -> No file can be made beside %s (error %d), it is written in place\n", function,
                               path, error);
                ::close(fd);
                way_ = Way::InPlace;
                newFile_ = plat::FromFsPath(temp_);
                return;
            }
        }
        errno = error;
    }
    if (fd < 0) {
        ReportDebugMsg(L"%s -> Cannot create a file beside %s, error %d\n", function, path, errno);
        return;
    }
    if (exists) {
        // The owner too (the program runs as root): a user's file stays the user's.  Where
        // that is not allowed the new file stays the program's.  The mode goes last, as a
        // change of owner clears set-id bits.
        const int owned = ::fchown(fd, old.st_uid, old.st_gid);
        (void)owned;
        ::fchmod(fd, old.st_mode & 07777);
    }
    ::close(fd);
    way_ = exists && old.st_nlink > 1 ? Way::InPlace : Way::Rename;
    newFile_ = plat::FromFsPath(temp_);
}

FileReplacement::~FileReplacement() { Abandon(); }

void FileReplacement::Abandon() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    way_ = Way::None;
}

bool FileReplacement::Commit() {
    bool done = false;
    switch (way_) {
        case Way::None: break;
        case Way::Direct: done = true; break;
        case Way::Rename:
            done = SyncFile(temp_) && std::rename(temp_.c_str(), target_.c_str()) == 0;
            if (done) temp_.clear();  // the name is the target's now
            break;
        case Way::InPlace: {
            std::string bytes;
            done = SyncFile(temp_) && ReadWholeFile(temp_, bytes) && WriteInPlace(target_, bytes);
            break;
        }
    }
    const bool failed = way_ != Way::None && !done;
    way_ = Way::None;
    // A new file that did not take the place stays until it is kept or abandoned.
    if (done) Abandon();
    if (failed) ReportDebugMsg(L"%s -> Writing %s failed, the file is unchanged\n", function_, path_);
    return done;
}

std::wstring FileReplacement::KeepAsEvidence() {
    if (way_ == Way::Direct) {
        way_ = Way::None;
        return newFile_;  // what was written went where the path leads
    }
    way_ = Way::None;
    if (temp_.empty()) return std::wstring();
    const std::wstring target = plat::FromFsPath(target_);
    for (int n = 1; n <= kMaxNumber; ++n) {
        const std::optional<std::string> numbered = plat::ToFsPath(NumberedName(target, n));
        // A new name for the same file: nothing that stands under a name is opened or
        // replaced, and no byte is copied, so a full disk keeps it too.
        if (!numbered || ::link(temp_.c_str(), numbered->c_str()) != 0) {
            if (numbered && errno == EEXIST) continue;
            break;
        }
        ::unlink(temp_.c_str());
        temp_.clear();
        return plat::FromFsPath(*numbered);
    }
    // No numbered name could be taken: the file stays under its own.
    const std::wstring kept = plat::FromFsPath(temp_);
    temp_.clear();
    return kept;
}

void SetInPlaceReservedHook(std::function<void()> hook) { InPlaceReservedHook() = std::move(hook); }

bool ReplaceFileContent(const std::wstring& path, const FileContentWriter& write, const wchar_t* function) {
    FileReplacement replacement(path, function);
    if (!replacement.IsOpen()) return false;
    if (!write(replacement.NewFile())) {
        replacement.Abandon();
        ReportDebugMsg(L"%s -> Writing %s failed, the file is unchanged\n", function, path);
        return false;
    }
    return replacement.Commit();
}

bool ReplaceFileBytes(const std::wstring& path, const void* data, std::size_t size, const wchar_t* function) {
    return ReplaceFileContent(
        path,
        [data, size](const std::wstring& newFile) {
            const std::optional<std::string> name = plat::ToFsPath(newFile);
            const int fd = name ? ::open(name->c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
            return fd >= 0 && WriteAllAndClose(fd, data, size);
        },
        function);
}

std::wstring NumberedName(const std::wstring& name, int n) {
    if (n == 0) return name;
    const std::size_t slash = name.rfind(L'/');
    std::size_t dot = name.rfind(L'.');
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash)) dot = name.size();
    return name.substr(0, dot) + L"_" + std::to_wstring(n) + name.substr(dot);
}

bool CreateNumberedFiles(const std::vector<std::wstring>& names, int extraFlags, std::vector<int>& fds,
                         std::vector<std::wstring>& taken) {
    fds.clear();
    taken.clear();
    for (int n = 0; n <= kMaxNumber; ++n) {
        for (const std::wstring& name : names) {
            const std::wstring numbered = NumberedName(name, n);
            const int fd = CreateNew(numbered, extraFlags);
            if (fd < 0) break;
            fds.push_back(fd);
            taken.push_back(numbered);
        }
        if (fds.size() == names.size()) return true;
        const int error = errno;
        // The files of a number that is not free all go again.
        for (std::size_t k = 0; k < fds.size(); ++k) {
            ::close(fds[k]);
            ::unlink(plat::ToFsPath(taken[k]).value_or(std::string()).c_str());
        }
        fds.clear();
        taken.clear();
        errno = error;
        if (error != EEXIST) return false;
    }
    return false;
}

bool WriteAllAndClose(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const unsigned char*>(data);
    bool ok = true;
    while (ok && size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) {
            p += n;
            size -= static_cast<std::size_t>(n);
        }
    }
    // A late write error still means the data is not there.
    return ::close(fd) == 0 && ok;
}
