#pragma once
// The simulated board's state and behaviour: inputs, analog values, DIP switch, outputs with
// their blink timing, PWM, the stored configuration, identification texts, the calibration log
// and reset. One model serves both framings (TCP in SimServer, HID in SimHid). Thread-safe:
// every member function takes the model's lock.
//
// The board's own rules, where the link only fixes the wire:
// - A blink code 50..55 blinks with the period of its index (100 ms, 250 ms, 500 ms, 1 s,
//   1.5 s, 2 s): on for the first half of each period, off for the second, counted from the
//   moment the command arrived.
// - A single-blink code 100..105 is one such period: on for its first half, then off for good.
//   The pulse starts when the code arrives after a different received code, so a link that
//   repeats the same code in every report (USB) gets one pulse, not a pulse per report.
// - DO_KEEP (255) keeps the last command; the board reports that command, never 255.
// - Any other code is stored and reported as received; the output is off.
// - Inputs and analog values move over time unless frozen (FreezeInputs); values set by a
//   test are where the movement continues from.
// - Reset restarts the I/O state as a rebooting board: output commands and PWM from the stored
//   configuration's start-up values, inputs and analog values to their power-up pattern. The
//   configuration, identification texts, DIP switch and calibration log survive.

#include "sim/Wire.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace sim {

// Sizes of the board's records and stored data.
inline constexpr std::size_t INPUT_BYTES = DIGITAL_INPUTS / BITS_PER_BYTE;       // 3
inline constexpr std::size_t OUTPUT_BIT_BYTES = DIGITAL_OUTPUTS / BITS_PER_BYTE; // 2
inline constexpr std::size_t ANALOG_BYTES = WORD_SIZE * ANALOG_INPUTS;           // 20
inline constexpr std::size_t PWM_BYTES = WORD_SIZE * PWM_OUTPUTS;                // 4
inline constexpr std::size_t DIP_BYTES = 1;
// All six status records in the order the board sends them: TAG_INPUTS, TAG_OUTPUTS,
// TAG_OUTPUT_BITS, TAG_ANALOG, TAG_DIP, TAG_PWM. 58 bytes.
inline constexpr std::size_t STATUS_RUN_SIZE =
    (RECORD_HEADER_SIZE + INPUT_BYTES) + (RECORD_HEADER_SIZE + DIGITAL_OUTPUTS) +
    (RECORD_HEADER_SIZE + OUTPUT_BIT_BYTES) + (RECORD_HEADER_SIZE + ANALOG_BYTES) +
    (RECORD_HEADER_SIZE + DIP_BYTES) + (RECORD_HEADER_SIZE + PWM_BYTES);

inline constexpr std::size_t CONFIG_RECORD_SIZE = 28;
inline constexpr std::size_t FIRMWARE_TEXT_SIZE = 12;
inline constexpr std::size_t HARDWARE_TEXT_SIZE = 40;
inline constexpr std::size_t IDENTIFICATION_SIZE = FIRMWARE_TEXT_SIZE + HARDWARE_TEXT_SIZE; // 52

// The stored PWM values are 10-bit on the board; larger values are reported as received.
inline constexpr std::uint16_t PWM_MAX = 1023;
// Analog values move within the 12-bit range of the board's converter.
inline constexpr std::uint16_t ANALOG_MOVING_MAX = 4095;
// Inputs and analog values take one movement step per this much time.
inline constexpr std::chrono::milliseconds MOVE_STEP{100};

using Clock = std::chrono::steady_clock;
using OutputCommands = std::array<std::uint8_t, DIGITAL_OUTPUTS>;
using AnalogValues = std::array<std::uint16_t, ANALOG_INPUTS>;
using PwmValues = std::array<std::uint16_t, PWM_OUTPUTS>;
using ConfigRecord = std::array<std::uint8_t, CONFIG_RECORD_SIZE>;
using Identification = std::array<std::uint8_t, IDENTIFICATION_SIZE>;

// The blink period of code 50 + index and 100 + index; index 0..5.
std::chrono::milliseconds BlinkPeriod(std::size_t index);

// One MSG_CALIBRATE command as the board received it.
struct CalibrationEntry {
    std::uint8_t channel = 0;
    std::uint8_t command = 0;
    bool operator==(const CalibrationEntry&) const = default;
};

// The configuration the board leaves the factory with: MAC 00 08 DC 00 00 01, IP
// 192.168.110.77, mask 255.255.255.0, gateway 192.168.110.1, port 5000, all outputs off at
// power-up, PWM start-up values 0, all ten analog inputs enabled.
ConfigRecord FactoryConfig();

inline constexpr const char* DEFAULT_FIRMWARE_TEXT = "TVX-SIM 1.1";
inline constexpr const char* DEFAULT_HARDWARE_TEXT = "Tarvex simulated board 24DI/10AI/16DO";

class BoardModel {
public:
    BoardModel();
    BoardModel(const BoardModel&) = delete;
    BoardModel& operator=(const BoardModel&) = delete;

