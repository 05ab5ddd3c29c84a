/*
 * Writes an INI document through ReplaceFileContent, whose callback gets the new file's name and
 * writes a copy of the document there, leaving the caller's document and its path untouched.
 */
#include "foundation/IniFileReplace.h"

#include "foundation/FileWrite.h"

bool WriteIniFileReplacing(const CIniFile& document, const std::wstring& path) {
    return ReplaceFileContent(
        path,
        [&document](const std::wstring& newFile) {
            CIniFile copy = document;
            copy.SetPath(newFile);
            return copy.WriteToFile();
        },
        L"WriteIniFileReplacing");
}
