#pragma once
// Dialog templates as data: every control with its kind, id, text, place and size in dialog
// units, and its styles. The creation order of `controls` is the tab order and the z order
// (group boxes excepted: they are always drawn below the other controls).

#include "platform/ui/Constants.h"

#include <cstdint>
#include <string>
#include <vector>

enum class ControlKind {
    Static,       // a label; '&' marks a mnemonic unless SS_NOPREFIX
    BitmapStatic, // SS_BITMAP: takes its bitmap's pixel size
    IconStatic,   // SS_ICON: shows its icon at the system icon size (32x32)
    GroupBox,     // a frame with a title, a sibling drawn below the controls
    PushButton,   // BS_PUSHBUTTON / BS_DEFPUSHBUTTON; BS_ICON shows an icon, no text
    CheckBox,     // BS_AUTOCHECKBOX; BS_PUSHLIKE looks like a button; BS_ICON as above
    RadioButton,  // BS_AUTORADIOBUTTON; grouped by WS_GROUP, not by parent
    Edit,         // a one-line edit
    IpAddress,    // four fields of 0 to 255
    Progress,     // a progress bar
    ScrollBar     // a horizontal scroll bar
};

// Control styles (this framework's own bits; one space with the dialog styles below).
inline constexpr std::uint32_t WS_GROUP = 1u << 0;
inline constexpr std::uint32_t WS_TABSTOP = 1u << 1;
inline constexpr std::uint32_t WS_DISABLED = 1u << 2;
inline constexpr std::uint32_t WS_BORDER = 1u << 3;
inline constexpr std::uint32_t ES_READONLY = 1u << 4;
inline constexpr std::uint32_t ES_AUTOHSCROLL = 1u << 5;
inline constexpr std::uint32_t BS_PUSHLIKE = 1u << 6;
inline constexpr std::uint32_t BS_ICON = 1u << 7;
inline constexpr std::uint32_t BS_DEFPUSHBUTTON = 1u << 8;
inline constexpr std::uint32_t PBS_VERTICAL = 1u << 9;
inline constexpr std::uint32_t PBS_SMOOTH = 1u << 10;
inline constexpr std::uint32_t SS_NOPREFIX = 1u << 11;

// Dialog styles.
inline constexpr std::uint32_t WS_CAPTION = 1u << 16;
inline constexpr std::uint32_t WS_SYSMENU = 1u << 17;
inline constexpr std::uint32_t WS_MINIMIZEBOX = 1u << 18;
inline constexpr std::uint32_t WS_MAXIMIZEBOX = 1u << 19;
inline constexpr std::uint32_t WS_THICKFRAME = 1u << 20; // sizing border
inline constexpr std::uint32_t DS_MODALFRAME = 1u << 21;
inline constexpr std::uint32_t WS_EX_APPWINDOW = 1u << 22; // own taskbar button

struct ControlTemplate {
    ControlKind kind = ControlKind::Static;
    int nID = IDC_STATIC;
    std::string text;
    int x = 0; // dialog units
    int y = 0;
    int cx = 0;
    int cy = 0;
    std::uint32_t style = 0;
    unsigned nImageID = 0; // bitmap or icon statics: the picture shown from creation on
};

// A label (a static with no id, found by its text as written here) that names the controls
// beside it for assistive technology; labels do not always come before their controls.
struct LabelFor {
    std::string label;
    std::vector<int> controls;
};

// A control whose own text says too little (a numbered check box, an icon button, a picture)
// is given its accessible name outright; such a name wins over a label's.
struct AccessibleName {
    int nID = IDC_STATIC;
    std::string name;
};

struct DialogTemplate {
    unsigned nID = 0;
    std::string caption;
    int cx = 0; // client size, dialog units
    int cy = 0;
    std::string fontName = "MS Shell Dlg"; // mapped to the desktop's sans-serif font
    int fontPointSize = 8;
    std::uint32_t style = WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    std::vector<ControlTemplate> controls;
    std::vector<LabelFor> labels{};
    std::vector<AccessibleName> names{};
};
