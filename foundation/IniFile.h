#pragma once
// The program's own INI reader and writer.  Sections and values are kept as the file's
// bytes, in file order; the wide texts of the interface are converted with the 8-bit
// helpers of platform/text.h, so every byte survives a round trip.
//
// Lookups go through a hash index beside the ordered vectors (the first of equal names is
// the one found), so they stay flat however large the document grows.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/IniNameIndex.h"
#include "platform/text.h"
#include "platform/wformat.h"

// One section's contents.
struct key {
    std::vector<std::string> names;     // value names in file order
    std::vector<std::string> values;    // parallel to names
    std::vector<std::string> comments;  // written after the section header
};

class CIniFile {
public:
    // How the last ReadFromFile ended.  The read's own result is false both for a file
    // without sections and for one that stopped at a bad line; a loader that must not
    // run on half a configuration looks here.
    enum class ReadStatus {
        NotRead,     // no read yet
        Complete,    // read to the end of the file
        OpenFailed,  // the file could not be opened; the document is unchanged
        Stopped,     // a bad line (unprintable first byte, or overlong) ended the read;
                     // what stood before it stays in the document
    };

    // Longest line the reader takes; a longer one ends the read like a bad line.
    static constexpr std::size_t kMaxLineBytes = 64 * 1024;

    explicit CIniFile(const std::wstring& path = std::wstring());
    virtual ~CIniFile();

    CIniFile(const CIniFile&) = default;
    CIniFile& operator=(const CIniFile&) = default;
    CIniFile(CIniFile&&) = default;
    CIniFile& operator=(CIniFile&&) = default;

    // ---- construction and file ----
    void Path(const std::wstring& newPath);
    void SetPath(const std::wstring& newPath);
    bool ReadFromFile();
    bool WriteToFile();
    ReadStatus LastReadStatus() const { return m_lastRead; }
    void EraseAll();
    void Clear();

    // ---- sections and value names ----
    int AddKey(const std::wstring& keyName);
    int FindKeyIndex(const std::wstring& keyName) const;
    int FindValueIndex(unsigned keyID, const std::wstring& valueName) const;
    unsigned NumKeys() const;
    unsigned GetNumKeys() const;
    std::wstring KeyNameAt(unsigned keyID) const;
    std::wstring GetKeyName(unsigned keyID) const;
    unsigned NumValuesAt(unsigned keyID) const;
    unsigned NumValuesByName(const std::wstring& keyName) const;
    unsigned GetNumValues(const std::wstring& keyName) const;
    std::wstring ValueNameAt(unsigned keyID, unsigned valueID) const;
    std::wstring GetValueName(unsigned keyID, unsigned valueID) const;
    std::wstring ValueNameInKey(const std::wstring& keyName, unsigned valueID) const;
    bool DeleteKey(const std::wstring& keyName);
    bool DeleteValue(const std::wstring& keyName, const std::wstring& valueName);

    // ---- text values ----
    std::wstring GetValueByName(const std::wstring& keyName, const std::wstring& valueName,
                                const std::wstring& defValue) const;
    std::wstring GetValueAt(unsigned keyID, unsigned valueID, const std::wstring& defValue) const;
    std::wstring GetValueStringAt(unsigned keyID, const std::wstring& valueName,
                                  const std::wstring& defValue) const;
    bool SetValueByName(const std::wstring& keyName, const std::wstring& valueName,
                        const std::wstring& value, bool create);
    bool SetValueAt(unsigned keyID, unsigned valueID, const std::wstring& value);

    // ---- typed values ----
    int GetValueInt(const std::wstring& keyName, const std::wstring& valueName, int defValue) const;
    unsigned GetValueHex(const std::wstring& keyName, const std::wstring& valueName,
                         unsigned defValue) const;
    double GetValueDouble(const std::wstring& keyName, const std::wstring& valueName,
                          double defValue) const;
    // The int is returned as read: a value of 2 gives 2.
    int GetValueBool(const std::wstring& keyName, const std::wstring& valueName, bool defValue) const;
    int GetValueIntAt(unsigned keyID, const std::wstring& valueName, int defValue) const;
    unsigned GetValueHexAt(unsigned keyID, const std::wstring& valueName, unsigned defValue) const;

    // sscanf of the value with the caller's (narrow, literal) format in the "C" locale;
    // 0 for an empty or missing value, else the number of fields stored.
    template <class... P>
    int GetValueScanf(const std::wstring& keyName, const std::wstring& valueName, const char* format,
                      P*... fields) const {
        static_assert(sizeof...(P) <= 16, "at most 16 fields");
        const std::string text = plat::WideToNarrow(GetValueByName(keyName, valueName, std::wstring()));
        if (text.empty() || !format) return 0;
        return ScanInCLocale(text.c_str(), format, static_cast<void*>(fields)...);
    }

    bool SetValueInt(const std::wstring& keyName, const std::wstring& valueName, int value);
    bool SetValueHex(const std::wstring& keyName, const std::wstring& valueName, unsigned value);
    bool SetValueFloat(const std::wstring& keyName, const std::wstring& valueName, float value);
    bool SetValueDouble(const std::wstring& keyName, const std::wstring& valueName, double value);

    // The value formatted with the wide formatter's conventions (at most 2048 characters).
    template <class... A>
    bool SetValuePrintf(const std::wstring& keyName, const std::wstring& valueName, const wchar_t* format,
                        const A&... args) {
        std::wstring text;
        if (format) plat::FormatBounded(text, kMaxNumberText, format, args...);
        return SetValueByName(keyName, valueName, text, true);
    }

    // 'A'..'Z' become 'a'..'z' when names compare without case; every other byte stays.
    std::string CaseFold(std::string_view text) const;

private:
    static constexpr std::size_t kMaxNumberText = 2048;

    static std::size_t CheckUtf8Bom(std::string_view head);
    static int ScanInCLocale(const char* text, const char* format, ...);

    // Byte-level forms the wide interface and the reader share.
    int FindKey(std::string_view name) const;
    int FindValue(std::size_t keyID, std::string_view name) const;
    std::size_t AppendKey(std::string name);
    bool SetValueBytes(std::string_view keyName, std::string_view valueName, std::string_view value,
                       bool create);
    bool SetValueInKey(std::size_t keyID, std::string_view valueName, std::string_view value, bool create);
    const std::string* ValueBytes(const std::wstring& keyName, const std::wstring& valueName) const;
    const std::string* ValueBytesAt(unsigned keyID, const std::wstring& valueName) const;
    struct ReadState {
        std::string section;  // before the first header: the section with the empty name
        int keyID = -1;       // where its values go; -1 until the first value needs it
    };
    void ParseLine(std::string_view line, ReadState& state);

    bool m_bAppendDuplicates = false;
    bool m_bCaseInsensitive = true;
    std::wstring m_strPath;
    std::vector<key> m_keys;
    std::vector<std::string> m_keyNames;
    std::vector<std::string> m_headerComments;

    IniNameIndex m_keyIndex;                 // over m_keyNames
    std::vector<IniNameIndex> m_valueIndex;  // parallel to m_keys, over key::names
    ReadStatus m_lastRead = ReadStatus::NotRead;
};
