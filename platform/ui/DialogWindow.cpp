#include "platform/ui/DialogWindow.h"

#include "platform/ui/DialogState.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>

#include <algorithm>
#include <functional>

namespace {
// The update that carries a batch of repaints starts with the window's first pixel, which
// comes before every control in reading order.
const QRect FIRST_PIXEL(0, 0, 1, 1);

// A changed control as the batch sorts it: in reading order, the same control twice side by side.
struct Changed {
    QWidget* pControl;
    QRect rect;
    bool operator<(const Changed& other) const {
        const QPoint a = rect.topLeft();
        const QPoint b = other.rect.topLeft();
        if (a.y() != b.y()) {
            return a.y() < b.y();
        }
        return a.x() != b.x() ? a.x() < b.x() : std::less<>()(pControl, other.pControl);
    }
    bool operator==(const Changed& other) const { return pControl == other.pControl; }
};

// The shown controls of `window` that are not in `batch` (sorted by address).
std::vector<uiwidgets::OtherControl> OtherControls(const QWidget& window,
                                                   const std::vector<QWidget*>& batch) {
    std::vector<uiwidgets::OtherControl> others;
    for (QObject* child : window.children()) {
        if (!child->isWidgetType()) {
            continue;
        }
        auto* widget = static_cast<QWidget*>(child);
        if (!widget->isHidden() && !widget->isWindow() &&
            !std::binary_search(batch.begin(), batch.end(), widget)) {
            others.push_back({widget->geometry(), widget->testAttribute(Qt::WA_OpaquePaintEvent)});
        }
    }
    return others;
}
} // namespace

DialogWindow::DialogWindow(DialogState& state, QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_pState(&state) {
    setSizeGripEnabled(false);
}

void DialogWindow::keyPressEvent(QKeyEvent* event) {
    if (m_pState != nullptr && m_pState->HandleKey(event)) {
        event->accept();
        return;
    }
    // Not QDialog's handling: it would close the window on Esc and Enter by itself.
    QWidget::keyPressEvent(event);
}

void DialogWindow::closeEvent(QCloseEvent* event) {
    if (m_pState == nullptr || m_pState->bEnding) {
        event->accept();
        return;
    }
    // The close box only asks (WM_CLOSE); the dialog decides whether it ends.
    event->ignore();
    m_pState->HandleClose();
}

void DialogWindow::contextMenuEvent(QContextMenuEvent* event) {
    if (m_pState != nullptr) {
        m_pState->ShowSystemMenu(event->globalPos());
    }
    event->accept();
}

void DialogWindow::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    if (m_pState != nullptr) {
        m_pState->HandlePaint();
    }
}

void DialogWindow::RepaintLater(QWidget* control) {
    if (!isVisible() || !updatesEnabled()) {
        control->update();
        return;
    }
    if (m_repaints.empty()) {
        update(FIRST_PIXEL);
    }
    m_repaints.emplace_back(control);
}

bool DialogWindow::event(QEvent* event) {
    if (event->type() == QEvent::UpdateRequest && !m_repaints.empty()) {
        std::vector<QPointer<QWidget>> batch;
        batch.swap(m_repaints);
        // Only what an update of each would paint: controls still here and shown. An update of
        // the window's rectangle leaves out a control that Qt takes for opaque: that one goes
        // by itself.
        std::vector<Changed> changed;
        changed.reserve(batch.size());
        for (const QPointer<QWidget>& control : batch) {
            if (control == nullptr || !control->isVisible() || !control->updatesEnabled()) {
                continue;
            }
            if (control->parentWidget() != this ||
                control->testAttribute(Qt::WA_OpaquePaintEvent)) {
                control->update();
                continue;
            }
            changed.push_back({control.data(), control->geometry()});
        }
        std::sort(changed.begin(), changed.end());
        changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
        std::vector<QWidget*> joinable;
        std::vector<QRect> rects;
        joinable.reserve(changed.size());
        rects.reserve(changed.size());
        for (const Changed& control : changed) {
            joinable.push_back(control.pControl);
            rects.push_back(control.rect);
        }
        std::sort(joinable.begin(), joinable.end());
        for (const QRect& rect : m_joined.Join(rects, OtherControls(*this, joinable))) {
            update(rect);
        }
    }
    return QDialog::event(event);
}
