/*
 * Keeps an INI document as a list of section names beside per-section vectors of value names and
 * values. Hash indexes follow them: one over section names, and one per section over its value
 * names. Each wide-string public method converts its texts to bytes and goes through the
 * byte-level FindKey, FindValue, AppendKey and SetValueInKey. Those methods keep the vectors and
 * indexes in step. Deleting erases the same position from every parallel vector and then rebuilds
 * the affected index, because later positions shift. Typed setters store formatted text, and typed
 * getters parse either that text or their own formatted default with the same parser.
 */
#include "foundation/IniFile.h"

#include <cstdarg>
#include <cstdint>

#include "foundation/IniNumbers.h"
#include "foundation/define.h"

namespace {

// Adding 32 maps 'A' (0x41) to 'a' (0x61). Taking unsigned char keeps bytes of 0x80 and up out of
// the range test, so folding never changes a string's length.
inline unsigned char FoldByte(unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; }

}  // namespace

std::string CIniFile::CaseFold(std::string_view text) const {
    std::string out(text);
    if (m_bCaseInsensitive)
        for (char& c : out) c = static_cast<char>(FoldByte(static_cast<unsigned char>(c)));
    return out;
}

// ---- construction and file -------------------------------------------------------------

CIniFile::CIniFile(const std::wstring& path) { Path(path); }

CIniFile::~CIniFile() = default;

void CIniFile::Path(const std::wstring& newPath) { m_strPath = newPath; }

void CIniFile::SetPath(const std::wstring& newPath) { m_strPath = newPath; }

// The vectors and the section index are emptied together. Clearing only some of them would leave
// index entries pointing past the vectors. The path and the last read status are kept.
void CIniFile::EraseAll() {
    m_keys.clear();
    m_keyNames.clear();
    m_headerComments.clear();
    m_valueIndex.clear();
    m_keyIndex.Clear();
}

void CIniFile::Clear() { EraseAll(); }

// ---- sections and value names ----------------------------------------------------------

int CIniFile::FindKey(std::string_view name) const {
    return m_keyIndex.Find(m_keyNames, name, IniNameIndex::Hash(name, m_bCaseInsensitive), m_bCaseInsensitive);
}

int CIniFile::FindValue(std::size_t keyID, std::string_view name) const {
    // A section position out of range gives -1, the same as a name that is not found.
    if (keyID >= m_valueIndex.size()) return -1;
    return m_valueIndex[keyID].Find(m_keys[keyID].names, name, IniNameIndex::Hash(name, m_bCaseInsensitive),
                                    m_bCaseInsensitive);
}

std::size_t CIniFile::AppendKey(std::string name) {
    // The new position is the count taken before the push. It matches the entry that the push adds
    // to each of the three parallel vectors.
    const std::size_t id = m_keyNames.size();
    const std::uint64_t hash = IniNameIndex::Hash(name, m_bCaseInsensitive);
    // An earlier section of the same name stays the one found.
    const bool known = m_keyIndex.Find(m_keyNames, name, hash, m_bCaseInsensitive) >= 0;
    // The names, the sections and the per-section indexes grow together, so one position refers to
    // the same section in each.
    m_keyNames.push_back(std::move(name));
    m_keys.emplace_back();
    m_valueIndex.emplace_back();
    if (!known) m_keyIndex.Insert(hash, id);
    return id;
}

int CIniFile::AddKey(const std::wstring& keyName) {
    return static_cast<int>(AppendKey(plat::WideToNarrow(keyName)));
}

int CIniFile::FindKeyIndex(const std::wstring& keyName) const { return FindKey(plat::WideToNarrow(keyName)); }

int CIniFile::FindValueIndex(unsigned keyID, const std::wstring& valueName) const {
    return FindValue(keyID, plat::WideToNarrow(valueName));
}

unsigned CIniFile::NumKeys() const { return static_cast<unsigned>(m_keys.size()); }

unsigned CIniFile::GetNumKeys() const { return NumKeys(); }

std::wstring CIniFile::KeyNameAt(unsigned keyID) const {
    return keyID < m_keyNames.size() ? plat::NarrowToWide(m_keyNames[keyID]) : std::wstring();
}

std::wstring CIniFile::GetKeyName(unsigned keyID) const { return KeyNameAt(keyID); }

unsigned CIniFile::NumValuesAt(unsigned keyID) const {
    return keyID < m_keys.size() ? static_cast<unsigned>(m_keys[keyID].names.size()) : 0u;
}

unsigned CIniFile::NumValuesByName(const std::wstring& keyName) const {
    const int keyID = FindKeyIndex(keyName);
    // A missing section counts as 0 values, the same as an empty one.
    return keyID < 0 ? 0u : NumValuesAt(static_cast<unsigned>(keyID));
}

unsigned CIniFile::GetNumValues(const std::wstring& keyName) const { return NumValuesByName(keyName); }

