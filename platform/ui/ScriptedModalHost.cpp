/*
 * Plays the user for code that opens boxes and dialogs. Each call logs its request before anything
 * else, so a hook that runs during the call already finds it in the log. The message and file
 * calls read their answer queues only after the hook, which may therefore still queue the answer
 * for the open box.
 */
#include "platform/ui/ScriptedModalHost.h"

#include "platform/ui/Constants.h"
#include "platform/ui/Dialog.h"

int ScriptedModalHost::MessageBox(CWnd* /*pOwner*/, const std::string& text,
                                  const std::string& caption, std::uint32_t nType) {
    messageBoxes.push_back(MessageBoxCall{text, caption, nType});
    if (whileOpen) {
        whileOpen();
    }
    if (messageBoxAnswers.empty()) {
        return MessageBoxAnswers(nType)[DefaultButtonIndex(nType)]; // what Enter would choose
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
    // A set script plays the whole dialog and supplies its result; whileOpen does not run then.
    if (onDoModal) {
        return onDoModal(dialog);
    }
    if (whileOpen) {
        whileOpen();
    }
    return IDCANCEL;
}
