#include "tests/soak/Checkpoint.h"

#include "tests/ui/AnalogIds.h"

#include "tests/soak/Codes.h"
#include "tests/soak/OperatorControls.h"

#include "board/Frame.h"
#include "board/IOBoard.h"
#include "board/IOBoardTCP.h"
#include "board/IOBoardUSB.h"
#include "loader/IOBoardTCPBootloader.h"
#include "tests/support/FakeHidapi.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

namespace soak {

namespace {

using namespace std::chrono_literals;

constexpr const char* STATUS_READY = "Device ready";
constexpr const char* STATUS_CLOSED = "Device closed";
constexpr const char* LOADER_DONE = "BOOT_STATUS_DONE";
constexpr const char* DIP_PREFIX = "DIP: ";

// A link that works delivers this many output blocks in a row once the faults stop.
constexpr std::uint64_t PROGRESS_BLOCKS = 3;
// Moves the operator makes without faults at every checkpoint.
constexpr int QUIET_CLICKS = 3;
// A transfer takes about this long per line at most, beyond the settling time.
constexpr std::chrono::milliseconds PER_LINE{10 * SLOWDOWN};
// Calibrations the board may still be taking when its log is read; kept for the next check.
constexpr std::size_t CALIBRATIONS_KEPT = 8;

// What the board holds for a wanted code: the code, or for CODE_KEEP the blink-once code it
// replaced, which the board goes on reporting.
bool Compatible(std::uint8_t wanted, std::uint8_t board) {
    return wanted == board || (wanted == CODE_KEEP && IsOneShot(board));
}

std::string Binary(std::uint8_t value) {
    std::string text;
    for (int bit = 7; bit >= 0; --bit) {
        if (bit == 7 || bit == 3) {
            text += ' ';
        }
        text += ((value >> bit) & 1) != 0 ? '1' : '0';
    }
    return text;
}

struct Image {
    std::array<std::uint8_t, DIGITAL_OUTPUTS> codes{};
    std::array<std::uint16_t, PWM_OUTPUTS> pwm{};
};

Image Wanted(CIOBoard& board) {
    Image image;
    const std::lock_guard<std::mutex> lock(board.m_lock);
    std::copy_n(board.m_pOutputSet.get(), DIGITAL_OUTPUTS, image.codes.begin());
    std::copy_n(board.m_pPwmSet.get(), PWM_OUTPUTS, image.pwm.begin());
    return image;
}

// Payload size of each frame type the panel sends.
const std::map<std::uint32_t, std::size_t>& PanelFrameSizes() {
    static const std::map<std::uint32_t, std::size_t> sizes = {
        {MSG_STATUS_REQUEST, 0},
        {MSG_SET_OUTPUTS, OUTPUT_BLOCK_SIZE},
        {MSG_CALIBRATE, CALIBRATE_PAYLOAD_SIZE},
        {MSG_SET_CONFIG, BOARD_CONFIG_SIZE},
        {MSG_GET_CONFIG, 0},
        {MSG_IDENTIFY, 0},
        {MSG_RESET, 0},
        {MSG_BOOT, BOOT_REQUEST_PAYLOAD},
    };
    return sizes;
}

// What is wrong with an output block, or nothing when the panel can have built it.
std::optional<std::string> BlockFault(const std::uint8_t* block) {
    const std::uint8_t* pwm = block + OUTPUT_BLOCK_PWM_OFFSET;
    bool codes = true;
    for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        codes = codes && IsPanelCode(block[OUTPUT_BLOCK_CODES_OFFSET + i]);
    }
    if (block[0] == TAG_OUTPUTS && block[RECORD_LENGTH_OFFSET] == OUTPUT_CODES_SIZE &&
        pwm[-2] == TAG_PWM && pwm[-1] == PWM_SIZE && codes && GetU16LE(pwm) <= PWM_MAX &&
        GetU16LE(pwm + WORD_SIZE) <= PWM_MAX) {
        return std::nullopt;
    }
    std::ostringstream text;
    text << "an output block the panel cannot have built:" << std::hex;
    for (std::size_t i = 0; i < OUTPUT_BLOCK_SIZE; ++i) {
        text << ' ' << static_cast<int>(block[i]);
    }
    return text.str();
}

} // namespace

Checkpoint::Checkpoint(Parts parts) : m_(std::move(parts)) {}

