// Flash-property and time-drive files come from outside: any bytes must read into records
// that hold what they were given, and every lookup must stay inside them.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "foundation/IniFile.h"
#include "operation/NandFlashConfig.h"
#include "platform/text.h"

namespace {

std::wstring g_path;

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

// Every entry holds as many items as the first, within its record, each text terminated.
void CheckTable(const std::vector<FlashProperty>& table) {
    for (const FlashProperty& entry : table) {
        Check(entry.itemCount >= 1 && entry.itemCount <= 64 && entry.itemCount == table.front().itemCount);
        Check(entry.vendor.back() == L'\0' && entry.type.back() == L'\0');
        for (const FlashPropertyItem& item : entry.Items())
            Check(item.name.back() == L'\0' && item.value.back() == '\0');
    }
}

// The names of a section's keys, in file order, each as far as a terminated record holds
// it: up to a NUL the file may put inside.
std::vector<std::wstring> KeyNames(const CIniFile& doc, const wchar_t* section) {
    std::vector<std::wstring> names;
    const int id = doc.FindKeyIndex(section);
    for (unsigned i = 0; id >= 0 && i < doc.NumValuesAt(static_cast<unsigned>(id)); ++i) {
        const std::wstring name = doc.ValueNameAt(static_cast<unsigned>(id), i);
        names.push_back(name.substr(0, name.find(L'\0')));
    }
    return names;
}

// Every entry holds what the file gave it: its items named by [PropertyName] in order, its
// vendor one of [VendorList], and a flash entry's type the text of its second field.
void CheckAgainstFile(const std::vector<FlashProperty>& table, bool typeFromField1) {
    CIniFile doc;
    doc.SetPath(g_path);
    doc.ReadFromFile();
    // A file the reader stopped in gives no entry at all.
    if (doc.LastReadStatus() != CIniFile::ReadStatus::Complete) Check(table.empty());
    if (table.empty()) return;
    const std::vector<std::wstring> columns = KeyNames(doc, L"PropertyName");
    const std::vector<std::wstring> vendors = KeyNames(doc, L"VendorList");
    for (const FlashProperty& entry : table) {
        const auto items = entry.Items();
        Check(items.size() == columns.size());
        for (std::size_t i = 0; i < items.size(); ++i) Check(items[i].NameText() == columns[i]);
        Check(std::find(vendors.begin(), vendors.end(), entry.VendorText()) != vendors.end());
        if (typeFromField1) Check(entry.TypeText() == plat::NarrowToWide(items[1].ValueText()));
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const auto path = std::filesystem::temp_directory_path() / ("fuzz_property_" + std::to_string(getpid()) + ".ini");
    g_path = plat::NarrowToWide(path.string());
    std::atexit([] { std::remove(plat::WideToNarrow(g_path).c_str()); });
    if (!std::freopen("/dev/null", "w", stdout)) return 0;  // the INI reader reports bad lines there
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (std::FILE* f = std::fopen(plat::WideToNarrow(g_path).c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    NandFlashConfig::GenerateFlashPropertyInfo(g_path);
    NandFlashConfig::GenerateTimeDrivePropertyInfo(g_path);
    CheckTable(g_arrFlashProperty);
    CheckTable(g_arrTimeDriveProperty);
    CheckAgainstFile(g_arrFlashProperty, true);
    CheckAgainstFile(g_arrTimeDriveProperty, false);
    for (const FlashProperty& entry : g_arrFlashProperty) Check(entry.itemCount >= 2);

    // The lookups over what was read, with IDs and texts taken from the file itself.
    const std::wstring text =
        plat::NarrowToWide(std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 64)));
    int index = -1;
    NandFlashConfig::GetFlashIndexList(text);
    for (int i : g_arrFlashIndexList) Check(i >= 0 && static_cast<std::size_t>(i) < g_arrFlashProperty.size());
    if (NandFlashConfig::GetFlashIndex(text, &index))
        Check(static_cast<std::size_t>(index) < g_arrFlashProperty.size());
    if (NandFlashConfig::GetFlashIndexByTypeStr(text, &index))
        Check(static_cast<std::size_t>(index) < g_arrFlashProperty.size());
    if (!g_arrFlashIndexList.empty()) g_iCurFlashIndex = g_arrFlashIndexList.front();
    std::wstring value;
    NandFlashConfig::GetFlashPropertyValue(L"NandID", &value);
    NandFlashConfig::GetFlashType();
    NandFlashConfig::GetNote();
    g_uFlashVendorNum = static_cast<std::uint32_t>(size);
    if (NandFlashConfig::GetTimeDriveIndex(static_cast<int>(size % 17), static_cast<int>(size % 3)))
        Check(static_cast<std::size_t>(g_iCurTimeDriveIndex) < g_arrTimeDriveProperty.size());
    NandFlashConfig::GetTimeDriveIndex(static_cast<int>(size % 17), 2, 1);
    NandFlashConfig::GetTimeDriveValue(L"Capacity", &value);
    // Applying an entry to a configuration without FW_SECTION changes nothing and must not fail.
    NandFlashConfig::UpdateFlashConfig();
    NandFlashConfig::UpdateTimeDriveConfig();
    g_iCurFlashIndex = -1;
    return 0;
}
