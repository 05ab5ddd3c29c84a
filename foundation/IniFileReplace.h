#pragma once
// Writing an INI document over a file so that the old file stays whole when the write
// fails (ReplaceFileContent): the document goes to a new file beside the file the path
// names, which then takes its name.
#include <string>

#include "foundation/IniFile.h"

// False (with a log line) when the new file could not be written or could not take the
// name; the file at path is then as it was and no new file is left behind.  A symbolic
// link keeps pointing at the file, which gets the document; an existing file's
// permissions carry over to the new one.
bool WriteIniFileReplacing(const CIniFile& document, const std::wstring& path);
