// What setting a control from code costs: a set that changes nothing asks for no repaint and no
// relayout, and the repaints of many changed controls reach the window system as one update of
// the window.

#include "tests/ui/FrameworkTestDialog.h"

#include <QEvent>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <map>
#include <vector>

namespace frameworktest {
namespace {

// Counts, per watched object, the paint, update-request and layout-request events it gets.
class EventCounter : public QObject {
public:
    void Watch(QObject* object) { object->installEventFilter(this); }
    int Count(const QObject* object, QEvent::Type type) const {
        const auto found = m_counts.find({object, type});
        return found != m_counts.end() ? found->second : 0;
    }
    int Total(QEvent::Type type) const {
        int total = 0;
        for (const auto& [key, count] : m_counts) {
            total += key.second == type ? count : 0;
        }
        return total;
    }
    void Clear() { m_counts.clear(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Paint:
        case QEvent::UpdateRequest:
        case QEvent::LayoutRequest:
            ++m_counts[{watched, event->type()}];
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::map<std::pair<const QObject*, QEvent::Type>, int> m_counts;
};

class FrameworkRepaint : public FrameworkDialog {
protected:
    // The controls that take a value from code here, in the order they are set.
    const std::vector<int> m_live{IDC_BITMAP, IDC_ICON_BUTTON, IDC_BAR, IDC_TEXT, IDC_NUMBER};

    void SetUp() override {
        FrameworkDialog::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        dlg.m_progBar.SetRange(0, 10000);
        // Every tick the live view sets each picture, text and bar, changed or not.
        Set(false);
        dlg.GetSafeHwnd()->update();
        ASSERT_TRUE(WaitFor([&] { return dlg.GetSafeHwnd()->isVisible(); }));
        Pump();
        m_counter.Watch(dlg.GetSafeHwnd());
        for (const int id : dlg.GetControlIds()) {
            m_counter.Watch(W(id));
        }
        Pump();
        m_counter.Clear();
    }

    // New handles each time, as a live view that loads nothing but sets what it holds.
    void Set(bool second) {
        dlg.m_stBitmap.SetBitmap(LoadBitmap(second ? IDB_RED : IDB_GREEN));
        dlg.GetDlgItemAs<CButton>(IDC_ICON_BUTTON)
            ->SetIcon(LoadIcon(second ? IDI_YELLOW : IDI_BLUE));
        dlg.m_progBar.SetPos(second ? 9000 : 1000);
        dlg.SetDlgItemText(IDC_TEXT, second ? "Device closed" : "Device ready");
        dlg.SetDlgItemInt(IDC_NUMBER, second ? 4321 : 1234);
    }

    EventCounter m_counter;
};

TEST_F(FrameworkRepaint, ASetThatChangesNothingAsksForNothing) {
    for (int tick = 0; tick < 3; ++tick) {
        Set(false);
        Pump();
    }
    EXPECT_EQ(m_counter.Total(QEvent::Paint), 0);
    EXPECT_EQ(m_counter.Total(QEvent::UpdateRequest), 0);
    EXPECT_EQ(m_counter.Total(QEvent::LayoutRequest), 0);
}

TEST_F(FrameworkRepaint, ATicksChangesArePaintedOnceEachInOneUpdateOfTheWindow) {
    Set(true);
    // Nothing is painted while the tick sets its values: it all waits for one update.
    EXPECT_EQ(m_counter.Total(QEvent::Paint), 0);
    Pump();
    for (const int id : m_live) {
        EXPECT_EQ(m_counter.Count(W(id), QEvent::Paint), 1) << id;
    }
    EXPECT_EQ(m_counter.Count(dlg.GetSafeHwnd(), QEvent::UpdateRequest), 1);
    // A new picture of the same size, a new text, a new bar: no relayout anywhere.
    EXPECT_EQ(m_counter.Total(QEvent::LayoutRequest), 0);
    // Only what changed, and what lies under it, is painted.
    for (const int id : dlg.GetControlIds()) {
        const bool live = std::find(m_live.begin(), m_live.end(), id) != m_live.end();
        if (!live && !W(id)->geometry().intersects(W(IDC_BAR)->geometry()) &&
            !W(id)->geometry().intersects(W(IDC_BITMAP)->geometry()) &&
            !W(id)->geometry().intersects(W(IDC_ICON_BUTTON)->geometry()) &&
            !W(id)->geometry().intersects(W(IDC_TEXT)->geometry()) &&
            !W(id)->geometry().intersects(W(IDC_NUMBER)->geometry())) {
            EXPECT_EQ(m_counter.Count(W(id), QEvent::Paint), 0) << id;
        }
    }
}

TEST_F(FrameworkRepaint, TheWindowAfterATickShowsWhatAWholePaintShows) {
    QWidget* window = dlg.GetSafeHwnd();
    Set(true);
    Pump();
    // What reached the window system (the offscreen screen reads the window's backing store)
    // against the whole window painted afresh.
    const QImage shown = window->screen()
                             ->grabWindow(window->windowHandle()->winId())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    const QImage whole = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), whole.size());
    EXPECT_TRUE(shown == whole);
}

} // namespace
} // namespace frameworktest
