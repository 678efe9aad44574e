#pragma once
// The modal seam: message boxes, the file dialog and modal child dialogs all go through one
// interface. The program uses the real Qt dialogs (QtModalHost, the default); tests install a
// host that records what was asked and answers without a person (ScriptedModalHost).

#include "platform/ui/FileDialog.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CDialogEx;
class CWnd;

class IModalHost {
public:
    virtual ~IModalHost() = default;
    // Returns the answer: IDOK, IDCANCEL, IDYES, IDNO, ...
    virtual int MessageBox(CWnd* pOwner, const std::string& text, const std::string& caption,
                           std::uint32_t nType) = 0;
    // True with the chosen path; false when cancelled.
    virtual bool OpenFile(CWnd* pOwner, const FileDialogRequest& request, std::string& path) = 0;
    // Runs a dialog modally; returns what its EndDialog was given (or -1).
    virtual std::intptr_t DoModal(CDialogEx& dialog) = 0;
};

// The answers of a message-box type's buttons, in their order (MB_YESNO: IDYES, IDNO).
std::vector<int> MessageBoxAnswers(std::uint32_t nType);
// The index of the type's default button among them (MB_DEFBUTTON1..3); a default past the
// last button is the first one.
std::size_t DefaultButtonIndex(std::uint32_t nType);

// The host in use: the one installed, else the real Qt host.
IModalHost& GetModalHost();
// The host in use, once every control has let go of the mouse: a box or dialog is about to
// open, and under its event loop no auto-repeat may run a handler again and no press, drag or
// capture may outlive it. Letting go reports nothing to a handler. Every box and dialog of the
// framework opens through this.
IModalHost& OpenModalHost();
// Installs a host (null: back to the real one). The host must outlive its use.
void SetModalHost(IModalHost* pHost);

// Installs a host for a scope and puts the previous one back.
class ScopedModalHost {
public:
    explicit ScopedModalHost(IModalHost& host);
    ~ScopedModalHost();
    ScopedModalHost(const ScopedModalHost&) = delete;
    ScopedModalHost& operator=(const ScopedModalHost&) = delete;

private:
    IModalHost* m_pPrevious;
};
