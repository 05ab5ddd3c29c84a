/*
 * Holds every dialog template as data, one builder function per dialog. AllDialogTemplates gathers
 * them once, sorted by id, for lookup by dialog id and then by control id or name. Each builder
 * fills the header in declaration order (id, name, cx, cy, child, sizable, minimizeBox, caption)
 * and then sets the control rows. The bad-block count page builds its grid in loops. Returned
 * pointers point into a function-local static vector, so they stay valid for the whole run.
 */
#include "app/UiTemplates.h"

#include <algorithm>

#include "app/UiResource.h"
#include "app/UiStyles.h"
#include "platform/wformat.h"

using namespace uistyle;
using K = UiControlKind;

// Several rows share IDC_STATIC, so asking for IDC_STATIC never matches and returns null; such
// rows are found by name. Otherwise the first row with the id wins.
const UiControlSpec* UiDialogTemplate::Find(int controlId) const {
    for (const auto& c : controls)
        if (c.id == controlId && controlId != IDC_STATIC) return &c;
    return nullptr;
}

// A linear scan that returns the first row with the name, or null.
const UiControlSpec* UiDialogTemplate::Find(const std::string& controlName) const {
    for (const auto& c : controls)
        if (c.name == controlName) return &c;
    return nullptr;
}

namespace {

// For fields the user reads but does not type into; long text scrolls sideways.
constexpr unsigned kReadOnlyField = ES_READONLY | ES_AUTOHSCROLL;

UiDialogTemplate AboutBox() {
    // A window of its own, 170 x 62 units, neither sizable nor minimizable. The icon row's last
    // value is its iconId.
    UiDialogTemplate t{IDD_ABOUTBOX, "IDD_ABOUTBOX", 170, 62, false, false, false, L"About DriveCrafts", {}};
    t.controls = {
        {IDC_STATIC, "IDC_STATIC_ICON", K::Icon, 14, 14, 21, 20, L"", SS_ICON, IDR_MAINFRAME},
        {IDC_STATIC, "IDC_STATIC_VERSION", K::Static, 42, 14, 114, 8, L"DriveCrafts, Version 1.0", SS_NOPREFIX},
        {1, "IDOK", K::Button, 113, 41, 50, 14, L"OK", BS_DEFPUSHBUTTON | WS_GROUP},
    };
    return t;
}

UiDialogTemplate MainDialog() {
    // The main window is sizable and has a minimize box. The tab row fills most of the area below
    // the device fields.
    UiDialogTemplate t{IDD_DRIVECRAFTS_DIALOG, "IDD_DRIVECRAFTS_DIALOG", 607, 379, false, true, true, L"", {}};
    t.controls = {
        {IDC_STATIC_DEVICE_LIST, "IDC_STATIC_DEVICE_LIST", K::StyleStatic, 5, 11, 58, 8, L"", SS_RIGHT},
        {IDC_COMBO_DEVICE, "IDC_COMBO_DEVICE", K::StyleComboBox, 66, 7, 293, 151, L"", CBS_DROPDOWNLIST | WS_VSCROLL},
        {IDC_BUTTON_SCAN, "IDC_BUTTON_SCAN", K::IconButton, 365, 6, 27, 23, L""},
        {IDC_CHECK_SELECT_ALL, "IDC_CHECK_SELECT_ALL", K::CheckBox, 409, 10, 53, 10, L"SELECT ALL", BS_AUTOCHECKBOX},
        {IDC_STATIC_MODEL_NAME, "IDC_STATIC_MODEL_NAME", K::StyleStatic, 0, 32, 63, 8, L"", SS_LEFT},
        {IDC_EDIT_MODEL_NAME, "IDC_EDIT_MODEL_NAME", K::StyleEdit, 66, 31, 147, 12, L"", kReadOnlyField},
        {IDC_STATIC_CAPACITY, "IDC_STATIC_CAPACITY", K::StyleStatic, 218, 32, 48, 8, L"", SS_LEFT},
        {IDC_EDIT_CAPACITY, "IDC_EDIT_CAPACITY", K::StyleEdit, 268, 31, 86, 12, L"", kReadOnlyField},
        {IDC_STATIC_FW_VERSION, "IDC_STATIC_FW_VERSION", K::StyleStatic, 362, 32, 44, 8, L"", SS_LEFT},
        {IDC_EDIT_FW_VERSION, "IDC_EDIT_FW_VERSION", K::StyleEdit, 409, 32, 86, 12, L"", kReadOnlyField},
        {IDC_STATIC_SERIAL_NUMBER, "IDC_STATIC_SERIAL_NUMBER", K::StyleStatic, 0, 48, 63, 8, L"", SS_LEFT},
        {IDC_EDIT_SERIAL_NUMBER, "IDC_EDIT_SERIAL_NUMBER", K::StyleEdit, 66, 48, 147, 12, L"", kReadOnlyField},
        {IDC_STATIC_DRIVER, "IDC_STATIC_DRIVER", K::StyleStatic, 218, 49, 48, 8, L"", SS_LEFT},
        {IDC_EDIT_DRIVER, "IDC_EDIT_DRIVER", K::StyleEdit, 268, 48, 86, 12, L"", kReadOnlyField},
        {IDC_TAB_TOOL, "IDC_TAB_TOOL", K::Tab, 1, 76, 596, 284, L""},
    };
    return t;
}

UiDialogTemplate ToolsPage() {
    // child is true: this and the following pages are placed inside another window, not shown
    // alone.
    UiDialogTemplate t{IDD_CLEAN_SMART, "IDD_CLEAN_SMART", 309, 176, true, false, false, L"", {}};
    t.controls = {
        {IDC_BUTTON_CLEAN_SMART, "IDC_BUTTON_CLEAN_SMART", K::IconButton, 25, 25, 36, 30, L""},
        {IDC_BUTTON_SECURITY_ERASE, "IDC_BUTTON_SECURITY_ERASE", K::IconButton, 70, 25, 36, 30, L""},
    };
    return t;
}

UiDialogTemplate UpdateInfoPage() {
    UiDialogTemplate t{IDD_UPDATE_INFO, "IDD_UPDATE_INFO", 596, 274, true, false, false, L"", {}};
    t.controls = {
        {IDC_STATIC_CONFIG_PATH, "IDC_STATIC_CONFIG_PATH", K::StyleStatic, 12, 12, 77, 11, L"Config Path", SS_RIGHT},
        {IDC_EDIT_CONFIG_PATH, "IDC_EDIT_CONFIG_PATH", K::StyleEdit, 93, 10, 259, 13, L"", ES_AUTOHSCROLL},
        {IDC_BUTTON_BROWSE_CONFIG, "IDC_BUTTON_BROWSE_CONFIG", K::IconButton, 359, 8, 28, 14, L"Browse"},
        {IDC_BUTTON_SAVE_CONFIG, "IDC_BUTTON_SAVE_CONFIG", K::IconButton, 388, 8, 28, 14, L"Save"},
        {IDC_BUTTON_SAVE_AS_CONFIG, "IDC_BUTTON_SAVE_AS_CONFIG", K::IconButton, 417, 8, 28, 14, L"Save As"},
        {IDC_BUTTON_UPDATE, "IDC_BUTTON_UPDATE", K::IconButton, 446, 8, 28, 14, L"Update"},
        {IDC_STATIC_MODEL_NAME, "IDC_STATIC_MODEL_NAME", K::StyleStatic, 12, 27, 77, 11, L"Model Name", SS_RIGHT},
        {IDC_EDIT_MODEL_NAME, "IDC_EDIT_MODEL_NAME", K::StyleEdit, 93, 25, 259, 13, L"", ES_AUTOHSCROLL},
        {IDC_STATIC_SERIAL_NUMBER, "IDC_STATIC_SERIAL_NUMBER", K::StyleStatic, 12, 42, 77, 11, L"Serial Number", SS_RIGHT},
        {IDC_EDIT_SERIAL_NUMBER, "IDC_EDIT_SERIAL_NUMBER", K::StyleEdit, 93, 40, 259, 13, L"", ES_AUTOHSCROLL},
        {IDC_STATIC_FW_VERSION, "IDC_STATIC_FW_VERSION", K::StyleStatic, 12, 57, 77, 11, L"FW Version", SS_RIGHT},
        {IDC_EDIT_FW_VERSION, "IDC_EDIT_FW_VERSION", K::StyleEdit, 93, 55, 259, 13, L"", ES_AUTOHSCROLL},
        {IDC_LIST_DEVICE, "IDC_LIST_DEVICE", K::ListView, 5, 73, 582, 190, L"", LVS_REPORT},
    };
    return t;
}

// This page uses the plain Static, Edit and Button kinds rather than the styled ones the other
// pages use.
UiDialogTemplate FwLogPage() {
    UiDialogTemplate t{IDD_FW_LOG, "IDD_FW_LOG", 427, 176, true, false, false, L"", {}};
    t.controls = {
        {IDC_STATIC_DUMP_PATH, "IDC_STATIC_DUMP_PATH", K::Static, 13, 19, 77, 11, L"Dump Path", SS_RIGHT},
        {IDC_EDIT_DUMP_PATH, "IDC_EDIT_DUMP_PATH", K::Edit, 93, 15, 259, 16, L"", ES_AUTOHSCROLL},
        {IDC_BUTTON_BROWSE, "IDC_BUTTON_BROWSE", K::Button, 356, 16, 28, 14, L"Browse"},
        {IDC_BUTTON_DUMP, "IDC_BUTTON_DUMP", K::Button, 387, 16, 28, 14, L"Dump"},
    };
    return t;
}

UiDialogTemplate BadBlockPage() {
    // Two tabs of 263 x 168 units side by side, each with a caption 15 units above it.
    UiDialogTemplate t{IDD_BAD_BLOCK, "IDD_BAD_BLOCK", 564, 274, true, false, false, L"", {}};
    // The two captions have no size of their own; 100 x 8 holds their text.
    t.controls = {
        {IDC_BUTTON_BAD_BLOCK, "IDC_BUTTON_BAD_BLOCK", K::IconButton, 18, 11, 36, 14, L"Bad Block"},
        {IDC_TAB_ORIGINAL, "IDC_TAB_ORIGINAL", K::Tab, 7, 60, 263, 168, L""},
        {IDC_TAB_RUNTIME, "IDC_TAB_RUNTIME", K::Tab, 277, 60, 263, 168, L""},
        {IDC_STATIC, "IDC_STATIC_ORIGINAL_BAD_BLOCK", K::Static, 7, 45, 100, 8, L"Original Bad Block", SS_LEFT},
        {IDC_STATIC, "IDC_STATIC_RUNTIME_BAD_BLOCK", K::Static, 278, 45, 100, 8, L"Runtime Bad Block", SS_LEFT},
    };
    return t;
}

UiDialogTemplate BadBlockCountPage() {
    UiDialogTemplate t{IDD_BAD_BLOCK_COUNT, "IDD_BAD_BLOCK_COUNT", 281, 176, true, false, false, L"", {}};
    // Per column, kLabelX places the CE and LUN headers and kCellX the edit cells; kChannelY
    // places each row's channel label.
    static constexpr int kLabelX[8] = {43, 71, 98, 125, 152, 178, 206, 232};
    static constexpr int kCellX[8] = {42, 69, 96, 122, 150, 176, 203, 230};
    static constexpr int kChannelY[8] = {34, 48, 62, 76, 90, 103, 118, 132};
    auto name = [](const char* prefix, int n) { return std::string(prefix) + std::to_string(n); };
    // The labels have no size of their own; 24 x 8 holds "LUN7" and leaves the next free,
    // 26 (the narrowest step between two labels) holds two LUNs ("LUN0,1").
    for (int c = 0; c < 8; ++c)
        t.controls.push_back({IDC_STATIC_CE0 + c, name("IDC_STATIC_CE", c), K::StyleStatic, kLabelX[c], 8, 24, 8,
                              plat::Format(L"CE%d", c), SS_LEFT});
    // The LUN headers sit one row (y 19) under the CE headers (y 8) in the same columns.
    for (int c = 0; c < 8; ++c)
        t.controls.push_back({IDC_STATIC_LUN0 + c, name("IDC_STATIC_LUN", c), K::StyleStatic, kLabelX[c], 19, 26, 8,
                              plat::Format(L"LUN%d", c), SS_LEFT});
    // Channel labels sit in a column at x 13; their ids come from BadBlockChannelLabelId(r).
    for (int r = 0; r < 8; ++r)
        t.controls.push_back({BadBlockChannelLabelId(r), name("IDC_STATIC_CH", r), K::Static, 13, kChannelY[r], 20, 8,
                              plat::Format(L"CH%d", r), SS_LEFT});
    // 64 cells, 25 x 12 units, at y = 32 + 14 * r. For r = 3 that is 74..86, which holds the
    // channel label at 76..84. Names read like "IDC_EDIT_CH3_CE5". With the headers and labels the
    // page has 88 rows.
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c)
            t.controls.push_back({BadBlockCellId(r, c),
                                  "IDC_EDIT_CH" + std::to_string(r) + "_CE" + std::to_string(c), K::StyleEdit,
                                  kCellX[c], 32 + 14 * r, 25, 12, L"", ES_READONLY | ES_AUTOHSCROLL});
    return t;
}

