// Configuration items: the FW_SECTION key form, strict number texts and the image.
#include "operation/ConfigItem.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "foundation/ByteOrder.h"
#include "foundation/define.h"
#include "operation/ConfigText.h"
#include "operation/NandFlashConfig.h"
#include "platform/text.h"

namespace {

// The prefix that ParseConfigItemName puts on its longer log lines.
constexpr const wchar_t* kParseItem = L"NandFlashConfig::ParseConfigItemName";

using cfgtext::AsciiLower;
using cfgtext::Lowered;

bool IsDec(wchar_t c) { return c >= L'0' && c <= L'9'; }
// Only lower-case hex letters count, so every caller lower-cases the text first (NumberText,
// Lowered).
bool IsHex(wchar_t c) { return IsDec(c) || (c >= L'a' && c <= L'f'); }
int HexDigit(wchar_t c) { return IsDec(c) ? c - L'0' : c - L'a' + 10; }

// Digits only (hex or decimal), at most `limit`; false for no digit, any other character
// or a value above the limit.  Stands in for the C scans, whose overflow is undefined.
bool ScanDigits(std::wstring_view digits, bool hex, std::uint64_t limit, std::uint64_t* out) {
    if (digits.empty()) return false;
    const std::uint64_t base = hex ? 16 : 10;
    std::uint64_t v = 0;
    for (wchar_t c : digits) {
        if (hex ? !IsHex(c) : !IsDec(c)) return false;
        const std::uint64_t d = static_cast<std::uint64_t>(hex ? HexDigit(c) : c - L'0');
        // This refuses a digit that would take v past the limit, without overflowing. With limit
        // 255 in decimal, v=25 and d=6 gives (255-6)/10=24, and 25>24 refuses 256; v=25 and d=5
        // gives 25, which is not above 25, so 255 is accepted.
        if (v > (limit - d) / base) return false;
        v = v * base + d;
    }
    *out = v;
    return true;
}

// The text trimmed and lower-cased, as the number scans see it.
std::wstring NumberText(const std::wstring& text) { return cfgtext::Lowered(cfgtext::TrimWhite(text)); }

// "0x<hex>" or "<decimal>" up to the limit.
bool ScanUnsigned(const std::wstring& text, std::uint64_t limit, std::uint64_t* out) {
    const std::wstring t = NumberText(text);
    // "0x" with nothing after it leaves no digits, so ScanDigits refuses it.
    if (t.size() >= 2 && t[0] == L'0' && t[1] == L'x') return ScanDigits(std::wstring_view(t).substr(2), true, limit, out);
    return ScanDigits(t, false, limit, out);
}

// The log line of a key that is not of the FW_SECTION form.
const wchar_t* KeyFaultMessage(ConfigKeyFault fault) {
    switch (fault) {
    case ConfigKeyFault::Offset:
        return L"Get offset for %s fail\n";
    case ConfigKeyFault::ByteCount:
        return L"Get byte couont for %s fail\n";
    default:
        return L"Parsing %s fail, format invalid\n";
    }
}

}  // namespace

// The key splits only at its first two underscores, so the name may hold more. For example,
// "0x1A_4_foo_bar" gives offset 26, count 4 and name "foo_bar". The offset needs "0x" and hex
// digits, and the count must be plain decimal with no spaces.
ConfigKeyFault ParseConfigKey(std::wstring_view key, ConfigKey* parsed) {
    const std::size_t first = key.find(L'_');
    const std::size_t second = first == std::wstring_view::npos ? first : key.find(L'_', first + 1);
    if (second == std::wstring_view::npos) return ConfigKeyFault::Format;
    const std::wstring offsetText = Lowered(std::wstring(key.substr(0, first)));
    // With both values capped at INT32_MAX, the later casts to std::int32_t in ConfigItem cannot
    // turn negative.
    constexpr std::uint64_t kLimit = std::numeric_limits<std::int32_t>::max();
    std::uint64_t offset = 0, count = 0;
    if (offsetText.size() < 2 || offsetText.compare(0, 2, L"0x") != 0 ||
        !ScanDigits(std::wstring_view(offsetText).substr(2), true, kLimit, &offset))
        return ConfigKeyFault::Offset;
    // Two adjacent underscores leave an empty count, which is a ByteCount fault.
    if (!ScanDigits(key.substr(first + 1, second - first - 1), false, kLimit, &count)) return ConfigKeyFault::ByteCount;
    parsed->offset = static_cast<std::uint32_t>(offset);
    parsed->byteCount = static_cast<std::uint32_t>(count);
    parsed->name = std::wstring(key.substr(second + 1));
    return ConfigKeyFault::None;
}

