/*
 * Builds a live Qt window from a dialog template and carries the user's actions back to the owning
 * dialog's handlers. Create makes the window, attaches the owner, runs OnCreate, makes the
 * controls and ends with OnInitDialog; Destroy takes all of it down again. Widget signals and
 * callbacks refer to a control by id or by its position in `controls`, so that vector must keep
 * its order while the window exists. Calls from user input into the owner are counted in nDepth
 * through Running, and Destroy reads that count to choose between deleting the window at once and
 * deleting it later.
 */
#include "platform/ui/DialogState.h"

#include "platform/ui/Application.h"
#include "platform/ui/ControlWidgets.h"
#include "platform/ui/DialogWindow.h"
#include "platform/ui/Edit.h"
#include "platform/ui/IPAddressCtrl.h"
#include "platform/ui/Picture.h"
#include "platform/ui/ProgressCtrl.h"
#include "platform/ui/Static.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include <algorithm>

using namespace uiwidgets;

namespace {

// A template's font size is given for the desktop's usual dialog font of this size; the dialog
// takes it in proportion to the desktop's own font size, so a larger desktop font (and with it
// every dialog unit) makes the whole window larger.
constexpr qreal TEMPLATE_DESKTOP_POINTS = 8.0;

// The family the templates name for the desktop's dialog font.
bool IsShellDialogFont(const std::string& name) {
    return name.empty() || name == "MS Shell Dlg" || name == "MS Shell Dlg 2";
}

// A dialog with a parent becomes Qt::Dialog, which stays with that parent; WS_EX_APPWINDOW makes
// it an independent Qt::Window even when it has one.
Qt::WindowFlags WindowFlagsFor(std::uint32_t style, bool bHasParent) {
    Qt::WindowFlags flags =
        (bHasParent && (style & WS_EX_APPWINDOW) == 0) ? Qt::Dialog : Qt::Window;
    // This hint turns off Qt's default decorations, so the title bar and buttons come only from
    // the style bits tested below.
    flags |= Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) != 0) {
        flags |= Qt::WindowTitleHint;
    }
    if ((style & WS_SYSMENU) != 0) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if ((style & WS_MINIMIZEBOX) != 0) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    if ((style & WS_MAXIMIZEBOX) != 0) {
        flags |= Qt::WindowMaximizeButtonHint;
    }
    return flags;
}

bool HasStyle(const ControlTemplate& tpl, std::uint32_t style) {
    return (tpl.style & style) != 0;
}

// Without WS_TABSTOP the Tab key skips the control, but a click still focuses it.
Qt::FocusPolicy TabPolicy(const ControlTemplate& tpl) {
    return HasStyle(tpl, WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
}

} // namespace

// The dialog is found through the widget's top-level window, so nothing happens once that window
// has lost its state. After pBound is cleared, ControlEntry::Object() falls back to the
// framework's own object.
void ForgetBoundControl(const CWnd* control, QWidget* widget) {
    if (widget == nullptr) {
        return;
    }
    auto* window = dynamic_cast<DialogWindow*>(widget->window());
    if (window == nullptr || window->State() == nullptr) {
        return;
    }
    for (ControlEntry& entry : window->State()->controls) {
        if (entry.pBound == control) {
            entry.pBound = nullptr;
        }
    }
}

