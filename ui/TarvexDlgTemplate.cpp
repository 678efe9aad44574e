// Dialog 102, the main window: every control with its id, kind, text, place and size in dialog
// units and its styles, in creation order (which is also the tab order). Labels carry the group
// style, so each radio group ends at the next label; group boxes carry none.

#include "ui/DialogTemplates.h"
#include "ui/TarvexDlg.h"
#include "ui/resource.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

// Builds the description of the main window as plain data: one record per control, then the tables
// that give assistive technology its names. MakeTarvexDialogTemplate fills the window's own fields
// and passes its control list to a Builder, whose calls append to that list, so their order is the
// creation order. Positions come from the constants and tables below, or stand in the call when a
// control is one of a kind. AddAccessibleNames runs last, because it looks up button texts in the
// finished list. Both passes compute ids by the same rules from the same id constants, so a change
// to a run of ids touches both.
constexpr int DIALOG_WIDTH = 494;
// The lowest boxes end at 274 and the rightmost at 491, so 494 by 277 leaves three units of margin
// on both sides.
constexpr int DIALOG_HEIGHT = 277;

// Styles by kind of control.
constexpr std::uint32_t LABEL = WS_GROUP;
constexpr std::uint32_t EDIT = WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// Read-only edits keep WS_TABSTOP from EDIT, so the keyboard can still reach them to read or copy
// their text.
constexpr std::uint32_t READ_ONLY_EDIT = EDIT | ES_READONLY;
constexpr std::uint32_t CHECK = WS_TABSTOP;
// BS_PUSHLIKE draws a check box as a push button that stays down while checked, which lets one
// control both show and switch a state.
constexpr std::uint32_t PUSH_LIKE_CHECK = WS_TABSTOP | BS_PUSHLIKE;
constexpr std::uint32_t ICON_CHECK = WS_TABSTOP | BS_PUSHLIKE | BS_ICON;
constexpr std::uint32_t BUTTON = WS_TABSTOP;
// Starts disabled: a button with this style takes no clicks until other code enables it.
constexpr std::uint32_t TCP_BUTTON = WS_TABSTOP | WS_DISABLED;
constexpr std::uint32_t FIRST_RADIO = WS_GROUP;
// No WS_GROUP here: a radio with this style joins the group opened by the last control before it
// that has one.
constexpr std::uint32_t RADIO = 0;
constexpr std::uint32_t BAR = WS_BORDER | PBS_VERTICAL | PBS_SMOOTH;
constexpr std::uint32_t IP_ADDRESS = WS_TABSTOP;

// Digital inputs: three columns of eight pictures.
constexpr int INPUT_GROUPS = 3;
constexpr int INPUTS_PER_GROUP = 8;
constexpr int INPUT_X = 29;
constexpr int INPUT_Y = 22;
// Column g starts at 29 + 25 * g and row n at 22 + 20 * n, so the picture of IN3 in G2 (g = 1, n =
// 2) stands at 54, 62.
constexpr int INPUT_COLUMN_STEP = 25;
constexpr int INPUT_ROW_STEP = 20;
constexpr int INPUT_CX = 15;
constexpr int INPUT_CY = 13;
constexpr int GROUP_LABEL_X = 31;
constexpr int GROUP_LABEL_Y = 5;
constexpr int ROW_LABEL_X = 6;
constexpr int ROW_LABEL_Y = 24;
constexpr int SMALL_LABEL_CX = 12;
constexpr int LABEL_CY = 8;

// Digital outputs: two rows of eight buttons.
constexpr int DO_X = 68;
// One unit more than DO_CX, which leaves a gap of one unit between buttons; the eighth starts at
// 68 + 22 * 7 = 222 and ends at 243.
constexpr int DO_STEP = 22;
constexpr int DO_RELAY_Y = 184;
constexpr int DO_TRANSISTOR_Y = 204;
constexpr int DO_CX = 21;
constexpr int DO_CY = 19;
constexpr int DO_PER_ROW = 8;