bool Checkpoint::WaitPumping(const std::function<bool()>& condition,
                             std::chrono::milliseconds deadline) {
    return testsupport::WaitUntil(
        [&] {
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            return condition();
        },
        deadline);
}

void Checkpoint::Run(std::mt19937_64& rng) {
    m_.tally.Count(Group::Check, "checkpoints (faults stopped, panel and board compared)");
    const bool linkMayWait = m_.faults.LinkMayWait();
    m_.faults.ClearAll();
    CheckListening();
    // Connections of links and loaders released before may still carry frames the board has
    // not read (its thread was held by a delay): they must be taken before anything is
    // compared.
    CheckNoOrphans();
    EnsureWorkingLink(rng, linkMayWait);
    for (int i = 0; i < QUIET_CLICKS; ++i) {
        m_.op.ClickDo(rng);
    }
    m_.op.Scroll(rng);
    CheckOutputs();
    CheckConfiguration(rng);
    CheckCalibrations();
    CheckTransfer(rng);
    CheckListening();
    CheckWire();
    CheckHidRequests();
    CheckNoOrphans();
    CheckLiveView(rng);
    CheckClosedStatus();
    // Last before the records go, so that the blocks the link sent while the live view was
    // compared are checked too.
    CheckClickHistory();
    ClearRecords();
}

void Checkpoint::CheckListening() {
    m_.tally.Count(Group::Check, "simulator kept its listening address");
    if (m_.server.Address() != LOOPBACK_TEXT || m_.server.Port() != m_.port ||
        !m_.server.Listening()) {
        m_.tally.Fail("the simulator listens on " + m_.server.Address() + ":" +
                      std::to_string(m_.server.Port()) + (m_.server.Listening() ? "" : " (not)") +
                      ", it started on 127.0.0.1:" + std::to_string(m_.port));
    }
}

bool Checkpoint::LinkProgresses() {
    const std::uint64_t before = m_.server.Model().OutputBlocksApplied();
    return WaitPumping(
        [&] { return m_.server.Model().OutputBlocksApplied() >= before + PROGRESS_BLOCKS; },
        SETTLE_BOUND);
}

void Checkpoint::EnsureWorkingLink(std::mt19937_64& rng, bool linkMayWait) {
    const LinkExpectation& link = m_.expect.link;
    if (!link.exists || link.monitoring || m_.dlg.m_pBoard == nullptr) {
        ConnectFresh(std::uniform_int_distribution<int>(0, 1)(rng) == 1);
        return;
    }
    if (LinkProgresses()) {
        return;
    }
    const bool tcp = link.tcp;
    if (tcp && linkMayWait) {
        // A reply withheld for good leaves the link waiting in its receive; that lasts until
        // the board drops the connection, and then the link must get going by itself.
        m_.tally.Count(Group::Tolerated,
                       "TCP link left waiting by a withheld reply until the board dropped it");
        m_.faults.DropConnections();
        if (LinkProgresses()) {
            return;
        }
        m_.tally.Fail("the TCP link sends nothing to the board after the board dropped its "
                      "connections");
    } else {
        m_.tally.Fail(std::string("the ") + (tcp ? "TCP" : "USB") +
                      " link sends nothing to the board after the faults stopped");
    }
    ConnectFresh(tcp);
}

void Checkpoint::ConnectFresh(bool tcp) {
    m_.op.Disconnect();
    // Whatever the old link sent is in the board before the new one asks for its first status.
    CheckNoOrphans();
    const sim::OutputCommands codes = m_.server.Model().ReportedCommands();
    const sim::PwmValues pwm = m_.server.Model().Pwm();
    if (!m_.op.Connect(tcp, false)) {
        return;
    }
    if (!LinkProgresses()) {
        m_.tally.Fail(std::string("a new ") + (tcp ? "TCP" : "USB") +
                      " link sends nothing to the board without faults");
        return;
    }
    // Nothing was clicked or scrolled yet: the link wants what the board had, whatever the
    // window's buttons and bars show.
    const Image wanted = Wanted(*m_.dlg.m_pBoard);
    m_.tally.Count(Group::Check, "a new link starts from the board's outputs and PWM");
    for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        if (!Compatible(wanted.codes[i], codes[i])) {
            m_.tally.Fail("a new link wants " + std::to_string(wanted.codes[i]) + " for DO " +
                          std::to_string(i + 1) + ", the board had " + std::to_string(codes[i]));
        }
    }
    for (std::size_t c = 0; c < PWM_OUTPUTS; ++c) {
        if (wanted.pwm[c] != pwm[c]) {
            m_.tally.Fail("a new link wants PWM" + std::to_string(c + 1) + " " +
                          std::to_string(wanted.pwm[c]) + ", the board had " +
                          std::to_string(pwm[c]) + " (the bar shows " +
                          std::to_string(m_.dlg.m_scrollPwm[c].GetScrollPos()) + ")");
        }
    }
}

