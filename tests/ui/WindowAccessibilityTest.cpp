// What assistive technology reads from the window, through Qt's accessibility interfaces:
// every control has a name, labels name the controls beside them, numbered check boxes and the
// pictures carry their group, and the live view's pictures, edits and bars tell their state
// and values.

#include "tests/ui/AnalogIds.h"
#include "tests/ui/BoardWindowFixture.h"
#include "ui/AboutDlg.h"
#include "ui/DialogTemplates.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>
#include <QCoreApplication>
#include <QLabel>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

using boardwindow::BoardWindowTest;

// A widget for which Qt gives no interface yields the marker text, so a comparison with an
// expected string fails with a readable value instead of a null dereference.
std::string Read(QWidget* widget, QAccessible::Text what) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(what).toStdString() : std::string("<no interface>");
}

std::string Name(QWidget* widget) {
    return Read(widget, QAccessible::Name);
}

// Every control of a dialog, with an id or without.
std::vector<QWidget*> Controls(const CDialogEx& dlg) {
    std::vector<QWidget*> widgets;
    for (QObject* child : dlg.GetSafeHwnd()->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // children() holds direct children, of which some may be no widgets at all. Child windows
        // are left out too, and the four fields inside an address control are not listed, since
        // their parent is that control and not the dialog.
        if (widget != nullptr && !widget->isWindow()) {
            widgets.push_back(widget);
        }
    }
    return widgets;
}

class WindowAccessibility : public BoardWindowTest {};

TEST_F(WindowAccessibility, EveryControlOfTheMainWindowHasAName) {
    const std::vector<QWidget*> widgets = Controls(dlg());
    // The count is settled before the names are looked at: a control that was not created, or a
    // stray extra child, would otherwise go unnoticed by the loop below.
    ASSERT_EQ(widgets.size(), MakeTarvexDialogTemplate().controls.size());
    for (QWidget* widget : widgets) {
        EXPECT_NE(Name(widget), "")
            << widget->metaObject()->className() << " at " << widget->x() << "," << widget->y();
    }
}

TEST_F(WindowAccessibility, EveryControlOfTheAboutBoxHasAName) {
    std::vector<std::string> names;
    std::string icon;
    // DoModal() of the about box ends up in this callback, which plays the part of the modal loop.
    // Names are copied as strings here, while the controls still exist.
    m_host.onDoModal = [&](CDialogEx& about) -> std::intptr_t {
        // A failed creation leaves the list empty, which the size check after DoModal() then
        // reports.
        if (!about.Create()) {
            return -1;
        }
        for (QWidget* widget : Controls(about)) {
            names.push_back(Name(widget));
            auto* label = qobject_cast<QLabel*>(widget);
            // A label with plain text has a null pixmap, so this picks out the picture among the
            // labels.
            if (label != nullptr && !label->pixmap().isNull()) {
                icon = Name(widget);
            }
        }
        about.EndDialog(IDOK);
        return IDOK;
    };
    CAboutDlg about;
    about.DoModal();
    ASSERT_EQ(names.size(), 5u);
    for (const std::string& name : names) {
        EXPECT_NE(name, "");
    }
    // The string stays empty when no label carried a pixmap, so this check also shows that the
    // picture was found.
    EXPECT_EQ(icon, "Tarvex");
}

// A box that is gone leaves no interface behind: each of its controls' interfaces goes with
// the control, so a later control that takes the same memory never reads through an old one.
TEST_F(WindowAccessibility, AClosedBoxLeavesNoInterfaceBehind) {
    // Ids are kept rather than interface pointers: a pointer would dangle once its control is
    // destroyed, while an id can still be looked up afterwards.
    std::vector<QAccessible::Id> ids;
    m_host.onDoModal = [&](CDialogEx& about) -> std::intptr_t {
        if (!about.Create()) {
            return -1;
        }
        for (QWidget* widget : Controls(about)) {
            if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget)) {
                ids.push_back(QAccessible::uniqueId(face));
            }
        }
        about.EndDialog(IDOK);
        return IDOK;
    };
    {
        // The inner scope destroys the dialog object before the ids are looked up.
        CAboutDlg about;
        about.DoModal();
    }
    // No event loop runs at this point, so widgets queued with deleteLater() would still be alive.
    // The null receiver delivers the pending deletions of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Without this count an empty list would let the loop below pass without checking anything.
    ASSERT_EQ(ids.size(), 5u);
    for (const QAccessible::Id id : ids) {
        EXPECT_EQ(QAccessible::accessibleInterface(id), nullptr) << id;
    }
}

