#pragma once
// The DoCommand codes and the DO buttons as the soak reads them: its own literals, never the
// panel's, so that a wrong code or button in the panel cannot agree with the soak's oracle.

#include <array>
#include <cstdint>

namespace soak {

inline constexpr std::uint8_t CODE_OFF = 1;
inline constexpr std::uint8_t CODE_ON = 2;
inline constexpr std::uint8_t CODE_BLINK_FIRST = 50;    // 50..55: blinking, one per period
inline constexpr std::uint8_t CODE_ONESHOT_FIRST = 100; // 100..105: a single blink
inline constexpr std::uint8_t CODE_PERIODS = 6;
inline constexpr std::uint8_t CODE_KEEP = 255; // TCP: in place of a single blink sent once

// The DO button of each output: the relays 1..8, then the transistors 9..16.
inline constexpr std::array<int, 16> DO_BUTTON_IDS = {
    1052, 1065, 1066, 1067, 1068, 1069, 1070, 1071, 1064, 1131, 1132, 1133, 1134, 1135, 1136, 1137};

inline bool IsBlink(std::uint8_t code) {
    return code >= CODE_BLINK_FIRST && code < CODE_BLINK_FIRST + CODE_PERIODS;
}

inline bool IsOneShot(std::uint8_t code) {
    return code >= CODE_ONESHOT_FIRST && code < CODE_ONESHOT_FIRST + CODE_PERIODS;
}

// A code the panel can send: off, on, a blink, a single blink, or the keep code.
inline bool IsPanelCode(std::uint8_t code) {
    return code == CODE_OFF || code == CODE_ON || IsBlink(code) || IsOneShot(code) ||
           code == CODE_KEEP;
}

} // namespace soak
