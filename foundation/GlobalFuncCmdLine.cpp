// The C runtime's split of a command line into arguments.
#include "foundation/GlobalFunc.h"

// Each argument is a run of characters with no space or tab outside quotes. A quote switches a
// mode in which blanks are kept. The result replaces args, and count is set to its size. For
// example, a "b c" d gives the three arguments a, b c and d.
void parseCommandLineA(std::string_view line, int& count, std::vector<std::string>& args) {
    args.clear();
    std::size_t i = 0;
    const std::size_t n = line.size();
    auto blank = [&](std::size_t k) { return line[k] == ' ' || line[k] == '\t'; };
    for (;;) {
        while (i < n && blank(i)) ++i;
        if (i >= n) break;
        std::string arg;
        bool quoted = false;
        while (i < n && (quoted || !blank(i))) {
            if (line[i] == '\\') {
                std::size_t slashes = 0;
                while (i < n && line[i] == '\\') {
                    ++slashes;
                    ++i;
                }
                // A run of backslashes before a quote is halved. An odd run also gives a literal
                // quote that does not switch quoting. Three backslashes and a quote give one
                // backslash and a quote. Two backslashes give one backslash, and the quote then
                // switches quoting.
                if (i < n && line[i] == '"') {
                    arg.append(slashes / 2, '\\');
                    if (slashes % 2 == 1) {  // an escaped quote is a character
                        arg.push_back('"');
                        ++i;
                    }
                } else {
                    arg.append(slashes, '\\');  // not before a quote: literal
                }
                continue;
            }
            if (line[i] == '"') {
                // Inside quotes, a doubled quote gives one literal quote and quoting goes on.
                // "a""b" yields a"b.
                if (quoted && i + 1 < n && line[i + 1] == '"') {
                    arg.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
                continue;
            }
            arg.push_back(line[i++]);
        }
        args.push_back(std::move(arg));
    }
    count = static_cast<int>(args.size());
}