// Analog inputs: a label above a bar above an edit.
struct AnalogPlace {
    // The table rows are filled by position and nearly all fields are int, so swapping two numbers
    // or ids still compiles. The edit has no x of its own: it takes barX and the bar's width.
    const char* label;
    int labelX, labelY, labelCx;
    int barId, barX, barY;
    int editId, editY;
};
constexpr int AI_BAR_CX = 24;
constexpr int AI_BAR_CY = 58;
// In the upper row a bar runs from 19 to 77 and its edit from 80 to 93, just above the lower row's
// labels at 94 and 95.
constexpr int AI_EDIT_CY = 13;
constexpr std::array<AnalogPlace, 10> ANALOG = {{
    {"AI1", 118, 5, 11, IDC_PROG_AI1, 110, 19, IDC_EDIT_AI1, 80},
    {"AI2", 144, 5, 11, IDC_PROG_AI2, 138, 19, IDC_EDIT_AI2, 80},
    {"AI3", 172, 5, 11, IDC_PROG_AI3, 166, 19, IDC_EDIT_AI3, 80},
    {"AI4", 200, 5, 11, IDC_PROG_AI4, 192, 19, IDC_EDIT_AI4, 80},
    {"AI5", 226, 5, 11, IDC_PROG_AI5, 220, 19, IDC_EDIT_AI5, 80},
    {"AI6", 116, 95, 11, IDC_PROG_AI6, 110, 105, IDC_EDIT_AI6, 166},
    {"AI7", 146, 95, 11, IDC_PROG_AI7, 138, 105, IDC_EDIT_AI7, 166},
    {"AI8", 172, 94, 11, IDC_PROG_AI8, 166, 105, IDC_EDIT_AI8, 166},
    {"AI9", 198, 95, 11, IDC_PROG_AI9, 192, 105, IDC_EDIT_AI9, 166},
    {"AI10", 224, 95, 15, IDC_PROG_AI10, 220, 105, IDC_EDIT_AI10, 166},
}};

// DO mode radios, in their group's order.
struct RadioPlace {
    int id;
    const char* text;
    int y, cx;
};
constexpr int MODE_X = 259;
constexpr int MODE_CY = 8;
// The first entry alone is created with FIRST_RADIO, so whatever stands first here opens the
// group. Entries lie 8 units apart, equal to MODE_CY, so the radios touch without overlapping.
constexpr std::array<RadioPlace, 8> MODES = {{
    {IDC_MODE_ON_OFF, "ON/OFF", 151, 56},
    {IDC_MODE_BLINK_OFF, "Blink OFF", 159, 56},
    {IDC_MODE_BLINK_100MS, "Blink 100 ms", 167, 52},
    {IDC_MODE_BLINK_250MS, "Blink 250 ms", 175, 52},
    {IDC_MODE_BLINK_500MS, "Blink 500 ms", 183, 52},
    {IDC_MODE_BLINK_1S, "Blink 1 s", 191, 56},
    {IDC_MODE_BLINK_1_5S, "Blink 1.5 s", 199, 56},
    {IDC_MODE_BLINK_2S, "Blink 2 s", 207, 56},
}};

// Settings: output start-up states, two rows of eight check boxes.
struct Point {
    int x, y;
};
constexpr int INIT_CHECK_CX = 17;
constexpr int INIT_CHECK_CY = 10;
constexpr std::array<Point, 8> DO_INIT_RELAY = {
    {{261, 25}, {284, 25}, {307, 23}, {330, 23}, {353, 23}, {376, 23}, {399, 23}, {422, 23}}};
constexpr std::array<Point, 8> DO_INIT_TRANSISTOR = {
    {{261, 36}, {284, 36}, {307, 34}, {330, 34}, {353, 34}, {376, 34}, {399, 34}, {422, 34}}};