    // ---- What the personalities use --------------------------------------------------------

    // The six status records as of now (STATUS_RUN_SIZE bytes).
    std::vector<std::uint8_t> StatusRun();
    // Takes an output block: walks a run of records and applies a TAG_OUTPUTS record of length
    // 16 and a TAG_PWM record of length 4; other records are skipped whole, and nothing is read
    // at or past `size`. True when at least one record was applied.
    bool ApplyOutputBlock(const std::uint8_t* data, std::size_t size);
    // Stores up to CONFIG_RECORD_SIZE bytes of a MSG_SET_CONFIG payload: a shorter payload
    // overwrites only its own bytes, a longer one only the first CONFIG_RECORD_SIZE.
    void StoreConfig(const std::uint8_t* data, std::size_t size);
    void Calibrate(std::uint8_t channel, std::uint8_t command);
    // A MSG_RESET: the board reboots its I/O (see the top of this file).
    void Reset();

    // ---- Outputs ---------------------------------------------------------------------------

    // The commands the board reports in TAG_OUTPUTS.
    OutputCommands ReportedCommands();
    // Sets the reported commands as if the board had received them (blink phases start now),
    // e.g. so a new link seeds its wanted outputs from them.
    void SetReportedCommands(const OutputCommands& commands);
    // The on/off state of the outputs now: bit i = output i + 1 (TAG_OUTPUT_BITS, little-endian).
    std::uint16_t OutputBits();
    bool OutputOn(std::size_t index);
    PwmValues Pwm();
    void SetPwm(const PwmValues& values);
    // Output blocks applied so far (MSG_SET_OUTPUTS frames and HID write requests).
    std::uint64_t OutputBlocksApplied();

    // ---- Inputs, analog values, DIP --------------------------------------------------------

    // While frozen, inputs and analog values keep exactly what they hold.
    void FreezeInputs(bool frozen);
    bool InputsFrozen();
    // Bit i = input i + 1 (G1 IN1 = bit 0 ... G3 IN8 = bit 23); higher bits are ignored.
    std::uint32_t InputBits();
    void SetInputBits(std::uint32_t bits);
    void SetInput(std::size_t index, bool on);
    AnalogValues Analog();
    void SetAnalog(std::size_t index, std::uint16_t value);
    void SetAnalogValues(const AnalogValues& values);
    std::uint8_t Dip();
    void SetDip(std::uint8_t value);

    // ---- Configuration and identification ---------------------------------------------------

    ConfigRecord Config();
    void SetConfig(const ConfigRecord& record);
    std::uint64_t ConfigWrites(); // MSG_SET_CONFIG payloads stored so far
    // 12 bytes of firmware text then 40 bytes of hardware text, zero padded.
    Identification IdentificationBytes();
    // Texts longer than their field are cut; shorter ones are padded with zero bytes. Zero
    // characters inside a text are kept.
    void SetFirmwareText(const std::string& text);
    void SetHardwareText(const std::string& text);

    // ---- Calibration and reset -------------------------------------------------------------

    std::vector<CalibrationEntry> CalibrationLog();
    void ClearCalibrationLog();
    std::uint64_t ResetCount();

    // ---- Time ------------------------------------------------------------------------------

    // With a manual clock, time stands still except through AdvanceTime, so blink phases and
    // movement are exact. Switching back to the real clock continues from the manual time.
    void UseManualClock(bool manual);
    void AdvanceTime(Clock::duration step);
    Clock::time_point Now();

private:
    struct Output {
        std::uint8_t command = DO_OFF;  // what the board reports
        std::uint8_t received = DO_OFF; // the last code that arrived, DO_KEEP included
        Clock::time_point since{};      // when `command` started (blink phase origin)
    };

    Clock::time_point NowLocked() const;
    void MoveLocked(Clock::time_point now);
    void ApplyCommandLocked(std::size_t index, std::uint8_t code, Clock::time_point now);
    bool OutputOnLocked(std::size_t index, Clock::time_point now) const;
    std::uint16_t OutputBitsLocked(Clock::time_point now) const;
    void PowerUpLocked(Clock::time_point now);

    std::mutex m_mutex;
    std::array<Output, DIGITAL_OUTPUTS> m_outputs{};
    PwmValues m_pwm{};
    std::uint32_t m_inputs = 0;
    AnalogValues m_analog{};
    std::uint8_t m_dip = 0;
    bool m_frozen = false;
    Clock::time_point m_lastMove{};
    ConfigRecord m_config{};
    Identification m_identification{};
    std::vector<CalibrationEntry> m_calibration;
    std::uint64_t m_outputBlocks = 0;
    std::uint64_t m_configWrites = 0;
    std::uint64_t m_resets = 0;
    bool m_manualClock = false;
    Clock::time_point m_manualNow{};
    Clock::duration m_clockOffset{}; // real clock + offset after a manual stretch
};

} // namespace sim
