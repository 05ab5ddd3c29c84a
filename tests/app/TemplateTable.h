#pragma once
// A dialog template checked against a table typed from its resource: every control with
// its id, symbolic name, place and size in dialog units, so that a mistyped coordinate, a
// wrong id or a missing or extra control fails the test with what differs.
//     const std::vector<apptest::TemplateRow> rows = {
//         {1013, "IDC_STATIC_CONFIG_PATH", 12, 12, 77, 11},
//         ...
//     };
//     const QStringList diff = apptest::TemplateDifferences(IDD_UPDATE_INFO, 596, 274, rows);
//     QVERIFY2(diff.isEmpty(), qPrintable(diff.join('\n')));
#include <QString>
#include <QStringList>
#include <QWidget>
#include <set>
#include <string>
#include <vector>

#include "app/UiDialog.h"
#include "app/UiDialogUnits.h"
#include "app/UiTemplates.h"

namespace apptest {

struct TemplateRow {
    int id;
    const char* name;
    int x, y, cx, cy;  // dialog units
};

namespace detail {
inline QString Rect(int x, int y, int cx, int cy) {
    return QStringLiteral("%1,%2 %3x%4").arg(x).arg(y).arg(cx).arg(cy);
}
}  // namespace detail

// Every difference between template dialogId (cx x cy dialog units) and the rows; empty
// when they agree.
inline QStringList TemplateDifferences(int dialogId, int cx, int cy, const std::vector<TemplateRow>& rows) {
    QStringList out;
    const UiDialogTemplate* t = FindDialogTemplate(dialogId);
    if (!t) return {QStringLiteral("no template %1").arg(dialogId)};
    if (t->cx != cx || t->cy != cy)
        out << QStringLiteral("template %1: %2x%3, the table says %4x%5")
                   .arg(dialogId)
                   .arg(t->cx)
                   .arg(t->cy)
                   .arg(cx)
                   .arg(cy);
    std::set<std::string> named;
    for (const TemplateRow& row : rows) {
        named.insert(row.name);
        const UiControlSpec* c = t->Find(std::string(row.name));
        if (!c) {
            out << QStringLiteral("%1: missing").arg(QLatin1String(row.name));
            continue;
        }
        if (c->id != row.id)
            out << QStringLiteral("%1: id %2, the table says %3").arg(QLatin1String(row.name)).arg(c->id).arg(row.id);
        if (c->x != row.x || c->y != row.y || c->cx != row.cx || c->cy != row.cy)
            out << QStringLiteral("%1: %2, the table says %3")
                       .arg(QLatin1String(row.name), detail::Rect(c->x, c->y, c->cx, c->cy),
                            detail::Rect(row.x, row.y, row.cx, row.cy));
    }
    for (const UiControlSpec& c : t->controls)
        if (!named.count(c.name)) out << QStringLiteral("%1: not in the table").arg(QString::fromStdString(c.name));
    return out;
}

// Every control of a created dialog that is not where its row puts it: its top-left
// corner in pixels (a page may size a control to its content, but never moves it).
inline QStringList PlacementDifferences(const UiDialog& dialog, const std::vector<TemplateRow>& rows) {
    QStringList out;
    for (const TemplateRow& row : rows) {
        const QWidget* w = dialog.findChild<QWidget*>(QLatin1String(row.name));
        if (!w) {
            out << QStringLiteral("%1: no widget").arg(QLatin1String(row.name));
            continue;
        }
        const QPoint expected = MapDialogRect(UiRect::FromXywh(row.x, row.y, row.cx, row.cy)).ToQRect().topLeft();
        if (w->pos() != expected)
            out << QStringLiteral("%1: at %2,%3 px, the table puts it at %4,%5 px")
                       .arg(QLatin1String(row.name))
                       .arg(w->pos().x())
                       .arg(w->pos().y())
                       .arg(expected.x())
                       .arg(expected.y());
        if (GetDlgCtrlID(w) != row.id)
            out << QStringLiteral("%1: control id %2, the table says %3")
                       .arg(QLatin1String(row.name))
                       .arg(GetDlgCtrlID(w))
                       .arg(row.id);
    }
    return out;
}

}  // namespace apptest
