/*
 * Derives, from a flash entry and a drive's bank map, the vendor and structure codes, the packed
 * bank-mapping value and chip-enable counts, and writes generated numbers into FW_SECTION through
 * NandFlashConfig::UpdateConfigValue. Each lookup or pack returns 1 or 0 and writes its
 * out-parameter only on 1, so callers must test the result first. UpdateDieMappingToConfig builds
 * a name/value list and hands it to UpdateConfigNumbers.
 */
#include "operation/FlashBankSettings.h"

#include <algorithm>
#include <vector>

#include "foundation/ByteOrder.h"
#include "foundation/define.h"
#include "operation/ConfigText.h"
#include "operation/NandFlashConfig.h"

std::wstring ApplyFlashIdAlias(const std::wstring& flashId) {
    return flashId.find(kFlashIdAliasFrom) != std::wstring::npos ? std::wstring(kFlashIdAliasTo) : flashId;
}

int GetFlashVendorCode(std::wstring_view vendor, std::span<const FlashVendorCode> table, std::uint32_t* code) {
    // The first row whose name matches wins, so a later duplicate name is never reached.
    for (const FlashVendorCode& row : table) {
        if (!cfgtext::EqualNoCase(vendor, row.name)) continue;
        *code = row.code;
        return 1;
    }
    return 0;
}

int GetFlashStructureCode(std::wstring_view structure, std::uint32_t* code) {
    static constexpr const wchar_t* kStructures[] = {L"2DM", L"3DM", L"2DT", L"3DT"};
    for (std::uint32_t i = 0; i < std::size(kStructures); ++i) {
        // The compare is exact and case-sensitive, and the array index is the code: "3DT" gives 3.
        if (structure != kStructures[i]) continue;
        *code = i;
        return 1;
    }
    return 0;
}

int MakeBankMappingValue(std::uint32_t vendor, std::uint32_t structure, int bank0Ch, int bank0Ce, int bank1Ch,
                         int bank1Ce, std::uint32_t* value) {
    auto nibble = [](int v) { return v >= 0 && v <= 15; };
    if (vendor > 0xFF || structure > 0xF || !nibble(bank0Ch) || !nibble(bank0Ce) || !nibble(bank1Ch) ||
        !nibble(bank1Ce)) {
        ReportDebugMsg(L"%s -> No bank-mapping value for vendor %u, structure %u, Bank0 CH%d CE%d, Bank1 CH%d CE%d\n",
                       L"MakeBankMappingValue", vendor, structure, bank0Ch, bank0Ce, bank1Ch, bank1Ce);
        return 0;
    }
    *value = vendor << 24 | structure << 20 | static_cast<std::uint32_t>(bank0Ch) << 16 |
             static_cast<std::uint32_t>(bank0Ce) << 12 | static_cast<std::uint32_t>(bank1Ch) << 8 |
             static_cast<std::uint32_t>(bank1Ce) << 4 | 6u;
    return 1;
}

int ChannelsWithCe(std::span<const int> ceCounts) {
    return static_cast<int>(std::count_if(ceCounts.begin(), ceCounts.end(), [](int n) { return n != 0; }));
}

int MaxCeCount(std::span<const int> ceCounts) {
    return ceCounts.empty() ? 0 : *std::max_element(ceCounts.begin(), ceCounts.end());
}

int MinCeCount(std::span<const int> ceCounts) {
    int least = 0;
    // Zero counts are skipped, so {0, 2, 4} gives 2.
    for (int n : ceCounts)
        if (n > 0 && (least == 0 || n < least)) least = n;
    return least;
}

int IsIntelB0KB(std::wstring_view vendorNumText, std::wstring_view vendor) {
    constexpr std::size_t kRevisionDigit = 9;
    // The text needs at least 10 characters for index 9 to exist.
    if (vendorNumText.size() <= kRevisionDigit || !cfgtext::EqualNoCase(vendor, L"intel")) return 0;
    const wchar_t c = vendorNumText[kRevisionDigit];
    return c == L'3' || c == L'4' ? 1 : 0;
}

int UpdateConfigNumbers(std::span<const ConfigNumber> values) {
    for (const ConfigNumber& v : values) {
        // Values written before a failure stay in the configuration; nothing is rolled back.
        if (NandFlashConfig::UpdateConfigValue(kFwSection, v.name, v.value, v.hex)) continue;
        ReportDebugMsg(L"%s -> %s = %s did not reach the configuration\n", L"UpdateConfigNumbers", v.name,
                       cfgtext::FormatNumber(v.value, v.hex));
        return 0;
    }
    return 1;
}

int UpdateDieMappingToConfig(std::span<const std::uint8_t> bankMap, int words) {
    // Whole words only: a 10-byte map allows at most 2 words.
    if (words < 0 || bankMap.size() / 4 < static_cast<std::size_t>(words)) {
        ReportDebugMsg(L"%s -> %d words asked of a bank map of %u bytes\n", L"UpdateDieMappingToConfig", words,
                       static_cast<unsigned>(bankMap.size()));
        return 0;
    }
    std::vector<ConfigNumber> mapping;
    for (int k = 0; k < words; ++k)
        mapping.push_back(
            {plat::Format(L"FC_DIE_MAPPING_CE%d", k), LoadLe32(bankMap, 4 * static_cast<std::size_t>(k)), 1});
    return UpdateConfigNumbers(mapping);
}
