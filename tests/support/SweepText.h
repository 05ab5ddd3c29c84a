// What the fault sweeps share: their size, the call positions a run fails, and how a
// run's texts and debug log are read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cwctype>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"

namespace dcsweep {

inline constexpr const char* kTreeCalls[] = {"CM_Get_Parent",
                                             "CreateFileW",
                                             "IOCTL_USB_GET_NODE_INFORMATION",
                                             "IOCTL_USB_GET_NODE_CONNECTION_INFORMATION",
                                             "SetupDiGetDeviceRegistryPropertyW",
                                             "SetupDiCallClassInstaller"};

inline constexpr unsigned kFirstPositions = 4;   // every position up to here, at CI size
inline constexpr unsigned kSpreadPositions = 2;  // and this many spread over the rest, the last among them

inline bool FullSize() {
    const char* full = std::getenv("DC_SWEEP_FULL");
    return full && std::string(full) == "1";
}

// The sanitizer stages run each sweep's new dimensions in a thin slice (a run there takes
// ten to twenty times as long); the plain build runs them at CI size.
inline bool BriefSize() {
    const char* brief = std::getenv("DC_SWEEP_BRIEF");
    return !FullSize() && brief && std::string(brief) == "1";
}

// The positions of a call made `count` times that a run fails.
inline std::vector<unsigned> Positions(unsigned count) {
    std::vector<unsigned> out;
    if (FullSize() || count <= kFirstPositions + kSpreadPositions) {
        for (unsigned k = 1; k <= count; ++k) out.push_back(k);
        return out;
    }
    for (unsigned k = 1; k <= kFirstPositions; ++k) out.push_back(k);
    const unsigned rest = count - kFirstPositions;
    for (unsigned j = 1; j <= kSpreadPositions; ++j) out.push_back(kFirstPositions + rest * j / kSpreadPositions);
    return out;
}

// On one line: the texts' line breaks and tabs as escapes.
inline std::string Narrow(const std::wstring& text) {
    std::string out;
    for (char c : plat::WideToNarrow(text)) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else out += c;
    }
    return out;
}

inline std::wstring Quoted(const std::optional<std::wstring>& text) { return text ? L"\"" + *text + L"\"" : L"-"; }

inline bool EndsWith(const std::wstring& text, const std::wstring& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

inline bool NamesFailure(const std::wstring& line) {
    std::wstring lower = line;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
    for (const wchar_t* word : {L"fail", L"error", L"refus", L"invalid", L"wrong", L"timeout", L"time out",
                                L"could not", L"cannot", L"unknown", L"no operation"})
        if (lower.find(word) != std::wstring::npos) return true;
    return false;
}

inline std::vector<std::wstring> Lines(const std::wstring& text) {
    std::vector<std::wstring> out;
    std::wstringstream in(text);
    for (std::wstring line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The bench's own lines ("VaReadReg -> [DEV 3] fails as the bench plans") start with the
// bare name of a library call; the program's name a method, or no function at all.
inline bool IsBenchLine(const std::wstring& line) {
    const std::size_t arrow = line.find(L" -> ");
    if (arrow == std::wstring::npos || arrow == 0) return false;
    return std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(arrow),
                       [](wchar_t c) { return std::iswalnum(c) || c == L'_'; });
}

// A line of the program's log that names a failure, one the clean run did not write unless
// the clean run failed too (then at the same place, perhaps).
inline bool LogNamesFailure(const std::wstring& log, const std::wstring& cleanLog, bool cleanFailed) {
    const auto clean = Lines(cleanLog);
    const std::set<std::wstring> known(clean.begin(), clean.end());
    for (const std::wstring& line : Lines(log))
        if (!IsBenchLine(line) && NamesFailure(line) && (cleanFailed || !known.count(line))) return true;
    return false;
}

}  // namespace dcsweep
