#include "app/UiDialog.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>

#include "app/UiComboBox.h"
#include "app/UiIcons.h"
#include "app/UiListCtrl.h"
#include "app/UiResource.h"
#include "app/UiStatusBar.h"
#include "app/UiStyles.h"
#include "app/UiTabCtrl.h"
#include "app/UiText.h"
#include "app/controls/ButtonST.h"
#include "app/controls/StyleComboBox.h"
#include "app/controls/StyleEdit.h"
#include "app/controls/StyleStatic.h"
#include "foundation/define.h"

using namespace uistyle;

namespace {

const char* const kCtrlIdProperty = "dc.ctrlId";

// The template's font: "MS Shell Dlg" 8 at 96 dots per inch, in the default sans family.
QFont DialogFont() {
    QFont f;
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(kDialogFontPixelHeight);
    return f;
}

Qt::Alignment StaticAlignment(unsigned style) {
    Qt::Alignment a = (style & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    switch (style & SS_TYPEMASK) {
        case SS_CENTER: return a | Qt::AlignHCenter;
        case SS_RIGHT: return a | Qt::AlignRight;
        default: return a | Qt::AlignLeft;
    }
}

bool IsMultiLineEdit(const QWidget* w) { return qobject_cast<const QPlainTextEdit*>(w) != nullptr; }

constexpr int kEditTabStopDlu = 32;

// The templates size their buttons for the original platform's dialog font, which is
// narrower than ours: a label wider than its button's face is set in a narrower width of
// the same font rather than cut at both ends, and the button keeps its size.
void FitLabelToFace(QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    option.text = button->text();
    if (button->autoDefault()) option.features |= QStyleOptionButton::AutoDefaultButton;
    if (button->isDefault()) option.features |= QStyleOptionButton::DefaultButton;
    const int face = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
    QFont font = button->font();
    for (const int stretch : {QFont::SemiCondensed, QFont::Condensed, QFont::ExtraCondensed, QFont::UltraCondensed}) {
        if (QFontMetrics(font).horizontalAdvance(button->text()) <= face) break;
        font.setStretch(stretch);
        button->setFont(font);
    }
}

}  // namespace

int GetDlgCtrlID(const QWidget* widget) {
    if (!widget) return IDC_STATIC;
    const QVariant v = widget->property(kCtrlIdProperty);
    return v.isValid() ? v.toInt() : IDC_STATIC;
}

void SetDlgCtrlID(QWidget* widget, int id) {
    if (widget) widget->setProperty(kCtrlIdProperty, id);
}

int GetSystemMetrics(int index) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    switch (index) {
        case SM_CXSCREEN: return screen ? screen->geometry().width() : 0;
        case SM_CYSCREEN: return screen ? screen->geometry().height() : 0;
        default: return 0;  // frames and captions belong to the window manager
    }
}

UiDialog::UiDialog(int templateId, QWidget* parent)
    : QDialog(parent),
      templateId_(templateId),
      template_(FindDialogTemplate(templateId)),
      timers_(this, [this](std::uintptr_t id) { OnTimer(id); }) {
    if (template_) setObjectName(QString::fromStdString(template_->name));
    setFont(DialogFont());
}

UiDialog::~UiDialog() = default;

void UiDialog::ApplyWindowFlags(QWidget* parent) {
    if (template_ && template_->child) {
        setParent(parent, Qt::Widget);
        return;
    }
    // A window with a minimise box is a main window: window managers give a dialog-type
    // window no minimise button.
    const bool mainWindow = template_ && template_->minimizeBox;
    Qt::WindowFlags flags = (mainWindow ? Qt::Window : Qt::Dialog) | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint;
    if (mainWindow) flags |= Qt::WindowMinimizeButtonHint;
    setParent(parent ? parent : parentWidget(), flags);
    setSizeGripEnabled(false);
    if (template_ && !template_->sizable) setFixedSize(size());
}

