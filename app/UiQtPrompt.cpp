/*
 * Implements IUiPrompt with QMessageBox and QFileDialog. Each public call wraps its work in
 * OnUiThread, which runs it on the spot on the GUI thread or when no application exists, and
 * otherwise queues it to the application object with a blocking connection so the calling thread
 * waits for the user. Platform flags are turned into Qt settings on the way in (icon, button set,
 * dialog options, name filters), and Qt results are turned back into platform answers and
 * wide-string paths on the way out. Owner picks the parent window anew for each call.
 */
#include "app/UiQtPrompt.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QThread>
#include <functional>

#include "app/UiResource.h"
#include "app/UiText.h"

namespace {

// Runs fn on the UI thread and waits for it.
template <class R>
R OnUiThread(const std::function<R()>& fn) {
    QCoreApplication* app = QCoreApplication::instance();
    // A blocking queued call to the thread you are already on would deadlock, so a call from the
    // GUI thread, or one made before an application exists, runs directly.
    if (!app || QThread::currentThread() == app->thread()) return fn();
    R result{};
    // Capturing by reference is sound here because the caller stays blocked until the lambda has
    // finished writing result.
    QMetaObject::invokeMethod(app, [&] { result = fn(); }, Qt::BlockingQueuedConnection);
    return result;
}

QMessageBox::Icon IconOf(unsigned type) {
    switch (type & kMbIconMask) {
        // Icon bits that match none of these show a box without an icon.
        case MB_ICONERROR: return QMessageBox::Critical;
        case MB_ICONQUESTION: return QMessageBox::Question;
        case MB_ICONWARNING: return QMessageBox::Warning;
        case MB_ICONINFORMATION: return QMessageBox::Information;
        default: return QMessageBox::NoIcon;
    }
}

QMessageBox::StandardButtons ButtonsOf(unsigned type) {
    switch (type & kMbButtonsMask) {
        case MB_OKCANCEL: return QMessageBox::Ok | QMessageBox::Cancel;
        case MB_YESNO: return QMessageBox::Yes | QMessageBox::No;
        case MB_YESNOCANCEL: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        // Any other button set, MB_OK included, shows OK alone.
        default: return QMessageBox::Ok;
    }
}

int AnswerOf(QMessageBox::StandardButton b, unsigned type) {
    switch (b) {
        case QMessageBox::Ok: return IDOK;
        case QMessageBox::Cancel: return IDCANCEL;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        // Any other button, including no button at all when the box is closed without one, maps to
        // the box's dismissed answer.
        default: return DismissedAnswer(type);
    }
}

QString WithoutCr(const std::wstring& text) {
    QString s = ToQString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}

// The files the user accepted, as the dialog reported them on accepting (what it says
// afterwards may already have moved on); empty when cancelled.
QStringList RunForFiles(QFileDialog& dialog) {
    QStringList chosen;
    // The slot copies the list the dialog emits at the moment it accepts.
    QObject::connect(&dialog, &QFileDialog::filesSelected, [&chosen](const QStringList& files) { chosen = files; });
    if (dialog.exec() != QDialog::Accepted) return {};
    return chosen;
}

std::wstring WithoutTrailingSlash(QString path) {
    while (path.size() > 1 && path.endsWith('/')) path.chop(1);
    return ToWString(path);
}

}  // namespace

QWidget* UiQtPrompt::Owner() const {
    // owner_ is a QPointer, so an owner that has been destroyed reads as null and falls through to
    // the active windows.
    if (owner_) return owner_;
    // An open modal dialog comes first, so the new box stacks above it and not behind it.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

int UiQtPrompt::MessageBox(const std::wstring& text, const std::wstring& caption, unsigned type) {
    return OnUiThread<int>([&] {
        QMessageBox box(IconOf(type), caption.empty() ? ToQString(kAppTitle) : ToQString(caption),
                        WithoutCr(text), ButtonsOf(type), Owner());
        box.setObjectName(QStringLiteral("UiMessageBox"));
        box.exec();
        return AnswerOf(box.standardButton(box.clickedButton()), type);
    });
}

QStringList UiQtPrompt::ToQtNameFilters(const std::wstring& filter) {
    QStringList out;
    for (const UiFileFilter& f : ParseFileFilter(filter)) {
        QString patterns = ToQString(f.patterns);
        // Qt name filters separate patterns with spaces where the platform uses ';'.
        patterns.replace(';', ' ');
        QString description = ToQString(f.description).trimmed();
        // "ini file (*.ini)" already ends with its patterns and stays as it is, while "Text" with
        // "*.txt;*.log" becomes "Text (*.txt *.log)".
        if (!description.endsWith('(' + patterns + ')')) description += QStringLiteral(" (") + patterns + ')';
        out << description;
    }
    return out;
}

std::optional<std::wstring> UiQtPrompt::RunFileDialog(const UiFileDialogSpec& spec, bool save) {
    return OnUiThread<std::optional<std::wstring>>([&]() -> std::optional<std::wstring> {
        QFileDialog dialog(Owner(), ToQString(spec.title), ToQString(spec.initialDir));
        dialog.setObjectName(QStringLiteral("UiFileDialog"));
        const QStringList filters = ToQtNameFilters(spec.filter);
        // An empty or unparseable filter leaves the dialog with Qt's default filter.
        if (!filters.isEmpty()) dialog.setNameFilters(filters);
        if (!spec.defaultExt.empty()) dialog.setDefaultSuffix(ToQString(spec.defaultExt));
        if (save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // The overwrite check is on exactly when OFN_OVERWRITEPROMPT is set.
            dialog.setOption(QFileDialog::DontConfirmOverwrite, (spec.flags & OFN_OVERWRITEPROMPT) == 0);
        } else {
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::ExistingFile);
        }
        if (!spec.initialFile.empty()) dialog.selectFile(ToQString(spec.initialFile));
        const QStringList chosen = RunForFiles(dialog);
        if (chosen.isEmpty()) return std::nullopt;
        // Only the first accepted path is returned.
        return ToWString(chosen.front());
    });
}

std::optional<std::wstring> UiQtPrompt::GetOpenFileName(const UiFileDialogSpec& spec) {
    return RunFileDialog(spec, false);
}

std::optional<std::wstring> UiQtPrompt::GetSaveFileName(const UiFileDialogSpec& spec) {
    return RunFileDialog(spec, true);
}

std::optional<std::wstring> UiQtPrompt::BrowseForFolder(const UiFolderDialogSpec& spec) {
    return OnUiThread<std::optional<std::wstring>>([&]() -> std::optional<std::wstring> {
        QFileDialog dialog(Owner(), ToQString(spec.title), ToQString(spec.initialDir));
        dialog.setObjectName(QStringLiteral("UiFolderDialog"));
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        const QStringList chosen = RunForFiles(dialog);
        if (chosen.isEmpty()) return std::nullopt;
        return WithoutTrailingSlash(chosen.front());
    });
}
