#pragma once
// CButtonST: the icon button of the pages.  It shows its icon centred (greyed while
// disabled) and, without an icon, its text, so a button whose icon failed to load can
// still be read.  Flat by default: the frame shows only while the mouse is over it or it
// is pressed.  Drawn transparent, it paints no background of its own, so the page shows
// through around the icon.
//     btn->DrawTransparent(true);
//     btn->SetIcon(m_hIconCleanSmart[languageIndex]);
//     btn->SizeToContent();
#include <QPushButton>
#include <string>

#include "app/UiIcons.h"

class CButtonST : public QPushButton {
    Q_OBJECT
public:
    // The space between the icon and the button's edge on every side.
    static constexpr int kImageMargin = 3;

    explicit CButtonST(QWidget* parent = nullptr);

    void SetIcon(const UiIcon& icon);
    void SetIcon(int iconId);  // loads it; a failed load leaves the button without an icon
    int GetIconId() const { return m_icon.IsNull() ? 0 : m_icon.id; }
    bool HasIcon() const { return !m_icon.IsNull(); }

    void DrawTransparent(bool repaint = false);
    bool IsDrawTransparent() const { return m_bDrawTransparent; }
    void SetFlat(bool flat = true, bool repaint = true);
    bool IsFlat() const { return m_bIsFlat; }
    void DrawBorder(bool enable = true, bool repaint = true);
    void SetTooltipText(const std::wstring& text);
    // Resizes the button to its icon and the margins (nothing without an icon).
    void SizeToContent();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    UiIcon m_icon;
    bool m_bIsFlat = true;
    bool m_bDrawBorder = true;
    bool m_bDrawTransparent = false;
};
