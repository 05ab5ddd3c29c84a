#pragma once
// The LLF configuration in memory as tests read it: one value, or `missing` when it has none.
#include <string>

#include "operation/NandFlashConfig.h"

namespace dctest {

inline std::wstring ConfigValue(const std::wstring& section, const std::wstring& key,
                                const std::wstring& missing = L"<none>") {
    plat::CriticalSectionLock lock(g_csIniConfig);
    return g_iniConfig.GetValueByName(section, key, missing);
}

}  // namespace dctest
