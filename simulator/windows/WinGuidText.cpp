/*
 * Turns GUIDs into braced upper-case hex text and maps a fixed table of setup class names to their
 * class GUIDs, comparing the names without regard to case. The text lookup formats the GUID the
 * same way and then lower-cases it. An unknown name yields an all-zero GUID or an empty string.
 */
#include "simulator/windows/WinGuidText.h"

#include <cwctype>

#include "platform/wformat.h"
#include "simulator/windows/DeviceNodes.h"

namespace sim {

std::wstring GuidText(const GUID& g) {
    // The eight Data4 bytes are printed one by one, the first two before the last dash, which
    // gives the 8-4-4-4-12 grouping.
    return plat::Format(L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                        g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                        g.Data4[7]);
}

namespace {

struct SetupClass {
    const wchar_t* name;
    GUID guid;
};

constexpr SetupClass kSetupClasses[] = {
    {L"DiskDrive", {0x4D36E967, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {L"HDC", {0x4D36E96A, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {L"SCSIAdapter", {0x4D36E97B, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {L"System", {0x4D36E97D, 0xE325, 0x11CE, {0xBF, 0xC1, 0x08, 0x00, 0x2B, 0xE1, 0x03, 0x18}}},
    {L"USB", {0x36FC9E60, 0xC465, 0x11CF, {0x80, 0x56, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}}},
};

}  // namespace

GUID SetupClassGuid(std::wstring_view setupClass) {
    for (const SetupClass& c : kSetupClasses)
        if (SameTextNoCase(c.name, setupClass)) return c.guid;
    return GUID{};
}

std::wstring SetupClassGuidText(std::wstring_view setupClass) {
    for (const SetupClass& c : kSetupClasses) {
        if (!SameTextNoCase(c.name, setupClass)) continue;
        std::wstring text = GuidText(c.guid);
        // Only the hex letters change here; braces, dashes and digits are unaffected by
        // lower-casing.
        for (wchar_t& ch : text) ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
        return text;
    }
    return {};
}

}  // namespace sim
