/*
 * Builds the styled controls' font description, turns a description into a QFont, and reads a
 * QFont back into a description.
 */
#include "app/controls/StyleFont.h"

#include <algorithm>

UiLogFont MakeStyleLogFont(int size, int weight, int italic) {
    UiLogFont lf;
    // A negative height asks for the character height, so size 11 gives lfHeight -11.
    lf.lfHeight = -size;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? 1 : 0;
    lf.lfCharSet = ANSI_CHARSET;
    lf.lfOutPrecision = OUT_STROKE_PRECIS;
    lf.lfClipPrecision = CLIP_STROKE_PRECIS;
    lf.lfQuality = CLEARTYPE_QUALITY;
    lf.lfPitchAndFamily = FF_SWISS | VARIABLE_PITCH;
    return lf;
}

QFont FontFromLogFont(const UiLogFont& lf) {
    QFont f;
    if (!lf.lfFaceName.empty()) f.setFamily(QString::fromStdWString(lf.lfFaceName));
    // The family lives in the high nibble and the pitch in the low two bits of the same byte.
    switch (lf.lfPitchAndFamily & 0xF0) {
        case FF_ROMAN: f.setStyleHint(QFont::Serif); break;
        case FF_SWISS: f.setStyleHint(QFont::SansSerif); break;
        case FF_MODERN: f.setStyleHint(QFont::TypeWriter); break;
        default: break;
    }
    f.setFixedPitch((lf.lfPitchAndFamily & 0x03) == FIXED_PITCH);
    // The pixel size is the character height; a positive (cell) height is taken as it is.
    const int px = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    if (px > 0) f.setPixelSize(px);
    // Weight 0 means normal (400); any other value is clamped to 100..900, so 1000 becomes 900.
    const int weight = lf.lfWeight == 0 ? FW_NORMAL : std::clamp(lf.lfWeight, 100, 900);
    f.setWeight(static_cast<QFont::Weight>(weight));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    // Other quality values leave Qt's default strategy.
    if (lf.lfQuality == NONANTIALIASED_QUALITY)
        f.setStyleStrategy(QFont::NoAntialias);
    else if (lf.lfQuality == ANTIALIASED_QUALITY || lf.lfQuality == CLEARTYPE_QUALITY)
        f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

UiLogFont LogFontFromQFont(const QFont& font) {
    UiLogFont lf;
    // A point-sized font is turned into pixels at 96 per inch, rounded: 9 points give 12 pixels
    // and lfHeight -12.
    lf.lfHeight = font.pixelSize() > 0 ? -font.pixelSize() : -static_cast<int>(font.pointSizeF() * 96.0 / 72.0 + 0.5);
    lf.lfWeight = font.weight();
    lf.lfItalic = font.italic() ? 1 : 0;
    lf.lfUnderline = font.underline() ? 1 : 0;
    lf.lfStrikeOut = font.strikeOut() ? 1 : 0;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfPitchAndFamily = font.fixedPitch() ? FIXED_PITCH : VARIABLE_PITCH;
    // Face names keep at most 31 characters.
    lf.lfFaceName = font.family().left(31).toStdWString();
    return lf;
}
