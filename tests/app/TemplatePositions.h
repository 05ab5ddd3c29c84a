#pragma once
// Template positions against a table written from the dialogs' descriptions: every
// control of the template is in the table with its id, x, y, width and height in dialog
// units, and a dialog made from the template puts each widget on that rectangle.  The
// helpers return the differences, one line each, so a failing check names every
// mistyped coordinate at once.
#include <QWidget>
#include <string>
#include <vector>

#include "app/UiDialog.h"
#include "app/UiDialogUnits.h"
#include "app/UiTemplates.h"

namespace apptest {

// A control's place as described.  `name` finds a control that has no id (IDC_STATIC);
// kNotGiven stands for a width or height the description leaves open.
struct ControlPosition {
    int id;
    std::string name;
    int x, y, cx, cy;
};
inline constexpr int kNotGiven = -1;

inline const UiControlSpec* FindSpec(const UiDialogTemplate& t, const ControlPosition& p) {
    return p.name.empty() ? t.Find(p.id) : t.Find(p.name);
}

inline std::string PositionLabel(const ControlPosition& p) {
    return p.name.empty() ? std::to_string(p.id) : p.name;
}

// The template's size and each control's id and rectangle against the table; a control
// of the template that the table leaves out is a difference too.
inline std::vector<std::string> TemplatePositionMismatches(int dialogId, int cx, int cy,
                                                           const std::vector<ControlPosition>& table) {
    std::vector<std::string> out;
    const UiDialogTemplate* t = FindDialogTemplate(dialogId);
    if (!t) return {"no template " + std::to_string(dialogId)};
    if (t->cx != cx || t->cy != cy)
        out.push_back("size " + std::to_string(t->cx) + " x " + std::to_string(t->cy) + ", expected " +
                      std::to_string(cx) + " x " + std::to_string(cy));
    auto field = [&](const ControlPosition& p, const char* what, int actual, int expected) {
        if (expected != kNotGiven && actual != expected)
            out.push_back(PositionLabel(p) + " " + what + " " + std::to_string(actual) + ", expected " +
                          std::to_string(expected));
    };
    for (const ControlPosition& p : table) {
        const UiControlSpec* c = FindSpec(*t, p);
        if (!c) {
            out.push_back(PositionLabel(p) + " missing");
            continue;
        }
        field(p, "id", c->id, p.id);
        field(p, "x", c->x, p.x);
        field(p, "y", c->y, p.y);
        field(p, "width", c->cx, p.cx);
        field(p, "height", c->cy, p.cy);
    }
    if (t->controls.size() != table.size())
        out.push_back(std::to_string(t->controls.size()) + " controls, the table has " + std::to_string(table.size()));
    return out;
}

// The widgets of a dialog made from the template (not yet moved by its own code) stand on
// their rectangles, converted from dialog units.
inline std::vector<std::string> WidgetPositionMismatches(const UiDialog& dlg, const std::vector<ControlPosition>& table) {
    std::vector<std::string> out;
    const UiDialogTemplate* t = dlg.Template();
    if (!t) return {"dialog without a template"};
    for (const ControlPosition& p : table) {
        const UiControlSpec* c = FindSpec(*t, p);
        const QWidget* w = c ? dlg.findChild<QWidget*>(QString::fromStdString(c->name)) : nullptr;
        if (!w) {
            out.push_back(PositionLabel(p) + " has no widget");
            continue;
        }
        const QRect expected = MapDialogRect(UiRect::FromXywh(c->x, c->y, c->cx, c->cy)).ToQRect();
        const bool positionOnly = p.cx == kNotGiven || p.cy == kNotGiven;
        if (positionOnly ? w->pos() != expected.topLeft() : w->geometry() != expected)
            out.push_back(PositionLabel(p) + " widget at " + std::to_string(w->x()) + "," + std::to_string(w->y()) +
                          " " + std::to_string(w->width()) + "x" + std::to_string(w->height()));
    }
    return out;
}

inline std::string JoinLines(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

}  // namespace apptest
