/*
 * Translates window calls into Qt calls on the widget that the handle points to. The pointer is a
 * QPointer, which turns null by itself when the widget is destroyed, so each method tests it
 * before use. Text takes a second path: for most widgets the text given by the program is stored
 * beside the widget and read back from there, not from what is displayed.
 */
#include "platform/ui/Wnd.h"

#include "platform/ui/ControlWidgets.h"
#include "platform/ui/DialogState.h"
#include "platform/ui/ModalHost.h"

#include <QGroupBox>
#include <QLineEdit>

using namespace uiwidgets;

namespace {
// What a message box shows as its caption when it is given none.
constexpr const char* DEFAULT_CAPTION = "Error";
} // namespace

CWnd::~CWnd() {
    // If the widget was destroyed first, the pointer is already null and there is no binding to
    // undo through it.
    if (m_hWnd != nullptr) {
        ForgetBoundControl(this, m_hWnd.data());
    }
}

QWidget* CWnd::GetSafeHwnd() const {
    return m_hWnd.data();
}

void CWnd::Attach(QWidget* pWidget, int nID) {
    m_hWnd = pWidget;
    m_nID = nID;
}

void CWnd::Detach() {
    m_hWnd = nullptr;
    m_nID = 0;
}

bool CWnd::EnableWindow(bool bEnable) {
    if (m_hWnd == nullptr) {
        return false;
    }
    // Read before the change, since the result is the old state. A widget inside a disabled parent
    // also counts as disabled, and enabling it alone does not make it usable.
    const bool wasDisabled = m_hWnd->testAttribute(Qt::WA_Disabled);
    m_hWnd->setEnabled(bEnable);
    return wasDisabled;
}

bool CWnd::IsWindowEnabled() const {
    return m_hWnd != nullptr && m_hWnd->isEnabled();
}

bool CWnd::ShowWindow(int nCmdShow) {
    if (m_hWnd == nullptr) {
        return false;
    }
    // Qt calls a child visible only while its parents are shown, so a control in a dialog not yet
    // on screen gives false here.
    const bool wasVisible = m_hWnd->isVisible();
    switch (nCmdShow) {
    case SW_HIDE:
        m_hWnd->hide();
        break;
    case SW_MINIMIZE:
        m_hWnd->showMinimized();
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        m_hWnd->showNormal();
        break;
    default:
        m_hWnd->show();
        break;
    }
    return wasVisible;
}

bool CWnd::IsWindowVisible() const {
    return m_hWnd != nullptr && m_hWnd->isVisible();
}

void CWnd::SetWindowText(const std::string& text) {
    QWidget* widget = m_hWnd.data();
    if (widget == nullptr) {
        return;
    }
    const QString value = QString::fromStdString(text);
    if (auto* edit = dynamic_cast<QLineEdit*>(widget)) {
        // The edit's own text is compared because the user can type into it, which would leave a
        // stored copy out of date.
        if (edit->text() != value) {
            ChangeThenRepaintLater(edit, [&] { edit->setText(value); });
        }
        return;
    }
    // Address controls take no text this way. For the rest, the comparison uses the stored source
    // text.
    if (dynamic_cast<IpAddressWidget*>(widget) != nullptr || GetSourceText(widget) == value) {
        return;
    }
    // Stored for every remaining kind of widget, so GetWindowText returns the text even where no
    // branch below displays it.
    SetSourceText(widget, value);
    if (auto* label = dynamic_cast<LabelWidget*>(widget)) {
        label->SetText(value);
    } else if (auto* box = dynamic_cast<QGroupBox*>(widget)) {
        box->setTitle(value);
    } else if (auto* button = dynamic_cast<QAbstractButton*>(widget)) {
        button->setText(value);
    } else if (widget->isWindow()) {
        widget->setWindowTitle(value);
    }
}

std::string CWnd::GetWindowText() const {
    const QWidget* widget = m_hWnd.data();
    if (widget == nullptr) {
        return {};
    }
    if (const auto* edit = dynamic_cast<const QLineEdit*>(widget)) {
        return edit->text().toStdString();
    }
    if (const auto* address = dynamic_cast<const IpAddressWidget*>(widget)) {
        QStringList fields;
        for (int i = 0; i < IpAddressWidget::FIELD_COUNT; ++i) {
            // An empty field keeps its dots: neighbouring fields "10", "" and "5" read as "10..5".
            fields << address->Field(i)->text();
        }
        return fields.join(QLatin1Char('.')).toStdString();
    }
    return GetSourceText(widget).toStdString();
}

void CWnd::SetFocus() {
    if (m_hWnd != nullptr) {
        m_hWnd->setFocus(Qt::OtherFocusReason);
    }
}

void CWnd::GetClientRect(CRect* pRect) const {
    if (pRect == nullptr) {
        return;
    }
    *pRect = CRect{};
    if (m_hWnd != nullptr) {
        // The rectangle is in the widget's own coordinates, so the right and bottom edges equal
        // its width and height.
        pRect->right = m_hWnd->width();
        pRect->bottom = m_hWnd->height();
    }
}

void CWnd::Invalidate() {
    if (m_hWnd != nullptr) {
        m_hWnd->update();
    }
}

int CWnd::MessageBox(const std::string& text, const std::string& caption, std::uint32_t nType) {
    return OpenModalHost().MessageBox(this, text, caption.empty() ? DEFAULT_CAPTION : caption,
                                      nType);
}

std::intptr_t CWnd::SendMessage(std::uint32_t /*message*/, std::uintptr_t /*wParam*/,
                                std::intptr_t /*lParam*/) {
    return 0;
}
