/*
 * Tests CIniFile, an in-memory INI document of sections (keys) holding named values that is read
 * from and written to a path, and IniNameIndex, a hash index that finds names among stored names.
 * Reading rules are driven by raw bytes written to a temporary file, and Dump flattens the
 * document into one comparable string. LogCapture collects debug output to check what gets
 * reported. Lookups are checked against a plain case-folded scan after random edits. Writing is
 * checked byte for byte, and typed getters and setters are checked against C library number
 * parsing and formatting, also under a decimal-comma locale.
 */
#include "foundation/IniFile.h"
#include "foundation/IniNameIndex.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "platform/debug_output.h"
#include "platform/text.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace std::string_literals;

// Binary mode, so no line ending is translated on the way to disk.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Reads the file back unchanged; a file that cannot be opened gives an empty string.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Wide form of the path as CIniFile takes it, converted from the path's narrow bytes.
std::wstring Wide(const std::filesystem::path& path) { return plat::NarrowToWide(path.string()); }

// The document as "[section]name=value|name=value|[next]...", bytes as stored.
std::string Dump(const CIniFile& ini) {
    std::string out;
    // Walks by index rather than by name, so duplicate or empty section names appear in document
    // order.
    for (unsigned k = 0; k < ini.NumKeys(); ++k) {
        out += "[" + plat::WideToNarrow(ini.KeyNameAt(k)) + "]";
        for (unsigned v = 0; v < ini.NumValuesAt(k); ++v)
            out += plat::WideToNarrow(ini.ValueNameAt(k, v)) + "=" + plat::WideToNarrow(ini.GetValueAt(k, v, L"?")) + "|";
    }
    return out;
}

// Collects the debug output while alive.
class LogCapture {
public:
    // The destructor installs an empty hook, so capture ends with the scope and the lambda never
    // outlives log_.
    LogCapture() {
        plat::SetDebugOutputHook([this](const std::wstring& text) { log_ += text; });
    }
    ~LogCapture() { plat::SetDebugOutputHook({}); }
    const std::wstring& text() const { return log_; }

private:
    std::wstring log_;
};

// Read reuses one in.ini in the fixture's folder, so each call overwrites the bytes of the
// previous one.
class IniFileTest : public ::testing::Test {
protected:
    // Reads the bytes as a file into a fresh document.
    bool Read(const std::string& bytes, CIniFile& ini) {
        const auto path = folder_ / "in.ini";
        WriteBytes(path, bytes);
        ini.SetPath(Wide(path));
        // ReadFromFile adds to what the document already holds, so callers pass a fresh document.
        return ini.ReadFromFile();
    }
    dctest::TempFolder folder_{false};
};

// ---- reading rules -------------------------------------------------------------------

struct ReadCase {
    const char* what;
    std::string bytes;
    // result is what ReadFromFile returns, status what LastReadStatus then reports, and dump the
    // document afterwards in Dump's form.
    bool result;
    CIniFile::ReadStatus status;
    std::string dump;
};

