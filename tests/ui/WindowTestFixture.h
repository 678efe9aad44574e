#pragma once
// Shared by the window tests: the Qt application for the whole test program, a main window
// created without blocking under a scripted modal seam, and helpers that reach its real widgets.

#include "platform/ui/Framework.h"
#include "platform/ui/ScriptedModalHost.h"
#include "tests/support/Wait.h"
#include "ui/TarvexDlg.h"
#include "ui/TarvexResources.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace windowtest {

// One Qt application for the whole test program (offscreen, as the tests are registered).
class QtEnvironment : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tarvex-window-test";
        static char* argv[] = {name, nullptr};
        AfxWinInit(argc, argv);
        RegisterTarvexResources();
    }
    void TearDown() override { AfxWinTerm(); }
};

inline testing::Environment* const g_qtEnvironment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

// Lets queued events run (clicks, paints, timer ticks already due).
inline void Pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The widget of a dialog's control, or null.
inline QWidget* Widget(const CDialogEx& dlg, int id) {
    CWnd* wnd = dlg.GetDlgItem(id);
    return wnd != nullptr ? wnd->GetSafeHwnd() : nullptr;
}

// The control id a focus widget belongs to (an IP control's fields belong to it), or 0.
inline int ControlOf(const CDialogEx& dlg, const QWidget* focus) {
    for (const int id : dlg.GetControlIds()) {
        const QWidget* w = Widget(dlg, id);
        if (w != nullptr && focus != nullptr && (w == focus || w->isAncestorOf(focus))) {
            return id;
        }
    }
    return 0;
}

// Everything a user can see change in a control: its text and its check state.
struct ControlState {
    int id;
    std::string text;
    int check;
    bool operator==(const ControlState&) const = default;
};

inline std::vector<ControlState> Snapshot(const CDialogEx& dlg) {
    std::vector<ControlState> states;
    for (const int id : dlg.GetControlIds()) {
        states.push_back({id, dlg.GetDlgItemText(id), dlg.IsDlgButtonChecked(id)});
    }
    return states;
}

// The main window, created and shown without a modal loop, its modal boxes answered by a
// scripted host. Tests that need a particular dialog type pass it as Dlg.
template <class Dlg = CTarvexDlg> class WindowFixture : public testing::Test {
protected:
    void SetUp() override {
        m_pDlg = std::make_unique<Dlg>();
        ASSERT_TRUE(m_pDlg->Create());
        QWidget* window = m_pDlg->GetSafeHwnd();
        ASSERT_NE(window, nullptr);
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    }

    void TearDown() override {
        if (m_pDlg != nullptr && !m_pDlg->IsDialogEnded()) {
            m_pDlg->DestroyWindow();
        }
        m_pDlg.reset();
        Pump();
    }

    Dlg& dlg() { return *m_pDlg; }
    QWidget* W(int id) { return Widget(*m_pDlg, id); }

    // A real click where the control takes it: a check box or radio on its box and text,
    // anything else in its middle.
    void Click(int id) {
        QWidget* w = W(id);
        ASSERT_NE(w, nullptr) << id;
        QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, ClickPoint(w));
        Pump();
    }
    static QPoint ClickPoint(QWidget* w) {
        const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
        const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
        if (!check && !radio) {
            return w->rect().center();
        }
        QStyleOptionButton option;
        option.initFrom(w);
        option.text = static_cast<QAbstractButton*>(w)->text();
        const QRect area = w->style()->subElementRect(
            check ? QStyle::SE_CheckBoxClickRect : QStyle::SE_RadioButtonClickRect, &option, w);
        return area.isValid() ? area.center() : w->rect().center();
    }

    // Focuses the control as the user would (a click would act; focus does not).
    void Focus(int id) {
        QWidget* w = W(id);
        ASSERT_NE(w, nullptr) << id;
        QWidget* target = w->focusProxy() != nullptr ? w->focusProxy() : w;
        if (target->focusPolicy() == Qt::NoFocus) {
            for (QWidget* child : w->findChildren<QWidget*>()) {
                if (child->focusPolicy() != Qt::NoFocus) {
                    target = child;
                    break;
                }
            }
        }
        target->setFocus(Qt::TabFocusReason);
        Pump();
        ASSERT_EQ(ControlOf(*m_pDlg, QApplication::focusWidget()), id);
    }

    // A key pressed where the focus is.
    void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr) {
            target = m_pDlg->GetSafeHwnd();
        }
        QTest::keyClick(target, key, modifiers);
        Pump();
    }

    // Types the characters one by one wherever the focus is at each key (an IP control moves it
    // from field to field).
    void TypeKeys(const std::string& text) {
        for (const char ch : text) {
            QWidget* target = QApplication::focusWidget();
            ASSERT_NE(target, nullptr);
            QTest::keyClick(target, ch);
            Pump();
        }
    }

    // Replaces an edit's text as typing would, without notifying anything else.
    void Type(int id, const std::string& text) {
        auto* edit = qobject_cast<QLineEdit*>(W(id));
        ASSERT_NE(edit, nullptr) << id;
        edit->setFocus(Qt::TabFocusReason);
        edit->selectAll();
        QTest::keyClicks(edit, QString::fromStdString(text));
        Pump();
    }

    ScriptedModalHost m_host;
    ScopedModalHost m_scopedHost{m_host};
    std::unique_ptr<Dlg> m_pDlg;
};

} // namespace windowtest