bool Checkpoint::OutputsMatch() {
    CIOBoard* board = m_.dlg.m_pBoard;
    if (board == nullptr) {
        return false;
    }
    const Image wanted = Wanted(*board);
    const sim::OutputCommands reported = m_.server.Model().ReportedCommands();
    const sim::PwmValues pwm = m_.server.Model().Pwm();
    for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        if (!Compatible(wanted.codes[i], reported[i])) {
            return false;
        }
    }
    return std::equal(wanted.pwm.begin(), wanted.pwm.end(), pwm.begin());
}

void Checkpoint::CheckOutputs() {
    CIOBoard* board = m_.dlg.m_pBoard;
    const LinkExpectation& link = m_.expect.link;
    if (board == nullptr || !link.exists || link.monitoring) {
        m_.tally.Fail("soak: no link that sends at the output check");
        return;
    }
    WaitPumping([&] { return OutputsMatch(); }, SETTLE_BOUND);
    const Image wanted = Wanted(*board);
    const sim::OutputCommands reported = m_.server.Model().ReportedCommands();
    const sim::PwmValues pwm = m_.server.Model().Pwm();
    const std::string via = link.tcp ? " over TCP" : " over USB";
    for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        const std::uint8_t w = wanted.codes[i];
        const std::uint8_t r = reported[i];
        const std::optional<std::uint8_t> clicked = link.code[i];
        const bool exposed = link.cutArmedAtClick[i] || link.cutsAtClick[i] != m_.faults.Cuts() ||
                             link.boardCutsAtClick[i] != m_.server.Cuts();
        const std::string which = "DO " + std::to_string(i + 1) + via;
        m_.tally.Count(Group::Check, "board output equals the link's wanted code");
        const bool oneShotMissed =
            w == CODE_KEEP && clicked && IsOneShot(*clicked) && r != *clicked;
        if (!Compatible(w, r) || oneShotMissed) {
            if (w == CODE_KEEP && exposed) {
                m_.tally.Count(Group::Tolerated,
                               "blink-once code sent once, cut with its connection");
            } else {
                m_.tally.CommandLost(
                    which + ": the link wants " + std::to_string(w) +
                    (clicked ? " (clicked " + std::to_string(*clicked) + ")" : "") +
                    ", the board has " + std::to_string(r));
            }
        }
        if (clicked) {
            m_.tally.Count(Group::Check, "link's wanted code equals the last click");
            if (w != *clicked && !(link.tcp && IsOneShot(*clicked) && w == CODE_KEEP)) {
                m_.tally.CommandLost(which + ": clicked " + std::to_string(*clicked) +
                                     ", the link wants " + std::to_string(w));
            }
        }
    }
    for (std::size_t c = 0; c < PWM_OUTPUTS; ++c) {
        const std::string which = "PWM" + std::to_string(c + 1) + via;
        m_.tally.Count(Group::Check, "board PWM equals the link's wanted value");
        if (wanted.pwm[c] != pwm[c]) {
            m_.tally.CommandLost(which + ": the link wants " + std::to_string(wanted.pwm[c]) +
                                 ", the board has " + std::to_string(pwm[c]));
        }
        if (link.pwm[c]) {
            m_.tally.Count(Group::Check, "link's wanted PWM equals the last scroll");
            if (wanted.pwm[c] != *link.pwm[c]) {
                m_.tally.CommandLost(which + ": scrolled to " + std::to_string(*link.pwm[c]) +
                                     ", the link wants " + std::to_string(wanted.pwm[c]));
            }
        }
    }
}