// Settings: analog inputs enabled, one row.
constexpr std::array<int, 10> AI_ENABLE_X = {261, 281, 299, 319, 339, 359, 377, 397, 415, 435};
constexpr int AI_ENABLE_Y = 57;
constexpr int AI_ENABLE_WIDE_CX = 24; // "10"
// Settings: the six MAC edits.
constexpr std::array<Point, 6> MAC = {
    {{285, 91}, {319, 89}, {351, 89}, {381, 89}, {413, 89}, {445, 89}}};
// MAC.size() drives both the creation of the edits and their names, while the ids are counted up
// from IDC_MAC1.
constexpr int MAC_CX = 21;
constexpr int FIELD_CY = 13;
constexpr int IP_CX = 80;

// Calibration: two columns of five channel radios, then six command buttons.
constexpr int CAL_LEFT_X = 336;
constexpr int CAL_RIGHT_X = 366;
constexpr std::array<int, 5> CAL_LEFT_Y = {151, 159, 168, 177, 185};
constexpr std::array<int, 5> CAL_RIGHT_Y = {151, 159, 168, 178, 186};
constexpr int CAL_RADIO_CX = 17;
constexpr int CAL_RADIO_WIDE_CX = 20; // "10"
constexpr int CAL_RADIO_CY = 9;
constexpr int CAL_BUTTON_CX = 29;
constexpr int CAL_BUTTON_CY = 10;

// Appends control records to a list it does not own; the list must outlive the Builder. Each
// helper fixes the kind and the fields that do not vary for it, and ends in Add, so records appear
// exactly in call order.
class Builder {
public:
    explicit Builder(std::vector<ControlTemplate>& controls) : m_controls(controls) {}

    // The record is filled by position, so the arguments must follow the field order of
    // ControlTemplate. Image stays 0 except for the input pictures, the one kind that names a
    // picture here.
    void Add(ControlKind kind, int id, std::string text, int x, int y, int cx, int cy,
             std::uint32_t style, unsigned image = 0) {
        m_controls.push_back({kind, id, std::move(text), x, y, cx, cy, style, image});
    }
    // Labels and group boxes share IDC_STATIC, so an id cannot tell them apart; the label table in
    // AddAccessibleNames therefore carries their texts.
    void Label(std::string text, int x, int y, int cx, int cy = LABEL_CY) {
        Add(ControlKind::Static, IDC_STATIC, std::move(text), x, y, cx, cy, LABEL);
    }
    void Group(std::string text, int x, int y, int cx, int cy) {
        Add(ControlKind::GroupBox, IDC_STATIC, std::move(text), x, y, cx, cy, 0);
    }
    void Edit(int id, int x, int y, int cx, int cy, std::uint32_t style = EDIT) {
        Add(ControlKind::Edit, id, "", x, y, cx, cy, style);
    }
    void Check(int id, std::string text, int x, int y, int cx, int cy,
               std::uint32_t style = CHECK) {
        Add(ControlKind::CheckBox, id, std::move(text), x, y, cx, cy, style);
    }
    // Style has no default, so each caller has to decide whether the radio opens a group or
    // continues one.
    void Radio(int id, std::string text, int x, int y, int cx, int cy, std::uint32_t style) {
        Add(ControlKind::RadioButton, id, std::move(text), x, y, cx, cy, style);
    }
    void Button(int id, std::string text, int x, int y, int cx, int cy, std::uint32_t style) {
        Add(ControlKind::PushButton, id, std::move(text), x, y, cx, cy, style);
    }
    void Ip(int id, int x, int y) {
        Add(ControlKind::IpAddress, id, "", x, y, IP_CX, FIELD_CY, IP_ADDRESS);
    }

private:
    std::vector<ControlTemplate>& m_controls;
};

