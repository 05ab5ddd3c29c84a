#pragma once
// Records of the LLF configuration unit: a configuration item (one FW_SECTION key as a
// field of the configuration image), the key form, and the image itself.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The configuration image the firmware receives: 4096 bytes, all zero but for bytes 16 to
// 95, which are blanks before any item is written.
constexpr std::size_t kConfigImageSize = 4096;
constexpr std::size_t kConfigImageBlankFirst = 16;
constexpr std::size_t kConfigImageBlankCount = 80;
using ConfigImage = std::array<std::uint8_t, kConfigImageSize>;
static_assert(sizeof(ConfigImage) == 4096);

// Room in a record's name and value (each holds at most one less, zero-terminated).
constexpr std::size_t kConfigNameChars = 64;
constexpr std::size_t kConfigValueBytes = 64;

enum ConfigItemType : std::int32_t {
    kConfigItemNumber = 0,    // stored in 1 to 4 bytes
    kConfigItemNumber64 = 1,  // stored in 5 to 8 bytes
    kConfigItemText = 2,
};

struct ConfigItem {
    std::int32_t type = 0;
    std::int32_t offset = 0;
    std::int32_t byteCount = 0;
    std::array<wchar_t, kConfigNameChars> name{};    // lower case
    std::array<char, kConfigValueBytes> value{};     // narrow; a text without its quotes

    // The name and value as texts, bounded by their records.
    std::wstring NameText() const;
    std::string ValueText() const;
};

// An FW_SECTION key "0x<hex>_<decimal>_<name>": "0x790_4_FC_DIE_MAPPING_CE0" is the field
// of 4 bytes at offset 0x790 of item FC_DIE_MAPPING_CE0 (the name may hold underscores).
struct ConfigKey {
    std::uint32_t offset = 0;
    std::uint32_t byteCount = 0;
    std::wstring name;  // as the key spells it
};
enum class ConfigKeyFault {
    None,
    Format,     // fewer than two '_'
    Offset,     // not "0x" (either case) and hexadecimal digits, or above 0x7FFFFFFF
    ByteCount,  // not decimal digits, or above 0x7FFFFFFF
};
ConfigKeyFault ParseConfigKey(std::wstring_view key, ConfigKey* parsed);

// The kind of an item by its value text and byte count: a text in double quotes (at least
// 2 characters), else a number of up to 4 bytes or of 5 to 8.
enum class ConfigValueFault {
    None,
    ByteCount,  // a number of more than 8 bytes, or a text of more than the value's 64
    Format,     // empty, or a double quote at one end only
};
ConfigValueFault ConfigValueKind(std::string_view value, std::uint32_t byteCount, std::int32_t* type);

// The image of an item table, items in table order (a later item wins where they overlap).
// False, with the image unusable, when an item lies outside the image or its record, or a
// number item does not scan; `failedItem` then names it.
bool BuildConfigImage(const std::vector<ConfigItem>& items, ConfigImage& image, std::size_t* failedItem = nullptr);