struct NameCase {
    int id;
    const char* name;
};

TEST_F(WindowAccessibility, ControlsAreNamedByTheirLabelsAndGroups) {
    // Input pictures are numbered down one group after the other: 1002 + 8 * 1 + 4 = 1014 is row 4
    // of group 1, both counted from 0, and so reads "IN5 G2". Output ids do not follow the output
    // numbers: 1064 is output 9, though 1071 is output 8. A bar and its edit, such as 1042 and
    // 1043, expect the same name.
    const std::vector<NameCase> cases = {
        {1002, "IN1 G1"},
        {1002 + 8 * 1 + 4, "IN5 G2"},
        {1025, "IN8 G3"},
        {1052, "DO 1 (relay)"},
        {1071, "DO 8 (relay)"},
        {1064, "DO 9 (transistor)"},
        {1137, "DO 16 (transistor)"},
        {1079, "DO 1 init (relay)"},
        {1086, "DO 8 init (relay)"},
        {1146, "DO 9 init (transistor)"},
        {1153, "DO 16 init (transistor)"},
        {1089, "AI 1 enable"},
        {1098, "AI 10 enable"},
        {1042, "AI1"},
        {1043, "AI1"},
        {1062, "AI10"},
        {1063, "AI10"},
        {1138, "PWM1"},
        {1139, "PWM1"},
        {1156, "PWM2"},
        {1157, "PWM2"},
        {1154, "PWM1: Init value"},
        {1155, "PWM2: Init value"},
        {1120, "MAC 1"},
        {1125, "MAC 6"},
        {1117, "IP"},
        {1118, "MASK"},
        {1119, "GW"},
        {1126, "PORT"},
        {1000, "Status"},
        {1001, "DIP switch"},
        {1100, "Connection address"},
        {1102, "Connection port"},
        {1103, "Connect"},
        {1141, "Bootloader Connect"},
        {1143, "HEX file"},
        {1145, "Bootloader status"},
        {1104, "Calibration channel 1"},
        {1113, "Calibration channel 10"},
        {1053, "ON/OFF"},
        {1158, "Blink once"},
        {1130, "Only monitoring"},
        {1140, "Load"},
        {1088, "USB"},
        // Buttons whose text alone would not say whose they are, or would read like another's.
        {1114, "Calibration MIN"},
        {1115, "Calibration CEN"},
        {1116, "Calibration MAX"},
        {1144, "Calibration CEN A"},
        {1127, "Calibration SAVE"},
        {1128, "Calibration RESET"},
        {1129, "Reset board"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(Name(W(c.id)), c.name) << c.id;
    }
    // The four fields of an address control say whose they are.
    const auto fields = W(1117)->findChildren<QLineEdit*>();
    // The count must hold before the fields are indexed; their names count from 1, so fields[3] is
    // "IP 4".
    ASSERT_EQ(fields.size(), 4);
    EXPECT_EQ(Name(fields[0]), "IP 1");
    EXPECT_EQ(Name(fields[3]), "IP 4");
}

TEST(WindowAccessibilityTemplate, EveryLabelNamesControlsThatExist) {
    const DialogTemplate tpl = MakeTarvexDialogTemplate();
    std::set<std::string> labels;
    std::set<int> ids;
    for (const ControlTemplate& control : tpl.controls) {
        // A group box fits neither branch: it is not a Static, and its id is IDC_STATIC. It
        // therefore lands in neither set.
        if (control.kind == ControlKind::Static && control.nID == IDC_STATIC) {
            labels.insert(control.text);
        } else if (control.nID != IDC_STATIC) {
            ids.insert(control.nID);
        }
    }
    // Gathers the labels that the table mentions. Comparing this set with the template's own
    // labels also reveals a label the table leaves out, which the loop over the table cannot see.
    std::set<std::string> inTable;
    for (const LabelFor& labelFor : tpl.labels) {
        EXPECT_TRUE(labels.count(labelFor.label) == 1) << labelFor.label;
        EXPECT_FALSE(labelFor.controls.empty()) << labelFor.label;
        for (const int id : labelFor.controls) {
            EXPECT_TRUE(ids.count(id) == 1) << labelFor.label << " names " << id;
        }
        inTable.insert(labelFor.label);
    }
    // Every label names something.
    EXPECT_EQ(inTable, labels);
    for (const AccessibleName& given : tpl.names) {
        EXPECT_TRUE(ids.count(given.nID) == 1) << given.name;
        EXPECT_NE(given.name, "");
    }
}

TEST_F(WindowAccessibility, PicturesTellTheirStateAndEditsAndBarsTheirValues) {
    // Before any board: every output unknown, every input off.
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        // Output ids have gaps, so they come from DoControlId(); input ids run on without a gap
        // and are simply added up.
        EXPECT_EQ(Read(W(CTarvexDlg::DoControlId(i)), QAccessible::Description), "unknown") << i;
    }
    for (std::uint32_t i = 0; i < DIGITAL_INPUTS; ++i) {
        EXPECT_EQ(Read(W(IDC_INPUT_FIRST + static_cast<int>(i)), QAccessible::Description), "off")
            << i;
    }

    sim::OutputCommands reported{};
    // Outputs read "unknown" until now, so the ones reported off prove an update just as well as
    // the two that are on.
    reported.fill(DO_OFF);
    reported[0] = DO_ON;
    reported[15] = DO_ON;
    model().SetReportedCommands(reported);
    // Sets the first and the last of the 24 inputs, giving 0x800001.
    model().SetInputBits((1u << 0) | (1u << 23));
    // The values surround the bar's limit of 10000: one just below, one equal, one just above, and
    // 65535 far beyond it.
    const sim::AnalogValues values = {5000, 10001, 0, 10000, 12345, 65535, 1, 4095, 9999, 20000};
    model().SetAnalogValues(values);
    Connect(IDC_LINK_TCP);
    // The model was filled before connecting, and the reads below wait for a status that arrives
    // after this point; earlier ones could still see the start state.
    ASSERT_TRUE(TickUntilStatusAfterNow());

    const std::vector<std::pair<std::uint32_t, const char*>> outputs = {
        {0, "on"}, {1, "off"}, {14, "off"}, {15, "on"}};
    for (const auto& [index, state] : outputs) {
        EXPECT_EQ(Read(W(CTarvexDlg::DoControlId(index)), QAccessible::Description), state)
            << index;
    }
    const std::vector<std::pair<int, const char*>> inputs = {
        {0, "on"}, {1, "off"}, {22, "off"}, {23, "on"}};
    for (const auto& [index, state] : inputs) {
        EXPECT_EQ(Read(W(IDC_INPUT_FIRST + index), QAccessible::Description), state) << index;
    }
    for (std::uint32_t i = 0; i < ANALOG_INPUTS; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Read(W(windowtest::AI_EDITS[i]), QAccessible::Value), std::to_string(values[i]));
        QAccessibleInterface* bar =
            QAccessible::queryAccessibleInterface(W(windowtest::AI_BARS[i]));
        // These two must stop the test on failure, because the lines after them dereference both
        // pointers.
        ASSERT_NE(bar, nullptr);
        ASSERT_NE(bar->valueInterface(), nullptr);
        constexpr int FULL_BAR = 10000;
        // The edit shows the value as it came while the bar stops at its maximum: 12345 reads
        // "12345" in the edit and 10000 in the bar, whereas 9999 is the same in both.
        EXPECT_EQ(bar->valueInterface()->currentValue().toInt(),
                  std::min<int>(values[i], FULL_BAR));
        EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), FULL_BAR);
    }
}

} // namespace
