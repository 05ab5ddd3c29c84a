/*
 * Splits bench-file bytes into lines in one pass, recording each section header and each value
 * line with its 1-based line number. `current` tracks the section that value lines go to. The pass
 * stops at the first non-blank line that begins with an unprintable byte or is longer than
 * maxLineBytes.
 */
#include "simulator/bench/BenchFileLines.h"

namespace sim {
namespace {

bool IsPrintable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

}  // namespace

BenchFileLines IndexBenchLines(std::string_view bytes, std::size_t maxLineBytes) {
    BenchFileLines out;
    // A UTF-8 byte order mark is dropped; the line count still starts at 1 with the text that
    // follows it.
    if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.remove_prefix(3);

    int current = -1;  // index of the section values go to
    int lineNo = 0;
    while (!bytes.empty()) {
        ++lineNo;
        const std::size_t lf = bytes.find('\n');
        const bool hadLineFeed = lf != std::string_view::npos;
        std::string_view line = bytes.substr(0, hadLineFeed ? lf : bytes.size());
        bytes.remove_prefix(hadLineFeed ? lf + 1 : bytes.size());

        // A line ended by a line feed can lose up to two trailing carriage returns, here and
        // below; the last line, without a line feed, loses at most one. Blank lines are skipped
        // but still counted.
        if (hadLineFeed && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty()) continue;
        // The length is tested after the carriage returns are removed. stopOverlong tells the two
        // stop causes apart for the message.
        if (!IsPrintable(static_cast<unsigned char>(line.front())) || line.size() > maxLineBytes) {
            out.stopLine = lineNo;
            out.stopOverlong = line.size() > maxLineBytes;
            break;
        }

        // The first of these characters decides the line's kind: "x;y=1" is a comment, while
        // "a=b;c" is key "a" with value "b;c".
        const std::size_t mark = line.find_first_of(";#[=");
        if (mark != std::string_view::npos && (line[mark] == ';' || line[mark] == '#')) continue;
        if (mark != std::string_view::npos && line[mark] == '[') {
            const std::size_t close = line.rfind(']');
            // A '[' with no ']' after it makes the line neither a header nor a value: "[abc" is
            // dropped, while "a[b]=c" is the header of section "b".
            if (close == std::string_view::npos || close < mark) continue;
            out.sections.push_back({std::string(line.substr(mark + 1, close - mark - 1)), lineNo, false, {}});
            current = static_cast<int>(out.sections.size()) - 1;
            continue;
        }
        if (current < 0) {
            out.sections.push_back({std::string(), 0, true, {}});
            current = static_cast<int>(out.sections.size()) - 1;
        }
        BenchFileLines::Entry entry;
        entry.line = lineNo;
        // A line without '=' is a key with an empty value.
        if (mark == std::string_view::npos) {
            entry.name = std::string(line);
        } else {
            entry.name = std::string(line.substr(0, mark));
            entry.value = std::string(line.substr(mark + 1));
        }
        out.sections[static_cast<std::size_t>(current)].entries.push_back(std::move(entry));
    }
    return out;
}

}  // namespace sim