// A line whose first '[' comes before any '=' and that has a later ']' is a header running to the
// last ']'. A ';' before the first '=' or a leading '#' makes a comment. Names and values keep
// their blanks. Up to two CRs before a line end are dropped. A read that yields nothing returns
// false with status Complete. A tab, control, DEL or non-ASCII first byte stops the read and keeps
// what came before.
TEST_F(IniFileTest, ReadingRules) {
    using S = CIniFile::ReadStatus;
    const ReadCase cases[] = {
        {"section and value", "[Overview]\nModel_Name=ABC\n", true, S::Complete, "[Overview]Model_Name=ABC|"},
        {"blanks belong to name and value", "[S]\nModel_Name = ABC\n", true, S::Complete, "[S]Model_Name = ABC|"},
        {"'=' then ';' stays in the value", "[S]\na=b;c\n", true, S::Complete, "[S]a=b;c|"},
        {"';' before '=' is a comment", "[S]\na;b=c\n", true, S::Complete, "[S]"},
        {"'#' comment", "[S]\n#x=1\n", true, S::Complete, "[S]"},
        {"name alone", "[S]\nonly\n", true, S::Complete, "[S]only=|"},
        {"empty name", "[S]\n=v\n", true, S::Complete, "[S]=v|"},
        {"further '=' in the value", "[S]\na=b=c\n", true, S::Complete, "[S]a=b=c|"},
        {"'[' before '=' makes a header", "key[1]=v\n", true, S::Complete, "[1]"},
        {"header runs to the last ']'", "[a]b]\n", true, S::Complete, "[a]b]"},
        {"text around the brackets ignored", "x[S]y\nk=1\n", true, S::Complete, "[S]k=1|"},
        {"no ']' after '[' is ignored", "[abc\n", false, S::Complete, ""},
        {"']' only before '['", "]x[\n", false, S::Complete, ""},
        {"nothing trimmed in headers", "[ S ]\n", true, S::Complete, "[ S ]"},
        {"leading blank is printable", " x = 1\n", true, S::Complete, "[] x = 1|"},
        {"values before any header", "x=1\ny=2\n", true, S::Complete, "[]x=1|y=2|"},
        {"empty file", "", false, S::Complete, ""},
        {"comments only", "; c\n# d\n\n", false, S::Complete, ""},
        {"same name twice keeps the later value, first case", "[S]\nx=1\nX=2\n", true, S::Complete, "[S]x=2|"},
        {"repeated header stays empty", "[S]\nx=1\n[s]\ny=2\n", true, S::Complete, "[S]x=1|y=2|[s]"},
        {"CR LF lines", "[S]\r\nx=1\r\n", true, S::Complete, "[S]x=1|"},
        {"CR CR LF loses both", "[S]\r\nx=1\r\r\n", true, S::Complete, "[S]x=1|"},
        {"CR CR CR LF keeps one", "[S]\nx=1\r\r\r\n", true, S::Complete, "[S]x=1\r|"},
        {"inner CR stays", "[S]\nx=1\r2\n", true, S::Complete, "[S]x=1\r2|"},
        {"last line without LF", "[S]\nx=1", true, S::Complete, "[S]x=1|"},
        {"last line ending in CR", "[S]\nx=1\r", true, S::Complete, "[S]x=1|"},
        {"empty lines skipped", "\n\n[S]\n\r\n\nx=1\n\n", true, S::Complete, "[S]x=1|"},
        {"UTF-8 BOM skipped", "\xEF\xBB\xBF[S]\nx=1\n", true, S::Complete, "[S]x=1|"},
        {"high bytes inside a value kept", "[S]\nx=\xC3\xA4\xFF\n", true, S::Complete, "[S]x=\xC3\xA4\xFF|"},
        {"tab first stops", "[S]\nx=1\n\ty=2\nz=3\n", false, S::Stopped, "[S]x=1|"},
        {"non-ASCII first stops", "[S]\nx=1\n\xC3\xA4=2\nz=3\n", false, S::Stopped, "[S]x=1|"},
        {"BOM not at the start stops", "[S]\n\xEF\xBB\xBFx=1\n", false, S::Stopped, "[S]"},
        {"DEL first stops", "[S]\n\x7Fx\n", false, S::Stopped, "[S]"},
        {"NUL first stops", "[S]\n"s + '\0' + "x\n", false, S::Stopped, "[S]"},
        {"UTF-16 LE", "\xFF\xFE[\0S\0]\0\n\0"s, false, S::Stopped, ""},
        {"UTF-16 BE", "\xFE\xFF\0[\0S\0]"s, false, S::Stopped, ""},
    };
    // Values before any header land in a section with an empty name. A repeated header differing
    // only in case becomes a second, empty section, and its values join the first.
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        CIniFile ini(L"");
        EXPECT_EQ(Read(c.bytes, ini), c.result);
        EXPECT_EQ(ini.LastReadStatus(), c.status);
        EXPECT_EQ(Dump(ini), c.dump);
    }
}

// The offending byte is printed as a signed char, so 0xC3 shows as -61 and 0x80 as -128; the debug
// log also names ReadFromFile.
TEST_F(IniFileTest, BadFirstByteIsReportedOnStdoutAndInTheLog) {
    struct {
        std::string bytes;
        const char* stdoutText;
    } cases[] = {
        {"[S]\n\xC3\xA4=1\n", "Failing on char -61\n"},
        {"\ty=2\n", "Failing on char 9\n"},
        {"\x80", "Failing on char -128\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stdoutText);
        LogCapture log;
        CIniFile ini(L"");
        testing::internal::CaptureStdout();
        EXPECT_FALSE(Read(c.bytes, ini));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.stdoutText);
        EXPECT_NE(log.text().find(L"CIniFile::ReadFromFile -> Failing on char"), std::wstring::npos) << log.text();
    }
}

