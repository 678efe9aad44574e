/*
 * Simulates an I/O board in memory: outputs with blink and pulse commands, moving inputs and
 * analog values, a stored configuration and a calibration log. Output blocks come in as tagged
 * records and change the commands; a status run goes out in the same record form, built from one
 * reading of the clock. Nothing runs in the background: movement and blink phases are worked out
 * from elapsed time when somebody asks. Public methods take the mutex and then call the helpers
 * ending in Locked, which rely on the caller holding it.
 */
#include "sim/BoardModel.h"

#include <algorithm>

namespace sim {

namespace {

// Blinks and single pulses share this table: a code minus the first code of its group is the
// index, so the order here fixes what each code means.
constexpr std::array<std::chrono::milliseconds, DO_BLINK_PERIODS> BLINK_PERIODS{
    std::chrono::milliseconds{100},  std::chrono::milliseconds{250},
    std::chrono::milliseconds{500},  std::chrono::milliseconds{1000},
    std::chrono::milliseconds{1500}, std::chrono::milliseconds{2000}};

constexpr std::uint8_t DO_BLINK_LAST = DO_BLINK_FIRST + DO_BLINK_PERIODS - 1;
constexpr std::uint8_t DO_ONESHOT_LAST = DO_ONESHOT_FIRST + DO_BLINK_PERIODS - 1;

// Where the fields of the stored configuration lie.
constexpr std::size_t CONFIG_OUTPUT_INIT_LOW = 20;  // outputs 1..8
constexpr std::size_t CONFIG_OUTPUT_INIT_HIGH = 21; // outputs 9..16
constexpr std::size_t CONFIG_PWM_INIT = 22;         // two 16-bit values
constexpr std::size_t OUTPUTS_PER_BYTE = 8;

// Power-up pattern of the inputs and analog values, and how they move per step.
constexpr std::uint32_t INPUT_POWER_UP = 0x00010F;
// One bit per input, 0xFFFFFF for 24 inputs. The shift needs fewer than 32 inputs.
constexpr std::uint32_t INPUT_MASK = (1u << DIGITAL_INPUTS) - 1;
constexpr std::uint16_t ANALOG_POWER_UP_BASE = 100;
constexpr std::uint16_t ANALOG_POWER_UP_STEP = 400;
constexpr std::uint16_t ANALOG_MOVE_STEP = 13; // times (channel + 1)
constexpr std::uint8_t DIP_FACTORY = 0x3C;

// One more than the maximum, so that a remainder by it can still reach the maximum itself.
constexpr std::uint32_t ANALOG_MOVING_RANGE = ANALOG_MOVING_MAX + 1u;

bool IsBlink(std::uint8_t code) {
    return code >= DO_BLINK_FIRST && code <= DO_BLINK_LAST;
}
bool IsOneShot(std::uint8_t code) {
    return code >= DO_ONESHOT_FIRST && code <= DO_ONESHOT_LAST;
}

// Clears the whole field first, so a shorter text leaves no tail of the previous one. Longer text
// is cut at size bytes, and a text that fills the field has no terminating zero.
void CopyText(const std::string& text, std::uint8_t* field, std::size_t size) {
    std::fill(field, field + size, std::uint8_t{0});
    const std::size_t n = std::min(text.size(), size);
    for (std::size_t i = 0; i < n; ++i) {
        field[i] = static_cast<std::uint8_t>(text[i]);
    }
}

} // namespace

// An index past the table throws std::out_of_range.
std::chrono::milliseconds BlinkPeriod(std::size_t index) {
    return BLINK_PERIODS.at(index);
}

ConfigRecord FactoryConfig() {
    // The byte positions must agree with the CONFIG_ offsets above: 6 + 4 + 4 + 4 + 2 = 20 bytes
    // come before the output bits. Pairs are stored low byte first, so 0x88, 0x13 is 0x1388 =
    // 5000.
    return ConfigRecord{0x00, 0x08, 0xDC, 0x00, 0x00, 0x01, // MAC
                        192,  168,  110,  77,               // IP
                        255,  255,  255,  0,                // mask
                        192,  168,  110,  1,                // gateway
                        0x88, 0x13,                         // port 5000
                        0x00, 0x00,                         // outputs off at power-up
                        0x00, 0x00, 0x00, 0x00,             // PWM start-up values
                        0xFF, 0x03};                        // AI1..AI10 enabled
}

BoardModel::BoardModel() {
    m_config = FactoryConfig();
    CopyText(DEFAULT_FIRMWARE_TEXT, m_identification.data(), FIRMWARE_TEXT_SIZE);
    CopyText(DEFAULT_HARDWARE_TEXT, m_identification.data() + FIRMWARE_TEXT_SIZE,
             HARDWARE_TEXT_SIZE);
    m_dip = DIP_FACTORY;
    // Must follow the configuration, from which it takes the outputs and PWM values. No lock is
    // needed, as no other thread can know the object yet.
    PowerUpLocked(NowLocked());
}

// ---- Time ------------------------------------------------------------------------------------

Clock::time_point BoardModel::NowLocked() const {
    return m_manualClock ? m_manualNow : Clock::now() + m_clockOffset;
}

// Example of leaving manual mode: with manual time 10 s ahead of the real clock the offset becomes
// at least 10 s, so time carries on from there. If manual time has fallen behind, the old offset
// stays and time jumps forward.
void BoardModel::UseManualClock(bool manual) {
    std::lock_guard lock(m_mutex);
    if (manual == m_manualClock) {
        return;
    }
    if (manual) {
        // Manual time starts at the present time, offset included. This has to be read before
        // m_manualClock changes, because NowLocked chooses its source by that flag.
        m_manualNow = NowLocked();
    } else {
        // Time never runs backwards for the blink phases: carry on from the manual time.
        m_clockOffset = std::max(m_clockOffset, m_manualNow - Clock::now());
    }
    m_manualClock = manual;
}

void BoardModel::AdvanceTime(Clock::duration step) {
    std::lock_guard lock(m_mutex);
    // Ignored while the real clock runs, and a zero or negative step never moves time back.
    if (m_manualClock && step > Clock::duration::zero()) {
        m_manualNow += step;
    }
}

Clock::time_point BoardModel::Now() {
    std::lock_guard lock(m_mutex);
    return NowLocked();
}

// ---- Movement --------------------------------------------------------------------------------

void BoardModel::MoveLocked(Clock::time_point now) {
    if (m_frozen || now <= m_lastMove) {
        return;
    }
    const auto steps = static_cast<std::uint64_t>((now - m_lastMove) / MOVE_STEP);
    if (steps == 0) {
        return;
    }
    // Advances by whole steps only, so the remainder counts next time: after 2.7 steps, 2 are
    // applied and 0.7 stays pending. Frequent polling therefore does not slow the movement.
    m_lastMove += steps * MOVE_STEP;
    // A walking pattern: rotate the 24 inputs by one place per step.
    const auto shift = static_cast<std::uint32_t>(steps % DIGITAL_INPUTS);
    if (shift != 0) {
        m_inputs &= INPUT_MASK;
        // Bits pushed out at the top come back in at the bottom. From 0x00010F, one step gives
        // 0x00021E and 16 steps give 0x0F0001, where bit 8 has wrapped round to bit 0.
        m_inputs = ((m_inputs << shift) | (m_inputs >> (DIGITAL_INPUTS - shift))) & INPUT_MASK;
    }
    // Saw teeth of different slopes per channel.
    for (std::size_t i = 0; i < ANALOG_INPUTS; ++i) {
        // Reducing the steps first keeps the product small after a long pause and does not alter
        // the remainder below. One step adds 13 to the first channel and 26 to the second.
        const std::uint64_t rise = (steps % ANALOG_MOVING_RANGE) * ANALOG_MOVE_STEP * (i + 1);
        m_analog[i] = static_cast<std::uint16_t>((m_analog[i] + rise) % ANALOG_MOVING_RANGE);
    }
}

void BoardModel::PowerUpLocked(Clock::time_point now) {
    // Bit 0 is output 1. A high byte of 0x01 sets bit 8, which switches on output 9.
    const std::uint16_t initBits = static_cast<std::uint16_t>(
        m_config[CONFIG_OUTPUT_INIT_LOW] | (m_config[CONFIG_OUTPUT_INIT_HIGH] << OUTPUTS_PER_BYTE));
    for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        const std::uint8_t code = ((initBits >> i) & 1u) != 0 ? DO_ON : DO_OFF;
        m_outputs[i] = Output{code, code, now};
    }
    for (std::size_t i = 0; i < PWM_OUTPUTS; ++i) {
        m_pwm[i] = GetU16LE(m_config.data() + CONFIG_PWM_INIT + 2 * i);
    }
    m_inputs = INPUT_POWER_UP;
    for (std::size_t i = 0; i < ANALOG_INPUTS; ++i) {
        // Gives each channel its own start: the third begins at 100 + 400 * 2 = 900.
        m_analog[i] = static_cast<std::uint16_t>(ANALOG_POWER_UP_BASE + ANALOG_POWER_UP_STEP * i);
    }
    // Movement counts from power-up; otherwise the next query would apply the time before it to
    // the fresh pattern.
    m_lastMove = now;
}