void Checkpoint::CheckConfiguration(std::mt19937_64& rng) {
    const auto held = m_.server.Model().Config();
    m_.tally.Count(Group::Check, "board holds a record the panel sent");
    if (std::find(m_.expect.configs.begin(), m_.expect.configs.end(), held) ==
        m_.expect.configs.end()) {
        m_.tally.Fail("the board holds a configuration record no \"Set\" sent");
    }
    CIOBoard* board = m_.dlg.m_pBoard;
    if (board == nullptr || board->GetLinkType() != 1) {
        return;
    }
    if (!WaitPumping([&] { return board->m_bConnected.load(); }, SETTLE_BOUND)) {
        m_.tally.Fail("the TCP link does not reconnect after the faults stopped");
        return;
    }
    // Without faults "Set" must reach the board, and "Get" must bring the record back into a
    // form that holds something else meanwhile.
    const sim::ConfigRecord sent = m_.op.Set(rng);
    m_.tally.Count(Group::Check, "Set without faults stored on the board");
    if (!WaitPumping([&] { return m_.server.Model().Config() == sent; }, SETTLE_BOUND)) {
        m_.tally.Fail("\"Set\" without faults did not reach the board");
    }
    CheckListening();
    m_.op.ChangeEverySetting(sent);
    m_.tally.Count(Group::Check, "Get without faults shows the board's record");
    if (!m_.op.Get() || m_.op.FormRecord() != sent) {
        m_.tally.Fail("\"Get\" without faults did not show the board's record");
    }
    m_.tally.Count(Group::Check, "Identification without faults shows the board's texts");
    if (!m_.op.Identification()) {
        m_.tally.Fail("\"Identification\" without faults showed nothing");
    }
    // Calibrations go out in order on the link's connection: once this one is in the board's
    // log, every one clicked before it that reached the board is too.
    const std::optional<sim::CalibrationEntry> entry = m_.op.Calibrate(rng);
    m_.tally.Count(Group::Check, "calibration without faults reaches the board");
    if (!entry || !WaitPumping(
                      [&] {
                          const auto log = m_.server.Model().CalibrationLog();
                          return !log.empty() && log.back() == *entry;
                      },
                      SETTLE_BOUND)) {
        m_.tally.Fail("a calibration without faults did not reach the board");
    }
}

void Checkpoint::CheckCalibrations() {
    // Each connection's calibrations reach the board in order, but an old link's last frames
    // may be taken after a newer link's: each one the board took must have been clicked.
    std::vector<sim::CalibrationEntry> waiting = m_.expect.calibrations;
    const std::vector<sim::CalibrationEntry> log = m_.server.Model().CalibrationLog();
    m_.tally.Count(Group::Check, "board's calibrations are ones clicked");
    for (const sim::CalibrationEntry& entry : log) {
        const auto clicked = std::find(waiting.begin(), waiting.end(), entry);
        if (clicked == waiting.end()) {
            m_.tally.Fail("the board took calibration channel " + std::to_string(entry.channel) +
                          " command " + std::to_string(entry.command) + ", which was not clicked");
            break;
        }
        waiting.erase(clicked);
    }
    m_.server.Model().ClearCalibrationLog();
    // The board may still take the latest of those it has not taken yet.
    if (waiting.size() > CALIBRATIONS_KEPT) {
        waiting.erase(waiting.begin(),
                      waiting.end() - static_cast<std::ptrdiff_t>(CALIBRATIONS_KEPT));
    }
    m_.expect.calibrations = waiting;
}

void Checkpoint::CheckTransfer(std::mt19937_64& rng) {
    // The operator picks the file again (so every checkpoint opens the file dialog once).
    m_.op.LoadImage(rng);
    const std::uint64_t completions = m_.images.Completions();
    if (!m_.op.LoaderOn(rng) || !m_.expect.loaderImage || m_.dlg.m_pLoader == nullptr) {
        m_.tally.Fail("soak: no loader on a HEX file at the transfer check");
        return;
    }
    const HexImage& image = m_.expect.images[*m_.expect.loaderImage];
    const CIOBoardTCPBootloader* loader = m_.dlg.m_pLoader;
    const auto deadline = SETTLE_BOUND + PER_LINE * static_cast<int>(image.lines.size());
    m_.tally.Count(Group::Check, "transfer without faults completes with an identical image");
    if (!WaitPumping([&] { return loader->m_nState == BOOT_STATUS_DONE; }, deadline)) {
        m_.tally.Fail("a transfer of " + std::to_string(image.lines.size()) +
                      " lines without faults stopped in state " +
                      std::to_string(loader->m_nState.load()) + " at line " +
                      std::to_string(loader->m_nLine.load()));
        return;
    }
    sim::SimBootLoader& board = m_.server.BootLoader();
    if (!board.Complete() || board.ImageBase() != image.base || board.Image() != image.bytes) {
        m_.tally.Fail("a transfer without faults left " + std::to_string(board.Image().size()) +
                      " bytes at " + std::to_string(board.ImageBase()) +
                      (board.Complete() ? "" : ", incomplete,") + " for " +
                      image.path.filename().string());
    }
    if (!WaitPumping([&] { return m_.images.Completions() > completions; }, SETTLE_BOUND)) {
        m_.tally.Fail("soak: the image watch missed a completed transfer");
    }
    m_.op.Tick();
    m_.tally.Count(Group::Check, "loader status line shows its state");
    if (m_.dlg.GetDlgItemText(IDC_LOADER_STATUS) != LOADER_DONE) {
        m_.tally.Fail("the loader status reads \"" + m_.dlg.GetDlgItemText(IDC_LOADER_STATUS) +
                      "\" after the transfer");
    }
    if (std::uniform_int_distribution<int>(0, 1)(rng) == 0) {
        m_.op.LoaderOff();
    }
}