// What assistive technology reads for each control: every label with the controls it names,
// and the names of the controls whose own text says too little.
void AddAccessibleNames(DialogTemplate& dialog) {
    // Each label entry repeats the text given to Builder::Label, such as "DO (relay)". Change a
    // label in one place and the other must follow, or the two no longer match.
    std::vector<LabelFor>& labels = dialog.labels;
    std::vector<AccessibleName>& names = dialog.names;
    // Turns an index counted from 0 into the number shown, so 0 becomes "1".
    const auto number = [](std::size_t i) { return std::to_string(i + 1); };

    for (int g = 0; g < INPUT_GROUPS; ++g) {
        LabelFor column{"G" + number(static_cast<std::size_t>(g)), {}};
        for (int n = 0; n < INPUTS_PER_GROUP; ++n) {
            // The same formula as at creation: ids run down one group before the next begins. With
            // g = 1 and n = 2 this is IDC_INPUT_FIRST + 10, named "IN3 G2".
            const int id = IDC_INPUT_FIRST + INPUTS_PER_GROUP * g + n;
            column.controls.push_back(id);
            names.push_back({id, "IN" + number(static_cast<std::size_t>(n)) + " G" +
                                     number(static_cast<std::size_t>(g))});
        }
        labels.push_back(std::move(column));
    }
    // A second pass over the same inputs, now by row, so every picture is listed under two labels:
    // its column's and its row's.
    for (int n = 0; n < INPUTS_PER_GROUP; ++n) {
        LabelFor row{"IN" + number(static_cast<std::size_t>(n)), {}};
        for (int g = 0; g < INPUT_GROUPS; ++g) {
            row.controls.push_back(IDC_INPUT_FIRST + INPUTS_PER_GROUP * g + n);
        }
        labels.push_back(std::move(row));
    }
    for (const AnalogPlace& ai : ANALOG) {
        labels.push_back({ai.label, {ai.barId, ai.editId}});
    }

    // The outputs: buttons by DO number, start-up states by DO number, each with its row.
    const std::array<const char*, 2> rowLabels = {"DO (relay)", "DO (transistor)"};
    const std::array<const char*, 2> rowKinds = {"relay", "transistor"};
    // The start-up boxes have a separate first id for each row, so the code does not rely on the
    // second row's ids following the first's.
    const std::array<int, 2> firstInit = {IDC_DO_INIT1, IDC_DO_INIT9};
    LabelFor initLabel{"DO: Init value", {}};
    // Outputs are numbered through both rows: row 1 with n = 2 gives index 10, so the names are
    // "DO 11 (transistor)" and "DO 11 init (transistor)". The start-up box itself shows only "3",
    // so its name is what tells it from the relay box with the same text.
    for (std::size_t row = 0; row < rowLabels.size(); ++row) {
        LabelFor rowLabel{rowLabels[row], {}};
        for (int n = 0; n < DO_PER_ROW; ++n) {
            const std::size_t index = row * DO_PER_ROW + static_cast<std::size_t>(n);
            // OnDoClicked uses this same mapping from index to id, so the name read out and the
            // output that is switched stay in step.
            const int button = CTarvexDlg::DoControlId(static_cast<std::uint32_t>(index));
            const int init = firstInit[row] + n;
            rowLabel.controls.push_back(button);
            initLabel.controls.push_back(init);
            names.push_back({button, "DO " + number(index) + " (" + rowKinds[row] + ")"});
            names.push_back({init, "DO " + number(index) + " init (" + rowKinds[row] + ")"});
        }
        labels.push_back(std::move(rowLabel));
    }
    // Added after the loop because one label covers the start-up boxes of both rows, sixteen in
    // all.
    labels.push_back(std::move(initLabel));

    LabelFor enableLabel{"AI: Enable", {}};
    for (std::size_t i = 0; i < AI_ENABLE_X.size(); ++i) {
        const int id = IDC_AI_ENABLE1 + static_cast<int>(i);
        enableLabel.controls.push_back(id);
        names.push_back({id, "AI " + number(i) + " enable"});
    }
    labels.push_back(std::move(enableLabel));
    // Counts all ten channels from IDC_CAL_CHANNEL1, whereas the right column is created from
    // IDC_CAL_CHANNEL6. The names fit only while channel 6 has the id of channel 1 plus 5.
    for (std::size_t i = 0; i < CAL_LEFT_Y.size() + CAL_RIGHT_Y.size(); ++i) {
        names.push_back(
            {IDC_CAL_CHANNEL1 + static_cast<int>(i), "Calibration channel " + number(i)});
    }

    LabelFor macLabel{"MAC", {}};
    for (std::size_t i = 0; i < MAC.size(); ++i) {
        const int id = IDC_MAC1 + static_cast<int>(i);
        macLabel.controls.push_back(id);
        names.push_back({id, "MAC " + number(i)});
    }
    labels.push_back(std::move(macLabel));
    labels.push_back({"IP", {IDC_IP_BOARD}});
    labels.push_back({"MASK", {IDC_IP_MASK}});
    labels.push_back({"GW", {IDC_IP_GATEWAY}});
    labels.push_back({"PORT", {IDC_BOARD_PORT}});
    labels.push_back({"PWM1: Init value", {IDC_PWM1_INIT}});
    labels.push_back({"PWM2: Init value", {IDC_PWM2_INIT}});
    // The bar and the edit that shows its value share one label, as each analog bar and its edit
    // do.
    labels.push_back({"PWM1", {IDC_SCROLL_PWM1, IDC_EDIT_PWM1}});
    labels.push_back({"PWM2", {IDC_SCROLL_PWM2, IDC_EDIT_PWM2}});

    // Edits and address controls that no label stands beside.
    names.push_back({IDC_STATUS, "Status"});
    names.push_back({IDC_DIP, "DIP switch"});
    names.push_back({IDC_IP_CONNECT, "Connection address"});
    names.push_back({IDC_PORT, "Connection port"});
    names.push_back({IDC_HEX_PATH, "HEX file"});
    names.push_back({IDC_LOADER_STATUS, "Bootloader status"});
    // The button shows just "Connect", the same text as the one in the Connection box, so the name
    // has to say which is meant.
    names.push_back({IDC_LOADER_CONNECT, "Bootloader Connect"});

    // Buttons whose text says too little out of their group, and the board's Reset, which
    // would read as the calibration's RESET (speech carries no case). The names keep the shown
    // text, so a speech command that says it still finds the button.
    const auto textOf = [&dialog](int nID) {
        // Takes the first control with this id. An id that is not in the list yields an empty
        // text, and the name would then be "Calibration " with nothing after it; hence the
        // controls must all exist before this runs.
        const auto found = std::find_if(dialog.controls.begin(), dialog.controls.end(),
                                        [nID](const ControlTemplate& c) { return c.nID == nID; });
        return found != dialog.controls.end() ? found->text : std::string();
    };
    for (const int id :
         {IDC_CAL_MIN, IDC_CAL_CEN, IDC_CAL_MAX, IDC_CAL_CEN_A, IDC_CAL_SAVE, IDC_CAL_RESET}) {
        names.push_back({id, "Calibration " + textOf(id)});
    }
    names.push_back({IDC_RESET, textOf(IDC_RESET) + " board"});
}