// kMaxLineBytes counts the line without its ending. "x=" plus max - 2 bytes is exactly the limit
// and still reads, even with CR LF. "y=" plus max - 1 bytes is one over, so the read stops and
// keeps only x. Only a stopped read logs "longer than".
TEST_F(IniFileTest, OverlongLineStopsTheRead) {
    const std::size_t max = CIniFile::kMaxLineBytes;
    struct {
        const char* what;
        std::string bytes;
        bool result;
        CIniFile::ReadStatus status;
        std::size_t values;
    } cases[] = {
        {"line at the limit is read", "[S]\nx=" + std::string(max - 2, 'a') + "\ny=2\n", true,
         CIniFile::ReadStatus::Complete, 2},
        {"limit with CR LF is read", "[S]\r\nx=" + std::string(max - 2, 'a') + "\r\ny=2\r\n", true,
         CIniFile::ReadStatus::Complete, 2},
        {"one byte over stops", "[S]\nx=1\ny=" + std::string(max - 1, 'a') + "\nz=2\n", false,
         CIniFile::ReadStatus::Stopped, 1},
        {"unended megabyte stops", "[S]\nx=1\ny=" + std::string(1 << 20, 'a'), false, CIniFile::ReadStatus::Stopped,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        CIniFile ini(L"");
        EXPECT_EQ(Read(c.bytes, ini), c.result);
        EXPECT_EQ(ini.LastReadStatus(), c.status);
        EXPECT_EQ(ini.NumValuesByName(L"S"), c.values);
        EXPECT_EQ(log.text().find(L"longer than") != std::wstring::npos, !c.result) << log.text();
    }
}

// A failed open reports OpenFailed and keeps the values already present; the log names
// ReadFromFile.
TEST_F(IniFileTest, UnreadableFileLeavesTheDocumentUnchanged) {
    const std::wstring paths[] = {L"", Wide(folder_ / "missing.ini"), Wide(folder_ / "no" / "such.ini")};
    for (const std::wstring& path : paths) {
        LogCapture log;
        CIniFile ini(L"");
        ini.SetValueByName(L"Keep", L"k", L"v", true);
        ini.SetPath(path);
        EXPECT_FALSE(ini.ReadFromFile());
        EXPECT_EQ(ini.LastReadStatus(), CIniFile::ReadStatus::OpenFailed);
        EXPECT_EQ(Dump(ini), "[Keep]k=v|");
        EXPECT_NE(log.text().find(L"CIniFile::ReadFromFile -> Cannot open"), std::wstring::npos);
    }
    // A folder opens but cannot be read.
    CIniFile dir(Wide(folder_.path()));
    EXPECT_FALSE(dir.ReadFromFile());
    EXPECT_NE(dir.LastReadStatus(), CIniFile::ReadStatus::Complete);
    EXPECT_EQ(dir.NumKeys(), 0u);
}

// The second read's values go into the first A and B, replacing equal names, while its headers
// become new empty sections. Clear empties the document so the next read starts fresh.
TEST_F(IniFileTest, ReadingTwiceWithoutClearDoublesTheSections) {
    CIniFile ini(L"");
    const std::string bytes = "[A]\nx=1\n[B]\ny=2\n";
    ASSERT_TRUE(Read(bytes, ini));
    ASSERT_TRUE(ini.ReadFromFile());
    EXPECT_EQ(Dump(ini), "[A]x=1|[B]y=2|[A][B]");
    ini.Clear();
    EXPECT_EQ(ini.NumKeys(), 0u);
    ASSERT_TRUE(ini.ReadFromFile());  // the path stays through Clear
    EXPECT_EQ(Dump(ini), "[A]x=1|[B]y=2|");
}

// ---- lookups -------------------------------------------------------------------------

TEST_F(IniFileTest, NamesCompareWithoutCaseAndKeepTheirFirstCase) {
    CIniFile ini(L"");
    ASSERT_TRUE(Read("[Overview]\nModel_Name=ABC\nSerial_Number = 1\n", ini));
    EXPECT_EQ(ini.GetValueByName(L"overview", L"MODEL_NAME", L"-"), L"ABC");
    EXPECT_EQ(ini.GetValueByName(L"OVERVIEW", L"model_name", L"-"), L"ABC");
    // The stored name is "Serial_Number " and the value " 1", so only the query with the trailing
    // blank finds it.
    EXPECT_EQ(ini.GetValueByName(L"Overview", L"Serial_Number", L"-"), L"-");
    EXPECT_EQ(ini.GetValueByName(L"Overview", L"Serial_Number ", L"-"), L" 1");
    EXPECT_EQ(ini.GetValueByName(L"Overview ", L"Model_Name", L"-"), L"-");
    // Only ASCII letters fold: Latin-1 letters must match exactly.
    ini.SetValueByName(L"S", L"\u00C4x", L"1", true);
    EXPECT_EQ(ini.FindValueIndex(ini.FindKeyIndex(L"s"), L"\u00C4X"), 0);
    EXPECT_EQ(ini.FindValueIndex(ini.FindKeyIndex(L"s"), L"\u00E4x"), -1);

    // Setting through a differently cased name changes the value but keeps the case first stored,
    // which the written file shows.
    ASSERT_TRUE(ini.SetValueByName(L"OVERVIEW", L"model_name", L"XYZ", true));
    ini.SetPath(Wide(folder_ / "out.ini"));
    ASSERT_TRUE(ini.WriteToFile());
    const std::string text = ReadBytes(folder_ / "out.ini");
    EXPECT_NE(text.find("[Overview]\r\nModel_Name=XYZ\r\n"), std::string::npos) << text;
}

// Out-of-range indexes, including the unsigned wrap of -1, give empty names, zero counts, -1 or
// the default instead of failing. GetValueStringAt needs both the section index and the value name
// to exist.
TEST_F(IniFileTest, IndexOperationsAndRanges) {
    CIniFile ini(L"");
    ASSERT_TRUE(Read("[A]\nx=1\ny=2\n[B]\nz=3\n", ini));
    EXPECT_EQ(ini.NumKeys(), 2u);
    EXPECT_EQ(ini.GetNumKeys(), 2u);
    EXPECT_EQ(ini.GetKeyName(1), L"B");
    EXPECT_EQ(ini.KeyNameAt(2), L"");
    EXPECT_EQ(ini.KeyNameAt(static_cast<unsigned>(-1)), L"");
    EXPECT_EQ(ini.NumValuesAt(0), 2u);
    EXPECT_EQ(ini.NumValuesAt(9), 0u);
    EXPECT_EQ(ini.GetNumValues(L"b"), 1u);
    EXPECT_EQ(ini.NumValuesByName(L"C"), 0u);
    EXPECT_EQ(ini.GetValueName(0, 1), L"y");
    EXPECT_EQ(ini.ValueNameAt(0, 2), L"");
    EXPECT_EQ(ini.ValueNameAt(5, 0), L"");
    EXPECT_EQ(ini.ValueNameInKey(L"a", 1), L"y");
    EXPECT_EQ(ini.ValueNameInKey(L"C", 0), L"");
    EXPECT_EQ(ini.FindValueIndex(1, L"Z"), 0);
    EXPECT_EQ(ini.FindValueIndex(static_cast<unsigned>(-1), L"z"), -1);
    EXPECT_EQ(ini.GetValueAt(0, 1, L"d"), L"2");
    EXPECT_EQ(ini.GetValueAt(0, 2, L"d"), L"d");
    EXPECT_EQ(ini.GetValueStringAt(1, L"Z", L"d"), L"3");
    EXPECT_EQ(ini.GetValueStringAt(static_cast<unsigned>(-1), L"z", L"d"), L"d");
    EXPECT_EQ(ini.GetValueStringAt(2, L"z", L"d"), L"d");
    EXPECT_EQ(ini.GetValueStringAt(0, L"z", L"d"), L"d");
    EXPECT_TRUE(ini.SetValueAt(0, 0, L"9"));
    EXPECT_FALSE(ini.SetValueAt(0, 7, L"9"));
    EXPECT_FALSE(ini.SetValueAt(static_cast<unsigned>(-1), 0, L"9"));
    EXPECT_EQ(Dump(ini), "[A]x=9|y=2|[B]z=3|");
}

// With create false, SetValueByName only replaces an existing value; a missing section or name
// returns false and changes nothing. With true it makes both as needed, and an empty value is
// kept.
TEST_F(IniFileTest, SetValueByNameCreateRules) {
    CIniFile ini(L"");
    EXPECT_FALSE(ini.SetValueByName(L"S", L"x", L"1", false));
    EXPECT_EQ(ini.NumKeys(), 0u);
    EXPECT_TRUE(ini.SetValueByName(L"S", L"x", L"1", true));
    EXPECT_FALSE(ini.SetValueByName(L"s", L"y", L"2", false));
    EXPECT_TRUE(ini.SetValueByName(L"s", L"X", L"3", false));
    EXPECT_TRUE(ini.SetValueByName(L"s", L"y", L"", true));
    EXPECT_EQ(Dump(ini), "[S]x=3|y=|");
    // Wide characters beyond 8 bits are stored as '?', as every 8-bit text is.
    EXPECT_TRUE(ini.SetValueByName(L"S", L"w", L"\u4E2D", true));
    EXPECT_EQ(ini.GetValueByName(L"S", L"w", L""), L"?");
}

// AddKey does not merge names differing in case, so "a" becomes a third section, and lookups find
// the first match. DeleteKey removes one match per call, so the copy slides from index 2 to 1 and
// becomes the one found. The value set earlier lived in the first A and leaves with it.
TEST_F(IniFileTest, DuplicateSectionsAndDeletion) {
    CIniFile ini(L"");
    EXPECT_EQ(ini.AddKey(L"A"), 0);
    EXPECT_EQ(ini.AddKey(L"B"), 1);
    EXPECT_EQ(ini.AddKey(L"a"), 2);
    EXPECT_EQ(ini.FindKeyIndex(L"A"), 0);
    EXPECT_EQ(ini.FindKeyIndex(L"b"), 1);
    ini.SetValueByName(L"a", L"v", L"first", true);
    EXPECT_EQ(ini.NumValuesAt(0), 1u);
    EXPECT_EQ(ini.NumValuesAt(2), 0u);

    EXPECT_TRUE(ini.DeleteKey(L"A"));  // the first goes, the copy becomes the one found
    EXPECT_EQ(ini.FindKeyIndex(L"b"), 0);
    EXPECT_EQ(ini.FindKeyIndex(L"A"), 1);
    EXPECT_EQ(ini.GetValueByName(L"A", L"v", L"none"), L"none");
    EXPECT_TRUE(ini.DeleteKey(L"A"));
    EXPECT_FALSE(ini.DeleteKey(L"A"));
    EXPECT_EQ(Dump(ini), "[B]");

    ini.SetValueByName(L"B", L"x", L"1", true);
    ini.SetValueByName(L"B", L"y", L"2", true);
    ini.SetValueByName(L"B", L"z", L"3", true);
    EXPECT_FALSE(ini.DeleteValue(L"C", L"x"));
    EXPECT_FALSE(ini.DeleteValue(L"B", L"w"));
    EXPECT_TRUE(ini.DeleteValue(L"b", L"X"));
    EXPECT_EQ(ini.FindValueIndex(0, L"z"), 1);
    EXPECT_EQ(ini.GetValueByName(L"B", L"z", L""), L"3");
    EXPECT_EQ(Dump(ini), "[B]y=2|z=3|");
    // EraseAll drops every section, so name lookups fail afterwards.
    ini.EraseAll();
    EXPECT_EQ(ini.NumKeys(), 0u);
    EXPECT_EQ(ini.FindKeyIndex(L"B"), -1);
}

// Folding touches 'A'..'Z' only, in every byte position of a name (the index folds eight
// bytes at a time): '@' / '`', '[' / '{' and Latin-1 letters stay apart.
TEST_F(IniFileTest, FoldingIsExactlyAsciiLettersAtEveryPosition) {
    // Prefix lengths 0, 3, 7, 8 and 15 put the tested byte at the start, inside, and on both sides
    // of an eight-byte boundary. Each upper-case letter shares one value with its lower-case twin.
    // Since 'a'..'z' are set after 'A'..'Z', the lower-case number wins: 'A' (65) and 'a' (97)
    // both answer "97".
    for (const std::string& prefix : {""s, "abc"s, "abcdefg"s, "abcdefgh"s, "abcdefghijklmno"s}) {
        SCOPED_TRACE(prefix.size());
        CIniFile ini(L"");
        for (int b = 0x20; b <= 0xFF; ++b)
            ini.SetValueByName(L"S", plat::NarrowToWide(prefix + static_cast<char>(b) + "z"), std::to_wstring(b), true);
        ASSERT_EQ(ini.NumValuesAt(0), 0xE0u - 26u);  // each lower-case letter joined its upper-case one
        for (int b = 0x20; b <= 0xFF; ++b) {
            const int folded = (b >= 'A' && b <= 'Z') ? b + 32 : b;
            std::string query = prefix + static_cast<char>(b) + "Z";
            // Only ASCII letters are upper-cased, so '@', '[', '`', '{' and bytes 0x80..0xFF reach
            // the lookup unchanged and must match only themselves.
            for (char& c : query)
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
            EXPECT_EQ(ini.GetValueByName(L"s", plat::NarrowToWide(query), L"-"), std::to_wstring(folded)) << b;
        }
    }
}

// The index must always give what a first-match scan of the vectors gives.
TEST_F(IniFileTest, IndexAgreesWithALinearScanAfterEveryMutation) {
    // Reference folding: only 'A'..'Z' are lowered, as the previous test proves the index does.
    auto fold = [](std::wstring s) {
        for (auto& c : s)
            if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
        return s;
    };
    // First match in document order, which the index must also give when sections are duplicated.
    auto scanKey = [&](const CIniFile& ini, const std::wstring& name) {
        for (unsigned k = 0; k < ini.NumKeys(); ++k)
            if (fold(ini.KeyNameAt(k)) == fold(name)) return static_cast<int>(k);
        return -1;
    };
    auto scanValue = [&](const CIniFile& ini, unsigned k, const std::wstring& name) {
        for (unsigned v = 0; v < ini.NumValuesAt(k); ++v)
            if (fold(ini.ValueNameAt(k, v)) == fold(name)) return static_cast<int>(v);
        return -1;
    };
    // A few names, with case twins and the empty name, make duplicates and deletions of the only
    // match frequent. The fixed seed 7 makes any failing step repeatable.
    const std::wstring names[] = {L"a", L"A", L"b", L"Bb", L"bB", L"c", L""};
    std::mt19937 rng(7);
    CIniFile ini(L"");
    for (int step = 0; step < 3000; ++step) {
        const std::wstring& s = names[rng() % std::size(names)];
        const std::wstring& n = names[rng() % std::size(names)];
        // Three of six draws set a value, and one in four of those sets without creating, so both
        // paths of SetValueByName run.
        switch (rng() % 6) {
        case 0: ini.AddKey(s); break;
        case 1: ini.DeleteKey(s); break;
        case 2: ini.DeleteValue(s, n); break;
        default: ini.SetValueByName(s, n, std::to_wstring(step), rng() % 4 != 0); break;
        }
        for (const std::wstring& q : names) {
            ASSERT_EQ(ini.FindKeyIndex(q), scanKey(ini, q)) << "step " << step;
            for (unsigned k = 0; k < ini.NumKeys(); ++k)
                ASSERT_EQ(ini.FindValueIndex(k, q), scanValue(ini, k, q)) << "step " << step;
        }
    }
    // A copy carries a working index of its own.
    CIniFile copy = ini;
    // Clearing the original after copying shows the copy's lookups do not rely on the original's
    // index.
    ini.Clear();
    for (const std::wstring& q : names) EXPECT_EQ(copy.FindKeyIndex(q), scanKey(copy, q));
}

// Names whose hashes collide (forced here: a real collision of 64-bit hashes cannot be
// made to order) are told apart by their text, before and after the table grows.
TEST(IniNameIndex, EqualHashesAreToldApartByTheName) {
    // Counts from 3 to 500 check lookups both before and after the table grows.
    for (const std::size_t count : {std::size_t{3}, std::size_t{12}, std::size_t{13}, std::size_t{500}}) {
        SCOPED_TRACE(count);
        std::vector<std::string> names;
        IniNameIndex index;
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back("Name" + std::to_string(i));
            // Three hashes for all: many names share one home slot and one tag.
            index.Insert(i % 3, i);
        }
        for (std::size_t i = 0; i < count; ++i) {
            // Find takes the stored names, the query, its hash and whether to fold case. With
            // folding, "NAME5" matches "Name5"; without it nothing does. The right text under the
            // wrong hash is not found either.
            EXPECT_EQ(index.Find(names, "NAME" + std::to_string(i), i % 3, true), static_cast<int>(i));
            EXPECT_EQ(index.Find(names, "NAME" + std::to_string(i), i % 3, false), -1);
            EXPECT_EQ(index.Find(names, "Name" + std::to_string(i), (i + 1) % 3, true), -1);  // other hash
        }
        // A name one past the stored ones, under a hash that stored names share, must still miss.
        EXPECT_EQ(index.Find(names, "Name" + std::to_string(count), count % 3, true), -1);
        index.Clear();
        EXPECT_EQ(index.Find(names, "Name0", 0, true), -1);
    }
}