void Checkpoint::CheckWire() {
    const std::vector<sim::ReceivedFrame> frames = m_.server.Frames();
    m_.tally.Count(Group::Check, "frames the panel sent are well formed", frames.size());
    m_.tally.Count(Group::Check, "no broken frame header from the panel");
    if (m_.server.ProtocolErrors() != 0) {
        m_.tally.Fail("the simulator met " + std::to_string(m_.server.ProtocolErrors()) +
                      " broken frame headers from the panel");
    }
    const auto& sizes = PanelFrameSizes();
    std::size_t reported = 0;
    const auto fail = [&](const sim::ReceivedFrame& f, const std::string& what) {
        // One broken frame is reason enough; a few tell the pattern.
        if (++reported <= 3) {
            m_.tally.Fail("frame " + std::to_string(f.sequence) + " of type " +
                          std::to_string(f.type) + " on connection " +
                          std::to_string(f.connection) + ": " + what);
        }
    };
    for (const sim::ReceivedFrame& f : frames) {
        const auto size = sizes.find(f.type);
        if (f.magic != FRAME_MAGIC || size == sizes.end()) {
            fail(f, "not a frame the panel sends");
            continue;
        }
        if (f.size != size->second || f.bytes.size() != FRAME_HEADER_SIZE + f.size) {
            fail(f, "payload of " + std::to_string(f.size) + " bytes");
            continue;
        }
        const std::uint8_t* payload = f.bytes.data() + FRAME_HEADER_SIZE;
        if (f.type == MSG_SET_OUTPUTS) {
            if (const auto fault = BlockFault(payload)) {
                fail(f, *fault);
            }
        } else if (f.type == MSG_BOOT) {
            const auto index = static_cast<std::int32_t>(GetU32LE(payload));
            std::string text(reinterpret_cast<const char*>(payload + BOOT_INDEX_SIZE),
                             BOOT_TEXT_SIZE);
            text.resize(std::min(text.find('\0'), text.size()));
            const bool good =
                index == BOOT_LINE_ERASE ? text.empty() : m_.images.IsLine(index, text);
            if (!good) {
                fail(f, "line " + std::to_string(index) + " \"" + text +
                            "\" is no line of a HEX file made");
            }
        }
    }
}

void Checkpoint::CheckHidRequests() {
    const std::vector<sim::SimHidRequest> requests = m_.hid.Requests();
    m_.tally.Count(Group::Check, "USB requests the panel sent are well formed", requests.size());
    for (const sim::SimHidRequest& r : requests) {
        const std::vector<std::uint8_t>& b = r.bytes;
        std::optional<std::string> fault;
        if (b.size() != HID_REPORT_SIZE || b[HID_REQUEST_ID_OFFSET] != HID_REPORT_ID) {
            fault = "a report of " + std::to_string(b.size()) + " bytes";
        } else if (b[HID_REQUEST_CMD_OFFSET] == HID_CMD_READ) {
            if (std::any_of(b.begin() + HID_REQUEST_LENGTH_OFFSET, b.end(),
                            [](std::uint8_t x) { return x != 0; })) {
                fault = "a read request that is not all zero";
            }
        } else if (b[HID_REQUEST_CMD_OFFSET] != HID_CMD_WRITE ||
                   b[HID_REQUEST_LENGTH_OFFSET] != OUTPUT_BLOCK_SIZE) {
            fault = "command " + std::to_string(b[HID_REQUEST_CMD_OFFSET]) + ", length " +
                    std::to_string(b[HID_REQUEST_LENGTH_OFFSET]);
        } else {
            fault = BlockFault(b.data() + HID_REQUEST_RECORDS_OFFSET);
        }
        if (fault) {
            m_.tally.Fail("USB request: " + *fault);
            return;
        }
    }
}

