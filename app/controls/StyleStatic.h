#pragma once
// CStyleStatic: a label that paints itself.  The pages use it in its default look (no
// background of its own, text in the window-text colour) with the one font of the pages
// (SetFontStyle); colours, gradients, flashing, 3D and rotated text and links exist for
// completeness and no page turns them on.  A link click never launches anything: there is
// no shell here to hand a link to, so the click is logged and otherwise ignored.
#include <QCursor>
#include <QFont>
#include <QLabel>
#include <optional>
#include <string>
#include <vector>

#include "app/UiTimer.h"
#include "app/controls/ColorRef.h"
#include "app/controls/StyleFont.h"

class CStyleStatic : public QLabel {
    Q_OBJECT
public:
    static constexpr std::uintptr_t ID_TIMER_FLASH = 1;
    static constexpr unsigned kFlashPeriodMs = 500;
    static constexpr unsigned kNotifyClickCode = 0x8200;

    explicit CStyleStatic(QWidget* parent = nullptr);
    ~CStyleStatic() override;

    // Takes the control's current font as the label's own (run once the control exists
    // with its dialog's font; the dialog does this for its template's labels).
    void PreSubclassWindow();

    // The static-control type and flags (uistyle::SS_...), as the template gives them.
    void SetStaticStyle(unsigned style);
    unsigned StaticStyle() const { return m_style; }

    void SetFontStyle(int size, int unused, int weight, int italic);

    // What no page calls.
    void SetBkColor(COLORREF colour, COLORREF gradientEnd = 0, bool gradient = false);
    void SetTextColor(COLORREF colour);
    void SetText3DColor(COLORREF colour);
    void SetFont3D(bool on, bool raised = false);
    void SetFontIndirect(const UiLogFont& lf);
    void SetFontName(const std::wstring& faceName, std::uint8_t charSet = ANSI_CHARSET);
    void SetRotationAngle(int degrees, bool on);
    void SetText(const std::wstring& text);
    void SetTransparent(bool on);
    void SetBorder(bool on);
    void SetSunken(bool on);
    void SetHyperLink(const std::wstring& link);
    void SetHyperLinkMode(bool on, bool notifyParent = false);
    void SetMailLink(bool on, bool notifyParent = false);
    void SetLinkCursor(const QCursor& cursor);
    void FlashText(bool on);
    void FlashBackground(bool on);

    // State, for the dialogs and tests.
    COLORREF TextColor() const { return m_crText; }
    bool IsTransparent() const { return m_bTransparent != 0; }
    const UiLogFont& LogFont() const { return m_lf; }
    int LinkType() const { return m_nLinkType; }
    int FlashType() const { return m_nFlashType; }
    bool FlashState() const { return m_bFlashState != 0; }
    UiTimerSet& Timers() { return m_timers; }

    // The text-drawing format of a label of this style and text (uistyle::DT_...).
    static unsigned TextFormat(unsigned staticStyle, const std::wstring& text);

    struct GradientBand {
        int left = 0;   // the band's fill runs from left to right + 1 (one pixel of overlap)
        int right = 0;
        COLORREF colour = 0;
        bool operator==(const GradientBand&) const = default;
    };
    // The bands of a gradient from `from` at `left` to `to` at `right`.
    static std::vector<GradientBand> GradientBands(int left, int right, COLORREF from, COLORREF to, int steps);

signals:
    // A click while the label notifies its parent instead of following a link.
    void notifyParent(int controlId, unsigned code);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void ReconstructFont();
    void UpdateSurface();
    void OnTimer(std::uintptr_t id);

    COLORREF m_crText;
    COLORREF m_cr3DHilite = 0xFFFFFF;
    COLORREF m_crGradientEnd = 0;
    COLORREF m_crBk = 0;
    std::optional<QCursor> m_hLinkCursor;
    COLORREF m_crFace;          // the face brush: the background without a brush of its own
    bool m_bHasBkBrush = false;  // a solid background brush of m_crBk exists
    UiLogFont m_lf;
    QFont m_font;
    int m_bFlashState = 0;
    int m_bTimerOn = 0;
    int m_bTransparent = 1;
    int m_b3DText = 0;
    int m_bNotifyParent = 0;
    int m_bRotation = 0;
    int m_nFlashType = 0;
    int m_nLinkType = 0;
    int m_b3DRaised = 0;
    int m_bGradient = 0;
    std::wstring m_strLink;
    unsigned m_style = 0;
    unsigned m_exStyle = 0;
    UiTimerSet m_timers;
};