bool UiDialog::Create(QWidget* parent) {
    if (created_) return true;
    if (!template_) {
        ReportDebugMsg(L"%s -> No dialog template %d\n", L"UiDialog::Create", templateId_);
        return false;
    }
    const UiRect client = MapDialogRect(UiRect::FromXywh(0, 0, template_->cx, template_->cy));
    resize(client.Width(), client.Height());
    ApplyWindowFlags(parent);
    if (!template_->caption.empty()) setWindowTitle(ToQString(template_->caption));
    BuildTemplate();
    created_ = true;
    if (template_->child) hide();
    if (!OnInitDialog()) {
        ReportDebugMsg(L"%s -> Dialog %d refused to initialise\n", L"UiDialog::Create", templateId_);
        return false;
    }
    return true;
}

void UiDialog::BuildTemplate() {
    for (const UiControlSpec& spec : template_->controls) {
        QWidget* w = CreateTemplateControl(spec, this);
        if (!w) continue;
        RegisterControl(w, spec.id, spec.name);
        UiRect dlu = UiRect::FromXywh(spec.x, spec.y, spec.cx, spec.cy);
        MoveControlDlu(w, dlu);
        // A closed combo box is as high as its selection field; cy takes the dropped list too.
        if (auto* combo = qobject_cast<UiComboBox*>(w)) combo->SetDroppedHeight(MapDialogRect(dlu).Height());
        if (qobject_cast<QComboBox*>(w)) w->resize(w->width(), w->sizeHint().height());
        if (auto* label = qobject_cast<CStyleStatic*>(w)) label->PreSubclassWindow();
        // The OK and Cancel buttons end the dialog as its OK and Cancel commands.
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            if (spec.kind == UiControlKind::Button) FitLabelToFace(button);
            if (spec.id == IDOK) connect(button, &QPushButton::clicked, this, [this] { OnOK(); });
            if (spec.id == IDCANCEL) connect(button, &QPushButton::clicked, this, [this] { OnCancel(); });
        }
        w->show();
    }
}