// ---- writing -------------------------------------------------------------------------

TEST_F(IniFileTest, WriteFormatAndRoundTrip) {
    CIniFile ini(L"");
    ASSERT_TRUE(Read("\xEF\xBB\xBF; top\nx=1\n[Overview]\nModel_Name=ABC\n; gone\nonly\nSerial_Number=\n"
                     "[Empty]\n[TEST_PARAMETER]\nLLF_INIT_TIMEOUT=300\r\n",
                     ini));
    const auto out = folder_ / "out.ini";
    ini.SetPath(Wide(out));
    ASSERT_TRUE(ini.WriteToFile());
    const std::string expected =
        "[]\r\nx=1\r\n\r\n"
        "[Overview]\r\nModel_Name=ABC\r\nonly\r\nSerial_Number\r\n\r\n"
        "[Empty]\r\n\r\n"
        "[TEST_PARAMETER]\r\nLLF_INIT_TIMEOUT=300\r\n\r\n";
    EXPECT_EQ(ReadBytes(out), expected);

    CIniFile back(Wide(out));
    ASSERT_TRUE(back.ReadFromFile());
    EXPECT_EQ(Dump(back), Dump(ini));
    ASSERT_TRUE(back.WriteToFile());
    EXPECT_EQ(ReadBytes(out), expected);  // a second round changes nothing
}

