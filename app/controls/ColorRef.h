/*
 * Helpers to pack and unpack 8-bit red, green and blue into a COLORREF and to convert to and from
 * QColor, plus the system colour indexes that GetSysColor understands.
 */
#pragma once
// Colours as the original platform passes them: 0x00BBGGRR.
#include <QColor>
#include <cstdint>

using COLORREF = std::uint32_t;

constexpr COLORREF RGB(int r, int g, int b) {
    // Each channel is masked to 8 bits, so out-of-range values wrap: RGB(0x12, 0x34, 0x56) is
    // 0x563412 and RGB(256, 0, 0) is 0.
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF c) { return static_cast<int>(c & 0xFF); }
constexpr int GetGValue(COLORREF c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF c) { return static_cast<int>((c >> 16) & 0xFF); }

// Alpha is not carried either way: ToQColor always gives an opaque colour, and FromQColor drops
// alpha.
inline QColor ToQColor(COLORREF c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline COLORREF FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

// System colours, from the application's palette.
inline constexpr int COLOR_WINDOW = 5;
inline constexpr int COLOR_WINDOWTEXT = 8;
inline constexpr int COLOR_HIGHLIGHT = 13;
inline constexpr int COLOR_HIGHLIGHTTEXT = 14;
inline constexpr int COLOR_BTNFACE = 15;
COLORREF GetSysColor(int index);
