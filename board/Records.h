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
// A 0 byte where the next tag would be ends a run.
inline constexpr std::uint8_t RUN_END = 0;

// The board's fixed counts; every size below derives from them.
inline constexpr std::uint32_t DIGITAL_INPUTS = 24;
inline constexpr std::uint32_t ANALOG_INPUTS = 10;
inline constexpr std::uint32_t DIGITAL_OUTPUTS = 16;
inline constexpr std::uint32_t PWM_OUTPUTS = 2;

inline constexpr std::uint32_t BITS_PER_BYTE = 8;
inline constexpr std::size_t WORD_SIZE = 2; // 16-bit values, little-endian on the wire

// Value sizes of the records.
inline constexpr std::size_t INPUT_BITS_SIZE = DIGITAL_INPUTS / BITS_PER_BYTE;   // 3
inline constexpr std::size_t OUTPUT_CODES_SIZE = DIGITAL_OUTPUTS;                // 16
inline constexpr std::size_t OUTPUT_BITS_SIZE = DIGITAL_OUTPUTS / BITS_PER_BYTE; // 2
inline constexpr std::size_t ANALOG_SIZE = WORD_SIZE * ANALOG_INPUTS;            // 20
inline constexpr std::size_t DIP_SIZE = 1;
inline constexpr std::size_t PWM_SIZE = WORD_SIZE * PWM_OUTPUTS; // 4

inline constexpr std::size_t RECORD_HEADER_SIZE = 2; // tag and length byte
inline constexpr std::size_t RECORD_LENGTH_OFFSET = 1;
// TAG_OUTPUTS record, then TAG_PWM record: 24 bytes.
inline constexpr std::size_t OUTPUT_BLOCK_SIZE =
    RECORD_HEADER_SIZE + OUTPUT_CODES_SIZE + RECORD_HEADER_SIZE + PWM_SIZE;
// Where the output codes lie inside the output block.
inline constexpr std::size_t OUTPUT_BLOCK_CODES_OFFSET = RECORD_HEADER_SIZE;
inline constexpr std::size_t OUTPUT_BLOCK_PWM_OFFSET =
    RECORD_HEADER_SIZE + OUTPUT_CODES_SIZE + RECORD_HEADER_SIZE;

// DoCommand codes.
inline constexpr std::uint8_t DO_OFF = 1;
inline constexpr std::uint8_t DO_ON = 2;
inline constexpr std::uint8_t DO_BLINK_FIRST = 50;    // 50..55: blinking, six periods
inline constexpr std::uint8_t DO_ONESHOT_FIRST = 100; // 100..105: a single blink
inline constexpr std::uint8_t DO_BLINK_PERIODS = 6;
// The link replaces 100..107 (two wider than the one-shot codes) once sent over TCP.
inline constexpr std::uint8_t DO_ONESHOT_REPLACE_LAST = 107;
inline constexpr std::uint8_t DO_KEEP = 255;
