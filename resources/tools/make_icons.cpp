// Draws the program's icons into resources/icons/ as PNG files.  Run by hand when an icon
// changes (the PNGs are committed, so a build needs neither this tool nor a Chinese font):
//
//   g++ -std=c++20 -fPIC resources/tools/make_icons.cpp \
//       $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_icons
//   QT_QPA_PLATFORM=offscreen /tmp/make_icons resources/icons
//
// The Chinese captions need a CJK font at drawing time (Debian: fonts-wqy-microhei).
// Each language pair shares its picture; the caption carries the language.
#include <QDir>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QStringList>
#include <cstdio>
#include <functional>

namespace {

// Palette used by the drawing helpers below; changing one value recolours every icon that uses it.
const QColor kInk(0x26, 0x32, 0x38);
const QColor kDriveBody(0x45, 0x5a, 0x64);
const QColor kDriveLabel(0xcf, 0xd8, 0xdc);
const QColor kGreen(0x2e, 0x9d, 0x4f);
const QColor kRed(0xd3, 0x2f, 0x2f);
const QColor kBlue(0x19, 0x76, 0xd2);
const QColor kAmber(0xf5, 0x9e, 0x0b);

// Caption fonts; DrawCaption uses the second for any text IsCjk flags, and main only warns when it
// is missing.
QString g_latinFamily = QStringLiteral("DejaVu Sans Condensed");
QString g_cjkFamily = QStringLiteral("WenQuanYi Micro Hei");

// One character at or above U+2E80 is enough, so a caption mixing Chinese with SMART still takes
// the CJK family.
bool IsCjk(const QString& text) {
    for (QChar c : text)
        if (c.unicode() >= 0x2E80) return true;
    return false;
}

// The caption in the largest size (at most maxPx) that fits the box, on one or two lines.
void DrawCaption(QPainter& p, const QRectF& box, const QString& text, const QColor& color,
                 double maxPx = 11.0) {
    QFont f(IsCjk(text) ? g_cjkFamily : g_latinFamily);
    f.setBold(true);
    f.setStyleStrategy(QFont::PreferAntialias);
    QStringList lines{text};
    // Tries sizes from maxPx down to 6 px in 0.5 px steps; at each size the whole text on one line
    // wins, otherwise the two halves split at the first space. If nothing fits even at 6 px, the
    // loop ends with the font at 6 px and the text on one line.
    for (double px = maxPx; px >= 6.0; px -= 0.5) {
        // setPixelSize takes an int, so 10.5 and 10 give the same font and most sizes are tried
        // twice.
        f.setPixelSize(static_cast<int>(px));
        QFontMetricsF fm(f);
        if (fm.horizontalAdvance(text) <= box.width() && fm.height() <= box.height()) {
            lines = {text};
            break;
        }
        // Only the first space splits, so a three-word caption becomes its first word and the
        // rest.
        const int space = text.indexOf(' ');
        if (space > 0) {
            const QString a = text.left(space), b = text.mid(space + 1);
            if (fm.horizontalAdvance(a) <= box.width() && fm.horizontalAdvance(b) <= box.width() &&
                2 * fm.height() <= box.height() + 2) {
                lines = {a, b};
                break;
            }
        }
    }
    p.save();
    p.setFont(f);
    p.setPen(color);
    // Measured again from the final font, as the loop's fm belongs to one iteration.
    QFontMetricsF fm(f);
    const double lineH = fm.height() - 1;
    // The lines are centred as a block: a 20 px box with two 9 px lines starts 1 px below the top.
    double y = box.top() + (box.height() - lineH * lines.size()) / 2;
    for (const QString& line : lines) {
        p.drawText(QRectF(box.left(), y, box.width(), lineH), Qt::AlignCenter, line);
        y += lineH;
    }
    p.restore();
}

// A 2.5" drive seen from above: body, label and connector.
void DrawDrive(QPainter& p, const QRectF& r) {
    // Every proportion is a fraction of r, so the same drawing serves the 20x26 search icon and
    // the 52x56 app icon.
    p.save();
    p.setPen(QPen(kInk, 1.0));
    p.setBrush(kDriveBody);
    p.drawRoundedRect(r, r.width() * 0.08, r.width() * 0.08);
    const QRectF label(r.left() + r.width() * 0.14, r.top() + r.height() * 0.16, r.width() * 0.72,
                       r.height() * 0.42);
    p.setPen(Qt::NoPen);
    p.setBrush(kDriveLabel);
    p.drawRoundedRect(label, 1.5, 1.5);
    p.setBrush(kBlue);
    // A blue band over the top quarter of the label.
    p.drawRect(QRectF(label.left(), label.top(), label.width(), label.height() * 0.25));
    p.setBrush(QColor(0xb0, 0xbe, 0xc5));
    const double pinW = r.width() * 0.07;
    // Seven pins spaced 1.5 pin widths apart along the bottom; on a 52 px wide drive each pin is
    // 3.64 px wide.
    for (int i = 0; i < 7; ++i)
        p.drawRect(QRectF(r.left() + r.width() * 0.16 + i * pinW * 1.5,
                          r.bottom() - r.height() * 0.18, pinW, r.height() * 0.1));
    p.restore();
}

void DrawMagnifier(QPainter& p, QPointF c, double radius) {
    p.save();
    // The handle starts 0.7 radius along the diagonal, inside the lens, and the lens drawn after
    // it covers that end with its translucent fill.
    p.setPen(QPen(kInk, radius * 0.35, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(radius * 0.7, radius * 0.7), c + QPointF(radius * 1.7, radius * 1.7));
    p.setPen(QPen(kInk, radius * 0.22));
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(c, radius, radius);
    p.restore();
}

void DrawCheck(QPainter& p, const QRectF& r, const QColor& color, double width) {
    p.save();
    // The tick runs from the middle of the left edge down to 38 percent across the bottom, then up
    // to the top-right corner.
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath path;
    path.moveTo(r.left(), r.center().y());
    path.lineTo(r.left() + r.width() * 0.38, r.bottom());
    path.lineTo(r.right(), r.top());
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

void DrawCross(QPainter& p, const QRectF& r, const QColor& color, double width) {
    p.save();
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.restore();
}

void DrawBadge(QPainter& p, const QRectF& r, const QColor& fill) {
    p.save();
    // The rim is the fill made darker; darker(130) divides its brightness by 1.3.
    p.setPen(QPen(fill.darker(130), 1.0));
    p.setBrush(fill);
    p.drawEllipse(r);
    p.restore();
}

// A broom sweeping over a gauge: cleaning the drive's health counters.
void DrawCleanSmart(QPainter& p, const QRectF& area) {
    // The gauge box is square with a side of 1.5 times the area height, and only its upper half is
    // drawn, so about 0.75 of the height shows.
    const QRectF gauge(area.left() + area.width() * 0.08, area.top() + 2, area.height() * 1.5,
                       area.height() * 1.5);
    p.save();
    p.setPen(QPen(kInk, 2.0));
    p.setBrush(QColor(0xe3, 0xf2, 0xfd));
    // Qt angles are in sixteenths of a degree, counter-clockwise from 3 o'clock: 180 * 16 is the
    // upper half turn.
    p.drawPie(gauge, 0, 180 * 16);
    p.setPen(QPen(kGreen, 3.0, Qt::SolidLine, Qt::FlatCap));
    // Green spans 110..180 degrees on the left, amber 40..110 and red 0..40 on the right, all 4 px
    // inside the rim.
    p.drawArc(gauge.adjusted(4, 4, -4, -4), 110 * 16, 70 * 16);
    p.setPen(QPen(kAmber, 3.0, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(gauge.adjusted(4, 4, -4, -4), 40 * 16, 70 * 16);
    p.setPen(QPen(kRed, 3.0, Qt::SolidLine, Qt::FlatCap));
    p.drawArc(gauge.adjusted(4, 4, -4, -4), 0, 40 * 16);
    p.setPen(QPen(kInk, 2.0, Qt::SolidLine, Qt::RoundCap));
    // The needle points up and to the left, about 150 degrees, into the green band.
    p.drawLine(gauge.center(), gauge.center() + QPointF(-gauge.width() * 0.3, -gauge.height() * 0.18));
    // The broom.
    const QPointF handleTop(area.right() - area.width() * 0.08, area.top() + 1);
    const QPointF handleEnd(area.right() - area.width() * 0.3, area.bottom() - area.height() * 0.35);
    p.setPen(QPen(QColor(0x8d, 0x5b, 0x3a), 2.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(handleTop, handleEnd);
    QPainterPath bristles;
    bristles.moveTo(handleEnd + QPointF(-3, -2));
    bristles.lineTo(handleEnd + QPointF(4, 2));
    // A four-point fan below the handle's lower end, its length 0.35 of the area height.
    bristles.lineTo(handleEnd + QPointF(0, area.height() * 0.35));
    bristles.lineTo(handleEnd + QPointF(-10, area.height() * 0.28));
    bristles.closeSubpath();
    p.setPen(QPen(QColor(0x9a, 0x6b, 0x00), 1.0));
    p.setBrush(kAmber);
    p.drawPath(bristles);
    p.restore();
}

// A drive with a shield and an eraser stroke: erasing all user data.
void DrawSecurityErase(QPainter& p, const QRectF& area) {
    // The drive's width is 0.95 of the area height, leaving the right side for the shield.
    DrawDrive(p, QRectF(area.left() + area.width() * 0.1, area.top() + 1, area.height() * 0.95,
                        area.height() - 2));
    const double s = area.height() * 0.85;
    // The shield's square is 0.85 of the area height, set 6 percent of the width in from the right
    // edge.
    const QRectF shield(area.right() - s - area.width() * 0.06, area.top() + 1, s, s);
    QPainterPath path;
    path.moveTo(shield.center().x(), shield.top());
    path.lineTo(shield.right(), shield.top() + shield.height() * 0.2);
    // Two cubics bring the sides down to a point at the bottom centre; the 2 px control offsets
    // round the tip.
    path.cubicTo(shield.right(), shield.bottom() - shield.height() * 0.3, shield.center().x() + 2,
                 shield.bottom(), shield.center().x(), shield.bottom());
    path.cubicTo(shield.center().x() - 2, shield.bottom(), shield.left(),
                 shield.bottom() - shield.height() * 0.3, shield.left(), shield.top() + shield.height() * 0.2);
    path.closeSubpath();
    p.save();
    p.setPen(QPen(kRed.darker(140), 1.2));
    p.setBrush(kRed);
    p.drawPath(path);
    p.restore();
    // The cross is inset 30 percent of s on three sides and 35 percent at the bottom.
    DrawCross(p, shield.adjusted(s * 0.3, s * 0.3, -s * 0.3, -s * 0.35), Qt::white, 2.2);
}

void DrawFolder(QPainter& p, const QRectF& r) {
    p.save();
    p.setPen(QPen(QColor(0x9a, 0x6b, 0x00), 1.0));
    p.setBrush(QColor(0xf9, 0xc7, 0x4f));
    QPainterPath back;
    // The back panel with a tab at the top left; the lighter front flap drawn next covers its
    // lower part.
    back.moveTo(r.left(), r.top() + r.height() * 0.15);
    back.lineTo(r.left() + r.width() * 0.38, r.top() + r.height() * 0.15);
    back.lineTo(r.left() + r.width() * 0.48, r.top() + r.height() * 0.3);
    back.lineTo(r.right(), r.top() + r.height() * 0.3);
    back.lineTo(r.right(), r.bottom());
    back.lineTo(r.left(), r.bottom());
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(0xfb, 0xd7, 0x7a));
    QPainterPath front;
    front.moveTo(r.left(), r.bottom());
    front.lineTo(r.left() + r.width() * 0.1, r.top() + r.height() * 0.42);
    // The flap's top edge overhangs the right side by 5 percent of the width, so it leans outward.
    front.lineTo(r.right() + r.width() * 0.05, r.top() + r.height() * 0.42);
    front.lineTo(r.right(), r.bottom());
    front.closeSubpath();
    p.drawPath(front);
    p.restore();
}

void DrawFloppy(QPainter& p, const QRectF& r) {
    p.save();
    p.setPen(QPen(kInk, 1.0));
    p.setBrush(kBlue);
    p.drawRoundedRect(r, 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xec, 0xef, 0xf1));
    // The shutter at the top with a darker window inside it; the white label fills the lower part.
    p.drawRect(QRectF(r.left() + r.width() * 0.22, r.top() + 1, r.width() * 0.56, r.height() * 0.34));
    p.setBrush(kDriveBody);
    p.drawRect(QRectF(r.left() + r.width() * 0.55, r.top() + 3, r.width() * 0.12, r.height() * 0.22));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(r.left() + r.width() * 0.16, r.top() + r.height() * 0.52, r.width() * 0.68,
                      r.height() * 0.4));
    p.restore();
}

void DrawPencil(QPainter& p, QPointF tip, double len) {
    p.save();
    // Drawn in a frame rotated about the tip, so the tip sits at the lower left and the body rises
    // up and to the right; the cone takes the first quarter of len.
    p.translate(tip);
    p.rotate(-45);
    p.setPen(QPen(kInk, 0.8));
    p.setBrush(kAmber);
    p.drawRect(QRectF(len * 0.25, -len * 0.12, len * 0.75, len * 0.24));
    QPainterPath cone;
    cone.moveTo(0, 0);
    cone.lineTo(len * 0.25, -len * 0.12);
    cone.lineTo(len * 0.25, len * 0.12);
    cone.closeSubpath();
    p.setBrush(QColor(0xff, 0xe0, 0xb2));
    p.drawPath(cone);
    p.restore();
}

void DrawUpArrow(QPainter& p, const QRectF& r, const QColor& color) {
    QPainterPath a;
    // A block arrow: the head fills the top half, the shaft (0.32 to 0.68 of the width) the bottom
    // half.
    a.moveTo(r.center().x(), r.top());
    a.lineTo(r.right(), r.top() + r.height() * 0.5);
    a.lineTo(r.left() + r.width() * 0.68, r.top() + r.height() * 0.5);
    a.lineTo(r.left() + r.width() * 0.68, r.bottom());
    a.lineTo(r.left() + r.width() * 0.32, r.bottom());
    a.lineTo(r.left() + r.width() * 0.32, r.top() + r.height() * 0.5);
    a.lineTo(r.left(), r.top() + r.height() * 0.5);
    a.closeSubpath();
    p.save();
    p.setPen(QPen(color.darker(140), 1.0));
    p.setBrush(color);
    p.drawPath(a);
    p.restore();
}

// A grid of flash blocks with two of them marked bad.
void DrawBadBlocks(QPainter& p, const QRectF& r) {
    // Three rows of four cells, each inset 1 px; the cells at row 0, column 2 and row 2, column 1
    // are pink with a red cross.
    const int n = 4;
    const double cw = r.width() / n, ch = r.height() / 3;
    p.save();
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < n; ++col) {
            const QRectF cell(r.left() + col * cw + 1, r.top() + row * ch + 1, cw - 2, ch - 2);
            const bool bad = (row == 0 && col == 2) || (row == 2 && col == 1);
            p.setPen(QPen(kInk, 0.8));
            p.setBrush(bad ? QColor(0xff, 0xcd, 0xd2) : QColor(0xc8, 0xe6, 0xc9));
            p.drawRect(cell);
            if (bad) DrawCross(p, cell.adjusted(2, 2, -2, -2), kRed, 1.6);
        }
    p.restore();
}

// One output image: the number at the start of its file name, the file, its size in pixels, and a
// function that paints into a rectangle of that size.
struct IconSpec {
    int id;
    const char* file;
    int w, h;
    std::function<void(QPainter&, const QRectF&)> draw;
};

// Picture above, caption below.
std::function<void(QPainter&, const QRectF&)> WithCaption(
    std::function<void(QPainter&, const QRectF&)> picture, QString caption, double pictureShare) {
    // Captured by value, so the closure stays valid after Icons returns. For a 56x48 icon with
    // share 0.58 the picture gets 27.84 px of height and the caption 20.16 px.
    return [picture, caption, pictureShare](QPainter& p, const QRectF& r) {
        const QRectF top(r.left(), r.top(), r.width(), r.height() * pictureShare);
        picture(p, top);
        DrawCaption(p, QRectF(r.left(), top.bottom(), r.width(), r.bottom() - top.bottom()), caption,
                    kInk);
    };
}

void DrawWordBadge(QPainter& p, const QRectF& r, const QColor& fill, const QString& word) {
    p.save();
    p.setPen(QPen(fill.darker(140), 1.0));
    p.setBrush(fill);
    // The pill is inset 5 px top and bottom and the word box 1 px more, so on a 32x32 icon the
    // word gets a 28x20 box.
    p.drawRoundedRect(r.adjusted(1, 5, -1, -5), 5, 5);
    p.restore();
    // CJK words start at 16 px and Latin ones at 12; DrawCaption shrinks either until it fits.
    DrawCaption(p, r.adjusted(2, 6, -2, -6), word, Qt::white, IsCjk(word) ? 16.0 : 12.0);
}

QList<IconSpec> Icons() {
    // Each picture lambda is shared by the English and Chinese entries of a pair.
    auto cleanPic = [](QPainter& p, const QRectF& r) { DrawCleanSmart(p, r); };
    auto erasePic = [](QPainter& p, const QRectF& r) { DrawSecurityErase(p, r); };
    auto savePic = [](QPainter& p, const QRectF& r) {
        // A square of side one less than the picture height, centred; a 36x36 icon with share 0.62
        // has a 22.32 px picture, so s is 21.32.
        const double s = r.height() - 1;
        DrawFloppy(p, QRectF(r.center().x() - s / 2, r.top() + 1, s, s - 1));
    };
    auto saveAsPic = [](QPainter& p, const QRectF& r) {
        const double s = r.height() - 1;
        // The floppy moves 3 px left to leave room for the pencil, whose tip sits right of centre
        // near the bottom.
        DrawFloppy(p, QRectF(r.center().x() - s / 2 - 3, r.top() + 1, s, s - 1));
        DrawPencil(p, QPointF(r.center().x() + s * 0.15, r.bottom() - 1), s * 0.8);
    };
    auto updatePic = [](QPainter& p, const QRectF& r) {
        const double s = r.height() - 1;
        DrawDrive(p, QRectF(r.center().x() - s * 0.6, r.top() + 1, s * 0.8, s - 1));
        DrawUpArrow(p, QRectF(r.center().x() + s * 0.05, r.top() + 1, s * 0.5, s - 2), kGreen);
    };
    auto badBlockPic = [](QPainter& p, const QRectF& r) {
        // The grid is 1.4 times as wide as high: a 40 px icon gives a 24.8 px picture, a 34.72 by
        // 22.8 px grid and cells of 8.68 by 7.6 px before the inset.
        const double w = r.height() * 1.4;
        DrawBadBlocks(p, QRectF(r.center().x() - w / 2, r.top() + 1, w, r.height() - 2));
    };
    // main writes the images in this order; the two entries of each language pair differ only in
    // the caption.
    return {
        {128, "128_app.png", 64, 64,
         [](QPainter& p, const QRectF& r) {
             DrawDrive(p, r.adjusted(6, 4, -6, -4));
             DrawBadge(p, QRectF(r.right() - 30, r.bottom() - 30, 28, 28), kGreen);
             DrawCheck(p, QRectF(r.right() - 23, r.bottom() - 22, 14, 11), Qt::white, 3.0);
         }},
        {130, "130_fail.png", 32, 32,
         [](QPainter& p, const QRectF& r) {
             DrawBadge(p, r.adjusted(1, 1, -1, -1), kRed);
             DrawCross(p, r.adjusted(10, 10, -10, -10), Qt::white, 3.0);
         }},
        {133, "133_pass.png", 32, 32,
         [](QPainter& p, const QRectF& r) {
             DrawBadge(p, r.adjusted(1, 1, -1, -1), kGreen);
             DrawCheck(p, r.adjusted(8, 10, -8, -10), Qt::white, 3.0);
         }},
        {141, "141_ready.png", 32, 32,
         [](QPainter& p, const QRectF& r) {
             DrawBadge(p, r.adjusted(1, 1, -1, -1), kBlue);
             p.setPen(Qt::NoPen);
             p.setBrush(Qt::white);
             // The dots sit at fixed pixels (x 9, 16, 23 at y 16), as the magnifiers in the search
             // and browse icons do, so those drawings assume their given image size.
             for (int i = 0; i < 3; ++i) p.drawEllipse(QPointF(9 + i * 7, 16), 2.4, 2.4);
         }},
        {140, "140_search.png", 32, 32,
         [](QPainter& p, const QRectF& r) {
             DrawDrive(p, QRectF(r.left() + 1, r.top() + 2, 20, 26));
             DrawMagnifier(p, QPointF(19, 15), 7);
         }},
        {137, "137_yes_en.png", 32, 32, [](QPainter& p, const QRectF& r) { DrawWordBadge(p, r, kGreen, "YES"); }},
        {136, "136_yes_cn.png", 32, 32, [](QPainter& p, const QRectF& r) { DrawWordBadge(p, r, kGreen, QString::fromUtf8("是")); }},
        {132, "132_no_en.png", 32, 32, [](QPainter& p, const QRectF& r) { DrawWordBadge(p, r, kRed, "NO"); }},
        {131, "131_no_cn.png", 32, 32, [](QPainter& p, const QRectF& r) { DrawWordBadge(p, r, kRed, QString::fromUtf8("否")); }},
        {144, "144_clean_smart_en.png", 56, 48, WithCaption(cleanPic, "Clean SMART", 0.58)},
        {142, "142_clean_smart_cn.png", 56, 48, WithCaption(cleanPic, QString::fromUtf8("清除SMART"), 0.58)},
        {173, "173_security_erase_en.png", 56, 48, WithCaption(erasePic, "Security Erase", 0.58)},
        {172, "172_security_erase_cn.png", 56, 48, WithCaption(erasePic, QString::fromUtf8("安全擦除"), 0.58)},
        {149, "149_browse.png", 32, 32, [](QPainter& p, const QRectF& r) {
             DrawFolder(p, r.adjusted(2, 4, -3, -4));
             DrawMagnifier(p, QPointF(20, 18), 5);
         }},
        {151, "151_save_en.png", 36, 36, WithCaption(savePic, "Save", 0.62)},
        {150, "150_save_cn.png", 36, 36, WithCaption(savePic, QString::fromUtf8("保存"), 0.62)},
        {153, "153_save_as_en.png", 36, 36, WithCaption(saveAsPic, "Save As", 0.62)},
        {152, "152_save_as_cn.png", 36, 36, WithCaption(saveAsPic, QString::fromUtf8("另存为"), 0.62)},
        {155, "155_update_en.png", 36, 36, WithCaption(updatePic, "Update", 0.62)},
        {154, "154_update_cn.png", 36, 36, WithCaption(updatePic, QString::fromUtf8("更新"), 0.62)},
        {161, "161_bad_block_en.png", 48, 40, WithCaption(badBlockPic, "Bad Block", 0.62)},
        {160, "160_bad_block_cn.png", 48, 40, WithCaption(badBlockPic, QString::fromUtf8("坏块"), 0.62)},
    };
}

}  // namespace

int main(int argc, char** argv) {
    // Created before any font or painter use, which needs the application object.
    QGuiApplication app(argc, argv);
    // Exit code 2 for wrong usage, 1 for a file that cannot be written, 0 once all are written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons <output folder>\n");
        return 2;
    }
    // Only a warning: the run goes on and writes every icon anyway.
    if (!QFontDatabase::families().contains(g_cjkFamily))
        std::fprintf(stderr, "warning: %s not installed; Chinese captions will not draw\n",
                     g_cjkFamily.toUtf8().constData());
    QDir out(QString::fromLocal8Bit(argv[1]));
    // Creates the folder and any missing parents; the result is not checked, and a failure shows
    // up as the save error below.
    out.mkpath(".");
    for (const IconSpec& icon : Icons()) {
        // Premultiplied ARGB filled transparent, so everything outside the drawn shapes stays
        // see-through in the PNG.
        QImage image(icon.w, icon.h, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        // The rectangle is the whole image; each draw function lays itself out from it.
        icon.draw(p, QRectF(0, 0, icon.w, icon.h));
        // Painting ends before saving, so all drawing has reached the image.
        p.end();
        const QString path = out.filePath(QString::fromLatin1(icon.file));
        // The first file that fails stops the run; files written before it remain.
        if (!image.save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", path.toUtf8().constData());
            return 1;
        }
        // Lists each written file with its size on stdout.
        std::printf("%s %dx%d\n", icon.file, icon.w, icon.h);
    }
    return 0;
}
