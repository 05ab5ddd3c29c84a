#include "foundation/logger.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "foundation/FileWrite.h"
#include "platform/debug_output.h"
#include "platform/text.h"

int g_hLogFile = -1;
int g_bLogToFile = 0;
int g_bLogToDebugger = 0;
plat::CriticalSection& g_csLog = plat::MakeProcessLock();
std::wstring& g_szLogBuffer = *new std::wstring;  // never destroyed, as the lock
std::atomic<std::uint32_t> g_uLogMask{0xFF};
int g_bLogNoFlush = 1;

namespace {

// A message is cut here so that the carriage return added before its final line feed
// still fits the buffer together with the terminating zero.
constexpr std::size_t kLogMessageChars = kLogBufferChars - 2;

bool IsOurOpenFile(const std::wstring& name, struct stat* st) {
    struct stat named {};
    const std::optional<std::string> fsName = plat::ToFsPath(name);
    if (g_hLogFile < 0 || !fsName || ::lstat(fsName->c_str(), &named) != 0) return false;
    if (!S_ISREG(named.st_mode) || ::fstat(g_hLogFile, st) != 0) return false;
    return named.st_dev == st->st_dev && named.st_ino == st->st_ino;
}

// No surrogate is a character: one in the text would stand alone in the file, and a
// reader of UTF-16 stops there.  A file name's byte that is no part of a UTF-8 character
// (U+DC80 + byte, as FromFsPath gives it) is written as its escape, any other as U+FFFD.
std::wstring WithoutSurrogates(const std::wstring& text) {
    constexpr wchar_t kByteEscape = 0xDC00;
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        if (c >= 0xDC80 && c <= 0xDCFF) out += plat::Format(L"\\x%02x", static_cast<unsigned>(c - kByteEscape));
        else if (c >= 0xD800 && c <= 0xDFFF) out += L'\uFFFD';
        else out += c;
    }
    return out;
}

void WriteUtf16(int fd, const std::wstring& text) {
    const std::string bytes = plat::Utf16LeBytes(plat::ToUtf16(WithoutSurrogates(text)));
    // One write per message, so lines of different processes never mix; a failed write
    // is not reported and does not stop logging.
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    (void)n;
}

}  // namespace

std::wstring TextAsLogged(const std::wstring& text) { return WithoutSurrogates(text); }

void Logger::LogToFile(const std::wstring& fileName) {
    {
        // Only our own file is ever made writable again; a file left by another run keeps
        // its attributes, and the new log takes a suffixed name beside it.
        plat::CriticalSectionLock lock(g_csLog);
        struct stat st {};
        if (IsOurOpenFile(fileName, &st) && !(st.st_mode & S_IWUSR))
            ::fchmod(g_hLogFile, (st.st_mode & 07777) | S_IWUSR);
    }
    Init(0, 1, fileName);
    ChangeLevelMask(255);
}

void Logger::Init(int toDebugger, int toFile, const std::wstring& fileName) {
    {
        plat::CriticalSectionLock lock(g_csLog);
        g_bLogToDebugger = toDebugger;
        g_bLogToFile = toFile;
    }
    if (toFile && !fileName.empty()) OpenLogFile(fileName);
    g_csLog.Initialize();
}

void Logger::OpenLogFile(const std::wstring& fileName) {
    plat::CriticalSectionLock lock(g_csLog);
    if (g_hLogFile >= 0) {
        ::close(g_hLogFile);
        g_hLogFile = -1;
    }
    // A new file: another run's log (started in the same second), a leftover or a link
    // planted under the name is never opened, emptied or followed; the log takes a
    // numbered name beside it.
    std::vector<int> fds;
    std::vector<std::wstring> taken;
    if (!CreateNumberedFiles({fileName}, O_DSYNC, fds, taken)) return;  // no file: messages still reach the debugger output
    const int fd = fds[0];
    static const unsigned char bom[2] = {0xFF, 0xFE};
    ssize_t n = ::write(fd, bom, sizeof bom);
    (void)n;
    ::fdatasync(fd);
    g_hLogFile = fd;
}

void Logger::Close() {
    plat::CriticalSectionLock lock(g_csLog);
    if (g_hLogFile >= 0) {
        ::fsync(g_hLogFile);
        ::close(g_hLogFile);
        g_hLogFile = -1;
    }
    // Marked deleted, never destroyed: a late message finds the lock and no file.
    g_csLog.Delete();
}

void Logger::ChangeLevelMask(std::uint32_t mask) { g_uLogMask.store(mask); }

void Logger::PrintArgs(const wchar_t* fmt, const plat::FmtArg* args, std::size_t count) const {
    if ((static_cast<std::uint32_t>(m_nLevel) & g_uLogMask.load()) == 0) return;
    plat::CriticalSectionLock lock(g_csLog);
    std::wstring& text = g_szLogBuffer;
    plat::FormatBoundedArgs(text, kLogMessageChars, fmt, args, count);
    if (!text.empty() && text.back() == L'\n') {
        text.back() = L'\r';
        text.push_back(L'\n');
    }
    if (g_bLogToDebugger) plat::OutputDebugString(text + L"\n");
    if (g_bLogToFile && g_hLogFile >= 0) {
        WriteUtf16(g_hLogFile, text);
        if (!g_bLogNoFlush) ::fdatasync(g_hLogFile);
    }
}
