#pragma once
// Rows of the RDT-report table the report's texts are made of, and the row as a format.
#include <string>

#include "operation/RdtResultInfo.h"
#include "platform/wformat.h"

namespace rdtrow {

enum : int {
    kRdtVersion = 23,
    kBypassOptions = 24,
    kRetention = 25,
    kTableVersion = 26,
    kTestRound = 27,
    kSlcRound = 28,
    kBadBlockLimit = 29,
    kEccBitLimit = 30,
    kProgramFailLimit = 31,
    kEraseFailLimit = 32,
    kFailHeader = 35,
    kPassHeader = 36,
    kFwAssert = 37,
    kNoData = 38,
    kRoundTimeTemp = 39,
    kBadCounts = 40,
    kFactoryCounts = 41,
    kSlcCounts = 42,
    kOpenReadCounts = 43,
    kEccBits = 44,
    kLatencies = 45,
    kMpBlockFail = 46,
    kReadOffset = 47,
    kDramPass = 48,
    kBadBlocks = 49,
    kAssertIn = 50,
    kErrorCode = 51,
    kNoResult = 52,
    kAssertFail = 53,
    kFail = 54,
    kPowerDrop = 55,
    kDramFail = 56,
    kReplaceDram = 57,
    kSettingBanner = 58,
    kResultBanner = 59,
    kPositionBanner = 60,
    kDetailBanner = 61,
    kTotalRoundTimeTemp = 62,
    kTotals = 63,
    kOpenReadTotals = 64,
    kSlcTotals = 65,
};

// A row as it stands (banners and labels).
inline std::wstring Text(int row) { return RdtResultInfo::GetRdtString(row); }

// A row used as the format of its values (the rows are the program's own texts).
template <class... A>
std::wstring Row(int row, const A&... args) {
    return plat::Format(RdtResultInfo::GetRdtString(row).c_str(), args...);
}

}  // namespace rdtrow
