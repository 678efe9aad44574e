#pragma once
// The platform's numeric names that the window code speaks: command ids, notification codes,
// scroll codes, message-box types and answers, menu and file-dialog flags, template styles.
// Values of ids, codes and flags that reach the window code's logic are the platform's; the
// template style bits are this framework's own.

#include <cstdint>

// Command ids and message-box answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
// A control without an id (labels, group boxes).
inline constexpr int IDC_STATIC = -1;
// The standard Help command, routed to the application's command map.
inline constexpr unsigned ID_HELP = 57670;
// The string that names the application when its constructor is given no name.
inline constexpr unsigned AFX_IDS_APP_TITLE = 0xE000;

// Notification codes of the message map.
inline constexpr std::uint32_t BN_CLICKED = 0;
inline constexpr std::uint32_t EN_CHANGE = 0x0300;

// Check states of buttons.
inline constexpr int BST_UNCHECKED = 0;
inline constexpr int BST_CHECKED = 1;
inline constexpr int BST_INDETERMINATE = 2;

// Scroll codes given to OnHScroll.
inline constexpr std::uint32_t SB_LINELEFT = 0;
inline constexpr std::uint32_t SB_LINERIGHT = 1;
inline constexpr std::uint32_t SB_PAGELEFT = 2;
inline constexpr std::uint32_t SB_PAGERIGHT = 3;
inline constexpr std::uint32_t SB_THUMBPOSITION = 4;
inline constexpr std::uint32_t SB_THUMBTRACK = 5;
inline constexpr std::uint32_t SB_LEFT = 6;
inline constexpr std::uint32_t SB_RIGHT = 7;
inline constexpr std::uint32_t SB_ENDSCROLL = 8;

// Message-box types: buttons (low nibble) and icon.
inline constexpr std::uint32_t MB_OK = 0x0;
inline constexpr std::uint32_t MB_OKCANCEL = 0x1;
inline constexpr std::uint32_t MB_ABORTRETRYIGNORE = 0x2;
inline constexpr std::uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr std::uint32_t MB_YESNO = 0x4;
inline constexpr std::uint32_t MB_RETRYCANCEL = 0x5;
inline constexpr std::uint32_t MB_TYPEMASK = 0xF;
inline constexpr std::uint32_t MB_ICONERROR = 0x10;
inline constexpr std::uint32_t MB_ICONQUESTION = 0x20;
inline constexpr std::uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr std::uint32_t MB_ICONINFORMATION = 0x40;
inline constexpr std::uint32_t MB_ICONMASK = 0xF0;
// Which button is the default (Enter, and the scripted host's answer when none is queued).
inline constexpr std::uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr std::uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr std::uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr std::uint32_t MB_DEFMASK = 0xF00;

// Window messages that SendMessage understands.
inline constexpr std::uint32_t WM_CLOSE = 0x0010;
inline constexpr std::uint32_t WM_ICONERASEBKGND = 0x0027;
inline constexpr std::uint32_t WM_COMMAND = 0x0111;
inline constexpr std::uint32_t WM_SYSCOMMAND = 0x0112;

// System commands with a meaning of their own (default processing of OnSysCommand).
inline constexpr std::uint32_t SC_MINIMIZE = 0xF020;
inline constexpr std::uint32_t SC_CLOSE = 0xF060;
inline constexpr std::uint32_t SC_RESTORE = 0xF120;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// Menu item flags.
inline constexpr std::uint32_t MF_STRING = 0x0000;
inline constexpr std::uint32_t MF_SEPARATOR = 0x0800;

// GetSystemMetrics indices.
inline constexpr int SM_CXICON = 11;
inline constexpr int SM_CYICON = 12;

// File-dialog flags.
inline constexpr std::uint32_t OFN_READONLY = 0x0001;
inline constexpr std::uint32_t OFN_OVERWRITEPROMPT = 0x0002;
inline constexpr std::uint32_t OFN_HIDEREADONLY = 0x0004;
inline constexpr std::uint32_t OFN_PATHMUSTEXIST = 0x0800;
inline constexpr std::uint32_t OFN_FILEMUSTEXIST = 0x1000;

// Restart Manager support: restart only.
inline constexpr std::uint32_t AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

// Common-control classes of InitCommonControlsEx.
inline constexpr std::uint32_t ICC_WIN95_CLASSES = 0xFF;

// Colours as the platform packs them: red in the low byte.
constexpr std::uint32_t RGB(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return static_cast<std::uint32_t>(r) | (static_cast<std::uint32_t>(g) << 8) |
           (static_cast<std::uint32_t>(b) << 16);
}
constexpr std::uint8_t GetRValue(std::uint32_t rgb) {
    return static_cast<std::uint8_t>(rgb);
}
constexpr std::uint8_t GetGValue(std::uint32_t rgb) {
    return static_cast<std::uint8_t>(rgb >> 8);
}
constexpr std::uint8_t GetBValue(std::uint32_t rgb) {
    return static_cast<std::uint8_t>(rgb >> 16);
}
// "Use the default colour" for SetBarColor.
inline constexpr std::uint32_t CLR_DEFAULT = 0xFF000000;

// Packs a control id and a notification code as WM_COMMAND carries them.
constexpr std::uintptr_t MAKEWPARAM(std::uint32_t low, std::uint32_t high) {
    return (static_cast<std::uintptr_t>(high & 0xFFFF) << 16) | (low & 0xFFFF);
}
