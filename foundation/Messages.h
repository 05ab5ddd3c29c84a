#pragma once
// The window and thread messages of the program, by their fixed numbers.  They live here,
// below the operation objects, because those post to the main window too.  Payloads are
// owned copies: nothing in a message points into another thread's buffers.
#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

constexpr std::uint32_t WM_USER = 1024;

// Main dialog -> worker.
constexpr std::uint32_t WM_SCAN_DEVICE = WM_USER + 1;
constexpr std::uint32_t WM_SELECT_DEVICE = WM_USER + 2;
constexpr std::uint32_t WM_CLEAN_SMART = WM_USER + 3;
constexpr std::uint32_t WM_SECURITY_ERASE = WM_USER + 4;
constexpr std::uint32_t WM_EXIT_THREAD = WM_USER + 5;
constexpr std::uint32_t WM_GET_BAD_BLOCK = WM_USER + 57;
constexpr std::uint32_t WM_DUMP_FW_LOG = WM_USER + 64;
constexpr std::uint32_t WM_GEN_RDT_LOG = WM_USER + 65;
constexpr std::uint32_t WM_BAD_CE = WM_USER + 66;
constexpr std::uint32_t WM_LLF_INIT = WM_USER + 67;
constexpr std::uint32_t WM_GEN_WS_RDT_LOG = WM_USER + 68;
constexpr std::uint32_t WM_DIE_MAP = WM_USER + 69;
// The "UpdateInfo" page's identity writes (the batch travels beside the message).
constexpr std::uint32_t WM_WRITE_IDENTITY = WM_USER + 70;

// Worker and operations -> main dialog.
constexpr std::uint32_t WM_UPDATE_DEVICE_LIST = WM_USER + 33;
constexpr std::uint32_t WM_UPDATE_OPERATION_RESULT = WM_USER + 34;
constexpr std::uint32_t WM_CLOSE_MAIN_WND = WM_USER + 35;
constexpr std::uint32_t WM_UPDATE_PROGRESS = WM_USER + 36;
constexpr std::uint32_t WM_UPDATE_SELECT_DEVICE = WM_USER + 37;
constexpr std::uint32_t WM_UPDATE_BAD_BLOCK = WM_USER + 38;
constexpr std::uint32_t WM_MP_FINISHED = WM_USER + 49;
constexpr std::uint32_t WM_MP_PASS = WM_USER + 50;
constexpr std::uint32_t WM_MP_FAIL = WM_USER + 51;
constexpr std::uint32_t WM_UPDATE_DEVICE_INFO = WM_USER + 52;
constexpr std::uint32_t WM_FLASH_ID_RESULT = WM_USER + 53;
constexpr std::uint32_t WM_CONFIG_READY = WM_USER + 54;
constexpr std::uint32_t WM_START_WAITING = WM_USER + 55;
constexpr std::uint32_t WM_STOP_WAITING = WM_USER + 56;
constexpr std::uint32_t WM_FLASH_INDEX_CHANGED = WM_USER + 274;
constexpr std::uint32_t WM_UPDATE_RDT_RESULT = WM_USER + 278;
constexpr std::uint32_t WM_FLASH_PROPERTY_RESULT = WM_USER + 288;
constexpr std::uint32_t WM_UPDATE_FW_RESULT = WM_USER + 290;
// The results of a WM_WRITE_IDENTITY batch.
constexpr std::uint32_t WM_UPDATE_IDENTITY_RESULT = WM_USER + 71;

// A message to the worker.  selectAll is the "SELECT ALL" state sampled when the request
// was posted, so a queued request acts on what the user saw when asking.  listId names
// the device list the selection or request was made for (the lParam of that list's
// WM_UPDATE_DEVICE_LIST): the worker serves it only while that list is still its own.
struct ThreadMessage {
    std::uint32_t message = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
    bool selectAll = false;
    std::optional<std::wstring> text;  // WM_DUMP_FW_LOG: the chosen folder
    std::int64_t listId = 0;
};

// A message to the main window.
struct WindowMessage {
    std::uint32_t message = 0;
    std::int64_t wParam = 0;
    std::int64_t lParam = 0;
    std::optional<std::wstring> text;  // a heap text of the original (none: null)
    std::vector<std::wstring> names;   // WM_UPDATE_DEVICE_LIST: one "model serial" per drive
    std::any snapshot;                 // identity or record snapshots the handler shows
    // WM_UPDATE_DEVICE_LIST: lParam numbers the scan's list, so that a request made for
    // one list is not carried out on the drives of a later one.
};

// Receives the messages posted to the main window, in posting order.  The program's
// transport delivers them on the UI thread; tests record them.
class IMainWindowSink {
public:
    virtual ~IMainWindowSink() = default;
    virtual void PostMessage(WindowMessage message) = 0;
};
