#pragma once
// What the soak knows the panel and the board should hold, built from the operator's actions:
// the current link's wanted values the operator set since its first data, the configuration
// records "Set" sent, the calibrations clicked, the HEX files made and the current loader's.

#include "board/BoardConfig.h"
#include "board/Records.h"
#include "sim/BoardModel.h"
#include "tests/soak/ClickHistory.h"
#include "tests/soak/HexImage.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace soak {

struct LinkExpectation {
    bool exists = false;
    bool tcp = false;
    bool monitoring = false;
    // Connections the simulator had accepted when the link was made: the link's own
    // connections come after.
    std::uint64_t acceptedBefore = 0;
    // HID requests the simulator had seen when the link was made.
    std::size_t hidRequestsBefore = 0;
    // The code a click stored after the link's first data, per output; nothing while unknown
    // (no click yet, or a click the first status may have overwritten).
    std::array<std::optional<std::uint8_t>, DIGITAL_OUTPUTS> code{};
    // A blink-once code sent over TCP goes out once: whether a fault may have cut it.
    std::array<bool, DIGITAL_OUTPUTS> cutArmedAtClick{};
    std::array<std::uint64_t, DIGITAL_OUTPUTS> cutsAtClick{};
    // Connections the board had ended itself before the click (a cut the faults do not count:
    // a close instead of a reply takes frames the link sent ahead of its reply).
    std::array<std::uint64_t, DIGITAL_OUTPUTS> boardCutsAtClick{};
    std::array<std::optional<std::uint16_t>, PWM_OUTPUTS> pwm{};
    // The clicks stored after the link's first data, for the check against the board's log.
    ClickHistory clicks;
};

// A link released since the last checkpoint, whose last frames the board may not have read yet.
struct RetiredLink {
    ClickHistory::Range range;
    ClickHistory clicks;
};

struct Expectations {
    LinkExpectation link;
    std::vector<RetiredLink> retired;
    // Every record the board may hold: the factory one, and each one "Set" sent.
    std::vector<std::array<std::uint8_t, BOARD_CONFIG_SIZE>> configs;
    // Calibrations clicked over a TCP link that the board has not been seen to take.
    std::vector<sim::CalibrationEntry> calibrations;
    // HEX files made so far (a small pool, reused once full).
    std::vector<HexImage> images;
    // The current loader's file among them; nothing without a loader or for a bad file.
    std::optional<std::size_t> loaderImage;
    bool loaderExists = false;
};

} // namespace soak