// An unknown template id returns before anything is changed. After that the order matters: the
// owner is attached before OnCreate, and every control exists before OnInitDialog runs.
bool DialogState::Create(unsigned nIDTemplate, QWidget* parent) {
    const DialogTemplate* found = Resources::FindDialog(nIDTemplate);
    if (found == nullptr) {
        return false;
    }
    tpl = *found;
    // The outcome of an earlier run is cleared, so the same dialog object can be created again.
    bEnded = false;
    nResult = 0;
    EnsureMessageMap();

    pWindow = new DialogWindow(*this, parent, WindowFlagsFor(tpl.style, parent != nullptr));
    pWindow->setWindowTitle(QString::fromStdString(tpl.caption));
    SetSourceText(pWindow, QString::fromStdString(tpl.caption));
    QFont font = QApplication::font();
    // Qt gives -1 here when the application font is set in pixels; the last branch below then
    // takes the template's size unscaled.
    const qreal desktopPoints = font.pointSizeF();
    if (!IsShellDialogFont(tpl.fontName)) {
        font.setFamily(QString::fromStdString(tpl.fontName));
        font.setPointSize(tpl.fontPointSize);
    } else if (desktopPoints > 0) {
        // With a template size of 8 and a desktop font of 10 points, this gives 8 * 10 / 8 = 10
        // points.
        font.setPointSizeF(tpl.fontPointSize * desktopPoints / TEMPLATE_DESKTOP_POINTS);
    } else {
        font.setPointSize(tpl.fontPointSize);
    }
    pWindow->setFont(font);
    // The same font at the template's unscaled size, so that the units are worked out from both
    // the font in use and the one the layout was designed for.
    QFont designed = pWindow->font();
    designed.setPointSize(tpl.fontPointSize);
    units = DialogUnits::FromScaledFont(pWindow->font(), designed);
    const QSize size(units.ToPixelsX(tpl.cx), units.ToPixelsY(tpl.cy));
    if ((tpl.style & WS_THICKFRAME) != 0) {
        pWindow->resize(size);
    } else {
        pWindow->setFixedSize(size);
    }
    owner.Attach(pWindow, 0);
    // Made before OnCreate, so that both OnCreate and OnInitDialog find the menu in place and can
    // change it.
    if ((tpl.style & WS_SYSMENU) != 0) {
        ResetSystemMenu();
    }

    // WM_CREATE comes before the controls exist.
    if (owner.OnCreate() == -1) {
        Destroy();
        return false;
    }
    controls.clear();
    controls.reserve(tpl.controls.size());
    for (const ControlTemplate& control : tpl.controls) {
        // The entry goes in before its widget exists because CreateControl fills it in by index.
        controls.push_back(ControlEntry{control, nullptr, nullptr, nullptr});
        CreateControl(controls.size() - 1);
    }
    // Stacking and naming wait for the whole list: stacking orders the controls against each
    // other, and a label may come after the control it names.
    ArrangeStacking();
    NameControls();
    // False from OnInitDialog means the dialog has placed the focus itself, so it is left alone.
    if (owner.OnInitDialog()) {
        FocusFirstTabStop();
    }
    return true;
}

