/*
 * Writes a report through a stdio file. Open parses a fopen-style mode text, picks the encoding,
 * opens the file in binary and puts a byte-order mark at the start of an empty one. Write encodes
 * UTF-16 text as UTF-8 or UTF-16LE bytes, and Put latches any short write. Without append, writes
 * go to a FileReplacement's new file, which takes the path's place only when Close finds the
 * report whole.
 */
#include "operation/RdtReportFile.h"

#include <optional>

#include "foundation/FileWrite.h"
#include "operation/ConfigText.h"
#include "platform/text.h"

namespace {

struct Mode {
    bool append = false;
    RdtReportFile::Encoding encoding = RdtReportFile::Encoding::RawUtf16Le;
};

// "w" or "a" with any of "b", "t", "+", then optionally ",ccs=<encoding>".
std::optional<Mode> ParseMode(const std::wstring& text) {
    const std::size_t comma = text.find(L',');
    const std::wstring open = text.substr(0, comma);
    Mode mode;
    // Exactly one of w or a is needed: "a+b,ccs=UTF-8" gives append with UTF-8, while "wa" or "b"
    // alone is refused.
    int kinds = 0;
    for (wchar_t c : open) {
        if (c == L'w' || c == L'a') {
            ++kinds;
            mode.append = c == L'a';
        } else if (c != L'b' && c != L't' && c != L'+') {
            return std::nullopt;
        }
    }
    if (kinds != 1) return std::nullopt;
    if (comma == std::wstring::npos) return mode;
    // After removing spaces and lowering, the rest must be one of the three accepted names; with
    // no comma the encoding stays RawUtf16Le.
    std::wstring ccs = cfgtext::Lowered(cfgtext::Without(text.substr(comma + 1), L" "));
    if (ccs == L"ccs=utf-8")
        mode.encoding = RdtReportFile::Encoding::Utf8;
    else if (ccs == L"ccs=utf-16le" || ccs == L"ccs=unicode")
        mode.encoding = RdtReportFile::Encoding::Utf16Le;
    else
        return std::nullopt;
    return mode;
}

}  // namespace

std::unique_ptr<RdtReportFile> RdtReportFile::Open(const std::wstring& path, const std::wstring& modeText, bool raw) {
    const std::optional<Mode> mode = ParseMode(modeText);
    const std::optional<std::string> name = plat::ToFsPath(path);
    if (!mode || !name) return nullptr;
    // A replaced file keeps its old report until the new one is whole.
    std::unique_ptr<FileReplacement> replacement;
    if (!mode->append) {
        replacement = std::make_unique<FileReplacement>(path, L"RdtReportFile::Open");
        if (!replacement->IsOpen()) return nullptr;
    }
    const std::optional<std::string> written = replacement ? plat::ToFsPath(replacement->NewFile()) : name;
    // Binary mode is used because the class produces every byte itself.
    std::FILE* file = written ? std::fopen(written->c_str(), mode->append ? "ab" : "wb") : nullptr;
    if (!file) return nullptr;
    // raw overrides any ccs encoding given in the mode.
    const Encoding encoding = raw ? Encoding::RawUtf16Le : mode->encoding;
    std::unique_ptr<RdtReportFile> report(new RdtReportFile(file, encoding));
    report->replacement_ = std::move(replacement);
    // The mark goes only at the start of the file, never between appended texts.
    const bool empty = std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == 0;
    if (empty && encoding == Encoding::Utf8) report->Put("\xEF\xBB\xBF", 3);
    if (empty && encoding == Encoding::Utf16Le) report->Put("\xFF\xFE", 2);
    return report;
}

RdtReportFile::~RdtReportFile() {
    if (file_) std::fclose(file_);
}

void RdtReportFile::Put(const void* bytes, std::size_t count) {
    if (!file_ || (count && std::fwrite(bytes, 1, count, file_) != count)) failed_ = true;
}

void RdtReportFile::Write(std::u16string_view units) {
    const std::string bytes =
        encoding_ == Encoding::Utf8 ? plat::ToUtf8(plat::FromUtf16(units)) : plat::Utf16LeBytes(units);
    Put(bytes.data(), bytes.size());
}

bool RdtReportFile::Close() {
    // Close reports false when fclose fails, any Put failed or the replacement cannot commit.
    const bool closed = file_ && std::fclose(file_) == 0;
    file_ = nullptr;
    bool whole = closed && !failed_;
    if (replacement_) {
        if (whole) whole = replacement_->Commit();
        replacement_.reset();  // a report that failed leaves the old file
    }
    return whole;
}
