/*
 * Carries out message box, file and dialog requests with Qt and turns the results back into the
 * framework's terms. For a message box, one list pairs each command id with its Qt button; it
 * fills the box, finds the default and translates the button pressed. The message box and file
 * calls block in an event loop of their own until the user has answered.
 */
#include "platform/ui/QtModalHost.h"

#include "platform/ui/Application.h"
#include "platform/ui/Constants.h"
#include "platform/ui/Dialog.h"

#include <QFileDialog>
#include <QMessageBox>

#include <utility>
#include <vector>

namespace {

QWidget* OwnerWidget(CWnd* pOwner) {
    // Without an owner the main window stands in. The top-level window is used, so a control given
    // as owner makes the box belong to its whole dialog; with no widget at all the box has no
    // parent.
    CWnd* owner = pOwner != nullptr ? pOwner : AfxGetMainWnd();
    QWidget* widget = owner != nullptr ? owner->GetSafeHwnd() : nullptr;
    return widget != nullptr ? widget->window() : nullptr;
}

struct ButtonAnswer {
    QMessageBox::StandardButton button;
    int answer;
};

QMessageBox::StandardButton ButtonOf(int answer) {
    switch (answer) {
    case IDCANCEL:
        return QMessageBox::Cancel;
    case IDABORT:
        return QMessageBox::Abort;
    case IDRETRY:
        return QMessageBox::Retry;
    case IDIGNORE:
        return QMessageBox::Ignore;
    case IDYES:
        return QMessageBox::Yes;
    case IDNO:
        return QMessageBox::No;
    // IDOK comes here too.
    default:
        return QMessageBox::Ok;
    }
}

std::vector<ButtonAnswer> ButtonsOf(std::uint32_t nType) {
    std::vector<ButtonAnswer> buttons;
    // Keeps the order of MessageBoxAnswers, since DefaultButtonIndex counts in that order.
    for (const int answer : MessageBoxAnswers(nType)) {
        buttons.push_back({ButtonOf(answer), answer});
    }
    return buttons;
}

QMessageBox::Icon IconOf(std::uint32_t nType) {
    switch (nType & MB_ICONMASK) {
    case MB_ICONERROR:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONINFORMATION:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

int QtModalHost::MessageBox(CWnd* pOwner, const std::string& text, const std::string& caption,
                            std::uint32_t nType) {
    QMessageBox box(IconOf(nType), QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, OwnerWidget(pOwner));
    // Left to itself Qt guesses the format, and a text containing tags would be shown as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    const std::vector<ButtonAnswer> buttons = ButtonsOf(nType);
    for (const ButtonAnswer& entry : buttons) {
        // The order of adding does not set the order on screen: Qt arranges standard buttons by
        // role and desktop style.
        box.addButton(entry.button);
    }
    // The index is within the list, as both come from the same type and every type has at least
    // one answer.
    box.setDefaultButton(buttons[DefaultButtonIndex(nType)].button);
    const auto chosen = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const ButtonAnswer& entry : buttons) {
        if (entry.button == chosen) {
            return entry.answer;
        }
    }
    // Closed without a button (Esc where there is no Cancel): the box's only or first answer.
    return buttons.size() == 1 ? buttons.front().answer : IDCANCEL;
}

bool QtModalHost::OpenFile(CWnd* pOwner, const FileDialogRequest& request, std::string& path) {
    QFileDialog dialog(OwnerWidget(pOwner));
    // Qt's own dialog on every desktop, so that the case-blind patterns below apply.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(request.bOpenFileDialog ? QFileDialog::AcceptOpen
                                                 : QFileDialog::AcceptSave);
    // Only an open request with OFN_FILEMUSTEXIST insists on an existing file; otherwise a new
    // name may be typed.
    dialog.setFileMode(request.bOpenFileDialog && (request.flags & OFN_FILEMUSTEXIST) != 0
                           ? QFileDialog::ExistingFile
                           : QFileDialog::AnyFile);
    // With this flag cleared, a pattern such as *.bin also lists A.BIN.
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    // No default suffix here: Qt would add it even to a name that is an existing file, and the
    // framework's own rule (CFileDialog) is the one rule.
    QStringList filters;
    for (const FileFilter& filter : request.filters) {
        filters << QString::fromStdString(ToQtNameFilter(filter));
    }
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // The request counts filters from 1: 2 selects filters[1], while 0 or a number past the
        // end selects the first.
        const int index = request.filterIndex >= 1 && request.filterIndex <= filters.size()
                              ? request.filterIndex - 1
                              : 0;
        dialog.selectNameFilter(filters[index]);
    }
    if (!request.fileName.empty()) {
        dialog.selectFile(QString::fromStdString(request.fileName));
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        // The caller's path is left untouched on cancel.
        return false;
    }
    // Neither file mode set above allows several files, so the first is the only one.
    path = dialog.selectedFiles().front().toStdString();
    return true;
}

std::intptr_t QtModalHost::DoModal(CDialogEx& dialog) {
    // The dialog runs its own loop, and its result is passed on unchanged.
    return dialog.RunModalLoop();
}
