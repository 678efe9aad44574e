#pragma once
// The board protocol's message types and the set-outputs frame's layout as the tests check
// them: written out here, never taken from the panel's or the simulator's own definitions, so
// that a wrong value on either side shows as a failing test.

#include <cstddef>
#include <cstdint>

namespace wiretest {

inline constexpr std::uint32_t STATUS_REQUEST_TYPE = 1;
inline constexpr std::uint32_t STATUS_TYPE = 2;
inline constexpr std::uint32_t SET_OUTPUTS_TYPE = 3;
inline constexpr std::uint32_t CALIBRATE_TYPE = 8;
inline constexpr std::uint32_t SET_CONFIG_TYPE = 12;
inline constexpr std::uint32_t GET_CONFIG_TYPE = 13;
inline constexpr std::uint32_t IDENTIFY_TYPE = 14;
inline constexpr std::uint32_t RESET_TYPE = 0x115511FF;
inline constexpr std::uint32_t BOOT_TYPE = 0x11552233;

// A set-outputs frame: the 12-byte header, A1 16 and the sixteen codes, A5 4 and the two PWM
// words.
inline constexpr std::size_t SET_OUTPUTS_CODES_AT = 14;
inline constexpr std::size_t SET_OUTPUTS_PWM_AT = 32;

} // namespace wiretest
