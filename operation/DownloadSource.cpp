#include "operation/DownloadSource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "foundation/GlobalFunc.h"
#include "foundation/define.h"
#include "platform/text.h"

namespace {

// Largest file taken: its padded size must still be a positive int.
constexpr unsigned long long kMaxFileBytes = 0x7FFFFE00u;

// Bytes from offset on into buffer until count or the file's end; -1 on an error.
long long ReadAt(int fd, std::uint8_t* buffer, std::size_t count, off_t offset) {
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<long long>(done);
}

}  // namespace

DownloadSource::~DownloadSource() { Close(); }

void DownloadSource::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool DownloadSource::Open(const std::wstring& path) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::GetFileSize";
    Close();
    size_ = 0;
    path_ = path;
    std::wstring found = path;
    if (!IsFileExist(found)) return false;
    const std::optional<std::string> name = plat::ToFsPath(found);
    if (!name) return false;
    fd_ = ::open(name->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // a pipe must not hold the step
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        return false;
    }
    if (st.st_size <= 0) {
        ReportDebugMsg(L"%s -> File %s is empty\n", kFunction, path);
        Close();
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > kMaxFileBytes) {
        ReportDebugMsg(L"%s -> File %s too large (%I64d bytes)\n", kFunction, path,
                       static_cast<long long>(st.st_size));
        Close();
        return false;
    }
    size_ = static_cast<unsigned>(st.st_size);
    modified_ = st.st_mtim;
    return true;
}

bool DownloadSource::Read(std::uint8_t* buffer) {
    constexpr const wchar_t* kFunction = L"MPTestOperation::ReadDataFromFile";
    if (fd_ < 0 || !buffer) return false;
    const long long read = ReadAt(fd_, buffer, size_, 0);
    std::uint8_t past = 0;
    const long long after = read == size_ ? ReadAt(fd_, &past, 1, static_cast<off_t>(size_)) : 0;
    if (read < 0 || after < 0) {
        ReportDebugMsg(L"%s -> File %s cannot be read, error %d\n", kFunction, path_, errno);
        return false;
    }
    if (read != size_) {
        ReportDebugMsg(L"%s -> File %s shrank to %I64d bytes since its size, %u, was taken\n", kFunction, path_, read,
                       size_);
        return false;
    }
    if (after != 0) {
        ReportDebugMsg(L"%s -> File %s grew past its %u bytes since its size was taken\n", kFunction, path_, size_);
        return false;
    }
    // Written at its size while it was read, or before: the bytes may be old and new mixed,
    // or the first part of a copy that has not ended.
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
        ReportDebugMsg(L"%s -> File %s cannot be read, error %d\n", kFunction, path_, errno);
        return false;
    }
    if (st.st_size != static_cast<off_t>(size_) || st.st_mtim.tv_sec != modified_.tv_sec ||
        st.st_mtim.tv_nsec != modified_.tv_nsec) {
        ReportDebugMsg(L"%s -> File %s was modified since it was opened\n", kFunction, path_);
        return false;
    }
    return true;
}
