#pragma once
// Framework-internal: the QDialog of a CDialogEx. It takes over the keys, the close box, the
// context menu and painting, and hands them to the dialog's state.

#include <QDialog>

struct DialogState;

class DialogWindow : public QDialog {
public:
    DialogWindow(DialogState& state, QWidget* parent, Qt::WindowFlags flags);
    DialogState* State() const { return m_pState; }
    // The state is going away; from now on the window does nothing of its own.
    void Forget() { m_pState = nullptr; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    DialogState* m_pState;
};
