#pragma once
// The dialog templates of the program, as data: what a resource script holds.  Each
// control row names its id, its symbolic name (the widget's object name), the kind of
// widget to make, its place in dialog units, its template text and its style.  A dialog
// (UiDialog) makes its widgets from these rows when it is created.  Qt-free.
#include <string>
#include <vector>

enum class UiControlKind {
    Static,         // plain label (QLabel)
    StyleStatic,    // CStyleStatic
    Icon,           // a label showing icon `iconId`
    Edit,           // QLineEdit, or QPlainTextEdit with ES_MULTILINE
    StyleEdit,      // CStyleEdit
    Button,         // QPushButton (BS_DEFPUSHBUTTON: the default button)
    IconButton,     // CButtonST
    CheckBox,       // automatic check box (QCheckBox)
    ComboBox,       // drop-down list (UiComboBox); cy holds the field and the dropped list
    StyleComboBox,  // CStyleComboBox
    Tab,            // UiTabCtrl
    ListView,       // UiListCtrl, report view
};

struct UiControlSpec {
    int id = 0;
    std::string name;  // "IDC_BUTTON_SCAN"; also for IDC_STATIC rows, so each can be found
    UiControlKind kind = UiControlKind::Static;
    int x = 0, y = 0, cx = 0, cy = 0;  // dialog units
    std::wstring text;
    unsigned style = 0;  // uistyle:: values of the control's class
    int iconId = 0;      // UiControlKind::Icon
};

struct UiDialogTemplate {
    int id = 0;
    std::string name;  // "IDD_DRIVECRAFTS_DIALOG"
    int cx = 0, cy = 0;  // dialog units
    bool child = false;  // a page inside another window; else a window of its own
    bool sizable = false;
    bool minimizeBox = false;
    std::wstring caption;
    std::vector<UiControlSpec> controls;

    const UiControlSpec* Find(int controlId) const;
    const UiControlSpec* Find(const std::string& controlName) const;
};

// The template of a dialog id, or null for an id the program has no template for.
const UiDialogTemplate* FindDialogTemplate(int dialogId);
// Every template, in id order.
const std::vector<UiDialogTemplate>& AllDialogTemplates();
