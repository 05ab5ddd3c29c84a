#pragma once
// The file of one RDT-log run.  Its chunks go into a new file beside the log (the file the
// log's path names, through its links), made for the run's first chunk; that file takes the
// log's place only when the run ended whole, so until then the log an earlier run left
// stays as it was.  A run that stops part way keeps what it wrote as evidence under a
// numbered name beside the log.
#include <memory>
#include <string>

#include "foundation/FileWrite.h"

// The boxes of a log's end: done, and the first words of a failure.
struct RdtLogTexts {
    const wchar_t* done;
    const wchar_t* fail;
};

class RdtLogRun {
public:
    // earlier: whether a file stood under the log's name when the run began.
    RdtLogRun(const wchar_t* function, std::wstring path, bool earlier);

    const std::wstring& Path() const { return path_; }
    bool Earlier() const { return earlier_; }
    // The file the run's next chunk is appended to; null when no new file can be made for
    // the log (logged).
    const std::wstring* ChunkFile();
    // A chunk was read; whole: all of it reached the run's file.
    void Saved(bool whole);
    bool AnyRead() const { return chunks_ > 0; }
    bool WriteFailed() const { return writeFailed_; }
    // Why the run read nothing, when it was refused before its reads; null otherwise.
    void Refuse(const wchar_t* cause) { refusal_ = cause; }
    const wchar_t* Refusal() const { return refusal_; }
    // The run's file takes the log's place; false when it could not.
    bool Commit();
    // What the run wrote stays as evidence (FileReplacement::KeepAsEvidence); the name it
    // stays under, empty when no file was made.
    std::wstring KeepAsEvidence();

private:
    const wchar_t* function_;
    std::wstring path_;
    bool earlier_;
    std::unique_ptr<FileReplacement> file_;
    int chunks_ = 0;
    bool writeFailed_ = false;
    const wchar_t* refusal_ = nullptr;
};
