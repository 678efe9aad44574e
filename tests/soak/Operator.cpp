#include "tests/soak/Operator.h"

#include "tests/soak/Codes.h"

#include "board/IOBoardTCP.h"
#include "board/IOBoardUSB.h"
#include "loader/IOBoardTCPBootloader.h"
#include "tests/support/FakeHidapi.h"
#include "tests/support/Wait.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionSlider>
#include <QTest>
#include <QTimer>

#include <array>
#include <mutex>
#include <sstream>
#include <thread>

namespace soak {

namespace {

using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 4> LOOPBACK = {127, 0, 0, 1};
constexpr const char* LOOPBACK_TEXT = "127.0.0.1";

// The DO mode radios by mode index.
constexpr std::array<int, DO_MODES> MODE_IDS = {
    IDC_MODE_ON_OFF,      IDC_MODE_BLINK_OFF, IDC_MODE_BLINK_100MS, IDC_MODE_BLINK_250MS,
    IDC_MODE_BLINK_500MS, IDC_MODE_BLINK_1S,  IDC_MODE_BLINK_1_5S,  IDC_MODE_BLINK_2S};
constexpr int BLINK_FIRST_MODE = 2;

constexpr std::array<int, PWM_OUTPUTS> PWM_BAR_IDS = {IDC_SCROLL_PWM1, IDC_SCROLL_PWM2};
constexpr std::array<int, PWM_OUTPUTS> PWM_EDIT_IDS = {IDC_EDIT_PWM1, IDC_EDIT_PWM2};

constexpr std::array<int, ANALOG_INPUTS> CAL_CHANNEL_IDS = {
    IDC_CAL_CHANNEL1, IDC_CAL_CHANNEL2, IDC_CAL_CHANNEL3, IDC_CAL_CHANNEL4, IDC_CAL_CHANNEL5,
    IDC_CAL_CHANNEL6, IDC_CAL_CHANNEL7, IDC_CAL_CHANNEL8, IDC_CAL_CHANNEL9, IDC_CAL_CHANNEL10};

struct CalButton {
    int id;
    std::uint8_t command;
    bool channelZero; // "SAVE" and "RESET" act on the board as a whole
};
constexpr std::array<CalButton, 6> CAL_BUTTONS = {{{IDC_CAL_MIN, CAL_MIN, false},
                                                   {IDC_CAL_CEN, CAL_CEN, false},
                                                   {IDC_CAL_CEN_A, CAL_CEN_A, false},
                                                   {IDC_CAL_MAX, CAL_MAX, false},
                                                   {IDC_CAL_SAVE, CAL_SAVE, true},
                                                   {IDC_CAL_RESET, CAL_RESET, true}}};

// The buttons a TCP connect enables and a USB connect disables.
constexpr std::array<int, 10> TCP_COMMAND_IDS = {
    IDC_CAL_MIN,   IDC_CAL_CEN, IDC_CAL_CEN_A, IDC_CAL_MAX, IDC_CAL_SAVE,
    IDC_CAL_RESET, IDC_SET,     IDC_GET,       IDC_RESET,   IDC_IDENTIFICATION};

constexpr std::array<int, BOARD_MAC_SIZE> MAC_IDS = {IDC_MAC1, IDC_MAC2, IDC_MAC3,
                                                     IDC_MAC4, IDC_MAC5, IDC_MAC6};
constexpr std::array<int, DIGITAL_OUTPUTS> DO_INIT_IDS = {
    IDC_DO_INIT1,  IDC_DO_INIT2,  IDC_DO_INIT3,  IDC_DO_INIT4,  IDC_DO_INIT5,  IDC_DO_INIT6,
    IDC_DO_INIT7,  IDC_DO_INIT8,  IDC_DO_INIT9,  IDC_DO_INIT10, IDC_DO_INIT11, IDC_DO_INIT12,
    IDC_DO_INIT13, IDC_DO_INIT14, IDC_DO_INIT15, IDC_DO_INIT16};
constexpr std::array<int, ANALOG_INPUTS> AI_ENABLE_IDS = {
    IDC_AI_ENABLE1, IDC_AI_ENABLE2, IDC_AI_ENABLE3, IDC_AI_ENABLE4, IDC_AI_ENABLE5,
    IDC_AI_ENABLE6, IDC_AI_ENABLE7, IDC_AI_ENABLE8, IDC_AI_ENABLE9, IDC_AI_ENABLE10};

constexpr std::uint32_t PWM_INIT_MAX = 1023;
constexpr std::uint32_t PORT_MAX = 65535;
constexpr int BYTE_MAX = 255;

// The pool of HEX files: made on demand, then reused, so the soak's own memory stays flat.
constexpr std::size_t HEX_POOL_MAX = 12;
constexpr const char* MISSING_HEX = "no-such-firmware.hex";

// How long the operator looks at a box before closing it; what the reading draws is kept
// apart from the actions' generator.
constexpr int READING_MAX_MS = 40;
constexpr std::uint64_t READING_SEED = 0x0BE7A7ULL;
constexpr std::chrono::milliseconds SLOW_BY{100};

constexpr const char* IDENTIFICATION_CAPTION = "Identification";
constexpr const char* FIRMWARE_PREFIX = "FW: ";
constexpr const char* HARDWARE_PREFIX = "  ,  HW: ";

// The one DoCommand a click must store: the operator's own reading of the mode table.
std::uint8_t ExpectedCode(int mode, bool pressed, bool blinkOnce) {
    if (mode == DO_MODE_ON_OFF) {
        return pressed ? DO_ON : DO_OFF;
    }
    if (mode >= BLINK_FIRST_MODE && mode < DO_MODES) {
        return static_cast<std::uint8_t>((blinkOnce ? DO_ONESHOT_FIRST : DO_BLINK_FIRST) + mode -
                                         BLINK_FIRST_MODE);
    }
    return DO_OFF;
}

int Pick(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

// Mouse events as a hand makes them (a button held across the move).
void SendMouse(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(at), QPointF(widget->mapToGlobal(at)), Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

QRect ThumbRect(QScrollBar* bar) {
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    option.state |= QStyle::State_Horizontal;
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                        bar);
}

std::string Hex(const std::array<std::uint8_t, BOARD_CONFIG_SIZE>& bytes) {
    std::ostringstream out;
    out << std::hex;
    for (const std::uint8_t b : bytes) {
        out << (b < 16 ? "0" : "") << static_cast<int>(b);
    }
    return out.str();
}

} // namespace

Operator::Operator(Parts parts)
    : m_(std::move(parts)), m_readingRng(m_.seed ^ READING_SEED), m_readingMaxMs(READING_MAX_MS) {
    m_.host.whileOpen = [this] { WhileBoxOpen(); };
}

Operator::~Operator() {
    m_.host.whileOpen = nullptr;
}

void Operator::WhileBoxOpen() {
    const auto start = std::chrono::steady_clock::now();
    PumpFor(std::chrono::milliseconds(Pick(m_readingRng, m_readingMinMs, m_readingMaxMs)));
    m_readingTime += std::chrono::steady_clock::now() - start;
    if (m_.sabotage == Sabotage::SlowHandler) {
        // The self-check's handler that does not return in time.
        std::this_thread::sleep_for(HANDLER_BOUND + SLOW_BY);
    }
}

// ---- Widgets -----------------------------------------------------------------------------------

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

std::chrono::steady_clock::duration Operator::Click(int id) {
    QWidget* w = W(id);
    if (w == nullptr) {
        m_.tally.Fail("soak set-up: no control " + std::to_string(id));
        return {};
    }
    QPoint at = w->rect().center();
    const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
    const bool radio = qobject_cast<QRadioButton*>(w) != nullptr;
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
    if (text.empty()) {
        QTest::keyClick(edit, Qt::Key_Backspace);
    }
    QTest::keyClicks(edit, QString::fromStdString(text));
}

void Operator::PumpFor(std::chrono::milliseconds span) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(span.count()), &loop, &QEventLoop::quit);
    loop.exec();
}