std::wstring CIniFile::ValueNameAt(unsigned keyID, unsigned valueID) const {
    // An out-of-range section or value gives an empty name, not an error.
    if (keyID >= m_keys.size() || valueID >= m_keys[keyID].names.size()) return std::wstring();
    return plat::NarrowToWide(m_keys[keyID].names[valueID]);
}

std::wstring CIniFile::GetValueName(unsigned keyID, unsigned valueID) const { return ValueNameAt(keyID, valueID); }

std::wstring CIniFile::ValueNameInKey(const std::wstring& keyName, unsigned valueID) const {
    const int keyID = FindKeyIndex(keyName);
    return keyID < 0 ? std::wstring() : ValueNameAt(static_cast<unsigned>(keyID), valueID);
}

bool CIniFile::DeleteKey(const std::wstring& keyName) {
    const int keyID = FindKeyIndex(keyName);
    if (keyID < 0) return false;
    const auto at = static_cast<std::ptrdiff_t>(keyID);
    // Only the section that FindKeyIndex returns is removed, at the same position in all three
    // parallel vectors.
    m_keys.erase(m_keys.begin() + at);
    m_keyNames.erase(m_keyNames.begin() + at);
    m_valueIndex.erase(m_valueIndex.begin() + at);
    m_keyIndex.Rebuild(m_keyNames, m_bCaseInsensitive);  // later positions moved down by one
    return true;
}

bool CIniFile::DeleteValue(const std::wstring& keyName, const std::wstring& valueName) {
    const int keyID = FindKeyIndex(keyName);
    if (keyID < 0) return false;
    const int valueID = FindValue(static_cast<std::size_t>(keyID), plat::WideToNarrow(valueName));
    if (valueID < 0) return false;
    key& k = m_keys[static_cast<std::size_t>(keyID)];
    // Names and values lose the same position so they stay parallel. The section's index is
    // rebuilt because the later values move down.
    k.names.erase(k.names.begin() + valueID);
    k.values.erase(k.values.begin() + valueID);
    m_valueIndex[static_cast<std::size_t>(keyID)].Rebuild(k.names, m_bCaseInsensitive);
    return true;
}

// ---- text values -----------------------------------------------------------------------

const std::string* CIniFile::ValueBytes(const std::wstring& keyName, const std::wstring& valueName) const {
    const int keyID = FindKey(plat::WideToNarrow(keyName));
    if (keyID < 0) return nullptr;
    const int valueID = FindValue(static_cast<std::size_t>(keyID), plat::WideToNarrow(valueName));
    if (valueID < 0) return nullptr;
    // The pointer leads into m_keys. Any later add or delete that grows or shifts these vectors
    // can leave it dangling, so callers here use it at once.
    return &m_keys[static_cast<std::size_t>(keyID)].values[static_cast<std::size_t>(valueID)];
}

const std::string* CIniFile::ValueBytesAt(unsigned keyID, const std::wstring& valueName) const {
    if (keyID >= m_keys.size()) return nullptr;
    const int valueID = FindValue(keyID, plat::WideToNarrow(valueName));
    if (valueID < 0) return nullptr;
    return &m_keys[keyID].values[static_cast<std::size_t>(valueID)];
}

std::wstring CIniFile::GetValueByName(const std::wstring& keyName, const std::wstring& valueName,
                                      const std::wstring& defValue) const {
    const std::string* value = ValueBytes(keyName, valueName);
    // A value that exists but is empty returns an empty text. Only a missing value gives defValue.
    return value ? plat::NarrowToWide(*value) : defValue;
}

std::wstring CIniFile::GetValueAt(unsigned keyID, unsigned valueID, const std::wstring& defValue) const {
    if (keyID >= m_keys.size() || valueID >= m_keys[keyID].values.size()) return defValue;
    return plat::NarrowToWide(m_keys[keyID].values[valueID]);
}

std::wstring CIniFile::GetValueStringAt(unsigned keyID, const std::wstring& valueName,
                                        const std::wstring& defValue) const {
    const std::string* value = ValueBytesAt(keyID, valueName);
    return value ? plat::NarrowToWide(*value) : defValue;
}

bool CIniFile::SetValueBytes(std::string_view keyName, std::string_view valueName, std::string_view value,
                             bool create) {
    int keyID = FindKey(keyName);
    if (keyID < 0) {
        if (!create) return false;
        // When create is set, a missing section is appended at the end, and the value then goes
        // through SetValueInKey.
        keyID = static_cast<int>(AppendKey(std::string(keyName)));
    }
    return SetValueInKey(static_cast<std::size_t>(keyID), valueName, value, create);
}

