#pragma once
// Puts the C library in a locale whose decimal point is a comma for the object's lifetime,
// as a user's German or French desktop does.  atof, printf and sscanf follow that locale;
// the program's own number texts must not.  Set with setlocale: a named std::locale is
// kept by the C++ library until exit and shows as a leak.
#include <string>

namespace dctest {

class ScopedCommaLocale {
public:
    ScopedCommaLocale();
    ~ScopedCommaLocale() { Restore(); }
    ScopedCommaLocale(const ScopedCommaLocale&) = delete;
    ScopedCommaLocale& operator=(const ScopedCommaLocale&) = delete;

    // False when no such locale is installed (scripts/setup.sh generates de_DE.UTF-8).
    bool active() const { return active_; }
    // Back to the locale before, ahead of the destructor.
    void Restore();

private:
    std::string previous_;
    bool active_ = false;
};

inline constexpr const char* kNoCommaLocale =
    "no locale with a decimal comma installed (scripts/setup.sh generates de_DE.UTF-8)";

}  // namespace dctest
