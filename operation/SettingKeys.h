#pragma once
// The configuration keys whose values last in a drive (settings words, one-time fuses):
// the steps that write them read them from the configuration in use when they run, and
// refuse a text that does not give a value of the word's width.  The object's copies of
// them (GetTestConfig) take the same defaults.
#include <cstdint>

#include "operation/NandFlashConfig.h"

struct SettingKey {
    const wchar_t* section;
    const wchar_t* name;
    bool hex;             // "0x" and hexadecimal digits only; else a decimal or "0x" number
    std::uint32_t max;    // the widest value the word's field holds
    std::uint32_t missing;  // the value of a key the configuration does not have
};

namespace settingkey {

inline constexpr SettingKey kProgramEfuse{kTestParameterSection, L"PROGRAM_EFUSE", false, 0xFFFFFFFF, 0};
inline constexpr SettingKey kMappingValue{kTestParameterSection, L"MAPPING_VALUE", true, 0xFFFFFFFF, 0xF6543210};
inline constexpr SettingKey kLowPower{kTestParameterSection, L"LOW_POWER", true, 0xFFFFFFFF, 0xFFFFFFFF};
inline constexpr SettingKey kPid{kFwSection, L"0x00a_2_PID", true, 0xFFFF, 0x2211};
inline constexpr SettingKey kSvid{kFwSection, L"0x00c_2_SVID", true, 0xFFFF, 0x1D9F};
inline constexpr SettingKey kSpid{kFwSection, L"0x00e_2_SPID", true, 0xFFFF, 0x2211};
inline constexpr SettingKey kPcieSpeed{kFwSection, L"0x100_1_PCIE_Speed", true, 0xFFFF, 0x42};
inline constexpr SettingKey kPmEnable{kFwSection, L"0x102_1_pmenable", false, 0xFF, 0};

// How a refusal ends its log line.
inline constexpr const wchar_t* kNothingWritten = L"nothing written";
inline constexpr const wchar_t* kNothingBurnt = L"nothing burnt";

}  // namespace settingkey
