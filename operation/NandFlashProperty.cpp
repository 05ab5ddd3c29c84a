// The flash-property and time-drive tables: their records and files, the lookups by flash
// ID, type text and geometry, the fields of the current entries, and the current entries
// applied to the configuration.
#include <algorithm>
#include <optional>
#include <utility>

#include "foundation/GlobalFunc.h"
#include "foundation/define.h"
#include "operation/ConfigText.h"
#include "operation/NandFlashConfig.h"
#include "operation/NandFlashProperty.h"
#include "platform/text.h"
#include "platform/wformat.h"

namespace {

// Shared by FlashTableRead and GetPropertyIndex, so an empty time-drive table passed to
// GetPropertyIndex also logs this flash-table text.
constexpr const wchar_t* kNoFlashProperty = L"%s -> Can not find any flash property info\n";
constexpr const wchar_t* kNoTimeDriveProperty = L"%s -> Can not find any time drive property info\n";

// False (logged) while the flash table holds nothing.
bool FlashTableRead(const wchar_t* function) {
    if (!g_arrFlashProperty.empty()) return true;
    ReportDebugMsg(kNoFlashProperty, function);
    return false;
}

// Copies a text into a zeroed record; false when it does not fit with its terminator.
template <class S, class C, std::size_t N>
bool CopyBounded(const S& text, std::array<C, N>& record) {
    // The size test keeps at least one element of the zeroed record unwritten as a terminator.
    // With N of 64, a 63-character text fits, while a 64-character one returns false and leaves
    // the record as it was.
    if (text.size() >= N) return false;
    std::copy(text.begin(), text.end(), record.begin());
    return true;
}

// The flash table's column of that name; false (logged) without one.
bool FlashColumn(const wchar_t* name, const wchar_t* function, int* column) {
    // GetPropertyIndex looks the name up among the column names of the table's first entry,
    // ignoring case.
    if (NandFlashConfig::GetPropertyIndex(&g_arrFlashProperty, name, column)) return true;
    ReportDebugMsg(L"%s -> %s - Invalid flash property info\n", function, name);
    return false;
}

// The field of an entry in a column, as wide text; empty past the entry's items.
std::wstring FieldText(const FlashProperty& entry, int column) {
    const auto items = entry.Items();
    // Items() bounds the index by itemCount. A column the table has but this entry was not filled
    // to gives empty text, not an error.
    if (column < 0 || static_cast<std::size_t>(column) >= items.size()) return std::wstring();
    return plat::NarrowToWide(items[static_cast<std::size_t>(column)].ValueText());
}

// A NandID field as the ID lookups compare it.
std::wstring NandIdKey(const FlashProperty& entry, int column) {
    // The field is passed through Without with space and comma, then Lowered, so a key and a
    // normalized ID compare alike.
    return cfgtext::Lowered(cfgtext::Without(FieldText(entry, column), L" ,"));
}

// Holds what differs between the two tables for ReadPropertyFile. GenerateFlashPropertyInfo passes
// the vendor list, a minimum of two columns and the type from field 1;
// GenerateTimeDrivePropertyInfo passes null, one column and no type.
struct PropertyFile {
    const wchar_t* function;  // names the reader in its log lines
    std::vector<FlashProperty>& table;
    std::vector<std::wstring>* vendorNames;  // the flash table's vendor list, or null
    std::size_t minColumns;                  // the flash table takes its type from field 1
    bool typeFromField1;
};

// The column names of [PropertyName]; false (logged) when the entry records cannot hold them.
bool ReadColumns(const CIniFile& doc, unsigned keyId, const PropertyFile& file, std::vector<std::wstring>* columns) {
    // The value names of the section are taken in file order, and that order fixes each column's
    // index in every entry.
    for (unsigned i = 0; i < doc.NumValuesAt(keyId); ++i) columns->push_back(doc.ValueNameAt(keyId, i));
    // The upper bound matches the item records an entry holds; the lower bound makes field 1 exist
    // when the type is taken from it.
    if (columns->size() < file.minColumns || columns->size() > kMaxPropertyColumns) {
        ReportDebugMsg(L"%s -> %u columns, an entry holds %u to %u\n", file.function,
                       static_cast<unsigned>(columns->size()), static_cast<unsigned>(file.minColumns),
                       static_cast<unsigned>(kMaxPropertyColumns));
        return false;
    }
    for (const std::wstring& column : *columns) {
        if (column.size() > kMaxPropertyText) {
            ReportDebugMsg(L"%s -> Column name %s longer than %u characters\n", file.function, column,
                           static_cast<unsigned>(kMaxPropertyText));
            return false;
        }
    }
    return true;
}

// One vendor's section into the table; false ends the read.
bool ReadVendor(const CIniFile& doc, const std::wstring& vendor, const std::vector<std::wstring>& columns,
                const PropertyFile& file) {
    const int keyId = doc.FindKeyIndex(vendor);
    // A vendor named in VendorList with no section of its own fails the whole read.
    if (keyId < 0) return false;
    for (unsigned v = 0; v < doc.NumValuesAt(static_cast<unsigned>(keyId)); ++v) {
        const std::wstring line = doc.GetValueAt(static_cast<unsigned>(keyId), v, std::wstring());
        // Values not ending in ';' are passed over. An empty value is not: it parses to no fields
        // and so fails the count check below.
        if (!line.empty() && line.back() != L';') continue;  // not a finished entry
        std::vector<FlashPropertyItem> fields;
        // A line must give exactly one field per column; ParsePropertyLine also fails on text
        // after the last ';'.
        if (!NandFlashConfig::ParsePropertyLine(line, &fields) || fields.size() != columns.size()) {
            ReportDebugMsg(L"%s -> Flash property info invalid\n", file.function);
            return false;
        }
        // The new entry starts value-initialized, so the bounded copies below leave zero
        // terminators after their text.
        FlashProperty& entry = file.table.emplace_back();
        CopyBounded(vendor, entry.vendor);
        // Field 1 is the second column; the minimum of two columns set for the flash table makes
        // it present.
        if (file.typeFromField1) CopyBounded(plat::NarrowToWide(fields[1].ValueText()), entry.type);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Each item takes the parsed value and its type, then the column name of the same
            // index.
            entry.items[i] = fields[i];
            CopyBounded(columns[i], entry.items[i].name);
        }
        entry.itemCount = static_cast<std::int32_t>(fields.size());
    }
    return true;
}