// Creates eight output buttons side by side, starting at output firstIndex: 0 for the relay row, 8
// for the transistor row. They are push-like check boxes in icon style, but no picture is passed,
// so the record's image stays 0.
void AddOutputRow(Builder& b, int firstIndex, int y) {
    for (int n = 0; n < DO_PER_ROW; ++n) {
        const int id = CTarvexDlg::DoControlId(static_cast<std::uint32_t>(firstIndex + n));
        b.Check(id, "O", DO_X + DO_STEP * n, y, DO_CX, DO_CY, ICON_CHECK);
    }
}

} // namespace

// Returns a complete template by value; RegisterTarvexResources builds and registers it once.
// Moving a call below moves that control in the tab order, and can also change where a radio group
// ends.
DialogTemplate MakeTarvexDialogTemplate() {
    DialogTemplate dialog;
    dialog.nID = IDD_TARVEX_DIALOG;
    dialog.caption = "Tarvex";
    dialog.cx = DIALOG_WIDTH;
    dialog.cy = DIALOG_HEIGHT;
    dialog.style = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_EX_APPWINDOW;
    Builder b(dialog.controls);

    // Relay outputs, then the DO mode radios.
    AddOutputRow(b, 0, DO_RELAY_Y);
    // Index 0 opens the group. The edits, pictures and bars created next have no WS_GROUP, so the
    // group runs on until the label "G1".
    for (std::size_t i = 0; i < MODES.size(); ++i) {
        b.Radio(MODES[i].id, MODES[i].text, MODE_X, MODES[i].y, MODES[i].cx, MODE_CY,
                i == 0 ? FIRST_RADIO : RADIO);
    }

    // Status line: link status and DIP switch.
    b.Edit(IDC_STATUS, 1, 262, 168, 12, READ_ONLY_EDIT);
    b.Edit(IDC_DIP, 178, 262, 65, 12, READ_ONLY_EDIT);

    // Digital inputs, group by group.
    for (int g = 0; g < INPUT_GROUPS; ++g) {
        for (int n = 0; n < INPUTS_PER_GROUP; ++n) {
            // Every input starts with the "off" picture.
            b.Add(ControlKind::BitmapStatic, IDC_INPUT_FIRST + INPUTS_PER_GROUP * g + n, "",
                  INPUT_X + INPUT_COLUMN_STEP * g, INPUT_Y + INPUT_ROW_STEP * n, INPUT_CX, INPUT_CY,
                  0, IDB_DI_OFF);
        }
    }

    // Analog inputs: each bar before its edit.
    for (const AnalogPlace& ai : ANALOG) {
        b.Add(ControlKind::Progress, ai.barId, "", ai.barX, ai.barY, AI_BAR_CX, AI_BAR_CY, BAR);
        b.Edit(ai.editId, ai.barX, ai.editY, AI_BAR_CX, AI_EDIT_CY, READ_ONLY_EDIT);
    }

    // Labels of the input and output areas.
    for (int g = 0; g < INPUT_GROUPS; ++g) {
        b.Label("G" + std::to_string(g + 1), GROUP_LABEL_X + INPUT_COLUMN_STEP * g, GROUP_LABEL_Y,
                SMALL_LABEL_CX);
    }
    for (int n = 0; n < INPUTS_PER_GROUP; ++n) {
        b.Label("IN" + std::to_string(n + 1), ROW_LABEL_X, ROW_LABEL_Y + INPUT_ROW_STEP * n,
                SMALL_LABEL_CX);
    }
    for (const AnalogPlace& ai : ANALOG) {
        b.Label(ai.label, ai.labelX, ai.labelY, ai.labelCx);
    }
    // These labels are created well after the controls they describe, so creation order does not
    // tie the two together; the label table in AddAccessibleNames does.
    b.Label("DO (relay)", 6, 188, 41);
    b.Label("DO (transistor)", 6, 208, 53);
    b.Label("PWM1", 6, 228, 21);
    b.Label("PWM2", 6, 242, 21);

    // Settings: output start-up states (relay row), analog inputs enabled, Set and Get.
    b.Group("Settings", 255, 2, 235, 137);
    b.Label("DO: Init value", 261, 15, 51);
    for (std::size_t i = 0; i < DO_INIT_RELAY.size(); ++i) {
        b.Check(IDC_DO_INIT1 + static_cast<int>(i), std::to_string(i + 1), DO_INIT_RELAY[i].x,
                DO_INIT_RELAY[i].y, INIT_CHECK_CX, INIT_CHECK_CY);
    }
    b.Label("AI: Enable", 261, 48, 51);
    for (std::size_t i = 0; i < AI_ENABLE_X.size(); ++i) {
        // True only for the last box, i = 9, whose text "10" needs 24 units instead of 17.
        const bool wide = i + 1 == AI_ENABLE_X.size();
        b.Check(IDC_AI_ENABLE1 + static_cast<int>(i), std::to_string(i + 1), AI_ENABLE_X[i],
                AI_ENABLE_Y, wide ? AI_ENABLE_WIDE_CX : INIT_CHECK_CX, INIT_CHECK_CY);
    }
    b.Button(IDC_SET, "Set", 451, 21, 34, 13, TCP_BUTTON);
    b.Button(IDC_GET, "Get", 451, 34, 34, 13, TCP_BUTTON);

    // Connection.
    b.Group("Connection", 404, 140, 87, 77);
    // Opens the two-button link group. No label follows in this box, so the group ends at the
    // first calibration radio, which has WS_GROUP itself.
    b.Radio(IDC_LINK_USB, "USB", 407, 150, 28, 10, FIRST_RADIO);
    b.Radio(IDC_LINK_TCP, "TCP", 433, 150, 28, 10, RADIO);
    b.Ip(IDC_IP_CONNECT, 407, 161);
    b.Edit(IDC_PORT, 407, 175, 31, FIELD_CY);
    b.Check(IDC_CONNECT, "Connect", 407, 190, 36, 12, PUSH_LIKE_CHECK);

    // Calibration: channel radios "1".."10", then MIN, CEN, MAX.
    b.Group("Calibration", 328, 141, 66, 94);
    for (std::size_t i = 0; i < CAL_LEFT_Y.size(); ++i) {
        b.Radio(IDC_CAL_CHANNEL1 + static_cast<int>(i), std::to_string(i + 1), CAL_LEFT_X,
                CAL_LEFT_Y[i], CAL_RADIO_CX, CAL_RADIO_CY, i == 0 ? FIRST_RADIO : RADIO);
    }
    // Continues the group begun in the left column: nothing is created in between and no radio
    // here has WS_GROUP, so the ten channels exclude one another. Texts start at i + 6, giving "6"
    // to "10".
    for (std::size_t i = 0; i < CAL_RIGHT_Y.size(); ++i) {
        const bool wide = i + 1 == CAL_RIGHT_Y.size();
        b.Radio(IDC_CAL_CHANNEL6 + static_cast<int>(i), std::to_string(i + 6), CAL_RIGHT_X,
                CAL_RIGHT_Y[i], wide ? CAL_RADIO_WIDE_CX : CAL_RADIO_CX, CAL_RADIO_CY, RADIO);
    }
    // The six commands form a grid with columns at 332 and 362 and rows at 196, 209 and 222. Only
    // three are created here; the others come further down, so Tab reaches them later.
    b.Button(IDC_CAL_MIN, "MIN", 332, 196, CAL_BUTTON_CX, CAL_BUTTON_CY, TCP_BUTTON);
    b.Button(IDC_CAL_CEN, "CEN", 332, 209, CAL_BUTTON_CX, CAL_BUTTON_CY, TCP_BUTTON);
    b.Button(IDC_CAL_MAX, "MAX", 362, 196, CAL_BUTTON_CX, CAL_BUTTON_CY, TCP_BUTTON);

    // Settings: the board's network address, mask, gateway and MAC, with their labels.
    b.Ip(IDC_IP_BOARD, 275, 105);
    b.Ip(IDC_IP_MASK, 385, 105);
    b.Ip(IDC_IP_GATEWAY, 385, 122);
    for (std::size_t i = 0; i < MAC.size(); ++i) {
        b.Edit(IDC_MAC1 + static_cast<int>(i), MAC[i].x, MAC[i].y, MAC_CX, FIELD_CY);
    }
    // Besides naming the edits, this label's WS_GROUP ends the group of calibration radios.
    b.Label("MAC", 261, 93, 18);
    b.Label("IP", 261, 110, 9);
    b.Label("MASK", 361, 108, 18);
    b.Label("GW", 361, 124, 18);
    b.Label("PORT", 261, 126, 18);
    b.Edit(IDC_BOARD_PORT, 287, 124, 31, FIELD_CY);

    // Calibration SAVE and RESET; the board's Reset and "Only monitoring".
    b.Button(IDC_CAL_SAVE, "SAVE", 332, 222, CAL_BUTTON_CX, CAL_BUTTON_CY, TCP_BUTTON);
    b.Button(IDC_CAL_RESET, "RESET", 362, 222, CAL_BUTTON_CX, CAL_BUTTON_CY, TCP_BUTTON);
    b.Button(IDC_RESET, "Reset", 444, 190, 36, 12, TCP_BUTTON);
    b.Check(IDC_ONLY_MONITORING, "Only monitoring", 408, 205, 66, 9);

    // Transistor outputs, their start-up states, the PWM start-up values.
    AddOutputRow(b, DO_PER_ROW, DO_TRANSISTOR_Y);
    // The shown numbers start again at 1, while the ids continue with those of outputs 9 to 16.
    // Each box stands 11 units below the relay box of the same column.
    for (std::size_t i = 0; i < DO_INIT_TRANSISTOR.size(); ++i) {
        b.Check(IDC_DO_INIT9 + static_cast<int>(i), std::to_string(i + 1), DO_INIT_TRANSISTOR[i].x,
                DO_INIT_TRANSISTOR[i].y, INIT_CHECK_CX, INIT_CHECK_CY);
    }
    b.Label("PWM1: Init value", 261, 74, 56);
    b.Edit(IDC_PWM1_INIT, 319, 72, 30, FIELD_CY);
    b.Label("PWM2: Init value", 355, 74, 56);
    b.Edit(IDC_PWM2_INIT, 413, 72, 30, FIELD_CY);

    // DO mode box; the PWM bars with their values.
    b.Group("DO mode", 255, 141, 66, 94);
    // OnHScroll finds the channel by the bar's id, stores the position, and has the value written
    // beside the bar; the operator cannot type into that edit.
    b.Add(ControlKind::ScrollBar, IDC_SCROLL_PWM1, "", 32, 228, 184, 9, 0);
    b.Edit(IDC_EDIT_PWM1, 218, 227, 25, 12, READ_ONLY_EDIT);
    b.Add(ControlKind::ScrollBar, IDC_SCROLL_PWM2, "", 32, 242, 184, 9, 0);
    b.Edit(IDC_EDIT_PWM2, 218, 241, 25, 12, READ_ONLY_EDIT);

    // Bootloader.
    b.Group("Bootloader", 255, 236, 236, 38);
    // Uses BUTTON rather than TCP_BUTTON, so it is enabled as soon as the window opens.
    b.Button(IDC_LOAD, "Load", 411, 259, 36, 12, BUTTON);
    b.Check(IDC_LOADER_CONNECT, "Connect", 448, 259, 36, 12, PUSH_LIKE_CHECK);
    b.Edit(IDC_HEX_PATH, 261, 246, 221, 12, READ_ONLY_EDIT);
    b.Edit(IDC_LOADER_STATUS, 261, 259, 147, 12, READ_ONLY_EDIT);

    // Below the Connection box, the Calibration group's CEN A, and "Blink once" in DO mode.
    b.Button(IDC_IDENTIFICATION, "Identification", 404, 223, 87, 13, TCP_BUTTON);
    // Fills the free cell of the calibration grid, beside CEN and between MAX and RESET.
    b.Button(IDC_CAL_CEN_A, "CEN A", 362, 209, CAL_BUTTON_CX, CAL_BUTTON_CY, TCP_BUTTON);
    b.Check(IDC_BLINK_ONCE, "Blink once", 260, 220, 47, 9);

    // Has to follow the last control: the names of the calibration buttons and of Reset are built
    // from texts found in dialog.controls.
    AddAccessibleNames(dialog);
    return dialog;
}
