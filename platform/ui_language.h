#pragma once
// The system's user-interface language as a Windows language id: 2052 for Simplified
// Chinese (from the locale: zh_CN, zh_SG, zh_Hans), 1033 otherwise.  Tests inject one.
#include <cstdint>

namespace plat {

constexpr std::uint16_t kLangSimplifiedChinese = 2052;
constexpr std::uint16_t kLangEnglishUs = 1033;

std::uint16_t GetSystemDefaultUILanguage();
// 0: back to the locale.
void SetUiLanguageOverride(std::uint16_t langId);

}  // namespace plat