// ---- Outputs ---------------------------------------------------------------------------------

void BoardModel::ApplyCommandLocked(std::size_t index, std::uint8_t code, Clock::time_point now) {
    Output& out = m_outputs[index];
    if (code == DO_KEEP) {
        // The running command and its phase stay, but the keep code is remembered. A pulse code
        // sent again after a keep thus differs from the last one received and starts a new pulse.
        out.received = code;
        return;
    }
    // A repeated single blink is the same command, not a new pulse; any other code restarts
    // its phase only when it changes.
    const bool restart = IsOneShot(code) ? out.received != code : out.command != code;
    if (restart) {
        out.command = code;
        out.since = now;
    }
    out.received = code;
}

bool BoardModel::OutputOnLocked(std::size_t index, Clock::time_point now) const {
    const Output& out = m_outputs[index];
    const auto elapsed = now - out.since;
    if (out.command == DO_ON) {
        return true;
    }
    if (IsBlink(out.command)) {
        const Clock::duration period = BLINK_PERIODS[out.command - DO_BLINK_FIRST];
        // On for the first half of each period. With 500 ms, an output at 1100 ms is 100 ms into
        // its third period and so on; at 1300 ms it is off.
        return elapsed % period < period / 2;
    }
    if (IsOneShot(out.command)) {
        const Clock::duration period = BLINK_PERIODS[out.command - DO_ONESHOT_FIRST];
        // A single pulse lasts half the period, 250 ms for the 500 ms entry, and then stays off
        // although the command remains in force.
        return elapsed < period / 2;
    }
    return false;
}

