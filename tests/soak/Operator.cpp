// The operator's hands: clicks, typing and waiting on the real widgets, the reading of boxes,
// and the choice of the next action.

#include "tests/soak/Operator.h"

#include "tests/soak/OperatorControls.h"
#include "tests/soak/Settings.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <thread>

namespace soak {

namespace {

// How long the operator looks at a box before closing it; what the reading draws is kept
// apart from the actions' generator.
constexpr int READING_MAX_MS = 40;
constexpr std::uint64_t READING_SEED = 0x0BE7A7ULL;
// Added to the handler bound so that the planted delay is clearly over it.
constexpr std::chrono::milliseconds SLOW_BY{100};

} // namespace

// m_ is declared before m_readingRng, so the seed is already in place when the generator is built
// from it. The hook captures `this`, which is why the destructor takes it out again.
Operator::Operator(Parts parts)
    : m_(std::move(parts)), m_readingRng(m_.seed ^ READING_SEED), m_readingMaxMs(READING_MAX_MS) {
    m_.host.whileOpen = [this] { WhileBoxOpen(); };
}

Operator::~Operator() {
    m_.host.whileOpen = nullptr;
}

// Runs inside the click that opened the box. The event loop turns here, so timers and link data
// are handled while the handler is still on the stack. The time spent is added to m_readingTime,
// from which TimedClick works out the handler's own share.
void Operator::WhileBoxOpen() {
    const auto start = std::chrono::steady_clock::now();
    ++m_.dlg.m_nBoxesOpen;
    PumpFor(std::chrono::milliseconds(Pick(m_readingRng, m_readingMinMs, m_readingMaxMs)));
    --m_.dlg.m_nBoxesOpen;
    m_readingTime += std::chrono::steady_clock::now() - start;
    m_.dlg.m_readingTime += std::chrono::steady_clock::now() - start;
    // Sleeps after the reading time was taken, so the delay counts as the handler's and not as the
    // operator's.
    if (m_.sabotage == Sabotage::SlowHandler) {
        // The self-check's handler that does not return in time.
        std::this_thread::sleep_for(HANDLER_BOUND + SLOW_BY);
    }
}

QWidget* Operator::W(int id) const {
    CWnd* wnd = m_.dlg.GetDlgItem(id);
    return wnd != nullptr ? wnd->GetSafeHwnd() : nullptr;
}

bool Operator::Checked(int id) const {
    return m_.dlg.IsDlgButtonChecked(id) == BST_CHECKED;
}

bool Operator::Enabled(int id) const {
    const CWnd* wnd = m_.dlg.GetDlgItem(id);
    return wnd != nullptr && wnd->IsWindowEnabled();
}

// Returns the whole time of the click, including any box read within it; a missing control is a
// failure and gives zero.
std::chrono::steady_clock::duration Operator::Click(int id) {
    QWidget* w = W(id);
    if (w == nullptr) {
        m_.tally.Fail("soak set-up: no control " + std::to_string(id));
        return {};
    }
    QPoint at = w->rect().center();
    const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
    const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
    // The clickable part of a check box or radio button can be narrower than the widget, so the
    // centre of a wide one with a short label may miss it. The style is asked where a click
    // counts, and the widget's centre stays the fallback.
    if (check || radio) {
        QStyleOptionButton option;
        option.initFrom(w);
        option.text = static_cast<QAbstractButton*>(w)->text();
        const QRect area = w->style()->subElementRect(
            check ? QStyle::SE_CheckBoxClickRect : QStyle::SE_RadioButtonClickRect, &option, w);
        if (area.isValid()) {
            at = area.center();
        }
    }
    // The framework calls the handler inside the click: this is the handler's time.
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    return std::chrono::steady_clock::now() - start;
}

// Takes the growth of m_readingTime off the click's duration: a click of 130 ms with a box read
// for 30 ms is timed as 100 ms.
void Operator::TimedClick(int id, const std::string& kind, std::chrono::milliseconds bound) {
    const auto reading = m_readingTime;
    const auto took = Click(id);
    m_.tally.Time(kind, took - (m_readingTime - reading), bound);
    m_.tally.Count(Group::Check, "handler returned in time");
}

void Operator::Type(int id, const std::string& text) {
    auto* edit = qobject_cast<QLineEdit*>(W(id));
    if (edit == nullptr) {
        m_.tally.Fail("soak set-up: control " + std::to_string(id) + " is no edit");
        return;
    }
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    // Typing replaces the selection, but empty text sends no key, so the old entry has to be
    // deleted explicitly.
    if (text.empty()) {
        QTest::keyClick(edit, Qt::Key_Backspace);
    }
    QTest::keyClicks(edit, QString::fromStdString(text));
}

// Spins a nested event loop instead of sleeping, so the window's timers and sockets go on being
// served. Anything they trigger runs before this returns.
void Operator::PumpFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(span.count()), &loop, &QEventLoop::quit);
    loop.exec();
}

void Operator::Tick() {
    // Handles what is already queued first, so the refresh that follows sees its effects. The wait
    // is a little longer than the timer's period.
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The window's own timer runs the refresh; one real tick has passed after this.
    PumpFor(std::chrono::milliseconds(REFRESH_PERIOD_MS + 5));
}

// Gives the first checked mode button, or -1 when none is checked.
int Operator::CurrentMode() const {
    for (int mode = 0; mode < MODES; ++mode) {
        if (Checked(MODE_IDS[static_cast<std::size_t>(mode)])) {
            return mode;
        }
    }
    return -1;
}

// The position of a weight is the case number in the switch, so the two must be changed together.
// The weights add up to 81, so a DO click (30) comes in about 37 of 100 actions and Reset (1) in
// about one of 81. The last weight, index 13, is served by the default branch.
void Operator::RandomAction(std::mt19937_64& rng) {
    // How often an operator does each thing.
    static constexpr std::array<int, 14> weights = {30, 6, 4, 15, 4, 3, 1, 3, 1, 3, 3, 4, 2, 2};
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    switch (pick(rng)) {
    case 0:
        ClickDo(rng);
        break;
    case 1:
        // A first draw of 0 settles on MODE_ON_OFF; otherwise any mode may come, that one
        // included, so it is chosen more often than the rest.
        ChooseMode(Pick(rng, 0, 2) == 0 ? MODE_ON_OFF : Pick(rng, 0, MODES - 1));
        break;
    case 2:
        ToggleBlinkOnce();
        break;
    case 3:
        Scroll(rng);
        break;
    case 4:
        ChangeOption(rng);
        break;
    case 5:
        ToggleConnection(rng);
        break;
    case 6:
        ClickReset();
        break;
    case 7:
        Set(rng);
        break;
    case 8:
        SetRejected(rng);
        break;
    case 9:
        Get();
        break;
    case 10:
        Identification();
        break;
    case 11:
        Calibrate(rng);
        break;
    case 12:
        Load(rng);
        break;
    default:
        ToggleLoader(rng);
        break;
    }
}

// Holds for boxes opened from now on; until the first call the range is 0 to READING_MAX_MS.
void Operator::SetReadingTime(int minMs, int maxMs) {
    m_readingMinMs = minMs;
    m_readingMaxMs = maxMs;
}

} // namespace soak
