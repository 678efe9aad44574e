#pragma once
// Framework-internal: the live part of a CDialogEx, from creation to destruction: its window,
// its controls in creation order, timers, system menu and message map, and the routing of the
// user's actions to the dialog's handlers.

#include "platform/ui/Dialog.h"

#include <QPoint>

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

class QKeyEvent;
class QMenu;
class QTimer;
class QWidget;
class DialogWindow;

struct ControlEntry {
    ControlTemplate tpl;
    QWidget* pWidget = nullptr;
    std::unique_ptr<CWnd> pOwn; // the framework's object of the control's kind
    CWnd* pBound = nullptr;     // a member bound with DDX_Control, if any

    CWnd* Object() const { return pBound != nullptr ? pBound : pOwn.get(); }
};

struct DialogState {
    explicit DialogState(CDialogEx& owner) : owner(owner) {}

    // Window, OnCreate, controls, OnInitDialog. False (and nothing left) on failure.
    bool Create(unsigned nIDTemplate, QWidget* parent);
    void Destroy();
    bool HasWindow() const { return pWindow != nullptr; }

    ControlEntry* Find(int nID);
    const ControlEntry* Find(int nID) const;
    // The radio buttons of the group that holds control `index`, or that starts at it.
    std::vector<const ControlEntry*> RadioGroupOf(std::size_t index) const;
    std::vector<const ControlEntry*> RadioGroupFrom(std::size_t first) const;
    std::size_t IndexOf(const ControlEntry* entry) const;

    void EnsureMessageMap();
    void ResetSystemMenu();
    void ShowSystemMenu(QPoint globalPos);
    // IDOK/IDCANCEL as keys and the close box send them: not when that control is disabled.
    void SendCommandIfEnabled(int nID);

    // From the window and the widgets.
    bool HandleKey(QKeyEvent* event);
    void HandleClose();
    void HandlePaint();

    std::uintptr_t SetTimer(std::uintptr_t nIDEvent, std::uint32_t nElapse);
    bool KillTimer(std::uintptr_t nIDEvent);

    CDialogEx& owner;
    DialogTemplate tpl;
    DialogWindow* pWindow = nullptr;
    std::vector<ControlEntry> controls;
    std::map<std::uintptr_t, QTimer*> timers;
    std::unique_ptr<CMenu> pSystemMenu;
    QMenu* pPopup = nullptr;
    CMessageMap messageMap;
    bool bMessageMapBuilt = false;
    DialogUnits units;
    IconHandle hBigIcon = nullptr;
    IconHandle hSmallIcon = nullptr;
    bool bEnded = false;
    int nResult = 0;
    bool bModal = false;
    bool bEnding = false;
    int nDepth = 0; // handlers of this dialog running now

private:
    // Counts a handler run, so that a window destroyed inside one is deleted later.
    class Running {
    public:
        explicit Running(DialogState& state) : m_state(state) { ++m_state.nDepth; }
        ~Running() { --m_state.nDepth; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        DialogState& m_state;
    };

    void CreateControl(std::size_t index);
    // Accessible names from the template's label table and name table.
    void NameControls();
    void ArrangeStacking();
    void FocusFirstTabStop();
    void Notify(int nID, std::uint32_t nCode);
    void OnRadioClicked(std::size_t index);
    void OnRadioArrow(std::size_t index, bool bForward);
    void OnScroll(std::size_t index, std::uint32_t nSBCode, std::uint32_t nPos);
};

// A bound member is going away: the dialog that holds its control forgets it.
void ForgetBoundControl(const CWnd* control, QWidget* widget);
