// The operator's output actions: DO clicks in every mode, the DO mode, "Blink once", the PWM bars.

#include "tests/soak/Operator.h"

#include "tests/soak/Codes.h"
#include "tests/soak/OperatorControls.h"
#include "tests/support/ScrollBarHand.h"

#include "board/IOBoard.h"

#include <QApplication>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <mutex>

namespace soak {

namespace {

// "Blink 100 ms" .. "Blink 2 s" follow "Blink OFF".
constexpr int BLINK_FIRST_MODE = MODE_BLINK_OFF + 1;

// Bars and edits share the channel index, so entry 0 of both tables belongs to PWM1.
constexpr std::array<int, PWM_OUTPUTS> PWM_BAR_IDS = {IDC_SCROLL_PWM1, IDC_SCROLL_PWM2};
constexpr std::array<int, PWM_OUTPUTS> PWM_EDIT_IDS = {IDC_EDIT_PWM1, IDC_EDIT_PWM2};

// The one DoCommand a click must store: the operator's own reading of the mode table.
std::uint8_t ExpectedCode(int mode, bool pressed, bool blinkOnce) {
    // In ON/OFF mode the code follows the button's new state, and "Blink once" plays no part.
    if (mode == MODE_ON_OFF) {
        return pressed ? CODE_ON : CODE_OFF;
    }
    // Blink modes count from 2, so mode 4 gives the first blink code plus 2, or the first one-shot
    // code plus 2 with "Blink once" checked.
    if (mode >= BLINK_FIRST_MODE && mode < MODES) {
        return static_cast<std::uint8_t>((blinkOnce ? CODE_ONESHOT_FIRST : CODE_BLINK_FIRST) +
                                         mode - BLINK_FIRST_MODE);
    }
    // Reached for "Blink OFF", and for a mode outside the table such as a negative one.
    return CODE_OFF;
}

using testsupport::SendMouse;
using testsupport::ThumbRect;

} // namespace

void Operator::ClickDo(std::mt19937_64& rng) {
    ClickDo(static_cast<std::uint32_t>(Pick(rng, 0, DIGITAL_OUTPUTS - 1)));
}

// Clicks one output, given by zero-based index, then checks the button and the code stored in the
// link, and records the expected code for later checks. Mode, "Blink once" and the button are read
// before the click, since the click itself may change what they show.
void Operator::ClickDo(std::uint32_t index) {
    const int id = DO_BUTTON_IDS[index];
    const int mode = CurrentMode();
    const bool blinkOnce = Checked(IDC_BLINK_ONCE);
    const bool pressedBefore = Checked(id);
    CIOBoard* board = m_.dlg.m_pBoard;
    // Read before the click: a first status arriving during it must not make the stored code look
    // reliable.
    const bool ready = board != nullptr && board->m_bUpdated;

    const std::size_t boxes = m_.host.messageBoxes.size();
    // The two moments enclose the click, so a later check knows between which points of the
    // traffic its command was stored.
    const ClickHistory::Moment before = Moment();
    TimedClick(id, "handler: DO click", HANDLER_BOUND);
    const ClickHistory::Moment after = Moment();
    m_.tally.Note("DO " + std::to_string(index + 1) + " clicked, mode " + std::to_string(mode) +
                  (blinkOnce ? ", blink once" : "") + (pressedBefore ? ", was pressed" : ""));
    m_.tally.Count(Group::Action, mode == MODE_ON_OFF      ? "DO click, ON/OFF"
                                  : mode == MODE_BLINK_OFF ? "DO click, Blink OFF"
                                  : blinkOnce              ? "DO click, blink once"
                                                           : "DO click, blinking");

    // Outside ON/OFF the button springs back; in ON/OFF it stays as the click left it.
    const bool pressed = !pressedBefore;
    const bool shownPressed = Checked(id);
    // In ON/OFF mode a released button must now show pressed and a pressed one released. In any
    // other mode it must show released, whatever it was before.
    if (shownPressed != (mode == MODE_ON_OFF && pressed)) {
        m_.tally.Fail("DO " + std::to_string(index + 1) + " shows " +
                      (shownPressed ? "pressed" : "released") + " after a click in mode " +
                      std::to_string(mode));
    }
    m_.tally.Count(Group::Check, "DO button state after a click");
    if (board == nullptr) {
        return;
    }
    const std::uint8_t code = ExpectedCode(mode, pressed, blinkOnce);
    LinkExpectation& link = m_.expect.link;
    if (!ready) {
        // The link's first status may still replace what the click stored.
        link.code[index].reset();
        return;
    }
    std::uint8_t stored = 0;
    {
        // The link's worker uses the same array, so the value is copied under the lock and
        // compared after it is released.
        const std::lock_guard<std::mutex> lock(board->m_lock);
        stored = board->m_pOutputSet[index];
    }
    // Over TCP the worker may already have sent a blink-once code and put CODE_KEEP in its place.
    const bool sentOnce = link.tcp && IsOneShot(code) && stored == CODE_KEEP;
    // A mismatch is reported as a lost command together with the window's own state, which helps
    // to tell a wrong mode from a store that was overwritten.
    if (stored != code && !sentOnce) {
        m_.tally.CommandLost(
            "a click on DO " + std::to_string(index + 1) + " in mode " + std::to_string(mode) +
            " stored " + std::to_string(stored) + " instead of " + std::to_string(code) +
            " (window: mode " + std::to_string(m_.dlg.m_nDoMode) + ", pressed " +
            std::to_string(m_.dlg.m_bOut[index]) + ", blink once " +
            std::to_string(m_.dlg.m_bBlinkOnce) + "; " +
            std::to_string(m_.host.messageBoxes.size() - boxes) + " boxes during the click" +
            (m_.host.messageBoxes.size() > boxes ? ": " + m_.host.messageBoxes.back().text : "") +
            ")");
    }
    m_.tally.Count(Group::Check, "click stored its code in the link");
    // The expectation is what the click should have stored, not what was found, so a lost command
    // can still be noticed further on.
    link.code[index] = code;
    link.clicks.Clicked(index, code, before, after);
    // Remembers how the faults stood at this click, so that a command missing later can be set
    // against connections cut since then.
    link.cutArmedAtClick[index] = m_.faults.CutArmed();
    link.cutsAtClick[index] = m_.faults.Cuts();
    link.boardCutsAtClick[index] = before.boardCuts;
    if (m_.sabotage == Sabotage::LostClick) {
        // The self-check's command that goes missing after its click.
        const std::lock_guard<std::mutex> lock(board->m_lock);
        // Writes a code that differs from the expected one: OFF in place of ON, and ON in place of
        // anything else. The expectation above stays as it was, so the self-check has something to
        // find.
        board->m_pOutputSet[index] = code == CODE_ON ? CODE_OFF : CODE_ON;
    }
}

// Needs a mode from 0 to 7, as it indexes the radio table directly; callers with a possibly
// negative mode raise it to 0 first.
void Operator::ChooseMode(int mode) {
    const int id = MODE_IDS[static_cast<std::size_t>(mode)];
    TimedClick(id, "handler: option change", HANDLER_BOUND);
    m_.tally.Count(Group::Action, "DO mode chosen");
    if (!Checked(id)) {
        m_.tally.Fail("DO mode radio " + std::to_string(id) + " not checked after its click");
    }
}

void Operator::ToggleBlinkOnce() {
    // A plain before-and-after comparison, as the box may start in either state.
    const bool before = Checked(IDC_BLINK_ONCE);
    // "Blink once" has no handler of its own: the next DO click reads it.
    Click(IDC_BLINK_ONCE);
    m_.tally.Count(Group::Action, "Blink once toggled");
    if (Checked(IDC_BLINK_ONCE) == before) {
        m_.tally.Fail("\"Blink once\" did not toggle");
    }
}

void Operator::Scroll(std::mt19937_64& rng) {
    ScrollOnce(rng, Pick(rng, 0, PWM_OUTPUTS - 1));
}

// Keeps the mouse button down on the right arrow of one PWM bar and checks that a single press
// opens at most one message box, even while the bar repeats.
void Operator::HoldOnBar(int channel) {
    auto* bar = qobject_cast<QScrollBar*>(W(PWM_BAR_IDS[static_cast<std::size_t>(channel)]));
    if (bar == nullptr) {
        m_.tally.Fail("soak set-up: no PWM scroll bar");
        return;
    }
    const QPoint at = testsupport::ScrollBarPartRect(bar, QStyle::SC_ScrollBarAddLine).center();
    const std::size_t boxesBefore = m_.host.messageBoxes.size();
    // Bar and position are members, not locals, so they can be seen by code that runs inside the
    // press, such as the reading of a message box.
    m_pHeldBar = bar;
    m_heldAt = at;
    // A box the press opens is read inside the press: the button stays down meanwhile.
    QTest::mousePress(bar, Qt::LeftButton, Qt::NoModifier, at);
    const std::size_t boxes = m_.host.messageBoxes.size() - boxesBefore;
    // If a box appeared, the time it was open already served as the hold. Otherwise events are
    // pumped for as long as the longest reading would take.
    if (boxes == 0) {
        PumpFor(std::chrono::milliseconds(m_readingMaxMs));
    }
    // Cleared before the release, so the bar no longer counts as held while the release is
    // handled.
    m_pHeldBar = nullptr;
    QTest::mouseRelease(bar, Qt::LeftButton, Qt::NoModifier, at);
    m_.tally.Count(Group::Action, "PWM arrow held");
    m_.tally.Count(Group::Check, "one box at most per press");
    if (boxes > 1) {
        m_.tally.Fail(std::to_string(boxes) + " boxes for one press on a PWM bar");
    }
}

// Moves one PWM bar in a randomly chosen way, then follows the value from the bar through the
// window to the link.
void Operator::ScrollOnce(std::mt19937_64& rng, int channel) {
    const auto c = static_cast<std::size_t>(channel);
    auto* bar = qobject_cast<QScrollBar*>(W(PWM_BAR_IDS[c]));
    if (bar == nullptr) {
        m_.tally.Fail("soak set-up: no PWM scroll bar");
        return;
    }
    CIOBoard* board = m_.dlg.m_pBoard;
    const bool ready = board != nullptr && board->m_bUpdated;
    // The count tells whether the window's scroll handler ran for this action.
    const std::uint64_t callsBefore = m_.dlg.ScrollCalls();
    const int middle = bar->height() / 2;
    const QRect thumb = ThumbRect(bar);
    std::string kind;
    // Draws 0 to 6: the first five each name one action, while 5 and 6 both drag the thumb, making
    // that twice as likely.
    switch (Pick(rng, 0, 6)) {
    case 0:
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(2, middle));
        kind = "PWM arrow left";
        break;
    case 1:
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, QPoint(bar->width() - 3, middle));
        kind = "PWM arrow right";
        break;
    case 2:
        // Aims halfway between the bar's left end and the thumb, at x = 1 or more even when the
        // thumb is at the far left.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          QPoint(std::max(thumb.left() / 2, 1), middle));
        kind = "PWM page left";
        break;
    case 3:
        // Aims halfway between the thumb and the right end: with a width of 200 and the thumb
        // ending at 80, the click lands at 140.
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          QPoint(thumb.right() + (bar->width() - thumb.right()) / 2, middle));
        kind = "PWM page right";
        break;
    case 4:
        bar->triggerAction(Pick(rng, 0, 1) == 0 ? QAbstractSlider::SliderToMinimum
                                                : QAbstractSlider::SliderToMaximum);
        kind = "PWM to an end";
        break;
    default: {
        const QPoint grip = thumb.center();
        const int dx = Pick(rng, -bar->width() / 2, bar->width() / 2);
        const int steps = Pick(rng, 1, 4);
        SendMouse(bar, QEvent::MouseButtonPress, grip, Qt::LeftButton);
        for (int s = 1; s <= steps; ++s) {
            // Spreads the drag over even steps: 40 pixels in 4 steps gives offsets of 10, 20, 30
            // and 40, so the last move ends where the button is released.
            SendMouse(bar, QEvent::MouseMove, grip + QPoint(dx * s / steps, 0), Qt::LeftButton);
        }
        SendMouse(bar, QEvent::MouseButtonRelease, grip + QPoint(dx, 0), Qt::NoButton);
        kind = "PWM thumb dragged";
        break;
    }
    }
    m_.tally.Count(Group::Action, kind);
    if (m_.dlg.ScrollCalls() == callsBefore) {
        return; // the bar did not pass this one on (e.g. an arrow at its end)
    }
    // The window's position is the reference: the Qt bar and the edit must both agree with it.
    const int position = m_.dlg.m_scrollPwm[c].GetScrollPos();
    if (bar->value() != position ||
        m_.dlg.GetDlgItemText(PWM_EDIT_IDS[c]) != std::to_string(position)) {
        m_.tally.Fail("PWM" + std::to_string(channel + 1) + " shows " +
                      std::to_string(bar->value()) + " / \"" +
                      m_.dlg.GetDlgItemText(PWM_EDIT_IDS[c]) + "\", set " +
                      std::to_string(position));
    }
    m_.tally.Count(Group::Check, "PWM bar and edit show the value set");
    if (board == nullptr) {
        return;
    }
    LinkExpectation& link = m_.expect.link;
    if (!ready) {
        // Until the first status has arrived the stored value may still be replaced, so nothing is
        // expected of this channel.
        link.pwm[c].reset();
        return;
    }
    std::uint16_t stored = 0;
    {
        // Copied under the lock for the same reason as the output codes in ClickDo.
        const std::lock_guard<std::mutex> lock(board->m_lock);
        stored = board->m_pPwmSet[c];
    }
    if (stored != position) {
        m_.tally.CommandLost("PWM" + std::to_string(channel + 1) + " scrolled to " +
                             std::to_string(position) + " but the link wants " +
                             std::to_string(stored));
    }
    m_.tally.Count(Group::Check, "scroll stored its value in the link");
    // Set even after a mismatch, so later checks still hold the board to the value the operator
    // chose.
    link.pwm[c] = static_cast<std::uint16_t>(position);
}

} // namespace soak