// Makes the widget and the matching framework object for one entry, wires its notifications and
// places it. The widget is a child of pWindow and is deleted with it, while the object belongs to
// the entry.
void DialogState::CreateControl(std::size_t index) {
    ControlEntry& entry = controls[index];
    const ControlTemplate& t = entry.tpl;
    const QString text = QString::fromStdString(t.text);
    QWidget* widget = nullptr;
    std::unique_ptr<CWnd> object;
    switch (t.kind) {
    case ControlKind::Static: {
        auto* label = new LabelWidget(pWindow, HasStyle(t, SS_NOPREFIX));
        label->SetText(text);
        widget = label;
        object = std::make_unique<CStatic>();
        break;
    }
    case ControlKind::BitmapStatic:
    case ControlKind::IconStatic:
        widget = new LabelWidget(pWindow, true);
        object = std::make_unique<CStatic>();
        break;
    case ControlKind::GroupBox: {
        auto* box = new GroupBoxWidget(pWindow);
        box->setTitle(text);
        widget = box;
        object = std::make_unique<CButton>();
        break;
    }
    case ControlKind::PushButton:
    case ControlKind::CheckBox: {
        QAbstractButton* button = nullptr;
        const bool pushButton = t.kind == ControlKind::PushButton;
        // A check box with BS_PUSHLIKE shares the button widget with real push buttons; only the
        // latter can become the window's default button.
        if (pushButton || HasStyle(t, BS_PUSHLIKE)) {
            auto* push = new ButtonWidget(pWindow, !pushButton, HasStyle(t, BS_ICON));
            if (pushButton && HasStyle(t, BS_DEFPUSHBUTTON)) {
                push->setDefault(true);
            }
            button = push;
        } else {
            button = new CheckBoxWidget(pWindow);
        }
        button->setText(text);
        button->setFocusPolicy(TabPolicy(t));
        const int nID = t.nID;
        // The button is both sender and context of the connection, and Destroy relies on that
        // pairing to cut it. Qt emits clicked for clicks but not for setChecked, so checking a box
        // from code sends no BN_CLICKED.
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [this, nID] { Notify(nID, BN_CLICKED); });
        widget = button;
        object = std::make_unique<CButton>();
        break;
    }
    case ControlKind::RadioButton: {
        auto* radio = new RadioWidget(pWindow);
        radio->setText(text);
        radio->setFocusPolicy(TabPolicy(t));
        // Radio clicks do not go straight to Notify: OnRadioClicked first unchecks the rest of the
        // WS_GROUP group.
        QObject::connect(radio, &QAbstractButton::clicked, radio,
                         [this, index] { OnRadioClicked(index); });
        radio->onArrow = [this, index](bool bForward) { OnRadioArrow(index, bForward); };
        widget = radio;
        object = std::make_unique<CButton>();
        break;
    }
    case ControlKind::Edit: {
        auto* edit = new EditWidget(pWindow, HasStyle(t, ES_AUTOHSCROLL));
        edit->setFrame(HasStyle(t, WS_BORDER));
        if (HasStyle(t, ES_READONLY)) {
            edit->SetReadOnlyLook(true);
        }
        edit->setText(text);
        edit->setFocusPolicy(TabPolicy(t));
        const int nID = t.nID;
        // textEdited fires for the user's typing but not for setText, so filling the field from
        // code sends no EN_CHANGE.
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [this, nID] { Notify(nID, EN_CHANGE); });
        widget = edit;
        object = std::make_unique<CEdit>();
        break;
    }
    case ControlKind::IpAddress:
        widget = new IpAddressWidget(pWindow, HasStyle(t, WS_TABSTOP));
        object = std::make_unique<CIPAddressCtrl>();
        break;
    case ControlKind::Progress: {
        auto* bar = new ProgressWidget(pWindow);
        bar->setOrientation(HasStyle(t, PBS_VERTICAL) ? Qt::Vertical : Qt::Horizontal);
        widget = bar;
        object = std::make_unique<CProgressCtrl>();
        break;
    }
    case ControlKind::ScrollBar: {
        auto* bar = new ScrollBarWidget(pWindow);
        bar->setFocusPolicy(HasStyle(t, WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
        bar->onScroll = [this, index](std::uint32_t nSBCode, std::uint32_t nPos) {
            OnScroll(index, nSBCode, nPos);
        };
        widget = bar;
        object = std::make_unique<CScrollBar>();
        break;
    }
    }
    SetSourceText(widget, text);
    widget->setGeometry(units.ToPixelsX(t.x), units.ToPixelsY(t.y), units.ToPixelsX(t.cx),
                        units.ToPixelsY(t.cy));
    if (HasStyle(t, WS_DISABLED)) {
        widget->setEnabled(false);
    }
    object->Attach(widget, t.nID);
    // Done after setGeometry, so that the template's size cannot overwrite the pixel size a bitmap
    // static takes from its picture. An image id on a control that is not a label widget is
    // ignored.
    if (t.nImageID != 0) {
        auto* label = dynamic_cast<LabelWidget*>(widget);
        if (label != nullptr) {
            label->SetPicture(t.kind == ControlKind::IconStatic ? LoadIcon(t.nImageID)
                                                                : LoadBitmap(t.nImageID));
        }
    }
    // Until here the entry has no widget, so nothing called earlier in this method may look the
    // control up.
    entry.pWidget = widget;
    entry.pOwn = std::move(object);
}

