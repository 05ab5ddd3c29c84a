#pragma once
// Free helpers every unit may call: the program folder, file tests and whole-file writes,
// the program's version and build time, wide/narrow conversion, and small digit, bit and
// byte-order helpers.  Paths use '/'; a folder path ends in '/'.  No function throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

using SYSTEMTIME = plat::LocalTime;

// Process-wide scratch buffers (TcharToChar converts into the narrow one).
extern char g_szTempBufferA[1024];
extern char16_t g_szTempBufferW[1024];
static_assert(sizeof(g_szTempBufferW) == 2048);

class GlobalFunc {
public:
    GlobalFunc() {}
    ~GlobalFunc() {}
};

// --- Called by the running program ------------------------------------------------------

// The program's folder, ending in '/'.
void GetModulePath(std::wstring& path);
// 1 when the path names an existing file (tested literally: '*' and '?' are name
// characters, not patterns); the path then becomes the file's absolute path.  0 for a
// missing path or a directory; '\\' is turned into '/' in either case.
int IsFileExist(std::wstring& path);
// The bytes become the whole content of the file the path names (ReplaceFileContent: a
// new file takes the name, through symbolic links); 0 for an empty path, no data, a length
// of 0 or less, or a failed write, which leaves an existing file as it was.
int SaveBufferToFile(const std::wstring& path, const std::uint8_t* data, int length);
// The program's file version; the output keeps its contents when the build has none.
void GetVersionString(std::wstring& version);
// The date and time the program was built.
void GetProgramBuildTime(SYSTEMTIME* time);
// The same, from compiler texts as "Jan 25 2019" and "17:24:54"; fields that the texts
// are too short for stay 0.
void GetBuildTimeFromTexts(const char* date, const char* time, SYSTEMTIME* out);
std::string CStringToStdString(const std::wstring& text);
std::wstring stdStringToCString(const std::string& text);
// Each word as two bytes, high byte first (ATA identify strings); count * 2 output bytes.
void WordsToBigEndianBytes(const std::uint16_t* words, int count, std::uint8_t* out);

// --- No caller in the program -----------------------------------------------------------

void GetModulePathA(std::string& path);
// Creates every missing folder level of the path (the part after the last '/' is a file
// name and is not created); a relative path is taken from the current directory.  0 and a
// message box when a level cannot be created.
int CheckAndCreateDirectory(const std::wstring& path);
// A relative path gets the program folder in front.  Always 1.
int IsFullPathEnsured(std::wstring& path);
// Last modification time in seconds since 1970 (0 on failure); 1 when the file was found.
int GetFileModifiedTime(const std::wstring& path, std::int64_t* time);
std::uint64_t SafeFileLength(const std::wstring& path);
// Reads exactly `length` bytes from the start of the file.
int SafeReadFile(const std::wstring& path, void* buffer, unsigned length);
// "XX " per byte, "\r\n" after every 16 bytes but the last.
int SaveHexTextFile(const std::wstring& path, const std::uint8_t* data, unsigned count);
int IsBinFile(const std::wstring& path);
int IsIniFile(const std::wstring& path);
// "<1st>.<3rd><4th>" characters of the file version, always zero-terminated within size.
void GetVersionTextA(char* buffer, unsigned size);
std::uint16_t CStringToUShort(const std::wstring& text);
// Converts text and its terminator into out (outChars wide characters); returns the
// characters written with the terminator, 0 when the text is null or does not fit.
int charToWchar(const char* text, wchar_t* out, std::size_t outChars);
char TcharToChar(const wchar_t* text, char* out);
char DigitToCharA(std::uint16_t value);
wchar_t DigitToCharW(std::uint16_t value);
char HexNibbleToCharA(std::uint16_t value);
wchar_t HexNibbleToCharW(std::uint16_t value);
std::uint8_t TcharToDec(wchar_t c);
std::uint8_t TcharToHex(wchar_t c);
std::uint8_t TcharsToByte(wchar_t high, wchar_t low);
int IsDecDigit(wchar_t c);
int IsHexDigit(wchar_t c);
std::uint8_t GetByteBitCount(std::uint8_t value);
std::uint8_t GetByteLowestBit(std::uint8_t value);  // 8 when no bit is set
std::uint8_t ReverseBits(std::uint8_t value);
std::uint32_t ReverseBytesDword(std::uint32_t value);
std::uint16_t ReverseBytesWord(std::uint16_t value);
// Byte-swap each whole 32-bit / 16-bit group in place; return the number of groups.
unsigned LittleToBigDwords(std::uint8_t* bytes, unsigned count);
unsigned LittleToBigWords(std::uint8_t* bytes, unsigned count);
// n = min(a, b) / 2 - 1 (0 when that is below 1): zeros among the first n units become
// blanks.  Returns n.
unsigned ReplaceNullWithSpace(std::uint16_t* units, unsigned a, unsigned b);
// A value from 1 to n (1 for n of 0 or 1).
unsigned GetRandomNumber(unsigned n);
int SafeCheck(const std::wstring& text);
void ZeroTempBufferA();
void ZeroTempBufferW();
void ZeroGlobalBuffers();
// Splits a narrow command line into arguments by the C runtime's rules (blanks and tabs
// outside quotes separate; backslashes count only before a quote; "" inside quotes is a
// literal quote).
void parseCommandLineA(std::string_view commandLine, int& count, std::vector<std::string>& args);
