/*
 * Tries each listed locale name until the C library accepts one whose decimal point is a comma,
 * keeping the earlier locale's name so Restore can return to it once.
 */
#include "tests/support/CommaLocale.h"

#include <clocale>

namespace dctest {

ScopedCommaLocale::ScopedCommaLocale() : previous_(std::setlocale(LC_ALL, nullptr)) {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "de_DE@euro", "fr_FR.UTF-8", "fr_FR"}) {
        if (std::setlocale(LC_ALL, name) && std::localeconv()->decimal_point[0] == ',') {
            active_ = true;
            return;
        }
    }
    // A name may have been accepted without a comma decimal point, so the earlier locale is put
    // back.
    std::setlocale(LC_ALL, previous_.c_str());
}

void ScopedCommaLocale::Restore() {
    if (!active_) return;
    std::setlocale(LC_ALL, previous_.c_str());
    active_ = false;
}

}  // namespace dctest
