// Reading and writing of CIniFile documents.
#include <cstdio>
#include <memory>

#include "foundation/IniFile.h"
#include "foundation/define.h"

namespace {

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// A path that no file name can spell (a NUL in it) opens nothing.
FilePtr OpenFile(const std::wstring& path, const char* mode) {
    const std::optional<std::string> name = plat::ToFsPath(path);
    if (!name) return nullptr;
    return FilePtr(std::fopen(name->c_str(), mode));
}

bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

// The first ';', '#', '[' or '='.  A plain loop: find_first_of searches the set once per
// byte of the line, which was the reader's largest cost.
std::size_t FindMark(std::string_view line) {
    for (std::size_t k = 0; k < line.size(); ++k) {
        const char c = line[k];
        if (c == ';' || c == '#' || c == '[' || c == '=') return k;
    }
    return std::string_view::npos;
}

constexpr std::size_t kChunkBytes = 64 * 1024;

}  // namespace

std::size_t CIniFile::CheckUtf8Bom(std::string_view head) {
    return head.size() >= 3 && head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
}

// One line, its end of line already taken off.
void CIniFile::ParseLine(std::string_view line, ReadState& state) {
    const std::size_t mark = FindMark(line);
    if (mark != std::string_view::npos && line[mark] != '=') {
        if (line[mark] != '[') return;  // ';' or '#': a comment, not kept
        const std::size_t close = line.rfind(']');
        if (close == std::string_view::npos || close < mark) return;  // no ']' after it
        state.section.assign(line.substr(mark + 1, close - mark - 1));
        AppendKey(state.section);  // a repeated header still adds a section...
        state.keyID = -1;          // ...but its values go to the first of the name
        return;
    }
    // Nothing but this reader changes the document during the read, so the current
    // section is looked up (or made) once, not for every value line.
    if (state.keyID < 0) {
        state.keyID = FindKey(state.section);
        if (state.keyID < 0) state.keyID = static_cast<int>(AppendKey(state.section));
    }
    const auto keyID = static_cast<std::size_t>(state.keyID);
    if (mark == std::string_view::npos)
        SetValueInKey(keyID, line, std::string_view(), true);
    else
        SetValueInKey(keyID, line.substr(0, mark), line.substr(mark + 1), true);
}

bool CIniFile::ReadFromFile() {
    FilePtr file = OpenFile(m_strPath, "rb");
    if (!file) {
        ReportDebugMsg(L"%s -> Cannot open %s\n", L"CIniFile::ReadFromFile", m_strPath);
        m_lastRead = ReadStatus::OpenFailed;
        return false;
    }

    ReadState state;
    std::string pending;  // bytes of a line not yet ended
    // Not cleared: only what fread stores is read, and a small file then touches only
    // the pages it fills, not the whole chunk.
    const std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(kChunkBytes);
    unsigned lineNo = 0;
    bool first = true;
    bool stopped = false;

    // Returns false when the line ends the read.
    auto takeLine = [&](std::string_view line, bool hadLineFeed) {
        ++lineNo;
        // Text mode turns CR LF into LF; then one more trailing CR goes.
        if (hadLineFeed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) return true;
        const auto c0 = static_cast<unsigned char>(line.front());
        if (!IsPrintable(c0)) {
            const int signedByte = static_cast<signed char>(c0);
            std::printf("Failing on char %d\n", signedByte);
            const bool utf16 = lineNo == 1 && line.size() >= 2 &&
                               ((c0 == 0xFF && static_cast<unsigned char>(line[1]) == 0xFE) ||
                                (c0 == 0xFE && static_cast<unsigned char>(line[1]) == 0xFF));
            ReportDebugMsg(L"%s -> Failing on char %d at line %u of %s%s, read stopped\n",
                           L"CIniFile::ReadFromFile", signedByte, lineNo, m_strPath,
                           utf16 ? L" (UTF-16 text)" : L"");
            return false;
        }
        if (line.size() > kMaxLineBytes) {
            ReportDebugMsg(L"%s -> Line %u of %s is longer than %u bytes, read stopped\n",
                           L"CIniFile::ReadFromFile", lineNo, m_strPath, static_cast<unsigned>(kMaxLineBytes));
            return false;
        }
        ParseLine(line, state);
        return true;
    };

    for (;;) {
        const std::size_t got = std::fread(chunk.get(), 1, kChunkBytes, file.get());
        if (got == 0) break;
        std::string_view data(chunk.get(), got);
        if (first) {
            first = false;
            data.remove_prefix(CheckUtf8Bom(data));
        }
        while (!stopped) {
            const std::size_t lf = data.find('\n');
            if (lf == std::string_view::npos) break;
            if (pending.empty()) {
                stopped = !takeLine(data.substr(0, lf), true);
            } else {
                pending.append(data.substr(0, lf));
                stopped = !takeLine(pending, true);
                pending.clear();
            }
            data.remove_prefix(lf + 1);
        }
        if (stopped) break;
        pending.append(data);
        // A line this long is refused anyway; stop before it fills memory.
        if (pending.size() > kMaxLineBytes + 2) {
            stopped = !takeLine(pending, false);
            pending.clear();
            if (stopped) break;
        }
    }
    if (!stopped && std::ferror(file.get())) {
        ReportDebugMsg(L"%s -> Read error in %s after line %u, read stopped\n", L"CIniFile::ReadFromFile",
                       m_strPath, lineNo);
        stopped = true;
    }
    if (!stopped && !pending.empty()) stopped = !takeLine(pending, false);  // the last line needs no LF
    file.reset();

    m_lastRead = stopped ? ReadStatus::Stopped : ReadStatus::Complete;
    return !stopped && !m_keys.empty();
}

bool CIniFile::WriteToFile() {
    std::string text;
    auto putLine = [&text](std::string_view line) {
        // Text mode: every line feed, also one inside a stored value, goes out as CR LF.
        for (char c : line) {
            if (c == '\n') text.push_back('\r');
            text.push_back(c);
        }
        text.append("\r\n");
    };
    for (const std::string& comment : m_headerComments) putLine(";" + comment);
    if (!m_headerComments.empty()) putLine("");
    for (std::size_t k = 0; k < m_keys.size(); ++k) {
        putLine("[" + m_keyNames[k] + "]");
        for (const std::string& comment : m_keys[k].comments) putLine(";" + comment);
        const key& section = m_keys[k];
        for (std::size_t v = 0; v < section.names.size(); ++v)
            putLine(section.values[v].empty() ? section.names[v] : section.names[v] + "=" + section.values[v]);
        putLine("");
    }

    FilePtr file = OpenFile(m_strPath, "wb");
    if (!file) {
        ReportDebugMsg(L"%s -> Cannot open %s for writing\n", L"CIniFile::WriteToFile", m_strPath);
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        ReportDebugMsg(L"%s -> Writing %s failed\n", L"CIniFile::WriteToFile", m_strPath);
        return false;
    }
    return true;
}
