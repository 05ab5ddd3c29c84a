#pragma once
// Writing an INI document over a file so that the old file stays whole when the write
// fails: the document goes to a new file beside it, which then takes the old one's name.
#include <string>

#include "foundation/IniFile.h"

// False (with a log line) when the new file could not be written or could not take the
// name; the file at path is then as it was and no new file is left behind.  An existing
// file's permissions carry over to the new one.
bool WriteIniFileReplacing(const CIniFile& document, const std::wstring& path);