bool CIniFile::SetValueInKey(std::size_t keyID, std::string_view valueName, std::string_view value, bool create) {
    key& section = m_keys[keyID];
    IniNameIndex& index = m_valueIndex[keyID];
    const std::uint64_t hash = IniNameIndex::Hash(valueName, m_bCaseInsensitive);
    const int valueID = index.Find(section.names, valueName, hash, m_bCaseInsensitive);
    // An existing name is overwritten unless duplicates are appended. Setting "x" to 1 and then to
    // 2 leaves one entry that holds 2.
    if (valueID >= 0 && !m_bAppendDuplicates) {
        section.values[static_cast<std::size_t>(valueID)].assign(value);  // the name keeps its first case
        return true;
    }
    // A missing name without create leaves the document unchanged and reports false.
    if (valueID < 0 && !create) return false;
    // A new entry goes to the end of its section, which keeps file order.
    section.names.emplace_back(valueName);
    section.values.emplace_back(value);
    if (valueID < 0) index.Insert(hash, section.names.size() - 1);  // a duplicate is never the one found
    return true;
}

bool CIniFile::SetValueByName(const std::wstring& keyName, const std::wstring& valueName,
                              const std::wstring& value, bool create) {
    return SetValueBytes(plat::WideToNarrow(keyName), plat::WideToNarrow(valueName), plat::WideToNarrow(value),
                         create);
}

bool CIniFile::SetValueAt(unsigned keyID, unsigned valueID, const std::wstring& value) {
    if (keyID >= m_keys.size() || valueID >= m_keys[keyID].values.size()) return false;
    // This replaces by position without touching the index, because the name stays the same.
    m_keys[keyID].values[valueID] = plat::WideToNarrow(value);
    return true;
}

// ---- typed values ----------------------------------------------------------------------
// Each getter sends its default through the same text form a stored value has, so a
// missing value comes back exactly as a file holding the formatted default would give it.

int CIniFile::GetValueInt(const std::wstring& keyName, const std::wstring& valueName, int defValue) const {
    // A missing value with default 7 formats "7", and ParseStrtol reads that back as 7.
    const std::string def = ininum::FormatDecimal(defValue);
    const std::string* value = ValueBytes(keyName, valueName);
    return ininum::ParseStrtol(value ? *value : def);
}

unsigned CIniFile::GetValueHex(const std::wstring& keyName, const std::wstring& valueName,
                               unsigned defValue) const {
    const std::string def = ininum::FormatHex(defValue);
    const std::string* value = ValueBytes(keyName, valueName);
    return ininum::ParseScanfHex(value ? *value : def);
}

double CIniFile::GetValueDouble(const std::wstring& keyName, const std::wstring& valueName,
                                double defValue) const {
    // The default passes through six-place text, so a missing value returns what that text parses
    // to, which can differ from defValue itself.
    const std::string def = ininum::FormatFixed(defValue, 6);
    const std::string* value = ValueBytes(keyName, valueName);
    return ininum::ParseAtof(value ? *value : def);
}

int CIniFile::GetValueBool(const std::wstring& keyName, const std::wstring& valueName, bool defValue) const {
    // true and false go in as 1 and 0.
    return GetValueInt(keyName, valueName, defValue ? 1 : 0);
}

int CIniFile::GetValueIntAt(unsigned keyID, const std::wstring& valueName, int defValue) const {
    const std::string def = ininum::FormatDecimal(defValue);
    const std::string* value = ValueBytesAt(keyID, valueName);
    return ininum::ParseStrtol(value ? *value : def);
}

unsigned CIniFile::GetValueHexAt(unsigned keyID, const std::wstring& valueName, unsigned defValue) const {
    const std::string def = ininum::FormatHex(defValue);
    const std::string* value = ValueBytesAt(keyID, valueName);
    return ininum::ParseScanfHex(value ? *value : def);
}

int CIniFile::ScanInCLocale(const char* text, const char* format, ...) {
    // The variadic fields are packed into a va_list for VScanInCLocale. va_end runs before the
    // stored count is returned.
    va_list args;
    va_start(args, format);
    const int stored = ininum::VScanInCLocale(text, format, args);
    va_end(args);
    return stored;
}

bool CIniFile::SetValueInt(const std::wstring& keyName, const std::wstring& valueName, int value) {
    // Every typed setter passes create as true, so a missing section or value is added.
    return SetValueBytes(plat::WideToNarrow(keyName), plat::WideToNarrow(valueName), ininum::FormatDecimal(value),
                         true);
}

bool CIniFile::SetValueHex(const std::wstring& keyName, const std::wstring& valueName, unsigned value) {
    return SetValueBytes(plat::WideToNarrow(keyName), plat::WideToNarrow(valueName), ininum::FormatHex(value), true);
}

bool CIniFile::SetValueFloat(const std::wstring& keyName, const std::wstring& valueName, float value) {
    // A float is widened to double and written with 6 places.
    return SetValueBytes(plat::WideToNarrow(keyName), plat::WideToNarrow(valueName),
                         ininum::FormatFixed(static_cast<double>(value), 6), true);
}

bool CIniFile::SetValueDouble(const std::wstring& keyName, const std::wstring& valueName, double value) {
    // A double is written with 16 places, so it keeps more digits than SetValueFloat writes.
    return SetValueBytes(plat::WideToNarrow(keyName), plat::WideToNarrow(valueName),
                         ininum::FormatFixed(value, 16), true);
}
