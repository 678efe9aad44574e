#include "platform/ui/DialogWindow.h"

#include "platform/ui/DialogState.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>

#include <algorithm>

namespace {
// The update that carries a batch of repaints starts with the window's first pixel, which
// comes before every control in reading order.
const QRect FIRST_PIXEL(0, 0, 1, 1);

bool ReadsBefore(const QPointer<QWidget>& a, const QPointer<QWidget>& b) {
    const QPoint pa = a != nullptr ? a->pos() : QPoint();
    const QPoint pb = b != nullptr ? b->pos() : QPoint();
    return pa.y() != pb.y() ? pa.y() < pb.y() : pa.x() < pb.x();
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
        std::stable_sort(batch.begin(), batch.end(), ReadsBefore);
        batch.erase(std::unique(batch.begin(), batch.end()), batch.end());
        for (const QPointer<QWidget>& control : batch) {
            if (control != nullptr) {
                control->update();
            }
        }
    }
    return QDialog::event(event);
}
