// Dialog 100, the About box: the application icon, the product line, a copyright line, a
// one-line description and OK.

#include "ui/DialogTemplates.h"
#include "ui/resource.h"

namespace {
constexpr int ABOUT_WIDTH = 170;
constexpr int ABOUT_HEIGHT = 58;
// Each label opens a control group of its own, so arrow keys do not step from one label's group
// into the next.
constexpr std::uint32_t LABEL = WS_GROUP;
} // namespace

DialogTemplate MakeAboutDialogTemplate() {
    DialogTemplate dialog;
    dialog.nID = IDD_ABOUTBOX;
    dialog.caption = "About Tarvex";
    dialog.cx = ABOUT_WIDTH;
    dialog.cy = ABOUT_HEIGHT;
    dialog.style = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    // Positions and sizes are in dialog units. The product line ends at x = 42 + 121 = 163 and the
    // OK button at 113 + 50 = 163, 37 + 14 = 51, so both keep 7 units clear of the 170 by 58 edge.
    dialog.controls = {
        {ControlKind::IconStatic, IDC_STATIC, "", 14, 14, 20, 20, 0, IDR_MAINFRAME},
        {ControlKind::Static, IDC_STATIC, "Tarvex HID USB / ETH, Version 1.1", 42, 14, 121, 8,
         LABEL | SS_NOPREFIX},
        {ControlKind::Static, IDC_STATIC, "Copyright (C) 2026 Tarvex", 42, 25, 114, 8, LABEL},
        {ControlKind::PushButton, IDOK, "OK", 113, 37, 50, 14,
         WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON},
        {ControlKind::Static, IDC_STATIC, "I/O board panel", 42, 36, 59, 8, LABEL},
    };
    return dialog;
}
