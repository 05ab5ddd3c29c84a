#pragma once
// The small logger behind the debug log file.  All its state is process-wide and never
// destroyed: a thread that still logs while the program shuts down (or after a static
// destructor ran) finds a valid lock and, once the log is closed, no file, so its message
// is dropped instead of touching freed state.
#include <atomic>
#include <cstdint>
#include <string>

#include "platform/critical_section.h"
#include "platform/wformat.h"

// The logger's buffer holds this many UTF-16 characters, the terminating zero included.
constexpr std::size_t kLogBufferChars = 4096;

// The open log file (a descriptor), -1 for none.  Read and written under g_csLog.
extern int g_hLogFile;
// Messages are written to the file / echoed to the debugger output.  Under g_csLog.
extern int g_bLogToFile;
extern int g_bLogToDebugger;
// Serialises Logger::Print.  Never destroyed; Close only marks it deleted.
extern plat::CriticalSection& g_csLog;
// The format buffer, used only under g_csLog.
extern std::wstring& g_szLogBuffer;
// A message is written only when its level shares a bit with the mask (read before the lock).
extern std::atomic<std::uint32_t> g_uLogMask;
// 1: no flush after a message (the file is opened write-through).  Never changed.
extern int g_bLogNoFlush;

// The text as the debug log file holds it: a file name's byte that is no part of a UTF-8
// character (U+DC80 + byte, as FromFsPath gives it) as \x and two hex digits, any other
// lone surrogate as U+FFFD.  For wherever else a path is shown to a reader.
std::wstring TextAsLogged(const std::wstring& text);

class Logger {
public:
    // A default logger passes every mask bit.
    Logger() = default;
    Logger(int level, const char* file, int line) : m_pszFile(file), m_nLine(line), m_nLevel(level) {}
    ~Logger() = default;

    static void LogToFile(const std::wstring& fileName);
    static void Init(int toDebugger, int toFile, const std::wstring& fileName);
    static void OpenLogFile(const std::wstring& fileName);
    static void Close();
    static void ChangeLevelMask(std::uint32_t mask);

    template <class... A>
    void Print(const wchar_t* fmt, const A&... args) const {
        const plat::FmtArg list[sizeof...(A) + 1] = {plat::MakeFmtArg(args)..., plat::FmtArg{}};
        PrintArgs(fmt, list, sizeof...(A));
    }

private:
    void PrintArgs(const wchar_t* fmt, const plat::FmtArg* args, std::size_t count) const;

    const char* m_pszFile = nullptr;
    int m_nLine = 0;
    int m_nLevel = 0xFF;
};