std::uint16_t BoardModel::OutputBitsLocked(Clock::time_point now) const {
    std::uint16_t bits = 0;
    for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        if (OutputOnLocked(i, now)) {
            bits = static_cast<std::uint16_t>(bits | (1u << i));
        }
    }
    return bits;
}

OutputCommands BoardModel::ReportedCommands() {
    std::lock_guard lock(m_mutex);
    OutputCommands commands{};
    for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        commands[i] = m_outputs[i].command;
    }
    return commands;
}

void BoardModel::SetReportedCommands(const OutputCommands& commands) {
    std::lock_guard lock(m_mutex);
    const auto now = NowLocked();
    for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        // Each phase starts afresh, even for a code that was already running.
        m_outputs[i] = Output{commands[i], commands[i], now};
    }
}

std::uint16_t BoardModel::OutputBits() {
    std::lock_guard lock(m_mutex);
    return OutputBitsLocked(NowLocked());
}

bool BoardModel::OutputOn(std::size_t index) {
    std::lock_guard lock(m_mutex);
    return index < DIGITAL_OUTPUTS && OutputOnLocked(index, NowLocked());
}

PwmValues BoardModel::Pwm() {
    std::lock_guard lock(m_mutex);
    return m_pwm;
}

void BoardModel::SetPwm(const PwmValues& values) {
    std::lock_guard lock(m_mutex);
    m_pwm = values;
}

std::uint64_t BoardModel::OutputBlocksApplied() {
    std::lock_guard lock(m_mutex);
    return m_outputBlocks;
}

