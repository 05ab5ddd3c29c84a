/*
 * Holds the process-wide prompt service and the helpers that every IUiPrompt implementation
 * shares. UiPrompt returns whatever SetUiPrompt last installed, or a built-in UnattendedPrompt
 * that logs each box and answers the way a dismissing user would. DismissedAnswer and
 * IsAnswerOfBox read the button bits of a box's type, and ParseFileFilter splits the platform's
 * pipe-separated filter text into description and pattern pairs.
 */
#include "app/UiPrompt.h"

#include <atomic>

#include "foundation/define.h"

namespace {

// What runs when no service is installed: a box nobody sees is a box nobody answers.
class UnattendedPrompt : public IUiPrompt {
public:
    int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type) override {
        ReportDebugMsg(L"%s -> No prompt service, box not shown: %s: %s\n", L"UiPrompt", caption, text);
        return DismissedAnswer(type);
    }
    std::optional<std::wstring> GetOpenFileName(const UiFileDialogSpec&) override { return std::nullopt; }
    std::optional<std::wstring> GetSaveFileName(const UiFileDialogSpec&) override { return std::nullopt; }
    std::optional<std::wstring> BrowseForFolder(const UiFolderDialogSpec&) override { return std::nullopt; }
};

// Atomic, so one thread can install a service while others look it up; nothing here deletes the
// installed object.
std::atomic<IUiPrompt*> g_prompt{nullptr};

}  // namespace

IUiPrompt& UiPrompt() {
    // A function-local static, so a fallback exists even before anything is installed.
    static UnattendedPrompt unattended;
    IUiPrompt* p = g_prompt.load();
    return p ? *p : unattended;
}

// Returning the previous service is what lets ScopedUiPrompt restore it, so scopes nest.
IUiPrompt* SetUiPrompt(IUiPrompt* prompt) { return g_prompt.exchange(prompt); }

int DismissedAnswer(unsigned type) {
    // Only the button bits count; any bits outside kMbButtonsMask are ignored.
    switch (type & kMbButtonsMask) {
        case MB_OK: return IDOK;
        case MB_YESNO: return IDNO;
        default: return IDCANCEL;  // MB_OKCANCEL, MB_YESNOCANCEL
    }
}

bool IsAnswerOfBox(int answer, unsigned type) {
    switch (type & kMbButtonsMask) {
        case MB_OK: return answer == IDOK;
        case MB_OKCANCEL: return answer == IDOK || answer == IDCANCEL;
        case MB_YESNO: return answer == IDYES || answer == IDNO;
        case MB_YESNOCANCEL: return answer == IDYES || answer == IDNO || answer == IDCANCEL;
        default: return false;
    }
}

std::vector<UiFileFilter> ParseFileFilter(const std::wstring& filter) {
    std::vector<std::wstring> parts;
    std::wstring current;
    // Splits on every '|' and keeps empty pieces, so "||" yields an empty piece.
    for (wchar_t c : filter) {
        if (c == L'|') {
            parts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) parts.push_back(current);
    std::vector<UiFileFilter> out;
    // An unpaired last piece is ignored. For "a|*.a|b|*.b||" the pieces are a, *.a, b, *.b and "",
    // which gives the two pairs a and b.
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        // Two empty pieces end the list, so anything written after them is never read.
        if (parts[i].empty() && parts[i + 1].empty()) break;  // the closing "||"
        if (parts[i + 1].empty()) continue;
        out.push_back({parts[i], parts[i + 1]});
    }
    return out;
}