int ReadPropertyFile(const std::wstring& path, const PropertyFile& file) {
    CIniFile doc;
    doc.SetPath(path);
    doc.ReadFromFile();
    // The entries after a stop would be missing without a word, and a part of the same ID
    // found in the general entry before them instead.
    switch (doc.LastReadStatus()) {
    case CIniFile::ReadStatus::Complete:
        break;
    case CIniFile::ReadStatus::OpenFailed:
        ReportDebugMsg(L"%s -> Can not open file: %s\n", file.function, path);
        return 0;
    default:
        ReportDebugMsg(L"%s -> Read of %s stopped at a bad line, no entry taken\n", file.function, path);
        return 0;
    }
    // Both sections are required; a file without either yields 0 with no log line.
    const int columnsId = doc.FindKeyIndex(L"PropertyName");
    const int vendorsId = doc.FindKeyIndex(L"VendorList");
    if (columnsId < 0 || vendorsId < 0) return 0;
    std::vector<std::wstring> columns;
    if (!ReadColumns(doc, static_cast<unsigned>(columnsId), file, &columns)) return 0;
    for (unsigned i = 0; i < doc.NumValuesAt(static_cast<unsigned>(vendorsId)); ++i) {
        const std::wstring vendor = doc.ValueNameAt(static_cast<unsigned>(vendorsId), i);
        if (vendor.size() > kMaxPropertyText) {
            ReportDebugMsg(L"%s -> Vendor name %s longer than %u characters\n", file.function, vendor,
                           static_cast<unsigned>(kMaxPropertyText));
            return 0;
        }
        // The vendor list gets each name before its section is read, in VendorList order.
        if (file.vendorNames) file.vendorNames->push_back(vendor);
        if (!ReadVendor(doc, vendor, columns, file)) return 0;
    }
    return 1;
}

// Checks that the file exists so a missing file logs its own line, then leaves clearing and
// refilling the table to generate. Any nonzero result from generate becomes 1.
int ReadPropertyFileIfFound(std::wstring path, int (*generate)(std::wstring), const wchar_t* function,
                            const wchar_t* failure) {
    const std::wstring asGiven = path;
    if (!IsFileExist(path)) {
        ReportDebugMsg(L"%s -> Can not find file: %s\n", function, asGiven);
        return 0;
    }
    if (!generate(path)) {
        ReportDebugMsg(failure, function);
        return 0;
    }
    return 1;
}

