#pragma once
// The folder of the program file, ending in '/'.  Tests redirect it to a temporary folder.
#include <string>

namespace plat {

std::wstring ProgramFolder();
// Empty text: back to the folder of the running executable.
void SetProgramFolder(const std::wstring& folder);

}  // namespace plat
