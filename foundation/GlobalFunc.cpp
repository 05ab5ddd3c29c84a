// Paths, files, the program's version and build time, and wide/narrow conversion.
#include "foundation/GlobalFunc.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FileWrite.h"
#include "foundation/MainWindowHost.h"
#include "platform/build_info.h"
#include "platform/debug_output.h"
#include "platform/program_folder.h"
#include "platform/text.h"
#include "platform/wformat.h"

char g_szTempBufferA[1024];
char16_t g_szTempBufferW[1024];

namespace {

// The file-system name of a path; a path that no name can spell names no file.
bool ToFsPath(const std::wstring& path, std::string& out) {
    // On failure out is left as it was, so callers must test the result before using it.
    auto name = plat::ToFsPath(path);
    if (!name) return false;
    out = std::move(*name);
    return true;
}

// Every backslash becomes '/', including one that is part of a file name, so Windows-style paths
// reach the same POSIX calls.
void ToSlashes(std::wstring& path) { std::replace(path.begin(), path.end(), L'\\', L'/'); }

// The file the path names gets the bytes whole, or keeps what it held (ReplaceFileContent).
int WriteWholeFile(const std::wstring& path, const std::uint8_t* data, std::size_t size, const wchar_t* function) {
    // Maps the replacement's bool onto the 1/0 int results these helpers return.
    return ReplaceFileBytes(path, data, size, function) ? 1 : 0;
}

int OpenForReading(const std::wstring& path) {
    std::string name;
    if (!ToFsPath(path, name)) return -1;
    // The type is checked with fstat on the open descriptor, so the test is on the very file that
    // was opened; a device or pipe is refused as well as a folder.
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {  // a folder is no file to read
        ::close(fd);
        return -1;
    }
    return fd;
}

bool IsDirectory(const std::string& name) {
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Any non-digit, such as the blank in a one-digit day, counts as 0 instead of failing.
int Digit(char c) { return c >= '0' && c <= '9' ? c - '0' : 0; }

void ShowMessageBox(const std::wstring& text) {
    // Without a main-window host, the text goes to the debug output instead.
    if (IMainWindowHost* host = GetMainWindow().host) host->MessageBox(text, MB_OK);
    else plat::OutputDebugString(text + L"\n");  // no window to show it in
}

}  // namespace

void GetModulePath(std::wstring& path) {
    path = plat::ProgramFolder();
    // Everything after the last '/' is dropped, so a text already ending in '/' stays as it is; a
    // text with no '/' is kept whole.
    std::size_t slash = path.rfind(L'/');
    if (slash != std::wstring::npos) path.resize(slash + 1);
}

void GetModulePathA(std::string& path) {
    std::wstring wide;
    GetModulePath(wide);
    path = plat::ToFsPath(wide).value_or(std::string());
}

int IsFileExist(std::wstring& path) {
    ToSlashes(path);
    std::string name;
    if (!ToFsPath(path, name)) return 0;
    struct stat st {};
    // stat follows symbolic links, so a link to a file counts as a file and a link to a folder
    // does not.
    if (::stat(name.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return 0;
    std::error_code ec;
    // absolute only puts the current directory in front; it resolves neither '..' nor links, so
    // "a/../b.bin" becomes "<cwd>/a/../b.bin".
    std::filesystem::path full = std::filesystem::absolute(name, ec);
    if (ec) return 0;
    path = plat::FromFsPath(full.string());
    return 1;
}

int SaveBufferToFile(const std::wstring& path, const std::uint8_t* data, int length) {
    // A negative length is refused here, before it would become a huge size_t.
    if (path.empty() || !data || length <= 0) return 0;
    return WriteWholeFile(path, data, static_cast<std::size_t>(length), L"SaveBufferToFile");
}

void GetVersionString(std::wstring& version) {
    std::wstring text = plat::FileVersionText();
    if (text.empty()) return;
    version = plat::Format(L"%s", text);
}

void GetBuildTimeFromTexts(const char* date, const char* time, SYSTEMTIME* out) {
    if (!out) return;
    *out = SYSTEMTIME{};
    // Worked on "Jan 25 2019": the year is read from index 7 as 2019, the day from indexes 4 and 5
    // as 25, and the month from the letters as 1.
    if (date && ::strnlen(date, 11) == 11) {
        int year = 0;
        for (const char* p = date + 7; *p >= '0' && *p <= '9'; ++p) year = year * 10 + (*p - '0');
        out->year = year;
        // A blank at index 4 marks a one-digit day, as in "Sep  5 2019", which gives day 5.
        out->day = date[4] == ' ' ? Digit(date[5]) : Digit(date[4]) * 10 + Digit(date[5]);
        switch (date[0]) {
            // Months sharing a first letter are told apart by a later letter: Apr and Aug by the
            // second, Mar and May by the third, and Jan, Jun and Jul by the second and then the
            // third.
            case 'A': out->month = date[1] == 'p' ? 4 : 8; break;
            case 'D': out->month = 12; break;
            case 'F': out->month = 2; break;
            case 'J': out->month = date[1] == 'a' ? 1 : date[2] == 'n' ? 6 : 7; break;
            case 'M': out->month = date[2] == 'r' ? 3 : 5; break;
            case 'N': out->month = 11; break;
            case 'O': out->month = 10; break;
            case 'S': out->month = 9; break;
            default: break;
        }
    }
    if (time && ::strnlen(time, 8) == 8) {
        // Fixed positions of "17:24:54" give hour 17, minute 24 and second 54.
        out->hour = Digit(time[0]) * 10 + Digit(time[1]);
        out->minute = Digit(time[3]) * 10 + Digit(time[4]);
        out->second = Digit(time[6]) * 10 + Digit(time[7]);
    }
}

void GetProgramBuildTime(SYSTEMTIME* time) { GetBuildTimeFromTexts(plat::BuildDateText(), plat::BuildTimeText(), time); }

std::string CStringToStdString(const std::wstring& text) { return plat::WideToNarrow(text); }

std::wstring stdStringToCString(const std::string& text) { return plat::NarrowToWide(text); }

void WordsToBigEndianBytes(const std::uint16_t* words, int count, std::uint8_t* out) {
    if (!words || !out || count <= 0) return;
    std::memset(out, 0, static_cast<std::size_t>(count) * 2);
    for (int i = 0; i < count; ++i) {
        // Worked on the word 0x4142: out becomes 0x41 then 0x42.
        out[2 * i] = static_cast<std::uint8_t>(words[i] >> 8);
        out[2 * i + 1] = static_cast<std::uint8_t>(words[i] & 0xFF);
    }
}

int CheckAndCreateDirectory(const std::wstring& path) {
    std::wstring full = path;
    // A relative path is joined to the current directory, so the loop below always works on a path
    // starting with '/'.
    if (full.empty() || full[0] != L'/') {
        std::error_code ec;
        std::filesystem::path current = std::filesystem::current_path(ec);
        // Without a current directory (it was removed) the levels would land in the root.
        if (ec || current.empty()) return 0;
        full = plat::FromFsPath(current.string()) + L"/" + full;
    }
    // The search starts at index 1 to skip the root; for "/a/b/c.txt" the levels are "/a" and
    // "/a/b", and "c.txt" is never created.
    for (std::size_t slash = full.find(L'/', 1); slash != std::wstring::npos; slash = full.find(L'/', slash + 1)) {
        std::wstring level = full.substr(0, slash);
        std::string name;
        // A level that no file name can spell cannot be created either.
        bool made = ToFsPath(level, name) && (IsDirectory(name) || ::mkdir(name.c_str(), 0755) == 0 || IsDirectory(name));
        if (!made) {
            ShowMessageBox(plat::Format(L"Create Directory (%s): Failed !", level + L"/"));
            return 0;
        }
    }
    return 1;
}

int IsFullPathEnsured(std::wstring& path) {
    ToSlashes(path);
    if (path.empty() || path[0] != L'/') {
        std::wstring folder;
        GetModulePath(folder);
        // GetModulePath ends in '/', so the two are joined without adding a separator.
        path = folder + path;
    }
    return 1;
}

int GetFileModifiedTime(const std::wstring& path, std::int64_t* time) {
    if (time) *time = 0;
    std::string name;
    if (!ToFsPath(path, name)) return 0;
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) return 0;
    if (time) *time = static_cast<std::int64_t>(st.st_mtime);
    return 1;
}

std::uint64_t SafeFileLength(const std::wstring& path) {
    // Through OpenForReading, a missing file, a folder, a device or an unreadable file reports 0,
    // the same as an empty file.
    int fd = OpenForReading(path);
    if (fd < 0) return 0;
    struct stat st {};
    std::uint64_t size = ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    ::close(fd);
    return size;
}

int SafeReadFile(const std::wstring& path, void* buffer, unsigned length) {
    if (!buffer || length == 0) return 0;
    int fd = OpenForReading(path);
    if (fd < 0) return 0;
    auto* p = static_cast<std::uint8_t*>(buffer);
    std::size_t left = length;
    while (left > 0) {
        ssize_t n = ::read(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        // A file longer than length yields just its first length bytes and still counts as
        // success; only a short read returns 0.
        if (n <= 0) break;  // error, or the file is shorter than asked
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
    return left == 0 ? 1 : 0;
}

int SaveHexTextFile(const std::wstring& path, const std::uint8_t* data, unsigned count) {
    if (path.empty() || !data || count == 0) return 0;
    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    // Three characters per byte plus two per line break, an upper bound: 20 bytes give 60 + 2 =
    // 62, the exact size.
    text.reserve(static_cast<std::size_t>(count) * 3 + count / 16 * 2);
    for (unsigned i = 0; i < count; ++i) {
        if (i > 0 && i % 16 == 0) text += "\r\n";
        // The high nibble comes first, so 0x3A gives "3A ".
        text.push_back(kHex[data[i] >> 4]);
        text.push_back(kHex[data[i] & 0xF]);
        text.push_back(' ');
    }
    return WriteWholeFile(path, reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), L"SaveHexTextFile");
}

namespace {
int HasExtension(const std::wstring& path, const wchar_t* upperExt) {
    // The extension is taken from the last '.', and only ASCII letters are uppercased, so "fw.Bin"
    // matches ".BIN".
    std::size_t dot = path.rfind(L'.');
    if (dot == std::wstring::npos) return 0;
    std::wstring ext = path.substr(dot);
    for (auto& c : ext)
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    return ext == upperExt ? 1 : 0;
}
}  // namespace

int IsBinFile(const std::wstring& path) { return HasExtension(path, L".BIN"); }
int IsIniFile(const std::wstring& path) { return HasExtension(path, L".INI"); }

void GetVersionTextA(char* buffer, unsigned size) {
    if (!buffer || size <= 3) return;
    std::memset(buffer, 0, size);
    std::wstring version;
    GetVersionString(version);
    if (version.empty()) return;
    std::wstring picked;
    // Characters 0, 2 and 3 are taken, so "1.23.4" gives "1.23" and a version of one or two
    // characters gives "1." and at most one more digit.
    picked += version[0];
    picked += L'.';
    if (version.size() > 2) picked += version[2];
    if (version.size() > 3) picked += version[3];
    std::string narrow = plat::WideToNarrow(picked);
    // The last byte stays the terminator.
    std::memcpy(buffer, narrow.data(), std::min<std::size_t>(narrow.size(), size - 1));
}

int charToWchar(const char* text, wchar_t* out, std::size_t outChars) {
    if (!text || !out) return 0;
    std::size_t len = std::strlen(text);
    // The fit test counts narrow bytes plus the terminator: "abc" needs an outChars of 4 and
    // returns 4.
    if (len + 1 > outChars) return 0;
    std::wstring wide = plat::NarrowToWide(std::string_view(text, len));
    std::copy(wide.begin(), wide.end(), out);
    out[len] = L'\0';
    return static_cast<int>(len + 1);
}

char TcharToChar(const wchar_t* text, char* out) {
    // The shared buffer is cleared first, so an empty or null text yields 0.
    ZeroTempBufferA();
    // Only the first wide character is converted, and only the first byte of its narrow form is
    // kept.
    if (text && *text) g_szTempBufferA[0] = plat::WideToNarrow(std::wstring_view(text, 1))[0];
    if (out) *out = g_szTempBufferA[0];
    return g_szTempBufferA[0];
}

void ZeroTempBufferA() { std::memset(g_szTempBufferA, 0, sizeof g_szTempBufferA); }
void ZeroTempBufferW() { std::memset(g_szTempBufferW, 0, sizeof g_szTempBufferW); }
void ZeroGlobalBuffers() {
    // Both scratch buffers are cleared in full.
    ZeroTempBufferA();
    ZeroTempBufferW();
}
