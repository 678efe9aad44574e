#pragma once
// The real main window with a stopwatch on the handlers the framework calls through virtual
// functions (the timer tick, the scroll bars), so their longest time is known; and the two
// "Settings" mappings a check compares against.

#include "board/IOBoard.h"
#include "tests/soak/Settings.h"
#include "tests/soak/Tally.h"
#include "ui/TarvexDlg.h"

#include <QAbstractSlider>
#include <QTimer>

#include <chrono>
#include <string>

namespace soak {

class SoakWindow : public CTarvexDlg {
public:
    SoakWindow(Tally& tally, Plant plant) : m_tally(tally), m_plant(plant) {}

    // How often the scroll handler ran: a click on a bar does not always reach it.
    std::uint64_t ScrollCalls() const { return m_nScrollCalls; }
    // Boxes and dialogs the operator has open now, and the time spent reading them so far (the
    // soak's modal host keeps both): a handler's time under its own box is the operator's.
    int m_nBoxesOpen = 0;
    std::chrono::steady_clock::duration m_readingTime{};

protected:
    void DeclareMessageMap(CMessageMap& map) override {
        // A planted handler comes first: the first entry for a control is the one that runs.
        if (m_plant == Plant::ConnectFollowsTheBox) {
            map.On(BN_CLICKED, IDC_CONNECT, [this] { ConnectFollowingTheBox(); });
        } else if (m_plant == Plant::MonitoringIgnored) {
            map.On(BN_CLICKED, IDC_CONNECT, [this] { ConnectIgnoringMonitoring(); });
        }
        CTarvexDlg::DeclareMessageMap(map);
    }
    void OnTimer(std::uintptr_t nIDEvent) override {
        const auto start = std::chrono::steady_clock::now();
        CTarvexDlg::OnTimer(nIDEvent);
        m_tally.Time("handler: timer tick (live view, loader status)",
                     std::chrono::steady_clock::now() - start, HANDLER_BOUND);
    }
    void OnHScroll(std::uint32_t nSBCode, std::uint32_t nPos, CScrollBar* pScrollBar) override {
        m_tally.Count(Group::Check, "no scroll handler under a box");
        if (m_nBoxesOpen > 0) {
            // Only a press that outlived the box can scroll now; the handler would open a box
            // under the box.
            m_tally.Fail("a scroll handler ran under a box (code " + std::to_string(nSBCode) + ")");
            return;
        }
        if (m_plant == Plant::RepeatUnderBox) {
            RepeatUnderTheBox(nSBCode, pScrollBar);
        }
        ++m_nScrollCalls;
        const auto start = std::chrono::steady_clock::now();
        const auto reading = m_readingTime;
        CTarvexDlg::OnHScroll(nSBCode, nPos, pScrollBar);
        m_tally.Time("handler: PWM scroll",
                     std::chrono::steady_clock::now() - start - (m_readingTime - reading),
                     HANDLER_BOUND);
    }

private:
    // The first data of a new link landing under the exchange's box pushed every old member
    // into its control (the port the exchange stopped at, m_bConnect into the box), and the
    // handler followed the box.
    void ConnectFollowingTheBox() {
        const bool hadData = m_pBoard != nullptr && m_pBoard->m_bUpdated;
        if (!UpdateData(true) && m_pBoard != nullptr && m_pBoard->m_bUpdated && !hadData) {
            SetDlgItemInt(IDC_PORT, m_nPort, false);
            CheckDlgButton(IDC_CONNECT, m_bConnect);
        }
        OnBnClickedConnect();
    }
    // An exchange stopped before "Only monitoring" left the old flag, and the link took it;
    // the box still shows what the operator checked.
    void ConnectIgnoringMonitoring() {
        const int shown = IsDlgButtonChecked(IDC_ONLY_MONITORING);
        if (!UpdateData(true)) {
            CheckDlgButton(IDC_ONLY_MONITORING, m_bOnlyMonitoring);
        }
        OnBnClickedConnect();
        CheckDlgButton(IDC_ONLY_MONITORING, shown);
    }

    // The old fault: a box that this handler opens does not end the bar's repeat, and Qt's
    // repeat timer fires inside the box's loop, as it does for a press held on an arrow or the
    // groove. Nothing is pressed for it: no input goes past the box.
    void RepeatUnderTheBox(std::uint32_t nSBCode, CScrollBar* pScrollBar) {
        struct Repeating {
            std::uint32_t code;
            QAbstractSlider::SliderAction action;
        };
        static constexpr Repeating REPEATING[] = {
            {SB_LINELEFT, QAbstractSlider::SliderSingleStepSub},
            {SB_LINERIGHT, QAbstractSlider::SliderSingleStepAdd},
            {SB_PAGELEFT, QAbstractSlider::SliderPageStepSub},
            {SB_PAGERIGHT, QAbstractSlider::SliderPageStepAdd},
        };
        QAbstractSlider::SliderAction action = QAbstractSlider::SliderNoAction;
        for (const Repeating& r : REPEATING) {
            if (r.code == nSBCode) {
                action = r.action;
            }
        }
        if (action == QAbstractSlider::SliderNoAction) {
            return; // a drag does not repeat
        }
        auto* bar = pScrollBar != nullptr
                        ? qobject_cast<QAbstractSlider*>(pScrollBar->GetSafeHwnd())
                        : nullptr;
        if (bar == nullptr) {
            return;
        }
        QTimer::singleShot(PLANTED_REPEAT_AFTER, bar, [this, bar, action] {
            if (m_nBoxesOpen > 0) {
                bar->triggerAction(action); // what Qt's repeat timer does at each firing
            }
        });
    }

    // Well within the time the operator reads the box.
    static constexpr std::chrono::milliseconds PLANTED_REPEAT_AFTER{50};

    Tally& m_tally;
    Plant m_plant;
    std::uint64_t m_nScrollCalls = 0;
};

} // namespace soak
