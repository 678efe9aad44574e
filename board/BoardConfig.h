#pragma once
// The 28-byte configuration record the board stores.

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t BOARD_CONFIG_SIZE = 28;

struct BoardConfig {
    std::array<std::uint8_t, 6> mac{};
    std::array<std::uint8_t, 4> ip{};      // leftmost field of the dotted address first
    std::array<std::uint8_t, 4> mask{};
    std::array<std::uint8_t, 4> gateway{};
    std::uint16_t port = 0;
    std::uint16_t outputInit = 0;          // bit i: output i + 1 on at power-up
    std::array<std::uint16_t, 2> pwmInit{};
    std::uint16_t analogEnable = 0;        // bit i: AI(i + 1) enabled, AI1..AI10

    std::array<std::uint8_t, BOARD_CONFIG_SIZE> Encode() const;
    static BoardConfig Decode(const std::uint8_t* bytes); // BOARD_CONFIG_SIZE bytes
    bool operator==(const BoardConfig&) const = default;
};
