/*
 * A label that paints itself: a solid or gradient background, plain or flashing text, optional 3D
 * shadow, rotation, frame, and link or notify clicks. Every setter stores its state, rebuilds the
 * font when the font description changed, then calls UpdateSurface. paintEvent reads the stored
 * state each time. A timer, started by the flash calls, toggles a flash phase and repaints.
 */
#include "app/controls/StyleStatic.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "app/UiStyles.h"
#include "foundation/define.h"

using namespace uistyle;

namespace {
// Reads the dynamic property "dc.ctrlId"; a widget without it gives 0.
int ControlId(const QWidget* w) { return w->property("dc.ctrlId").toInt(); }
}  // namespace

CStyleStatic::CStyleStatic(QWidget* parent)
    : QLabel(parent),
      m_crText(GetSysColor(COLOR_WINDOWTEXT)),
      m_crFace(GetSysColor(COLOR_BTNFACE)),
      m_timers(this, [this](std::uintptr_t id) { OnTimer(id); }) {
    // Plain text only: a label never becomes a clickable rich-text link.
    setTextFormat(Qt::PlainText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    // The description starts from the current font, so later calls that change one field, such as
    // the face name or the angle, keep the rest.
    m_lf = LogFontFromQFont(font());
    m_font = font();
}

CStyleStatic::~CStyleStatic() = default;

void CStyleStatic::PreSubclassWindow() {
    m_lf = LogFontFromQFont(font());
    ReconstructFont();
}

void CStyleStatic::SetStaticStyle(unsigned style) {
    m_style = style;
    update();
}

void CStyleStatic::ReconstructFont() {
    m_font = FontFromLogFont(m_lf);
    setFont(m_font);
    update();
}

void CStyleStatic::UpdateSurface() {
    // The label is redrawn at once, and the parent redraws the area under it so a transparent
    // label does not keep stale pixels behind it.
    repaint();
    if (QWidget* p = parentWidget()) p->update(geometry());
}

void CStyleStatic::SetFontStyle(int size, int /*unused*/, int weight, int italic) {
    m_lf = MakeStyleLogFont(size, weight, italic);
    ReconstructFont();
    UpdateSurface();
}

void CStyleStatic::SetBkColor(COLORREF colour, COLORREF gradientEnd, bool gradient) {
    m_crBk = colour;
    m_crGradientEnd = gradientEnd;
    m_bGradient = gradient ? 1 : 0;
    // A gradient disables the solid brush; a solid colour enables it, so paintEvent fills with
    // m_crBk instead of the face colour.
    m_bHasBkBrush = !gradient;
    UpdateSurface();
}

void CStyleStatic::SetTextColor(COLORREF colour) {
    m_crText = colour;
    UpdateSurface();
}

void CStyleStatic::SetText3DColor(COLORREF colour) {
    m_cr3DHilite = colour;
    UpdateSurface();
}

void CStyleStatic::SetFont3D(bool on, bool raised) {
    m_b3DText = on ? 1 : 0;
    m_b3DRaised = raised ? 1 : 0;
    UpdateSurface();
}

void CStyleStatic::SetFontIndirect(const UiLogFont& lf) {
    m_lf = lf;
    ReconstructFont();
    UpdateSurface();
}

void CStyleStatic::SetFontName(const std::wstring& faceName, std::uint8_t charSet) {
    m_lf.lfCharSet = charSet;
    // Face names are cut to 31 characters.
    m_lf.lfFaceName = faceName.substr(0, 31);
    ReconstructFont();
    UpdateSurface();
}

void CStyleStatic::SetRotationAngle(int degrees, bool on) {
    // Escapement is in tenths of a degree, so 90 degrees is stored as 900.
    m_lf.lfEscapement = m_lf.lfOrientation = degrees * 10;
    m_bRotation = on ? 1 : 0;
    ReconstructFont();
    UpdateSurface();
}

void CStyleStatic::SetText(const std::wstring& text) {
    setText(QString::fromStdWString(text));
    UpdateSurface();
}

void CStyleStatic::SetTransparent(bool on) {
    m_bTransparent = on ? 1 : 0;
    m_exStyle |= WS_EX_TRANSPARENT;
    UpdateSurface();
}

void CStyleStatic::SetBorder(bool on) {
    setFrameStyle(on ? (QFrame::Box | QFrame::Plain) : QFrame::NoFrame);
}

void CStyleStatic::SetSunken(bool on) {
    m_exStyle = on ? (m_exStyle | WS_EX_STATICEDGE) : (m_exStyle & ~WS_EX_STATICEDGE);
    setFrameStyle(on ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
}

void CStyleStatic::SetHyperLink(const std::wstring& link) { m_strLink = link; }

void CStyleStatic::SetHyperLinkMode(bool on, bool notifyParent) {
    m_nLinkType = on ? 1 : 0;
    m_bNotifyParent = notifyParent ? 1 : 0;
    // Link mode turns the notify style bit on; turning it off clears the bit.
    m_style = m_nLinkType ? (m_style | SS_NOTIFY) : (m_style & ~SS_NOTIFY);
}

void CStyleStatic::SetMailLink(bool on, bool notifyParent) {
    m_nLinkType = on ? 2 : 0;
    m_bNotifyParent = notifyParent ? 1 : 0;
    m_style = m_nLinkType ? (m_style | SS_NOTIFY) : (m_style & ~SS_NOTIFY);
}

void CStyleStatic::SetLinkCursor(const QCursor& cursor) {
    m_hLinkCursor = cursor;
    setCursor(cursor);
}

void CStyleStatic::FlashText(bool on) {
    // Any running flash timer is stopped first, so only one ID_TIMER_FLASH runs; each new flash
    // begins in phase 0.
    if (m_bTimerOn) m_timers.Kill(ID_TIMER_FLASH);
    if (on) {
        m_bFlashState = 0;
        m_bTimerOn = 1;
        m_timers.Set(ID_TIMER_FLASH, kFlashPeriodMs);
        m_nFlashType = 1;
    } else {
        m_bTimerOn = 0;
        m_nFlashType = 0;
    }
}

void CStyleStatic::FlashBackground(bool on) {
    if (m_bTimerOn) m_timers.Kill(ID_TIMER_FLASH);
    if (on) {
        m_bFlashState = 0;
        m_bTimerOn = 1;
        m_timers.Set(ID_TIMER_FLASH, kFlashPeriodMs);
        m_nFlashType = 2;
    } else {
        m_bTimerOn = 0;
    }
}

void CStyleStatic::OnTimer(std::uintptr_t id) {
    if (id != ID_TIMER_FLASH) return;
    // Each tick flips the phase and repaints, so text shows and hides on alternate periods.
    m_bFlashState = !m_bFlashState;
    UpdateSurface();
}

void CStyleStatic::changeEvent(QEvent* event) {
    // The system colours changed: the face brush follows.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        m_crFace = GetSysColor(COLOR_BTNFACE);
    QLabel::changeEvent(event);
}

void CStyleStatic::mousePressEvent(QMouseEvent* event) {
    if (m_bNotifyParent) {
        // A click is reported to the parent with the control id, and then no link target is built.
        emit notifyParent(ControlId(this), kNotifyClickCode);
    } else if (m_nLinkType == 1 || m_nLinkType == 2) {
        // A mail link targets "mailto:" plus the label text; a hyperlink targets the stored link,
        // or the label text when none is stored. The target is only written to the debug output.
        const std::wstring target = m_nLinkType == 2 ? L"mailto:" + text().toStdWString()
                                    : m_strLink.empty() ? text().toStdWString()
                                                        : m_strLink;
        ReportDebugMsg(L"%s -> Link not opened: %s\n", L"CStyleStatic::OnLButtonDown", target);
    }
    QLabel::mousePressEvent(event);
}

unsigned CStyleStatic::TextFormat(unsigned staticStyle, const std::wstring& text) {
    unsigned format;
    // Word wrapping is chosen by the alignment type: left, centre and right wrap, and every other
    // type draws on one unwrapped line at the left.
    switch (staticStyle & SS_TYPEMASK) {
        case SS_LEFT: format = DT_LEFT | DT_WORDBREAK; break;
        case SS_CENTER: format = DT_CENTER | DT_WORDBREAK; break;
        case SS_RIGHT: format = DT_RIGHT | DT_WORDBREAK; break;
        default: format = DT_LEFT; break;  // SS_LEFTNOWORDWRAP and every other type
    }
    if (text.find(L'\t') != std::wstring::npos) format |= DT_EXPANDTABS;
    if (staticStyle & SS_CENTERIMAGE) {
        // A centred image replaces the format built so far, tab expansion and wrapping included.
        // Text without "\r\n" also becomes vertically centred on one line.
        format = DT_CENTER;
        if (text.find(L"\r\n") == std::wstring::npos) format |= DT_VCENTER | DT_SINGLELINE;
    }
    return format;
}

std::vector<CStyleStatic::GradientBand> CStyleStatic::GradientBands(int left, int right, COLORREF from, COLORREF to,
                                                                    int steps) {
    const int width = right - left;
    // Bands are never narrower than a pixel: from 0 to 50 with 100 steps gives 50 one-pixel bands.
    steps = std::min(steps, width);
    const int d = std::max(steps, 1);
    // Colours advance in fixed point with 8 fraction bits: black to pure red over 50 steps adds
    // 65280 / 50 = 1305 per band, so the last band's red is 49 * 1305 / 256 = 249.
    const int inc[3] = {(GetRValue(to) - GetRValue(from)) * 256 / d, (GetGValue(to) - GetGValue(from)) * 256 / d,
                        (GetBValue(to) - GetBValue(from)) * 256 / d};
    int value[3] = {GetRValue(from) * 256, GetGValue(from) * 256, GetBValue(from) * 256};
    const int bandWidth = width / d;
    std::vector<GradientBand> bands;
    int x = left;
    for (int i = 0; i < steps; ++i) {
        // The last band reaches right, taking any remainder of the division. Zero or negative
        // width gives no bands.
        const int bandRight = (i == steps - 1) ? right : x + bandWidth;
        bands.push_back({x, bandRight, RGB(value[0] / 256, value[1] / 256, value[2] / 256)});
        x = bandRight;
        for (int k = 0; k < 3; ++k) value[k] += inc[k];
    }
    return bands;
}

void CStyleStatic::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect rc = contentsRect();
    const std::wstring text = this->text().toStdWString();

    if (!m_bTransparent) {
        if (m_bGradient) {
            p.setPen(Qt::NoPen);
            // The gradient runs left to right over the contents rectangle in up to 100 bands.
            for (const GradientBand& b : GradientBands(rc.left(), rc.left() + rc.width(), m_crBk, m_crGradientEnd, 100))
                p.fillRect(QRect(QPoint(b.left, rc.top()), QPoint(b.right, rc.bottom())), ToQColor(b.colour));
        } else {
            // Without a solid brush the system face colour fills the background.
            p.fillRect(rc, ToQColor(m_bHasBkBrush ? m_crBk : m_crFace));
        }
    }

    COLORREF textColour = m_crText;
    // The hidden half of a text flash: the text in the background's colour.
    if (m_nFlashType == 1 && m_bFlashState == 0) textColour = m_bHasBkBrush ? m_crBk : 0;
    p.setFont(m_font);
    p.setPen(ToQColor(textColour));

    const unsigned format = TextFormat(m_style, text);
    int flags = (format & DT_CENTER) ? Qt::AlignHCenter : (format & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    flags |= (format & DT_VCENTER) ? Qt::AlignVCenter : Qt::AlignTop;
    if (format & DT_WORDBREAK) flags |= Qt::TextWordWrap;
    if (format & DT_EXPANDTABS) flags |= Qt::TextExpandTabs;
    QString drawn = QString::fromStdWString(text);
    // "\r\n" is reduced to "\n" so Qt breaks the line once, and single-line formats turn every
    // remaining break into a space.
    drawn.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (format & DT_SINGLELINE) drawn.replace('\n', ' ');

    if (m_bRotation) {
        p.save();
        p.translate(rc.center());
        p.rotate(-m_lf.lfEscapement / 10.0);
        // Rotated text is drawn from the centre with no alignment, wrapping or 3D effect; the
        // negative angle turns it counter-clockwise.
        p.drawText(QPointF(0, 0), drawn);
        p.restore();
    } else {
        p.drawText(rc, flags, drawn);
        if (m_b3DText) {
            // A raised shadow is offset one pixel right and down, a sunken one one pixel left and
            // up; it is drawn over the main text.
            const int off = m_b3DRaised ? 1 : -1;
            p.setPen(ToQColor(m_cr3DHilite));
            p.drawText(rc.translated(off, off), flags, drawn);
        }
    }
    // The frame is drawn last so it stays on top of the background and text.
    drawFrame(&p);
}
