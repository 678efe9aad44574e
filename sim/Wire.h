#pragma once
// The board protocol as the simulated board knows it: frame header, message types, record tags,
// output codes and the board's fixed counts. Written out here on purpose, and never taken from
// the panel's own headers: the simulator is the panel's independent peer, so a wrong value on
// either side shows as a failing test instead of agreeing with itself.

#include <cstddef>
#include <cstdint>

namespace sim {

// ---- Frame header: magic, type, size, each 32-bit little-endian -------------------------------

inline constexpr std::uint32_t FRAME_MAGIC = 0x11223456; // on the wire: 56 34 22 11
inline constexpr std::size_t FRAME_HEADER_SIZE = 12;
inline constexpr std::size_t FRAME_TYPE_OFFSET = 4;
inline constexpr std::size_t FRAME_SIZE_OFFSET = 8;
// The panel keeps at most this much of one payload; faults aim above and below it.
inline constexpr std::size_t PAYLOAD_MAX = 128;
// A header announcing more than this is a broken stream: the board closes the connection.
inline constexpr std::size_t FRAME_SIZE_LIMIT = 64 * 1024;

// ---- Message types ----------------------------------------------------------------------------

inline constexpr std::uint32_t MSG_STATUS_REQUEST = 1;
inline constexpr std::uint32_t MSG_STATUS = 2;
inline constexpr std::uint32_t MSG_SET_OUTPUTS = 3;
inline constexpr std::uint32_t MSG_CALIBRATE = 8;
inline constexpr std::uint32_t MSG_SET_CONFIG = 12;
inline constexpr std::uint32_t MSG_GET_CONFIG = 13;
inline constexpr std::uint32_t MSG_IDENTIFY = 14;
inline constexpr std::uint32_t MSG_RESET = 0x115511FF;
inline constexpr std::uint32_t MSG_BOOT = 0x11552233;

// ---- Records: tag, length byte, value ---------------------------------------------------------

inline constexpr std::uint8_t TAG_INPUTS = 0xA0;
inline constexpr std::uint8_t TAG_OUTPUTS = 0xA1;
inline constexpr std::uint8_t TAG_OUTPUT_BITS = 0xA2;
inline constexpr std::uint8_t TAG_ANALOG = 0xA3;
inline constexpr std::uint8_t TAG_DIP = 0xA4;
inline constexpr std::uint8_t TAG_PWM = 0xA5;
// A 0 byte where a tag would be ends a run.
inline constexpr std::uint8_t RUN_END = 0;
inline constexpr std::size_t RECORD_HEADER_SIZE = 2;

// ---- The board's fixed counts -----------------------------------------------------------------

inline constexpr std::size_t DIGITAL_INPUTS = 24;
inline constexpr std::size_t ANALOG_INPUTS = 10;
inline constexpr std::size_t DIGITAL_OUTPUTS = 16;
inline constexpr std::size_t PWM_OUTPUTS = 2;
inline constexpr std::size_t BITS_PER_BYTE = 8;
inline constexpr std::size_t WORD_SIZE = 2; // 16-bit values, little-endian

// ---- Output codes -----------------------------------------------------------------------------

inline constexpr std::uint8_t DO_OFF = 1;
inline constexpr std::uint8_t DO_ON = 2;
inline constexpr std::uint8_t DO_BLINK_FIRST = 50;    // 50..55: blinking, six periods
inline constexpr std::uint8_t DO_ONESHOT_FIRST = 100; // 100..105: a single blink
inline constexpr std::uint8_t DO_BLINK_PERIODS = 6;
inline constexpr std::uint8_t DO_KEEP = 255; // keep the last command

// ---- Byte order -------------------------------------------------------------------------------

inline void PutU16LE(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::uint16_t GetU16LE(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline void PutU32LE(std::uint8_t* p, std::uint32_t v) {
    for (std::size_t i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (BITS_PER_BYTE * i));
    }
}
inline std::uint32_t GetU32LE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

} // namespace sim
