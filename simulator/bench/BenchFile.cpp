/*
 * Reads a bench file, either from disk or from text staged in a temporary file, and turns it into
 * drive settings or into one refusal. Both paths end in ParseDocument. There the INI reader parses
 * the file while IndexBenchLines splits the same bytes to find line numbers, and the two results
 * are paired section by section. Each section's keys are trimmed and checked for repeats, then
 * passed through ReadDriveKeys, CheckPlacement and PlaceInBay in that order, against the drives
 * accepted so far. The first refusal ends the read, and the result it returns holds no drives.
 */
#include "simulator/bench/BenchFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "foundation/IniFile.h"
#include "platform/text.h"
#include "platform/wformat.h"
#include "simulator/bench/BenchFileLines.h"
#include "simulator/bench/BenchKeys.h"
#include "simulator/bench/KeyText.h"
#include "simulator/bench/PlacementKeys.h"

namespace sim {
namespace {

// A fresh BenchParse holding only the error: its drive list is empty, so a refusal never carries
// part of a bench.
BenchParse Refuse(const std::wstring& name, int line, std::string key, const std::wstring& message) {
    BenchParse out;
    out.error = BenchError{name, line, std::move(key), message};
    return out;
}

// The document is read by the INI reader from `iniPath`; `bytes` are the same file's bytes,
// for the lines.  `name` is the file as messages call it.
BenchParse ParseDocument(std::string_view bytes, const std::wstring& iniPath, const std::wstring& name) {
    // The INI reader parses the file at iniPath, while the line index comes from `bytes`. For
    // ReadBenchFile these are the same file; for ParseBenchText they are the text and the
    // temporary file it was written to.
    CIniFile ini(iniPath);
    ini.ReadFromFile();
    const BenchFileLines lines = IndexBenchLines(bytes, CIniFile::kMaxLineBytes);
    switch (ini.LastReadStatus()) {
    case CIniFile::ReadStatus::OpenFailed:
    case CIniFile::ReadStatus::NotRead:
        return Refuse(name, 0, "", L"cannot be read");
    case CIniFile::ReadStatus::Stopped:
        return Refuse(name, lines.stopLine, "",
                      lines.stopOverlong ? L"the line is too long"
                                         : L"the line begins with a character that is not printable ASCII");
    case CIniFile::ReadStatus::Complete:
        break;
    }
    // Below, the i-th INI section is read together with lines.sections[i]. If the counts differ,
    // lines and keys would be paired wrongly, so the file is refused.
    if (ini.NumKeys() != lines.sections.size())
        return Refuse(name, 0, "", L"its sections could not be told apart");

    BenchParse out;
    std::set<std::string> sectionNames;
    for (unsigned i = 0; i < ini.NumKeys(); ++i) {
        const BenchFileLines::Section& section = lines.sections[i];
        // An implicit section is created only when a value line is stored, so it always has a
        // first entry to name.
        if (section.implicit) {
            const auto& first = section.entries.front();
            return Refuse(name, first.line, Trim(first.name), L"a key before the first [section]");
        }
        // Names are compared lowercased, so [Drive1] and [drive1] count as the same section given
        // twice.
        if (!sectionNames.insert(Lower(section.name)).second)
            return Refuse(name, section.line, "",
                          plat::Format(L"section [%S] is given twice", section.name));
        // Checked before the section is read, so the section after the 512th is refused at its own
        // header line.
        if (static_cast<int>(out.drives.size()) >= kMaxBenchDrives)
            return Refuse(name, section.line, "",
                          plat::Format(L"a bench holds at most %d drives", kMaxBenchDrives));

        std::vector<BenchKeyValue> keys;
        std::set<std::string> keyNames;
        for (const auto& entry : section.entries) {
            const std::string key = Trim(entry.name);
            if (key.empty()) return Refuse(name, entry.line, "", L"a value without a key");
            // Repeats are found after trimming and lowercasing, so "Bus" and " bus " collide.
            if (!keyNames.insert(Lower(key)).second)
                return Refuse(name, entry.line, key, L"is given twice in the section");
            // The value as the INI reader holds it.
            const int at = ini.FindValueIndex(i, plat::NarrowToWide(entry.name));
            const std::wstring value = ini.GetValueAt(i, static_cast<unsigned>(at), std::wstring());
            keys.push_back({key, Trim(plat::WideToNarrow(value)), entry.line});
        }

        DriveSettings spec;
        spec.section = section.name;
        // ReadDriveKeys fills spec from the keys. The placement checks then judge spec against
        // out.drives, so only sections read earlier can conflict with it.
        if (auto bad = ReadDriveKeys(keys, section.line, spec))
            return Refuse(name, bad->line, bad->key, plat::NarrowToWide(bad->message));
        if (auto bad = CheckPlacement(out.drives, spec, keys, section.line))
            return Refuse(name, bad->line, bad->key, plat::NarrowToWide(bad->message));
        if (auto bad = PlaceInBay(out.drives, spec, keys, section.line))
            return Refuse(name, bad->line, bad->key, plat::NarrowToWide(bad->message));
        // Appended only once every check has passed.
        out.drives.push_back(std::move(spec));
    }
    return out;
}

// Binary mode keeps the bytes exactly as stored, carriage returns included, for IndexBenchLines to
// strip. A failed open or a failed read gives nullopt.
std::optional<std::string> ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

std::wstring BenchError::Text() const {
    std::wstring text = plat::Format(L"Bench file \"%s\"", file);
    if (line > 0) text += plat::Format(L", line %d", line);
    if (!key.empty()) text += plat::Format(L", key %S", key);
    text += L": " + message;
    return text;
}

BenchParse ReadBenchFile(const std::wstring& path) {
    // A path that cannot be converted becomes an empty path, which the regular-file test below
    // refuses.
    const std::filesystem::path native(plat::ToFsPath(path).value_or(std::string()));
    std::error_code ec;
    // The error_code overload reports a filesystem failure as a refusal instead of throwing.
    if (!std::filesystem::is_regular_file(native, ec))
        return Refuse(path, 0, "", L"is not a readable file");
    const auto bytes = ReadAll(native);
    if (!bytes) return Refuse(path, 0, "", L"cannot be read");
    // Here the real file serves both as the INI reader's input and as the name in messages.
    return ParseDocument(*bytes, path, path);
}

BenchParse ParseBenchText(std::string_view text, const std::wstring& name) {
    // The INI reader reads files: hand it the text through a private temporary file.
    std::error_code ec;
    // If no temporary folder can be determined, /tmp is used.
    std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
    if (ec) folder = "/tmp";
    std::string pattern = (folder / "drivecrafts-bench-XXXXXX").string();
    // mkstemp replaces the XXXXXX in `pattern` in place and creates that file exclusively, so
    // afterwards `pattern` holds the real path to read and remove.
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0) return Refuse(name, 0, "", L"cannot be staged for reading");
    bool written = true;
    // write may store fewer bytes than asked, so the loop goes on from where it stopped. A result
    // of 0 or less is treated as failure. Empty text skips the loop and leaves an empty file to
    // parse.
    for (std::string_view rest = text; !rest.empty();) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n <= 0) {
            written = false;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The INI reader gets the temporary path, but the line index and the messages use the original
    // text and `name`, so the temporary name never appears in a refusal.
    BenchParse out = written ? ParseDocument(text, plat::FromFsPath(pattern), name)
                             : Refuse(name, 0, "", L"cannot be staged for reading");
    // Removed on success and on refusal alike; a failed removal is ignored through ec.
    std::filesystem::remove(pattern, ec);
    return out;
}

}  // namespace sim
