#pragma once
// The test side of the modal seam: records every message box, file dialog and modal dialog
// and answers from scripts, without showing anything.

#include "platform/ui/ModalHost.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class ScriptedModalHost : public IModalHost {
public:
    struct MessageBoxCall {
        std::string text;
        std::string caption;
        std::uint32_t nType = 0;
    };

    // Answers in order; when none is queued a box answers its default button (the first,
    // unless MB_DEFBUTTON2 or MB_DEFBUTTON3 names another), as Enter would.
    std::deque<int> messageBoxAnswers;
    // Paths in order, nullopt meaning "cancelled"; when none is queued the dialog is cancelled.
    std::deque<std::optional<std::string>> fileAnswers;
    // Runs each modal dialog; when unset the dialog is only recorded and gives IDCANCEL.
    // Example: [](CDialogEx& d) { d.Create(); ...inspect...; d.EndDialog(IDOK); return IDOK; }
    std::function<std::intptr_t(CDialogEx&)> onDoModal;
    // Runs while a box is "open" (e.g. to let timers tick under it).
    std::function<void()> whileOpen;

    std::vector<MessageBoxCall> messageBoxes;
    std::vector<FileDialogRequest> fileDialogs;
    std::vector<unsigned> modalDialogs; // template ids, in order

    int MessageBox(CWnd* pOwner, const std::string& text, const std::string& caption,
                   std::uint32_t nType) override;
    bool OpenFile(CWnd* pOwner, const FileDialogRequest& request, std::string& path) override;
    std::intptr_t DoModal(CDialogEx& dialog) override;
};