void Checkpoint::CheckClickHistory() {
    // No connection but the link's newest is open now: every other one's frames are logged.
    const std::vector<sim::ReceivedFrame> frames = m_.server.FramesOfType(MSG_SET_OUTPUTS);
    const std::vector<sim::SimHidRequest> requests = m_.hid.Requests();
    const ClickHistory::Moment now = m_.op.Moment();
    for (RetiredLink& retired : m_.expect.retired) {
        retired.clicks.Check(retired.range, frames, requests, now, m_.tally);
    }
    m_.expect.retired.clear();
    LinkExpectation& link = m_.expect.link;
    if (link.exists && !link.monitoring) {
        ClickHistory::Range range;
        range.tcp = link.tcp;
        range.firstConnection = link.acceptedBefore;
        link.clicks.Check(range, frames, requests, now, m_.tally);
    }
}

void Checkpoint::CheckNoOrphans() {
    const LinkExpectation& link = m_.expect.link;
    const std::size_t connections =
        (link.exists && link.tcp ? 1u : 0u) + (m_.dlg.m_pLoader != nullptr ? 1u : 0u);
    m_.tally.Count(Group::Check, "no link or loader left behind");
    if (!WaitPumping([&] { return m_.server.ConnectionCount() <= connections; }, SETTLE_BOUND)) {
        m_.tally.Fail(std::to_string(m_.server.ConnectionCount()) +
                      " connections open on the simulator, the window holds " +
                      std::to_string(connections));
    }
    const std::size_t handles = link.exists && !link.tcp ? 1u : 0u;
    if (fakehid::OpenHandles() > handles) {
        m_.tally.Fail(std::to_string(fakehid::OpenHandles()) +
                      " HID handles open, the window holds " + std::to_string(handles) +
                      " USB link");
    }
}

