/*
 * Maps the system colour indexes onto the application palette's Active group and packs the result
 * as a COLORREF.
 */
#include "app/controls/ColorRef.h"

#include <QApplication>
#include <QPalette>

COLORREF GetSysColor(int index) {
    const QPalette pal = QApplication::palette();
    switch (index) {
        case COLOR_WINDOW: return FromQColor(pal.color(QPalette::Active, QPalette::Base));
        case COLOR_WINDOWTEXT: return FromQColor(pal.color(QPalette::Active, QPalette::WindowText));
        case COLOR_HIGHLIGHT: return FromQColor(pal.color(QPalette::Active, QPalette::Highlight));
        case COLOR_HIGHLIGHTTEXT: return FromQColor(pal.color(QPalette::Active, QPalette::HighlightedText));
        case COLOR_BTNFACE: return FromQColor(pal.color(QPalette::Active, QPalette::Button));
        // An index without a mapping gives 0, which is black.
        default: return 0;
    }
}
