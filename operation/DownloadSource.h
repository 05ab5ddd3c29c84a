#pragma once
// A file that goes down to a drive, read through one open: the size its checks took and
// the bytes sent are one file's.  A file replaced after the open is still read as it was
// then; one written to in place since (grown, shrunk, or rewritten at its size) is refused,
// never sent as if whole.
#include <cstdint>
#include <ctime>
#include <string>

class DownloadSource {
public:
    DownloadSource() = default;
    ~DownloadSource();
    DownloadSource(const DownloadSource&) = delete;
    DownloadSource& operator=(const DownloadSource&) = delete;

    // False for a missing file, a folder or a file that cannot be opened, and, with a log
    // line, for an empty one (an empty file would pass every block compare) or one whose
    // padded size would not fit an int.
    bool Open(const std::wstring& path);
    unsigned Size() const { return size_; }
    // The Size() bytes into buffer; false, with a log line, when the file now ends before
    // them or goes on after them, was modified since the open, or cannot be read.
    bool Read(std::uint8_t* buffer);

private:
    void Close();

    int fd_ = -1;  // unbuffered: every read sees the file as it is then
    std::wstring path_;
    unsigned size_ = 0;
    // The open file's modification time, as the open found it.  Not its change time: a
    // rename of another file over its name changes that, and the open file still holds
    // what it held.
    timespec modified_{};
};
