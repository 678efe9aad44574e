#include "platform/ui/DialogWindow.h"

#include "platform/ui/DialogState.h"

#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>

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
