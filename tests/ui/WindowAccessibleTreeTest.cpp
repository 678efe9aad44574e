// The whole accessible tree of the main window, every node listed with its role, name,
// description and value; what a screen reader user cannot tell apart; how radios read.

#include "tests/ui/BoardWindowFixture.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QAccessibleValueInterface>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using boardwindow::BoardWindowTest;

struct Node {
    std::string path;
    int role;
    std::string name;
    std::string description;
    std::string value;
    bool focusable;
    int id;
};

int IdOf(const CDialogEx& dlg, QObject* object) {
    auto* widget = qobject_cast<QWidget*>(object);
    return widget != nullptr ? windowtest::ControlOf(dlg, widget) : 0;
}

void Walk(const CDialogEx& dlg, QAccessibleInterface* face, const std::string& path,
          std::vector<Node>& nodes) {
    if (face == nullptr || !face->isValid()) {
        return;
    }
    std::string value = face->text(QAccessible::Value).toStdString();
    if (QAccessibleValueInterface* v = face->valueInterface()) {
        value += " [value " + v->currentValue().toString().toStdString() + "]";
    }
    nodes.push_back({path, static_cast<int>(face->role()),
                     face->text(QAccessible::Name).toStdString(),
                     face->text(QAccessible::Description).toStdString(), value,
                     face->state().focusable != 0, IdOf(dlg, face->object())});
    for (int i = 0; i < face->childCount(); ++i) {
        Walk(dlg, face->child(i), path + "/" + std::to_string(i), nodes);
    }
}

class WindowAccessibleTree : public BoardWindowTest {
protected:
    std::vector<Node> Tree() {
        std::vector<Node> nodes;
        Walk(dlg(), QAccessible::queryAccessibleInterface(dlg().GetSafeHwnd()), "", nodes);
        return nodes;
    }
};

bool Interactive(const Node& n) {
    switch (n.role) {
    case QAccessible::PushButton:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ScrollBar:
    case QAccessible::Slider:
    case QAccessible::ProgressBar:
    case QAccessible::Graphic:
    case QAccessible::SpinBox:
        return true;
    default:
        return n.focusable;
    }
}

TEST_F(WindowAccessibleTree, ListsEveryNodeAndWhatCannotBeToldApart) {
    const std::vector<Node> nodes = Tree();
    std::map<std::string, std::vector<int>> byName; // lower-cased, as speech reads it
    int unnamed = 0;
    for (const Node& n : nodes) {
        std::printf("TREE %-10s id=%-5d role=0x%02x focus=%d name='%s' desc='%s' value='%s'\n",
                    n.path.c_str(), n.id, n.role, n.focusable ? 1 : 0, n.name.c_str(),
                    n.description.c_str(), n.value.c_str());
        if (Interactive(n) && n.path.size() > 0) {
            if (n.name.empty()) {
                ++unnamed;
                std::printf("UNNAMED %s id=%d role=0x%02x\n", n.path.c_str(), n.id, n.role);
            }
        }
        // What the focus reaches must be told apart by ear. A bar shares its edit's name (it
        // takes no focus; its edit beside it does), as a label shares the name of its control.
        if (n.focusable) {
            std::string lower = n.name;
            for (char& ch : lower) {
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
            byName[lower].push_back(n.id);
        }
    }
    int clashes = 0;
    for (const auto& [name, ids] : byName) {
        if (ids.size() > 1) {
            std::printf("SAME NAME '%s':", name.c_str());
            for (const int id : ids) {
                std::printf(" %d", id);
            }
            std::printf("\n");
            ++clashes;
        }
    }
    EXPECT_EQ(unnamed, 0);
    // Deliberately strict: the list above says which names are shared.
    EXPECT_EQ(clashes, 0);
}

// A radio button is read as one: its group style makes it exclusive, not Qt's sibling rule.
TEST_F(WindowAccessibleTree, RadioButtonsAreReadAsRadioButtons) {
    for (const int id : {1053, 1078, 1072, 1077, 1088, 1099, 1104, 1113}) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(W(id));
        ASSERT_NE(face, nullptr) << id;
        EXPECT_EQ(face->role(), QAccessible::RadioButton)
            << id << " '" << face->text(QAccessible::Name).toStdString() << "' reads as role 0x"
            << std::hex << static_cast<int>(face->role());
    }
}

} // namespace
