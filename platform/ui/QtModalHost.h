#pragma once
// The real side of the modal seam: QMessageBox, QFileDialog (Qt's own, so that patterns match
// without regard to case on every desktop) and QDialog::exec.

#include "platform/ui/ModalHost.h"

class QtModalHost : public IModalHost {
public:
    int MessageBox(CWnd* pOwner, const std::string& text, const std::string& caption,
                   std::uint32_t nType) override;
    bool OpenFile(CWnd* pOwner, const FileDialogRequest& request, std::string& path) override;
    std::intptr_t DoModal(CDialogEx& dialog) override;
};
