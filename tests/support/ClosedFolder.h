#pragma once
// A folder in which no file can be made while the object lives, though the files in it can
// still be written: write permission taken away, and where that does not stop the process
// (root passes over permissions) the folder's immutable flag, which root cannot pass while
// it is set.  Closed() is false where neither holds on this system.
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace dctest {

class ClosedFolder {
public:
    explicit ClosedFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        struct stat st {};
        if (::stat(folder_.c_str(), &st) != 0) return;
        mode_ = st.st_mode & 07777;
        ::chmod(folder_.c_str(), mode_ & ~0222u);
        if (TakesNoFile()) return;
        const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) ::close(fd);
        if (immutable_) TakesNoFile();
    }
    ~ClosedFolder() {
        if (immutable_) {
            const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) ::close(fd);
        }
        ::chmod(folder_.c_str(), mode_);
    }
    ClosedFolder(const ClosedFolder&) = delete;
    ClosedFolder& operator=(const ClosedFolder&) = delete;

    bool Closed() const { return closed_; }
    // How it was closed, for a test's trace.
    const char* How() const { return immutable_ ? "immutable" : "read-only"; }

private:
    // Tries to make a file in the folder; closed_ when that is refused.
    bool TakesNoFile() {
        const std::filesystem::path probe = folder_ / ".probe";
        const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            ::unlink(probe.c_str());
            return false;
        }
        closed_ = true;
        return true;
    }

    std::filesystem::path folder_;
    mode_t mode_ = 0755;
    bool immutable_ = false;
    bool closed_ = false;
};

}  // namespace dctest