void Checkpoint::CheckLiveView(std::mt19937_64& rng) {
    // The board holds still while the view is compared: its inputs, analog values and DIP
    // switch stop moving at values drawn afresh (any input may be on or off, any analog value
    // from 0 to 65535, any DIP byte: the simulator's own, 0x3C, reads the same from either end),
    // the link's image must come to hold exactly the board's, and the window must show that
    // image.
    sim::BoardModel& model = m_.server.Model();
    const bool wasFrozen = model.InputsFrozen();
    model.FreezeInputs(true);
    // Blinking outputs stand still too, until the check moves the board's clock on.
    model.UseManualClock(true);
    model.SetInputBits(static_cast<std::uint32_t>(Pick(rng, 0, 0xFFFFFF)));
    sim::AnalogValues drawn{};
    for (std::uint16_t& value : drawn) {
        value = static_cast<std::uint16_t>(Pick(rng, 0, 0xFFFF));
    }
    model.SetAnalogValues(drawn);
    model.SetDip(static_cast<std::uint8_t>(Pick(rng, 0, 0xFF)));
    const std::uint32_t inputs = model.InputBits();
    const sim::AnalogValues analog = model.Analog();
    const std::uint8_t dipValue = model.Dip();
    const sim::OutputCommands reported = model.ReportedCommands();
    const std::uint16_t outputBits = model.OutputBits();
    CIOBoard* board = m_.dlg.m_pBoard;
    m_.tally.Count(Group::Check, "the link's image is the board's");
    const auto imageIsBoard = [&] {
        const std::lock_guard<std::mutex> lock(board->m_lock);
        for (std::size_t i = 0; i < 3; ++i) {
            if (board->m_pInputBits[i] != static_cast<std::uint8_t>(inputs >> (8 * i))) {
                return false;
            }
        }
        return std::equal(analog.begin(), analog.end(), board->m_pAnalog.get()) &&
               std::equal(reported.begin(), reported.end(), board->m_pOutputActual.get()) &&
               board->m_nDip == dipValue && ImageOutputBits(*board, false) == outputBits;
    };
    if (board == nullptr || !WaitPumping(imageIsBoard, SETTLE_BOUND)) {
        m_.tally.Fail(
            "the link's image (inputs, analog values, codes, output bits, DIP) is not the board's");
    }
    m_.op.Tick();
    m_.op.Tick();

    m_.tally.Count(Group::Check, "live view shows the board");
    const std::string status = m_.dlg.GetDlgItemText(IDC_STATUS);
    const std::string dip = m_.dlg.GetDlgItemText(IDC_DIP);
    const std::string expectedDip = DIP_PREFIX + Binary(dipValue);
    if (status != STATUS_READY || dip != expectedDip) {
        m_.tally.Fail("the live view reads \"" + status + "\" and \"" + dip + "\", expected \"" +
                      STATUS_READY + "\" and \"" + expectedDip + "\"");
    }
    // Input i is the picture of control 1002 + i: ON when its bit is set. With one handle for
    // both pictures (or both icons) no comparison below could fail.
    if (m_.dlg.m_hBmpDiOn == nullptr || m_.dlg.m_hBmpDiOn == m_.dlg.m_hBmpDiOff ||
        m_.dlg.m_hIconDoOn == nullptr || m_.dlg.m_hIconDoOn == m_.dlg.m_hIconDoOff) {
        m_.tally.Fail("the window's ON and OFF pictures or icons are not two images");
    }
    for (std::uint32_t i = 0; i < 24; ++i) {
        auto* picture = m_.dlg.GetDlgItemAs<CStatic>(static_cast<int>(1002 + i));
        const bool on = ((inputs >> i) & 1u) != 0;
        if (picture == nullptr ||
            picture->GetBitmap() != (on ? m_.dlg.m_hBmpDiOn : m_.dlg.m_hBmpDiOff)) {
            m_.tally.Fail("input " + std::to_string(i + 1) + " shows " + (on ? "OFF" : "ON") +
                          " while the board has it " + (on ? "ON" : "OFF"));
        }
    }
    // Each analog value in its edit, and its bar (range 0..10000, full above).
    for (std::size_t i = 0; i < analog.size(); ++i) {
        const std::string text = m_.dlg.GetDlgItemText(windowtest::AI_EDITS[i]);
        auto* bar = m_.dlg.GetDlgItemAs<CProgressCtrl>(windowtest::AI_BARS[i]);
        const int position = std::min<int>(analog[i], 10000);
        if (text != std::to_string(analog[i]) || bar == nullptr || bar->GetPos() != position) {
            m_.tally.Fail("AI" + std::to_string(i + 1) + " shows \"" + text + "\" and bar " +
                          std::to_string(bar != nullptr ? bar->GetPos() : -1) + ", the board " +
                          std::to_string(analog[i]));
        }
    }
    CheckOutputControls(model.OutputBits());
    // Under the blink or monitoring rule a blinking output blinks on screen: half its period
    // later (the board's clock moves only when told) its icon shows the other half.
    // A link made for watching keeps the rule whatever "Only monitoring" shows now.
    const bool blinkRule = m_.dlg.m_nDoMode != 0 || m_.dlg.m_bOnlyMonitoring != 0 ||
                           (board != nullptr && board->m_bMonitorOnly);
    const auto blinking = std::find_if(reported.begin(), reported.end(), IsBlink);
    if (board != nullptr && blinkRule && blinking != reported.end()) {
        const auto i = static_cast<std::size_t>(blinking - reported.begin());
        const bool wasOn = model.OutputOn(i);
        model.AdvanceTime(sim::BlinkPeriod(*blinking - CODE_BLINK_FIRST) / 2);
        const std::uint16_t bits = model.OutputBits();
        m_.tally.Count(Group::Check, "a blinking output shown over two ticks");
        if (model.OutputOn(i) == wasOn ||
            !WaitPumping([&] { return ImageOutputBits(*board) == bits; }, SETTLE_BOUND)) {
            m_.tally.Fail("the link's image does not follow DO" + std::to_string(i + 1) +
                          " blinking on the board");
        }
        m_.op.Tick();
        CheckOutputControls(bits);
    }
    model.UseManualClock(false);
    model.FreezeInputs(wasFrozen);
}