// The field of the current entry of a table in a named column.
int CurrentField(const std::vector<FlashProperty>& table, int current, const std::wstring& name, std::wstring* value) {
    // The column comes from the table's first entry and the value from the current one; on 0 the
    // output is left untouched.
    const FlashProperty* entry = CurrentPropertyEntry(table, current);
    int column = 0;
    if (!entry || !NandFlashConfig::GetPropertyIndex(&table, name, &column)) return 0;
    *value = FieldText(*entry, column);
    return 1;
}

// The current flash entry's Note field, or nothing (logged) without a Note column.
std::optional<std::wstring> CurrentNote(const wchar_t* function) {
    // Gives nothing both when no entry is current and when the table lacks a Note column; only the
    // second case is logged.
    const FlashProperty* entry = CurrentPropertyEntry(g_arrFlashProperty, g_iCurFlashIndex);
    if (!entry) return std::nullopt;
    int column = 0;
    if (!FlashColumn(L"Note", function, &column)) return std::nullopt;
    return FieldText(*entry, column);
}

// Both forms of the time-drive lookup; `ceCount` only in the three-argument form, whose
// counts scan as decimal only.
int FindTimeDriveEntry(int totalDie, std::optional<int> ceCount, int lunPerCe) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::GetTimeDriveIndex";
    plat::CriticalSectionLock lock(g_csIniConfig);
    // Reset before any check, so a failed lookup leaves no current time-drive entry for
    // GetTimeDriveValue or UpdateTimeDriveConfig.
    g_iCurTimeDriveIndex = -1;
    if (g_arrTimeDriveProperty.empty()) {
        ReportDebugMsg(kNoTimeDriveProperty, kFunction);
        return 0;
    }
    // A LUN count of 0 or 1 does not filter entries, and LunNumPerCE is then not required.
    const bool byLun = lunPerCe >= 2;
    int vendorCol = 0, dieCol = 0, ceCol = 0, lunCol = 0;
    const std::vector<FlashProperty>* table = &g_arrTimeDriveProperty;
    // Column positions come from the first entry; CENum is required only in the three-argument
    // form.
    if (!NandFlashConfig::GetPropertyIndex(table, L"FlashVendorNumNew", &vendorCol) ||
        !NandFlashConfig::GetPropertyIndex(table, L"TotalDie", &dieCol) ||
        (ceCount && !NandFlashConfig::GetPropertyIndex(table, L"CENum", &ceCol)) ||
        (byLun && !NandFlashConfig::GetPropertyIndex(table, L"LunNumPerCE", &lunCol))) {
        ReportDebugMsg(L"%s -> Invalid time drive property info\n", kFunction);
        return 0;
    }
    // A field that does not scan matches nothing: read as 0 it would match a drive of 0.
    auto count = [&](const FlashProperty& entry, int column) -> std::optional<std::int64_t> {
        // The three-argument form reads into an int, the other into an unsigned 32-bit value;
        // widening both to 64 bits lets the optional comparisons hold either. Example: totalDie 4
        // matches a field reading 4, while a field that does not scan gives no value and fails.
        if (ceCount) {
            int v = 0;
            if (!NandFlashConfig::GetIntValue(FieldText(entry, column), &v)) return std::nullopt;
            return v;
        }
        std::uint32_t v = 0;
        if (!NandFlashConfig::GetIntValue(FieldText(entry, column), &v)) return std::nullopt;
        return v;
    };
    // Entries are tried in table order. The first whose vendor, die count and any required CE and
    // LUN counts all match becomes current.
    for (std::size_t i = 0; i < g_arrTimeDriveProperty.size(); ++i) {
        const FlashProperty& entry = g_arrTimeDriveProperty[i];
        std::uint32_t vendor = 0;
        // An entry is skipped when its vendor field does not scan or differs from
        // g_uFlashVendorNum.
        if (!NandFlashConfig::GetIntValue(FieldText(entry, vendorCol), &vendor)) continue;
        if (vendor != g_uFlashVendorNum || count(entry, dieCol) != std::optional<std::int64_t>(totalDie)) continue;
        if (ceCount && count(entry, ceCol) != std::optional<std::int64_t>(*ceCount)) continue;
        if (byLun && count(entry, lunCol) != std::optional<std::int64_t>(lunPerCe)) continue;
        g_iCurTimeDriveIndex = static_cast<int>(i);
        std::wstring match = plat::Format(L"Get match FlashVendorNum: 0x%08x, total die: %d", vendor, totalDie);
        if (ceCount) match += plat::Format(L", ce num: %d", *ceCount);
        if (byLun) match += plat::Format(L", lun num: %d", lunPerCe);
        ReportDebugMsg(L"%s -> %s\n", kFunction, match);
        return 1;
    }
    return 0;
}