// Stored bytes above 0x7F are written unchanged, and a line feed inside a value becomes CR LF,
// splitting it across two lines of the file.
TEST_F(IniFileTest, WriteKeepsBytesAndTurnsEveryLineFeedIntoCrLf) {
    CIniFile ini(Wide(folder_ / "w.ini"));
    ini.SetValueByName(L"S", L"hi", plat::NarrowToWide("\xC3\xA4\xFF"), true);
    ini.SetValueByName(L"S", L"two", L"a\nb", true);
    ASSERT_TRUE(ini.WriteToFile());
    EXPECT_EQ(ReadBytes(folder_ / "w.ini"), "[S]\r\nhi=\xC3\xA4\xFF\r\ntwo=a\r\nb\r\n\r\n");
}

// An empty path, a missing folder and a folder as the target all fail and log under WriteToFile's
// name. /dev/full accepts the open but fails the write.
TEST_F(IniFileTest, WriteFailures) {
    const std::wstring paths[] = {L"", Wide(folder_ / "no" / "such.ini"), Wide(folder_.path())};
    for (const std::wstring& path : paths) {
        LogCapture log;
        CIniFile ini(path);
        ini.SetValueByName(L"S", L"x", L"1", true);
        EXPECT_FALSE(ini.WriteToFile());
        EXPECT_NE(log.text().find(L"CIniFile::WriteToFile"), std::wstring::npos);
    }
    if (std::filesystem::exists("/dev/full")) {
        CIniFile full(L"/dev/full");
        full.SetValueByName(L"S", L"x", L"1", true);
        EXPECT_FALSE(full.WriteToFile());  // a failed write is not reported as written
    }
}

