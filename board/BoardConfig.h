#pragma once
// The 28-byte configuration record the board stores, as a value with named fields, and its
// exact wire form (multi-byte numbers little-endian, no padding).

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t BOARD_CONFIG_SIZE = 28;

inline constexpr std::size_t BOARD_MAC_SIZE = 6;
inline constexpr std::size_t BOARD_IP_SIZE = 4;
// Only AI1..AI10 exist: bits 10..15 of analogEnable are never sent and never decoded.
inline constexpr std::uint16_t BOARD_ANALOG_ENABLE_MASK = 0x03FF;

struct BoardConfig {
    std::array<std::uint8_t, BOARD_MAC_SIZE> mac{}; // first byte of the address first
    std::array<std::uint8_t, BOARD_IP_SIZE> ip{};   // leftmost field of the dotted address first
    std::array<std::uint8_t, BOARD_IP_SIZE> mask{};
    std::array<std::uint8_t, BOARD_IP_SIZE> gateway{};
    std::uint16_t port = 0;
    std::uint16_t outputInit = 0;           // bit i: output i + 1 on at power-up (bits 0..7 relays)
    std::array<std::uint16_t, 2> pwmInit{}; // PWM1, PWM2 start-up values
    std::uint16_t analogEnable = 0;         // bit i: AI(i + 1) enabled, AI1..AI10

    // Bits of analogEnable above AI10 are not part of the record and are left out.
    std::array<std::uint8_t, BOARD_CONFIG_SIZE> Encode() const;
    // Reads BOARD_CONFIG_SIZE bytes; bits 2..7 of byte 27 are ignored.
    static BoardConfig Decode(const std::uint8_t* bytes);
    static BoardConfig Decode(const std::array<std::uint8_t, BOARD_CONFIG_SIZE>& bytes) {
        return Decode(bytes.data());
    }
    bool operator==(const BoardConfig&) const = default;
};
