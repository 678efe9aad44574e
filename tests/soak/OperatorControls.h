#pragma once
// What the operator's files share: the controls several actions use, and the draw of a number.

#include "ui/TarvexDlg.h"

#include <array>
#include <cstdint>
#include <random>

namespace soak {

// Every link and loader dials the simulator here.
inline constexpr std::array<std::uint8_t, 4> LOOPBACK = {127, 0, 0, 1};
inline constexpr const char* LOOPBACK_TEXT = "127.0.0.1";

// The DO modes by radio index: ON/OFF, Blink OFF, then the six blink periods.
inline constexpr int MODE_ON_OFF = 0;
inline constexpr int MODE_BLINK_OFF = 1;
inline constexpr int MODES = 8;

// The DO mode radios by mode index.
inline constexpr std::array<int, MODES> MODE_IDS = {
    IDC_MODE_ON_OFF,      IDC_MODE_BLINK_OFF, IDC_MODE_BLINK_100MS, IDC_MODE_BLINK_250MS,
    IDC_MODE_BLINK_500MS, IDC_MODE_BLINK_1S,  IDC_MODE_BLINK_1_5S,  IDC_MODE_BLINK_2S};

inline int Pick(std::mt19937_64& rng, int low, int high) {
    return std::uniform_int_distribution<int>(low, high)(rng);
}

} // namespace soak