// A path character beyond 8 bits names no file: neither the read nor the write may fall
// back to the file whose name has '?' (or a cut-off name) in its place.
TEST_F(IniFileTest, PathsOpenTheirOwnNameOrNothing) {
    // The decoys hold the names a lossy path conversion would reach; the checks at the end show
    // neither was read or written.
    WriteBytes(folder_ / "?.ini", "[Decoy]\nx=1\n");
    WriteBytes(folder_ / "a", "[Decoy]\nx=1\n");
    {
        // A Unicode name is its UTF-8 name, never a '?' in its place.
        CIniFile ini(Wide(folder_ / "") + L"\u4E2D.ini");
        ini.SetValueByName(L"S", L"x", L"2", true);
        EXPECT_TRUE(ini.WriteToFile());
        EXPECT_NE(ReadBytes(folder_ / "\xE4\xB8\xAD.ini").find("x=2\r\n"), std::string::npos);
    }
    {
        LogCapture log;
        CIniFile ini(Wide(folder_ / "a") + L'\0' + L"b.ini");  // no name has a NUL
        EXPECT_FALSE(ini.ReadFromFile());
        EXPECT_EQ(ini.LastReadStatus(), CIniFile::ReadStatus::OpenFailed);
        EXPECT_EQ(ini.NumKeys(), 0u);
        ini.SetValueByName(L"S", L"x", L"2", true);
        EXPECT_FALSE(ini.WriteToFile());
    }
    EXPECT_EQ(ReadBytes(folder_ / "?.ini"), "[Decoy]\nx=1\n");
    EXPECT_EQ(ReadBytes(folder_ / "a"), "[Decoy]\nx=1\n");
}

