// Reads arbitrary bytes as an INI file, looks every name up and writes the document back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "foundation/IniFile.h"
#include "platform/text.h"

namespace {

std::string g_inPath;
std::string g_outPath;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto base = std::filesystem::temp_directory_path() / ("fuzz_ini_" + std::to_string(getpid()));
    g_inPath = base.string() + "_in.ini";
    g_outPath = base.string() + "_out.ini";
    std::atexit([] {
        std::remove(g_inPath.c_str());
        std::remove(g_outPath.c_str());
    });
    // The reader reports a bad line on stdout; keep the fuzzer's output readable.
    if (!std::freopen("/dev/null", "w", stdout)) return 0;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (std::FILE* f = std::fopen(g_inPath.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }

    CIniFile ini(plat::NarrowToWide(g_inPath));
    const bool read = ini.ReadFromFile();
    Check(read == (ini.LastReadStatus() == CIniFile::ReadStatus::Complete && ini.NumKeys() > 0));

    for (unsigned k = 0; k < ini.NumKeys(); ++k) {
        const std::wstring section = ini.KeyNameAt(k);
        const int found = ini.FindKeyIndex(section);
        Check(found >= 0 && static_cast<unsigned>(found) <= k);
        for (unsigned v = 0; v < ini.NumValuesAt(k); ++v) {
            const std::wstring name = ini.ValueNameAt(k, v);
            Check(ini.FindValueIndex(k, name) == static_cast<int>(v));  // reading keeps names unique
            ini.GetValueInt(section, name, -1);
            ini.GetValueHex(section, name, 7);
            ini.GetValueDouble(section, name, 0.5);
            ini.GetValueBool(section, name, true);
            ini.GetValueIntAt(k, name, 3);
            ini.GetValueHexAt(k, name, 3);
            ini.GetValueStringAt(k, name, L"d");
            int a = 0;
            unsigned b = 0;
            ini.GetValueScanf(section, name, "%d %x", &a, &b);
        }
    }

    // Every line written starts with a printable byte and is no longer than the line it
    // came from, so the written file always reads to its end with the same sections.
    ini.SetPath(plat::NarrowToWide(g_outPath));
    Check(ini.WriteToFile());
    CIniFile back(plat::NarrowToWide(g_outPath));
    back.ReadFromFile();
    Check(back.LastReadStatus() == CIniFile::ReadStatus::Complete);
    Check(back.NumKeys() == ini.NumKeys());

    if (ini.NumKeys() > 0) {
        ini.SetValueHex(ini.KeyNameAt(0), L"FUZZ_HEX", 0x1F);
        Check(ini.GetValueHex(ini.KeyNameAt(0), L"fuzz_hex", 0) == 0x1F);
        ini.DeleteKey(ini.KeyNameAt(0));
    }
    return 0;
}