// Every column of a table's current entry into the configuration; 0 without one.  The
// columns that name no item (NandID, Note) change nothing, so the results are not looked at.
int ApplyPropertyEntry(const std::vector<FlashProperty>& table, int current) {
    // Items are applied in column order. Each is set in the configuration data and written under
    // kFwSection in the configuration file.
    plat::CriticalSectionLock lock(g_csIniConfig);
    const FlashProperty* entry = CurrentPropertyEntry(table, current);
    if (!entry) return 0;
    for (const FlashPropertyItem& item : entry->Items()) {
        NandFlashConfig::SetConfigData(item.NameText(), item.value);
        NandFlashConfig::UpdateConfigIniFile(kFwSection, item.NameText(), plat::NarrowToWide(item.ValueText()));
    }
    return 1;
}

}  // namespace

std::wstring FlashPropertyItem::NameText() const { return cfgtext::BoundedText(name); }
std::string FlashPropertyItem::ValueText() const { return cfgtext::BoundedText(value); }
std::wstring FlashProperty::VendorText() const { return cfgtext::BoundedText(vendor); }
std::wstring FlashProperty::TypeText() const { return cfgtext::BoundedText(type); }

std::span<const FlashPropertyItem> FlashProperty::Items() const {
    // Clamping to the 64-element array keeps a bad count from running past it: an itemCount of -3
    // gives no items, and one of 70 gives 64.
    const std::size_t count = static_cast<std::size_t>(std::clamp<std::int32_t>(itemCount, 0, 64));
    return std::span<const FlashPropertyItem>(items).first(count);
}

const FlashProperty* CurrentPropertyEntry(const std::vector<FlashProperty>& table, int index) {
    // Index 1000 is the highest treated as current. In a table of 2000 entries, index 1001 gives
    // null even though the entry exists.
    constexpr int kLastIndex = 1000;
    if (index < 0 || index > kLastIndex || static_cast<std::size_t>(index) >= table.size()) return nullptr;
    return &table[static_cast<std::size_t>(index)];
}

int NandFlashConfig::ReadFlashPropertyFromIni(std::wstring path) {
    return ReadPropertyFileIfFound(std::move(path), &GenerateFlashPropertyInfo,
                                   L"NandFlashConfig::ReadFlashPropertyFromIni", L"%s -> Read flash property fail\n");
}

int NandFlashConfig::ReadTimeDrivePropertyFromIni(std::wstring path) {
    return ReadPropertyFileIfFound(std::move(path), &GenerateTimeDrivePropertyInfo,
                                   L"NandFlashConfig::ReadTimeDrivePropertyFromIni",
                                   L"%s -> Read time driving property fail\n");
}

// Clearing first drops the previous table and vendor list whether or not the new read succeeds.
int NandFlashConfig::GenerateFlashPropertyInfo(std::wstring path) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    ClearFlashPropertyInfo();
    return ReadPropertyFile(
        path, {L"NandFlashConfig::GenerateFlashPropertyInfo", g_arrFlashProperty, &g_arrFlashVendorName, 2, true});
}

int NandFlashConfig::GenerateTimeDrivePropertyInfo(std::wstring path) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    ClearTimeDrivePropertyInfo();
    return ReadPropertyFile(
        path, {L"NandFlashConfig::GenerateTimeDrivePropertyInfo", g_arrTimeDriveProperty, nullptr, 1, false});
}

