#pragma once
// Real modal boxes in window tests: the real Qt host of the modal seam, and a watch that sees
// every box the window opens while a test acts on it through the QWindow, counts them and
// hands the open one to the test from inside the box's own event loop, so the window's timer,
// the links' data and Qt's own timers run under the box as they do for an operator.

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <vector>

namespace realboxes {

class BoxWatch {
public:
    // `whileOpen` is called on every look while a box is up, with the box and its number (1
    // for the first box seen); it closes the box when the operator is done with it. It must not
    // wait: it runs inside the box's loop, so a box that opened under another one is seen too,
    // instead of hanging the test.
    explicit BoxWatch(std::function<void(QWidget* box, int nth)> whileOpen)
        : m_whileOpen(std::move(whileOpen)) {
        m_timer.setInterval(LOOK_EVERY_MS);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Look(); });
        m_timer.start();
    }
    BoxWatch(const BoxWatch&) = delete;
    BoxWatch& operator=(const BoxWatch&) = delete;

    // Boxes seen open so far.
    int Opened() const { return m_nOpened; }
    // The box open now, or null.
    static QWidget* OpenBox() {
        QWidget* box = QApplication::activeModalWidget();
        return box != nullptr && box->isVisible() ? box : nullptr;
    }

private:
    static constexpr int LOOK_EVERY_MS = 2;
    // A box the test never closes fails it instead of hanging it.
    static constexpr std::chrono::seconds BOX_DEADLINE{10};

    void Look() {
        QWidget* box = OpenBox();
        if (box == nullptr || m_bLooking) {
            return;
        }
        int nth = 0;
        for (std::size_t i = 0; i < m_seen.size(); ++i) {
            if (m_seen[i].box == box) {
                nth = static_cast<int>(i) + 1;
            }
        }
        if (nth == 0) {
            m_seen.push_back({box, std::chrono::steady_clock::now()});
            nth = ++m_nOpened;
        }
        if (std::chrono::steady_clock::now() - m_seen[static_cast<std::size_t>(nth) - 1].openedAt >
            BOX_DEADLINE) {
            ADD_FAILURE() << "a box stayed open: " << box->windowTitle().toStdString();
            box->hide();
            return;
        }
        m_bLooking = true;
        m_whileOpen(box, nth);
        m_bLooking = false;
    }

    struct Seen {
        QPointer<QWidget> box;
        std::chrono::steady_clock::time_point openedAt;
    };
    std::function<void(QWidget*, int)> m_whileOpen;
    QTimer m_timer;
    std::vector<Seen> m_seen;
    int m_nOpened = 0;
    bool m_bLooking = false;
};

} // namespace realboxes
