#pragma once
// Values the families' configuration generation derives from the chosen flash entry and
// the drive's bank map, and the updates that put them into the configuration.  The
// families differ in data only (which vendors they know, how many die-mapping words).
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// A flash ID holding this part's bytes is looked up as the part it stands for.
inline constexpr const wchar_t* kFlashIdAliasFrom = L"89 a4 64 32 aa";
inline constexpr const wchar_t* kFlashIdAliasTo = L"89 b4 78 32 aa";
// The ID to look up: the whole text replaced when it holds the alias, else as given.
std::wstring ApplyFlashIdAlias(const std::wstring& flashId);

// Vendor codes of the bank-mapping value, by the flash entry's vendor name.
struct FlashVendorCode {
    const wchar_t* name;
    std::uint32_t code;
};
inline constexpr FlashVendorCode kFlashVendorCodes[] = {
    {L"toshiba", 0},
    {L"micron", 1},
    {L"hynix", 2},
    {L"intel", 1},
};
// The QM4230 family also knows SanDisk parts.
inline constexpr FlashVendorCode kFlashVendorCodesWithSandisk[] = {
    {L"toshiba", 0}, {L"micron", 1}, {L"hynix", 2}, {L"intel", 1}, {L"sandisk", 4},
};
// The vendor's code in the table (names compared ignoring case); 0, with nothing logged,
// for a vendor the table lacks.
int GetFlashVendorCode(std::wstring_view vendor, std::span<const FlashVendorCode> table, std::uint32_t* code);
// The code of the flash property "MLC/TLC/3D": "2DM" 0, "3DM" 1, "2DT" 2, "3DT" 3; 0 for
// any other text, with nothing logged.
int GetFlashStructureCode(std::wstring_view structure, std::uint32_t* code);

// The bank-mapping value (SYS_BANKMAPPING, MAPPING_VALUE):
//     vendor << 24 | structure << 20 | bank0 CH << 16 | bank0 CE << 12 | bank1 CH << 8 | bank1 CE << 4 | 6.
// 0 (logged) when a field does not fit its bits: vendor 0-255, the others 0-15.  A missing
// bank (-1, -1) is refused with them, as its -1s would borrow from the fields above.
int MakeBankMappingValue(std::uint32_t vendor, std::uint32_t structure, int bank0Ch, int bank0Ce, int bank1Ch,
                         int bank1Ce, std::uint32_t* value);

// Over the chip-enable counts of the channels: how many channels have one, the largest
// count, and the smallest count above 0 (0 when no channel has one).
int ChannelsWithCe(std::span<const int> ceCounts);
int MaxCeCount(std::span<const int> ceCounts);
int MinCeCount(std::span<const int> ceCounts);

// IsIntelB0KB: 1 when character 9 (from 0) of the vendor number text is '3' or '4' and the
// vendor is "intel" (case ignored), else 0.
int IsIntelB0KB(std::wstring_view vendorNumText, std::wstring_view vendor);

// A 32-bit FW_SECTION value of the generation.
struct ConfigNumber {
    std::wstring name;
    std::uint32_t value = 0;
    int hex = 0;  // written as "0x%X", else "%u"
};
// Each value with NandFlashConfig::UpdateConfigValue, in order; 0 at the first that does
// not reach the configuration (logged with its name), so no generated value is lost unseen.
int UpdateConfigNumbers(std::span<const ConfigNumber> values);
// Words 0 to words-1 of the bank map (four bank numbers each, little-endian) as
// "FC_DIE_MAPPING_CE<k>" in hexadecimal; 0 when the map holds fewer words or one fails.
int UpdateDieMappingToConfig(std::span<const std::uint8_t> bankMap, int words);
