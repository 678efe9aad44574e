#include "platform/ui/ScriptedModalHost.h"

#include "platform/ui/Constants.h"
#include "platform/ui/Dialog.h"

namespace {
// The first button of a message-box type: what Enter would choose.
int FirstButton(std::uint32_t nType) {
    switch (nType & MB_TYPEMASK) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    case MB_RETRYCANCEL:
        return IDRETRY;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDOK;
    }
}
} // namespace

int ScriptedModalHost::MessageBox(CWnd* /*pOwner*/, const std::string& text,
                                  const std::string& caption, std::uint32_t nType) {
    messageBoxes.push_back(MessageBoxCall{text, caption, nType});
    if (whileOpen) {
        whileOpen();
    }
    if (messageBoxAnswers.empty()) {
        return FirstButton(nType);
    }
    const int answer = messageBoxAnswers.front();
    messageBoxAnswers.pop_front();
    return answer;
}

bool ScriptedModalHost::OpenFile(CWnd* /*pOwner*/, const FileDialogRequest& request,
                                 std::string& path) {
    fileDialogs.push_back(request);
    if (whileOpen) {
        whileOpen();
    }
    if (fileAnswers.empty()) {
        return false;
    }
    const std::optional<std::string> answer = fileAnswers.front();
    fileAnswers.pop_front();
    if (!answer) {
        return false;
    }
    path = *answer;
    return true;
}

std::intptr_t ScriptedModalHost::DoModal(CDialogEx& dialog) {
    modalDialogs.push_back(dialog.GetTemplateID());
    if (onDoModal) {
        return onDoModal(dialog);
    }
    if (whileOpen) {
        whileOpen();
    }
    return IDCANCEL;
}
