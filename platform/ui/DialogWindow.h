#pragma once
// Framework-internal: the QDialog of a CDialogEx. It takes over the keys, the close box, the
// context menu and painting, and hands them to the dialog's state.

#include "platform/ui/JoinedRepaints.h"

#include <QDialog>
#include <QPointer>

#include <vector>

struct DialogState;

class DialogWindow : public QDialog {
public:
    DialogWindow(DialogState& state, QWidget* parent, Qt::WindowFlags flags);
    DialogState* State() const { return m_pState; }
    // The state is going away; from now on the window does nothing of its own.
    void Forget() { m_pState = nullptr; }
    // A control of this window changed from code: its repaint waits for the window's next
    // update, where the repaints of the batch reach Qt in reading order (top to bottom, left to
    // right). Qt then adds each one's rectangle after the last to the update's region instead
    // of merging it into the middle, which costs the more the more controls changed. Changed
    // controls side by side with nothing else between them go as one rectangle.
    void RepaintLater(QWidget* control);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    DialogState* m_pState;
    std::vector<QPointer<QWidget>> m_repaints;
    uiwidgets::JoinedRepaints m_joined;
};
