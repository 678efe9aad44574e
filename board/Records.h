#pragma once
// Status and output records, and the DoCommand codes they carry.

#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t TAG_INPUTS = 0xA0;
inline constexpr std::uint8_t TAG_OUTPUTS = 0xA1;
inline constexpr std::uint8_t TAG_OUTPUT_BITS = 0xA2;
inline constexpr std::uint8_t TAG_ANALOG = 0xA3;
inline constexpr std::uint8_t TAG_DIP = 0xA4;
inline constexpr std::uint8_t TAG_PWM = 0xA5;

// The board's fixed counts; every size below derives from them.
inline constexpr std::uint32_t DIGITAL_INPUTS = 24;
inline constexpr std::uint32_t ANALOG_INPUTS = 10;
inline constexpr std::uint32_t DIGITAL_OUTPUTS = 16;
inline constexpr std::uint32_t PWM_OUTPUTS = 2;

inline constexpr std::size_t RECORD_HEADER_SIZE = 2; // tag and length byte
// TAG_OUTPUTS record, then TAG_PWM record: 24 bytes.
inline constexpr std::size_t OUTPUT_BLOCK_SIZE =
    RECORD_HEADER_SIZE + DIGITAL_OUTPUTS + RECORD_HEADER_SIZE + 2 * PWM_OUTPUTS;

// DoCommand codes.
inline constexpr std::uint8_t DO_OFF = 1;
inline constexpr std::uint8_t DO_ON = 2;
inline constexpr std::uint8_t DO_BLINK_FIRST = 50;   // 50..55: blinking, six periods
inline constexpr std::uint8_t DO_ONESHOT_FIRST = 100; // 100..105: a single blink
inline constexpr std::uint8_t DO_BLINK_PERIODS = 6;
// The link replaces 100..107 (two wider than the one-shot codes) once sent over TCP.
inline constexpr std::uint8_t DO_ONESHOT_REPLACE_LAST = 107;
inline constexpr std::uint8_t DO_KEEP = 255;
