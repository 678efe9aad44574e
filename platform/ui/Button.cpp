/*
 * Maps the check state and icon of a button control onto whichever Qt widget stands behind it.
 * Each method finds the widget's kind by dynamic_cast; a missing widget or an unsuitable kind
 * makes the setters do nothing and the getters answer BST_UNCHECKED or a null icon.
 */
#include "platform/ui/Button.h"

#include "platform/ui/ControlWidgets.h"

using namespace uiwidgets;

void CButton::SetCheck(int nCheck) {
    QWidget* widget = GetSafeHwnd();
    // The check box is tested first because QCheckBox is also a QAbstractButton, and the general
    // branch knows only two states.
    if (auto* box = dynamic_cast<QCheckBox*>(widget)) {
        // Only code makes a box indeterminate; a click never does (an auto check box).
        box->setTristate(nCheck == BST_INDETERMINATE);
        box->setCheckState(nCheck == BST_INDETERMINATE ? Qt::PartiallyChecked
                           : nCheck != BST_UNCHECKED   ? Qt::Checked
                                                       : Qt::Unchecked);
    } else if (auto* button = dynamic_cast<QAbstractButton*>(widget);
               button != nullptr && button->isCheckable()) {
        // Here BST_INDETERMINATE counts as checked, like any value but BST_UNCHECKED. A button
        // that is not checkable is left alone.
        button->setChecked(nCheck != BST_UNCHECKED);
    }
}

int CButton::GetCheck() const {
    const QWidget* widget = GetSafeHwnd();
    if (const auto* box = dynamic_cast<const QCheckBox*>(widget)) {
        switch (box->checkState()) {
        case Qt::Checked:
            return BST_CHECKED;
        case Qt::PartiallyChecked:
            return BST_INDETERMINATE;
        default:
            return BST_UNCHECKED;
        }
    }
    const auto* button = dynamic_cast<const QAbstractButton*>(widget);
    return button != nullptr && button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}

// The two widget classes keep their pictures themselves; for any other widget the icon is dropped
// and null returned.
IconHandle CButton::SetIcon(IconHandle hIcon) {
    QWidget* widget = GetSafeHwnd();
    if (auto* push = dynamic_cast<ButtonWidget*>(widget)) {
        return push->SetPicture(hIcon);
    }
    if (auto* box = dynamic_cast<CheckBoxWidget*>(widget)) {
        return box->SetPicture(hIcon);
    }
    return nullptr;
}

IconHandle CButton::GetIcon() const {
    const QWidget* widget = GetSafeHwnd();
    if (const auto* push = dynamic_cast<const ButtonWidget*>(widget)) {
        return push->GetPicture();
    }
    if (const auto* box = dynamic_cast<const CheckBoxWidget*>(widget)) {
        return box->GetPicture();
    }
    return nullptr;
}
