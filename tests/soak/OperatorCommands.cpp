// The operator's TCP commands: Set (also with a rejected entry), Get, Identification,
// calibration.

#include "tests/soak/Operator.h"

#include "board/IOBoardTCP.h"
#include "tests/soak/OperatorControls.h"

#include <sstream>

namespace soak {

namespace {

// Indexed by zero-based channel: index 3 is the control of channel 4. Calibrate puts the same
// index into the entry it expects, so the order here must follow the board's channel order.
constexpr std::array<int, ANALOG_INPUTS> CAL_CHANNEL_IDS = {
    IDC_CAL_CHANNEL1, IDC_CAL_CHANNEL2, IDC_CAL_CHANNEL3, IDC_CAL_CHANNEL4, IDC_CAL_CHANNEL5,
    IDC_CAL_CHANNEL6, IDC_CAL_CHANNEL7, IDC_CAL_CHANNEL8, IDC_CAL_CHANNEL9, IDC_CAL_CHANNEL10};

// Ties a button to the command byte expected from it, so Calibrate can draw one row and know both
// what to click and what to expect.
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

// The position in this table is also the byte's position in the record: FormRecord and
// ChangeEverySetting use the same index for both.
constexpr std::array<int, BOARD_MAC_SIZE> MAC_IDS = {IDC_MAC1, IDC_MAC2, IDC_MAC3,
                                                     IDC_MAC4, IDC_MAC5, IDC_MAC6};
constexpr std::array<int, DIGITAL_OUTPUTS> DO_INIT_IDS = {
    IDC_DO_INIT1,  IDC_DO_INIT2,  IDC_DO_INIT3,  IDC_DO_INIT4,  IDC_DO_INIT5,  IDC_DO_INIT6,
    IDC_DO_INIT7,  IDC_DO_INIT8,  IDC_DO_INIT9,  IDC_DO_INIT10, IDC_DO_INIT11, IDC_DO_INIT12,
    IDC_DO_INIT13, IDC_DO_INIT14, IDC_DO_INIT15, IDC_DO_INIT16};
constexpr std::array<int, ANALOG_INPUTS> AI_ENABLE_IDS = {
    IDC_AI_ENABLE1, IDC_AI_ENABLE2, IDC_AI_ENABLE3, IDC_AI_ENABLE4, IDC_AI_ENABLE5,
    IDC_AI_ENABLE6, IDC_AI_ENABLE7, IDC_AI_ENABLE8, IDC_AI_ENABLE9, IDC_AI_ENABLE10};

// The highest start-up value typed as valid. SetRejected begins its invalid values one above it,
// at 1024.
constexpr std::uint32_t PWM_INIT_MAX = 1023;
constexpr std::uint32_t PORT_MAX = 65535;
constexpr int BYTE_MAX = 255;

constexpr const char* IDENTIFICATION_CAPTION = "Identification";
constexpr const char* FIRMWARE_PREFIX = "FW: ";
constexpr const char* HARDWARE_PREFIX = "  ,  HW: ";

std::string Hex(const std::array<std::uint8_t, BOARD_CONFIG_SIZE>& bytes) {
    std::ostringstream out;
    out << std::hex;
    for (const std::uint8_t b : bytes) {
        // The cast makes the stream print a number rather than a character, and the padding keeps
        // two digits per byte: 10 becomes "0a", so bytes stay aligned in a failure message.
        out << (b < 16 ? "0" : "") << static_cast<int>(b);
    }
    return out.str();
}

} // namespace

// Builds the expected record straight from the controls rather than from the dialog's members, so
// it is a second reading to compare with. Set takes it as what was sent; Get takes it before and
// after its click to see whether the form changed.
sim::ConfigRecord Operator::FormRecord() {
    // MAC 0..5, IP 6..9, mask 10..13, gateway 14..17, port 18..19, outputs 1..8 and 9..16 at
    // power-up 20 and 21, PWM1 and PWM2 start-up values 22..25, AI1..AI8 and AI9..AI10 26 and
    // 27; numbers little-endian, each cut to its field.
    const auto number = [this](int id) {
        // Text that does not start with a number gives 0, and the callers cut the result to their
        // field, so the record matches the form only while the entries are valid.
        return static_cast<std::uint32_t>(
            std::strtoul(m_.dlg.GetDlgItemText(id).c_str(), nullptr, 10));
    };
    const auto checked = [this](int id) { return m_.dlg.IsDlgButtonChecked(id) == BST_CHECKED; };
    // The zero fill matters: bytes 20, 21, 26 and 27 are built below by OR-ing bits in, so a
    // cleared box has to find its bit already 0.
    sim::ConfigRecord r{};
    for (std::size_t i = 0; i < 6; ++i) {
        r[i] = static_cast<std::uint8_t>(number(MAC_IDS[i]));
    }
    const CIPAddressCtrl* addresses[] = {&m_.dlg.m_ipBoard, &m_.dlg.m_ipMask, &m_.dlg.m_ipGateway};
    for (std::size_t k = 0; k < 3; ++k) {
        // Field by field, as the operator reads them: the packed form is the window's own.
        std::uint8_t* at = &r[6 + 4 * k];
        // The four bytes land in reading order: for k = 1 they fill bytes 10 to 13, the mask.
        addresses[k]->GetAddress(at[0], at[1], at[2], at[3]);
    }
    const std::uint32_t words[] = {number(IDC_BOARD_PORT), 0, number(IDC_PWM1_INIT),
                                   number(IDC_PWM2_INIT)};
    // Index w maps to bytes 18 + 2w and 19 + 2w: the port at 18, PWM1 at 22, PWM2 at 24. The 0 in
    // the table only holds the place of bytes 20 and 21.
    for (std::size_t w = 0; w < 4; ++w) {
        if (w == 1) {
            continue; // the two bit bytes of the outputs, below
        }
        // Low byte first: port 5000 is 0x1388, so byte 18 gets 0x88 and byte 19 gets 0x13.
        r[18 + 2 * w] = static_cast<std::uint8_t>(words[w]);
        r[19 + 2 * w] = static_cast<std::uint8_t>(words[w] >> 8);
    }
    for (std::size_t i = 0; i < DO_INIT_IDS.size(); ++i) {
        if (checked(DO_INIT_IDS[i])) {
            // Output 10 has i = 9, which sets bit 1 of byte 21.
            r[20 + i / 8] = static_cast<std::uint8_t>(r[20 + i / 8] | (1u << (i % 8)));
        }
    }
    for (std::size_t i = 0; i < AI_ENABLE_IDS.size(); ++i) {
        if (checked(AI_ENABLE_IDS[i])) {
            // The same packing as for the outputs: input 10 has i = 9 and sets bit 1 of byte 27.
            r[26 + i / 8] = static_cast<std::uint8_t>(r[26 + i / 8] | (1u << (i % 8)));
        }
    }
    return r;
}

// Edits a random part of the form, clicks "Set" and returns the record the form then holds. The
// record joins the expected configurations only over a TCP link and when no message box appeared.
sim::ConfigRecord Operator::Set(std::mt19937_64& rng) {
    // The entries the operator changes this time; all of them valid.
    for (const int id : MAC_IDS) {
        // A draw of 0 from 0 to 2 changes this entry about one time in three, so most records
        // differ from the last in just a few fields.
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
    // Up to two clicks, each on a freshly drawn output. The same one may come up twice, which
    // toggles it back.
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
    // Counted before the click, so a box left from an earlier action is not blamed on this "Set".
    const std::size_t boxes = m_.host.messageBoxes.size();
    CIOBoard* board = m_.dlg.m_pBoard;
    // Link type 1 is TCP.
    const bool tcp = board != nullptr && board->GetLinkType() == 1;
    if (Enabled(IDC_SET)) {
        TimedClick(IDC_SET, "handler: Set", HANDLER_BOUND);
        m_.tally.Count(Group::Action, "Set");
    }
    const sim::ConfigRecord record = FormRecord();
    if (m_.host.messageBoxes.size() != boxes) {
        m_.tally.Fail("\"Set\" with valid entries showed \"" + m_.host.messageBoxes.back().text +
                      "\"");
    } else if (tcp) {
        m_.expect.configs.push_back(record);
    }
    return record;
}

// Puts one invalid entry into the form, clicks "Set", expects exactly one message box, then
// restores the entry. It adds nothing to the expected configurations itself, so a record sent by
// mistake has no entry there from this call.
void Operator::SetRejected(std::mt19937_64& rng) {
    struct Entry {
        int id;
        std::string invalid;
    };
    // All four candidates are prepared before one is chosen: a start-up value from 1024 to 99999
    // for either PWM, a letter in one MAC field, or an empty port.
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
    // Kept so the form can be put back as it was; later calls build their expected record from
    // these controls.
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
    // Clicking the mode already chosen changes no setting but runs a handler after the text is
    // valid again. A negative current mode becomes 0, because ChooseMode uses it as an array
    // index.
    ChooseMode(std::max(CurrentMode(), 0));
}

// Makes the form differ from the given record in every setting while keeping it valid, so a later
// answer that restores the record is visible field by field. The check boxes are toggled from what
// they show, so the form should hold that record on entry.
void Operator::ChangeEverySetting(const sim::ConfigRecord& from) {
    // Flipping the lowest bit always gives a different value and stays within a byte: 0 becomes 1,
    // 255 becomes 254.
    const auto other = [](std::uint8_t b) { return static_cast<std::uint8_t>(b ^ 1u); };
    for (std::size_t i = 0; i < MAC_IDS.size(); ++i) {
        Type(MAC_IDS[i], std::to_string(other(from[i])));
    }
    CIPAddressCtrl* addresses[] = {&m_.dlg.m_ipBoard, &m_.dlg.m_ipMask, &m_.dlg.m_ipGateway};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::uint8_t* at = &from[6 + 4 * k];
        addresses[k]->SetAddress(at[0], at[1], at[2], other(at[3]));
    }
    // Port 1..65535 and start-up values 0..1023 stay valid with their lowest bit changed
    // unless the port is 1.
    const std::uint32_t port = from[18] | (from[19] << 8);
    // Port 1 with its lowest bit flipped would be 0, which is outside the valid range, so it
    // becomes 2. Port 5000 becomes 5001.
    Type(IDC_BOARD_PORT, std::to_string(port == 1 ? 2 : port ^ 1u));
    Type(IDC_PWM1_INIT, std::to_string((from[22] | (from[23] << 8)) ^ 1u));
    Type(IDC_PWM2_INIT, std::to_string((from[24] | (from[25] << 8)) ^ 1u));
    // One output and one input of each bit byte.
    for (const std::size_t i : {std::size_t{0}, std::size_t{8}}) {
        Click(DO_INIT_IDS[i]);
        Click(AI_ENABLE_IDS[i]);
    }
    ChooseMode(std::max(CurrentMode(), 0));
}

// Returns true when the form changed, even if the record it shows is wrong, which is reported as a
// failure. False covers a disabled button, no answer, and an answer equal to what the form already
// showed.
bool Operator::Get() {
    if (!Enabled(IDC_GET)) {
        return false;
    }
    const sim::ConfigRecord before = FormRecord();
    TimedClick(IDC_GET, "handler: Get", REQUEST_HANDLER_BOUND);
    m_.tally.Count(Group::Action, "Get");
    const sim::ConfigRecord after = FormRecord();
    // An answer identical to the form cannot be told from no answer, so it counts as neither a
    // success nor a failure.
    if (after == before) {
        return false;
    }
    m_.tally.Count(Group::Action, "Get answered");
    m_.tally.Count(Group::Check, "Get showed a record the board held");
    bool held = false;
    // Any recorded configuration is accepted, not just the newest, so an answer that predates the
    // last "Set" passes.
    for (const auto& record : m_.expect.configs) {
        held = held || record == after;
    }
    if (!held) {
        m_.tally.Fail("\"Get\" filled the form with a record the board never held: " + Hex(after));
    }
    return true;
}

// Rebuilds the box text from the simulator's raw bytes: the firmware text comes first, the
// hardware text directly after it, each in a field of fixed size.
std::string Operator::ExpectedIdentification() const {
    const sim::Identification id = m_.server.Model().IdentificationBytes();
    const auto text = [&id](std::size_t from, std::size_t size) {
        // Built with an explicit size because a text that fills its field has no terminator. In
        // that case find returns npos and substr keeps the whole field.
        std::string t(reinterpret_cast<const char*>(id.data() + from), size);
        return t.substr(0, t.find('\0'));
    };
    return FIRMWARE_PREFIX + text(0, sim::FIRMWARE_TEXT_SIZE) + HARDWARE_PREFIX +
           text(sim::FIRMWARE_TEXT_SIZE, sim::HARDWARE_TEXT_SIZE);
}

// Returns whether a box appeared at all; a wrong text or caption is reported but still returns
// true.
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
    // A second box fails as well, even if the last one shows the right texts.
    if (m_.host.messageBoxes.size() != boxes + 1 || box.text != ExpectedIdentification() ||
        box.caption != IDENTIFICATION_CAPTION) {
        m_.tally.Fail("\"Identification\" showed \"" + box.text + "\" captioned \"" + box.caption +
                      "\"");
    }
    return true;
}

// Picks a channel and one of the six buttons, and returns the entry the board should receive, or
// nothing when the button is disabled or the link is not TCP.
std::optional<sim::CalibrationEntry> Operator::Calibrate(std::mt19937_64& rng) {
    const int channel = Pick(rng, 0, ANALOG_INPUTS - 1);
    // The channel is chosen before the button is tested, so it changes even when no calibration
    // follows.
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
        // Recorded before the click, so the expectation is already in place when the command can
        // reach the simulator.
        m_.expect.calibrations.push_back(*entry);
    }
    TimedClick(button.id, "handler: calibration", HANDLER_BOUND);
    m_.tally.Count(Group::Action, "calibration");
    return entry;
}

} // namespace soak
