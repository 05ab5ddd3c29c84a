#pragma once
// The system's temporary folder (TMPDIR) is another one while the object lives.
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace dctest {

class ScopedTmpDir {
public:
    explicit ScopedTmpDir(const std::filesystem::path& folder) {
        if (const char* old = std::getenv("TMPDIR")) old_ = old;
        ::setenv("TMPDIR", folder.c_str(), 1);
    }
    ~ScopedTmpDir() {
        if (old_) ::setenv("TMPDIR", old_->c_str(), 1);
        else ::unsetenv("TMPDIR");
    }
    ScopedTmpDir(const ScopedTmpDir&) = delete;
    ScopedTmpDir& operator=(const ScopedTmpDir&) = delete;

private:
    std::optional<std::string> old_;
};

}  // namespace dctest
