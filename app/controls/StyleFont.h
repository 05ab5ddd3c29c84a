#pragma once
// The styled controls' font: a description in the original platform's terms (what the
// pages' SetFontStyle fills) and the Qt font made from it.
//
// SetFontStyle(11, 5, 400, 0) describes a font whose characters are 11 pixels high,
// weight 400, upright, of the Swiss (sans-serif) variable-pitch family, with no face name:
// in Qt a sans-serif font of pixel size 11 and normal weight in the application's default
// family.  Character set, output and clipping precision have no Qt counterpart and are
// only kept in the description; ClearType quality asks for antialiased text.
#include <QFont>
#include <cstdint>
#include <string>

inline constexpr std::uint8_t ANSI_CHARSET = 0;
inline constexpr std::uint8_t DEFAULT_CHARSET = 1;
inline constexpr std::uint8_t OUT_DEFAULT_PRECIS = 0;
inline constexpr std::uint8_t OUT_STROKE_PRECIS = 3;
inline constexpr std::uint8_t CLIP_DEFAULT_PRECIS = 0;
inline constexpr std::uint8_t CLIP_STROKE_PRECIS = 2;
inline constexpr std::uint8_t DEFAULT_QUALITY = 0;
inline constexpr std::uint8_t NONANTIALIASED_QUALITY = 3;
inline constexpr std::uint8_t ANTIALIASED_QUALITY = 4;
inline constexpr std::uint8_t CLEARTYPE_QUALITY = 5;
inline constexpr std::uint8_t FIXED_PITCH = 0x01;
inline constexpr std::uint8_t VARIABLE_PITCH = 0x02;
inline constexpr std::uint8_t FF_ROMAN = 0x10;
inline constexpr std::uint8_t FF_SWISS = 0x20;
inline constexpr std::uint8_t FF_MODERN = 0x30;
inline constexpr int FW_NORMAL = 400;

struct UiLogFont {
    int lfHeight = 0;  // < 0: character height in pixels; > 0: cell height
    int lfWidth = 0;
    int lfEscapement = 0;  // tenths of a degree
    int lfOrientation = 0;
    int lfWeight = 0;  // 0: default
    std::uint8_t lfItalic = 0;
    std::uint8_t lfUnderline = 0;
    std::uint8_t lfStrikeOut = 0;
    std::uint8_t lfCharSet = 0;
    std::uint8_t lfOutPrecision = 0;
    std::uint8_t lfClipPrecision = 0;
    std::uint8_t lfQuality = 0;
    std::uint8_t lfPitchAndFamily = 0;
    std::wstring lfFaceName;  // at most 31 characters; empty: no face name

    bool operator==(const UiLogFont&) const = default;
};

// What every styled control's SetFontStyle(size, unused, weight, italic) describes.
UiLogFont MakeStyleLogFont(int size, int weight, int italic);
QFont FontFromLogFont(const UiLogFont& lf);
// The description of a control's current font (the start of a label's own font).
UiLogFont LogFontFromQFont(const QFont& font);
