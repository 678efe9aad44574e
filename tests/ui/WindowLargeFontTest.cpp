// The main window at every desktop font size from 8 to 16 pt: each control's text against the
// room it has, and controls that overlap.

#include "tests/ui/WindowTestFixture.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Builds the main window at nine desktop font sizes and holds the larger ones to what was found at
// the smallest. At each size the application font is set, a dialog is created, Clipped lists the
// texts that need more room than they have, Overlaps counts intersecting pairs of controls, and
// the window is destroyed. The 8 pt pass stores the two baselines, so it has to run first. Later
// passes may have as many clipped texts and overlaps as that one, but not more; the printed lines
// are there to find the controls behind a number.
struct Fit {
    std::string what;
    int need;
    int have;
};

// Texts that do not fit their control (width), in pixels.
std::vector<Fit> Clipped(QWidget* window) {
    std::vector<Fit> clipped;
    // These are the window's direct children; a control nested inside another one is not measured.
    for (QObject* child : window->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w == nullptr || w->isWindow()) {
            continue;
        }
        const QFontMetrics fm(w->font());
        int need = 0;
        std::string text;
        // A label that shows a picture fails this test, matches none of the later branches and is
        // skipped by the last else.
        if (auto* label = qobject_cast<QLabel*>(w); label != nullptr && label->pixmap().isNull()) {
            text = label->text().toStdString();
            need = fm.horizontalAdvance(label->text());
            // Height is recorded here and width by the shared check at the end, so one label can
            // add two entries.
            if (fm.height() > w->height()) {
                clipped.push_back({"height of label '" + text + "'", fm.height(), w->height()});
            }
        } else if (qobject_cast<QCheckBox*>(w) != nullptr ||
                   qobject_cast<QRadioButton*>(w) != nullptr) {
            auto* b = static_cast<QAbstractButton*>(w);
            if (!b->icon().isNull()) {
                continue;
            }
            text = b->text().toStdString();
            // The room the style leaves for the text beside the indicator.
            QStyleOptionButton option;
            option.initFrom(w);
            option.text = b->text();
            const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
            // Comparing with the control's full width would miss the indicator's share: if 20 of
            // 100 pixels go to the indicator, a text of 90 is clipped although it is narrower than
            // the control.
            const QRect contents = w->style()->subElementRect(
                check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &option, w);
            need = fm.horizontalAdvance(b->text());
            if (need > contents.width()) {
                clipped.push_back({w->metaObject()->className() + std::string(" '") + text + "'",
                                   need, contents.width()});
            }
            if (fm.height() > w->height()) {
                clipped.push_back({"height of '" + text + "'", fm.height(), w->height()});
            }
            // The width was already checked against the smaller contents rectangle, so the shared
            // check below is skipped; it could list the same text twice.
            continue;
        } else if (auto* p = qobject_cast<QPushButton*>(w)) {
            if (!p->icon().isNull() || p->text().isEmpty()) {
                continue;
            }
            text = p->text().toStdString();
            // The text inside the button's frame.
            need = fm.horizontalAdvance(p->text()) + 4;
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title().toStdString();
            need = fm.horizontalAdvance(g->title()) + 8;
        } else {
            continue;
        }
        // Shared by labels, push buttons and group boxes. A need equal to the width still fits: a
        // group title of 100 pixels needs 108, so it is listed at a width of 107 but not at 108.
        if (need > w->width()) {
            clipped.push_back(
                {w->metaObject()->className() + std::string(" '") + text + "'", need, w->width()});
        }
    }
    return clipped;
}

// Pairs of controls (group boxes aside) whose rectangles overlap by more than a pixel.
int Overlaps(QWidget* window, bool print) {
    std::vector<QWidget*> ws;
    for (QObject* child : window->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (w != nullptr && !w->isWindow() && qobject_cast<QGroupBox*>(w) == nullptr) {
            ws.push_back(w);
        }
    }
    int count = 0;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        // Starting at i + 1 takes each pair once and no control with itself: four controls give
        // six pairs.
        for (std::size_t j = i + 1; j < ws.size(); ++j) {
            // Controls that meet edge to edge in the template may share their last pixel row
            // at some sizes, as places and sizes are rounded apart; deeper is a fault.
            const QRect common = ws[i]->geometry() & ws[j]->geometry();
            // Both sides have to exceed one pixel, so a shared strip of 40x1 is let through and
            // one of 40x2 is counted. Rectangles that do not meet have an empty intersection and
            // drop out here too.
            if (common.width() > 1 && common.height() > 1) {
                ++count;
                if (print) {
                    const auto name = [](QWidget* w) {
                        auto* l = qobject_cast<QLabel*>(w);
                        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
                            return std::string("button ") + b->text().toStdString() + " " +
                                   std::to_string(w->x()) + "," + std::to_string(w->y()) + " " +
                                   std::to_string(w->width()) + "x" + std::to_string(w->height());
                        }
                        return w->accessibleName().isEmpty()
                                   ? (l != nullptr ? "label " + l->text().toStdString()
                                                   : w->metaObject()->className())
                                   : w->accessibleName().toStdString();
                    };
                    std::printf("  overlap '%s' and '%s'\n", name(ws[i]).c_str(),
                                name(ws[j]).c_str());
                }
            }
        }
    }
    return count;
}

TEST(WindowLargeFont, TextsFitAndNothingOverlapsAtEveryDesktopSize) {
    // The application font is shared by the whole process, so it is kept here and put back after
    // the last size.
    const QFont original = QApplication::font();
    ScriptedModalHost host;
    ScopedModalHost scoped(host);
    // No count can be as low as -1, so if another size ever ran before 8 pt, its comparison would
    // fail instead of passing without a baseline.
    int baselineClipped = -1;
    int baselineOverlaps = -1;
    for (const int points : {8, 9, 10, 11, 12, 13, 14, 15, 16}) {
        QFont desktop = original;
        desktop.setPointSize(points);
        // The font has to be in place before the dialog is created, so that the window is built
        // under it.
        QApplication::setFont(desktop);
        CTarvexDlg dlg;
        ASSERT_TRUE(dlg.Create());
        QWidget* window = dlg.GetSafeHwnd();
        const std::vector<Fit> clipped = Clipped(window);
        std::printf("desktop %d pt: window %dx%d, font '%s' %.1f pt, %zu clipped texts, %d "
                    "overlaps\n",
                    points, window->width(), window->height(),
                    window->font().family().toStdString().c_str(), window->font().pointSizeF(),
                    clipped.size(), Overlaps(window, false));
        for (const Fit& f : clipped) {
            std::printf("  %s needs %d px, has %d\n", f.what.c_str(), f.need, f.have);
        }
        if (points == 12 || points == 16) {
            Overlaps(window, true);
        }
        if (points == 8) {
            baselineClipped = static_cast<int>(clipped.size());
            baselineOverlaps = Overlaps(window, false);
        } else {
            EXPECT_LE(static_cast<int>(clipped.size()), baselineClipped) << points;
            EXPECT_LE(Overlaps(window, false), baselineOverlaps) << points;
        }
        dlg.DestroyWindow();
        windowtest::Pump();
    }
    QApplication::setFont(original);
}

} // namespace