// Names are written in rising priority: label texts first, then the explicit names, which
// overwrite them. Pictures still unnamed at the end are handled last.
void DialogState::NameControls() {
    const auto name = [this](int nID, const QString& text) {
        // Ids in the tables that have no control in this dialog are skipped.
        ControlEntry* entry = Find(nID);
        if (entry == nullptr) {
            return;
        }
        entry->pWidget->setAccessibleName(text);
        // The fields of an address control take the focus: each says whose field it is.
        if (auto* address = dynamic_cast<IpAddressWidget*>(entry->pWidget)) {
            for (int i = 0; i < IpAddressWidget::FIELD_COUNT; ++i) {
                // An address control named "Server" gets fields named "Server 1", "Server 2" and
                // so on.
                address->Field(i)->setAccessibleName(text + QLatin1Char(' ') +
                                                     QString::number(i + 1));
            }
        }
    };
    for (const LabelFor& labelFor : tpl.labels) {
        const bool present =
            std::any_of(controls.begin(), controls.end(), [&](const ControlEntry& entry) {
                // The comparison uses the raw template text, '&' included: a static "&Port" is
                // found only by the label "&Port", and the name then given is "Port".
                return entry.tpl.kind == ControlKind::Static && entry.tpl.text == labelFor.label;
            });
        if (!present) {
            continue;
        }
        const QString text = StripMnemonics(QString::fromStdString(labelFor.label));
        for (const int nID : labelFor.controls) {
            name(nID, text);
        }
    }
    for (const AccessibleName& given : tpl.names) {
        name(given.nID, QString::fromStdString(given.name));
    }
    // A picture nobody names is named by what it shows.
    for (ControlEntry& entry : controls) {
        const bool picture = entry.tpl.kind == ControlKind::BitmapStatic ||
                             entry.tpl.kind == ControlKind::IconStatic;
        if (picture && entry.pWidget->accessibleName().isEmpty()) {
            entry.pWidget->setAccessibleName(entry.pWidget->accessibleDescription());
        }
    }
}

void DialogState::ArrangeStacking() {
    // The first control lies on top, as the dialog manager stacks them; group boxes lie below
    // every other control.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        // Each raise puts its control above all the others, so going backwards over A, B, C raises
        // C, then B, then A, and leaves A on top.
        it->pWidget->raise();
    }
    for (ControlEntry& entry : controls) {
        if (entry.tpl.kind == ControlKind::GroupBox) {
            // This must follow the raising pass, which would otherwise lift the boxes over the
            // controls they frame.
            entry.pWidget->lower();
        }
    }
}

