// The NVMe library's maker of the configuration image: every FW_SECTION key of an LLF
// configuration INI names a field of the 4096-byte image ("0x<offset>_<bytes>_<name>"),
// its value a number (decimal or 0x hex, little-endian) or a text in double quotes.
#include <array>
#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "device/VtxNvmed.h"
#include "foundation/IniFile.h"
#include "platform/text.h"
#include "simulator/libraries/LibraryCall.h"

namespace {

// Every image written is exactly this size, whatever the INI holds, and each field must lie wholly
// inside it.
constexpr std::size_t kImageSize = 4096;

// Where a key's value lands: a byte offset into the image and a length of at least one byte.
struct Field {
    std::size_t offset = 0;
    std::size_t bytes = 0;
};

// Accepts only text that from_chars consumes entirely as one unsigned number. An empty text, a
// sign, a stray character or a value past 64 bits each gives nullopt.
std::optional<std::uint64_t> ParseNumber(std::string_view text, int base) {
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, base);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Example: "0x1A_4_Name" gives offset 26 and 4 bytes. The part after the second underscore is
// never read, and "0x_4_x" fails because its hex part is empty.
std::optional<Field> ParseFieldName(std::string_view name) {
    if (name.size() < 3 || name[0] != '0' || (name[1] != 'x' && name[1] != 'X')) return std::nullopt;
    name.remove_prefix(2);
    const std::size_t u1 = name.find('_');
    if (u1 == std::string_view::npos) return std::nullopt;
    const std::size_t u2 = name.find('_', u1 + 1);
    if (u2 == std::string_view::npos) return std::nullopt;
    const auto offset = ParseNumber(name.substr(0, u1), 16);
    const auto bytes = ParseNumber(name.substr(u1 + 1, u2 - u1 - 1), 10);
    // Subtracting instead of adding keeps huge parsed values from wrapping around. Offset 4090
    // with 6 bytes ends exactly at 4096 and passes, while 7 bytes fails.
    if (!offset || !bytes || *bytes == 0 || *offset > kImageSize || *bytes > kImageSize - *offset)
        return std::nullopt;
    return Field{static_cast<std::size_t>(*offset), static_cast<std::size_t>(*bytes)};
}

// An empty or all-blank text gives an empty view, which ParseNumber then refuses.
std::string_view TrimBlanks(std::string_view text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n\v\f") - first + 1);
}

// A text in double quotes (every quote at its two ends goes) is copied and zero-filled to
// the field; a number (decimal or 0x hex, blanks around it allowed) is stored
// little-endian in a field of up to 8 bytes, and must fit 32 bits in a field of 4 or less.
bool PutValue(std::array<std::uint8_t, kImageSize>& image, const Field& field, std::string_view value) {
    // Example: "AB" (quoted) in a 4-byte field stores 'A','B',0,0. Quoted "" leaves the field all
    // zeros. Inner quotes stay, and a text longer than the field is cut with no terminator.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        const std::size_t begin = value.find_first_not_of('"');
        const std::string_view text =
            begin == std::string_view::npos ? std::string_view() : value.substr(begin, value.find_last_not_of('"') - begin + 1);
        for (std::size_t i = 0; i < field.bytes; ++i)
            image[field.offset + i] = i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0;
        return true;
    }
    // A value that starts or ends with a quote but not both, or a lone quote, is refused here. So
    // is a number field wider than the 8 bytes a 64-bit value can fill.
    if (field.bytes > 8 || value.empty() || value.front() == '"' || value.back() == '"') return false;
    const std::string_view digits = TrimBlanks(value);
    std::optional<std::uint64_t> number;
    // A bare "0x" has only two characters, so it falls to the decimal parse, which fails on the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X'))
        number = ParseNumber(digits.substr(2), 16);
    else
        number = ParseNumber(digits, 10);
    if (!number || (field.bytes <= 4 && *number > 0xFFFFFFFFull)) return false;
    // Example: 0x0102030405 in a 5-byte field is stored as 05 04 03 02 01.
    for (std::size_t i = 0; i < field.bytes; ++i) image[field.offset + i] = static_cast<std::uint8_t>(*number >> (8 * i));
    return true;
}

// The deleter closes the file on every early return; the success path releases it to check fclose
// itself.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

// Runs under the bench lock through BenchCall, so a throw becomes a logged 0. The result is 1 only
// when the whole image was written and closed.
int NvmeConfigToBin(const char* iniPath, const char* outPath) {
    return sim::BenchCall("NvmeConfigToBin", [&](sim::Bench::Impl& bench) {
        if (!iniPath || !outPath || !*iniPath || !*outPath) return false;
        bool fail = false;
        // Each drive's fault count is advanced; putting the call before || keeps CountAndCheck
        // running even after one drive has planned a failure. Any planned failure refuses the call
        // before the INI is read.
        for (const auto& d : bench.drives) fail = d->faults().CountAndCheck("NvmeConfigToBin") || fail;
        if (fail) {
            ReportDebugMsg(L"%s -> fails as the bench plans\n", L"NvmeConfigToBin");
            return false;
        }

        CIniFile ini(plat::FromFsPath(iniPath));
        // A read that stops short of Complete is refused, so a partly read INI never yields an
        // image.
        if (!ini.ReadFromFile() || ini.LastReadStatus() != CIniFile::ReadStatus::Complete) {
            ReportDebugMsg(L"%s -> cannot read %s\n", L"NvmeConfigToBin", plat::FromFsPath(iniPath));
            return false;
        }
        const int section = ini.FindKeyIndex(L"FW_SECTION");
        if (section < 0) {
            ReportDebugMsg(L"%s -> %s has no FW_SECTION\n", L"NvmeConfigToBin", plat::FromFsPath(iniPath));
            return false;
        }
        std::array<std::uint8_t, kImageSize> image{};
        // Bytes 16 through 95 start as blanks, not zeros. A key whose field covers them overwrites
        // them, and a quoted text zero-fills whatever part of its field it does not reach.
        for (std::size_t i = 16; i < 96; ++i) image[i] = ' ';
        const auto keyId = static_cast<unsigned>(section);
        // Keys are applied in file order, so where fields overlap the later key wins. The first
        // refused key ends the call with no file written.
        for (unsigned v = 0; v < ini.NumValuesAt(keyId); ++v) {
            const std::string name = plat::WideToNarrow(ini.ValueNameAt(keyId, v));
            const std::string value = plat::WideToNarrow(ini.GetValueAt(keyId, v, std::wstring()));
            const auto field = ParseFieldName(name);
            if (!field || !PutValue(image, *field, value)) {
                ReportDebugMsg(L"%s -> item %S = %S refused\n", L"NvmeConfigToBin", name, value);
                return false;
            }
        }

        // The output is opened only after every key is accepted, so a refused INI leaves any
        // existing output file untouched.
        std::unique_ptr<std::FILE, FileCloser> out(std::fopen(outPath, "wb"));
        if (!out || std::fwrite(image.data(), 1, image.size(), out.get()) != image.size()) {
            ReportDebugMsg(L"%s -> cannot write %s\n", L"NvmeConfigToBin", plat::FromFsPath(outPath));
            return false;
        }
        // fclose can report a failed flush of buffered data, so its result decides success.
        return std::fclose(out.release()) == 0;
    });
}
