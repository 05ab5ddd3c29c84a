#pragma once
// The serial-number counter of the "UpdateInfo" page and the checks a batch of identity
// writes passes before any drive is written.  Qt-free.
#include <string>
#include <vector>

#include "foundation/SerialNumberText.h"

namespace updateinfo {

// The page counts as the production runs do.
using serialtext::BlankPadded;
using serialtext::NextSerialNumber;
using serialtext::Unquoted;

// Whether every character is printable ASCII (0x20 to 0x7E), as a drive's identity texts
// must be.
bool IsPrintableAscii(const std::wstring& text);

// Whether two of the texts are equal.
bool HasDuplicates(std::vector<std::wstring> texts);

}  // namespace updateinfo