void DialogState::FocusFirstTabStop() {
    for (ControlEntry& entry : controls) {
        // The window is not shown yet, so isVisible would be false for every control; isHidden
        // tells only whether the control was hidden explicitly.
        if (HasStyle(entry.tpl, WS_TABSTOP) && entry.pWidget->isEnabledTo(pWindow) &&
            !entry.pWidget->isHidden()) {
            entry.pWidget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// Cuts every path from the window to the dialog before freeing anything. A second call finds
// pWindow null and does nothing.
void DialogState::Destroy() {
    if (pWindow == nullptr) {
        return;
    }
    // Nothing may reach the dialog any more, even if the window lingers until it is deleted.
    pWindow->Forget();
    // The timers are children of the window, which may linger, so they are stopped and
    // disconnected here rather than left to be deleted with it.
    for (auto& [id, timer] : timers) {
        timer->stop();
        QObject::disconnect(timer, nullptr, nullptr, nullptr);
    }
    timers.clear();
    for (ControlEntry& entry : controls) {
        // Only the control's own connections, which carry its notifications to the dialog:
        // others watch it too (the accessibility cache drops its interface when the control is
        // destroyed; cut from that, it would hand a stale one to a later widget at the same
        // address).
        QObject::disconnect(entry.pWidget, nullptr, entry.pWidget, nullptr);
        // onArrow and onScroll are plain callbacks, not Qt connections, so the disconnect above
        // does not reach them; they hold `this` and must be cleared separately.
        if (auto* radio = dynamic_cast<RadioWidget*>(entry.pWidget)) {
            radio->onArrow = nullptr;
        }
        if (auto* bar = dynamic_cast<ScrollBarWidget*>(entry.pWidget)) {
            bar->onScroll = nullptr;
        }
        // The framework's own objects go with the entries, but a bound member lives on and must
        // let go of the widget before it is deleted.
        if (entry.pBound != nullptr) {
            entry.pBound->Detach();
        }
    }
    controls.clear();
    pSystemMenu.reset();
    pPopup = nullptr;
    DialogWindow* window = pWindow;
    // Cleared before the owner is detached and the window deleted, so that Notify, OnScroll and
    // SetTimer refuse whatever arrives from now on.
    pWindow = nullptr;
    owner.Detach();
    // For example, a button's click enters Notify, which raises nDepth to 1, and the handler
    // destroys the dialog: deleting now would free the button while its click is still on the call
    // stack.
    if (nDepth > 0) {
        // Inside one of this window's own handlers: delete it once they have returned.
        window->hide();
        window->deleteLater();
    } else {
        delete window;
    }
}

// Gives the first control with the id, so IDC_STATIC, which many labels can share, finds only the
// first of them. The pointer is valid until `controls` changes.
ControlEntry* DialogState::Find(int nID) {
    for (ControlEntry& entry : controls) {
        if (entry.tpl.nID == nID) {
            return &entry;
        }
    }
    return nullptr;
}

const ControlEntry* DialogState::Find(int nID) const {
    return const_cast<DialogState*>(this)->Find(nID);
}

// The entry must be an element of `controls`, since the index comes from pointer subtraction.
std::size_t DialogState::IndexOf(const ControlEntry* entry) const {
    return static_cast<std::size_t>(entry - controls.data());
}

// A group runs up to the next control of any kind with WS_GROUP; the flag on the starting control
// itself does not end it. Other controls in between are passed over. With an edit at 0, radios at
// 1 (WS_GROUP) and 2, and a WS_GROUP label at 3, starting at 1 gives the radios 1 and 2.
std::vector<const ControlEntry*> DialogState::RadioGroupFrom(std::size_t first) const {
    std::vector<const ControlEntry*> radios;
    for (std::size_t i = first; i < controls.size(); ++i) {
        if (i > first && HasStyle(controls[i].tpl, WS_GROUP)) {
            break;
        }
        if (controls[i].tpl.kind == ControlKind::RadioButton) {
            radios.push_back(&controls[i]);
        }
    }
    return radios;
}

// Walks back to the nearest control with WS_GROUP, or to the first control when there is none,
// then collects forward. In the same layout, index 2 steps back to 1 and gives radios 1 and 2.
std::vector<const ControlEntry*> DialogState::RadioGroupOf(std::size_t index) const {
    std::size_t first = index;
    while (first > 0 && !HasStyle(controls[first].tpl, WS_GROUP)) {
        --first;
    }
    return RadioGroupFrom(first);
}

void DialogState::EnsureMessageMap() {
    if (!bMessageMapBuilt) {
        // Set before the call, so that a nested call cannot declare the map twice. The map is kept
        // when the dialog is created again, so entries are not added a second time.
        bMessageMapBuilt = true;
        owner.DeclareMessageMap(messageMap);
    }
}

void DialogState::ResetSystemMenu() {
    // This destroys the previous CMenu, so pointers to it obtained earlier are no longer valid.
    pSystemMenu = std::make_unique<CMenu>();
    if ((tpl.style & WS_MINIMIZEBOX) != 0) {
        pSystemMenu->AppendMenu(MF_STRING, SC_MINIMIZE, "Mi&nimize");
    }
    pSystemMenu->AppendMenu(MF_STRING, SC_CLOSE, "&Close");
}

// The popup is built afresh from pSystemMenu at each showing, so items the dialog added or changed
// appear the next time it opens.
void DialogState::ShowSystemMenu(QPoint globalPos) {
    if (pSystemMenu == nullptr || pWindow == nullptr) {
        return;
    }
    if (pPopup != nullptr) {
        pPopup->deleteLater();
    }
    pPopup = new QMenu(pWindow);
    bool separatorPending = false;
    for (const CMenu::Item& item : pSystemMenu->GetItems()) {
        if ((item.nFlags & MF_SEPARATOR) != 0) {
            // A separator is only remembered here and added when another item follows, so leading,
            // trailing and repeated ones vanish: separator, A, separator, separator, B, separator
            // shows as A, separator, B.
            separatorPending = !pPopup->actions().isEmpty();
            continue;
        }
        if (separatorPending) {
            pPopup->addSeparator();
            separatorPending = false;
        }
        QAction* action = pPopup->addAction(QString::fromStdString(item.text));
        const unsigned nID = item.nID;
        // Sent once the menu has closed, as the system command is.
        DialogWindow* window = pWindow;
        // The window is the context of both the connection and the queued call, so Qt drops them
        // if it is deleted first. The lambdas hold the window, not `this`, and ask it for the
        // state when they run.
        QObject::connect(action, &QAction::triggered, window, [window, nID] {
            QMetaObject::invokeMethod(
                window,
                [window, nID] {
                    // The dialog may have gone meanwhile; its window then knows no state.
                    if (DialogState* state = window->State()) {
                        Running running(*state);
                        state->owner.SendMessage(WM_SYSCOMMAND, nID);
                    }
                },
                Qt::QueuedConnection);
        });
    }
    // popup returns at once, so the chosen command arrives later through the event loop.
    pPopup->popup(globalPos);
}

// An id without a control is still sent, so Esc cancels a dialog that has no Cancel button.
void DialogState::SendCommandIfEnabled(int nID) {
    const ControlEntry* entry = Find(nID);
    if (entry != nullptr && !entry->pWidget->isEnabled()) {
        return;
    }
    Running running(*this);
    owner.OnCommand(nID, BN_CLICKED);
}

// True means the key is used up, even when a disabled control kept its command from being sent.
bool DialogState::HandleKey(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape:
        SendCommandIfEnabled(IDCANCEL);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // Push-like check boxes are ButtonWidgets too; IsPushButton keeps Enter from toggling one.
        auto* focused = dynamic_cast<ButtonWidget*>(pWindow->focusWidget());
        if (focused != nullptr && focused->IsPushButton() && focused->isEnabled()) {
            Running running(*this);
            focused->click();
            return true;
        }
        int nID = IDOK;
        // The default is the first push button in creation order whose template has
        // BS_DEFPUSHBUTTON. If it is disabled, Enter does nothing; it does not fall back to IDOK.
        for (const ControlEntry& entry : controls) {
            if (entry.tpl.kind == ControlKind::PushButton &&
                HasStyle(entry.tpl, BS_DEFPUSHBUTTON)) {
                nID = entry.tpl.nID;
                break;
            }
        }
        SendCommandIfEnabled(nID);
        return true;
    }
    case Qt::Key_F1: {
        Running running(*this);
        owner.OnCommand(static_cast<int>(ID_HELP), BN_CLICKED);
        return true;
    }
    default:
        return false;
    }
}

// Only sends the message: whether the dialog ends is up to the owner's OnClose.
void DialogState::HandleClose() {
    Running running(*this);
    owner.SendMessage(WM_CLOSE);
}

void DialogState::HandlePaint() {
    Running running(*this);
    owner.OnPaint();
}

void DialogState::Notify(int nID, std::uint32_t nCode) {
    // Controls with IDC_STATIC have no id of their own for a handler to match, and a null pWindow
    // means the dialog has been destroyed.
    if (nID == IDC_STATIC || pWindow == nullptr) {
        return;
    }
    Running running(*this);
    owner.OnCommand(nID, nCode);
}

void DialogState::OnRadioClicked(std::size_t index) {
    // The others are unchecked before the notification, so a handler that reads the group finds
    // only the clicked button checked. setChecked emits no clicked signal, so this does not call
    // itself again.
    for (const ControlEntry* radio : RadioGroupOf(index)) {
        if (radio != &controls[index]) {
            dynamic_cast<QAbstractButton*>(radio->pWidget)->setChecked(false);
        }
    }
    Notify(controls[index].tpl.nID, BN_CLICKED);
}

// Moves within the enabled, unhidden radios of the group and wraps at both ends; selecting by
// arrow notifies the dialog just as a click does.
void DialogState::OnRadioArrow(std::size_t index, bool bForward) {
    std::vector<const ControlEntry*> group;
    for (const ControlEntry* radio : RadioGroupOf(index)) {
        if (radio->pWidget->isEnabled() && !radio->pWidget->isHidden()) {
            group.push_back(radio);
        }
    }
    const auto here = std::find(group.begin(), group.end(), &controls[index]);
    if (here == group.end()) {
        return;
    }
    const auto count = static_cast<std::ptrdiff_t>(group.size());
    // Going back is written as count - 1 steps forward to keep the remainder from going negative:
    // from position 0 of 3, (0 + 2) % 3 = 2, the last button.
    const std::ptrdiff_t step = bForward ? 1 : count - 1;
    const std::ptrdiff_t next = ((here - group.begin()) + step) % count;
    const ControlEntry* target = group[static_cast<std::size_t>(next)];
    target->pWidget->setFocus(Qt::OtherFocusReason);
    dynamic_cast<QAbstractButton*>(target->pWidget)->setChecked(true);
    // setChecked emits no clicked signal, so the click handling is called directly to uncheck the
    // others and send BN_CLICKED.
    OnRadioClicked(IndexOf(target));
}

void DialogState::OnScroll(std::size_t index, std::uint32_t nSBCode, std::uint32_t nPos) {
    if (pWindow == nullptr) {
        return;
    }
    Running running(*this);
    // The handler gets the bound member if there is one, else the framework's own object; a bound
    // member that is not a CScrollBar arrives as null.
    owner.OnHScroll(nSBCode, nPos, dynamic_cast<CScrollBar*>(controls[index].Object()));
}

std::uintptr_t DialogState::SetTimer(std::uintptr_t nIDEvent, std::uint32_t nElapse) {
    if (pWindow == nullptr) {
        return 0;
    }
    // A new id inserts a null pointer here, which is then filled through the reference; a known id
    // keeps its QTimer and connection, and start restarts it with the new interval.
    QTimer*& timer = timers[nIDEvent];
    if (timer == nullptr) {
        timer = new QTimer(pWindow);
        QObject::connect(timer, &QTimer::timeout, pWindow, [this, nIDEvent] {
            Running running(*this);
            owner.OnTimer(nIDEvent);
        });
    }
    timer->start(static_cast<int>(nElapse));
    // Zero means failure, so id 0 reports 1. The timer is still stored under 0, and KillTimer must
    // be given 0 to find it.
    return nIDEvent != 0 ? nIDEvent : 1;
}

bool DialogState::KillTimer(std::uintptr_t nIDEvent) {
    const auto it = timers.find(nIDEvent);
    if (it == timers.end()) {
        return false;
    }
    // Stopped first, since the object lives on until the event loop deletes it. Once the id is
    // erased, a later SetTimer makes a new timer.
    it->second->stop();
    // KillTimer may run inside this timer's own tick.
    it->second->deleteLater();
    timers.erase(it);
    return true;
}