ConfigValueFault ConfigValueKind(std::string_view value, std::uint32_t byteCount, std::int32_t* type) {
    // A lone '"' both opens and closes, but its size is 1, so it reaches the Format fault below.
    const bool opens = !value.empty() && value.front() == '"';
    const bool closes = !value.empty() && value.back() == '"';
    if (value.size() >= 2 && opens && closes) {
        // The image copies byteCount bytes of the record.
        if (byteCount > kConfigValueBytes) return ConfigValueFault::ByteCount;
        *type = kConfigItemText;
        return ConfigValueFault::None;
    }
    if (value.empty() || opens || closes) return ConfigValueFault::Format;
    if (byteCount > 8) return ConfigValueFault::ByteCount;
    *type = byteCount <= 4 ? kConfigItemNumber : kConfigItemNumber64;
    return ConfigValueFault::None;
}

std::wstring cfgtext::ConfigKeyItemName(std::wstring_view key) {
    ConfigKey parsed;
    // A key not of the FW_SECTION form comes back whole, so a caller always gets some name.
    return ParseConfigKey(key, &parsed) == ConfigKeyFault::None ? parsed.name : std::wstring(key);
}

std::wstring ConfigItem::NameText() const { return cfgtext::BoundedText(name); }

std::string ConfigItem::ValueText() const { return cfgtext::BoundedText(value); }

int NandFlashConfig::GetIntValue(std::wstring text, int* value) {
    std::uint64_t v = 0;
    // This form is decimal only, with no "0x", and its limit is INT_MAX, so "-5" or anything above
    // INT_MAX returns 0 and leaves *value unchanged.
    if (!ScanDigits(NumberText(std::move(text)), false, std::numeric_limits<int>::max(), &v)) return 0;
    *value = static_cast<int>(v);
    return 1;
}

int NandFlashConfig::GetIntValue(std::wstring text, std::uint32_t* value) {
    std::uint64_t v = 0;
    // This form takes "0x<hex>" or decimal up to UINT32_MAX.
    if (!ScanUnsigned(text, std::numeric_limits<std::uint32_t>::max(), &v)) return 0;
    *value = static_cast<std::uint32_t>(v);
    return 1;
}

int NandFlashConfig::GetUint64Value(std::wstring text, std::uint64_t* value) {
    std::uint64_t v = 0;
    if (!ScanUnsigned(text, std::numeric_limits<std::uint64_t>::max(), &v)) return 0;
    *value = v;
    return 1;
}

