#pragma once
// The window's link choices and default port, without the window: the command line reads and
// describes them before any window exists.

#include <cstdint>

inline constexpr std::uint32_t DEFAULT_PORT = 5000;
// Radio indices of the link group.
inline constexpr int LINK_USB = 0;
inline constexpr int LINK_TCP = 1;
inline constexpr int NO_LINK = -1;
