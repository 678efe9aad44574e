#pragma once
// The dialog data exchange: DoDataExchange runs these in order, from members to controls
// (UpdateData(false)) or from controls to members (UpdateData(true)). The first failed entry
// shows the framework's message through the modal seam, focuses and selects the field and
// stops the exchange: every later DDX_/DDV_ call of that pass does nothing and later members
// keep their values.

#include <cstdint>
#include <string>

class CDialogEx;
class CWnd;

class CDataExchange {
public:
    CDataExchange(CDialogEx* pDlgWnd, bool bSaveAndValidate)
        : m_bSaveAndValidate(bSaveAndValidate), m_pDlgWnd(pDlgWnd) {}

    // Marks the pass failed: focuses (and for an edit selects) the last control exchanged.
    void Fail();
    bool Failed() const { return m_bFailed; }

    const bool m_bSaveAndValidate; // true: controls to members
    CDialogEx* const m_pDlgWnd;
    int m_idLastControl = 0;

private:
    bool m_bFailed = false;
};

// Unsigned decimal number. Saving: blanks around the digits pass; empty text, a sign, a
// grouping character, trailing text or a value above 32 bits fail. Loading: plain digits;
// a text already identical leaves the edit alone.
void DDX_Text(CDataExchange* pDX, int nIDC, std::uint32_t& value);
// Text as it stands (UTF-8).
void DDX_Text(CDataExchange* pDX, int nIDC, std::string& value);
// Check box state: BST_UNCHECKED, BST_CHECKED or BST_INDETERMINATE.
void DDX_Check(CDataExchange* pDX, int nIDC, int& value);
void DDX_Check(CDataExchange* pDX, int nIDC, bool& value);
// The radio group that starts at nIDC (it has WS_GROUP) and runs to the next control with
// WS_GROUP. Saving gives the index of the checked radio among the group's radios, or -1.
// Loading checks radio `value` and clears the others; -1 clears them all.
void DDX_Radio(CDataExchange* pDX, int nIDC, int& value);
// Binds a member handle to the control: from then on it is the dialog's object for nIDC.
void DDX_Control(CDataExchange* pDX, int nIDC, CWnd& rControl);
// Range check of the value just exchanged (saving only).
void DDV_MinMaxUInt(CDataExchange* pDX, std::uint32_t value, std::uint32_t minVal,
                    std::uint32_t maxVal);

// The framework's own messages.
// Every unsigned text field takes 0 as well: the message says what is accepted.
inline constexpr const char* DDX_MSG_UNSIGNED = "Please enter a whole number from 0 to 4294967295.";
// "%u" stands for the bounds, in order.
inline constexpr const char* DDV_MSG_RANGE = "Please enter a whole number between %u and %u.";
