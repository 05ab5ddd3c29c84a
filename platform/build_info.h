#pragma once
// What the build knows of itself: the file version (the version resource of the original)
// and the compiler's date and time texts ("Jan 25 2019", "17:24:54").
#include <string>

namespace plat {

// Empty when the build has no version.
std::wstring FileVersionText();
const char* BuildDateText();
const char* BuildTimeText();

}  // namespace plat
