#pragma once
// Icons by resource id.  Our own images live in resources/icons (drawn by
// resources/tools/make_icons.cpp); each button that speaks has a pair, the first for
// English and the second for Chinese, and the pages pick by the language index
// (CDriveCraftsDlg::m_nLanguageId: 1 when the interface language is 2052, else 0).
#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <vector>

// An icon as the pages hold it (the original's icon handle): a null icon when the load
// failed.  Values: nothing to release.
struct UiIcon {
    int id = 0;
    QPixmap pixmap;

    bool IsNull() const { return pixmap.isNull(); }
    QSize Size() const { return pixmap.size(); }
    QIcon ToQIcon() const { return IsNull() ? QIcon() : QIcon(pixmap); }
};

// The error a failed load leaves, as the original platform numbers it.
inline constexpr unsigned long kErrorResourceNameNotFound = 1814;

// Loads icon `id` at the size its image was drawn; a null icon for an id the program has
// no image for, with UiGetLastError() then kErrorResourceNameNotFound (0 after a
// successful load).  The error is kept per thread.
UiIcon LoadIconResource(int id);
unsigned long UiGetLastError();

// 0 (English) or 1 (Chinese) for a Windows language id: 1 only for 2052.
int UiLanguageIndex(std::uint16_t languageId);

// Every icon id the program has an image for, in id order.
std::vector<int> AllIconIds();
