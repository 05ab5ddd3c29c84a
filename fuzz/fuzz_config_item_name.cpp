// FW_SECTION keys and values come from a file the user picks: any text must parse without
// touching memory outside the record, and an accepted item must fit the image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "operation/ConfigItem.h"
#include "operation/NandFlashConfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // "key=value", as the INI line holds them; no '=' gives an empty value.
    const std::string line(reinterpret_cast<const char*>(data), size);
    const std::size_t eq = line.find('=');
    const std::string key = line.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : line.substr(eq + 1);

    ConfigItem item;
    if (!NandFlashConfig::ParseConfigItemName(key, value, &item)) return 0;
    if (item.offset < 0 || item.byteCount < 1 || item.offset + item.byteCount > static_cast<int>(kConfigImageSize))
        std::abort();
    if (item.type < kConfigItemNumber || item.type > kConfigItemText) std::abort();
    if (item.type == kConfigItemNumber && item.byteCount > 4) std::abort();
    if (item.type == kConfigItemNumber64 && (item.byteCount < 5 || item.byteCount > 8)) std::abort();
    if (item.type == kConfigItemText && item.byteCount > static_cast<int>(kConfigValueBytes)) std::abort();
    if (item.name.back() != L'\0' || item.value.back() != '\0') std::abort();

    // The accepted item must also build an image, unless its number does not scan.
    ConfigImage image{};
    const bool built = BuildConfigImage({item}, image);
    if (item.type == kConfigItemText && !built) std::abort();
    return 0;
}
