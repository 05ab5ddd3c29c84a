#pragma once
// UiStatusBar: a status bar of fixed panes, docked at the bottom of its dialog with a
// top border (the dialog places it, see UiDialog::RepositionBars).  Panes lie side by
// side from the left edge, each as wide as its pane information says; the whole bar is at
// least its minimum height.  UiProgressCtrl is the progress bar a dialog puts inside a pane.
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <string>
#include <vector>

#include "app/UiDialogUnits.h"

inline constexpr unsigned SBPS_NORMAL = 0x0000;
inline constexpr unsigned SBPS_NOBORDERS = 0x0100;
inline constexpr unsigned SBPS_STRETCH = 0x0800;  // takes the width left over

class UiStatusBar : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTopBorder = 2;
    static constexpr int kDefaultHeight = 20;

    explicit UiStatusBar(QWidget* parent = nullptr);

    // One pane per id, in order (their texts start empty).
    bool SetIndicators(const std::vector<unsigned>& ids);
    int GetCount() const { return static_cast<int>(panes_.size()); }
    void SetPaneInfo(int index, unsigned id, unsigned style, int width);
    void GetPaneInfo(int index, unsigned& id, unsigned& style, int& width) const;
    bool SetPaneText(int index, const std::wstring& text);
    std::wstring GetPaneText(int index) const;
    // A pane's rectangle in the bar's coordinates (empty for an unknown pane).
    UiRect GetItemRect(int index) const;
    void SetMinHeight(int height);
    // The height the bar takes when docked.
    int BarHeight() const;
    // Places the panes again (after the bar was moved or resized).
    void RecalcLayout();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    struct Pane {
        unsigned id = 0;
        unsigned style = SBPS_NORMAL;
        int width = 0;
        QLabel* label = nullptr;
    };

    std::vector<Pane> panes_;
    int minHeight_ = kDefaultHeight;
};

class UiProgressCtrl : public QProgressBar {
    Q_OBJECT
public:
    explicit UiProgressCtrl(QWidget* parent = nullptr);
    // Creates it at rect (parent coordinates) with the control id; smooth, no text.
    bool Create(const UiRect& rect, QWidget* parent, int id);
    void SetRange(int lower, int upper);
    // Returns the previous position.
    int SetPos(int pos);
    int GetPos() const { return value(); }
};
