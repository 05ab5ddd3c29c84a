#pragma once
// A fresh folder under the system's temporary folder, removed with the object; the program
// folder is redirected to it for the object's lifetime.
#include <filesystem>
#include <string>

namespace dctest {

class TempFolder {
public:
    explicit TempFolder(bool asProgramFolder = true);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // The folder as the program's wide text, ending in '/'.
    std::wstring wide() const;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    bool asProgramFolder_;
};

}  // namespace dctest