bool BoardModel::ApplyOutputBlock(const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(m_mutex);
    // One time for the whole block, so blinks started together stay in phase.
    const auto now = NowLocked();
    bool applied = false;
    std::size_t cursor = 0;
    while (cursor + RECORD_HEADER_SIZE <= size) {
        const std::uint8_t tag = data[cursor];
        const std::size_t length = data[cursor + 1];
        const std::uint8_t* value = data + cursor + RECORD_HEADER_SIZE;
        // A record that claims more bytes than remain ends the parsing; records before it stay
        // applied.
        if (tag == RUN_END || cursor + RECORD_HEADER_SIZE + length > size) {
            break;
        }
        // The length must match as well as the tag. A record that fits neither branch is skipped
        // by its length and the next one is read.
        if (tag == TAG_OUTPUTS && length == DIGITAL_OUTPUTS) {
            for (std::size_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
                ApplyCommandLocked(i, value[i], now);
            }
            applied = true;
        } else if (tag == TAG_PWM && length == PWM_BYTES) {
            for (std::size_t i = 0; i < PWM_OUTPUTS; ++i) {
                m_pwm[i] = GetU16LE(value + 2 * i);
            }
            applied = true;
        }
        cursor += RECORD_HEADER_SIZE + length;
    }
    if (applied) {
        // Counts blocks, not records: one holding both outputs and PWM values adds 1.
        ++m_outputBlocks;
    }
    return applied;
}

// ---- Status ----------------------------------------------------------------------------------

