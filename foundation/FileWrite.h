#pragma once
// The two ways the program writes a user's file.  A replace puts the new content into the
// file the path names, through symbolic links, and leaves the old content whole until the
// new is complete.  Evidence (the debug log, compare-failure dumps) never replaces a file:
// it takes a numbered name beside one that exists.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

// One replace of the file a path names (the end of its chain of symbolic links).  The new
// content goes to a new file beside it, which then takes that name; a file with other hard
// links is written in place instead, its space taken before any byte of it changes, and so
// is a file whose folder takes no new file (the new content then waits in the system's
// temporary folder); a device or pipe is written directly.  An existing file's permissions
// carry over.  Every failure is logged under `function`; the file is then as it was.
//
// The new file is named ".dc-<8 hex digits>.tmp": a name of fixed length, whatever the
// length of the file's own, by which a file that a crash left behind is known as a
// replacement's.
class FileReplacement {
public:
    FileReplacement(const std::wstring& path, const wchar_t* function);
    ~FileReplacement();  // abandons what was not committed or kept
    FileReplacement(const FileReplacement&) = delete;
    FileReplacement& operator=(const FileReplacement&) = delete;

    // False when the path names no file that can be replaced (a folder, a loop of links)
    // or no new file can be made for it; false too after a commit.
    bool IsOpen() const { return way_ != Way::None; }
    // The file to write the whole new content into (it exists and is empty).
    const std::wstring& NewFile() const { return newFile_; }
    // The new content takes the file's place; false when that failed, the file then as it
    // was and the new one still there to be kept or abandoned.
    bool Commit();
    void Abandon();
    // Instead of a commit: the new file, with what was written into it, stays as evidence
    // under the first free numbered name beside the file (NumberedName, 1 to 99; nothing
    // standing under a name is opened or replaced), or under its own name when none can be
    // taken.  The name it stays under; empty when there was no new file.
    std::wstring KeepAsEvidence();

private:
    enum class Way { None, Rename, InPlace, Direct };
    std::wstring path_;
    const wchar_t* function_;
    std::string target_, temp_;
    std::wstring newFile_;
    Way way_ = Way::None;
};

// Puts the whole new content into the new, empty file of that name; false when it could not.
using FileContentWriter = std::function<bool(const std::wstring& newFile)>;

// A FileReplacement of the path with what `write` puts into its new file.
bool ReplaceFileContent(const std::wstring& path, const FileContentWriter& write, const wchar_t* function);

// A replace whose whole new content is these bytes.
bool ReplaceFileBytes(const std::wstring& path, const void* data, std::size_t size, const wchar_t* function);

// The name with "_<n>" before its extension ("a.dat" -> "a_<n>.dat"); n = 0: the name.
std::wstring NumberedName(const std::wstring& name, int n);

// Creates each name anew, all under one number: the names themselves, else the first n
// (1 to 99) for which none of "_<n>" exists.  An existing file or link is never opened,
// emptied or followed.  The descriptors (opened for writing with extraFlags) and the names
// taken go to fds and taken; false (nothing left open or created) when no number is free
// or a file cannot be created.
bool CreateNumberedFiles(const std::vector<std::wstring>& names, int extraFlags, std::vector<int>& fds,
                         std::vector<std::wstring>& taken);

// Tests only: called in an in-place write once the new content's space is taken, before
// its first byte is written, where a kill would stop it.  Empty: none.
void SetInPlaceReservedHook(std::function<void()> hook);

// Writes all bytes to the descriptor and closes it; false on a write or close error.
bool WriteAllAndClose(int fd, const void* data, std::size_t size);
