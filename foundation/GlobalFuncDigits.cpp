// Digit, bit and byte-order helpers of GlobalFunc.
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "foundation/GlobalFunc.h"

// Values above 9 give '0', not a letter. The wide form widens this same result.
char DigitToCharA(std::uint16_t value) { return value <= 9 ? static_cast<char>('0' + value) : '0'; }
wchar_t DigitToCharW(std::uint16_t value) { return static_cast<wchar_t>(DigitToCharA(value)); }

char HexNibbleToCharA(std::uint16_t value) {
    if (value <= 9) return static_cast<char>('0' + value);
    if (value <= 15) return static_cast<char>('A' + value - 10);
    return '0';
}
wchar_t HexNibbleToCharW(std::uint16_t value) { return static_cast<wchar_t>(HexNibbleToCharA(value)); }

std::uint8_t TcharToDec(wchar_t c) { return c >= L'0' && c <= L'9' ? static_cast<std::uint8_t>(c - L'0') : 0; }

std::uint8_t TcharToHex(wchar_t c) {
    if (c >= L'0' && c <= L'9') return static_cast<std::uint8_t>(c - L'0');
    if (c >= L'a' && c <= L'f') return static_cast<std::uint8_t>(c - L'a' + 10);
    if (c >= L'A' && c <= L'F') return static_cast<std::uint8_t>(c - L'A' + 10);
    return 0;
}

// Any non-hex character counts as 0. So 'A' and 'F' give 0xAF, while 'G' and '5' give 0x05.
std::uint8_t TcharsToByte(wchar_t high, wchar_t low) {
    return static_cast<std::uint8_t>(TcharToHex(high) * 16 + TcharToHex(low));
}

int IsDecDigit(wchar_t c) { return c >= L'0' && c <= L'9' ? 1 : 0; }
int IsHexDigit(wchar_t c) {
    return IsDecDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F') ? 1 : 0;
}

// Only the first four characters are read as hex, so "1A2B3" gives 0x1A2B. A non-hex character
// adds a 0 digit.
std::uint16_t CStringToUShort(const std::wstring& text) {
    std::uint16_t value = 0;
    for (std::size_t i = 0; i < text.size() && i < 4; ++i)
        value = static_cast<std::uint16_t>(value * 16 + TcharToHex(text[i]));
    return value;
}

std::uint8_t GetByteBitCount(std::uint8_t value) {
    std::uint8_t n = 0;
    // Each step clears the lowest set bit. 0b1010 becomes 0b1000 and then 0, which counts 2.
    for (; value; value &= static_cast<std::uint8_t>(value - 1)) ++n;
    return n;
}

std::uint8_t GetByteLowestBit(std::uint8_t value) {
    for (std::uint8_t i = 0; i < 8; ++i)
        if (value & (1u << i)) return i;
    // 8 means that no bit was set.
    return 8;
}

std::uint8_t ReverseBits(std::uint8_t value) {
    std::uint8_t out = 0;
    for (int i = 0; i < 8; ++i)
        if (value & (1u << i)) out |= static_cast<std::uint8_t>(1u << (7 - i));
    return out;
}

std::uint32_t ReverseBytesDword(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

std::uint16_t ReverseBytesWord(std::uint16_t v) { return static_cast<std::uint16_t>((v >> 8) | (v << 8)); }

unsigned LittleToBigDwords(std::uint8_t* bytes, unsigned count) {
    if (!bytes) return 0;
    // Only whole groups of four are swapped, and the number of groups is returned. With count 10,
    // two groups are swapped, bytes 8 and 9 stay as they are, and 2 is returned.
    for (unsigned g = 0; g < count / 4; ++g) {
        std::swap(bytes[4 * g], bytes[4 * g + 3]);
        std::swap(bytes[4 * g + 1], bytes[4 * g + 2]);
    }
    return count / 4;
}

unsigned LittleToBigWords(std::uint8_t* bytes, unsigned count) {
    if (!bytes) return 0;
    for (unsigned g = 0; g < count / 2; ++g) std::swap(bytes[2 * g], bytes[2 * g + 1]);
    return count / 2;
}

unsigned ReplaceNullWithSpace(std::uint16_t* units, unsigned a, unsigned b) {
    // The units checked are half the smaller size, less one. For a=10 and b=20, half is 5, so 4
    // units are checked.
    unsigned half = (a < b ? a : b) / 2;
    // Below 2 the count would wrap around and the loop run far past the buffer.
    unsigned n = half > 0 ? half - 1 : 0;
    if (!units) return 0;
    for (unsigned i = 0; i < n; ++i)
        if (units[i] == 0) units[i] = 0x20;
    return n;
}

unsigned GetRandomNumber(unsigned n) {
    if (n <= 1) return 1;
    // Scaled in 64 bits over the generator's whole range, so the value stays within 1..n
    // whatever RAND_MAX is.
    auto r = static_cast<std::uint64_t>(std::rand());
    // n of 0 or 1 always gives 1. With RAND_MAX 32767 and n 6, rand() of 32767 gives 32767*6/32768
    // = 5, plus 1 = 6. rand() of 0 gives 1.
    return static_cast<unsigned>(r * n / (static_cast<std::uint64_t>(RAND_MAX) + 1)) + 1;
}

int SafeCheck(const std::wstring&) { return 0; }
