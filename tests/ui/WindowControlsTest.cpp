// Every control of the main window, checked against one table: id, kind, text, place and size
// (dialog units, a bitmap static at its bitmap's size), enabled state, tab stop and the group
// style; first as the template holds them (creation order, labels included), then as the live
// window shows them. Also the dialog itself, the radio groups and the Tab order.

#include "tests/ui/WindowTestFixture.h"
#include "ui/DialogTemplates.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <algorithm>
#include <set>

namespace {

using windowtest::WindowFixture;

// Finer than ControlKind: the two push-like kinds and Check share one template kind, as do the two
// edits, and they are told apart by their styles. TemplateKind() and KindStyles() split a value
// into these two halves, so a new enumerator needs a look at both, and at ExpectKind() as well.
enum class Kind {
    Label,        // static text without id
    Group,        // group box
    Bitmap,       // bitmap static
    Push,         // push button
    PushLike,     // push-like auto check box with text
    IconButton,   // push-like auto check box showing an icon
    Check,        // auto check box
    Radio,        // auto radio button
    Edit,         // editable edit
    ReadOnlyEdit, // read-only edit
    Ip,           // IP address control
    Bar,          // vertical smooth progress bar with border
    Scroll        // horizontal scroll bar
};

// Labels and group boxes share this one id, so it cannot be used to look up a control;
// FindUnnamed() goes by place and text instead.
constexpr int NO_ID = IDC_STATIC;
// Separate bits private to this table, so they can be joined with |. They are not Windows style
// values; RowStyles() translates them.
constexpr std::uint32_t TAB_STOP = 1;
constexpr std::uint32_t DISABLED = 2;
constexpr std::uint32_t GROUP = 4;

// One expected control. The order of the rows is part of the expectation: it is compared with the
// template's order, with the ids of the live window and with the path of the Tab key, so a row
// cannot be moved just for tidiness.
struct Row {
    Kind kind;
    int id;
    const char* text;
    // In dialog units, relative to the dialog's client area. The template tests compare them as
    // they are, the live window tests convert them to pixels first.
    int x, y, cx, cy;
    std::uint32_t flags;
};

// Dialog 102 in creation order.
const Row CONTROLS[] = {
    {Kind::IconButton, 1052, "O", 68, 184, 21, 19, TAB_STOP},
    {Kind::IconButton, 1065, "O", 90, 184, 21, 19, TAB_STOP},
    {Kind::IconButton, 1066, "O", 112, 184, 21, 19, TAB_STOP},
    {Kind::IconButton, 1067, "O", 134, 184, 21, 19, TAB_STOP},
    {Kind::IconButton, 1068, "O", 156, 184, 21, 19, TAB_STOP},
    {Kind::IconButton, 1069, "O", 178, 184, 21, 19, TAB_STOP},
    {Kind::IconButton, 1070, "O", 200, 184, 21, 19, TAB_STOP},
    {Kind::IconButton, 1071, "O", 222, 184, 21, 19, TAB_STOP},
    {Kind::Radio, 1053, "ON/OFF", 259, 151, 56, 8, GROUP},
    {Kind::Radio, 1078, "Blink OFF", 259, 159, 56, 8, 0},
    {Kind::Radio, 1072, "Blink 100 ms", 259, 167, 52, 8, 0},
    {Kind::Radio, 1073, "Blink 250 ms", 259, 175, 52, 8, 0},
    {Kind::Radio, 1074, "Blink 500 ms", 259, 183, 52, 8, 0},
    {Kind::Radio, 1075, "Blink 1 s", 259, 191, 56, 8, 0},
    {Kind::Radio, 1076, "Blink 1.5 s", 259, 199, 56, 8, 0},
    {Kind::Radio, 1077, "Blink 2 s", 259, 207, 56, 8, 0},
    {Kind::ReadOnlyEdit, 1000, "", 1, 262, 168, 12, TAB_STOP},
    {Kind::ReadOnlyEdit, 1001, "", 178, 262, 65, 12, TAB_STOP},
    {Kind::Bitmap, 1002, "", 29, 22, 15, 13, 0},
    {Kind::Bitmap, 1003, "", 29, 42, 15, 13, 0},
    {Kind::Bitmap, 1004, "", 29, 62, 15, 13, 0},
    {Kind::Bitmap, 1005, "", 29, 82, 15, 13, 0},
    {Kind::Bitmap, 1006, "", 29, 102, 15, 13, 0},
    {Kind::Bitmap, 1007, "", 29, 122, 15, 13, 0},
    {Kind::Bitmap, 1008, "", 29, 142, 15, 13, 0},
    {Kind::Bitmap, 1009, "", 29, 162, 15, 13, 0},
    {Kind::Bitmap, 1010, "", 54, 22, 15, 13, 0},
    {Kind::Bitmap, 1011, "", 54, 42, 15, 13, 0},
    {Kind::Bitmap, 1012, "", 54, 62, 15, 13, 0},
    {Kind::Bitmap, 1013, "", 54, 82, 15, 13, 0},
    {Kind::Bitmap, 1014, "", 54, 102, 15, 13, 0},
    {Kind::Bitmap, 1015, "", 54, 122, 15, 13, 0},
    {Kind::Bitmap, 1016, "", 54, 142, 15, 13, 0},
    {Kind::Bitmap, 1017, "", 54, 162, 15, 13, 0},
    {Kind::Bitmap, 1018, "", 79, 22, 15, 13, 0},
    {Kind::Bitmap, 1019, "", 79, 42, 15, 13, 0},
    {Kind::Bitmap, 1020, "", 79, 62, 15, 13, 0},
    {Kind::Bitmap, 1021, "", 79, 82, 15, 13, 0},
    {Kind::Bitmap, 1022, "", 79, 102, 15, 13, 0},
    {Kind::Bitmap, 1023, "", 79, 122, 15, 13, 0},
    {Kind::Bitmap, 1024, "", 79, 142, 15, 13, 0},
    {Kind::Bitmap, 1025, "", 79, 162, 15, 13, 0},
    {Kind::Bar, 1042, "", 110, 19, 24, 58, 0},
    {Kind::ReadOnlyEdit, 1043, "", 110, 80, 24, 13, TAB_STOP},
    {Kind::Bar, 1044, "", 138, 19, 24, 58, 0},
    {Kind::ReadOnlyEdit, 1045, "", 138, 80, 24, 13, TAB_STOP},
    {Kind::Bar, 1046, "", 166, 19, 24, 58, 0},
    {Kind::ReadOnlyEdit, 1047, "", 166, 80, 24, 13, TAB_STOP},
    {Kind::Bar, 1048, "", 192, 19, 24, 58, 0},
    {Kind::ReadOnlyEdit, 1049, "", 192, 80, 24, 13, TAB_STOP},
    {Kind::Bar, 1050, "", 220, 19, 24, 58, 0},
    {Kind::ReadOnlyEdit, 1051, "", 220, 80, 24, 13, TAB_STOP},
    {Kind::Bar, 1054, "", 110, 105, 24, 58, 0},
    {Kind::ReadOnlyEdit, 1055, "", 110, 166, 24, 13, TAB_STOP},
    {Kind::Bar, 1056, "", 138, 105, 24, 58, 0},
    {Kind::ReadOnlyEdit, 1057, "", 138, 166, 24, 13, TAB_STOP},
    {Kind::Bar, 1058, "", 166, 105, 24, 58, 0},
    {Kind::ReadOnlyEdit, 1059, "", 166, 166, 24, 13, TAB_STOP},
    {Kind::Bar, 1060, "", 192, 105, 24, 58, 0},
    {Kind::ReadOnlyEdit, 1061, "", 192, 166, 24, 13, TAB_STOP},
    {Kind::Bar, 1062, "", 220, 105, 24, 58, 0},
    {Kind::ReadOnlyEdit, 1063, "", 220, 166, 24, 13, TAB_STOP},
    {Kind::Label, NO_ID, "G1", 31, 5, 12, 8, GROUP},
    {Kind::Label, NO_ID, "G2", 56, 5, 12, 8, GROUP},
    {Kind::Label, NO_ID, "G3", 81, 5, 12, 8, GROUP},
    {Kind::Label, NO_ID, "IN1", 6, 24, 12, 8, GROUP},
    {Kind::Label, NO_ID, "IN2", 6, 44, 12, 8, GROUP},
    {Kind::Label, NO_ID, "IN3", 6, 64, 12, 8, GROUP},
    {Kind::Label, NO_ID, "IN4", 6, 84, 12, 8, GROUP},
    {Kind::Label, NO_ID, "IN5", 6, 104, 12, 8, GROUP},
    {Kind::Label, NO_ID, "IN6", 6, 124, 12, 8, GROUP},
    {Kind::Label, NO_ID, "IN7", 6, 144, 12, 8, GROUP},
    {Kind::Label, NO_ID, "IN8", 6, 164, 12, 8, GROUP},
    {Kind::Label, NO_ID, "AI1", 118, 5, 11, 8, GROUP},
    {Kind::Label, NO_ID, "AI2", 144, 5, 11, 8, GROUP},
    {Kind::Label, NO_ID, "AI3", 172, 5, 11, 8, GROUP},
    {Kind::Label, NO_ID, "AI4", 200, 5, 11, 8, GROUP},
    {Kind::Label, NO_ID, "AI5", 226, 5, 11, 8, GROUP},
    {Kind::Label, NO_ID, "AI6", 116, 95, 11, 8, GROUP},
    {Kind::Label, NO_ID, "AI7", 146, 95, 11, 8, GROUP},
    {Kind::Label, NO_ID, "AI8", 172, 94, 11, 8, GROUP},
    {Kind::Label, NO_ID, "AI9", 198, 95, 11, 8, GROUP},
    {Kind::Label, NO_ID, "AI10", 224, 95, 15, 8, GROUP},
    {Kind::Label, NO_ID, "DO (relay)", 6, 188, 41, 8, GROUP},
    {Kind::Label, NO_ID, "DO (transistor)", 6, 208, 53, 8, GROUP},
    {Kind::Label, NO_ID, "PWM1", 6, 228, 21, 8, GROUP},
    {Kind::Label, NO_ID, "PWM2", 6, 242, 21, 8, GROUP},
    {Kind::Group, NO_ID, "Settings", 255, 2, 235, 137, 0},
    {Kind::Label, NO_ID, "DO: Init value", 261, 15, 51, 8, GROUP},
    {Kind::Check, 1079, "1", 261, 25, 17, 10, TAB_STOP},
    {Kind::Check, 1080, "2", 284, 25, 17, 10, TAB_STOP},
    {Kind::Check, 1081, "3", 307, 23, 17, 10, TAB_STOP},
    {Kind::Check, 1082, "4", 330, 23, 17, 10, TAB_STOP},
    {Kind::Check, 1083, "5", 353, 23, 17, 10, TAB_STOP},
    {Kind::Check, 1084, "6", 376, 23, 17, 10, TAB_STOP},
    {Kind::Check, 1085, "7", 399, 23, 17, 10, TAB_STOP},
    {Kind::Check, 1086, "8", 422, 23, 17, 10, TAB_STOP},
    {Kind::Label, NO_ID, "AI: Enable", 261, 48, 51, 8, GROUP},
    {Kind::Check, 1089, "1", 261, 57, 17, 10, TAB_STOP},
    {Kind::Check, 1090, "2", 281, 57, 17, 10, TAB_STOP},
    {Kind::Check, 1091, "3", 299, 57, 17, 10, TAB_STOP},
    {Kind::Check, 1092, "4", 319, 57, 17, 10, TAB_STOP},
    {Kind::Check, 1093, "5", 339, 57, 17, 10, TAB_STOP},
    {Kind::Check, 1094, "6", 359, 57, 17, 10, TAB_STOP},
    {Kind::Check, 1095, "7", 377, 57, 17, 10, TAB_STOP},
    {Kind::Check, 1096, "8", 397, 57, 17, 10, TAB_STOP},
    {Kind::Check, 1097, "9", 415, 57, 17, 10, TAB_STOP},
    {Kind::Check, 1098, "10", 435, 57, 24, 10, TAB_STOP},
    {Kind::Push, 1087, "Set", 451, 21, 34, 13, TAB_STOP | DISABLED},
    {Kind::Push, 1101, "Get", 451, 34, 34, 13, TAB_STOP | DISABLED},
    {Kind::Group, NO_ID, "Connection", 404, 140, 87, 77, 0},
    {Kind::Radio, 1088, "USB", 407, 150, 28, 10, GROUP},
    {Kind::Radio, 1099, "TCP", 433, 150, 28, 10, 0},
    {Kind::Ip, 1100, "", 407, 161, 80, 13, TAB_STOP},
    {Kind::Edit, 1102, "", 407, 175, 31, 13, TAB_STOP},
    {Kind::PushLike, 1103, "Connect", 407, 190, 36, 12, TAB_STOP},
    {Kind::Group, NO_ID, "Calibration", 328, 141, 66, 94, 0},
    {Kind::Radio, 1104, "1", 336, 151, 17, 9, GROUP},
    {Kind::Radio, 1105, "2", 336, 159, 17, 9, 0},
    {Kind::Radio, 1106, "3", 336, 168, 17, 9, 0},
    {Kind::Radio, 1107, "4", 336, 177, 17, 9, 0},
    {Kind::Radio, 1108, "5", 336, 185, 17, 9, 0},
    {Kind::Radio, 1109, "6", 366, 151, 17, 9, 0},
    {Kind::Radio, 1110, "7", 366, 159, 17, 9, 0},
    {Kind::Radio, 1111, "8", 366, 168, 17, 9, 0},
    {Kind::Radio, 1112, "9", 366, 178, 17, 9, 0},
    {Kind::Radio, 1113, "10", 366, 186, 20, 9, 0},
    {Kind::Push, 1114, "MIN", 332, 196, 29, 10, TAB_STOP | DISABLED},
    {Kind::Push, 1115, "CEN", 332, 209, 29, 10, TAB_STOP | DISABLED},
    {Kind::Push, 1116, "MAX", 362, 196, 29, 10, TAB_STOP | DISABLED},
    {Kind::Ip, 1117, "", 275, 105, 80, 13, TAB_STOP},
    {Kind::Ip, 1118, "", 385, 105, 80, 13, TAB_STOP},
    {Kind::Ip, 1119, "", 385, 122, 80, 13, TAB_STOP},
    {Kind::Edit, 1120, "", 285, 91, 21, 13, TAB_STOP},
    {Kind::Edit, 1121, "", 319, 89, 21, 13, TAB_STOP},
    {Kind::Edit, 1122, "", 351, 89, 21, 13, TAB_STOP},
    {Kind::Edit, 1123, "", 381, 89, 21, 13, TAB_STOP},
    {Kind::Edit, 1124, "", 413, 89, 21, 13, TAB_STOP},
    {Kind::Edit, 1125, "", 445, 89, 21, 13, TAB_STOP},
    {Kind::Label, NO_ID, "MAC", 261, 93, 18, 8, GROUP},
    {Kind::Label, NO_ID, "IP", 261, 110, 9, 8, GROUP},
    {Kind::Label, NO_ID, "MASK", 361, 108, 18, 8, GROUP},
    {Kind::Label, NO_ID, "GW", 361, 124, 18, 8, GROUP},
    {Kind::Label, NO_ID, "PORT", 261, 126, 18, 8, GROUP},
    {Kind::Edit, 1126, "", 287, 124, 31, 13, TAB_STOP},
    {Kind::Push, 1127, "SAVE", 332, 222, 29, 10, TAB_STOP | DISABLED},
    {Kind::Push, 1128, "RESET", 362, 222, 29, 10, TAB_STOP | DISABLED},
    {Kind::Push, 1129, "Reset", 444, 190, 36, 12, TAB_STOP | DISABLED},
    {Kind::Check, 1130, "Only monitoring", 408, 205, 66, 9, TAB_STOP},
    {Kind::IconButton, 1064, "O", 68, 204, 21, 19, TAB_STOP},
    {Kind::IconButton, 1131, "O", 90, 204, 21, 19, TAB_STOP},
    {Kind::IconButton, 1132, "O", 112, 204, 21, 19, TAB_STOP},
    {Kind::IconButton, 1133, "O", 134, 204, 21, 19, TAB_STOP},
    {Kind::IconButton, 1134, "O", 156, 204, 21, 19, TAB_STOP},
    {Kind::IconButton, 1135, "O", 178, 204, 21, 19, TAB_STOP},
    {Kind::IconButton, 1136, "O", 200, 204, 21, 19, TAB_STOP},
    {Kind::IconButton, 1137, "O", 222, 204, 21, 19, TAB_STOP},
    {Kind::Check, 1146, "1", 261, 36, 17, 10, TAB_STOP},
    {Kind::Check, 1147, "2", 284, 36, 17, 10, TAB_STOP},
    {Kind::Check, 1148, "3", 307, 34, 17, 10, TAB_STOP},
    {Kind::Check, 1149, "4", 330, 34, 17, 10, TAB_STOP},
    {Kind::Check, 1150, "5", 353, 34, 17, 10, TAB_STOP},
    {Kind::Check, 1151, "6", 376, 34, 17, 10, TAB_STOP},
    {Kind::Check, 1152, "7", 399, 34, 17, 10, TAB_STOP},
    {Kind::Check, 1153, "8", 422, 34, 17, 10, TAB_STOP},
    {Kind::Label, NO_ID, "PWM1: Init value", 261, 74, 56, 8, GROUP},
    {Kind::Edit, 1154, "", 319, 72, 30, 13, TAB_STOP},
    {Kind::Label, NO_ID, "PWM2: Init value", 355, 74, 56, 8, GROUP},
    {Kind::Edit, 1155, "", 413, 72, 30, 13, TAB_STOP},
    {Kind::Group, NO_ID, "DO mode", 255, 141, 66, 94, 0},
    {Kind::Scroll, 1138, "", 32, 228, 184, 9, 0},
    {Kind::ReadOnlyEdit, 1139, "", 218, 227, 25, 12, TAB_STOP},
    {Kind::Scroll, 1156, "", 32, 242, 184, 9, 0},
    {Kind::ReadOnlyEdit, 1157, "", 218, 241, 25, 12, TAB_STOP},
    {Kind::Group, NO_ID, "Bootloader", 255, 236, 236, 38, 0},
    {Kind::Push, 1140, "Load", 411, 259, 36, 12, TAB_STOP},
    {Kind::PushLike, 1141, "Connect", 448, 259, 36, 12, TAB_STOP},
    {Kind::ReadOnlyEdit, 1143, "", 261, 246, 221, 12, TAB_STOP},
    {Kind::ReadOnlyEdit, 1145, "", 261, 259, 147, 12, TAB_STOP},
    {Kind::Push, 1142, "Identification", 404, 223, 87, 13, TAB_STOP | DISABLED},
    {Kind::Push, 1144, "CEN A", 362, 209, 29, 10, TAB_STOP | DISABLED},
    {Kind::Check, 1158, "Blink once", 260, 220, 47, 9, TAB_STOP},
};

// In pixels, not dialog units. The live picture has this width and height whatever the font, while
// the 15 by 13 in its row is compared with the template alone.
constexpr int BITMAP_SIZE = 24;

// Text and place are included because the id alone does not tell one label from another.
std::string Describe(const Row& row) {
    return "control " + std::to_string(row.id) + " \"" + row.text + "\" at " +
           std::to_string(row.x) + "," + std::to_string(row.y);
}

// The template's kind and styles for a row.
ControlKind TemplateKind(Kind kind) {
    switch (kind) {
    case Kind::Label:
        return ControlKind::Static;
    case Kind::Group:
        return ControlKind::GroupBox;
    case Kind::Bitmap:
        return ControlKind::BitmapStatic;
    case Kind::Push:
        return ControlKind::PushButton;
    // A push-like button is a check box in the template and differs from a plain one by
    // BS_PUSHLIKE, which KindStyles() adds.
    case Kind::PushLike:
    case Kind::IconButton:
    case Kind::Check:
        return ControlKind::CheckBox;
    case Kind::Radio:
        return ControlKind::RadioButton;
    case Kind::Edit:
    case Kind::ReadOnlyEdit:
        return ControlKind::Edit;
    case Kind::Ip:
        return ControlKind::IpAddress;
    case Kind::Bar:
        return ControlKind::Progress;
    case Kind::Scroll:
        return ControlKind::ScrollBar;
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point at
    // a newly added one. This return is reached just for a value the switch does not list.
    return ControlKind::Static;
}

// Styles that follow from the kind alone. Tab stop, disabled and group vary from row to row and
// are added by RowStyles(). Kinds that need nothing beyond their ControlKind fall to the default
// and give 0.
std::uint32_t KindStyles(Kind kind) {
    switch (kind) {
    case Kind::PushLike:
        return BS_PUSHLIKE;
    case Kind::IconButton:
        return BS_PUSHLIKE | BS_ICON;
    case Kind::Edit:
        return WS_BORDER | ES_AUTOHSCROLL;
    case Kind::ReadOnlyEdit:
        return WS_BORDER | ES_AUTOHSCROLL | ES_READONLY;
    case Kind::Bar:
        return WS_BORDER | PBS_VERTICAL | PBS_SMOOTH;
    default:
        return 0;
    }
}

// Joins the styles of the kind with those of the row's flags. Button 1087 is a Push with TAB_STOP
// | DISABLED and gives WS_TABSTOP | WS_DISABLED; edit 1000 is a ReadOnlyEdit with TAB_STOP and
// gives WS_BORDER | ES_AUTOHSCROLL | ES_READONLY | WS_TABSTOP.
std::uint32_t RowStyles(const Row& row) {
    std::uint32_t style = KindStyles(row.kind);
    style |= (row.flags & TAB_STOP) != 0 ? WS_TABSTOP : 0;
    style |= (row.flags & DISABLED) != 0 ? WS_DISABLED : 0;
    style |= (row.flags & GROUP) != 0 ? WS_GROUP : 0;
    return style;
}

TEST(WindowTemplate, DialogIsCaptionedTarvexAt494By277) {
    const DialogTemplate* tpl = Resources::FindDialog(IDD_TARVEX_DIALOG);
    // Stops the test here, since the pointer is dereferenced from the next line on.
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(tpl->caption, "Tarvex");
    EXPECT_EQ(tpl->cx, 494);
    EXPECT_EQ(tpl->cy, 277);
    EXPECT_EQ(tpl->fontName, "MS Shell Dlg");
    EXPECT_EQ(tpl->fontPointSize, 8);
    // Compared as a whole, so an additional style fails the test just as a missing one does.
    EXPECT_EQ(tpl->style,
              WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_EX_APPWINDOW);
}

TEST(WindowTemplate, HoldsEveryControlInCreationOrder) {
    const DialogTemplate* tpl = Resources::FindDialog(IDD_TARVEX_DIALOG);
    ASSERT_NE(tpl, nullptr);
    // Both lists are indexed with the same i below, so their lengths must agree first.
    ASSERT_EQ(tpl->controls.size(), std::size(CONTROLS));
    for (std::size_t i = 0; i < std::size(CONTROLS); ++i) {
        const Row& row = CONTROLS[i];
        const ControlTemplate& c = tpl->controls[i];
        // Names the row in the failure messages below, which otherwise would show two bare
        // numbers.
        SCOPED_TRACE("position " + std::to_string(i) + ": " + Describe(row));
        EXPECT_EQ(c.kind, TemplateKind(row.kind));
        EXPECT_EQ(c.nID, row.id);
        EXPECT_EQ(c.text, row.text);
        EXPECT_EQ(c.x, row.x);
        EXPECT_EQ(c.y, row.y);
        EXPECT_EQ(c.cx, row.cx);
        EXPECT_EQ(c.cy, row.cy);
        // The complete style word is compared, so a style that the table does not know about is
        // noticed too.
        EXPECT_EQ(c.style, RowStyles(row));
    }
}

// Radio groups run from a control with the group style to the next one; only radios count.
TEST(WindowTemplate, HasExactlyThreeRadioGroups) {
    const DialogTemplate* tpl = Resources::FindDialog(IDD_TARVEX_DIALOG);
    ASSERT_NE(tpl, nullptr);
    std::vector<std::vector<int>> groups;
    std::vector<int> current;
    for (const ControlTemplate& c : tpl->controls) {
        // Any control with the group style ends the run, not just a radio button: the label "G1"
        // closes the run that began at 1053. The test for an empty run keeps the many labels in a
        // row from adding empty groups.
        if ((c.style & WS_GROUP) != 0 && !current.empty()) {
            groups.push_back(current);
            current.clear();
        }
        // Comes after the closing step, so a radio button that has the group style itself becomes
        // the first member of the new run.
        if (c.kind == ControlKind::RadioButton) {
            current.push_back(c.nID);
        }
    }
    // Picks up a run that reaches the end of the list. With the rows above, the label "MAC" has
    // already closed the last one, so this matters once radio buttons come last.
    if (!current.empty()) {
        groups.push_back(current);
    }
    // Members stand in creation order, not in order of their ids, which is why 1078 comes second
    // in the first group.
    const std::vector<std::vector<int>> expected = {
        {1053, 1078, 1072, 1073, 1074, 1075, 1076, 1077},
        {1088, 1099},
        {1104, 1105, 1106, 1107, 1108, 1109, 1110, 1111, 1112, 1113}};
    EXPECT_EQ(groups, expected);
}

using WindowControls = WindowFixture<>;

// The label or group box of a row: found by text and place among the dialog's widgets.
QWidget* FindUnnamed(QWidget* dialog, const Row& row, const DialogUnits& units) {
    // The place must match to the pixel. A label that has moved is therefore not found, and the
    // caller reports it as missing rather than as misplaced.
    const QPoint at(units.ToPixelsX(row.x), units.ToPixelsY(row.y));
    // Direct children are enough, as labels and boxes belong to the dialog itself; the inner
    // fields of the address controls stay out of the search.
    for (QWidget* w : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (w->pos() != at) {
            continue;
        }
        // The row's kind is tested along with the widget's class, so a label cannot stand in for a
        // group box with the same text at the same place.
        if (auto* label = qobject_cast<QLabel*>(w);
            label != nullptr && row.kind == Kind::Label && label->text() == row.text) {
            return w;
        }
        if (auto* box = qobject_cast<QGroupBox*>(w);
            box != nullptr && row.kind == Kind::Group && box->title() == row.text) {
            return w;
        }
    }
    return nullptr;
}

// Kind as the live widget shows it.
void ExpectKind(CTarvexDlg& dlg, const Row& row, QWidget* w) {
    // Null for check boxes and radio buttons, which Qt does not derive from QPushButton, so three
    // of the cases below can use it to tell the classes apart.
    auto* push = qobject_cast<QPushButton*>(w);
    switch (row.kind) {
    case Kind::Label:
        EXPECT_NE(qobject_cast<QLabel*>(w), nullptr);
        break;
    case Kind::Group:
        EXPECT_NE(qobject_cast<QGroupBox*>(w), nullptr);
        break;
    case Kind::Bitmap: {
        auto* label = qobject_cast<QLabel*>(w);
        // An ASSERT leaves this helper but not the test that called it; the caller goes on with
        // its own checks of the same row.
        ASSERT_NE(label, nullptr);
        // The picture is checked from both sides: as the Qt label that draws it and as the CStatic
        // that the dialog code works with.
        EXPECT_NE(dlg.GetDlgItemAs<CStatic>(row.id), nullptr);
        EXPECT_FALSE(label->pixmap().isNull());
        break;
    }
    case Kind::Push:
        ASSERT_NE(push, nullptr);
        // Plain and push-like buttons are both QPushButton here; being checkable is what separates
        // them.
        EXPECT_FALSE(push->isCheckable());
        break;
    case Kind::PushLike:
    case Kind::IconButton:
        ASSERT_NE(push, nullptr);
        EXPECT_TRUE(push->isCheckable());
        // Works in both directions: an IconButton must have an icon and a PushLike must not have
        // one.
        EXPECT_EQ(dlg.GetDlgItemAs<CButton>(row.id)->GetIcon() != nullptr,
                  row.kind == Kind::IconButton);
        break;
    case Kind::Check:
        EXPECT_NE(qobject_cast<QCheckBox*>(w), nullptr);
        break;
    case Kind::Radio:
        EXPECT_NE(qobject_cast<QRadioButton*>(w), nullptr);
        break;
    case Kind::Edit:
    case Kind::ReadOnlyEdit: {
        auto* edit = qobject_cast<QLineEdit*>(w);
        ASSERT_NE(edit, nullptr);
        // One comparison serves both kinds of edit: read-only is required for the one and ruled
        // out for the other.
        EXPECT_EQ(edit->isReadOnly(), row.kind == Kind::ReadOnlyEdit);
        break;
    }
    case Kind::Ip:
        EXPECT_NE(dlg.GetDlgItemAs<CIPAddressCtrl>(row.id), nullptr);
        // An address control is a widget around four line edits, one for each part of the address.
        EXPECT_EQ(w->findChildren<QLineEdit*>().size(), 4);
        break;
    case Kind::Bar: {
        auto* bar = qobject_cast<QProgressBar*>(w);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->orientation(), Qt::Vertical);
        // Qt draws a percentage on a progress bar unless told otherwise.
        EXPECT_FALSE(bar->isTextVisible());
        break;
    }
    case Kind::Scroll: {
        auto* bar = qobject_cast<QScrollBar*>(w);
        ASSERT_NE(bar, nullptr);
        EXPECT_EQ(bar->orientation(), Qt::Horizontal);
        break;
    }
    }
}

// Whether Tab can reach the control (an IP control takes the focus in its first field).
bool TakesTabFocus(QWidget* w) {
    // Tests the bit rather than comparing the policy, because Qt::StrongFocus and Qt::WheelFocus
    // contain it as well.
    if ((w->focusPolicy() & Qt::TabFocus) != 0) {
        return true;
    }
    // A container may refuse the focus itself and still be reachable through a field inside it;
    // one such field is enough.
    const QList<QLineEdit*> fields = w->findChildren<QLineEdit*>();
    return std::any_of(fields.begin(), fields.end(),
                       [](QLineEdit* f) { return (f->focusPolicy() & Qt::TabFocus) != 0; });
}

TEST_F(WindowControls, EveryControlHasItsKindTextPlaceStateAndTabStop) {
    const DialogUnits& units = dlg().GetDialogUnits();
    // The pixel places and sizes below are worked out from these two units, so they are checked
    // before anything rests on them.
    ASSERT_GT(units.baseX, 0);
    ASSERT_GT(units.baseY, 0);
    QWidget* dialog = dlg().GetSafeHwnd();
    for (const Row& row : CONTROLS) {
        SCOPED_TRACE(Describe(row));
        // W() needs an id that belongs to one control, so rows with the shared id are searched by
        // place and text.
        QWidget* w = row.id == NO_ID ? FindUnnamed(dialog, row, units) : W(row.id);
        // Ends the whole test at the first control that is not found, because the checks after it
        // dereference the pointer.
        ASSERT_NE(w, nullptr);
        ExpectKind(dlg(), row, w);
        // Edits show their members' values, not template text.
        const bool showsText = row.kind != Kind::Edit && row.kind != Kind::ReadOnlyEdit &&
                               row.kind != Kind::Ip && row.id != NO_ID;
        // Rows without an id are left out because FindUnnamed() has already matched their text.
        // For pictures and bars the expected text is empty.
        if (showsText) {
            EXPECT_EQ(dlg().GetDlgItem(row.id)->GetWindowText(), row.text);
        }
        const QPoint at(units.ToPixelsX(row.x), units.ToPixelsY(row.y));
        const QSize size = row.kind == Kind::Bitmap
                               ? QSize(BITMAP_SIZE, BITMAP_SIZE)
                               : QSize(units.ToPixelsX(row.cx), units.ToPixelsY(row.cy));
        // geometry() is relative to the parent, here the dialog, which is the same origin the rows
        // use.
        EXPECT_EQ(w->geometry(), QRect(at, size));
        // Holds for the window as it first opens, so the buttons marked DISABLED in the table must
        // start out disabled and the other controls enabled.
        EXPECT_EQ(w->isEnabled(), (row.flags & DISABLED) == 0);
        // Checked both ways: a scroll bar or radio button that accepted Tab would fail here just
        // as an edit that refused it.
        EXPECT_EQ(TakesTabFocus(w), (row.flags & TAB_STOP) != 0);
        // Qt calls a widget visible when its ancestors are shown too, so this also needs the
        // dialog to be on screen.
        EXPECT_TRUE(w->isVisible());
    }
}

// Vectors are compared, so the sequence counts and not just the set of ids. Labels and group boxes
// are skipped, as they have no id of their own.
TEST_F(WindowControls, ControlsWithAnIdAreCreatedInOrder) {
    std::vector<int> expected;
    for (const Row& row : CONTROLS) {
        if (row.id != NO_ID) {
            expected.push_back(row.id);
        }
    }
    EXPECT_EQ(dlg().GetControlIds(), expected);
}

TEST_F(WindowControls, WindowTakesItsSizeInDialogUnits) {
    const DialogUnits& units = dlg().GetDialogUnits();
    CRect client;
    dlg().GetClientRect(&client);
    // The template's 494 by 277 is the client area; the caption and the frame come on top of it,
    // so the outer window is not measured here.
    EXPECT_EQ(client.Width(), units.ToPixelsX(494));
    EXPECT_EQ(client.Height(), units.ToPixelsY(277));
    EXPECT_EQ(dlg().GetSafeHwnd()->windowTitle(), "Tarvex");
}

// Tab goes through every enabled tab stop in creation order, and never to a radio button.
TEST_F(WindowControls, TabVisitsTheTabStopsInCreationOrderAndNeverARadio) {
    std::vector<int> expected;
    for (const Row& row : CONTROLS) {
        // Disabled buttons are dropped because Tab passes over them. After check box 1098 it skips
        // Set and Get, which are disabled, then the USB and TCP radio buttons, and lands on
        // address control 1100.
        if (row.id != NO_ID && (row.flags & TAB_STOP) != 0 && (row.flags & DISABLED) == 0) {
            expected.push_back(row.id);
        }
    }
    // front() on an empty vector would be undefined behaviour.
    ASSERT_FALSE(expected.empty());
    Focus(expected.front());
    std::vector<int> visited = {expected.front()};
    // Presses Tab once per expected stop, so the last press wraps round. With three stops there
    // would be three presses, reaching the second, the third and the first again.
    for (std::size_t i = 1; i < expected.size() + 1; ++i) {
        Key(Qt::Key_Tab);
        QWidget* focus = QApplication::focusWidget();
        // Stops when the focus is lost altogether, since ControlOf() is given this widget below.
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(qobject_cast<QRadioButton*>(focus), nullptr);
        // In an address control the focus sits in an inner field, which ControlOf() has to map
        // back to the control's id. That id is expected once per round, so a single Tab must leave
        // the control instead of moving to its next field.
        visited.push_back(windowtest::ControlOf(dlg(), focus));
    }
    // One full round: back at the first tab stop.
    expected.push_back(expected.front());
    // Comparing the two sequences at the end shows the complete path in a failure, not just the
    // first wrong step.
    EXPECT_EQ(visited, expected);
}

} // namespace
