#pragma once
// The program's prompt service: Qt message boxes and file dialogs.  Safe to call from any
// thread: a call from another thread runs on the UI thread and blocks its caller until
// the user has answered (the worker's own boxes work that way).
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "app/UiPrompt.h"

class UiQtPrompt : public IUiPrompt {
public:
    // The window the boxes belong to; without one, the active window.
    void SetOwner(QWidget* owner) { owner_ = owner; }

    int MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type) override;
    std::optional<std::wstring> GetOpenFileName(const UiFileDialogSpec& spec) override;
    std::optional<std::wstring> GetSaveFileName(const UiFileDialogSpec& spec) override;
    std::optional<std::wstring> BrowseForFolder(const UiFolderDialogSpec& spec) override;

    // The name filters a Qt file dialog takes for a filter text of the original platform:
    // "ini file (*.ini)|*.ini|All File (*.*)|*.*||" gives "ini file (*.ini)" and
    // "All File (*.*)"; a description without its patterns gets them added.
    static QStringList ToQtNameFilters(const std::wstring& filter);

private:
    QWidget* Owner() const;
    std::optional<std::wstring> RunFileDialog(const UiFileDialogSpec& spec, bool save);

    QPointer<QWidget> owner_;
};
