/*
 * Takes a run's seed and length from the environment; text that is missing or does not parse gives
 * a random seed or the default length.
 */
#include "tests/soak/Settings.h"

#include <cstdlib>
#include <random>
#include <string>

namespace soak {

namespace {

constexpr const char* SEED_VARIABLE = "TARVEX_SOAK_SEED";
constexpr const char* SECONDS_VARIABLE = "TARVEX_SOAK_SECONDS";
constexpr int DECIMAL = 10;

// The whole text as an unsigned number, or nothing.
bool ParseUnsigned(const char* text, std::uint64_t& value) {
    if (text == nullptr || *text == '\0') {
        return false;
    }
    char* end = nullptr;
    const unsigned long long parsed = std::strtoull(text, &end, DECIMAL);
    // strtoull stops at the first character it cannot use: "30s" leaves end at the "s", so the
    // whole text is refused.
    if (end == nullptr || *end != '\0') {
        return false;
    }
    value = parsed;
    return true;
}

} // namespace

RunSettings SettingsFromEnvironment() {
    RunSettings settings;
    std::uint64_t value = 0;
    if (ParseUnsigned(std::getenv(SEED_VARIABLE), value)) {
        settings.seed = value;
        settings.seedGiven = true;
    } else {
        std::random_device device;
        // One draw fills the upper 32 bits, the other the lower.
        settings.seed = (static_cast<std::uint64_t>(device()) << 32) | device();
    }
    settings.duration = DEFAULT_DURATION;
    // After a failed parse value may still hold the seed, so it is read only on success; zero
    // keeps the default.
    if (ParseUnsigned(std::getenv(SECONDS_VARIABLE), value) && value > 0) {
        settings.duration = std::chrono::seconds(value);
    }
    return settings;
}

} // namespace soak
