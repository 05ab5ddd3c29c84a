#pragma once
// Where each section header and value of a bench file stands, for messages that name the
// line.  It splits the bytes by the same line rules as the INI reader (byte order mark,
// line ends, the first of ";#[=" deciding a line's kind, the stop at a line that begins
// with an unprintable byte), so its sections and names line up with the document's.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct BenchFileLines {
    struct Entry {
        std::string name;   // as written, not trimmed
        std::string value;  // as written
        int line = 0;
    };
    struct Section {
        std::string name;
        int line = 0;           // of its header; 0 for values before any header
        bool implicit = false;  // values before the first header
        std::vector<Entry> entries;  // every value line, repeats included, in file order
    };
    std::vector<Section> sections;  // in file order, repeated headers included
    int stopLine = 0;  // the line that ended the read (unprintable first byte, overlong), or 0
    bool stopOverlong = false;
};

BenchFileLines IndexBenchLines(std::string_view bytes, std::size_t maxLineBytes);

}  // namespace sim