// ---- typed values --------------------------------------------------------------------

struct NumberCase {
    const char* text;
    int asInt;
    unsigned asHex;
    double asDouble;
};

TEST_F(IniFileTest, TypedGettersReadTheTextAsTheCLibraryDoes) {
    // The integer getters parse like strtol with base 0: a leading 0 means octal, 0x means hex,
    // and results clamp to INT_MIN..INT_MAX. The hex getters need a lower-case "0x" at the start
    // and read the rest as base 16, so "0x 1F" and "0x0x1F" give 31 while " 0x1F" gives 0. The
    // double getter parses like strtod, so "0x1p4" is 16.
    const NumberCase cases[] = {
        {"12", 12, 0, 12.0},
        {"010", 8, 0, 10.0},
        {"08", 0, 0, 8.0},
        {"0x10", 16, 16, 16.0},
        {"0X10", 16, 0, 16.0},
        {"12abc", 12, 0, 12.0},
        {"abc", 0, 0, 0.0},
        {"", 0, 0, 0.0},
        {" \t-12", -12, 0, -12.0},
        {"+7", 7, 0, 7.0},
        {"- 7", 0, 0, 0.0},
        {"0x", 0, 0, 0.0},
        {"0xg", 0, 0, 0.0},
        {"2147483647", INT_MAX, 0, 2147483647.0},
        {"2147483648", INT_MAX, 0, 2147483648.0},
        {"-2147483648", INT_MIN, 0, -2147483648.0},
        {"-2147483649", INT_MIN, 0, -2147483649.0},
        {"99999999999999999999999", INT_MAX, 0, 1e23},
        {"0xFFFFFFFF", INT_MAX, 0xFFFFFFFFu, 4294967295.0},
        {"-0x80000000", INT_MIN, 0, -2147483648.0},
        {"0x1F", 31, 31, 31.0},
        {"1F", 1, 0, 1.0},
        {"0X1F", 31, 0, 31.0},
        {" 0x1F", 31, 0, 31.0},
        {"0x 1F", 0, 31, 0.0},
        {"0x0x1F", 0, 31, 0.0},
        {"0x100000000", INT_MAX, 0xFFFFFFFFu, 4294967296.0},
        {"0x-1", 0, 0xFFFFFFFFu, 0.0},
        {"0x18A25", 100901, 100901, 100901.0},
        {"1.5", 1, 0, 1.5},
        {"1,5", 1, 0, 1.0},
        {" 2.5e3x", 2, 0, 2500.0},
        {"0x1p4", 1, 1, 16.0},
    };
    CIniFile ini(L"");
    // One value name is reused, so each case overwrites the last. GetValueBool returns the same
    // integer as GetValueInt, not only 0 or 1.
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.text);
        ini.SetValueByName(L"TEST_PARAMETER", L"v", plat::NarrowToWide(c.text), true);
        EXPECT_EQ(ini.GetValueInt(L"test_parameter", L"V", -99), c.asInt);
        EXPECT_EQ(ini.GetValueIntAt(0, L"v", -99), c.asInt);
        EXPECT_EQ(ini.GetValueBool(L"TEST_PARAMETER", L"v", true), c.asInt);
        EXPECT_EQ(ini.GetValueHex(L"TEST_PARAMETER", L"v", 77), c.asHex);
        EXPECT_EQ(ini.GetValueHexAt(0, L"v", 77), c.asHex);
        EXPECT_DOUBLE_EQ(ini.GetValueDouble(L"TEST_PARAMETER", L"v", -1.0), c.asDouble);
    }
}