std::vector<std::uint8_t> BoardModel::StatusRun() {
    std::lock_guard lock(m_mutex);
    const auto now = NowLocked();
    // Brings inputs and analog values up to the same moment that is used for the output bits
    // below.
    MoveLocked(now);
    std::vector<std::uint8_t> run;
    run.reserve(STATUS_RUN_SIZE);
    const auto record = [&run](std::uint8_t tag, std::size_t length) {
        run.push_back(tag);
        // The length has a single byte, so no record may carry more than 255 bytes of data.
        run.push_back(static_cast<std::uint8_t>(length));
    };
    record(TAG_INPUTS, INPUT_BYTES);
    for (std::size_t i = 0; i < INPUT_BYTES; ++i) {
        // Low byte first: inputs 0x00010F begin with 0F, then 01.
        run.push_back(static_cast<std::uint8_t>(m_inputs >> (8 * i)));
    }
    record(TAG_OUTPUTS, DIGITAL_OUTPUTS);
    for (const Output& out : m_outputs) {
        // Reports the command in force, so after a keep the code that it left running appears
        // here.
        run.push_back(out.command);
    }
    record(TAG_OUTPUT_BITS, OUTPUT_BIT_BYTES);
    const std::uint16_t bits = OutputBitsLocked(now);
    run.push_back(static_cast<std::uint8_t>(bits));
    run.push_back(static_cast<std::uint8_t>(bits >> 8));
    record(TAG_ANALOG, ANALOG_BYTES);
    for (const std::uint16_t value : m_analog) {
        run.push_back(static_cast<std::uint8_t>(value));
        run.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    record(TAG_DIP, DIP_BYTES);
    run.push_back(m_dip);
    record(TAG_PWM, PWM_BYTES);
    for (const std::uint16_t value : m_pwm) {
        run.push_back(static_cast<std::uint8_t>(value));
        run.push_back(static_cast<std::uint8_t>(value >> 8));
    }
    return run;
}

// ---- Inputs, analog values, DIP --------------------------------------------------------------

void BoardModel::FreezeInputs(bool frozen) {
    std::lock_guard lock(m_mutex);
    const auto now = NowLocked();
    // Applies the steps due under the old setting before the switch.
    MoveLocked(now);
    m_frozen = frozen;
    // Without this, releasing the inputs would make up for all the frozen time in one jump.
    m_lastMove = now;
}

bool BoardModel::InputsFrozen() {
    std::lock_guard lock(m_mutex);
    return m_frozen;
}

std::uint32_t BoardModel::InputBits() {
    std::lock_guard lock(m_mutex);
    MoveLocked(NowLocked());
    return m_inputs & INPUT_MASK;
}

void BoardModel::SetInputBits(std::uint32_t bits) {
    std::lock_guard lock(m_mutex);
    // Pending steps are applied before the write here and in the setters below; left for later,
    // they would move the new value. With 3 steps due, a bit set at input 0 would show up at input
    // 3.
    MoveLocked(NowLocked());
    m_inputs = bits & INPUT_MASK;
}

void BoardModel::SetInput(std::size_t index, bool on) {
    if (index >= DIGITAL_INPUTS) {
        return;
    }
    std::lock_guard lock(m_mutex);
    MoveLocked(NowLocked());
    if (on) {
        m_inputs |= 1u << index;
    } else {
        m_inputs &= ~(1u << index);
    }
}

AnalogValues BoardModel::Analog() {
    std::lock_guard lock(m_mutex);
    MoveLocked(NowLocked());
    return m_analog;
}

void BoardModel::SetAnalog(std::size_t index, std::uint16_t value) {
    if (index >= ANALOG_INPUTS) {
        return;
    }
    std::lock_guard lock(m_mutex);
    MoveLocked(NowLocked());
    // Stored as given, even above the moving range; the next movement step wraps it into that
    // range.
    m_analog[index] = value;
}

void BoardModel::SetAnalogValues(const AnalogValues& values) {
    std::lock_guard lock(m_mutex);
    MoveLocked(NowLocked());
    m_analog = values;
}

std::uint8_t BoardModel::Dip() {
    std::lock_guard lock(m_mutex);
    return m_dip;
}

void BoardModel::SetDip(std::uint8_t value) {
    std::lock_guard lock(m_mutex);
    m_dip = value;
}

// ---- Configuration and identification --------------------------------------------------------

void BoardModel::StoreConfig(const std::uint8_t* data, std::size_t size) {
    std::lock_guard lock(m_mutex);
    // A short record replaces only the front, so 6 bytes change the MAC and leave the rest; extra
    // bytes are dropped. Outputs and PWM values take up the new settings at the next Reset.
    std::copy_n(data, std::min(size, CONFIG_RECORD_SIZE), m_config.begin());
    ++m_configWrites;
}

ConfigRecord BoardModel::Config() {
    std::lock_guard lock(m_mutex);
    return m_config;
}

void BoardModel::SetConfig(const ConfigRecord& record) {
    std::lock_guard lock(m_mutex);
    // Not counted as a configuration write, unlike StoreConfig.
    m_config = record;
}

std::uint64_t BoardModel::ConfigWrites() {
    std::lock_guard lock(m_mutex);
    return m_configWrites;
}

Identification BoardModel::IdentificationBytes() {
    std::lock_guard lock(m_mutex);
    return m_identification;
}

void BoardModel::SetFirmwareText(const std::string& text) {
    std::lock_guard lock(m_mutex);
    CopyText(text, m_identification.data(), FIRMWARE_TEXT_SIZE);
}

void BoardModel::SetHardwareText(const std::string& text) {
    std::lock_guard lock(m_mutex);
    // The hardware text lies directly behind the firmware field, so neither text can spill into
    // the other.
    CopyText(text, m_identification.data() + FIRMWARE_TEXT_SIZE, HARDWARE_TEXT_SIZE);
}

// ---- Calibration and reset -------------------------------------------------------------------

void BoardModel::Calibrate(std::uint8_t channel, std::uint8_t command) {
    std::lock_guard lock(m_mutex);
    // The command is only logged; no analog value changes.
    m_calibration.push_back(CalibrationEntry{channel, command});
}

std::vector<CalibrationEntry> BoardModel::CalibrationLog() {
    std::lock_guard lock(m_mutex);
    return m_calibration;
}

void BoardModel::ClearCalibrationLog() {
    std::lock_guard lock(m_mutex);
    m_calibration.clear();
}

void BoardModel::Reset() {
    std::lock_guard lock(m_mutex);
    // Outputs, PWM, inputs and analog values restart from the stored configuration and the fixed
    // patterns. Configuration, DIP value, texts, counters, calibration log and the frozen state
    // survive.
    PowerUpLocked(NowLocked());
    ++m_resets;
}

std::uint64_t BoardModel::ResetCount() {
    std::lock_guard lock(m_mutex);
    return m_resets;
}

} // namespace sim
