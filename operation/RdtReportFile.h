#pragma once
// A file of the RDT result report, opened with a C runtime mode string as the report's
// callers give it ("w,ccs=UTF-8").  "w" replaces the file (the old one stays whole until
// the report is closed complete), "a" appends to it; "ccs=UTF-8"
// writes UTF-8 and "ccs=UTF-16LE" (or "ccs=UNICODE") UTF-16LE, each with its byte order
// mark at the start of a new or empty file; without "ccs" the UTF-16 units go out as they
// are.  Line ends are written exactly as the texts hold them: no "\n" becomes "\r\n".
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/FileWrite.h"

class RdtReportFile {
public:
    enum class Encoding { Utf8, Utf16Le, RawUtf16Le };

    // Null when the mode is not one of the above or the file cannot be opened.  `raw`
    // writes the units as they are whatever the mode's encoding (scrambled units are no
    // text, and UTF-8 cannot carry the surrogates among them).
    static std::unique_ptr<RdtReportFile> Open(const std::wstring& path, const std::wstring& mode, bool raw);
    ~RdtReportFile();
    RdtReportFile(const RdtReportFile&) = delete;
    RdtReportFile& operator=(const RdtReportFile&) = delete;

    Encoding encoding() const { return encoding_; }
    // UTF-16 units in the file's encoding.
    void Write(std::u16string_view units);
    // False when a write or the close failed; the file is closed either way, and a
    // replaced file is then as it was.
    bool Close();

private:
    RdtReportFile(std::FILE* file, Encoding encoding) : file_(file), encoding_(encoding) {}
    void Put(const void* bytes, std::size_t count);

    std::FILE* file_;
    Encoding encoding_;
    bool failed_ = false;
    std::unique_ptr<FileReplacement> replacement_;
};
