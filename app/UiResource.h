#pragma once
// Resource identifiers of the program: dialog templates, control ids, icons and strings,
// with the numbers the dialogs and pages are specified by.  A control's symbolic name
// becomes its object name (see UiTemplates.h), so tests find it with findChild.
// Several dialogs reuse a number for a different control (1006 is the scan button of the
// main dialog and the security-erase button of the Tools page); a symbol is only
// meaningful with its dialog.  Qt-free.

// Application.
inline constexpr wchar_t kAppTitle[] = L"DriveCrafts";  // caption of boxes without one

// Dialog templates.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDD_DRIVECRAFTS_DIALOG = 102;
inline constexpr int IDD_CLEAN_SMART = 145;
inline constexpr int IDD_UPDATE_INFO = 147;
inline constexpr int IDD_FW_LOG = 156;
inline constexpr int IDD_BAD_BLOCK = 158;
inline constexpr int IDD_BAD_BLOCK_COUNT = 162;
inline constexpr int IDD_BAD_BLOCK_INDEX = 164;
inline constexpr int IDD_DEBUG_INFO = 168;

// Strings.
inline constexpr int IDS_ABOUTBOX = 101;  // "&About DriveCrafts..."
inline constexpr unsigned IDM_ABOUTBOX = 0x0010;

// Icons.
inline constexpr int IDR_MAINFRAME = 128;
inline constexpr int IDI_ICON_FAIL = 130;
inline constexpr int IDI_ICON_NO_CN = 131;
inline constexpr int IDI_ICON_NO_EN = 132;
inline constexpr int IDI_ICON_PASS = 133;
inline constexpr int IDI_ICON_YES_CN = 136;
inline constexpr int IDI_ICON_YES_EN = 137;
inline constexpr int IDI_ICON_SEARCH = 140;
inline constexpr int IDI_ICON_READY = 141;
inline constexpr int IDI_ICON_CLEAN_SMART_CN = 142;
inline constexpr int IDI_ICON_CLEAN_SMART_EN = 144;
inline constexpr int IDI_ICON_BROWSE = 149;
inline constexpr int IDI_ICON_SAVE_CN = 150;
inline constexpr int IDI_ICON_SAVE_EN = 151;
inline constexpr int IDI_ICON_SAVE_AS_CN = 152;
inline constexpr int IDI_ICON_SAVE_AS_EN = 153;
inline constexpr int IDI_ICON_UPDATE_CN = 154;
inline constexpr int IDI_ICON_UPDATE_EN = 155;
inline constexpr int IDI_ICON_BAD_BLOCK_CN = 160;
inline constexpr int IDI_ICON_BAD_BLOCK_EN = 161;
inline constexpr int IDI_ICON_SECURITY_ERASE_CN = 172;
inline constexpr int IDI_ICON_SECURITY_ERASE_EN = 173;

// Common control ids.
inline constexpr int IDC_STATIC = -1;

// Main dialog (102).
inline constexpr int IDC_COMBO_DEVICE = 1001;
inline constexpr int IDC_STATIC_DEVICE_LIST = 1003;
inline constexpr int IDC_BUTTON_SCAN = 1006;
inline constexpr int IDC_TAB_TOOL = 1007;
inline constexpr int IDC_EDIT_MODEL_NAME = 1011;
inline constexpr int IDC_EDIT_SERIAL_NUMBER = 1012;
inline constexpr int IDC_STATIC_MODEL_NAME = 1014;
inline constexpr int IDC_STATIC_SERIAL_NUMBER = 1015;
inline constexpr int IDC_EDIT_CAPACITY = 1020;
inline constexpr int IDC_STATIC_FW_VERSION = 1021;
inline constexpr int IDC_EDIT_DRIVER = 1022;
inline constexpr int IDC_EDIT_FW_VERSION = 1023;
inline constexpr int IDC_STATIC_CAPACITY = 1025;
inline constexpr int IDC_STATIC_DRIVER = 1026;
inline constexpr int IDC_CHECK_SELECT_ALL = 1229;
// Made at run time inside the status bar.
inline constexpr int IDC_PROGRESS = 1234;
inline constexpr int AFX_IDW_STATUS_BAR = 0xE801;
inline constexpr unsigned ID_INDICATOR_PANE0 = 12301;
inline constexpr unsigned ID_INDICATOR_PANE1 = 12302;
inline constexpr unsigned ID_INDICATOR_PANE2 = 12303;

// Tools page (145).
inline constexpr int IDC_BUTTON_CLEAN_SMART = 1005;
inline constexpr int IDC_BUTTON_SECURITY_ERASE = 1006;

// UpdateInfo page (147); 1011, 1012, 1014, 1015, 1021 and 1023 as in the main dialog.
inline constexpr int IDC_EDIT_CONFIG_PATH = 1008;
inline constexpr int IDC_BUTTON_BROWSE_CONFIG = 1009;
inline constexpr int IDC_BUTTON_SAVE_CONFIG = 1010;
inline constexpr int IDC_STATIC_CONFIG_PATH = 1013;
inline constexpr int IDC_BUTTON_SAVE_AS_CONFIG = 1016;
inline constexpr int IDC_BUTTON_UPDATE = 1017;
inline constexpr int IDC_LIST_DEVICE = 1018;

// FW Log page (156).
inline constexpr int IDC_STATIC_DUMP_PATH = 1204;
inline constexpr int IDC_EDIT_DUMP_PATH = 1205;
inline constexpr int IDC_BUTTON_BROWSE = 1206;
inline constexpr int IDC_BUTTON_DUMP = 1207;

// Bad Block page (158) and its sub-pages (162, 164).
inline constexpr int IDC_BUTTON_BAD_BLOCK = 1203;
inline constexpr int IDC_TAB_ORIGINAL = 1209;
inline constexpr int IDC_TAB_RUNTIME = 1210;
inline constexpr int IDC_LIST_BAD_BLOCK = 1208;
inline constexpr int IDC_STATIC_CE0 = 1099;   // CE c: 1099 + c
inline constexpr int IDC_STATIC_LUN0 = 1107;  // LUN c: 1107 + c
// The count cell of channel r and chip enable c, and the channel labels.
constexpr int BadBlockCellId(int ch, int ce) {
    return ce == 0 ? (ch == 0 ? 1027 : 1028 + ch) : 1036 + 8 * (ce - 1) + ch;
}
constexpr int BadBlockChannelLabelId(int ch) { return ch == 0 ? 1028 : 1091 + ch; }

// Running Info page (168).
inline constexpr int IDC_EDIT_ORIGIN_CE = 1216;
inline constexpr int IDC_BUTTON_BAD_CE = 1217;
inline constexpr int IDC_STATIC_ORIGIN = 1218;
inline constexpr int IDC_EDIT_NEW_CE = 1219;
inline constexpr int IDC_STATIC_NEW = 1220;
inline constexpr int IDC_EDIT_FW_PATH = 1221;
inline constexpr int IDC_BUTTON_LLF_BROWSE = 1222;
inline constexpr int IDC_BUTTON_LLF_INIT = 1224;
inline constexpr int IDC_BUTTON_GEN_RDT_LOG = 1225;
inline constexpr int IDC_STATIC_FW_PATH = 1226;
inline constexpr int IDC_BUTTON_GEN_WS_RDT_LOG = 1230;
inline constexpr int IDC_BUTTON_DIE_MAP = 1231;
inline constexpr int IDC_EDIT_DIE_MAP1 = 1232;
inline constexpr int IDC_EDIT_DIE_MAP2 = 1233;
