#pragma once
// The X server the window figures are measured on: scripts/bench starts Xvfb when it is
// installed and names its display in TARVEX_BENCH_X_DISPLAY. While a UseXDisplay lives, the
// Qt applications made in this process, and the programs it starts, draw there; without such
// a display they stay offscreen.

#include <cstdlib>
#include <optional>
#include <string>

namespace bench {

inline constexpr const char* X_DISPLAY_VARIABLE = "TARVEX_BENCH_X_DISPLAY";
inline constexpr const char* PLATFORM_VARIABLE = "QT_QPA_PLATFORM";
inline constexpr const char* DISPLAY_VARIABLE = "DISPLAY";

inline std::optional<std::string> BenchXDisplay() {
    const char* display = std::getenv(X_DISPLAY_VARIABLE);
    if (display == nullptr || *display == '\0') {
        return std::nullopt;
    }
    return std::string(display);
}

class UseXDisplay {
public:
    UseXDisplay() {
        const auto display = BenchXDisplay();
        m_bOnX = display.has_value();
        if (!m_bOnX) {
            return;
        }
        Save(PLATFORM_VARIABLE, m_platform);
        Save(DISPLAY_VARIABLE, m_display);
        ::setenv(PLATFORM_VARIABLE, "xcb", 1);
        ::setenv(DISPLAY_VARIABLE, display->c_str(), 1);
    }
    ~UseXDisplay() {
        if (m_bOnX) {
            Restore(PLATFORM_VARIABLE, m_platform);
            Restore(DISPLAY_VARIABLE, m_display);
        }
    }
    UseXDisplay(const UseXDisplay&) = delete;
    UseXDisplay& operator=(const UseXDisplay&) = delete;

    bool OnX() const { return m_bOnX; }
    // For a figure's basis.
    const char* Where() const { return m_bOnX ? "Xvfb" : "offscreen"; }

private:
    static void Save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name)) {
            slot = value;
        }
    }
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        if (slot) {
            ::setenv(name, slot->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }

    bool m_bOnX = false;
    std::optional<std::string> m_platform;
    std::optional<std::string> m_display;
};

} // namespace bench