void Checkpoint::CheckClosedStatus() {
    // A link that lost its board shows the closed status. Shown with a USB link only: pulling
    // the device cuts no TCP connection, so no blink-once tolerance widens for later checks.
    CIOBoard* board = m_.dlg.m_pBoard;
    if (board == nullptr || board->GetLinkType() != 0) {
        return;
    }
    m_.tally.Count(Group::Check, "status text shows a USB link without its device");
    const auto shows = [&](const char* expected, const char* when) {
        m_.op.Tick();
        const std::string status = m_.dlg.GetDlgItemText(IDC_STATUS);
        if (status != expected) {
            m_.tally.Fail("the status reads \"" + status + "\" " + when + ", expected \"" +
                          expected + "\"");
        }
    };
    m_.hid.Unplug();
    if (WaitPumping([&] { return !board->m_bConnected.load(); }, SETTLE_BOUND)) {
        shows(STATUS_CLOSED, "with the device unplugged");
    } else {
        m_.tally.Fail("the USB link stays connected with its device unplugged");
    }
    m_.hid.Replug();
    if (WaitPumping([&] { return board->m_bConnected.load(); }, SETTLE_BOUND)) {
        shows(STATUS_READY, "with the device back");
    } else {
        m_.tally.Fail("the USB link does not reopen its device once it is back");
    }
}

std::uint16_t Checkpoint::ImageOutputBits(CIOBoard& board, bool lock) {
    std::unique_lock<std::mutex> guard(board.m_lock, std::defer_lock);
    if (lock) {
        guard.lock();
    }
    return static_cast<std::uint16_t>(board.m_pOutputBits[0] | (board.m_pOutputBits[1] << 8));
}

void Checkpoint::CheckOutputControls(std::uint16_t bits) {
    // The icons: under the ON/OFF rule from the wanted codes 1 and 2 (any other code leaves
    // the icon); under the blink or monitoring rule from the board's on/off state. The check
    // states, in every mode: an output the operator last set to 1 or 2 on this link shows it
    // released or pressed, and the live view keeps the window's member in step with the code.
    CIOBoard* board = m_.dlg.m_pBoard;
    if (board == nullptr) {
        return;
    }
    const LinkExpectation& link = m_.expect.link;
    const bool onOffRule =
        m_.dlg.m_nDoMode == 0 && m_.dlg.m_bOnlyMonitoring == 0 && !board->m_bMonitorOnly;
    m_.tally.Count(Group::Check, "DO icons and check states show the link");
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        auto* button = m_.dlg.GetDlgItemAs<CButton>(DO_BUTTON_IDS[i]);
        const std::string which = "DO" + std::to_string(i + 1);
        if (button == nullptr) {
            m_.tally.Fail("soak set-up: no button for " + which);
            continue;
        }
        std::uint8_t wanted = 0;
        {
            const std::lock_guard<std::mutex> lock(board->m_lock);
            wanted = board->m_pOutputSet[i];
        }
        const bool steady = wanted == CODE_OFF || wanted == CODE_ON;
        std::optional<bool> on;
        if (!onOffRule) {
            on = ((bits >> i) & 1u) != 0;
        } else if (steady) {
            on = wanted == CODE_ON;
        }
        if (on && button->GetIcon() != (*on ? m_.dlg.m_hIconDoOn : m_.dlg.m_hIconDoOff)) {
            m_.tally.Fail(which + " shows " + (*on ? "OFF" : "ON") +
                          (onOffRule ? " for its wanted code" : " while the board has it") +
                          (*on ? " ON" : " OFF"));
        }
        if (steady && (m_.dlg.m_bOut[i] != 0) != (wanted == CODE_ON)) {
            m_.tally.Fail("the live view left " + which + "'s check member at " +
                          std::to_string(m_.dlg.m_bOut[i]) + " for code " + std::to_string(wanted));
        }
        const std::optional<std::uint8_t> clicked = link.code[i];
        if (clicked && (*clicked == CODE_OFF || *clicked == CODE_ON) &&
            (button->GetCheck() == BST_CHECKED) != (*clicked == CODE_ON)) {
            m_.tally.Fail(which + " shows " +
                          (button->GetCheck() == BST_CHECKED ? "pressed" : "released") +
                          " while the operator set it to " + std::to_string(*clicked));
        }
    }
}

void Checkpoint::ClearRecords() {
    if (!m_.host.fileAnswers.empty()) {
        m_.tally.Fail("a file dialog the operator answered never opened");
        m_.host.fileAnswers.clear();
    }
    m_.host.messageBoxes.clear();
    m_.host.fileDialogs.clear();
    m_.server.ClearFrames();
    m_.server.BootLoader().ClearLog();
    m_.hid.ClearRequests();
    m_.expect.link.hidRequestsBefore = 0;
}

} // namespace soak