void Operator::Tick() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // The window's own timer runs the refresh; one real tick has passed after this.
    PumpFor(std::chrono::milliseconds(REFRESH_PERIOD_MS + 5));
}

int Operator::CurrentMode() const {
    for (int mode = 0; mode < DO_MODES; ++mode) {
        if (Checked(MODE_IDS[static_cast<std::size_t>(mode)])) {
            return mode;
        }
    }
    return -1;
}

// ---- Choosing --------------------------------------------------------------------------------

void Operator::RandomAction(std::mt19937_64& rng) {
    // How often an operator does each thing.
    static constexpr std::array<int, 14> weights = {30, 6, 4, 15, 4, 3, 1, 3, 1, 3, 3, 4, 2, 2};
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    switch (pick(rng)) {
    case 0:
        ClickDo(rng);
        break;
    case 1:
        ChooseMode(Pick(rng, 0, 2) == 0 ? DO_MODE_ON_OFF : Pick(rng, 0, DO_MODES - 1));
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

// ---- Outputs ---------------------------------------------------------------------------------

void Operator::ClickDo(std::mt19937_64& rng) {
    ClickDo(static_cast<std::uint32_t>(Pick(rng, 0, DIGITAL_OUTPUTS - 1)));
}

void Operator::SetReadingTime(int minMs, int maxMs) {
    m_readingMinMs = minMs;
    m_readingMaxMs = maxMs;
}

void Operator::ClickDo(std::uint32_t index) {
    const int id = CTarvexDlg::DoControlId(index);
    const int mode = CurrentMode();
    const bool blinkOnce = Checked(IDC_BLINK_ONCE);
    const bool pressedBefore = Checked(id);
    CIOBoard* board = m_.dlg.m_pBoard;
    const bool ready = board != nullptr && board->m_bUpdated;

    const std::size_t boxes = m_.host.messageBoxes.size();
    TimedClick(id, "handler: DO click", HANDLER_BOUND);
    m_.tally.Note("DO " + std::to_string(index + 1) + " clicked, mode " + std::to_string(mode) +
                  (blinkOnce ? ", blink once" : "") + (pressedBefore ? ", was pressed" : ""));
    m_.tally.Count(Group::Action, mode == DO_MODE_ON_OFF      ? "DO click, ON/OFF"
                                  : mode == DO_MODE_BLINK_OFF ? "DO click, Blink OFF"
                                  : blinkOnce                 ? "DO click, blink once"
                                                              : "DO click, blinking");

    // Outside ON/OFF the button springs back; in ON/OFF it stays as the click left it.
    const bool pressed = !pressedBefore;
    const bool shownPressed = Checked(id);
    if (shownPressed != (mode == DO_MODE_ON_OFF && pressed)) {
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
        const std::lock_guard<std::mutex> lock(board->m_lock);
        stored = board->m_pOutputSet[index];
    }
    // Over TCP the worker may already have sent a blink-once code and put DO_KEEP in its place.
    const bool sentOnce = link.tcp && IsOneShot(code) && stored == DO_KEEP;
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
    link.code[index] = code;
    link.cutArmedAtClick[index] = m_.faults.CutArmed();
    link.cutsAtClick[index] = m_.faults.Cuts();
    if (m_.sabotage == Sabotage::LostClick) {
        // The self-check's command that goes missing after its click.
        const std::lock_guard<std::mutex> lock(board->m_lock);
        board->m_pOutputSet[index] = code == DO_ON ? DO_OFF : DO_ON;
    }
}

void Operator::ChooseMode(int mode) {
    const int id = MODE_IDS[static_cast<std::size_t>(mode)];
    TimedClick(id, "handler: option change", HANDLER_BOUND);
    m_.tally.Count(Group::Action, "DO mode chosen");
    if (!Checked(id)) {
        m_.tally.Fail("DO mode radio " + std::to_string(id) + " not checked after its click");
    }
}

void Operator::ToggleBlinkOnce() {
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

void Operator::ScrollOnce(std::mt19937_64& rng, int channel) {
    const auto c = static_cast<std::size_t>(channel);
    auto* bar = qobject_cast<QScrollBar*>(W(PWM_BAR_IDS[c]));
    if (bar == nullptr) {
        m_.tally.Fail("soak set-up: no PWM scroll bar");
        return;
    }
    CIOBoard* board = m_.dlg.m_pBoard;
    const bool ready = board != nullptr && board->m_bUpdated;
    const std::uint64_t callsBefore = m_.dlg.ScrollCalls();
    const int middle = bar->height() / 2;
    const QRect thumb = ThumbRect(bar);
    std::string kind;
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
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier,
                          QPoint(std::max(thumb.left() / 2, 1), middle));
        kind = "PWM page left";
        break;
    case 3:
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
        link.pwm[c].reset();
        return;
    }
    std::uint16_t stored = 0;
    {
        const std::lock_guard<std::mutex> lock(board->m_lock);
        stored = board->m_pPwmSet[c];
    }
    if (stored != position) {
        m_.tally.CommandLost("PWM" + std::to_string(channel + 1) + " scrolled to " +
                             std::to_string(position) + " but the link wants " +
                             std::to_string(stored));
    }
    m_.tally.Count(Group::Check, "scroll stored its value in the link");
    link.pwm[c] = static_cast<std::uint16_t>(position);
}

// ---- Connection ------------------------------------------------------------------------------

bool Operator::PointAtSimulator() {
    m_.dlg.m_ipConnect.SetAddress(LOOPBACK[0], LOOPBACK[1], LOOPBACK[2], LOOPBACK[3]);
    const std::string port = std::to_string(m_.server.Port());
    Type(IDC_PORT, port);
    std::array<std::uint8_t, 4> field{};
    m_.dlg.m_ipConnect.GetAddress(field[0], field[1], field[2], field[3]);
    m_.tally.Count(Group::Check, "connection controls read the simulator before a connect");
    if (field != LOOPBACK || m_.dlg.GetDlgItemText(IDC_PORT) != port) {
        m_.tally.Fail("the connection controls do not read 127.0.0.1:" + port +
                      " after setting them; nothing is connected");
        return false;
    }
    return true;
}

void Operator::ChangeOption(std::mt19937_64& rng) {
    // Link and monitoring choices take effect at the next connect only.
    const int id = Pick(rng, 0, 2) == 0   ? IDC_ONLY_MONITORING
                   : Pick(rng, 0, 1) == 0 ? IDC_LINK_USB
                                          : IDC_LINK_TCP;
    CIOBoard* before = m_.dlg.m_pBoard;
    TimedClick(id, "handler: option change", HANDLER_BOUND);
    m_.tally.Count(Group::Action, "link or monitoring option changed");
    if (m_.dlg.m_pBoard != before) {
        m_.tally.Fail("an option change replaced the link");
    }
}

void Operator::ToggleConnection(std::mt19937_64& rng) {
    if (m_.dlg.m_pBoard != nullptr) {
        Disconnect();
    } else {
        Connect(Pick(rng, 0, 1) == 1, Pick(rng, 0, 3) == 0);
    }
}

bool Operator::Connect(bool tcp, bool monitoring) {
    if (m_.dlg.m_pBoard != nullptr) {
        Disconnect();
    }
    TimedClick(tcp ? IDC_LINK_TCP : IDC_LINK_USB, "handler: option change", HANDLER_BOUND);
    if (Checked(IDC_ONLY_MONITORING) != monitoring) {
        TimedClick(IDC_ONLY_MONITORING, "handler: option change", HANDLER_BOUND);
    }
    if (!PointAtSimulator()) {
        return false;
    }
    LinkExpectation link;
    link.exists = true;
    link.tcp = tcp;
    link.monitoring = monitoring;
    link.acceptedBefore = m_.server.AcceptedCount();
    link.hidRequestsBefore = m_.hid.RequestCount();
    TimedClick(IDC_CONNECT, tcp ? "handler: connect TCP" : "handler: connect USB", HANDLER_BOUND);
    m_.tally.Count(Group::Action, std::string(tcp ? "connect TCP" : "connect USB") +
                                      (monitoring ? ", only monitoring" : ""));
    m_.expect.link = link;
    CheckLinkMade(tcp, monitoring);
    return true;
}

void Operator::CheckLinkMade(bool tcp, bool monitoring) {
    CIOBoard* board = m_.dlg.m_pBoard;
    m_.tally.Count(Group::Check, "connect made the chosen link");
    if (board == nullptr || board->GetLinkType() != (tcp ? 1 : 0) ||
        board->m_bMonitorOnly != monitoring || !Checked(IDC_CONNECT)) {
        m_.tally.Fail(std::string("\"Connect\" did not make a ") + (tcp ? "TCP" : "USB") +
                      (monitoring ? " monitoring" : "") + " link");
        return;
    }
    if (tcp) {
        const auto* link = dynamic_cast<const CIOBoardTCP*>(board);
        if (link == nullptr || link->m_strAddress != LOOPBACK_TEXT ||
            link->m_nPort != static_cast<std::int32_t>(m_.server.Port())) {
            m_.tally.Fail("the TCP link dials " + (link ? link->m_strAddress : "?") + ":" +
                          std::to_string(link ? link->m_nPort : 0) + ", not the simulator");
        }
    }
    for (const int id : TCP_COMMAND_IDS) {
        if (Enabled(id) != tcp) {
            m_.tally.Fail("button " + std::to_string(id) + " is " +
                          (Enabled(id) ? "enabled" : "disabled") + " after a " +
                          (tcp ? "TCP" : "USB") + " connect");
        }
    }
}

void Operator::CheckMonitoringSentNothing() {
    const LinkExpectation& link = m_.expect.link;
    if (!link.exists || !link.monitoring) {
        return;
    }
    m_.tally.Count(Group::Check, "monitoring link sent no outputs");
    if (link.tcp) {
        const std::uint64_t first = link.acceptedBefore;
        const std::uint64_t last = m_.server.AcceptedCount();
        const auto found = m_.server.WaitForFrame(
            [first, last](const sim::ReceivedFrame& f) {
                return f.type == MSG_SET_OUTPUTS && f.connection > first && f.connection <= last;
            },
            0ms);
        if (found) {
            m_.tally.Fail("a monitoring TCP link sent outputs (connection " +
                          std::to_string(found->connection) + ")");
        }
        return;
    }
    const std::vector<sim::SimHidRequest> requests = m_.hid.Requests();
    for (std::size_t i = link.hidRequestsBefore; i < requests.size(); ++i) {
        if (requests[i].bytes.size() > HID_REQUEST_CMD_OFFSET &&
            requests[i].bytes[HID_REQUEST_CMD_OFFSET] != HID_CMD_READ) {
            m_.tally.Fail("a monitoring USB link sent a request other than a read request");
            return;
        }
    }
}

void Operator::ForgetLink() {
    CheckMonitoringSentNothing();
    const bool usb = m_.expect.link.exists && !m_.expect.link.tcp;
    m_.expect.link = LinkExpectation{};
    m_.tally.Count(Group::Check, "link released");
    if (m_.dlg.m_pBoard != nullptr) {
        m_.tally.Fail("the link is still there after it was released");
    }
    if (usb) {
        const fakehid::Counters counters = fakehid::GetCounters();
        if (fakehid::OpenHandles() != 0 || counters.init != counters.exit) {
            m_.tally.Fail("a released USB link left " + std::to_string(fakehid::OpenHandles()) +
                          " HID handles open (hid_init " + std::to_string(counters.init) +
                          ", hid_exit " + std::to_string(counters.exit) + ")");
        }
    }
}

void Operator::Disconnect() {
    if (m_.dlg.m_pBoard == nullptr) {
        return;
    }
    const bool tcp = m_.dlg.m_pBoard->GetLinkType() == 1;
    TimedClick(IDC_CONNECT,
               tcp ? "delete: TCP link (Connect off)" : "delete: USB link (Connect off)",
               DELETE_BOUND);
    m_.tally.Count(Group::Action, "disconnect");
    ForgetLink();
}

void Operator::ClickReset() {
    if (!Enabled(IDC_RESET)) {
        return;
    }
    CIOBoard* board = m_.dlg.m_pBoard;
    const bool tcp = board != nullptr && board->GetLinkType() == 1;
    const auto took = Click(IDC_RESET);
    m_.tally.Time("handler: Reset", took, HANDLER_BOUND);
    m_.tally.Count(Group::Action, "Reset");
    if (!tcp) {
        if (m_.dlg.m_pBoard != board) {
            m_.tally.Fail("\"Reset\" without a TCP link changed the link");
        }
        return;
    }
    // The handler waits 50 ms for the board before it releases the link.
    m_.tally.Time("delete: TCP link (Reset, after its wait)", took - std::chrono::milliseconds(50),
                  DELETE_BOUND);
    if (Checked(IDC_CONNECT)) {
        m_.tally.Fail("\"Connect\" still checked after \"Reset\"");
    }
    ForgetLink();
}

// ---- Configuration and commands --------------------------------------------------------------

BoardConfig Operator::Set(std::mt19937_64& rng) {
    // The entries the operator changes this time; all of them valid.
    for (const int id : MAC_IDS) {
        if (Pick(rng, 0, 2) == 0) {
            Type(id, std::to_string(Pick(rng, 0, BYTE_MAX)));
        }
    }
    if (Pick(rng, 0, 2) == 0) {
        Type(IDC_BOARD_PORT, std::to_string(Pick(rng, 1, static_cast<int>(PORT_MAX))));
    }
    for (const int id : {IDC_PWM1_INIT, IDC_PWM2_INIT}) {
        if (Pick(rng, 0, 2) == 0) {
            Type(id, std::to_string(Pick(rng, 0, static_cast<int>(PWM_INIT_MAX))));
        }
    }
    for (int n = Pick(rng, 0, 2); n > 0; --n) {
        Click(DO_INIT_IDS[static_cast<std::size_t>(Pick(rng, 0, DIGITAL_OUTPUTS - 1))]);
    }
    for (int n = Pick(rng, 0, 2); n > 0; --n) {
        Click(AI_ENABLE_IDS[static_cast<std::size_t>(Pick(rng, 0, ANALOG_INPUTS - 1))]);
    }
    if (Pick(rng, 0, 2) == 0) {
        // The board's own address is data in its record; nothing ever dials it.
        m_.dlg.m_ipBoard.SetAddress(10, static_cast<std::uint8_t>(Pick(rng, 0, BYTE_MAX)),
                                    static_cast<std::uint8_t>(Pick(rng, 0, BYTE_MAX)),
                                    static_cast<std::uint8_t>(Pick(rng, 1, 254)));
    }
    const std::size_t boxes = m_.host.messageBoxes.size();
    CIOBoard* board = m_.dlg.m_pBoard;
    const bool tcp = board != nullptr && board->GetLinkType() == 1;
    if (Enabled(IDC_SET)) {
        TimedClick(IDC_SET, "handler: Set", HANDLER_BOUND);
        m_.tally.Count(Group::Action, "Set");
    }
    const BoardConfig record = m_.dlg.BuildBoardConfig();
    if (m_.host.messageBoxes.size() != boxes) {
        m_.tally.Fail("\"Set\" with valid entries showed \"" + m_.host.messageBoxes.back().text +
                      "\"");
    } else if (tcp) {
        m_.expect.configs.push_back(record.Encode());
    }
    return record;
}

void Operator::SetRejected(std::mt19937_64& rng) {
    struct Entry {
        int id;
        std::string invalid;
    };
    const std::array<Entry, 4> entries = {{
        {IDC_PWM1_INIT, std::to_string(Pick(rng, static_cast<int>(PWM_INIT_MAX) + 1, 99999))},
        {IDC_PWM2_INIT, std::to_string(Pick(rng, static_cast<int>(PWM_INIT_MAX) + 1, 99999))},
        {MAC_IDS[static_cast<std::size_t>(Pick(rng, 0, BOARD_MAC_SIZE - 1))], "x"},
        {IDC_BOARD_PORT, ""},
    }};
    const Entry& entry = entries[static_cast<std::size_t>(Pick(rng, 0, 3))];
    if (!Enabled(IDC_SET)) {
        return;
    }
    const std::string valid = m_.dlg.GetDlgItemText(entry.id);
    Type(entry.id, entry.invalid);
    const std::size_t boxes = m_.host.messageBoxes.size();
    const std::size_t configs = m_.expect.configs.size();
    TimedClick(IDC_SET, "handler: Set", HANDLER_BOUND);
    m_.tally.Count(Group::Action, "Set with a rejected entry");
    // Without a link the handler stops before it reads the entries.
    if (m_.dlg.m_pBoard != nullptr) {
        m_.tally.Count(Group::Check, "rejected entry shown, nothing sent");
        if (m_.host.messageBoxes.size() != boxes + 1) {
            m_.tally.Fail("\"Set\" with \"" + entry.invalid + "\" in control " +
                          std::to_string(entry.id) + " showed " +
                          std::to_string(m_.host.messageBoxes.size() - boxes) + " messages");
        }
    }
    if (m_.expect.configs.size() != configs) {
        m_.tally.Fail("soak: a rejected Set was taken for a sent record");
    }
    // The operator puts a valid entry back, and something must take it into the window's
    // members: the exchange stored the rejected number there before it checked its range, and
    // the next push of members to controls (a new link's first data) would show it again.
    Type(entry.id, valid);
    ChooseMode(std::max(CurrentMode(), 0));
}

bool Operator::Get() {
    if (!Enabled(IDC_GET)) {
        return false;
    }
    const auto before = m_.dlg.BuildBoardConfig().Encode();
    TimedClick(IDC_GET, "handler: Get", REQUEST_HANDLER_BOUND);
    m_.tally.Count(Group::Action, "Get");
    const auto after = m_.dlg.BuildBoardConfig().Encode();
    if (after == before) {
        return false;
    }
    m_.tally.Count(Group::Action, "Get answered");
    m_.tally.Count(Group::Check, "Get showed a record the board held");
    bool held = false;
    for (const auto& record : m_.expect.configs) {
        held = held || record == after;
    }
    if (!held) {
        m_.tally.Fail("\"Get\" filled the form with a record the board never held: " + Hex(after));
    }
    return true;
}

std::string Operator::ExpectedIdentification() const {
    const sim::Identification id = m_.server.Model().IdentificationBytes();
    const auto text = [&id](std::size_t from, std::size_t size) {
        std::string t(reinterpret_cast<const char*>(id.data() + from), size);
        return t.substr(0, t.find('\0'));
    };
    return FIRMWARE_PREFIX + text(0, sim::FIRMWARE_TEXT_SIZE) + HARDWARE_PREFIX +
           text(sim::FIRMWARE_TEXT_SIZE, sim::HARDWARE_TEXT_SIZE);
}

bool Operator::Identification() {
    if (!Enabled(IDC_IDENTIFICATION)) {
        return false;
    }
    const std::size_t boxes = m_.host.messageBoxes.size();
    TimedClick(IDC_IDENTIFICATION, "handler: Identification", REQUEST_HANDLER_BOUND);
    m_.tally.Count(Group::Action, "Identification");
    if (m_.host.messageBoxes.size() == boxes) {
        return false;
    }
    m_.tally.Count(Group::Action, "Identification answered");
    m_.tally.Count(Group::Check, "identification box shows the board's texts");
    const auto& box = m_.host.messageBoxes.back();
    if (m_.host.messageBoxes.size() != boxes + 1 || box.text != ExpectedIdentification() ||
        box.caption != IDENTIFICATION_CAPTION) {
        m_.tally.Fail("\"Identification\" showed \"" + box.text + "\" captioned \"" + box.caption +
                      "\"");
    }
    return true;
}

std::optional<sim::CalibrationEntry> Operator::Calibrate(std::mt19937_64& rng) {
    const int channel = Pick(rng, 0, ANALOG_INPUTS - 1);
    Click(CAL_CHANNEL_IDS[static_cast<std::size_t>(channel)]);
    const CalButton& button = CAL_BUTTONS[static_cast<std::size_t>(Pick(rng, 0, 5))];
    if (!Enabled(button.id)) {
        return std::nullopt;
    }
    CIOBoard* board = m_.dlg.m_pBoard;
    std::optional<sim::CalibrationEntry> entry;
    if (board != nullptr && board->GetLinkType() == 1) {
        entry = sim::CalibrationEntry{static_cast<std::uint8_t>(button.channelZero ? 0 : channel),
                                      button.command};
        m_.expect.calibrations.push_back(*entry);
    }
    TimedClick(button.id, "handler: calibration", HANDLER_BOUND);
    m_.tally.Count(Group::Action, "calibration");
    return entry;
}

// ---- Loader ----------------------------------------------------------------------------------

std::size_t Operator::PoolImage(std::mt19937_64& rng) {
    auto& images = m_.expect.images;
    if (images.size() < HEX_POOL_MAX && (images.empty() || Pick(rng, 0, 1) == 0)) {
        const std::filesystem::path path =
            m_.dir / ("firmware-" + std::to_string(images.size() + 1) + ".hex");
        images.push_back(WriteHexImage(rng, path));
        // The self-check's firmware that differs from the file picked.
        m_.images.Add(m_.sabotage == Sabotage::AlteredFirmware ? AlteredCopy(images.back())
                                                               : images.back());
        m_.tally.Count(Group::Action, "HEX file made");
    } else {
        return static_cast<std::size_t>(Pick(rng, 0, static_cast<int>(images.size()) - 1));
    }
    return images.size() - 1;
}

void Operator::LoadImage(std::mt19937_64& rng) {
    const std::size_t image = PoolImage(rng);
    const std::string path = m_.expect.images[image].path.string();
    m_.host.fileAnswers.push_back(path);
    TimedClick(IDC_LOAD, "handler: Load", HANDLER_BOUND);
    m_.tally.Count(Group::Action, "Load, file picked");
    m_.tally.Count(Group::Check, "Load shows the picked path");
    if (m_.dlg.m_strHexPath != path || m_.dlg.GetDlgItemText(IDC_HEX_PATH) != path) {
        m_.tally.Fail("after \"Load\" of " + path + " the path reads \"" +
                      m_.dlg.GetDlgItemText(IDC_HEX_PATH) + "\"");
    }
}

void Operator::Load(std::mt19937_64& rng) {
    const int choice = Pick(rng, 0, 9);
    if (choice >= 2) {
        LoadImage(rng);
        return;
    }
    const std::string before = m_.dlg.m_strHexPath;
    std::optional<std::string> answer;
    if (choice == 1) {
        answer = (m_.dir / MISSING_HEX).string();
    }
    m_.host.fileAnswers.push_back(answer);
    TimedClick(IDC_LOAD, "handler: Load", HANDLER_BOUND);
    m_.tally.Count(Group::Action, answer ? "Load, missing file picked" : "Load, cancelled");
    if (m_.dlg.m_strHexPath != (answer ? *answer : before)) {
        m_.tally.Fail("after \"Load\" the path reads \"" + m_.dlg.m_strHexPath + "\"");
    }
}

bool Operator::LoaderOn(std::mt19937_64& rng) {
    if (m_.dlg.m_pLoader != nullptr) {
        LoaderOff();
    }
    if (m_.dlg.m_strHexPath.size() < 3) {
        // The handler opens the file dialog first: the operator picks a file there.
        m_.host.fileAnswers.push_back(m_.expect.images[PoolImage(rng)].path.string());
    }
    if (!PointAtSimulator()) {
        return false;
    }
    TimedClick(IDC_LOADER_CONNECT, "handler: loader on", HANDLER_BOUND);
    m_.tally.Count(Group::Action, "loader on");
    const CIOBoardTCPBootloader* loader = m_.dlg.m_pLoader;
    m_.tally.Count(Group::Check, "loader made for the simulator");
    if (loader == nullptr || !Checked(IDC_LOADER_CONNECT)) {
        m_.tally.Fail("the loader's \"Connect\" made no loader");
        return true;
    }
    if (loader->m_strAddress != LOOPBACK_TEXT ||
        loader->m_nPort != static_cast<std::int32_t>(m_.server.Port())) {
        m_.tally.Fail("the loader dials " + loader->m_strAddress + ":" +
                      std::to_string(loader->m_nPort) + ", not the simulator");
    }
    m_.expect.loaderExists = true;
    m_.expect.loaderImage.reset();
    for (std::size_t i = 0; i < m_.expect.images.size(); ++i) {
        if (m_.expect.images[i].path.string() == m_.dlg.m_strHexPath) {
            m_.expect.loaderImage = i;
        }
    }
    m_.tally.Count(Group::Check, "loader read the HEX file's records");
    if (m_.expect.loaderImage) {
        const HexImage& image = m_.expect.images[*m_.expect.loaderImage];
        m_.faults.SetLoaderLines(image.lines.size());
        if (loader->m_lines != image.lines) {
            m_.tally.Fail("the loader's " + std::to_string(loader->m_lines.size()) +
                          " lines differ from the " + std::to_string(image.lines.size()) +
                          " records of HEX file " + image.path.string());
        }
    } else if (loader->m_nState != BOOT_STATUS_BAD_FILE) {
        m_.tally.Fail("a loader on the missing file " + m_.dlg.m_strHexPath + " is in state " +
                      std::to_string(loader->m_nState.load()));
    }
    return true;
}

void Operator::LoaderOff() {
    if (m_.dlg.m_pLoader == nullptr) {
        return;
    }
    TimedClick(IDC_LOADER_CONNECT, "delete: loader (Connect off)", DELETE_BOUND);
    m_.tally.Count(Group::Action, "loader off");
    m_.expect.loaderExists = false;
    m_.expect.loaderImage.reset();
    m_.tally.Count(Group::Check, "loader released");
    if (m_.dlg.m_pLoader != nullptr || Checked(IDC_LOADER_CONNECT)) {
        m_.tally.Fail("the loader's \"Connect\" switched off left a loader");
    }
}

void Operator::ToggleLoader(std::mt19937_64& rng) {
    if (m_.dlg.m_pLoader != nullptr) {
        LoaderOff();
    } else {
        LoaderOn(rng);
    }
}

} // namespace soak