int NandFlashConfig::ParseConfigItemName(std::string key, std::string value, ConfigItem* item) {
    if (!item) return 0;
    *item = ConfigItem{};
    std::wstring wideKey = plat::NarrowToWide(key);
    // The key is lower-cased before parsing, so the stored name and the logged key are lower case.
    AsciiLower(wideKey);
    const wchar_t* k = wideKey.c_str();

    ConfigKey field;
    const ConfigKeyFault keyFault = ParseConfigKey(wideKey, &field);
    if (keyFault != ConfigKeyFault::None) {
        ReportDebugMsg(KeyFaultMessage(keyFault), k);
        return 0;
    }
    // Fields are refused where they could not be written: the offset and count must put
    // the field inside the image.
    if (field.byteCount < 1 || !FitsLe(kConfigImageSize, field.offset, field.byteCount)) {
        ReportDebugMsg(L"%s -> Field of %s outside the %u-byte image\n", kParseItem, k,
                       static_cast<std::uint32_t>(kConfigImageSize));
        return 0;
    }
    // A name of kConfigNameChars or more is refused, which keeps room for the terminating zero
    // that the reset left in the record.
    if (field.name.size() >= kConfigNameChars) {
        ReportDebugMsg(L"%s -> Name of %s longer than %u characters\n", kParseItem, k,
                       static_cast<std::uint32_t>(kConfigNameChars - 1));
        return 0;
    }

    std::int32_t type = kConfigItemNumber;
    const ConfigValueFault valueFault = ConfigValueKind(value, field.byteCount, &type);
    if (valueFault == ConfigValueFault::ByteCount) {
        ReportDebugMsg(L"Byte count of %s invalid\n", k);
        return 0;
    }
    if (valueFault == ConfigValueFault::Format) {
        ReportDebugMsg(L"The value format of %s %s invalid\n", k, plat::NarrowToWide(value));
        return 0;
    }
    // The length limit below applies to the value as TrimQuotes returns it.
    if (type == kConfigItemText) value = cfgtext::TrimQuotes(value);
    // Using >= keeps the last byte of item->value zero.
    if (value.size() >= kConfigValueBytes) {
        ReportDebugMsg(L"%s -> Value of %s longer than %u bytes\n", kParseItem, k,
                       static_cast<std::uint32_t>(kConfigValueBytes - 1));
        return 0;
    }

    item->type = type;
    item->offset = static_cast<std::int32_t>(field.offset);
    item->byteCount = static_cast<std::int32_t>(field.byteCount);
    std::copy(field.name.begin(), field.name.end(), item->name.begin());
    ReportDebugMsg(L"%s -> Get config item (%s) value: %S\n", kParseItem, k, value);
    std::copy(value.begin(), value.end(), item->value.begin());
    return 1;
}

// The image is zeroed, then the blank range is filled with 0x20, then each item is written in
// table order, so a later item overwrites an earlier one where they overlap. On false the image is
// left partly written.
bool BuildConfigImage(const std::vector<ConfigItem>& items, ConfigImage& image, std::size_t* failedItem) {
    image.fill(0);
    std::fill_n(image.begin() + kConfigImageBlankFirst, kConfigImageBlankCount, std::uint8_t{0x20});
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ConfigItem& item = items[i];
        // This is set before the checks, so on failure it names the item that failed; on success
        // it holds the last index, and it is untouched for an empty table.
        if (failedItem) *failedItem = i;
        // The table can also be changed by other code than the key parser: check again.
        if (item.offset < 0 || item.byteCount < 1 ||
            !FitsLe(kConfigImageSize, static_cast<std::size_t>(item.offset), static_cast<std::size_t>(item.byteCount)))
            return false;
        const auto at = static_cast<std::size_t>(item.offset);
        const auto count = static_cast<std::size_t>(item.byteCount);
        const std::wstring text = plat::NarrowToWide(item.ValueText());
        if (item.type == kConfigItemNumber) {
            std::uint32_t v = 0;
            // A Number item takes "0x" or decimal and stores count bytes of a 32-bit value.
            if (count > 4 || !NandFlashConfig::GetIntValue(text, &v)) return false;
            StoreLeN(image, at, count, v);
        } else if (item.type == kConfigItemNumber64) {
            std::uint64_t v = 0;
            if (count > 8 || !NandFlashConfig::GetUint64Value(text, &v)) return false;
            StoreLeN(image, at, count, v);
        } else if (item.type == kConfigItemText) {
            if (count > kConfigValueBytes) return false;
            // Copies count bytes of the value record, the zero padding after the text included;
            // with count at most kConfigValueBytes, the read stays inside the record.
            std::memcpy(image.data() + at, item.value.data(), count);
        } else {
            return false;
        }
    }
    return true;
}
