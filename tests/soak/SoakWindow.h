#pragma once
// The real main window with a stopwatch on the handlers the framework calls through virtual
// functions (the timer tick, the scroll bars), so their longest time is known; and the two
// "Settings" mappings a check compares against.

#include "tests/soak/Settings.h"
#include "tests/soak/Tally.h"
#include "ui/TarvexDlg.h"

#include <chrono>

namespace soak {

class SoakWindow : public CTarvexDlg {
public:
    explicit SoakWindow(Tally& tally) : m_tally(tally) {}

    // How often the scroll handler ran: a click on a bar does not always reach it.
    std::uint64_t ScrollCalls() const { return m_nScrollCalls; }

protected:
    void OnTimer(std::uintptr_t nIDEvent) override {
        const auto start = std::chrono::steady_clock::now();
        CTarvexDlg::OnTimer(nIDEvent);
        m_tally.Time("handler: timer tick (live view, loader status)",
                     std::chrono::steady_clock::now() - start, HANDLER_BOUND);
    }
    void OnHScroll(std::uint32_t nSBCode, std::uint32_t nPos, CScrollBar* pScrollBar) override {
        ++m_nScrollCalls;
        const auto start = std::chrono::steady_clock::now();
        CTarvexDlg::OnHScroll(nSBCode, nPos, pScrollBar);
        m_tally.Time("handler: PWM scroll", std::chrono::steady_clock::now() - start,
                     HANDLER_BOUND);
    }

private:
    Tally& m_tally;
    std::uint64_t m_nScrollCalls = 0;
};

} // namespace soak