QWidget* UiDialog::CreateTemplateControl(const UiControlSpec& spec, QWidget* parent) {
    const QString text = ToQString(spec.text);
    switch (spec.kind) {
        case UiControlKind::Static: {
            auto* w = new QLabel(text, parent);
            w->setTextFormat(Qt::PlainText);
            w->setAlignment(StaticAlignment(spec.style));
            const unsigned type = spec.style & SS_TYPEMASK;
            w->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
            return w;
        }
        case UiControlKind::StyleStatic: {
            auto* w = new CStyleStatic(parent);
            w->setText(text);
            w->SetStaticStyle(spec.style);
            return w;
        }
        case UiControlKind::Icon: {
            auto* w = new QLabel(parent);
            const UiIcon icon = LoadIconResource(spec.iconId);
            const UiRect px = MapDialogRect(UiRect::FromXywh(spec.x, spec.y, spec.cx, spec.cy));
            if (!icon.IsNull())
                w->setPixmap(icon.pixmap.scaled(px.Width(), px.Height(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
            return w;
        }
        case UiControlKind::Edit: {
            if (spec.style & ES_MULTILINE) {
                auto* w = new QPlainTextEdit(parent);
                w->setPlainText(text);
                w->setReadOnly((spec.style & ES_READONLY) != 0);
                w->setVerticalScrollBarPolicy((spec.style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
                w->setHorizontalScrollBarPolicy((spec.style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                                          : Qt::ScrollBarAlwaysOff);
                // A line scrolls sideways instead of wrapping when the edit scrolls horizontally.
                w->setLineWrapMode((spec.style & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                                                : QPlainTextEdit::WidgetWidth);
                // A multi-line edit's tab stops stand every 32 horizontal dialog units.
                w->setTabStopDistance(DluToPixelsX(kEditTabStopDlu));
                return w;
            }
            auto* w = new QLineEdit(text, parent);
            w->setReadOnly((spec.style & ES_READONLY) != 0);
            return w;
        }
        case UiControlKind::StyleEdit: {
            auto* w = new CStyleEdit(parent);
            w->setText(text);
            w->setReadOnly((spec.style & ES_READONLY) != 0);
            return w;
        }
        case UiControlKind::Button: {
            auto* w = new QPushButton(text, parent);
            w->setAutoDefault(false);
            if ((spec.style & 0xF) == BS_DEFPUSHBUTTON) w->setDefault(true);
            return w;
        }
        case UiControlKind::IconButton: {
            auto* w = new CButtonST(parent);
            w->setText(text);
            return w;
        }
        case UiControlKind::CheckBox: return new QCheckBox(text, parent);
        case UiControlKind::ComboBox: return new UiComboBox(parent);
        case UiControlKind::StyleComboBox: return new CStyleComboBox(parent);
        case UiControlKind::Tab: return new UiTabCtrl(parent);
        case UiControlKind::ListView: return new UiListCtrl(parent);
    }
    return nullptr;
}

void UiDialog::RegisterControl(QWidget* w, int id, const std::string& name) {
    SetDlgCtrlID(w, id);
    w->setObjectName(QString::fromStdString(name));
    controls_.emplace(id, QPointer<QWidget>(w));
}

QWidget* UiDialog::GetDlgItem(int id) const {
    if (id == IDC_STATIC) return nullptr;
    auto range = controls_.equal_range(id);
    for (auto it = range.first; it != range.second; ++it)
        if (it->second) return it->second;
    return nullptr;
}

void UiDialog::MoveControlDlu(QWidget* control, const UiRect& dlu) {
    if (control) control->setGeometry(MapDialogRect(dlu).ToQRect());
}

bool UiDialog::SetDlgItemText(int id, const std::wstring& text) {
    QWidget* w = GetDlgItem(id);
    const QString s = ToQString(text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(s);
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) {
        QString plain = s;
        plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        m->setPlainText(plain);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        l->setText(s);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(s);
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        if (c->isEditable()) c->setEditText(s);
    } else {
        return false;
    }
    return true;
}

std::wstring UiDialog::GetDlgItemText(int id) const {
    QWidget* w = GetDlgItem(id);
    if (auto* e = qobject_cast<QLineEdit*>(w)) return ToWString(e->text());
    if (IsMultiLineEdit(w)) {
        QString s = qobject_cast<QPlainTextEdit*>(w)->toPlainText();
        s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
        return ToWString(s);
    }
    if (auto* l = qobject_cast<QLabel*>(w)) return ToWString(l->text());
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return ToWString(b->text());
    if (auto* c = qobject_cast<QComboBox*>(w)) return ToWString(c->currentText());
    return {};
}

void UiDialog::EnableDlgItem(int id, bool enable) {
    if (QWidget* w = GetDlgItem(id)) w->setEnabled(enable);
}

void UiDialog::ShowDlgItem(int id, bool show) {
    if (QWidget* w = GetDlgItem(id)) w->setVisible(show);
}

void UiDialog::SetWindowText(const std::wstring& text) { setWindowTitle(ToQString(text)); }

std::wstring UiDialog::GetWindowText() const { return ToWString(windowTitle()); }

UiRect UiDialog::GetClientRect() const { return {0, 0, width(), height()}; }

void UiDialog::MoveWindow(const UiRect& rect) {
    if (isWindow() && template_ && !template_->sizable) setFixedSize(rect.Width(), rect.Height());
    setGeometry(rect.ToQRect());
    RepositionBars();
}

void UiDialog::ShowWindow(bool show) { setVisible(show); }

void UiDialog::RepositionBars() {
    for (QObject* child : children()) {
        auto* bar = qobject_cast<UiStatusBar*>(child);
        if (!bar || !bar->property("dc.dockBottom").toBool()) continue;
        const int h = bar->BarHeight();
        bar->setGeometry(0, height() - h, width(), h);
        bar->RecalcLayout();
        bar->raise();
    }
}

int UiDialog::MessageBox(const std::wstring& text, const wchar_t* caption, unsigned type) {
    return UiPrompt().MessageBox(text, caption ? std::wstring(caption) : std::wstring(kAppTitle), type);
}

QAction* UiDialog::AppendSystemMenuItem(unsigned commandId, const std::wstring& text) {
    auto* action = new QAction(ToQString(text), this);
    action->setObjectName(QStringLiteral("SystemMenu%1").arg(commandId));
    setContextMenuPolicy(Qt::ActionsContextMenu);
    addAction(action);
    connect(action, &QAction::triggered, this, [this, commandId] { OnSysCommand(commandId); });
    return action;
}

bool UiDialog::MapCommand(int id, std::function<void()> handler) {
    auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(id));
    if (!button) return false;
    connect(button, &QAbstractButton::clicked, this, [handler] { handler(); });
    return true;
}

bool UiDialog::MapSelChange(int id, std::function<void()> handler) {
    QWidget* w = GetDlgItem(id);
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        connect(combo, &QComboBox::activated, this, [handler](int) { handler(); });
        return true;
    }
    if (auto* tab = qobject_cast<UiTabCtrl*>(w)) {
        connect(tab, &UiTabCtrl::selChanged, this, [handler](int) { handler(); });
        return true;
    }
    return false;
}

bool UiDialog::MapKillFocus(int id, std::function<void()> handler) {
    QWidget* w = GetDlgItem(id);
    if (!qobject_cast<QLineEdit*>(w) && !IsMultiLineEdit(w)) return false;
    killFocus_[w] = std::move(handler);
    w->installEventFilter(this);
    return true;
}

bool UiDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        auto it = killFocus_.find(watched);
        if (it != killFocus_.end() && it->second) it->second();
    }
    return QDialog::eventFilter(watched, event);
}

UiDialog* UiDialog::TopLevelDialog() {
    // Up to the window only: a box owned by the main window is a window of its own, and
    // its Esc must not reach its owner.
    UiDialog* top = this;
    for (QWidget* w = this; w && !w->isWindow(); w = w->parentWidget())
        if (auto* d = qobject_cast<UiDialog*>(w->parentWidget())) top = d;
    return top;
}

int UiDialog::DoModal() {
    if (!created_ && !Create(parentWidget())) return -1;
    if (destroyed_) return endResultSet_ ? endResult_ : IDCANCEL;
    inModal_ = true;
    const int result = exec();
    inModal_ = false;
    return endResultSet_ ? endResult_ : result;
}

void UiDialog::EndDialog(int result) {
    endResult_ = result;
    endResultSet_ = true;
    if (isWindow())
        done(result);
    else
        hide();
}

void UiDialog::DestroyWindow() {
    destroyed_ = true;
    if (!endResultSet_) {
        endResult_ = IDCANCEL;
        endResultSet_ = true;
    }
    if (isWindow() && inModal_)
        done(endResult_);
    else
        hide();
}

void UiDialog::OnOK() {
    if (isWindow()) EndDialog(IDOK);
}

void UiDialog::OnCancel() {
    if (isWindow()) EndDialog(IDCANCEL);
}

void UiDialog::OnClose() { OnCancel(); }

void UiDialog::reject() {
    // QDialog's own Esc handling and reject() calls come here: the dialog decides.
    if (isWindow()) OnCancel();
}

void UiDialog::accept() {
    if (isWindow()) OnOK();
}

void UiDialog::keyPressEvent(QKeyEvent* event) {
    const bool plain = event->modifiers() == Qt::NoModifier ||
                       (event->modifiers() == Qt::KeypadModifier && event->key() == Qt::Key_Enter);
    if (plain && event->key() == Qt::Key_Escape) {
        TopLevelDialog()->OnCancel();
        event->accept();
        return;
    }
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // A focused push button takes Enter as a click, then the default button does.
        auto* focused = qobject_cast<QPushButton*>(focusWidget());
        if (focused && focused->isEnabled() && isAncestorOf(focused)) {
            focused->click();
            event->accept();
            return;
        }
        for (const auto& [id, w] : controls_) {
            auto* b = qobject_cast<QPushButton*>(w.data());
            if (b && b->isDefault() && b->isVisible()) {
                if (b->isEnabled()) b->click();
                event->accept();
                return;
            }
        }
        OnOK();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UiDialog::closeEvent(QCloseEvent* event) {
    if (destroyed_) {
        event->accept();
        return;
    }
    // The window stays until the dialog itself ends it.
    event->ignore();
    OnClose();
}

void UiDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    RepositionBars();
}