// A missing value makes the getter parse the default's formatted text. A double default therefore
// keeps six decimals: 0.0000001 becomes 0 and 1234.5678916 becomes 1234.567892. Integer and hex
// defaults, even INT_MIN and 0xFFFFFFFF, come back unchanged.
TEST_F(IniFileTest, TypedGettersSendTheDefaultThroughItsText) {
    CIniFile ini(L"");
    ini.AddKey(L"S");
    EXPECT_EQ(ini.GetValueInt(L"S", L"none", -5), -5);
    EXPECT_EQ(ini.GetValueInt(L"Missing", L"none", INT_MIN), INT_MIN);
    EXPECT_EQ(ini.GetValueHex(L"S", L"none", 0x18A25), 0x18A25u);
    EXPECT_EQ(ini.GetValueHex(L"S", L"none", 0xFFFFFFFFu), 0xFFFFFFFFu);
    EXPECT_EQ(ini.GetValueDouble(L"S", L"none", 0.0000001), 0.0);
    EXPECT_DOUBLE_EQ(ini.GetValueDouble(L"S", L"none", 1234.5678916), 1234.567892);
    EXPECT_EQ(ini.GetValueBool(L"S", L"none", true), 1);
    EXPECT_EQ(ini.GetValueBool(L"S", L"none", false), 0);
    EXPECT_EQ(ini.GetValueIntAt(static_cast<unsigned>(-1), L"none", 42), 42);
    EXPECT_EQ(ini.GetValueHexAt(3, L"none", 0x42), 0x42u);
}

// Integers are written with %d. Hex is lower case after "0x", with 0 as "0x0". Floats get six
// decimals and doubles sixteen. SetValuePrintf formats widely, with %s taking a wide string and %S
// a narrow one.
TEST_F(IniFileTest, TypedSettersFormatAndCreate) {
    CIniFile ini(L"");
    EXPECT_TRUE(ini.SetValueInt(L"S", L"i", -5));
    EXPECT_TRUE(ini.SetValueHex(L"S", L"h", 0xABCDu));
    EXPECT_TRUE(ini.SetValueHex(L"S", L"z", 0));
    EXPECT_TRUE(ini.SetValueFloat(L"S", L"f", 1.5f));
    EXPECT_TRUE(ini.SetValueDouble(L"S", L"d", 0.1));
    EXPECT_TRUE(ini.SetValuePrintf(L"S", L"p", L"%d-%s-%S", 3, L"w", "n"));
    EXPECT_TRUE(ini.SetValueDouble(L"S", L"big", 1e20));
    EXPECT_EQ(Dump(ini),
              "[S]i=-5|h=0xabcd|z=0x0|f=1.500000|d=0.1000000000000000|p=3-w-n|big=100000000000000000000.0000000000000000|");
    EXPECT_EQ(ini.GetValueHex(L"S", L"h", 0), 0xABCDu);
}

// GetValueScanf returns the count of fields matched: 0 for an empty or missing value, and 1 when
// "12 abc" fails on its second %d.
TEST_F(IniFileTest, GetValueScanf) {
    CIniFile ini(L"");
    ini.SetValueByName(L"S", L"pair", L"12 0x1f", true);
    ini.SetValueByName(L"S", L"empty", L"", true);
    ini.SetValueByName(L"S", L"real", L"2.25", true);
    int a = 0;
    unsigned b = 0;
    EXPECT_EQ(ini.GetValueScanf(L"S", L"pair", "%d %x", &a, &b), 2);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, 0x1Fu);
    EXPECT_EQ(ini.GetValueScanf(L"S", L"empty", "%d", &a), 0);
    EXPECT_EQ(ini.GetValueScanf(L"S", L"missing", "%d", &a), 0);
    ini.SetValueByName(L"S", L"half", L"12 abc", true);
    EXPECT_EQ(ini.GetValueScanf(L"S", L"half", "%d %d", &a, &a), 1);
    double d = 0;
    EXPECT_EQ(ini.GetValueScanf(L"S", L"real", "%lf", &d), 1);
    EXPECT_EQ(d, 2.25);
}

// A process locale with a decimal comma must change neither reading nor writing.
TEST_F(IniFileTest, FloatsIgnoreTheProcessLocale) {
    // All results are captured before Restore and checked after it, so a failing check never
    // leaves the comma locale in place. "3,75" still reads as 3.0, showing the dot is the only
    // decimal separator.
    dctest::ScopedCommaLocale comma;
    if (!comma.active()) GTEST_SKIP() << dctest::kNoCommaLocale;
    CIniFile ini(L"");
    ini.SetValueFloat(L"S", L"f", 1.5f);
    ini.SetValueDouble(L"S", L"d", 2.25);
    ini.SetValueByName(L"S", L"text", L"3.75", true);
    ini.SetValueByName(L"S", L"comma", L"3,75", true);
    const std::wstring f = ini.GetValueByName(L"S", L"f", L"");
    const std::wstring d = ini.GetValueByName(L"S", L"d", L"");
    const double text = ini.GetValueDouble(L"S", L"text", 0);
    const double comma375 = ini.GetValueDouble(L"S", L"comma", 0);
    const double missing = ini.GetValueDouble(L"S", L"none", 0.5);
    double scanned = 0;
    const int fields = ini.GetValueScanf(L"S", L"text", "%lf", &scanned);
    comma.Restore();
    EXPECT_EQ(f, L"1.500000");
    EXPECT_EQ(d, L"2.2500000000000000");
    EXPECT_EQ(text, 3.75);
    EXPECT_EQ(comma375, 3.0);
    EXPECT_EQ(missing, 0.5);
    EXPECT_EQ(fields, 1);
    EXPECT_EQ(scanned, 3.75);
}

}  // namespace