UiDialogTemplate BadBlockIndexPage() {
    UiDialogTemplate t{IDD_BAD_BLOCK_INDEX, "IDD_BAD_BLOCK_INDEX", 266, 176, true, false, false, L"", {}};
    t.controls = {
        {IDC_LIST_BAD_BLOCK, "IDC_LIST_BAD_BLOCK", K::ListView, 9, 9, 245, 155, L"", LVS_REPORT},
    };
    return t;
}

UiDialogTemplate RunningInfoPage() {
    UiDialogTemplate t{IDD_DEBUG_INFO, "IDD_DEBUG_INFO", 485, 295, true, false, false, L"", {}};
    // kCeList fields are read-only multiline lists with both scroll bars. kDieMap fields are
    // multiline but editable.
    constexpr unsigned kCeList = ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_AUTOHSCROLL | WS_VSCROLL | WS_HSCROLL;
    constexpr unsigned kDieMap = ES_MULTILINE | ES_AUTOHSCROLL;
    t.controls = {
        {IDC_BUTTON_BAD_CE, "IDC_BUTTON_BAD_CE", K::Button, 83, 14, 51, 14, L"Bad CE"},
        {IDC_STATIC_ORIGIN, "IDC_STATIC_ORIGIN", K::Static, 41, 34, 47, 10, L"Origin", SS_LEFT},
        {IDC_STATIC_NEW, "IDC_STATIC_NEW", K::Static, 155, 34, 27, 10, L"New", SS_LEFT},
        {IDC_EDIT_ORIGIN_CE, "IDC_EDIT_ORIGIN_CE", K::Edit, 17, 50, 81, 142, L"", kCeList},
        {IDC_EDIT_NEW_CE, "IDC_EDIT_NEW_CE", K::Edit, 127, 50, 81, 142, L"", kCeList},
        {IDC_STATIC_FW_PATH, "IDC_STATIC_FW_PATH", K::Static, 314, 33, 33, 8, L"FW Path", SS_LEFT},
        {IDC_EDIT_FW_PATH, "IDC_EDIT_FW_PATH", K::Edit, 233, 48, 184, 14, L"", ES_MULTILINE | ES_READONLY | ES_AUTOHSCROLL},
        {IDC_BUTTON_LLF_BROWSE, "IDC_BUTTON_LLF_BROWSE", K::Button, 428, 47, 50, 14, L"Browse"},
        {IDC_BUTTON_LLF_INIT, "IDC_BUTTON_LLF_INIT", K::Button, 428, 70, 50, 14, L"LLFInit"},
        {IDC_BUTTON_GEN_WS_RDT_LOG, "IDC_BUTTON_GEN_WS_RDT_LOG", K::Button, 367, 93, 50, 14, L"GenWSRdtLog"},
        {IDC_BUTTON_GEN_RDT_LOG, "IDC_BUTTON_GEN_RDT_LOG", K::Button, 428, 93, 50, 14, L"GenRdtLog"},
        {IDC_BUTTON_DIE_MAP, "IDC_BUTTON_DIE_MAP", K::Button, 314, 137, 50, 14, L"Die Map"},
        {IDC_EDIT_DIE_MAP1, "IDC_EDIT_DIE_MAP1", K::Edit, 235, 158, 67, 56, L"", kDieMap},
        {IDC_EDIT_DIE_MAP2, "IDC_EDIT_DIE_MAP2", K::Edit, 372, 158, 67, 56, L"", kDieMap},
    };
    return t;
}

}  // namespace

const std::vector<UiDialogTemplate>& AllDialogTemplates() {
    // The static is built once on first call, so every later call returns the same vector. The
    // sort makes id order independent of the order of the builder list.
    static const std::vector<UiDialogTemplate> templates = [] {
        std::vector<UiDialogTemplate> all = {AboutBox(),      MainDialog(),        ToolsPage(),
                                             UpdateInfoPage(), FwLogPage(),         BadBlockPage(),
                                             BadBlockCountPage(), BadBlockIndexPage(), RunningInfoPage()};
        std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        return all;
    }();
    return templates;
}

// A linear scan over the sorted list; an unknown id gives null.
const UiDialogTemplate* FindDialogTemplate(int dialogId) {
    for (const auto& t : AllDialogTemplates())
        if (t.id == dialogId) return &t;
    return nullptr;
}
