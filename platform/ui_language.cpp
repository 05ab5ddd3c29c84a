/*
 * Chooses the UI language id: a nonzero override set through SetUiLanguageOverride wins, otherwise
 * the first non-empty of LC_ALL, LC_MESSAGES and LANG gives 2052 when it begins with a Simplified
 * Chinese tag and 1033 for anything else.
 */
#include "platform/ui_language.h"

#include <atomic>
#include <cstdlib>
#include <string>

namespace plat {
namespace {
std::atomic<std::uint16_t> g_override{0};

bool IsSimplifiedChinese(const char* value) {
    if (!value || !*value) return false;
    std::string v(value);
    // Lower-cased first, so "ZH_CN.UTF-8" and "zh_cn.utf8" both pass the prefix tests below.
    for (auto& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return v.rfind("zh_cn", 0) == 0 || v.rfind("zh_sg", 0) == 0 || v.rfind("zh_hans", 0) == 0 ||
           v.rfind("zh-cn", 0) == 0;
}
}  // namespace

std::uint16_t GetSystemDefaultUILanguage() {
    if (auto o = g_override.load()) return o;
    // The first of the usual variables that is set decides, as the C library does.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* v = std::getenv(name);
        // A set but non-Chinese variable ends the search, so LC_ALL=C wins over LANG=zh_CN.UTF-8
        // and gives 1033.
        if (v && *v) return IsSimplifiedChinese(v) ? kLangSimplifiedChinese : kLangEnglishUs;
    }
    return kLangEnglishUs;
}

void SetUiLanguageOverride(std::uint16_t langId) { g_override.store(langId); }

}  // namespace plat