int NandFlashConfig::ParsePropertyLine(std::wstring line, std::vector<FlashPropertyItem>* items) {
    std::size_t pos = 0;
    // Each ';' ends one field. Example: "A;B;" gives fields A and B and returns 1, while "A;B"
    // gives A, stops at the unterminated B and returns 0.
    while (pos < line.size()) {
        const std::size_t end = line.find(L';', pos);
        if (end == std::wstring::npos) break;
        const std::wstring field = cfgtext::TrimWhite(std::wstring_view(line).substr(pos, end - pos));
        FlashPropertyItem item;
        std::uint64_t number = 0;
        // Type 0 marks a field GetUint64Value accepts, and 1 any other; the number itself is not
        // kept.
        item.type = GetUint64Value(field, &number) ? 0 : 1;
        // On a field too long for its record, the fields already pushed stay in items and 0 is
        // returned.
        if (!CopyBounded(plat::WideToNarrow(field), item.value)) {
            ReportDebugMsg(L"%s -> Field %s longer than %u bytes\n", L"NandFlashConfig::ParsePropertyLine", field,
                           static_cast<unsigned>(kMaxPropertyText));
            return 0;
        }
        items->push_back(item);
        pos = end + 1;
    }
    return pos >= line.size() ? 1 : 0;
}

void NandFlashConfig::ClearFlashPropertyInfo() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    g_arrFlashProperty.clear();
    g_arrFlashVendorName.clear();
}

void NandFlashConfig::ClearTimeDrivePropertyInfo() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    g_arrTimeDriveProperty.clear();
}

int NandFlashConfig::GetPropertyIndex(const std::vector<FlashProperty>* table, std::wstring name, int* index) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    // A null or empty table logs the flash-table text even when the time-drive table was passed.
    if (!table || table->empty()) {
        ReportDebugMsg(kNoFlashProperty, L"NandFlashConfig::GetPropertyIndex");
        return 0;
    }
    // Only the first entry's column names are searched, case ignored, and the first match wins. A
    // missing name returns 0 without a log line and leaves index as it was.
    const auto columns = table->front().Items();
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (cfgtext::EqualNoCase(columns[i].NameText(), name)) {
            *index = static_cast<int>(i);
            return 1;
        }
    }
    return 0;
}

int NandFlashConfig::GetFlashIndexList(std::wstring flashId) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::GetFlashIndexList";
    plat::CriticalSectionLock lock(g_csIniConfig);
    g_iCurFlashIndex = -1;
    // The list is the last lookup's, also of one that fails: indices of an earlier table
    // could name entries that are gone.
    g_arrFlashIndexList.clear();
    if (!FlashTableRead(kFunction)) return 0;
    ReportDebugMsg(L"%s -> Try to find flash property for %s\n", kFunction, flashId);
    // The given ID is normalized here before it is compared with each entry's NandIdKey.
    const std::wstring id = cfgtext::TrimWhite(cfgtext::Without(cfgtext::Lowered(flashId), L" "));
    int nandId = 0, mid = 0, note = 0;
    // MID and Note must exist too, though only NandID is compared here.
    if (!FlashColumn(L"NandID", kFunction, &nandId) || !FlashColumn(L"MID", kFunction, &mid) ||
        !FlashColumn(L"Note", kFunction, &note))
        return 0;
    for (std::size_t i = 0; i < g_arrFlashProperty.size(); ++i) {
        const std::wstring key = NandIdKey(g_arrFlashProperty[i], nandId);
        // An empty NandID would begin every ID and pick a part nobody chose.
        if (key.empty()) continue;
        // Each key that the ID begins with is kept, and a key longer than the ID never matches.
        // Example: ID 2c84643c matches keys 2c84 and 2c8464 alike, listing both.
        if (id.compare(0, key.size(), key) == 0) g_arrFlashIndexList.push_back(static_cast<int>(i));
    }
    if (g_arrFlashIndexList.empty()) return 0;
    // An entry becomes current only when the match is unique. With several matches, 1 is returned
    // with no current entry, leaving the choice from the list to the caller.
    if (g_arrFlashIndexList.size() == 1) g_iCurFlashIndex = g_arrFlashIndexList.front();
    return 1;
}

// Unlike GetFlashIndexList, the key may appear anywhere in the ID, the first entry in table order
// wins and nothing becomes current. index is written only on success.
int NandFlashConfig::GetFlashIndex(std::wstring flashId, int* index) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::GetFlashIndex";
    plat::CriticalSectionLock lock(g_csIniConfig);
    if (!FlashTableRead(kFunction)) return 0;
    int nandId = 0;
    if (!GetPropertyIndex(&g_arrFlashProperty, L"NandID", &nandId)) {
        ReportDebugMsg(L"%s -> Invalid flash property info\n", kFunction);
        return 0;
    }
    const std::wstring id = cfgtext::Without(cfgtext::TrimWhite(cfgtext::Lowered(flashId)), L" ,");
    for (std::size_t i = 0; i < g_arrFlashProperty.size(); ++i) {
        const std::wstring key = NandIdKey(g_arrFlashProperty[i], nandId);
        if (!key.empty() && id.find(key) != std::wstring::npos) {
            *index = static_cast<int>(i);
            return 1;
        }
    }
    return 0;
}

