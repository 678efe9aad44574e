// What assistive technology reads from the framework's controls: radio buttons read as radio
// buttons (their group style, not Qt's sibling rule, makes them exclusive), and pressing one
// through its accessible action acts as the operator's click.

#include "tests/ui/FrameworkTestDialog.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>

namespace frameworktest {
namespace {

using Events = std::vector<CTestDlg::Event>;

QAccessibleInterface* Face(QWidget* widget) {
    return QAccessible::queryAccessibleInterface(widget);
}

TEST_F(FrameworkDialog, RadioButtonsReadAsRadioButtonsWithTheirCheck) {
    for (const int id : {IDC_A, IDC_B, IDC_C, IDC_X, IDC_Y}) {
        QAccessibleInterface* face = Face(W(id));
        ASSERT_NE(face, nullptr) << id;
        EXPECT_EQ(face->role(), QAccessible::RadioButton) << id;
        EXPECT_TRUE(face->state().checkable) << id;
    }
    EXPECT_EQ(Face(W(IDC_A))->text(QAccessible::Name), "A");
    EXPECT_TRUE(Face(W(IDC_A))->state().checked);
    EXPECT_FALSE(Face(W(IDC_B))->state().checked);
    // A check box is still read as one.
    EXPECT_EQ(Face(W(IDC_LATER))->role(), QAccessible::CheckBox);

    QTest::mouseClick(W(IDC_B), Qt::LeftButton);
    EXPECT_FALSE(Face(W(IDC_A))->state().checked);
    EXPECT_TRUE(Face(W(IDC_B))->state().checked);
}

TEST_F(FrameworkDialog, PressingARadioThroughItsAccessibleActionActsAsAClick) {
    QAccessibleActionInterface* action = Face(W(IDC_C))->actionInterface();
    ASSERT_NE(action, nullptr);
    ASSERT_TRUE(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(dlg.events, (Events{{IDC_C, BN_CLICKED}}));
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_C), BST_CHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_A), BST_UNCHECKED);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_Y), BST_CHECKED) << "the other group is left alone";

    // A disabled radio offers no press.
    W(IDC_B)->setEnabled(false);
    EXPECT_FALSE(Face(W(IDC_B))->actionInterface()->actionNames().contains(
        QAccessibleActionInterface::pressAction()));
}

} // namespace
} // namespace frameworktest
