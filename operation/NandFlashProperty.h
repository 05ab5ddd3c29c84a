#pragma once
// Records of the flash-property and time-drive tables: one entry per flash part (or per
// drive geometry), one item per column.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One column of a flash-property or time-drive entry.
struct FlashPropertyItem {
    std::int32_t type = 0;  // 0 the field scans as a number, 1 otherwise
    std::array<wchar_t, 64> name{};
    std::array<char, 64> value{};

    // The column name and the field text, bounded by their records.
    std::wstring NameText() const;
    std::string ValueText() const;
};

// One entry of the flash-property table or the time-drive table.
struct FlashProperty {
    std::array<wchar_t, 64> vendor{};
    std::array<wchar_t, 64> type{};
    std::int32_t itemCount = 0;
    std::array<FlashPropertyItem, 64> items{};

    std::wstring VendorText() const;
    std::wstring TypeText() const;
    // The items held (itemCount, bounded by the record).
    std::span<const FlashPropertyItem> Items() const;
};

// Entry `index` of a property table when it counts as current (0 to 1000 and inside the
// table), else null.
const FlashProperty* CurrentPropertyEntry(const std::vector<FlashProperty>& table, int index);
