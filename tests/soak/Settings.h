#pragma once
// What one soak run does, and how strict its hang checks are. The seed and the length come
// from the environment (TARVEX_SOAK_SEED, TARVEX_SOAK_SECONDS); sanitizer builds run slower, so
// their bounds are wider: these catch hangs, they are not speed goals.

#include <chrono>
#include <cstdint>

namespace soak {

#if TARVEX_SOAK_SANITIZED
inline constexpr bool SANITIZED = true;
#else
inline constexpr bool SANITIZED = false;
#endif

// How much slower everything may be under a sanitizer.
inline constexpr int SLOWDOWN = SANITIZED ? 3 : 1;

inline constexpr std::chrono::seconds DEFAULT_DURATION{TARVEX_SOAK_DEFAULT_SECONDS};

// Every handler (and every timer tick) returns within this.
inline constexpr std::chrono::milliseconds HANDLER_BOUND{200 * SLOWDOWN};
// "Get" and "Identification" wait up to 100 ms for their reply; this is that wait plus a margin.
inline constexpr std::chrono::milliseconds REQUEST_HANDLER_BOUND{200 * SLOWDOWN};
// Deleting a link or a loader never waits on the board.
inline constexpr std::chrono::milliseconds DELETE_BOUND{100 * SLOWDOWN};
// Once the faults stop, the board must be in step with the panel within this.
inline constexpr std::chrono::milliseconds SETTLE_BOUND{2000 * SLOWDOWN};

// The heap in use and the resident size at the end may exceed their values after warm-up by
// at most this much.
inline constexpr std::size_t HEAP_MARGIN = 4u << 20;
inline constexpr std::size_t RSS_MARGIN = 16u << 20;

// A fault planted in the soak's own view of things, to show that its checks notice what they
// are there for: a command that goes missing after its click, a flashed image that differs
// from what the soak expects of the HEX file, a handler that does not return in time.
enum class Sabotage { None, LostClick, AlteredFirmware, SlowHandler };

// A fault of the window planted for the fixed scripted cases, to show that the soak's checks
// catch it: Connect following a box that the first data rewrote under a validation box; a
// link made without "Only monitoring" while its box shows it checked; a bar's repeat that its
// box did not end, firing under the box.
enum class Plant { None, ConnectFollowsTheBox, MonitoringIgnored, RepeatUnderBox };

struct RunSettings {
    std::uint64_t seed = 0;
    std::chrono::milliseconds duration{0};
    bool seedGiven = false;
    Sabotage sabotage = Sabotage::None;
    Plant plant = Plant::None;
};

// TARVEX_SOAK_SEED (decimal; otherwise a fresh random seed) and TARVEX_SOAK_SECONDS (otherwise
// DEFAULT_DURATION).
RunSettings SettingsFromEnvironment();

} // namespace soak
