// Texts of driver versions and dates, and hex dumps.
#include <ctime>

#include "device/DeviceOperation.h"
#include "platform/wformat.h"

void DeviceOperation::GetDriverVersion(std::uint64_t version, std::wstring& text) {
    text = plat::Format(L"%d.%d.%d.%d", static_cast<int>((version >> 48) & 0xFFFF),
                        static_cast<int>((version >> 32) & 0xFFFF), static_cast<int>((version >> 16) & 0xFFFF),
                        static_cast<int>(version & 0xFFFF));
}

void DeviceOperation::GetDriverDate(const FILETIME& date, std::wstring& text) {
    text.clear();
    const std::uint64_t ticks = (static_cast<std::uint64_t>(date.dwHighDateTime) << 32) | date.dwLowDateTime;
    constexpr std::int64_t kTicksPerSecond = 10000000;
    constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
    // A time the system cannot convert gives no text rather than an unset date.
    if (ticks > 0x7FFFFFFFFFFFFFFFull) return;
    const std::time_t seconds = static_cast<std::time_t>(static_cast<std::int64_t>(ticks) / kTicksPerSecond -
                                                         kSecondsFrom1601To1970);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return;
    text = plat::Format(L"%d/%d/%d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

void DeviceOperation::BuildHexDump(const BYTE* bytes, int start, int length, std::wstring& text) {
    text = L"\n        ";
    for (int column = 0; column < 16; ++column) text += plat::Format(L" %02X", column);
    if (!bytes || start < 0 || length <= 0) return;
    // Rows start at the offset rounded down to 16; the offset shown keeps 16 bits, the walk
    // itself does not, so a start above 0xFFFF still ends after length bytes.
    const std::int64_t first = static_cast<std::int64_t>(start) & ~std::int64_t{15};
    const std::int64_t end = static_cast<std::int64_t>(start) + length;
    for (std::int64_t at = first; at < end; ++at) {
        if (at % 16 == 0) text += plat::Format(L"\n 0x%04X ", static_cast<unsigned>(at & 0xFFFF));
        if (at < start) text += L"   ";
        else text += plat::Format(L" %02X", bytes[at - start]);
    }
}

void DeviceOperation::BytesToHexString(const BYTE* bytes, int length, std::wstring& text) {
    text.clear();
    if (!bytes) return;
    for (int i = 0; i < length; ++i) text += plat::Format(L"%02X", bytes[i]);
}
