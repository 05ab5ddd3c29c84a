/*
 * Checks how the UI language id is chosen from the locale environment variables and from an
 * explicit override. A small helper saves LC_ALL, LC_MESSAGES and LANG when it is built, and on
 * destruction puts each one back or unsets it. This lets a test set all three for every case
 * without changing the variables seen by later tests. The first test runs a table of combinations
 * through GetSystemDefaultUILanguage. The second sets an override, then clears it with 0 and
 * expects the locale to decide again.
 */
#include "platform/ui_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sets the three locale variables for the test and puts the caller's back afterwards.
class LocaleVariables {
public:
    // Records only the variables that are set; a missing one stays an empty optional, so the
    // destructor unsets it instead of setting it to an empty string.
    LocaleVariables() {
        for (int k = 0; k < 3; ++k) {
            const char* v = std::getenv(kNames[k]);
            if (v) saved_[k] = v;
        }
    }
    ~LocaleVariables() {
        for (int k = 0; k < 3; ++k) Set(k, saved_[k] ? saved_[k]->c_str() : nullptr);
    }
    // Arguments follow kNames order (index 0 LC_ALL, 1 LC_MESSAGES, 2 LANG); a null argument
    // unsets that variable.
    void SetAll(const char* lcAll, const char* lcMessages, const char* lang) {
        Set(0, lcAll);
        Set(1, lcMessages);
        Set(2, lang);
    }

private:
    // The third argument 1 makes setenv overwrite an existing value.
    static void Set(int k, const char* value) {
        if (value) ::setenv(kNames[k], value, 1);
        else ::unsetenv(kNames[k]);
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::optional<std::string> saved_[3];
};

TEST(UiLanguage, TheFirstSetLocaleVariableDecides) {
    struct Case {
        const char *lcAll, *lcMessages, *lang;
        std::uint16_t id;
    } cases[] = {
        {nullptr, nullptr, "zh_CN.UTF-8", plat::kLangSimplifiedChinese},
        {nullptr, nullptr, "zh_SG", plat::kLangSimplifiedChinese},
        {nullptr, nullptr, "zh_Hans_CN.UTF-8", plat::kLangSimplifiedChinese},
        {nullptr, nullptr, "ZH_CN.GB18030", plat::kLangSimplifiedChinese},
        {nullptr, nullptr, "zh_TW.UTF-8", plat::kLangEnglishUs},  // traditional Chinese
        {nullptr, nullptr, "zh_HK", plat::kLangEnglishUs},
        {nullptr, nullptr, "en_US.UTF-8", plat::kLangEnglishUs},
        {nullptr, nullptr, "C", plat::kLangEnglishUs},
        {nullptr, nullptr, nullptr, plat::kLangEnglishUs},
        {"en_US.UTF-8", "zh_CN.UTF-8", "zh_CN.UTF-8", plat::kLangEnglishUs},  // LC_ALL first
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", plat::kLangSimplifiedChinese},
        {"", "", "zh_CN.UTF-8", plat::kLangSimplifiedChinese},  // an empty variable is not set
    };
    // One helper serves the whole loop: each SetAll replaces all three values, so no case depends
    // on the one before, and the caller's values return only when the test ends.
    LocaleVariables env;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.lcAll ? c.lcAll : "-") << " / " << (c.lcMessages ? c.lcMessages : "-")
                                        << " / " << (c.lang ? c.lang : "-"));
        env.SetAll(c.lcAll, c.lcMessages, c.lang);
        EXPECT_EQ(plat::GetSystemDefaultUILanguage(), c.id);
    }
}

TEST(UiLanguage, AnOverrideWinsOverTheLocaleUntilCleared) {
    LocaleVariables env;
    env.SetAll(nullptr, nullptr, "en_US.UTF-8");
    plat::SetUiLanguageOverride(plat::kLangSimplifiedChinese);
    EXPECT_EQ(plat::GetSystemDefaultUILanguage(), plat::kLangSimplifiedChinese);
    // The expected English id shows that, once the override is cleared with 0, the LANG value set
    // above decides again.
    plat::SetUiLanguageOverride(0);
    EXPECT_EQ(plat::GetSystemDefaultUILanguage(), plat::kLangEnglishUs);
}

}  // namespace