int NandFlashConfig::GetFlashIndexByTypeStr(std::wstring typeText, int* index) {
    constexpr const wchar_t* kFunction = L"NandFlashConfig::GetFlashIndexByTypeStr";
    plat::CriticalSectionLock lock(g_csIniConfig);
    if (!FlashTableRead(kFunction)) return 0;
    // Both the text and each MID field go through AsciiUpper, so the match ignores ASCII case.
    cfgtext::AsciiUpper(typeText);
    const std::wstring text = cfgtext::TrimWhite(typeText);
    ReportDebugMsg(L"%s -> typeStr: %s\n", kFunction, text);
    int mid = 0;
    if (!GetPropertyIndex(&g_arrFlashProperty, L"MID", &mid)) return 0;
    for (std::size_t i = 0; i < g_arrFlashProperty.size(); ++i) {
        std::wstring entryMid = FieldText(g_arrFlashProperty[i], mid);
        cfgtext::AsciiUpper(entryMid);
        // An entry matches when its trimmed MID text occurs anywhere in the given text. The first
        // in table order wins and nothing becomes current.
        if (text.find(cfgtext::TrimWhite(entryMid)) == std::wstring::npos) continue;
        ReportDebugMsg(L"%s -> Get flash index: %d\n", kFunction, static_cast<int>(i));
        *index = static_cast<int>(i);
        return 1;
    }
    return 0;
}

int NandFlashConfig::GetFlashPropertyValue(std::wstring name, std::wstring* value) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    return CurrentField(g_arrFlashProperty, g_iCurFlashIndex, name, value);
}

int NandFlashConfig::GetTimeDriveValue(std::wstring name, std::wstring* value) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    return CurrentField(g_arrTimeDriveProperty, g_iCurTimeDriveIndex, name, value);
}

int NandFlashConfig::GetFlashVendor(std::wstring* vendor) {
    plat::CriticalSectionLock lock(g_csIniConfig);
    const FlashProperty* entry = CurrentPropertyEntry(g_arrFlashProperty, g_iCurFlashIndex);
    if (!entry) return 0;
    *vendor = entry->VendorText();
    return 1;
}

std::wstring NandFlashConfig::GetVendorName() {
    std::wstring vendor;
    // The result is ignored; with no current entry the name stays empty.
    GetFlashVendor(&vendor);
    return vendor;
}

std::wstring NandFlashConfig::GetFlashType() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    const std::optional<std::wstring> note = CurrentNote(L"NandFlashConfig::GetFlashType");
    if (!note) return std::wstring();
    // CurrentNote returned a value, so g_iCurFlashIndex names an entry in range. Example: type X
    // with note Y gives "X (Y)", and with an empty note just "X".
    const std::wstring type = g_arrFlashProperty[static_cast<std::size_t>(g_iCurFlashIndex)].TypeText();
    return note->empty() ? type : plat::Format(L"%s (%s)", type, *note);
}

std::wstring NandFlashConfig::GetNote() {
    plat::CriticalSectionLock lock(g_csIniConfig);
    return CurrentNote(L"NandFlashConfig::GetNote").value_or(std::wstring());
}

int NandFlashConfig::GetTimeDriveIndex(int totalDie, int lunPerCe) {
    // The two-argument form neither requires nor compares the CENum column.
    return FindTimeDriveEntry(totalDie, std::nullopt, lunPerCe);
}

int NandFlashConfig::GetTimeDriveIndex(int totalDie, int ceCount, int lunPerCe) {
    return FindTimeDriveEntry(totalDie, ceCount, lunPerCe);
}

int NandFlashConfig::UpdateFlashConfig() { return ApplyPropertyEntry(g_arrFlashProperty, g_iCurFlashIndex); }

int NandFlashConfig::UpdateTimeDriveConfig() { return ApplyPropertyEntry(g_arrTimeDriveProperty, g_iCurTimeDriveIndex); }
